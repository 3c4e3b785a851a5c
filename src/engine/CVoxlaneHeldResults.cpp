// Platform results that reach the worker before their session's record: a platform may answer a
// start (or a stop) on another thread before the request has returned to the engine. They are
// held in arrival order and replayed, exactly once, as soon as the record is filed; those whose
// record never comes are dropped once they are older than the hold age. Worker thread, under the
// connection lock.
#include "engine/CVoxlane.h"
#include "engine/VoxlaneLog.h"
#include "plexa/PlexaTime.h"

namespace Orvo {

namespace {
constexpr size_t kMaxHeld = 4096;
constexpr int64_t kHoldAge = 10000;  // platform clock units, as the confirm timeout
}  // namespace

bool CVoxlane::HasHeld(int32_t nSessionId) const {
    return !m_mapHeldCount.empty() && m_mapHeldCount.count(nSessionId) != 0;
}

bool CVoxlane::HoldIfEarly(int32_t nSessionId, tesk::TeskMessage* pMsg) {
    return HoldIfEarly(nSessionId, m_mapConnectInfo.count(nSessionId) != 0, pMsg);
}

bool CVoxlane::HoldIfEarly(int32_t nSessionId, bool bFiled, tesk::TeskMessage* pMsg) {
    // Results behind held ones of the same session wait their turn.
    if (bFiled && !HasHeld(nSessionId)) return false;
    if (m_deqHeldResults.size() >= kMaxHeld) {
        const HeldResult& oldest = m_deqHeldResults.front();
        auto it = m_mapHeldCount.find(oldest.nSessionId);
        if (it != m_mapHeldCount.end() && --it->second == 0) m_mapHeldCount.erase(it);
        m_deqHeldResults.pop_front();
    }
    m_deqHeldResults.push_back(
        HeldResult{nSessionId, Plexa::PlexaTime::GetTime(), tesk::TeskRefPtr<TalkCallbackInfo>(static_cast<TalkCallbackInfo*>(pMsg))});
    ++m_mapHeldCount[nSessionId];
    return true;
}

void CVoxlane::ReplayHeld(int32_t nSessionId) {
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
    // Replayed results are never held again: a record gone meanwhile makes them no-ops.
    for (const auto& pInfo : vecReplay) {
        if (m_bReleasing.load()) return;
        SettleResult(pInfo.get());
    }
}

void CVoxlane::DropStaleHeld(int64_t nNow) {
    while (!m_deqHeldResults.empty() && nNow - m_deqHeldResults.front().nHeldAt >= kHoldAge) {
        const HeldResult& oldest = m_deqHeldResults.front();
        auto it = m_mapHeldCount.find(oldest.nSessionId);
        if (it != m_mapHeldCount.end() && --it->second == 0) m_mapHeldCount.erase(it);
        m_deqHeldResults.pop_front();
    }
}

}  // namespace Orvo
