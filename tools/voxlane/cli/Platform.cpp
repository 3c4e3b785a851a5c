/*
 * Chooses the platform of a run and refuses options that do not belong to it. For the simulated
 * platform it only rejects the RTSP options and returns null; for RTSP it checks the options, the
 * configuration and the steps, opens the audio source and hands both it and the device directory
 * to MakeRtspBackend. Failures leave as UsageError, worded to name the option or the scenario file
 * the setting came from.
 */
#include "cli/Platform.h"

#include <utility>

#include "audio/AudioSource.h"
#ifdef VOXLANE_CONSOLE_HAVE_RTSP
#include "devices/RtspBackend.h"
#endif

namespace Console {

namespace {

// The options only one platform takes.
void CheckForSim(const CliOptions& options) {
    // These fields are empty by default, so a text in one means the option was given. Pairing name
    // and field lets one loop word the error for all three.
    const std::pair<const char*, const std::string*> lstRtspOnly[] = {
        {"--devices", &options.strDevices}, {"--audio-in", &options.strAudioIn}, {"--audio-out", &options.strAudioOut}};
    for (const auto& option : lstRtspOnly) {
        if (!option.second->empty()) {
            throw UsageError{std::string(option.first) + ": only for real devices; give --platform rtsp with it"};
        }
    }
}

void CheckForRtsp(const CliOptions& options, const RunConfig& config, const std::vector<Step>* pSteps) {
    if (options.strDevices.empty()) {
        throw UsageError{"--platform rtsp: needs --devices FILE, the directory of the devices"};
    }
    if (!options.lstDevice.empty() || !options.lstAll.empty()) {
        throw UsageError{std::string(options.lstDevice.empty() ? "--all" : "--device") +
                         ": the simulated platform's device behaviour; with --platform rtsp the devices are real"};
    }
    const std::pair<const char*, const std::string*> lstSimOnly[] = {{"--seed", &options.strSeed},
                                                                     {"--threads", &options.strThreads}};
    for (const auto& option : lstSimOnly) {
        if (!option.second->empty()) {
            throw UsageError{std::string(option.first) + ": a setting of the simulated platform, not of --platform rtsp"};
        }
    }
    // The scale may come from the command line or from the scenario; an empty strTimeScale means
    // the scenario set it, so the message names the file. An explicit scale of 1 passes, as it is
    // real time.
    if (config.dTimeScale != 1.0) {
        throw UsageError{(options.strTimeScale.empty() ? config.strScript + ": its time-scale line"
                                                       : std::string("--time-scale")) +
                         ": real devices run in real time, so --platform rtsp takes no time scale"};
    }
    // The options are refused above, so a seed or thread count other than the default is the scenario's.
    const RunConfig defaults;
    // Compared with a default RunConfig, so a scenario line that merely repeats a default passes.
    // When both differ, the message names the seed.
    if (config.nSeed != defaults.nSeed || config.nThreads != defaults.nThreads) {
        throw UsageError{config.strScript + ": its " + (config.nSeed != defaults.nSeed ? "seed" : "threads") +
                         " line: a setting of the simulated platform, not of --platform rtsp"};
    }
    // The shell has no steps to look through beforehand; a device behaviour asked for later is
    // refused by the RTSP backend's ApplyBehavior.
    if (pSteps == nullptr) return;
    for (const Step& step : *pSteps) {
        if (step.kind != StepKind::Device) continue;
        throw UsageError{config.strScript + ":" + std::to_string(step.nLine) + ": '" + step.strText +
                         "': the simulated platform's device behaviour; with --platform rtsp the devices are real"};
    }
}

}  // namespace

std::unique_ptr<IPlatformBackend> MakePlatform(const CliOptions& options, const RunConfig& config,
                                               const std::vector<Step>* pSteps, const std::set<std::string>* pUsed) {
    if (options.strPlatform != "rtsp") {
        CheckForSim(options);
        return nullptr;
    }
    CheckForRtsp(options, config, pSteps);
    // Opened outside the conditional build, so a bad --audio-in gets the same error whether or not
    // the console has the RTSP platform.
    AudioSource audio;
    std::string strError;
    if (!audio.Open(options.strAudioIn.empty() ? "tone:440" : options.strAudioIn, &strError)) {
        throw UsageError{strError};
    }
#ifdef VOXLANE_CONSOLE_HAVE_RTSP
    RtspBackendConfig rtsp;
    rtsp.strDevices = options.strDevices;
    rtsp.audio = std::move(audio);
    rtsp.strAudioOut = options.strAudioOut;
    std::unique_ptr<IPlatformBackend> pBackend = MakeRtspBackend(std::move(rtsp), pUsed, &strError);
    if (!pBackend) throw UsageError{strError};
    return pBackend;
#else
    (void)pUsed;
    throw UsageError{"--platform rtsp: this build of the console has no RTSP platform; it is built on Linux, with "
                     "GStreamer"};
#endif
}

}  // namespace Console
