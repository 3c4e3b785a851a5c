// RunConfig: what a run is set up with (the platform, the component's settings, the devices'
// behaviour), and what the runner derives from it.
//
// Plain values and pure functions, any thread; CheckSettings (it makes a component of its own)
// on the main thread.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "scenario/DeviceBehaviorRule.h"

namespace Console {

struct RunConfig {
    std::string strCommand = "run";  // talk, broadcast, d2d, run, shell
    std::string strScript;
    double dTimeScale = 1.0;
    uint64_t nSeed = 1;
    unsigned nThreads = 2;
    std::optional<int32_t> nRegetMs;              // the user's period; else derived from the time scale
    std::optional<std::array<int32_t, 4>> media;  // SetDefaultMediaTran, when given
    int32_t nListenState = -1;
    std::vector<DeviceBehaviorRule> lstBehavior;  // applied in order before the first step
    bool bVerbose = false;
    bool bCommand = false;  // talk, broadcast, d2d: every talk must work for exit 0
    bool bProgress = true;  // the live progress line where the output shows one (not in the shell)
};

// The re-get period the run sets (SetReGetStreamTime): the user's, else 5000 / the time scale;
// 0 at time scale 1 (the component's own default).
int32_t RegetPeriodOf(const RunConfig& config);

// How long a wait without a timeout of its own waits, in platform ms: long enough for the
// watchdog (the confirm timeout plus two re-get periods, at least 20 s), and with more than a
// thousand devices 1 ms of real time longer for each device beyond them, so that a large
// broadcast on a slow (sanitizer) build needs no --timeout.
int64_t DefaultTimeoutMs(const RunConfig& config, size_t nDevices);

// Checks the component settings of a configuration (--reget, --media) against a component of
// its own, before any run: false with *pError naming the setting and the result when the
// component refuses one.
bool CheckSettings(const RunConfig& config, std::string* pError);

}  // namespace Console
