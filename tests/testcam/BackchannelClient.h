// BackchannelClient: the test camera's own test client, on GStreamer's rtspsrc with the ONVIF
// backchannel. It connects to one device, pushes a tone (G.711 RTP from rtppcmupay/rtppcmapay)
// through `push-backchannel-sample`, and collects the device's own audio, decoded (a talk counts
// as connected once that audio arrives, so a camera run with --own-audio off never connects
// here). Only the camera's tests use it. Talk() blocks the calling thread for the talk, within
// its timeout.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace testcam_test {

struct TalkSettings {
    std::string url;          // rtsp://127.0.0.1:PORT/NAME
    std::string user;         // empty: no credentials
    std::string password;
    std::string codec = "PCMU";
    int toneHz = 440;
    int toneMs = 1000;        // how much tone is pushed, in 20 ms frames
    int holdMs = 300;         // how long the talk stays up after the tone (to receive the device's)
    int timeoutMs = 5000;     // the whole talk's bound
    std::vector<int> skip;    // indices of RTP packets left out (a gap in the sequence)
};

struct TalkResult {
    bool connected = false;       // the stream reached PLAYING
    bool backchannel = false;     // the SDP offered a send-only track
    std::string error;            // the first error the client reported
    int pushed = 0;               // RTP packets pushed
    std::vector<int16_t> received;  // the device's own audio, decoded
};

TalkResult Talk(const TalkSettings& settings);

}  // namespace testcam_test
