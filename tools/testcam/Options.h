// The test camera's command line: which devices it serves and how each behaves. Parsed once at
// start, read-only afterwards (any thread may read it).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace testcam {

enum class Codec { Pcmu, Pcma };

enum class FaultKind {
    None,
    Refuse,             // closes the connection at its first request, nothing answered
    NoBackchannel,      // the SDP offers no send-only track
    NoCommonCodec,      // the backchannel offers only L16
    CloseAfter,         // closes the connection MS ms after PLAY
    StopAnsweringAfter, // from MS ms after PLAY: answers nothing, sends nothing, connection open
    HangHandshake,      // never answers DESCRIBE, connection open
};

struct DeviceSpec {
    std::string name;
    Codec codec = Codec::Pcmu;
    int toneHz = 0;
    FaultKind fault = FaultKind::None;
    int faultMs = 0;
};

struct Options {
    int port = 0;
    std::vector<DeviceSpec> devices;
    std::string user;
    std::string passwordFile;
    std::string recordDir;
    int clientThreads = 4;
    int latencyMs = 0;
    bool ownAudio = true;  // false: the devices' tracks stay in the SDP but carry no RTP
    bool arrivals = false;  // DIR/arrivals.csv (needs recordDir)
};

// The default tone of the device at position `index` (0-based, in the order served): 400 Hz plus
// 20 Hz per position, wrapping after 150 positions so that it stays below 3400 Hz.
int DefaultToneHz(std::size_t index);

const char* CodecName(Codec codec);
std::string FaultName(FaultKind kind, int ms);

// Parses argv. On a bad or missing value returns false with one line in `error`; on --help
// returns false with `error` empty and the usage in `usage`.
bool ParseOptions(int argc, char** argv, Options& options, std::string& error, std::string& usage);

}  // namespace testcam
