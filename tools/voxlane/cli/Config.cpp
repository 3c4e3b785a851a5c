/*
 * Turns option texts into typed settings after CLI11 has validated them. MakeConfig layers the
 * sources: the defaults of RunConfig, then what the script sets, then the options that were given,
 * where an empty text means not given. Conversion results are mostly ignored because the
 * validators ran first; only the behaviour rules are parsed here for the first time and can throw.
 */
#include "cli/Config.h"

#include <array>

#include "scenario/DeviceBehaviorRule.h"
#include "text/Text.h"

namespace Console {

// The value of an option its validator has checked.
int32_t IntOption(const std::string& strValue) {
    int64_t nValue = 0;
    ParseInt64(strValue, &nValue);
    return static_cast<int32_t>(nValue);
}

int64_t DurationOption(const std::string& strValue) {
    int64_t nMs = 0;
    ParseDuration(strValue, &nMs);
    return nMs;
}

// Command-line settings over those of a scenario file (the command line wins).
RunConfig MakeConfig(const CliOptions& options, const Script* pScript) {
    RunConfig config;
    if (pScript != nullptr) {
        if (pScript->dTimeScale) config.dTimeScale = *pScript->dTimeScale;
        if (pScript->nSeed) config.nSeed = *pScript->nSeed;
        if (pScript->nThreads) config.nThreads = *pScript->nThreads;
        if (pScript->nListenState) config.nListenState = *pScript->nListenState;
    }
    if (!options.strTimeScale.empty()) ParsePositiveNumber(options.strTimeScale, &config.dTimeScale);
    // The seed may go up to INT64_MAX, so it cannot pass through IntOption, which would cut it to
    // 32 bits. It is never negative, so the cast to unsigned keeps its value.
    if (!options.strSeed.empty()) {
        int64_t nSeed = 0;
        ParseInt64(options.strSeed, &nSeed);
        config.nSeed = static_cast<uint64_t>(nSeed);
    }
    if (!options.strThreads.empty()) config.nThreads = static_cast<unsigned>(IntOption(options.strThreads));
    if (!options.strReget.empty()) config.nRegetMs = IntOption(options.strReget);
    if (!options.strListenState.empty()) config.nListenState = IntOption(options.strListenState);
    if (!options.strMedia.empty()) {
        const std::vector<std::string> lstPart = SplitAt(options.strMedia, ',');
        std::array<int32_t, 4> media{};
        // Indexing without a size test relies on MediaCheck having required four parts:
        // "1,1,16,8000" becomes {1, 1, 16, 8000}.
        for (size_t i = 0; i < 4; ++i) ParseInt32(lstPart[i], &media[i]);
        config.media = media;
    }
    // The rules for all devices go in before those for single devices, whatever their order on the
    // command line.
    for (const std::string& strAll : options.lstAll) {
        DeviceBehaviorRule rule;
        rule.strDevice = "*";
        std::string strError;
        if (!ParseBehaviorText(strAll, &rule.patch, &strError)) throw UsageError{"--all '" + strAll + "': " + strError};
        config.lstBehavior.push_back(rule);
    }
    for (const std::string& strDevice : options.lstDevice) {
        DeviceBehaviorRule rule;
        std::string strError;
        if (!ParseDeviceRule(strDevice, &rule, &strError)) throw UsageError{strError};
        config.lstBehavior.push_back(rule);
    }
    config.bVerbose = options.bVerbose;
    return config;
}

// Leaves lstDevice empty; the caller has to fill it before building steps. Without --timeout,
// nTimeoutMs keeps its -1.
TalkCommand MakeTalkCommand(const CliOptions& options) {
    TalkCommand command;
    command.nDurationMs = DurationOption(options.strFor);
    if (!options.strTimeout.empty()) command.nTimeoutMs = DurationOption(options.strTimeout);
    command.nType = IntOption(options.strType);
    command.nState = IntOption(options.strState);
    return command;
}

// The devices a script's steps name.
std::set<std::string> DevicesOf(const std::vector<Step>& lstStep) {
    std::set<std::string> setDevice;
    for (const Step& step : lstStep) {
        // A Device step does not count as use, so a device named only in such steps stays out of
        // the set.
        if (step.kind == StepKind::Device) continue;
        setDevice.insert(step.lstDevice.begin(), step.lstDevice.end());
    }
    return setDevice;
}

}  // namespace Console
