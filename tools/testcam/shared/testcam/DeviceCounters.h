// DeviceCounters: what happened to one served device, as status.json writes it (one field a key:
// connections, open_connections, ...) and as the tests' helper reads it back. A plain value.
#pragma once

#include <cstdint>

namespace testcam {

struct DeviceCounters {
    uint64_t connections = 0;
    uint64_t openConnections = 0;
    uint64_t sessions = 0;
    uint64_t openSessions = 0;
    uint64_t plays = 0;
    uint64_t teardowns = 0;
    uint64_t rtpPackets = 0;
    uint64_t rtpLost = 0;     // forward sequence gaps
    uint64_t samples = 0;     // decoded samples received
    int64_t firstRtpMs = 0;   // steady clock milliseconds; 0: none yet
    int64_t lastRtpMs = 0;
};

}  // namespace testcam
