// VoxlaneCamIndex<TIt>: the broadcast list's camera ids, to their list elements (TIt: an iterator
// whose element has the id in strCamId), so that a long list is edited without scanning it.
//
// Open-addressed, probed linearly from the hash's place, at most half full: a dense array of the
// ids' hashes (4 bytes a slot) beside the slots' elements. A probe reads hashes only, side by side;
// an element is read only when its hash agrees, so a new id is told apart without touching the
// list, and listing it reads one line of hashes (for a hundred thousand cameras the array is
// 1 MiB, the size of a node-based table's buckets alone, without its chase through the bucket's
// nodes) and writes its element's slot. Erasing shifts the slots behind back into place (no
// tombstones: a table that saw many erasures probes no longer than a fresh one).
//
// A long list is built one id at a time, and each listing would wait for the line of its own
// place (a hundred thousand ids' table is beyond the near caches, and every place is somewhere
// else): an id is listed later instead (PutLater: an entry of the pending ones, written in order),
// and the pending ids are filed together (Settle), each place asked for some ids ahead of its
// own, so that their lines come in parallel. Find and Erase see filed ids only: the owner settles
// before it looks ids up.
//
// Memory: the table keeps its room when cleared (a list of a size seen before allocates nothing
// again); Release gives it back. Threading: not thread-safe; the owner guards it (the engine: with
// its broadcast lock).
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

#include "VoxlaneWarm.h"

namespace Orvo {

template <class TIt>
class VoxlaneCamIndex {
public:
    // The hash an id is kept under (computed once per operation, passed to the others): never 0,
    // which marks a free slot.
    static uint32_t Hash(std::string_view strId) {
        const size_t nHash = std::hash<std::string_view>()(strId);
        return (static_cast<uint32_t>(nHash) ^ static_cast<uint32_t>(static_cast<uint64_t>(nHash) >> 32)) | kUsed;
    }

    // The element listed under that id, or null.
    TIt* Find(std::string_view strId, uint32_t nHash) {
        if (m_vecHashes.empty()) return nullptr;
        for (size_t i = nHash & m_nMask; m_vecHashes[i] != 0; i = (i + 1) & m_nMask) {
            if (m_vecHashes[i] == nHash && m_vecElements[i]->strCamId == strId) return &m_vecElements[i];
        }
        return nullptr;
    }
    // Makes room for one more id, filed or pending; throws std::bad_alloc (nothing changed then).
    void ReserveOneMore() {
        if ((m_nSize + m_vecPending.size() + 1) * 2 > m_vecHashes.size()) {
            Rehash(m_vecHashes.empty() ? kMinSlots : m_vecHashes.size() * 2);
        }
        if (m_vecPending.size() == m_vecPending.capacity()) {
            m_vecPending.reserve(std::max<size_t>(kMinSlots, 2 * m_vecPending.capacity()));
        }
    }
    // Lists an id later (under its hash), with room made for it by ReserveOneMore: Settle files it.
    void PutLater(uint32_t nHash, TIt it) noexcept { m_vecPending.push_back(PendingId{nHash, it}); }
    // Files the pending ids in the order they were put, and calls fnListed(it) for each one listed
    // already (filed before it, or pending before it): the owner drops that element.
    template <class Fn>
    void Settle(Fn fnListed) {
        const size_t nPending = m_vecPending.size();
        for (size_t i = 0; i < nPending; ++i) {
            if (i + kSettleAhead < nPending) {
                const PendingId& ahead = m_vecPending[i + kSettleAhead];
                const size_t nPlace = ahead.nHash & m_nMask;
                WarmBytes(&m_vecHashes[nPlace], sizeof(uint32_t));
                WarmBytes(&m_vecElements[nPlace], sizeof(TIt));
                WarmLines(&*ahead.it);
            }
            const PendingId& pending = m_vecPending[i];
            if (Find(pending.it->strCamId, pending.nHash) != nullptr) {
                fnListed(pending.it);
            } else {
                Put(pending.nHash, pending.it);
            }
        }
        m_vecPending.clear();
    }
    // Lists an id not listed yet (under its hash), with room made for it by ReserveOneMore.
    void Put(uint32_t nHash, TIt it) noexcept {
        size_t i = nHash & m_nMask;
        while (m_vecHashes[i] != 0) i = (i + 1) & m_nMask;
        m_vecHashes[i] = nHash;
        m_vecElements[i] = it;
        ++m_nSize;
    }
    // Takes the id out; false when it was not listed. *pIt: its element.
    bool Erase(std::string_view strId, uint32_t nHash, TIt* pIt) noexcept {
        TIt* pFound = Find(strId, nHash);
        if (pFound == nullptr) return false;
        *pIt = *pFound;
        // Every slot behind the hole, up to the next free one, moves into the hole when its own
        // place does not lie between the hole and it (cyclically).
        size_t nHole = static_cast<size_t>(pFound - m_vecElements.data());
        for (size_t j = (nHole + 1) & m_nMask; m_vecHashes[j] != 0; j = (j + 1) & m_nMask) {
            const size_t nHome = m_vecHashes[j] & m_nMask;
            if (((j - nHome) & m_nMask) >= ((j - nHole) & m_nMask)) {
                m_vecHashes[nHole] = m_vecHashes[j];
                m_vecElements[nHole] = m_vecElements[j];
                nHole = j;
            }
        }
        m_vecHashes[nHole] = 0;
        --m_nSize;
        return true;
    }
    // Forgets the pending ids (their elements stay the owner's).
    void DropPending() noexcept { m_vecPending.clear(); }
    // Forgets every id, filed or pending, keeping the room.
    void Clear() noexcept {
        m_vecPending.clear();
        if (m_nSize == 0) return;
        std::fill(m_vecHashes.begin(), m_vecHashes.end(), 0u);
        m_nSize = 0;
    }
    // Forgets every id and gives the room back.
    void Release() noexcept {
        std::vector<uint32_t>().swap(m_vecHashes);
        std::vector<TIt>().swap(m_vecElements);
        std::vector<PendingId>().swap(m_vecPending);
        m_nMask = 0;
        m_nSize = 0;
    }
    size_t Size() const { return m_nSize; }  // filed
    size_t Pending() const { return m_vecPending.size(); }
    size_t Slots() const { return m_vecHashes.size(); }

private:
    // The top bit of every kept hash (a slot's place comes from the bits below it).
    enum : uint32_t { kUsed = 0x80000000u };
    enum : size_t { kMinSlots = 16 };
    // How many pending ids on Settle asks for an id's lines.
    enum : size_t { kSettleAhead = 16 };

    struct PendingId {
        uint32_t nHash;
        TIt it;
    };

    void Rehash(size_t nSlots) {
        std::vector<uint32_t> vecHashes(nSlots, 0u);  // may throw: nothing changed yet
        std::vector<TIt> vecElements(nSlots);
        vecHashes.swap(m_vecHashes);
        vecElements.swap(m_vecElements);
        m_nMask = nSlots - 1;
        m_nSize = 0;
        for (size_t i = 0; i < vecHashes.size(); ++i) {
            if (vecHashes[i] != 0) Put(vecHashes[i], vecElements[i]);
        }
    }

    std::vector<uint32_t> m_vecHashes;  // a power of two of slots (at most 2^31), or none; 0: free
    std::vector<TIt> m_vecElements;     // the slots' elements
    std::vector<PendingId> m_vecPending;  // listed, not filed yet, in the order they were put
    size_t m_nMask = 0;
    size_t m_nSize = 0;
};

}  // namespace Orvo
