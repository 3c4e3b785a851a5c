// RapidCheck generation of model-test steps: every operation with good and bad arguments, every
// platform delivery, clock and timer steps and listener reactions, with arguments drawn from
// what matters in the model's current state (sessions it knows, the one it will issue next,
// sessions never issued). VoxlaneModel::Allows is the precondition.
#pragma once

#include <rapidcheck.h>

#include "ModelStep.h"
#include "VoxlaneModel.h"

namespace vmodel {

rc::Gen<Step> GenStep(const VoxlaneModel& model);

}  // namespace vmodel
