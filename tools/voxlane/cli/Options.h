// The console's options as CLI11 declares them: the options every command shares, the report,
// and those of a talk (talk, broadcast, d2d); and bad usage as the commands throw it.
//
// The main thread (CLI11 is not shared across threads).
#pragma once

#include <string>
#include <vector>

namespace CLI {
class App;
}  // namespace CLI

namespace Console {

// Everything the command line can say. Every number, duration and level is checked by a
// validator while CLI11 parses (cli/Checks.h), so each bad value gets a message in one style;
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
    // The platform: sim (the simulated one) or rtsp (real devices, --devices), and the audio
    // the RTSP platform sends and keeps.
    std::string strPlatform = "sim";
    std::string strDevices;
    std::string strAudioIn;
    std::string strAudioOut;
};

// Bad usage: the message names what was wrong.
struct UsageError {
    std::string strMessage;
};

// Output, the simulated platform and the component's settings.
void AddCommon(CLI::App* pApp, CliOptions* pOptions);
// --platform, --devices, --audio-in, --audio-out (added by AddCommon).
void AddPlatformChoice(CLI::App* pApp, CliOptions* pOptions);
// --report.
void AddReport(CLI::App* pApp, CliOptions* pOptions);
// --for, --state, --timeout, and with bType --type.
void AddTalkOptions(CLI::App* pApp, CliOptions* pOptions, bool bType);

}  // namespace Console
