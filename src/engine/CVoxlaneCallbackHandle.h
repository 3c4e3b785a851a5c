// CVoxlaneCallbackHandle: what the platform's callback registration points to, instead of the
// engine itself. It outlives the engine whenever the platform may still call it: a platform that
// refused to remove the callback then reaches a cleared handle, never freed memory.
//
// Threads: Enter/Leave bracket every platform callback (any platform thread); Clear is called
// once, by the thread that lets go of the platform, and returns once no callback is between
// Enter and Leave, so the engine it pointed to may go. The callbacks in progress are counted in
// slots by thread number, so that platform threads delivering at once do not all write one word.
#pragma once

#include <atomic>
#include <cstdint>

#include "tesk/TeskCacheLine.h"
#include "tesk/TeskMessagePool.h"

namespace Orvo {

class CVoxlane;

class CVoxlaneCallbackHandle {
public:
    explicit CVoxlaneCallbackHandle(CVoxlane* pEngine) : m_pEngine(pEngine) {}
    CVoxlaneCallbackHandle(const CVoxlaneCallbackHandle&) = delete;
    CVoxlaneCallbackHandle& operator=(const CVoxlaneCallbackHandle&) = delete;

    // The engine, or null once cleared; the caller must call Leave(*pnSlot) afterwards either way.
    CVoxlane* Enter(uint32_t* pnSlot) {
        *pnSlot = tesk::TeskThreadNumber() % kSlots;
        m_aSlots[*pnSlot].nInside.fetch_add(1, std::memory_order_seq_cst);
        return m_pEngine.load(std::memory_order_seq_cst);
    }
    void Leave(uint32_t nSlot) { m_aSlots[nSlot].nInside.fetch_sub(1, std::memory_order_release); }

    // Points the handle at nothing and waits for the callbacks in progress.
    void Clear();
    // Keeps a cleared handle that the platform still holds for the rest of the process.
    static void KeepOrphan(CVoxlaneCallbackHandle* pHandle);
    // Frees the kept handles. Only for a process that knows no platform can call them any more:
    // every platform that refused a removal is gone (a test's own platform destroyed). The
    // component never calls it. A fuzz harness does, after each input: a handle kept for good
    // would end every such input with more allocations than frees (and a leak scan after it).
    static void FreeOrphans();

private:
    enum : uint32_t { kSlots = 8 };
    // A cache line of its own per slot's count (at the slot's end): platform threads write it at
    // every callback, and it must share a line neither with another slot, nor with the engine
    // pointer every callback reads, nor with whatever the allocator puts beside the handle (the
    // engine's own fields, say). Padding rather than alignment: no over-aligned allocation.
    struct Slot {
        char aPad[tesk::kTeskCacheLine - sizeof(std::atomic<int32_t>)];
        std::atomic<int32_t> nInside{0};
    };
    static_assert(sizeof(Slot) == tesk::kTeskCacheLine, "a slot's count ends its own line");
    [[maybe_unused]] char m_aPadFront[tesk::kTeskCacheLine];
    std::atomic<CVoxlane*> m_pEngine;
    Slot m_aSlots[kSlots];
    [[maybe_unused]] char m_aPadBack[tesk::kTeskCacheLine];
};

}  // namespace Orvo
