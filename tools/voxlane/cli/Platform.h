// The run's platform as the options choose it (--platform sim|rtsp): the simulated platform, or
// the RTSP platform with its device directory (--devices) and audio (--audio-in, --audio-out).
// Everything a platform does not take, and everything it needs, is checked here, before
// anything runs: bad usage is a UsageError.
//
// The main thread.
#pragma once

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "cli/Options.h"
#include "run/Backend.h"
#include "run/Settings.h"
#include "scenario/Step.h"

namespace Console {

// Null for the simulated platform (the runner makes it from the configuration); the RTSP
// backend otherwise. pSteps: the run's steps (null: the shell); pUsed: the devices they name,
// each of which the directory must hold (null: any).
std::unique_ptr<IPlatformBackend> MakePlatform(const CliOptions& options, const RunConfig& config,
                                               const std::vector<Step>* pSteps, const std::set<std::string>* pUsed);

}  // namespace Console
