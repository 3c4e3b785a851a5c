/*
 * Turns argv into one call of RunCommand. Main declares a subcommand for each entry of Commands(),
 * with their options going to one CliOptions, rules out a missing, unknown or misplaced command,
 * and only then lets CLI11 parse. Dispatch builds the steps from the options or from a scenario
 * file; the shell gets none. UsageError and parse errors end in Usage with exit code 2, while
 * other standard exceptions reach ConsoleMain and give 1.
 */
#include "cli/Cli.h"

#include <CLI/CLI.hpp>
#include <cstdio>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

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

// The shared end of talk, broadcast and d2d. command.lstDevice must be filled before lstStep is
// built from it; here it also becomes the set of devices handed to RunCommand, in which an id
// given twice counts once.
int RunTalkCommand(const std::string& strCommand, const CliOptions& options, const TalkCommand& command,
                   const std::vector<Step>& lstStep) {
    RunConfig config = MakeConfig(options, nullptr);
    config.bCommand = true;
    const std::set<std::string> setUsed(command.lstDevice.begin(), command.lstDevice.end());
    return RunCommand(strCommand, options, config, &lstStep, &setUsed);
}

// The command once its options are checked; throws UsageError.
int Dispatch(Command which, const CliOptions& options) {
    switch (which) {
        case Command::Talk: {
            TalkCommand command = MakeTalkCommand(options);
            command.lstDevice = {options.strCamera};
            return RunTalkCommand("talk", options, command, TalkSteps(command));
        }
        case Command::Broadcast: {
            TalkCommand command = MakeTalkCommand(options);
            // Both forms would fill the same list, so giving both is refused rather than merged.
            if (!options.strCameras.empty() && !options.lstCameras.empty()) {
                throw UsageError{"--cameras: give either camera ids or --cameras N, not both"};
            }
            if (!options.strCameras.empty()) {
                command.lstDevice = NumberedCameras(IntOption(options.strCameras));
            } else {
                for (const std::string& strId : options.lstCameras) {
                    std::string strError;
                    if (!ExpandDeviceRange(strId, &command.lstDevice, &strError)) throw UsageError{strError};
                }
            }
            // Checked after the list is built, so that it also covers the case where neither form
            // was given.
            if (command.lstDevice.empty()) throw UsageError{"CAMERAS: missing; give camera ids or --cameras N"};
            return RunTalkCommand("broadcast", options, command, BroadcastSteps(command));
        }
        case Command::D2d: {
            TalkCommand command = MakeTalkCommand(options);
            if (options.strTalkDevice == options.strLocalDevice) {
                throw UsageError{"'" + options.strTalkDevice + "': a device cannot talk with itself (given twice)"};
            }
            // The order counts: D2dSteps takes entry 0 as the talk device and entry 1 as the local
            // one.
            command.lstDevice = {options.strTalkDevice, options.strLocalDevice};
            return RunTalkCommand("d2d", options, command, D2dSteps(command));
        }
        case Command::Run: {
            std::ifstream file(options.strFile);
            if (!file) throw UsageError{"'" + options.strFile + "': cannot open the scenario file"};
            Script script;
            std::string strError;
            // Parsed before MakeConfig, which takes the script as well as the options.
            if (!ParseScenario(file, options.strFile, &script, &strError)) throw UsageError{strError};
            RunConfig config = MakeConfig(options, &script);
            config.strScript = options.strFile;
            // The devices come from the steps themselves, as there is no TalkCommand to list them.
            const std::set<std::string> setUsed = DevicesOf(script.steps);
            return RunCommand("run", options, config, &script.steps, &setUsed);
        }
        // Leaves the switch for the call below, with no steps and no device set: a shell's steps
        // are not known until they are typed.
        case Command::Shell:
            break;
    }
    return RunCommand("shell", options, MakeConfig(options, nullptr), nullptr, nullptr);
}

int Usage(const std::string& strCommand, const std::string& strMessage) {
    std::fprintf(stderr, "%s\n", UsageLine(strCommand, strMessage).c_str());
    return 2;
}

int Main(int argc, char** argv) {
    CliOptions options;
    CLI::App app{
        "voxlane: the talk console. It loads the voxlane component as an application does, binds it to "
        "the simulated platform (or, with --platform rtsp, to real devices) and shows every listener callback "
        "as it happens.",
        "voxlane"};
    app.require_subcommand(1);
    app.set_version_flag("--version", "voxlane " VOXLANE_VERSION_STRING, "Print the version and exit");
    // Paths like /work/a.scn are arguments, not Windows-style options, on every system.
    app.allow_windows_style_options(false);
    app.footer(std::string("Run 'voxlane COMMAND --help' for the options of a command; options follow the "
                           "command. ") +
               ExitCodeHelp());

    std::map<Command, CLI::App*> mapApp;
    for (const CommandInfo& info : Commands()) {
        CLI::App* pSub = app.add_subcommand(info.szName, info.szHelp);
        // The values arrive in options when app.parse runs, so options must stay alive and in
        // place until then.
        DeclareOptions(pSub, info.command, &options);
        std::string strFooter;
        // Scenario lines are input to run and shell alone, so the other commands' help leaves them
        // out and starts with the behavior part.
        if (info.command == Command::Run || info.command == Command::Shell) strFooter = ScenarioHelp();
        strFooter += (strFooter.empty() ? "" : "\n\n") + std::string(BehaviorHelp());
        pSub->footer(strFooter + "\n\n" + ExitCodeHelp());
        mapApp[info.command] = pSub;
    }

    // A missing or misspelt command, or options before it, get messages of their own; CLI11's
    // would not name them.
    if (argc < 2) return Usage("", "which command? (commands: talk, broadcast, d2d, run, shell)");
    const std::string strMisplaced = MisplacedOptions(argc, argv);
    if (!strMisplaced.empty()) {
        // Looks for the command behind the misplaced options, so that "--x talk" is answered with
        // a usage line for talk.
        for (int i = 2; i < argc; ++i) {
            if (FindCommand(argv[i]) != nullptr) return Usage(argv[i], strMisplaced);
        }
        return Usage("", strMisplaced);
    }
    if (argv[1][0] != '-' && FindCommand(argv[1]) == nullptr) {
        return Usage("", "'" + std::string(argv[1]) + "': no such command (commands: talk, broadcast, d2d, run, shell)");
    }
    // Null when the first argument is an option, such as --help or --version; those leave through
    // the exceptions below.
    const CommandInfo* pCommand = argv[1][0] != '-' ? FindCommand(argv[1]) : nullptr;
    const std::string strCommand = pCommand != nullptr ? pCommand->szName : "";
    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp& e) {
        // CLI11's help exceptions derive from ParseError, so they have to be caught before it.
        return app.exit(e);
    } catch (const CLI::CallForAllHelp& e) {
        return app.exit(e);
    } catch (const CLI::ParseError& e) {
        // Exit code 0 is no error: --version arrives here this way, and exit prints its text.
        if (e.get_exit_code() == 0) return app.exit(e);
        if (pCommand == nullptr) return Usage(strCommand, e.what());
        return Usage(strCommand, UsageText(e, pCommand->command));
    }
    // Keeps a null pCommand from the dereferences below.
    if (pCommand == nullptr) return Usage("", "which command? (commands: talk, broadcast, d2d, run, shell)");
    try {
        // Looks at the subcommand as parsed, so it comes after parse, and before Dispatch uses the
        // values.
        CheckOptions(*mapApp.at(pCommand->command), pCommand->command);
        return Dispatch(pCommand->command, options);
    } catch (const UsageError& error) {
        return Usage(strCommand, error.strMessage);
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
