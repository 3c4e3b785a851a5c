/*
 * Keeps callback pairs as shared entries so that a broadcast can walk a copy of the list while
 * other threads add and remove pairs. Broadcast takes the copy under the mutex, then locks again
 * around each call just to count itself in and out. Remove takes the entry out of the list and
 * sleeps until that count is zero.
 */
#include "SimCallbackRegistry.h"

#include <algorithm>

namespace Sim {

bool SimCallbackRegistry::Add(Plexa::PlexaCallbackFn pfnCallback, void* pUserData) {
    tesk::TeskStdGuard lock(&m_mutex);
    for (const auto& pEntry : m_vecEntries) {
        if (pEntry->pfnCallback == pfnCallback && pEntry->pUserData == pUserData) return false;
    }
    auto pEntry = std::make_shared<Entry>();
    pEntry->pfnCallback = pfnCallback;
    pEntry->pUserData = pUserData;
    m_vecEntries.push_back(std::move(pEntry));
    return true;
}

bool SimCallbackRegistry::Remove(Plexa::PlexaCallbackFn pfnCallback, void* pUserData) {
    tesk::TeskStdLock lock(&m_mutex);
    auto it = std::find_if(m_vecEntries.begin(), m_vecEntries.end(), [&](const std::shared_ptr<Entry>& pEntry) {
        return pEntry->pfnCallback == pfnCallback && pEntry->pUserData == pUserData;
    });
    if (it == m_vecEntries.end()) return false;
    // This reference keeps the entry alive through the wait below, after the erase has dropped the
    // list's own.
    std::shared_ptr<Entry> pEntry = *it;
    m_vecEntries.erase(it);
    pEntry->bRemoved = true;
    while (pEntry->nInFlight != 0) lock.Wait(m_cvDrained);
    return true;
}

size_t SimCallbackRegistry::Count() const {
    tesk::TeskStdGuard lock(&m_mutex);
    return m_vecEntries.size();
}

void SimCallbackRegistry::Broadcast(int32_t nCbParam, Plexa::PlexaCBMessage* pMsg) {
    // The snapshot on the stack while the pairs are few (one per bound engine, as a rule): a
    // broadcast allocates nothing then.
    constexpr size_t kInline = 4;
    std::shared_ptr<Entry> aInline[kInline];
    std::vector<std::shared_ptr<Entry>> vecMore;
    size_t nEntries = 0;
    {
        tesk::TeskStdGuard lock(&m_mutex);
        // A pair added after this copy is not called by this broadcast. Four entries still fit the
        // stack array; a fifth moves the copy to the vector.
        nEntries = m_vecEntries.size();
        if (nEntries <= kInline) {
            std::copy(m_vecEntries.begin(), m_vecEntries.end(), aInline);
        } else {
            vecMore = m_vecEntries;
        }
    }
    const std::shared_ptr<Entry>* pSnapshot = nEntries <= kInline ? aInline : vecMore.data();
    for (size_t i = 0; i < nEntries; ++i) {
        const std::shared_ptr<Entry>& pEntry = pSnapshot[i];
        {
            tesk::TeskStdGuard lock(&m_mutex);
            // Removed since the snapshot: its Remove may already have returned.
            if (pEntry->bRemoved) continue;
            ++pEntry->nInFlight;
        }
        pEntry->pfnCallback(nCbParam, pMsg, pEntry->pUserData);
        tesk::TeskStdGuard lock(&m_mutex);
        // Removes of different pairs sleep on the same condition variable, so notify_one could
        // wake the wrong one and leave the right one asleep.
        if (--pEntry->nInFlight == 0 && pEntry->bRemoved) m_cvDrained.notify_all();
    }
}

}  // namespace Sim
