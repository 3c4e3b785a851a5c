// VoxlaneRecordShelf: the connection records the engine gives a broadcast's cameras, kept from one
// broadcast to the next in address order.
//
// Records recycled through their pool come back in whatever order their sessions ended: a few
// broadcasts on, the records of neighbouring sessions lie anywhere in the pool's memory, and for a
// hundred thousand cameras (tens of MiB of records) every step that reads a session's record (its
// filing, its results, its stop) misses the caches and the address translation for it, where ten
// thousand cameras' records stay in the caches whatever their order. The shelf keeps a reference
// to every record it took from the pool; a record that only the shelf holds is free. Lend hands
// out free records in address order, so that the sessions of one broadcast, given out in ascending
// order, find their records side by side, in the order their results mostly come.
//
// Memory: the records stay with the shelf (as they would stay with their pool) until Release,
// which gives them back to the pool; a broadcast of a size seen before takes none from it.
//
// Threading: not thread-safe; the owner guards it (the engine: with its broadcast lock). The
// records lent may be let go of on any thread (their count is atomic); a record counted 1 is held
// by the shelf alone, and nobody else can make a reference to it.
#pragma once

#include <algorithm>
#include <cstddef>
#include <functional>
#include <new>
#include <vector>

#include "TalkMessages.h"
#include "tesk/TeskMessagePool.h"
#include "tesk/TeskRefObj.h"

namespace Orvo {

class VoxlaneRecordShelf {
public:
    using RecordPool = tesk::TeskMessagePool<TalkConnectInfo>;

    // Calls fnLend(TalkConnectInfo*) for up to nCount free records, in ascending address order
    // (the caller takes its own reference to each); when the shelf has fewer free, it takes the
    // rest from pPool (lent last, put in order for the next lendings). Returns how many were lent:
    // fewer when memory ran out, none without a pool.
    template <class Fn>
    size_t Lend(size_t nCount, RecordPool* pPool, Fn fnLend) {
        size_t nLent = 0;
        const size_t nBefore = m_vecRecords.size();
        for (size_t i = 0; i < m_vecRecords.size() && nLent < nCount; ++i) {
            TalkConnectInfo* pRecord = m_vecRecords[i].get();
            if (pRecord->refcount() != 1) continue;  // still held: its session has not ended
            fnLend(pRecord);
            ++nLent;
        }
        for (; nLent < nCount && pPool != nullptr; ++nLent) {
            TalkConnectInfo* pRecord = pPool->Take();
            if (pRecord == nullptr) break;
            try {
                m_vecRecords.emplace_back(pRecord);
            } catch (const std::bad_alloc&) {
                tesk::TeskRefPtr<TalkConnectInfo> pBack(pRecord);  // back to the pool
                break;
            }
            fnLend(pRecord);
        }
        if (nBefore < m_vecRecords.size() && !std::is_sorted(m_vecRecords.begin(), m_vecRecords.end(), ByAddress)) {
            std::sort(m_vecRecords.begin(), m_vecRecords.end(), ByAddress);
        }
        return nLent;
    }

    // Gives the records back to their pool (those still held go back when their holders let go).
    void Release() noexcept { std::vector<tesk::TeskRefPtr<TalkConnectInfo>>().swap(m_vecRecords); }

    size_t Size() const { return m_vecRecords.size(); }

private:
    static bool ByAddress(const tesk::TeskRefPtr<TalkConnectInfo>& a, const tesk::TeskRefPtr<TalkConnectInfo>& b) {
        return std::less<const TalkConnectInfo*>()(a.get(), b.get());
    }

    std::vector<tesk::TeskRefPtr<TalkConnectInfo>> m_vecRecords;  // ascending address between lendings
};

}  // namespace Orvo
