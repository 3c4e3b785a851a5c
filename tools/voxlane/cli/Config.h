// What the checked options make: the run's configuration, a talk command, the devices a script
// names. The values were checked by the options' validators; a behaviour that does not parse is
// bad usage (UsageError).
//
// The main thread.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "cli/CommandScripts.h"
#include "cli/Options.h"
#include "run/Settings.h"
#include "scenario/Step.h"

namespace Console {

// The value of an option its validator has checked.
int32_t IntOption(const std::string& strValue);
int64_t DurationOption(const std::string& strValue);

// Command-line settings over those of a scenario file (pScript; the command line wins).
RunConfig MakeConfig(const CliOptions& options, const Script* pScript);
TalkCommand MakeTalkCommand(const CliOptions& options);

// The devices a script's steps name.
std::set<std::string> DevicesOf(const std::vector<Step>& lstStep);

}  // namespace Console
