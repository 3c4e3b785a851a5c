/*
 * Turns argv into Options in two steps. The loop in ParseOptions checks and stores each value but
 * only collects what --count and --device ask for; the device list is built after it, so a --codec
 * given last still applies to devices named earlier. ParseInt, ParseCodec and ParseFault write
 * their results only on success and leave the error wording to their callers. Tones are filled in
 * at the very end, because a default tone depends on the device's final position in the list.
 */
#include "Options.h"

#include <cerrno>
#include <cstdlib>
#include <set>

namespace testcam {
namespace {

const char* const kUsage =
    "usage: voxlane-testcam [--port N] [--count N] [--device NAME[,codec=PCMU|PCMA][,tone=HZ][,fault=KIND]]...\n"
    "                       [--codec PCMU|PCMA] [--user U --password-file FILE] [--record DIR]\n"
    "                       [--threads N] [--latency MS] [--own-audio on|off] [--arrivals on|off]\n"
    "faults: refuse, no-backchannel, no-common-codec, close-after:MS, stop-answering-after:MS, hang-handshake\n";

// Parses the whole string as a decimal within min..max, both included; `value` is untouched on
// failure. Leading blanks and a sign pass, since strtol takes them.
bool ParseInt(const std::string& text, long min, long max, long& value) {
    // For an empty string strtol returns 0 with `end` on the terminator, which the checks below
    // would take for a valid number.
    if (text.empty()) {
        return false;
    }
    char* end = nullptr;
    // strtol sets errno on overflow but doesn't clear it on success, so a leftover value would
    // reject a good number.
    errno = 0;
    const long parsed = std::strtol(text.c_str(), &end, 10);
    // Trailing text stops strtol before the terminator: `12ms` ends at `m` and fails.
    if (errno != 0 || end == nullptr || *end != '\0' || parsed < min || parsed > max) {
        return false;
    }
    value = parsed;
    return true;
}

bool ParseCodec(const std::string& text, Codec& codec) {
    if (text == "PCMU") {
        codec = Codec::Pcmu;
        return true;
    }
    if (text == "PCMA") {
        codec = Codec::Pcma;
        return true;
    }
    return false;
}

// The allowed set has no comma, quote, backslash or blank, so ParseDevice can split on commas and
// StatusWriter::Render can put the name into JSON unescaped. Render's line buffer also relies on
// the limit of 64.
bool ValidName(const std::string& name) {
    if (name.empty() || name.size() > 64) {
        return false;
    }
    for (char c : name) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                        c == '_' || c == '.';
        if (!ok) {
            return false;
        }
    }
    return true;
}

// `ms` is written only for the two timed kinds; for the others it keeps its earlier value, which
// FaultName ignores.
bool ParseFault(const std::string& text, FaultKind& kind, int& ms) {
    struct Timed {
        const char* prefix;
        FaultKind kind;
    };
    if (text == "refuse") {
        kind = FaultKind::Refuse;
        return true;
    }
    if (text == "no-backchannel") {
        kind = FaultKind::NoBackchannel;
        return true;
    }
    if (text == "no-common-codec") {
        kind = FaultKind::NoCommonCodec;
        return true;
    }
    if (text == "hang-handshake") {
        kind = FaultKind::HangHandshake;
        return true;
    }
    for (const Timed& timed : {Timed{"close-after:", FaultKind::CloseAfter},
                               Timed{"stop-answering-after:", FaultKind::StopAnsweringAfter}}) {
        const std::string prefix = timed.prefix;
        // `close-after:1500` matches the 12-character prefix and leaves `1500` for ParseInt; an
        // empty rest or more than 3600000 ms (one hour) fails.
        if (text.compare(0, prefix.size(), prefix) == 0) {
            long value = 0;
            if (!ParseInt(text.substr(prefix.size()), 0, 3600 * 1000L, value)) {
                return false;
            }
            kind = timed.kind;
            ms = static_cast<int>(value);
            return true;
        }
    }
    return false;
}

// NAME[,codec=..][,tone=..][,fault=..] into `entry` (whose other fields keep their values).
bool ParseDevice(const std::string& text, DeviceSpec& entry, std::string& error) {
    // Empty parts are kept: `cam3,` gives `cam3` and an empty part, which matches no key and ends
    // in the error. Even an empty text pushes one part, so parts[0] exists.
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (true) {
        const std::size_t comma = text.find(',', start);
        parts.push_back(text.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
        if (comma == std::string::npos) {
            break;
        }
        start = comma + 1;
    }
    if (!ValidName(parts[0])) {
        error = "--device '" + text + "': a name of 1 to 64 letters, digits, '-', '_' or '.' comes first";
        return false;
    }
    entry.name = parts[0];
    for (std::size_t i = 1; i < parts.size(); ++i) {
        const std::string& part = parts[i];
        const std::size_t eq = part.find('=');
        const std::string key = part.substr(0, eq);
        const std::string value = eq == std::string::npos ? std::string() : part.substr(eq + 1);
        long number = 0;
        // A known key with a bad value fails its condition and falls through to the shared error
        // below, just as an unknown key does. A key given twice takes the later value.
        if (key == "codec" && ParseCodec(value, entry.codec)) {
            continue;
        }
        // Zero is excluded because a toneHz of 0 means "not set" to ParseOptions; 3999 stays under
        // half of the 8000 Hz at which PCMU and PCMA are sampled.
        if (key == "tone" && ParseInt(value, 1, 3999, number)) {
            entry.toneHz = static_cast<int>(number);
            continue;
        }
        if (key == "fault" && ParseFault(value, entry.fault, entry.faultMs)) {
            continue;
        }
        error = "--device '" + text + "': '" + part +
                "' is not one of codec=PCMU|PCMA, tone=1..3999, fault=refuse|no-backchannel|no-common-codec|"
                "close-after:MS|stop-answering-after:MS|hang-handshake";
        return false;
    }
    return true;
}

}  // namespace

// Index 0 gives 400, index 149 gives 400 + 20 * 149 = 3380, and index 150 starts again at 400.
int DefaultToneHz(std::size_t index) {
    return 400 + 20 * static_cast<int>(index % 150);
}

const char* CodecName(Codec codec) {
    return codec == Codec::Pcma ? "PCMA" : "PCMU";
}

std::string FaultName(FaultKind kind, int ms) {
    switch (kind) {
    case FaultKind::None: return "none";
    case FaultKind::Refuse: return "refuse";
    case FaultKind::NoBackchannel: return "no-backchannel";
    case FaultKind::NoCommonCodec: return "no-common-codec";
    case FaultKind::CloseAfter: return "close-after:" + std::to_string(ms);
    case FaultKind::StopAnsweringAfter: return "stop-answering-after:" + std::to_string(ms);
    case FaultKind::HangHandshake: return "hang-handshake";
    }
    return "none";
}

// On failure `options` may already hold the values read before the bad one, so the caller must not
// use it.
bool ParseOptions(int argc, char** argv, Options& options, std::string& error, std::string& usage) {
    usage = kUsage;
    long count = 0;
    Codec defaultCodec = Codec::Pcmu;
    std::vector<std::string> deviceArgs;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // Tested before the check for a value, since these are the only arguments that take none.
        if (arg == "--help" || arg == "-h") {
            error.clear();
            return false;
        }
        if (i + 1 >= argc) {
            error = arg.compare(0, 2, "--") == 0 ? arg + " needs a value" : "unexpected argument '" + arg + "'";
            return false;
        }
        const std::string value = argv[++i];
        long number = 0;
        if (arg == "--port") {
            if (!ParseInt(value, 0, 65535, number)) {
                error = "--port '" + value + "': needs an integer from 0 to 65535";
                return false;
            }
            options.port = static_cast<int>(number);
        } else if (arg == "--count") {
            if (!ParseInt(value, 0, 100000, count)) {
                error = "--count '" + value + "': needs an integer from 0 to 100000";
                return false;
            }
        } else if (arg == "--device") {
            deviceArgs.push_back(value);
        } else if (arg == "--codec") {
            if (!ParseCodec(value, defaultCodec)) {
                error = "--codec '" + value + "': needs PCMU or PCMA";
                return false;
            }
        } else if (arg == "--user") {
            options.user = value;
        } else if (arg == "--password-file") {
            options.passwordFile = value;
        } else if (arg == "--record") {
            options.recordDir = value;
        } else if (arg == "--threads") {
            if (!ParseInt(value, 1, 64, number)) {
                error = "--threads '" + value + "': needs an integer from 1 to 64";
                return false;
            }
            options.clientThreads = static_cast<int>(number);
        } else if (arg == "--latency") {
            if (!ParseInt(value, 0, 10000, number)) {
                error = "--latency '" + value + "': needs an integer from 0 to 10000";
                return false;
            }
            options.latencyMs = static_cast<int>(number);
        } else if (arg == "--own-audio") {
            if (value != "on" && value != "off") {
                error = "--own-audio '" + value + "': needs on or off";
                return false;
            }
            options.ownAudio = value == "on";
        } else if (arg == "--arrivals") {
            if (value != "on" && value != "off") {
                error = "--arrivals '" + value + "': needs on or off";
                return false;
            }
            options.arrivals = value == "on";
        } else {
            error = "unknown option '" + arg + "'";
            return false;
        }
    }
    // Checked after the loop so that --arrivals may come before --record.
    if (options.arrivals && options.recordDir.empty()) {
        error = "--arrivals on needs --record DIR";
        return false;
    }
    if (options.user.empty() != options.passwordFile.empty()) {
        error = "--user and --password-file go together";
        return false;
    }
    options.devices.clear();
    for (long n = 1; n <= count; ++n) {
        DeviceSpec entry;
        entry.name = "cam" + std::to_string(n);
        entry.codec = defaultCodec;
        options.devices.push_back(entry);
    }
    for (const std::string& text : deviceArgs) {
        // A name already served (e.g. cam3 of --count) is changed in place; a new one is added.
        std::string name = text.substr(0, text.find(','));
        // Points into options.devices, so a push_back may invalidate it; the one in this loop runs
        // only when it is null.
        DeviceSpec* existing = nullptr;
        for (DeviceSpec& entry : options.devices) {
            if (entry.name == name) {
                existing = &entry;
            }
        }
        DeviceSpec entry;
        entry.codec = defaultCodec;
        // An existing entry keeps what the text doesn't mention: `cam3,tone=440` sets the tone and
        // leaves the codec alone.
        if (!ParseDevice(text, existing ? *existing : entry, error)) {
            return false;
        }
        if (!existing) {
            options.devices.push_back(entry);
        }
    }
    if (options.devices.empty()) {
        error = "no devices: give --count N or --device NAME";
        return false;
    }
    for (std::size_t i = 0; i < options.devices.size(); ++i) {
        // With --count 3, cam3 has index 2 and gets 440 Hz unless a --device gave it a tone.
        if (options.devices[i].toneHz == 0) {
            options.devices[i].toneHz = DefaultToneHz(i);
        }
    }
    return true;
}

}  // namespace testcam
