// Steps from fuzzer bytes: the same operations, deliveries, timer steps and reactions as the
// RapidCheck generator, with their arguments drawn from the model's current state, so that a
// fuzzer explores the sequences the model test does and finds the ones it does not.
#pragma once

#include <fuzzer/FuzzedDataProvider.h>

#include "ModelStep.h"
#include "VoxlaneModel.h"

namespace vmodel {

Step DecodeStep(FuzzedDataProvider& data, const VoxlaneModel& model);

}  // namespace vmodel
