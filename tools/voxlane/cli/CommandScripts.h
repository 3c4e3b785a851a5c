// The steps behind the console's talk, broadcast and d2d commands: start, wait for the start
// results, hold the talk for its duration, stop, wait for the stop results. A step that fails
// ends the command (the summary still follows).
//
// Pure functions; any thread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "scenario/Step.h"

namespace Console {

struct TalkCommand {
    std::vector<std::string> lstDevice;  // talk: one camera; broadcast: the cameras; d2d: talk and local device
    int32_t nType = 1;
    int32_t nState = 0;
    int64_t nDurationMs = 3000;
    int64_t nTimeoutMs = -1;  // the waits' timeout; -1: the run's default
};

std::vector<Step> TalkSteps(const TalkCommand& command);
std::vector<Step> BroadcastSteps(const TalkCommand& command);
std::vector<Step> D2dSteps(const TalkCommand& command);

}  // namespace Console
