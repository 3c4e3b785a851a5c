// SimCallbackRegistry: the platform's registered callback pairs and the broadcast of one message
// to all of them.
//
// Threads: every member may be called from any thread. Broadcast calls the pairs without any
// lock held, so several broadcasts run at once on different threads. m_mutex guards the entry
// list and each entry's in-flight count and removed flag.
//
// The removal promise: a pair is marked removed under the lock, and a broadcast only calls a
// pair after it has counted itself in under the same lock while the pair was not removed. Remove
// then waits until the pair's in-flight count is zero, so once it returns no call of that pair
// is running and none can start. Remove must not be called from inside a call of the same pair
// (it would wait for itself).
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "plexa/PlexaInterface.h"
#include "tesk/TeskStdMutex.h"
#include "tesk/TeskThreadAnnotations.h"

namespace Sim {

class SimCallbackRegistry {
public:
    // False when the pair was registered already (it stays registered once).
    bool Add(Plexa::PlexaCallbackFn pfnCallback, void* pUserData);
    // False when the pair was not registered. Returns once no call of the pair is in flight.
    bool Remove(Plexa::PlexaCallbackFn pfnCallback, void* pUserData);
    size_t Count() const;
    // Calls every registered pair with the message, one after another, on the calling thread.
    void Broadcast(int32_t nCbParam, Plexa::PlexaCBMessage* pMsg);

private:
    struct Entry {
        Plexa::PlexaCallbackFn pfnCallback = nullptr;
        void* pUserData = nullptr;
        int nInFlight = 0;      // guarded by m_mutex
        bool bRemoved = false;  // guarded by m_mutex
    };

    mutable tesk::TeskStdMutex m_mutex;
    std::condition_variable m_cvDrained;  // an entry that was removed has no call in flight any more
    std::vector<std::shared_ptr<Entry>> m_vecEntries TESK_GUARDED_BY(m_mutex);
};

}  // namespace Sim
