// What a run derives from its settings: how long a wait without a timeout of its own waits.
#include <gtest/gtest.h>

#include <optional>

#include "run/Settings.h"

namespace Console {
namespace {

// Long enough for the watchdog (the confirm timeout plus two re-get periods of platform time, at
// least 20 s) whatever the time scale; unchanged up to a thousand devices, then 1 ms of real time
// (time scale ms of platform time) longer per device, so that a large broadcast on a slow build
// needs no --timeout.
TEST(RunSettings, DefaultTimeoutCoversTheWatchdogAndGrowsWithTheDevices) {
    struct Case {
        double dTimeScale;
        std::optional<int32_t> nRegetMs;
        size_t nDevices;
        int64_t nTimeoutMs;
    };
    const Case kCases[] = {
        {1.0, std::nullopt, 1, 22000},        // the component's 5 s re-get period
        {10.0, std::nullopt, 1, 22000},       // 500 real ms re-get: 5 s of platform time again
        {10.0, 50, 1, 20000},                 // a short period: the floor
        {10.0, 20000, 1, 412000},             // a long one: the watchdog's two periods
        {10.0, std::nullopt, 1000, 22000},    // a thousand devices: as for one
        {10.0, std::nullopt, 1001, 22010},    // then 10 platform ms (1 real ms) per device
        {0.5, std::nullopt, 200000, 121500},  // 200,000 cameras at half speed: 99.5 s more
    };
    for (const Case& c : kCases) {
        RunConfig config;
        config.dTimeScale = c.dTimeScale;
        config.nRegetMs = c.nRegetMs;
        EXPECT_EQ(DefaultTimeoutMs(config, c.nDevices), c.nTimeoutMs)
            << "time scale " << c.dTimeScale << ", " << c.nDevices << " devices";
    }
}

}  // namespace
}  // namespace Console
