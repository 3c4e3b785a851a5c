#include "cli/Options.h"

#include <CLI/CLI.hpp>
#include <cstdint>

#include "cli/Checks.h"

namespace Console {

void AddCommon(CLI::App* pApp, CliOptions* pOptions) {
    const char* kOutput = "Output";
    pApp->add_flag("--json", pOptions->bJson, "One JSON object per line (events, calls, summary) for scripts")
        ->group(kOutput);
    pApp->add_flag("-q,--quiet", pOptions->bQuiet, "Only failures and the summary")->group(kOutput);
    pApp->add_flag("-v,--verbose", pOptions->bVerbose, "Also held expectations and every platform delivery")
        ->group(kOutput);
    pApp->add_flag("--no-progress", pOptions->bNoProgress, "No live progress line, even on a terminal")->group(kOutput);
    pApp->add_option("--log-level", pOptions->strLogLevel,
                     "The component's log: off, error (6, the default), trace (4: entry and exit lines), all, or 0..9")
        ->type_name("LEVEL")
        ->check(LogLevelCheck())
        ->group(kOutput);
    pApp->add_option("--log-file", pOptions->strLogFile, "Write the component's log to this file instead of stderr")
        ->type_name("FILE")
        ->group(kOutput);

    const char* kPlatform = "Simulated platform";
    pApp->add_option("--device", pOptions->lstDevice,
                     "ID:ITEMS, one device's behaviour, e.g. cam3:refuse=-5 or cam4:latency=200ms,jitter=50ms "
                     "(repeatable)")
        ->type_name("ID:ITEMS")
        ->expected(1)
        ->allow_extra_args(false)
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll)
        ->group(kPlatform);
    pApp->add_option("--all", pOptions->lstAll, "ITEMS, the behaviour of every device, e.g. latency=80ms,jitter=20ms")
        ->type_name("ITEMS")
        ->expected(1)
        ->allow_extra_args(false)
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll)
        ->group(kPlatform);
    pApp->add_option("--time-scale", pOptions->strTimeScale,
                     "The platform clock runs this many times faster (at 10 the watchdog's 10 to 15 s take 1 to 1.5 s)")
        ->type_name("X")
        ->check(PositiveCheck(10000.0))
        ->group(kPlatform);
    pApp->add_option("--seed", pOptions->strSeed, "Seed of the simulated jitter (default 1)")
        ->type_name("N")
        ->check(IntCheck(0, INT64_MAX))
        ->group(kPlatform);
    pApp->add_option("--threads", pOptions->strThreads, "Platform delivery threads (default 2)")
        ->type_name("N")
        ->check(IntCheck(1, 64))
        ->group(kPlatform);

    AddPlatformChoice(pApp, pOptions);

    const char* kComponent = "Component settings";
    pApp->add_option("--reget", pOptions->strReget,
                     "SetReGetStreamTime: the watchdog period in real ms (default 5000, or 5000/time-scale)")
        ->type_name("MS")
        ->check(IntCheck(1, INT32_MAX))
        ->group(kComponent);
    pApp->add_option("--media", pOptions->strMedia,
                     "SetDefaultMediaTran: PROTOCOL,AUDIO_TYPE,BITS,RATE, e.g. 1,1,16,8000")
        ->type_name("P,A,B,R")
        ->check(MediaCheck())
        ->group(kComponent);
    pApp->add_option("--listen-state", pOptions->strListenState,
                     "The callback state the console's listener is added with (default -1: every session)")
        ->type_name("N")
        ->check(IntCheck(INT32_MIN, INT32_MAX))
        ->group(kComponent);
}

void AddPlatformChoice(CLI::App* pApp, CliOptions* pOptions) {
    const char* kDevices = "Real devices";
    pApp->add_option("--platform", pOptions->strPlatform,
                     "sim: the simulated platform (the default); rtsp: real devices over RTSP and the ONVIF audio "
                     "backchannel, named by --devices")
        ->type_name("sim|rtsp")
        ->check(WordCheck({"sim", "rtsp"}))
        ->group(kDevices);
    pApp->add_option("--devices", pOptions->strDevices,
                     "The device directory of --platform rtsp: a JSON object, one entry per device name (url, user, "
                     "password_env or password_file, codec, transport, handshake_timeout_ms)")
        ->type_name("FILE")
        ->group(kDevices);
    pApp->add_option("--audio-in", pOptions->strAudioIn,
                     "What --platform rtsp sends to the devices, in real time: a WAV file (8000 Hz 16-bit mono, "
                     "looped) or tone:HZ (default tone:440)")
        ->type_name("WAV|tone:HZ")
        ->group(kDevices);
    pApp->add_option("--audio-out", pOptions->strAudioOut,
                     "Write what each device sent (its microphone) to DIR/DEVICE.wav (8000 Hz 16-bit mono)")
        ->type_name("DIR")
        ->group(kDevices);
}

void AddReport(CLI::App* pApp, CliOptions* pOptions) {
    pApp->add_option("--report", pOptions->strReport,
                     "Write an HTML page of the run: a timeline per device, latency histograms, the summary")
        ->type_name("FILE.html")
        ->group("Output");
}

void AddTalkOptions(CLI::App* pApp, CliOptions* pOptions, bool bType) {
    const char* kTalk = "Talk";
    pApp->add_option("--for", pOptions->strFor, "How long the talk lasts before it is stopped (default 3s)")
        ->type_name("DUR")
        ->check(DurationCheck())
        ->group(kTalk);
    if (bType) {
        pApp->add_option("--type", pOptions->strType, "The talk type (default 1)")
            ->type_name("N")
            ->check(IntCheck(INT32_MIN, INT32_MAX))
            ->group(kTalk);
    }
    pApp->add_option("--state", pOptions->strState, "The callback state of the sessions (default 0)")
        ->type_name("N")
        ->check(IntCheck(INT32_MIN, INT32_MAX))
        ->group(kTalk);
    pApp->add_option("--timeout", pOptions->strTimeout,
                     "How long to wait for a start or stop result (default: long enough for the watchdog)")
        ->type_name("DUR")
        ->check(DurationCheck())
        ->group(kTalk);
}

}  // namespace Console
