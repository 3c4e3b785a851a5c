// One run of a console command (talk, broadcast, d2d, run, shell) once its options are
// checked: the log, the settings tried on a component of their own, the output (text or JSON),
// the runner or the shell under the signal handlers, then the report and every write error.
//
// The main thread.
#pragma once

#include <set>
#include <string>
#include <vector>

#include "cli/Options.h"
#include "run/Settings.h"
#include "scenario/Step.h"

namespace Console {

// Runs pSteps (null: the shell) and gives the exit code. pUsed: the devices the run uses, which
// --device must name (null: any, as in the shell). Throws UsageError for bad usage found here.
int RunCommand(const std::string& strCommand, const CliOptions& options, RunConfig config,
               const std::vector<Step>* pSteps, const std::set<std::string>* pUsed);

}  // namespace Console
