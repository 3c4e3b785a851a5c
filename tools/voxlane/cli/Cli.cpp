#include "cli/Cli.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "cli/Checks.h"
#include "cli/CommandScripts.h"
#include "output/JsonOutput.h"
#include "output/Log.h"
#include "output/TextOutput.h"
#include "report/Writer.h"
#include "run/Runner.h"
#include "run/Signals.h"
#include "scenario/DeviceBehaviorRule.h"
#include "scenario/Parser.h"
#include "shell/Shell.h"
#include "shell/Terminal.h"
#include "text/Text.h"
#include "voxlane/VoxlaneVersion.h"

namespace Console {

namespace {

// Everything the command line can say. Every number, duration and level is checked by a
// validator while CLI11 parses (CliChecks.h), so each bad value gets a message in one style;
// the texts are converted afterwards.
struct CliOptions {
    bool bJson = false;
    bool bQuiet = false;
    bool bVerbose = false;
    bool bNoProgress = false;
    std::string strLogLevel = "error";
    std::string strLogFile;
    std::string strTimeScale;
    std::string strSeed;
    std::string strThreads;
    std::vector<std::string> lstDevice;
    std::vector<std::string> lstAll;
    std::string strReget;
    std::string strMedia;
    std::string strListenState;
    std::string strFor = "3s";
    std::string strTimeout;
    std::string strType = "1";
    std::string strState = "0";
    std::string strCamera;
    std::vector<std::string> lstCameras;
    std::string strCameras;
    std::string strReport;
    std::string strTalkDevice;
    std::string strLocalDevice;
    std::string strFile;
};

// Bad usage: the message names what was wrong.
struct UsageError {
    std::string strMessage;
};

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
        for (size_t i = 0; i < 4; ++i) ParseInt32(lstPart[i], &media[i]);
        config.media = media;
    }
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

TalkCommand MakeTalkCommand(const CliOptions& options) {
    TalkCommand command;
    command.nDurationMs = DurationOption(options.strFor);
    if (!options.strTimeout.empty()) command.nTimeoutMs = DurationOption(options.strTimeout);
    command.nType = IntOption(options.strType);
    command.nState = IntOption(options.strState);
    return command;
}

// The devices --device names must be devices the run uses (pUsed; null: any, as in the shell).
void CheckDeviceRules(const CliOptions& options, const RunConfig& config, const std::set<std::string>* pUsed) {
    if (pUsed == nullptr) return;
    for (size_t i = 0; i < config.lstBehavior.size(); ++i) {
        const std::string& strDevice = config.lstBehavior[i].strDevice;
        if (strDevice == "*" || pUsed->count(strDevice) != 0) continue;
        for (const std::string& strRule : options.lstDevice) {
            if (strRule.compare(0, strDevice.size() + 1, strDevice + ":") != 0) continue;
            throw UsageError{"--device '" + strRule + "': the run never uses '" + strDevice + "'"};
        }
    }
}

int Run(const std::string& strCommand, const CliOptions& options, RunConfig config, const std::vector<Step>* pSteps,
        const std::set<std::string>* pUsed) {
    config.strCommand = strCommand;
    CheckDeviceRules(options, config, pUsed);
    int nLevel = 6;
    bool bOff = false;
    ParseLogLevel(options.strLogLevel, &nLevel, &bOff);
    ConsoleLog log;
    std::string strError;
    if (!log.Open(nLevel, bOff, options.strLogFile, &strError)) throw UsageError{strError};
    // The component's settings, on a component of their own before anything runs.
    log.SetMuted(true);
    const bool bSettingsOk = ConsoleRunner::CheckSettings(config, &strError);
    log.SetMuted(false);
    if (!bSettingsOk) throw UsageError{strError};
    ReportWriter report;
    if (!options.strReport.empty() && !report.Open(options.strReport, &strError)) throw UsageError{strError};

    std::unique_ptr<IConsoleOutput> pOutput;
    if (options.bJson) {
        pOutput = std::make_unique<JsonOutput>(stdout);
    } else {
        const bool bProgress = !options.bNoProgress && IsTerminal(stdout);
        pOutput = std::make_unique<TextOutput>(stdout, options.bQuiet, options.bVerbose, bProgress);
    }
    config.bProgress = pSteps != nullptr;
    ConsoleRunner runner(config, pOutput.get(), &log);
    std::unique_ptr<ConsoleShell> pShell;
    if (pSteps == nullptr) pShell = std::make_unique<ConsoleShell>(&runner, pOutput.get(), options.bJson);
    int nExit = 0;
    {
        ConsoleSignals signals([&runner, &pShell](int nSignal) {
            runner.Interrupt(nSignal);
            if (pShell) pShell->Wake();
        });
        nExit = pSteps != nullptr ? runner.Run(*pSteps) : pShell->Run();
    }

    std::vector<std::pair<std::string, std::string>> lstWriteError;
    if (report.IsOpen()) {
        report.Write(runner.Info(), runner.Timeline(), runner.FinalSummary());
        if (!report.Error().empty()) lstWriteError.emplace_back("--report '" + options.strReport + "'", report.Error());
    }
    if (!pOutput->Writer().Error().empty()) lstWriteError.emplace_back("stdout", pOutput->Writer().Error());
    if (!log.Error().empty()) {
        const std::string strWhere =
            options.strLogFile.empty() ? "the log to stderr" : "--log-file '" + options.strLogFile + "'";
        lstWriteError.emplace_back(strWhere, log.Error());
    }
    for (const auto& error : lstWriteError) {
        std::fprintf(stderr, "voxlane %s: cannot write %s: %s\n", strCommand.c_str(), EscapeText(error.first).c_str(),
                     error.second.c_str());
    }
    // A signal's exit code stays; a write error turns success into failure.
    if (!lstWriteError.empty() && nExit < 2) nExit = 1;
    return nExit;
}

// The devices a script's steps name.
std::set<std::string> DevicesOf(const std::vector<Step>& lstStep) {
    std::set<std::string> setDevice;
    for (const Step& step : lstStep) {
        if (step.kind == StepKind::Device) continue;
        setDevice.insert(step.lstDevice.begin(), step.lstDevice.end());
    }
    return setDevice;
}

int Main(int argc, char** argv) {
    CliOptions options;
    CLI::App app{
        "voxlane: the talk console. It loads the voxlane component as an application does, binds it to "
        "the simulated platform and shows every listener callback as it happens.",
        "voxlane"};
    app.require_subcommand(1);
    app.set_version_flag("--version", "voxlane " VOXLANE_VERSION_STRING, "Print the version and exit");
    // Paths like /work/a.scn are arguments, not Windows-style options, on every system.
    app.allow_windows_style_options(false);
    app.footer(
        "Run 'voxlane COMMAND --help' for the options of a command. Exit codes: 0 every expectation held, "
        "1 a talk failed or an expectation did not hold, 2 bad usage.");

    CLI::App* pTalk = app.add_subcommand("talk", "A talk with one camera: start, hold it (--for), stop");
    pTalk->add_option("CAMERA", options.strCamera, "The camera id")->type_name("")->required();
    AddTalkOptions(pTalk, &options, true);
    AddCommon(pTalk, &options);
    AddReport(pTalk, &options);
    pTalk->footer(BehaviorHelp());

    CLI::App* pBroadcast = app.add_subcommand("broadcast", "A broadcast to several cameras");
    pBroadcast->add_option("CAMERAS", options.lstCameras, "The camera ids (cam1..cam100 is a range)")->type_name("");
    pBroadcast->add_option("--cameras", options.strCameras, "Broadcast to N cameras named cam1 .. camN")
        ->type_name("N")
        ->check(IntCheck(1, 1000000));
    AddTalkOptions(pBroadcast, &options, true);
    AddCommon(pBroadcast, &options);
    AddReport(pBroadcast, &options);
    pBroadcast->footer(BehaviorHelp());

    CLI::App* pD2d = app.add_subcommand("d2d", "A device-to-device talk between two devices");
    pD2d->add_option("TALK_DEVICE", options.strTalkDevice, "The talk device id")->type_name("")->required();
    pD2d->add_option("LOCAL_DEVICE", options.strLocalDevice, "The local device id")->type_name("")->required();
    AddTalkOptions(pD2d, &options, false);
    AddCommon(pD2d, &options);
    AddReport(pD2d, &options);
    pD2d->footer(BehaviorHelp());

    CLI::App* pRun = app.add_subcommand("run", "Run a scenario file; exit 0 when all its expectations held");
    pRun->add_option("SCENARIO", options.strFile, "The scenario file")->type_name("")->required();
    AddCommon(pRun, &options);
    AddReport(pRun, &options);
    pRun->footer(std::string(ScenarioHelp()) + "\n\n" + BehaviorHelp());

    CLI::App* pShell = app.add_subcommand("shell", "Type scenario steps and see them run at once");
    AddCommon(pShell, &options);
    pShell->footer(ScenarioHelp());

    // A missing or misspelt command gets a message of its own; CLI11's would not name it.
    static const char* kCommands[] = {"talk", "broadcast", "d2d", "run", "shell"};
    if (argc < 2) {
        std::fprintf(stderr, "voxlane: which command? talk, broadcast, d2d, run or shell (see voxlane --help)\n");
        return 2;
    }
    if (argv[1][0] != '-' && std::none_of(std::begin(kCommands), std::end(kCommands),
                                          [&](const char* sz) { return std::strcmp(sz, argv[1]) == 0; })) {
        std::fprintf(stderr,
                     "voxlane: unknown command '%s' (commands: talk, broadcast, d2d, run, shell; see voxlane --help)\n",
                     argv[1]);
        return 2;
    }
    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp& e) {
        return app.exit(e);
    } catch (const CLI::CallForAllHelp& e) {
        return app.exit(e);
    } catch (const CLI::ParseError& e) {
        if (e.get_exit_code() == 0) return app.exit(e);
        std::string strWhere = "voxlane";
        for (const CLI::App* pSub : app.get_subcommands()) strWhere += " " + pSub->get_name();
        std::fprintf(stderr, "%s: %s (see %s --help)\n", strWhere.c_str(), EscapeText(OneStyle(e.what())).c_str(),
                     strWhere.c_str());
        return 2;
    }

    std::string strCommand;
    try {
        if (pTalk->parsed()) {
            strCommand = "talk";
            TalkCommand command = MakeTalkCommand(options);
            command.lstDevice = {options.strCamera};
            RunConfig config = MakeConfig(options, nullptr);
            config.bCommand = true;
            const std::vector<Step> lstStep = TalkSteps(command);
            const std::set<std::string> setUsed(command.lstDevice.begin(), command.lstDevice.end());
            return Run(strCommand, options, config, &lstStep, &setUsed);
        }
        if (pBroadcast->parsed()) {
            strCommand = "broadcast";
            TalkCommand command = MakeTalkCommand(options);
            if (!options.strCameras.empty() && !options.lstCameras.empty()) {
                throw UsageError{"give either camera ids or --cameras N, not both"};
            }
            if (!options.strCameras.empty()) {
                command.lstDevice = NumberedCameras(IntOption(options.strCameras));
            } else {
                for (const std::string& strId : options.lstCameras) {
                    std::string strError;
                    if (!ExpandDeviceRange(strId, &command.lstDevice, &strError)) throw UsageError{strError};
                }
            }
            if (command.lstDevice.empty()) throw UsageError{"which cameras? give camera ids or --cameras N"};
            RunConfig config = MakeConfig(options, nullptr);
            config.bCommand = true;
            const std::vector<Step> lstStep = BroadcastSteps(command);
            const std::set<std::string> setUsed(command.lstDevice.begin(), command.lstDevice.end());
            return Run(strCommand, options, config, &lstStep, &setUsed);
        }
        if (pD2d->parsed()) {
            strCommand = "d2d";
            TalkCommand command = MakeTalkCommand(options);
            if (options.strTalkDevice == options.strLocalDevice) {
                throw UsageError{"a device cannot talk with itself ('" + options.strTalkDevice + "' given twice)"};
            }
            command.lstDevice = {options.strTalkDevice, options.strLocalDevice};
            RunConfig config = MakeConfig(options, nullptr);
            config.bCommand = true;
            const std::vector<Step> lstStep = D2dSteps(command);
            const std::set<std::string> setUsed(command.lstDevice.begin(), command.lstDevice.end());
            return Run(strCommand, options, config, &lstStep, &setUsed);
        }
        if (pRun->parsed()) {
            strCommand = "run";
            std::ifstream file(options.strFile);
            if (!file) throw UsageError{"cannot open the scenario file '" + options.strFile + "'"};
            Script script;
            std::string strError;
            if (!ParseScenario(file, options.strFile, &script, &strError)) throw UsageError{strError};
            RunConfig config = MakeConfig(options, &script);
            config.strScript = options.strFile;
            const std::set<std::string> setUsed = DevicesOf(script.steps);
            return Run(strCommand, options, config, &script.steps, &setUsed);
        }
        strCommand = "shell";
        return Run(strCommand, options, MakeConfig(options, nullptr), nullptr, nullptr);
    } catch (const UsageError& error) {
        std::fprintf(stderr, "voxlane %s: %s\n", strCommand.c_str(), EscapeText(error.strMessage).c_str());
        return 2;
    }
}

}  // namespace

int ConsoleMain(int argc, char** argv) {
    try {
        return Main(argc, argv);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "voxlane: %s\n", e.what());
        return 1;
    }
}

}  // namespace Console
