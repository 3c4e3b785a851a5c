// Platform results that reach the worker before their session's record: a platform may answer a
// start (or report on the session) on another thread before the start request has returned to the
// engine. Only then can a result precede its record, so a result for a session with no record is
// held only while a start request is in flight, in arrival order, and replayed, exactly once, as
// soon as the record is filed. What is held for sessions with no record once no start is in flight
// is dropped; a result for a session with no record arriving while none is in flight is late (a
// result of an ended session, whose id the platform may give to the next one) and is dropped at
// once. A stop answer is never early (only filed sessions are stopped): one for a session with no
// record, or with a record not stopping, is late whatever is in flight and never comes here; one of
// a record stopping waits behind the results held for it. While starts overlap on several threads,
// the hold is bounded by a count and an age.
// Worker thread (EndStart: the starting thread), under the connection lock.
#include "CVoxlane.h"
#include "VoxlaneLimits.h"
#include "VoxlaneLog.h"
#include "plexa/PlexaTime.h"

namespace Orvo {

bool CVoxlane::HasHeld(int32_t nSessionId) const {
    return !m_mapHeldCount.empty() && m_mapHeldCount.count(nSessionId) != 0;
}

bool CVoxlane::TakeUnfiled(int32_t nSessionId, tesk::TeskMessage* pMsg) {
    return TakeUnfiled(nSessionId, FindRecord(nSessionId) != m_mapConnectInfo.end(), pMsg);
}

bool CVoxlane::TakeUnfiled(int32_t nSessionId, bool bFiled, tesk::TeskMessage* pMsg) {
    m_ConnectMutex.AssertHeld();
    // Results behind held ones of the same session wait their turn.
    if (bFiled && !HasHeld(nSessionId)) return false;
    // Late: its session ended before; nothing changes.
    if (!bFiled && m_nStartsInFlight.load() == 0) return true;
    if (m_deqHeldResults.size() >= kMaxHeld) {
        const HeldResult& oldest = m_deqHeldResults.front();
        auto it = m_mapHeldCount.find(oldest.nSessionId);
        if (it != m_mapHeldCount.end() && --it->second == 0) m_mapHeldCount.erase(it);
        m_deqHeldResults.pop_front();
    }
    m_deqHeldResults.push_back(
        HeldResult{nSessionId, Plexa::PlexaTime::GetTime(), tesk::TeskRefPtr<TalkCallbackInfo>(static_cast<TalkCallbackInfo*>(pMsg))});
    ++m_mapHeldCount[nSessionId];
    m_bAnyHeld = true;
    return true;
}

void CVoxlane::EndStart() {
    m_ConnectMutex.AssertHeld();
    if (m_nStartsInFlight.fetch_sub(1) != 1 || m_deqHeldResults.empty()) return;
    // None in flight: what waits for a record to come is dropped; what waits for the replay of a
    // record filed is kept for it.
    auto itKeep = m_deqHeldResults.begin();
    for (auto it = m_deqHeldResults.begin(); it != m_deqHeldResults.end(); ++it) {
        if (FindRecord(it->nSessionId) != m_mapConnectInfo.end()) {
            if (itKeep != it) *itKeep = std::move(*it);
            ++itKeep;
            continue;
        }
        auto itCount = m_mapHeldCount.find(it->nSessionId);
        if (itCount != m_mapHeldCount.end() && --itCount->second == 0) m_mapHeldCount.erase(itCount);
    }
    m_deqHeldResults.erase(itKeep, m_deqHeldResults.end());
    m_bAnyHeld = !m_deqHeldResults.empty();
}

void CVoxlane::EndRefusedStart() {
    TeskMutexGuard guard(&m_ConnectMutex);
    EndStart();
}

void CVoxlane::ReplayHeld(int32_t nSessionId) {
    AssertOnWorker();
    auto itCount = m_mapHeldCount.find(nSessionId);
    if (itCount == m_mapHeldCount.end()) return;
    m_mapHeldCount.erase(itCount);
    std::vector<tesk::TeskRefPtr<TalkCallbackInfo>> vecReplay;
    for (auto it = m_deqHeldResults.begin(); it != m_deqHeldResults.end();) {
        if (it->nSessionId == nSessionId) {
            vecReplay.push_back(it->pInfo);
            it = m_deqHeldResults.erase(it);
        } else {
            ++it;
        }
    }
    m_bAnyHeld = !m_deqHeldResults.empty();
    // Replayed results are never held again: a record gone meanwhile makes them no-ops.
    for (const auto& pInfo : vecReplay) {
        if (m_bReleasing.load()) return;
        SettleResult(pInfo.get());
    }
}

void CVoxlane::DropStaleHeld(int64_t nNow) {
    AssertOnWorker();
    m_ConnectMutex.AssertHeld();
    while (!m_deqHeldResults.empty() && nNow - m_deqHeldResults.front().nHeldAt >= kHoldAge) {
        const HeldResult& oldest = m_deqHeldResults.front();
        auto it = m_mapHeldCount.find(oldest.nSessionId);
        if (it != m_mapHeldCount.end() && --it->second == 0) m_mapHeldCount.erase(it);
        m_deqHeldResults.pop_front();
    }
    m_bAnyHeld = !m_deqHeldResults.empty();
}

}  // namespace Orvo
