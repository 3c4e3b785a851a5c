// ArrivalLog: DIR/arrivals.csv, one line per backchannel RTP packet received by any device:
// `NAME,SSRC,SEQ,RTP_TIMESTAMP,ARRIVAL_US` (ARRIVAL_US: microseconds of the system's monotonic
// clock, taken where the packet arrives: where it enters the backchannel's RTP session). A device
// hands over its packets at each TEARDOWN and at exit; lines of one hand-over stay together. Any
// thread may call Append(); the file is written under the log's own lock.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "tesk/TeskStdMutex.h"

namespace testcam {

struct Arrival {
    uint32_t ssrc;
    uint16_t seq;
    uint32_t rtpTimestamp;
    int64_t arrivalUs;
};

class ArrivalLog {
public:
    ~ArrivalLog();
    // Creates (truncates) the file with its header line; false if it cannot.
    bool Open(const std::string& path);
    void Append(const std::string& device, const std::vector<Arrival>& arrivals);

private:
    tesk::TeskStdMutex m_mutex;
    std::FILE* m_pFile TESK_GUARDED_BY(m_mutex) = nullptr;
};

}  // namespace testcam
