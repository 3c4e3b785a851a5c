/*
 * Drives the command line from one table: each row says how an option is spelled, which commands
 * take it, which CliOptions field receives it and how its value is checked. DeclareOptions turns a
 * command's rows into CLI11 options before parsing; afterwards CheckOptions goes through the same
 * rows to refuse leftovers, missing arguments and bad values. UsageText rewords the errors CLI11
 * throws while parsing, MisplacedOptions handles options put before the command, and UsageLine
 * frames the message. The tables are function statics that are not changed once built, so pointers
 * into them stay valid.
 */
#include "cli/Options.h"

#include <CLI/CLI.hpp>
#include <cstdint>
#include <cstring>

#include "cli/Checks.h"
#include "text/Text.h"

namespace Console {

namespace {

// The commands a row is for.
constexpr unsigned kTalk = 1u << static_cast<unsigned>(Command::Talk);
constexpr unsigned kBroadcast = 1u << static_cast<unsigned>(Command::Broadcast);
constexpr unsigned kD2d = 1u << static_cast<unsigned>(Command::D2d);
constexpr unsigned kRun = 1u << static_cast<unsigned>(Command::Run);
constexpr unsigned kShell = 1u << static_cast<unsigned>(Command::Shell);
// The masks combine one bit per command: talk 1, broadcast 2 and d2d 4 make kTalks 7; run (8)
// makes kRuns 15, and shell (16) makes kEvery 31.
constexpr unsigned kTalks = kTalk | kBroadcast | kD2d;
constexpr unsigned kRuns = kTalks | kRun;
constexpr unsigned kEvery = kRuns | kShell;

// Gives the same bit as the constants above, so testing it against a row's nCommands tells whether
// that command takes the row.
unsigned Bit(Command command) { return 1u << static_cast<unsigned>(command); }

// One option ("--for", "-q,--quiet") or argument ("CAMERA") of the console.
struct OptionRow {
    const char* szNames;  // CLI11's names; the last is the one messages use
    const char* szValue;  // what its value is ("DUR"); null for a flag
    const char* szGroup;  // its heading in the help; null for an argument
    const char* szHelp;
    unsigned nCommands;
    // Where its value goes: exactly one of the three.
    bool CliOptions::*pFlag;
    // These are pointers to members, not to values: the table is shared and holds no settings, and
    // DeclareOptions applies them to the CliOptions it is given.
    std::string CliOptions::*pText;
    std::vector<std::string> CliOptions::*pList;
    // The check returns an empty string for a good value, otherwise the words that say what is
    // needed; CheckOptions puts those after the quoted value.
    ValueCheck fnCheck;   // each value given; empty: any
    bool bRequired;       // an argument the command cannot run without
};

const char* const kOutput = "Output";
const char* const kPlatform = "Simulated platform";
const char* const kComponent = "Component settings";
const char* const kDevices = "Real devices";
const char* const kTalkGroup = "Talk";

OptionRow Flag(const char* szNames, const char* szHelp, const char* szGroup, unsigned nCommands,
               bool CliOptions::*pFlag) {
    return OptionRow{szNames, nullptr, szGroup, szHelp, nCommands, pFlag, nullptr, nullptr, ValueCheck(), false};
}

OptionRow Value(const char* szNames, const char* szValue, const char* szHelp, const char* szGroup, unsigned nCommands,
                std::string CliOptions::*pText, ValueCheck fnCheck) {
    return OptionRow{szNames, szValue, szGroup, szHelp, nCommands, nullptr, pText, nullptr, std::move(fnCheck), false};
}

// Carries no value check, so CheckOptions passes over these rows; the behaviour text is parsed
// later, when the run's configuration is made.
OptionRow Repeated(const char* szNames, const char* szValue, const char* szHelp, const char* szGroup,
                   unsigned nCommands, std::vector<std::string> CliOptions::*pList) {
    return OptionRow{szNames, szValue, szGroup, szHelp, nCommands, nullptr, nullptr, pList, ValueCheck(), false};
}

// The null group is what marks a row as an argument (see IsArgument), and the empty value name
// keeps CLI11 from printing a type beside it in the help. Rows made here are required.
OptionRow Argument(const char* szName, const char* szHelp, unsigned nCommands, std::string CliOptions::*pText,
                   ValueCheck fnCheck) {
    return OptionRow{szName, "", nullptr, szHelp, nCommands, nullptr, pText, nullptr, std::move(fnCheck), true};
}

// Every option and argument of every command, in the order the help lists them.
const std::vector<OptionRow>& Rows() {
    // Built once, on the first call. CAMERAS is spelled out instead of using Argument because it
    // fills a list and is not required: a broadcast can name its cameras with --cameras N instead.
    static const std::vector<OptionRow> kRows = {
        Argument("CAMERA", "The camera id", kTalk, &CliOptions::strCamera, IdValue()),
        OptionRow{"CAMERAS", "", nullptr, "The camera ids (cam1..cam100 is a range)", kBroadcast, nullptr, nullptr,
                  &CliOptions::lstCameras, IdValue(), false},
        Argument("TALK_DEVICE", "The talk device id", kD2d, &CliOptions::strTalkDevice, IdValue()),
        Argument("LOCAL_DEVICE", "The local device id", kD2d, &CliOptions::strLocalDevice, IdValue()),
        Argument("SCENARIO", "The scenario file", kRun, &CliOptions::strFile, FileValue()),

        Value("--cameras", "N", "Broadcast to N cameras named cam1 .. camN", kTalkGroup, kBroadcast,
              &CliOptions::strCameras, IntValue(1, 1000000)),
        Value("--for", "DUR", "How long the talk lasts before it is stopped (default 3s)", kTalkGroup, kTalks,
              &CliOptions::strFor, DurationValue()),
        Value("--type", "N", "The talk type (default 1)", kTalkGroup, kTalk | kBroadcast, &CliOptions::strType,
              IntValue(INT32_MIN, INT32_MAX)),
        Value("--state", "N", "The callback state of the sessions (default 0)", kTalkGroup, kTalks,
              &CliOptions::strState, IntValue(INT32_MIN, INT32_MAX)),
        Value("--timeout", "DUR", "How long to wait for a start or stop result (default: long enough for the watchdog)",
              kTalkGroup, kTalks, &CliOptions::strTimeout, DurationValue()),

        Flag("--json", "One JSON object per line (events, calls, summary) for scripts", kOutput, kEvery,
             &CliOptions::bJson),
        Flag("-q,--quiet", "Only failures and the summary", kOutput, kEvery, &CliOptions::bQuiet),
        Flag("-v,--verbose", "Also held expectations and every platform delivery", kOutput, kEvery,
             &CliOptions::bVerbose),
        Flag("--no-progress", "No live progress line, even on a terminal", kOutput, kEvery, &CliOptions::bNoProgress),
        Value("--log-level", "LEVEL",
              "The component's log: off, error (6, the default), trace (4: entry and exit lines), all, or 0..9",
              kOutput, kEvery, &CliOptions::strLogLevel, LogLevelValue()),
        Value("--log-file", "FILE", "Write the component's log to this file instead of stderr", kOutput, kEvery,
              &CliOptions::strLogFile, FileValue()),
        Value("--report", "FILE.html",
              "Write an HTML page of the run: a timeline per device, latency histograms, the summary", kOutput, kRuns,
              &CliOptions::strReport, FileValue()),

        Repeated("--device", "ID:ITEMS",
                 "One device's behaviour, e.g. cam3:refuse=-5 or cam4:latency=200ms,jitter=50ms (repeatable)",
                 kPlatform, kEvery, &CliOptions::lstDevice),
        Repeated("--all", "ITEMS", "The behaviour of every device, e.g. latency=80ms,jitter=20ms", kPlatform, kEvery,
                 &CliOptions::lstAll),
        Value("--time-scale", "X",
              "The platform clock runs this many times faster (at 10 the watchdog's 10 to 15 s take 1 to 1.5 s)",
              kPlatform, kEvery, &CliOptions::strTimeScale, PositiveValue(10000.0)),
        Value("--seed", "N", "Seed of the simulated jitter (default 1)", kPlatform, kEvery, &CliOptions::strSeed,
              IntValue(0, INT64_MAX)),
        Value("--threads", "N", "Platform delivery threads (default 2)", kPlatform, kEvery, &CliOptions::strThreads,
              IntValue(1, 64)),

        Value("--platform", "sim|rtsp",
              "sim: the simulated platform (the default); rtsp: real devices over RTSP and the ONVIF audio "
              "backchannel, named by --devices",
              kDevices, kEvery, &CliOptions::strPlatform, WordValue({"sim", "rtsp"})),
        Value("--devices", "FILE",
              "The device directory of --platform rtsp: a JSON object, one entry per device name (url, user, "
              "password_env or password_file, codec, transport, handshake_timeout_ms)",
              kDevices, kEvery, &CliOptions::strDevices, FileValue()),
        Value("--audio-in", "WAV|tone:HZ",
              "What --platform rtsp sends to the devices, in real time: a WAV file (8000 Hz 16-bit mono, looped) "
              "or tone:HZ (default tone:440)",
              kDevices, kEvery, &CliOptions::strAudioIn, FileValue()),
        Value("--audio-out", "DIR",
              "Write what each device sent (its microphone) to DIR/DEVICE.wav (8000 Hz 16-bit mono)", kDevices,
              kEvery, &CliOptions::strAudioOut, FileValue()),

        Value("--reget", "MS", "SetReGetStreamTime: the watchdog period in real ms (default 5000, or 5000/time-scale)",
              kComponent, kEvery, &CliOptions::strReget, IntValue(1, INT32_MAX)),
        Value("--media", "P,A,B,R", "SetDefaultMediaTran: PROTOCOL,AUDIO_TYPE,BITS,RATE, e.g. 1,1,16,8000",
              kComponent, kEvery, &CliOptions::strMedia, MediaValue()),
        Value("--listen-state", "N", "The callback state the console's listener is added with (default -1: every session)",
              kComponent, kEvery, &CliOptions::strListenState, IntValue(INT32_MIN, INT32_MAX)),
    };
    return kRows;
}

// The name messages use: the last of CLI11's names ("--quiet" of "-q,--quiet").
std::string NameOf(const OptionRow& row) {
    const char* szComma = std::strrchr(row.szNames, ',');
    return szComma != nullptr ? szComma + 1 : row.szNames;
}

// Every real option has a help heading, so a new option row needs a group, or it would be treated
// as an argument here.
bool IsArgument(const OptionRow& row) { return row.szGroup == nullptr; }

// Matches any one of a row's names exactly, so both '-q' and '--quiet' find the same row.
// Arguments are found too, by names such as 'CAMERA', which is why callers also ask IsArgument.
// Null when nothing matches.
const OptionRow* FindRow(const std::string& strName) {
    for (const OptionRow& row : Rows()) {
        for (const std::string& strOne : SplitAt(row.szNames, ',')) {
            if (strOne == strName) return &row;
        }
    }
    return nullptr;
}

std::string Quote(const std::string& strValue) { return "'" + strValue + "'"; }

// "voxlane talk CAMERA [OPTIONS]"
std::string UsageOf(Command command) {
    for (const CommandInfo& info : Commands()) {
        if (info.command != command) continue;
        std::string strUsage = std::string("voxlane ") + info.szName;
        // The shell has no arguments and its szUsage is empty; without this test its line would
        // hold two spaces before [OPTIONS].
        if (*info.szUsage != '\0') strUsage += std::string(" ") + info.szUsage;
        return strUsage + " [OPTIONS]";
    }
    return "voxlane COMMAND [OPTIONS]";
}

// The commands that take an option, as "broadcast" or "talk, broadcast and d2d".
std::string CommandsTaking(const OptionRow& row) {
    std::vector<std::string> lstName;
    for (const CommandInfo& info : Commands()) {
        if ((row.nCommands & Bit(info.command)) != 0) lstName.push_back(info.szName);
    }
    std::string strText;
    for (size_t i = 0; i < lstName.size(); ++i) {
        // The first name gets no separator, the last gets ' and ', those between get ', '. Testing
        // i == 0 first keeps a lone name free of ' and ': one name gives 'broadcast', three give
        // 'talk, broadcast and d2d'.
        strText += (i == 0 ? "" : i + 1 == lstName.size() ? " and " : ", ") + lstName[i];
    }
    return strText;
}

}  // namespace

const std::vector<CommandInfo>& Commands() {
    // The order here sets the order of names in CommandsTaking as well as in the help. The row
    // masks depend on the Command values instead, so moving an entry does not change which options
    // a command takes.
    static const std::vector<CommandInfo> kCommands = {
        {Command::Talk, "talk", "CAMERA", "A talk with one camera: start, hold it (--for), stop"},
        {Command::Broadcast, "broadcast", "CAMERAS...|--cameras N", "A broadcast to several cameras"},
        {Command::D2d, "d2d", "TALK_DEVICE LOCAL_DEVICE", "A device-to-device talk between two devices"},
        {Command::Run, "run", "SCENARIO", "Run a scenario file; exit 0 when all its expectations held"},
        {Command::Shell, "shell", "", "Type scenario steps and see them run at once"},
    };
    return kCommands;
}

const CommandInfo* FindCommand(const std::string& strName) {
    for (const CommandInfo& info : Commands()) {
        if (strName == info.szName) return &info;
    }
    return nullptr;
}

// CLI11 keeps references to the fields of pOptions and writes to them while parsing, so pOptions
// must outlive the parse. Fields whose option is not given keep the defaults set in CliOptions.
void DeclareOptions(CLI::App* pApp, Command command, CliOptions* pOptions) {
    // Unknown options and extra arguments are left over for CheckOptions to word.
    pApp->allow_extras();
    for (const OptionRow& row : Rows()) {
        if ((row.nCommands & Bit(command)) == 0) continue;
        CLI::Option* pOption = nullptr;
        if (row.pFlag != nullptr) {
            pOption = pApp->add_flag(row.szNames, pOptions->*row.pFlag, row.szHelp);
        } else if (row.pText != nullptr) {
            pOption = pApp->add_option(row.szNames, pOptions->*row.pText, row.szHelp)->type_name(row.szValue);
        } else {
            pOption = pApp->add_option(row.szNames, pOptions->*row.pList, row.szHelp)->type_name(row.szValue);
            if (!IsArgument(row)) {
                // Each --device or --all takes exactly one value, and repeats add up instead of
                // being an error. Without this the list would also swallow the words after it: in
                // 'broadcast --device cam3:refuse=-5 cam1 cam2' the two cameras must be left for
                // CAMERAS.
                pOption->expected(1)->allow_extra_args(false)->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
            }
        }
        if (!IsArgument(row)) pOption->group(row.szGroup);
        if (row.bRequired) pOption->required();  // the help shows it so; UsageText words its absence
    }
}

// Leftovers are judged before the rows, and the rows in table order, so when several things are
// wrong the user is told of the first in that order only.
void CheckOptions(const CLI::App& app, Command command) {
    // What CLI11 left over: an option the command does not take, or one argument too many.
    const std::vector<std::string> lstExtra = app.remaining();
    if (!lstExtra.empty()) {
        const std::string& strExtra = lstExtra.front();
        // A lone '-' counts as an argument, not as an option, hence the size test.
        if (strExtra.size() > 1 && strExtra[0] == '-') {
            // Drops a value attached with '=', so '--report=run.html' is looked up and reported as
            // '--report'.
            const std::string strName = strExtra.substr(0, strExtra.find('='));
            const OptionRow* pRow = FindRow(strName);
            if (pRow != nullptr && !IsArgument(*pRow)) {
                const std::string strTaking = CommandsTaking(*pRow);
                // A list of several names contains a space and a single name does not, which picks
                // the verb: '--cameras: talk does not take it (broadcast does)', but '--for: run
                // does not take it (talk, broadcast and d2d do)'.
                const bool bOne = strTaking.find(' ') == std::string::npos;
                throw UsageError{strName + ": " + app.get_name() + " does not take it (" + strTaking +
                                 (bOne ? " does)" : " do)")};
            }
            throw UsageError{strName + ": no such option"};
        }
        throw UsageError{Quote(strExtra) + ": one argument too many; write " + UsageOf(command)};
    }
    for (const OptionRow& row : Rows()) {
        if ((row.nCommands & Bit(command)) == 0) continue;
        const CLI::Option* pOption = app.get_option_no_throw(NameOf(row));
        if (pOption == nullptr) continue;
        if (row.bRequired && pOption->count() == 0) {
            throw UsageError{std::string(row.szNames) + ": missing; write " + UsageOf(command)};
        }
        if (!row.fnCheck) continue;
        // These are the texts given on the command line, one per value, so each camera of a
        // broadcast is checked by itself. An option that was not given has no results, so defaults
        // such as '3s' are not checked here.
        for (const std::string& strValue : pOption->results()) {
            const std::string strNeed = row.fnCheck(strValue);
            if (strNeed.empty()) continue;
            const std::string strSubject = IsArgument(row) ? std::string(row.szNames) + " " : NameOf(row) + " ";
            throw UsageError{strSubject + Quote(strValue) + ": " + strNeed};
        }
    }
}

// The type of the exception picks the case, and CLI11's own English text supplies the name and the
// detail. The function therefore depends on the library's wording; whatever it does not recognise
// is passed on unchanged at the end.
std::string UsageText(const CLI::ParseError& error, Command command) {
    const std::string strText = error.what();
    // CLI11 says "NAME is required" of an argument not given.
    if (dynamic_cast<const CLI::RequiredError*>(&error) != nullptr) {
        // The first word of 'CAMERA is required' is the argument's name; it is looked up in the
        // table so that only a known argument gets the usage line.
        const OptionRow* pArgument = FindRow(strText.substr(0, strText.find(' ')));
        if (pArgument != nullptr && IsArgument(*pArgument)) {
            return std::string(pArgument->szNames) + ": missing; write " + UsageOf(command);
        }
    }
    // CLI11 says "NAME: ..." of an option given without its value, or given more than once.
    const size_t nColon = strText.find(": ");
    const OptionRow* pRow = nColon == std::string::npos ? nullptr : FindRow(strText.substr(0, nColon));
    if (pRow != nullptr && dynamic_cast<const CLI::ArgumentMismatch*>(&error) != nullptr) {
        const std::string strName = NameOf(*pRow);
        // One exception type covers both mistakes, so the word 'missing' tells them apart. For
        // --for without a value the result is '--for: needs a value (--for DUR)'.
        if (strText.find("missing") != std::string::npos) {
            return strName + ": needs a value (" + strName + " " + pRow->szValue + ")";
        }
        return strName + ": given more than once";
    }
    return strText;
}

std::string MisplacedOptions(int argc, char** argv) {
    // No words at all, or a first word without a dash, is not a misplaced option; the latter is
    // the command or is dealt with as one by the caller.
    if (argc < 2 || argv[1][0] != '-') return std::string();
    const std::string strFirst = argv[1];
    if (strFirst == "-h" || strFirst == "--help" || strFirst == "--version") return std::string();
    for (int i = 2; i < argc; ++i) {
        if (FindCommand(argv[i]) == nullptr) continue;
        std::string strLine = "voxlane";
        // Puts the command and what follows it first, then the words that stood before it in their
        // old order, so an option stays next to its value: '--log-level trace talk cam1' becomes
        // 'voxlane talk cam1 --log-level trace'.
        for (int j = i; j < argc; ++j) strLine += std::string(" ") + argv[j];
        for (int j = 1; j < i; ++j) strLine += std::string(" ") + argv[j];
        return Quote(strFirst) + ": options follow the command; write " + strLine;
    }
    // Reached when no later word is a command. The names are written out here and not taken from
    // Commands(), so a new command must be added to this text too.
    return Quote(strFirst) + ": which command? (commands: talk, broadcast, d2d, run, shell; options follow the command)";
}

// Only the message is escaped, since it can quote what the user typed; the command name is put in
// as it is, both in front and in the help hint.
std::string UsageLine(const std::string& strCommand, const std::string& strMessage) {
    const std::string strWho = strCommand.empty() ? "voxlane" : "voxlane " + strCommand;
    return strWho + ": " + EscapeText(strMessage) + " (see " + strWho + " --help)";
}

// Must stay in step with RunCommand, which turns a result of 0 into 1 when an output could not be
// written and leaves 2 and above alone.
const char* ExitCodeHelp() {
    return "Exit codes: 0 every expectation held (talk, broadcast, d2d: every talk worked); 1 a talk failed, an "
           "expectation did not hold, a call failed or an output could not be written; 2 bad usage; 130 ended by "
           "SIGINT (^C); 143 ended by SIGTERM.";
}

}  // namespace Console
