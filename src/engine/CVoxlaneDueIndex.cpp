// The due index: the filed records that can time out, ordered by the time their timeout runs
// from, so that the re-get pass finds the overdue ones at the index's front without walking the
// connection table. A record is in it while it is unconfirmed with a start time (its start time)
// or stopping (its stop time); confirmed records and broadcast records (no start time) are not,
// until their stop is accepted. Every change of those fields of a filed record, and every erasure
// of one, goes through here. Under the connection lock.
#include <algorithm>
#include <new>

#include "CVoxlane.h"
#include "VoxlaneLimits.h"
#include "VoxlaneLog.h"

namespace Orvo {

void CVoxlane::DueIndex(TalkConnectInfo& info) {
    m_ConnectMutex.AssertHeld();
    bool bDue = false;
    int64_t nFrom = 0;
    if (info.m_bStopping) {
        bDue = true;
        nFrom = info.m_nStopTime;
    } else if (info.m_nStartTime != 0 && info.m_bConfirmed != 1) {
        bDue = true;
        nFrom = info.m_nStartTime;
    }
    if (info.m_bDueIndexed && (!bDue || info.m_nDueFrom != nFrom)) DueUnindex(info);
    if (!bDue || info.m_bDueIndexed) return;
    try {
        info.m_DuePlace = m_setDue.Insert(DueEntry{nFrom, m_nDueSeq + 1, &info});
    } catch (const std::bad_alloc&) {
        VOXLANE_LOG(VOXLANE_LOG_ERROR, "Orvo::CVoxlane::OnReGetStream",
                    "OnReGetStream failed,reason: out of memory, session %d is not watched", info.m_nSessionId);
        return;
    }
    info.m_bDueIndexed = 1;
    info.m_nDueFrom = nFrom;
    ++m_nDueSeq;
    m_nEarliestDue = m_setDue.Front().nFrom;
}

void CVoxlane::DueUnindex(TalkConnectInfo& info) {
    m_ConnectMutex.AssertHeld();
    if (!info.m_bDueIndexed) return;
    m_setDue.Erase(info.m_DuePlace);
    info.m_bDueIndexed = 0;
    m_nEarliestDue = m_setDue.Empty() ? INT64_MAX : m_setDue.Front().nFrom;
}

void CVoxlane::DueClear() {
    m_ConnectMutex.AssertHeld();
    m_setDue.Walk([](const DueEntry& entry) {
        entry.pInfo->m_bDueIndexed = 0;
        return true;
    });
    m_setDue.Clear();
    m_DueArena.ReleaseUnused();
    m_nEarliestDue = INT64_MAX;
}

void CVoxlane::CollectOverdue(int64_t nNow) {
    AssertOnWorker();
    m_ConnectMutex.AssertHeld();
    m_vecDueScratch.clear();
    // Walk calls back here, with the connection lock held.
    m_setDue.Walk([&](const DueEntry& entry) TESK_NO_THREAD_SAFETY_ANALYSIS {
        if (nNow - entry.nFrom < kConfirmTimeout) return false;
        try {
            m_vecDueScratch.emplace_back(entry.pInfo);
        } catch (const std::bad_alloc&) {
            return false;  // the rest waits for the next pass
        }
        return true;
    });
    std::sort(m_vecDueScratch.begin(), m_vecDueScratch.end(),
              [](const tesk::TeskRefPtr<TalkConnectInfo>& a, const tesk::TeskRefPtr<TalkConnectInfo>& b) {
                  return a->m_nSessionId < b->m_nSessionId;
              });
}

CVoxlane::ConnectTable::iterator CVoxlane::EraseRecord(ConnectTable::iterator it) {
    DueUnindex(*it->second);
    m_SessionIndex.Erase(it->first);
    return m_mapConnectInfo.erase(it);
}

}  // namespace Orvo
