// The due index's entries and set (the engine's records that can time out, ordered by the time
// their timeout runs from; CVoxlaneDueIndex.cpp): declared apart from the engine so that a record
// can keep its own entry's place, and leaves the index without a search.
//
// As the clock only moves on, a new entry nearly always goes last: the set is a run of entries
// in order (a vector appended to; an entry leaves it marked, and the run's room is taken back from
// its front), so that a broadcast's stops, indexed in the order they were made and ending mostly
// in that order, cost no tree to rebalance at each end. An entry that would go before the run's
// last (a start time read before a stop time indexed meanwhile, a clock set back) goes into an
// ordered tree beside it, whose nodes come from the engine's arena; the set's order is the two
// merged.
//
// Memory: the run keeps its room when it empties (a broadcast of a size seen before allocates
// nothing); Clear gives it back. Threading: as the engine's due index, under the connection lock.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <set>
#include <vector>

#include "VoxlaneNodeArena.h"
#include "tesk/TeskCheck.h"

namespace Orvo {

class TalkConnectInfo;

// Ordered by the time a timeout runs from, then by the order of indexing: entries of one time
// keep it, and as the clock only moves on, a new entry goes last.
struct VoxlaneDueEntry {
    int64_t nFrom;
    uint64_t nSeq;
    TalkConnectInfo* pInfo;  // null: left the run
    bool operator<(const VoxlaneDueEntry& other) const {
        return nFrom != other.nFrom ? nFrom < other.nFrom : nSeq < other.nSeq;
    }
};

class VoxlaneDueSet {
public:
    using LateSet = std::set<VoxlaneDueEntry, std::less<VoxlaneDueEntry>, VoxlaneArenaAllocator<VoxlaneDueEntry>>;
    // Where an entry is: its position in the run (positions never move), or its node in the tree.
    struct Place {
        uint64_t nPos = kLate;
        LateSet::iterator itLate{};
    };

    explicit VoxlaneDueSet(VoxlaneNodeArena* pArena) : m_setLate(LateSet::allocator_type(pArena)) {}

    // Files an entry (of a record: pInfo set); throws std::bad_alloc (nothing changed then).
    Place Insert(const VoxlaneDueEntry& entry) {
        TESK_DCHECK(entry.pInfo != nullptr);
        Place place;
        if (!m_vecRun.empty() && entry < m_vecRun.back()) {
            place.itLate = m_setLate.insert(entry).first;
            return place;
        }
        if (m_vecRun.size() == m_vecRun.capacity() && m_nHead > 0) {
            // The entries that left at the front make the room (no position moves).
            m_vecRun.erase(m_vecRun.begin(), m_vecRun.begin() + static_cast<std::ptrdiff_t>(m_nHead));
            m_nBase += m_nHead;
            m_nHead = 0;
        }
        m_vecRun.push_back(entry);
        ++m_nLive;
        place.nPos = m_nBase + m_vecRun.size() - 1;
        return place;
    }
    // Takes out an entry filed and not taken out since (its place as Insert returned it).
    void Erase(const Place& place) noexcept {
        if (place.nPos == kLate) {
            TESK_DCHECK(place.itLate != m_setLate.end());
            m_setLate.erase(place.itLate);
            return;
        }
        TESK_DCHECK(IsLiveInRun(place));
        m_vecRun[place.nPos - m_nBase].pInfo = nullptr;
        if (--m_nLive == 0) {
            m_nBase += m_vecRun.size();
            m_vecRun.clear();
            m_nHead = 0;
            return;
        }
        while (m_vecRun[m_nHead].pInfo == nullptr) ++m_nHead;
    }
    // The entry's address, to warm it (an entry filed and not taken out since).
    const void* Address(const Place& place) const {
        TESK_DCHECK(place.nPos == kLate || IsLiveInRun(place));
        return place.nPos == kLate ? static_cast<const void*>(&*place.itLate) : &m_vecRun[place.nPos - m_nBase];
    }
    bool Empty() const { return m_nLive == 0 && m_setLate.empty(); }
    // The first entry (the set is not empty).
    const VoxlaneDueEntry& Front() const {
        TESK_DCHECK(!Empty());
        if (m_nLive == 0) return *m_setLate.begin();
        const VoxlaneDueEntry& run = m_vecRun[m_nHead];
        return !m_setLate.empty() && *m_setLate.begin() < run ? *m_setLate.begin() : run;
    }
    // Calls fn(entry) for the entries in order, while it returns true.
    template <class Fn>
    void Walk(Fn fn) const {
        size_t i = m_nHead;
        auto itLate = m_setLate.begin();
        for (;;) {
            while (i < m_vecRun.size() && m_vecRun[i].pInfo == nullptr) ++i;
            const bool bRun = i < m_vecRun.size();
            if (!bRun && itLate == m_setLate.end()) return;
            const bool bTakeRun = bRun && (itLate == m_setLate.end() || !(*itLate < m_vecRun[i]));
            if (!fn(bTakeRun ? m_vecRun[i++] : *itLate++)) return;
        }
    }
    // Forgets every entry and gives the run's room back (the tree's nodes go back to the arena).
    void Clear() noexcept {
        std::vector<VoxlaneDueEntry>().swap(m_vecRun);
        m_setLate.clear();
        m_nHead = 0;
        m_nLive = 0;
        m_nBase = 0;
    }

private:
    static constexpr uint64_t kLate = ~uint64_t{0};

    // A place in the run that holds an entry still in it (for the checks).
    bool IsLiveInRun(const Place& place) const {
        return place.nPos >= m_nBase && place.nPos - m_nBase < m_vecRun.size() &&
               m_vecRun[place.nPos - m_nBase].pInfo != nullptr;
    }

    std::vector<VoxlaneDueEntry> m_vecRun;  // in order, those that left included
    size_t m_nHead = 0;                     // the run's first entry still in it (when any is)
    size_t m_nLive = 0;                     // the run's entries still in it
    uint64_t m_nBase = 0;                   // the position of m_vecRun[0]
    LateSet m_setLate;
};

}  // namespace Orvo
