/*
 * Derives the re-get period and the default wait from a RunConfig, and tries the component
 * settings out before a run. The period is the base of the other two: DefaultTimeoutMs turns it
 * into platform time, and CheckSettings offers it to a component made just for the check.
 */
#include "run/Settings.h"

#include <algorithm>
#include <cmath>

#include "output/ResultText.h"
#include "voxlane/Voxlane.h"

namespace Console {

int32_t RegetPeriodOf(const RunConfig& config) {
    if (config.nRegetMs) return *config.nRegetMs;
    if (config.dTimeScale == 1.0) return 0;
    // The lower bound keeps a derived period from becoming 0, which means "not set"; the upper one
    // keeps it within int32_t. Scale 10 gives 500, scale 0.5 gives 10000, and scale 10000 gives
    // 0.5, rounded to 1.
    return static_cast<int32_t>(std::max(1.0, std::min(1e9, std::round(5000.0 / config.dTimeScale))));
}

int64_t DefaultTimeoutMs(const RunConfig& config, size_t nDevices) {
    const int32_t nRegetSet = RegetPeriodOf(config);
    const int32_t nReget = nRegetSet != 0 ? nRegetSet : 5000;
    // The period is real time and the wait is platform time, hence the factor. Scale 10 with the
    // derived 500 ms gives 5000, so 10000 + 10000 + 2000 = 22000; a user's period of 5000 at that
    // scale gives 112000.
    const double dRegetPlatformMs = static_cast<double>(nReget) * config.dTimeScale;
    const int64_t nWatchdogMs =
        std::max<int64_t>(20000, 10000 + static_cast<int64_t>(2.0 * dRegetPlatformMs) + 2000);
    constexpr size_t kDevicesWithin = 1000;  // as many as the watchdog's time covers anywhere
    constexpr double kRealMsPerDevice = 1.0;
    // Compared first because size_t cannot go below zero. With 3000 devices at scale 10, 2000 lie
    // beyond, which adds 20000 ms.
    const size_t nBeyond = nDevices > kDevicesWithin ? nDevices - kDevicesWithin : 0;
    return nWatchdogMs +
           static_cast<int64_t>(std::ceil(static_cast<double>(nBeyond) * kRealMsPerDevice * config.dTimeScale));
}

bool CheckSettings(const RunConfig& config, std::string* pError) {
    if (RegetPeriodOf(config) == 0 && !config.media) return true;
    Orvo::CVoxlaneInstance instance;
    Orvo::IVoxlaneComponent* pComponent = instance.CreateVoxlaneInstance();
    if (pComponent == nullptr) {
        *pError = "CreateVoxlaneInstance gave no component";
        return false;
    }
    // A refusal is noted rather than returned at once, so that DetachComponent is still reached.
    // The first refused setting is the one reported; media is then not tried.
    bool bOk = true;
    if (RegetPeriodOf(config) != 0) {
        const int nResult = pComponent->SetReGetStreamTime(RegetPeriodOf(config));
        if (nResult != 0) {
            *pError = "--reget " + std::to_string(RegetPeriodOf(config)) + ": SetReGetStreamTime refused it with " +
                      ResultText(nResult);
            bOk = false;
        }
    }
    if (bOk && config.media) {
        const std::array<int32_t, 4>& media = *config.media;
        const int nResult = pComponent->SetDefaultMediaTran(media[0], media[1], media[2], media[3]);
        if (nResult != 0) {
            *pError = "--media '" + std::to_string(media[0]) + "," + std::to_string(media[1]) + "," +
                      std::to_string(media[2]) + "," + std::to_string(media[3]) +
                      "': SetDefaultMediaTran refused it with " + ResultText(nResult);
            bOk = false;
        }
    }
    pComponent->DetachComponent();
    return bOk;
}

}  // namespace Console
