/*
 * Turns the command line into a RunConfig and a list of steps and hands both to a ConsoleRunner,
 * or opens the interactive shell when there are no steps. CLI11 stores most values as plain text
 * in one CliOptions object, which the subcommands share because exactly one of them is parsed per
 * run. After parsing, MakeConfig and MakeTalkCommand convert the texts and throw UsageError for a
 * bad one. Main prints that error under the command's name and returns 2, while ConsoleMain turns
 * a standard exception that escapes Main into 1.
 */
#include "ConsoleCli.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "CommandScripts.h"
#include "ConsoleLog.h"
#include "ConsoleRunner.h"
#include "ConsoleShell.h"
#include "ConsoleText.h"
#include "DeviceBehaviorRule.h"
#include "JsonOutput.h"
#include "ScenarioParser.h"
#include "Terminal.h"
#include "TextOutput.h"
#include "voxlane/VoxlaneVersion.h"

namespace Console {

namespace {

// Everything the command line can say; texts are checked after parsing, so that each bad
// value gets a message in our own words.
struct CliOptions {
    bool bJson = false;
    bool bQuiet = false;
    bool bVerbose = false;
    bool bNoProgress = false;
    std::string strLogLevel = "error";
    std::string strLogFile;
    // An empty text means the option was not given, here and in the other texts without a default,
    // so the value of the scenario file or of RunConfig stays in force.
    std::string strTimeScale;
    std::string strSeed;
    std::string strThreads;
    std::vector<std::string> lstDevice;
    std::vector<std::string> lstAll;
    std::string strReget;
    std::string strMedia;
    std::string strListenState;
    // Defaults are kept as text too, so they pass through the same conversion as typed values.
    std::string strFor = "3s";
    std::string strTimeout;
    std::string strType = "1";
    std::string strState = "0";
    std::string strCamera;
    std::vector<std::string> lstCameras;
    // 0 stands for not given. Being an int, it is converted by CLI11 itself, which also words the
    // message for a value that is no number.
    int nCameras = 0;
    std::string strTalkDevice;
    std::string strLocalDevice;
    std::string strFile;
};

// Bad usage: the message names what was wrong.
struct UsageError {
    std::string strMessage;
};

// Called once for each subcommand with the same pOptions. CLI11 keeps references to the fields and
// fills them during parse, so the object must outlive the CLI::App's parsing.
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
        ->group(kOutput);
    pApp->add_option("--log-file", pOptions->strLogFile, "Write the component's log to this file instead of stderr")
        ->type_name("FILE")
        ->group(kOutput);

    const char* kPlatform = "Simulated platform";
    // One value per occurrence: without expected(1) and allow_extra_args(false) the list would
    // also swallow the arguments after it, so in "talk --device cam3:refuse=-5 cam3" the camera id
    // would be lost. TakeAll then gathers the repeated options.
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
                     "The platform clock runs this many times faster (10 shows the 10 s confirm timeout in 1 s)")
        ->type_name("X")
        ->group(kPlatform);
    pApp->add_option("--seed", pOptions->strSeed, "Seed of the simulated jitter (default 1)")
        ->type_name("N")
        ->group(kPlatform);
    pApp->add_option("--threads", pOptions->strThreads, "Platform delivery threads (default 2)")
        ->type_name("N")
        ->group(kPlatform);

    const char* kComponent = "Component settings";
    pApp->add_option("--reget", pOptions->strReget,
                     "SetReGetStreamTime: the watchdog period in real ms (default 5000, or 5000/time-scale)")
        ->type_name("MS")
        ->group(kComponent);
    pApp->add_option("--media", pOptions->strMedia,
                     "SetDefaultMediaTran: PROTOCOL,AUDIO_TYPE,BITS,RATE, e.g. 1,1,16,8000")
        ->type_name("P,A,B,R")
        ->group(kComponent);
    pApp->add_option("--listen-state", pOptions->strListenState,
                     "The callback state the console's listener is added with (default -1: every session)")
        ->type_name("N")
        ->group(kComponent);
}

// bType is false for d2d, which has no --type; strType then keeps its default "1".
void AddTalkOptions(CLI::App* pApp, CliOptions* pOptions, bool bType) {
    const char* kTalk = "Talk";
    pApp->add_option("--for", pOptions->strFor, "How long the talk lasts before it is stopped (default 3s)")
        ->type_name("DUR")
        ->group(kTalk);
    if (bType) pApp->add_option("--type", pOptions->strType, "The talk type (default 1)")->type_name("N")->group(kTalk);
    pApp->add_option("--state", pOptions->strState, "The callback state of the sessions (default 0)")
        ->type_name("N")
        ->group(kTalk);
    pApp->add_option("--timeout", pOptions->strTimeout,
                     "How long to wait for a start or stop result (default: long enough for the watchdog)")
        ->type_name("DUR")
        ->group(kTalk);
}

// Callers must pass a range that lies within int32_t, since the checked value is narrowed at the
// end. For example "--threads 65" with the range 1 to 64 throws "--threads '65': needs an integer
// from 1 to 64".
int32_t IntOption(const std::string& strName, const std::string& strValue, int64_t nMin, int64_t nMax) {
    int64_t nValue = 0;
    // The comparison is made in 64 bits, so 2147483648 is refused as out of range instead of
    // wrapping to a negative number.
    if (!ParseInt64(strValue, &nValue) || nValue < nMin || nValue > nMax) {
        throw UsageError{"--" + strName + " '" + strValue + "': needs an integer from " + std::to_string(nMin) +
                         " to " + std::to_string(nMax)};
    }
    return static_cast<int32_t>(nValue);
}

int64_t DurationOption(const std::string& strName, const std::string& strValue) {
    int64_t nMs = 0;
    if (!ParseDuration(strValue, &nMs)) {
        throw UsageError{"--" + strName + " '" + strValue + "': not a duration (use 500ms, 3s or 1.5s)"};
    }
    return nMs;
}

// Command-line settings over those of a scenario file (the command line wins).
RunConfig MakeConfig(const CliOptions& options, const Script* pScript) {
    RunConfig config;
    // Three layers are applied in order: the defaults of RunConfig, then what the scenario file
    // sets, then the options given. pScript is null for the commands that read no file.
    if (pScript != nullptr) {
        if (pScript->dTimeScale) config.dTimeScale = *pScript->dTimeScale;
        if (pScript->nSeed) config.nSeed = *pScript->nSeed;
        if (pScript->nThreads) config.nThreads = *pScript->nThreads;
        if (pScript->nListenState) config.nListenState = *pScript->nListenState;
    }
    if (!options.strTimeScale.empty()) {
        // The number is parsed straight into config; a bad one may leave it changed, but the throw
        // discards the whole object.
        if (!ParsePositiveNumber(options.strTimeScale, &config.dTimeScale) || config.dTimeScale > 10000.0) {
            throw UsageError{"--time-scale '" + options.strTimeScale + "': needs a number above 0, at most 10000"};
        }
    }
    if (!options.strSeed.empty()) {
        // Read as signed so that -1 can be refused; cast directly to uint64_t it would become a
        // huge seed.
        int64_t nSeed = 0;
        if (!ParseInt64(options.strSeed, &nSeed) || nSeed < 0) {
            throw UsageError{"--seed '" + options.strSeed + "': needs an integer, 0 or more"};
        }
        config.nSeed = static_cast<uint64_t>(nSeed);
    }
    if (!options.strThreads.empty())
        config.nThreads = static_cast<unsigned>(IntOption("threads", options.strThreads, 1, 64));
    if (!options.strReget.empty()) config.nRegetMs = IntOption("reget", options.strReget, 1, INT32_MAX);
    if (!options.strListenState.empty()) {
        config.nListenState = IntOption("listen-state", options.strListenState, INT32_MIN, INT32_MAX);
    }
    if (!options.strMedia.empty()) {
        const std::vector<std::string> lstPart = SplitAt(options.strMedia, ',');
        std::array<int32_t, 4> media{};
        // The count is checked first and the loop stops at the first bad part, so "1,1,16" fails
        // before any number is parsed.
        bool bOk = lstPart.size() == 4;
        for (size_t i = 0; bOk && i < 4; ++i) bOk = ParseInt32(lstPart[i], &media[i]);
        if (!bOk) {
            throw UsageError{"--media '" + options.strMedia +
                             "': write PROTOCOL,AUDIO_TYPE,BITS,RATE, e.g. 1,1,16,8000"};
        }
        // Set once all four numbers are good, so a partly parsed value does not reach the runner.
        config.media = media;
    }
    // The rules for all devices go into the list before those for single devices, whatever their
    // order on the command line: "--device cam3:refuse=-5 --all latency=80ms" still puts the "*"
    // rule first. Repeated options of one kind keep their order.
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
        // The parser's message is passed on as it is, while --all above adds the option and its
        // text in front.
        if (!ParseDeviceRule(strDevice, &rule, &strError)) throw UsageError{strError};
        config.lstBehavior.push_back(rule);
    }
    config.bVerbose = options.bVerbose;
    return config;
}

// Fills in what talk, broadcast and d2d have in common; the caller must still set lstDevice before
// building steps from the command.
TalkCommand MakeTalkCommand(const CliOptions& options) {
    TalkCommand command;
    command.nDurationMs = DurationOption("for", options.strFor);
    // Without --timeout the member keeps the default of TalkCommand.
    if (!options.strTimeout.empty()) command.nTimeoutMs = DurationOption("timeout", options.strTimeout);
    command.nType = IntOption("type", options.strType, INT32_MIN, INT32_MAX);
    command.nState = IntOption("state", options.strState, INT32_MIN, INT32_MAX);
    return command;
}

// pSteps is null for the shell; otherwise the list must live until Run returns, as it is passed by
// pointer. config is taken by value so that the command's name can be added. The log level and log
// file are checked before any output object exists, so a UsageError from them comes ahead of all
// regular output.
int Run(const std::string& strCommand, const CliOptions& options, RunConfig config, const std::vector<Step>* pSteps) {
    config.strCommand = strCommand;
    int nLevel = 6;
    bool bOff = false;
    if (!ParseLogLevel(options.strLogLevel, &nLevel, &bOff)) {
        throw UsageError{"--log-level '" + options.strLogLevel + "': use off, error, trace, all or 0..9"};
    }
    ConsoleLog log;
    std::string strError;
    if (!log.Open(nLevel, bOff, options.strLogFile, &strError)) throw UsageError{strError};

    std::unique_ptr<IConsoleOutput> pOutput;
    if (options.bJson) {
        pOutput = std::make_unique<JsonOutput>(stdout);
    } else {
        // The live line needs a terminal, so output sent to a file or a pipe gets none. With
        // --json this is not considered, nor is --quiet.
        const bool bProgress = !options.bNoProgress && IsTerminal(stdout);
        pOutput = std::make_unique<TextOutput>(stdout, options.bQuiet, options.bVerbose, bProgress);
    }
    // The runner holds pointers to the output and the log. Both are declared before it, so they
    // are destroyed after it; keep that order.
    ConsoleRunner runner(config, pOutput.get(), &log);
    if (pSteps != nullptr) return runner.Run(*pSteps);
    // The last argument is true when someone types at a terminal and the output is not JSON; piped
    // steps and --json make it false.
    return RunShell(&runner, pOutput.get(), std::cin, IsTerminal(stdin) && !options.bJson);
}

int Main(int argc, char** argv) {
    CliOptions options;
    CLI::App app{
        "voxlane: the talk console. It loads the voxlane component as an application does, binds it to "
        "the simulated platform and shows every listener callback as it happens.",
        "voxlane"};
    // Exactly one subcommand must be given; the dispatch at the end relies on this.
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
    pTalk->footer(BehaviorHelp());

    CLI::App* pBroadcast = app.add_subcommand("broadcast", "A broadcast to several cameras");
    // Not marked as required, because --cameras can take its place. The broadcast branch below
    // checks that one of the two was given.
    pBroadcast->add_option("CAMERAS", options.lstCameras, "The camera ids (cam1..cam100 is a range)")->type_name("");
    pBroadcast->add_option("--cameras", options.nCameras, "Broadcast to N cameras named cam1 .. camN")->type_name("N");
    AddTalkOptions(pBroadcast, &options, true);
    AddCommon(pBroadcast, &options);
    pBroadcast->footer(BehaviorHelp());

    CLI::App* pD2d = app.add_subcommand("d2d", "A device-to-device talk between two devices");
    pD2d->add_option("TALK_DEVICE", options.strTalkDevice, "The talk device id")->type_name("")->required();
    pD2d->add_option("LOCAL_DEVICE", options.strLocalDevice, "The local device id")->type_name("")->required();
    AddTalkOptions(pD2d, &options, false);
    AddCommon(pD2d, &options);
    pD2d->footer(BehaviorHelp());

    CLI::App* pRun = app.add_subcommand("run", "Run a scenario file; exit 0 when all its expectations held");
    pRun->add_option("SCENARIO", options.strFile, "The scenario file")->type_name("")->required();
    AddCommon(pRun, &options);
    pRun->footer(std::string(ScenarioHelp()) + "\n\n" + BehaviorHelp());

    CLI::App* pShell = app.add_subcommand("shell", "Type scenario steps and see them run at once");
    AddCommon(pShell, &options);
    pShell->footer(ScenarioHelp());

    // A missing or misspelt command gets a message of its own; CLI11's would not name it.
    static const char* kCommands[] = {"talk", "broadcast", "d2d", "run", "shell"};
    // Both checks come before CLI11 parses anything.
    if (argc < 2) {
        std::fprintf(stderr, "voxlane: which command? talk, broadcast, d2d, run or shell (see voxlane --help)\n");
        return 2;
    }
    // A first argument that begins with '-' is left to CLI11, so that --help and --version work. A
    // new subcommand must be added to kCommands as well, or it would be refused here as unknown.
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
        // A request for help arrives as an exception; app.exit prints the text and gives the exit
        // code 0.
        return app.exit(e);
    } catch (const CLI::CallForAllHelp& e) {
        return app.exit(e);
    } catch (const CLI::ParseError& e) {
        // Some exceptions are no failures: --version also ends parsing by a throw, with exit code
        // 0, and app.exit prints its text.
        if (e.get_exit_code() == 0) return app.exit(e);
        std::string strWhere = "voxlane";
        // get_subcommands gives those that were parsed, so a mistake after "talk" reads "voxlane
        // talk: ... (see voxlane talk --help)", and one before any command just "voxlane: ...".
        for (const CLI::App* pSub : app.get_subcommands()) strWhere += " " + pSub->get_name();
        std::fprintf(stderr, "%s: %s (see %s --help)\n", strWhere.c_str(), e.what(), strWhere.c_str());
        return 2;
    }

    // Declared outside the try block so that the handler can name the command. Each branch sets it
    // before anything that can throw a UsageError.
    std::string strCommand;
    try {
        if (pTalk->parsed()) {
            strCommand = "talk";
            TalkCommand command = MakeTalkCommand(options);
            command.lstDevice = {options.strCamera};
            RunConfig config = MakeConfig(options, nullptr);
            // Set for talk, broadcast and d2d, whose steps are built here; run and shell leave the
            // default.
            config.bCommand = true;
            // A named local, since Run gets its address and uses the steps until the talk is over.
            const std::vector<Step> lstStep = TalkSteps(command);
            return Run(strCommand, options, config, &lstStep);
        }
        if (pBroadcast->parsed()) {
            strCommand = "broadcast";
            TalkCommand command = MakeTalkCommand(options);
            if (options.nCameras > 0 && !options.lstCameras.empty()) {
                throw UsageError{"give either camera ids or --cameras N, not both"};
            }
            // Reached by negative counts and by those above a million. 0 passes, being the same as
            // not given, and "--cameras 0" without ids ends at the question "which cameras?"
            // below.
            if (options.nCameras < 0 || options.nCameras > 1000000) {
                throw UsageError{"--cameras '" + std::to_string(options.nCameras) + "': needs 1 to 1000000"};
            }
            if (options.nCameras > 0) {
                command.lstDevice = NumberedCameras(options.nCameras);
            } else {
                // One argument may stand for several ids, such as cam1..cam100, so the list is
                // shared by all arguments and each call has to add to it, not replace it.
                for (const std::string& strId : options.lstCameras) {
                    std::string strError;
                    if (!ExpandDeviceRange(strId, &command.lstDevice, &strError)) throw UsageError{strError};
                }
            }
            if (command.lstDevice.empty()) throw UsageError{"which cameras? give camera ids or --cameras N"};
            RunConfig config = MakeConfig(options, nullptr);
            config.bCommand = true;
            const std::vector<Step> lstStep = BroadcastSteps(command);
            return Run(strCommand, options, config, &lstStep);
        }
        if (pD2d->parsed()) {
            strCommand = "d2d";
            TalkCommand command = MakeTalkCommand(options);
            // The order carries meaning: the talk device comes first, the local device second.
            command.lstDevice = {options.strTalkDevice, options.strLocalDevice};
            RunConfig config = MakeConfig(options, nullptr);
            config.bCommand = true;
            const std::vector<Step> lstStep = D2dSteps(command);
            return Run(strCommand, options, config, &lstStep);
        }
        if (pRun->parsed()) {
            strCommand = "run";
            std::ifstream file(options.strFile);
            if (!file) throw UsageError{"cannot open the scenario file '" + options.strFile + "'"};
            Script script;
            std::string strError;
            // The file name goes along with the stream, which by itself does not know it.
            if (!ParseScenario(file, options.strFile, &script, &strError)) throw UsageError{strError};
            // Here the script's own settings take part, and options on the command line override
            // them.
            RunConfig config = MakeConfig(options, &script);
            config.strScript = options.strFile;
            return Run(strCommand, options, config, &script.steps);
        }
        // One subcommand is certain to have been parsed and the other four have returned by now,
        // so this is the shell. The null step list makes Run read steps from standard input.
        strCommand = "shell";
        return Run(strCommand, options, MakeConfig(options, nullptr), nullptr);
    } catch (const UsageError& error) {
        std::fprintf(stderr, "voxlane %s: %s\n", strCommand.c_str(), error.strMessage.c_str());
        return 2;
    }
}

}  // namespace

// The outermost handler: an exception from setting up the options or from the run itself becomes a
// message and exit code 1, which keeps 2 for bad usage.
int ConsoleMain(int argc, char** argv) {
    try {
        return Main(argc, argv);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "voxlane: %s\n", e.what());
        return 1;
    }
}

}  // namespace Console
