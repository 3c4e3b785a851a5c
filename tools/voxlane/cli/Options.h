// The console's commands and options, declared in one table (Options.cpp: a row per option or
// argument, with the commands that take it and the check of its value), and every bad usage
// worded here in one voice: "voxlane COMMAND: SUBJECT: what is wrong (see voxlane COMMAND --help)",
// the subject being the option, the argument or the value ("--for '2': not a duration ...").
// A new option is a new row; CLI11 only splits the command line and prints the help.
//
// The main thread (CLI11 is not shared across threads).
#pragma once

#include <string>
#include <vector>

namespace CLI {
class App;
class ParseError;
}  // namespace CLI

namespace Console {

// Everything the command line can say, as given; the values are checked by CheckOptions and
// converted afterwards (cli/Config.h).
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
    // The platform: sim (the simulated one) or rtsp (real devices, --devices), and the audio
    // the RTSP platform sends and keeps.
    std::string strPlatform = "sim";
    std::string strDevices;
    std::string strAudioIn;
    std::string strAudioOut;
};

// Bad usage: the message names what was wrong, without the "voxlane COMMAND: " in front and the
// help hint after it (UsageLine adds them).
struct UsageError {
    std::string strMessage;
};

enum class Command { Talk, Broadcast, D2d, Run, Shell };

struct CommandInfo {
    Command command;
    const char* szName;   // "talk"
    const char* szUsage;  // its arguments: "CAMERA"
    const char* szHelp;
};
// Every command, in the order the help lists them.
const std::vector<CommandInfo>& Commands();
// The command of that name, or null.
const CommandInfo* FindCommand(const std::string& strName);

// Declares on pApp (the command's CLI11 app) the options and arguments the command takes.
void DeclareOptions(CLI::App* pApp, Command command, CliOptions* pOptions);
// Once CLI11 has parsed pApp: every argument the command needs was given, nothing else was, and
// every value passes its check. Throws UsageError naming the first that does not.
void CheckOptions(const CLI::App& app, Command command);

// A CLI11 parse error of the command in the console's words.
std::string UsageText(const CLI::ParseError& error, Command command);
// Options written before the command ("voxlane --json talk cam1"): the message that says where
// they go, or empty when argv[1] is the command (or --help, --version).
std::string MisplacedOptions(int argc, char** argv);
// The whole line bad usage prints: "voxlane talk: MESSAGE (see voxlane talk --help)"; strCommand
// empty for the console itself. Control characters in the message are escaped.
std::string UsageLine(const std::string& strCommand, const std::string& strMessage);

// The help's closing words on the exit codes.
const char* ExitCodeHelp();

}  // namespace Console
