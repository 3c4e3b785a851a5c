/*
 * Builds the command line with CLI11, checks it and starts one of five commands. Parsing only
 * fills CliOptions; the branch of the chosen command then makes a RunConfig, the steps and the set
 * of devices they use, and returns what RunCommand gives as the exit code. The talk, broadcast and
 * d2d commands build their steps from the options, run reads them from a file with ParseScenario,
 * and shell passes none. Bad usage ends with 2, whether CLI11 finds it or a UsageError tells it
 * later.
 */
#include "cli/Cli.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "cli/Checks.h"
#include "cli/CommandScripts.h"
#include "cli/Config.h"
#include "cli/Launch.h"
#include "cli/Options.h"
#include "scenario/DeviceBehaviorRule.h"
#include "scenario/Parser.h"
#include "text/Text.h"
#include "voxlane/VoxlaneVersion.h"

namespace Console {

namespace {

int Main(int argc, char** argv) {
    // Declared before app, which holds references to its fields and writes to them during parse().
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
    // Kept as text, so an empty string tells that it was not given; the check has bounded the
    // number before IntOption reads it further down. CAMERAS cannot be marked required, because
    // this option may take its place.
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
    // A first argument that starts with '-' is left to CLI11, which handles --help and --version.
    // Anything else must be in kCommands, so a new subcommand has to be added there as well, or it
    // is refused here before CLI11 sees it.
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
        // CLI11 reports a call for help as an exception derived from ParseError, so it must be
        // caught ahead of that type; exit() prints the help and gives 0.
        return app.exit(e);
    } catch (const CLI::CallForAllHelp& e) {
        return app.exit(e);
    } catch (const CLI::ParseError& e) {
        // Other successful ends, such as --version, also arrive as a ParseError, with exit code 0.
        if (e.get_exit_code() == 0) return app.exit(e);
        std::string strWhere = "voxlane";
        // Adds the command that was being parsed, so a bad --for after talk is told as "voxlane
        // talk: ..." and points to "voxlane talk --help".
        for (const CLI::App* pSub : app.get_subcommands()) strWhere += " " + pSub->get_name();
        std::fprintf(stderr, "%s: %s (see %s --help)\n", strWhere.c_str(), EscapeText(OneStyle(e.what())).c_str(),
                     strWhere.c_str());
        return 2;
    }

    std::string strCommand;
    try {
        if (pTalk->parsed()) {
            // Set first in each branch, because the UsageError handler below puts it in front of
            // its message.
            strCommand = "talk";
            TalkCommand command = MakeTalkCommand(options);
            command.lstDevice = {options.strCamera};
            RunConfig config = MakeConfig(options, nullptr);
            config.bCommand = true;
            const std::vector<Step> lstStep = TalkSteps(command);
            const std::set<std::string> setUsed(command.lstDevice.begin(), command.lstDevice.end());
            // lstStep and setUsed are locals handed over by address; they live until RunCommand
            // has returned.
            return RunCommand(strCommand, options, config, &lstStep, &setUsed);
        }
        if (pBroadcast->parsed()) {
            strCommand = "broadcast";
            TalkCommand command = MakeTalkCommand(options);
            // Checked before either source is expanded, as only one of them may fill lstDevice.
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
            // CLI11 requires neither source, so a broadcast without cameras shows up only here.
            if (command.lstDevice.empty()) throw UsageError{"which cameras? give camera ids or --cameras N"};
            RunConfig config = MakeConfig(options, nullptr);
            config.bCommand = true;
            const std::vector<Step> lstStep = BroadcastSteps(command);
            const std::set<std::string> setUsed(command.lstDevice.begin(), command.lstDevice.end());
            return RunCommand(strCommand, options, config, &lstStep, &setUsed);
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
            return RunCommand(strCommand, options, config, &lstStep, &setUsed);
        }
        if (pRun->parsed()) {
            strCommand = "run";
            std::ifstream file(options.strFile);
            if (!file) throw UsageError{"cannot open the scenario file '" + options.strFile + "'"};
            Script script;
            std::string strError;
            if (!ParseScenario(file, options.strFile, &script, &strError)) throw UsageError{strError};
            // Made after the parse, since it takes the filled script along with the options.
            RunConfig config = MakeConfig(options, &script);
            config.strScript = options.strFile;
            const std::set<std::string> setUsed = DevicesOf(script.steps);
            return RunCommand(strCommand, options, config, &script.steps, &setUsed);
        }
        // Needs no test: require_subcommand(1) lets the parse succeed only with one command, and
        // the other four have returned by now. The shell reads its steps as it runs, hence the two
        // null pointers.
        strCommand = "shell";
        return RunCommand(strCommand, options, MakeConfig(options, nullptr), nullptr, nullptr);
    } catch (const UsageError& error) {
        std::fprintf(stderr, "voxlane %s: %s\n", strCommand.c_str(), EscapeText(error.strMessage).c_str());
        return 2;
    }
}

}  // namespace

// Catches the standard exceptions that Main lets through, for instance from setting up the options
// or from a running command, so they end as a message and exit code 1 and not in std::terminate.
int ConsoleMain(int argc, char** argv) {
    try {
        return Main(argc, argv);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "voxlane: %s\n", e.what());
        return 1;
    }
}

}  // namespace Console
