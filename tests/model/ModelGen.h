// RapidCheck generation of model-test steps: every operation with good and bad arguments, every
// platform delivery, clock and timer steps and listener reactions, with arguments drawn from
// what matters in the model's current state (sessions it knows, the one it will issue next,
// sessions never issued). Preconditions keep a sequence within what the platform and the
// application promise (no session id given out twice while open; no instance destroyed under
// its own call).
#pragma once

#include <rapidcheck.h>

#include "ModelStep.h"
#include "VoxlaneModel.h"

namespace vmodel {

rc::Gen<Step> GenStep(const VoxlaneModel& model);
// False for a step a sequence must not contain in this state.
bool StepAllowed(const VoxlaneModel& model, const Step& step);

}  // namespace vmodel
