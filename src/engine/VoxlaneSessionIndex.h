// VoxlaneSessionIndex<TIt>: session id -> the connection table's entry (TIt: its iterator), so that
// a platform result finds its record without descending the ordered table.
//
// Open-addressed, probed linearly, at most half full (erased slots counted). A session id's place
// is the id itself with its high bits folded in: the platform gives sessions out in ascending
// order, so the records of a broadcast lie side by side here, in the order their results mostly
// come, and a lookup's address follows from the id alone: one slot read, next to the slot read
// before it, where a descent of the tree reads a node after the node before it (the lower levels
// cold once a hundred thousand records are filed). An erased slot is marked (ids in a run cannot
// be shifted back without walking the run); marks go once nothing in use stands behind them (see
// Erase), and when they would fill the index past half (the slots made again, at the same size).
//
// Memory: the index keeps its room when it empties (a table of a size seen before allocates
// nothing again, except to clear marks that would fill it); Release gives it back. Threading: not thread-safe; the owner guards it (the engine: with its connection lock).
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace Orvo {

template <class TIt>
class VoxlaneSessionIndex {
public:
    // The entry filed under that id, or null.
    TIt* Find(int32_t nId) {
        const size_t i = SlotOf(nId);
        return i != kNone ? &m_vecSlots[i].it : nullptr;
    }
    // Where the slot of that id would be looked for first (null while there is no room): for
    // warming it without reading it.
    const void* PlaceOf(int32_t nId) const { return m_vecSlots.empty() ? nullptr : &m_vecSlots[Place(nId)]; }
    // Makes room for one more id; throws std::bad_alloc (nothing changed then).
    void ReserveOneMore() {
        if ((m_nUsed + m_nErased + 1) * 2 <= m_vecSlots.size()) return;
        size_t nSlots = m_vecSlots.empty() ? kMinSlots : m_vecSlots.size();
        while ((m_nUsed + 1) * 2 > nSlots) nSlots *= 2;
        Rehash(nSlots);
    }
    // Files an id not filed yet, with room made for it by ReserveOneMore.
    void Put(int32_t nId, TIt it) noexcept {
        size_t i = Place(nId);
        while (m_vecSlots[i].nState == kUsed) i = (i + 1) & m_nMask;
        if (m_vecSlots[i].nState == kErased) --m_nErased;
        m_vecSlots[i] = Slot{nId, kUsed, it};
        ++m_nUsed;
    }
    // Takes the id out (nothing when it is not filed). A mark followed by a free slot ends no
    // probe that needs to go on: such marks are freed at once, back to the slot in use before
    // them, so that marks only ever stand before slots in use (and none once the index is empty:
    // an index that grew for a broadcast costs a single talk's end no walk of its room).
    void Erase(int32_t nId) noexcept {
        size_t i = SlotOf(nId);
        if (i == kNone) return;
        m_vecSlots[i].nState = kErased;
        --m_nUsed;
        ++m_nErased;
        if (m_vecSlots[(i + 1) & m_nMask].nState != kFree) return;
        while (m_vecSlots[i].nState == kErased) {
            m_vecSlots[i].nState = kFree;
            --m_nErased;
            i = (i - 1) & m_nMask;
        }
    }
    // Forgets every id and gives the room back.
    void Release() noexcept {
        std::vector<Slot>().swap(m_vecSlots);
        m_nMask = 0;
        m_nUsed = 0;
        m_nErased = 0;
    }
    size_t Size() const { return m_nUsed; }
    size_t Slots() const { return m_vecSlots.size(); }
    size_t Marks() const { return m_nErased; }  // erased slots still marked

private:
    enum : uint32_t { kFree = 0, kUsed = 1, kErased = 2 };
    enum : size_t { kMinSlots = 64 };
    // The id, its state and the entry on one line (16 bytes where an iterator is 8).
    struct Slot {
        int32_t nId = 0;
        uint32_t nState = kFree;
        TIt it{};
    };

    static constexpr size_t kNone = ~size_t{0};

    size_t SlotOf(int32_t nId) const {
        if (m_vecSlots.empty()) return kNone;
        for (size_t i = Place(nId);; i = (i + 1) & m_nMask) {
            const Slot& slot = m_vecSlots[i];
            if (slot.nState == kFree) return kNone;
            if (slot.nState == kUsed && slot.nId == nId) return i;
        }
    }
    size_t Place(int32_t nId) const {
        const uint32_t nBits = static_cast<uint32_t>(nId);
        return (nBits ^ (nBits >> 16)) & m_nMask;
    }
    void Rehash(size_t nSlots) {
        std::vector<Slot> vecOld(nSlots);  // may throw: nothing changed yet
        vecOld.swap(m_vecSlots);
        m_nMask = nSlots - 1;
        m_nUsed = 0;
        m_nErased = 0;
        for (const Slot& slot : vecOld) {
            if (slot.nState == kUsed) Put(slot.nId, slot.it);
        }
    }

    std::vector<Slot> m_vecSlots;  // a power of two of them, or none
    size_t m_nMask = 0;
    size_t m_nUsed = 0;
    size_t m_nErased = 0;
};

}  // namespace Orvo
