// SimTimedEvent: one thing the live platform will deliver at a platform time.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace Sim {

// A live talk session that has an exception or a disconnect scheduled. Guarded by the live
// platform's lock (SimLive::m_mutex).
struct SimSessionState {
    bool bEnded = false;       // stopped, or an exception or disconnect was delivered
    int nPendingEndEvents = 0; // its exception and disconnect events still counted as pending
};

struct SimTimedEvent {
    int64_t nDue = 0;          // platform time (PlexaTime units) at which it is delivered
    uint64_t nSeq = 0;         // scheduling order, breaks ties between equal due times
    int32_t nCmd = 0;          // the command number of the message to deliver
    int32_t nSessionId = 0;
    int32_t nRetVal = 0;
    int32_t nValue1 = 0;       // start result: audio type, bits per sample, samples per second
    int32_t nValue2 = 0;
    int32_t nValue3 = 0;
    std::string strId;         // the device id
    std::shared_ptr<SimSessionState> pSession;  // exceptions and disconnects only
};

// Runs a due event (on a platform thread, without the pool's lock).
class ISimTimedSink {
public:
    virtual ~ISimTimedSink() = default;
    virtual void RunTimed(SimTimedEvent& event) = 0;
};

}  // namespace Sim
