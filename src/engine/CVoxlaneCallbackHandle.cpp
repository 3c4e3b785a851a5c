#include "CVoxlaneCallbackHandle.h"

#include <mutex>
#include <thread>
#include <vector>

namespace Orvo {

void CVoxlaneCallbackHandle::Clear() {
    m_pEngine.store(nullptr, std::memory_order_seq_cst);
    // A callback inside has read the engine before the store (its slot counts it when read
    // below), or reads null after it. Its push takes a few instructions and never blocks, so the
    // wait is short.
    for (Slot& slot : m_aSlots) {
        while (slot.nInside.load(std::memory_order_seq_cst) != 0) std::this_thread::yield();
    }
}

namespace {

// Small and rare (one per refused removal); kept reachable rather than leaked. Never destroyed
// (a platform may call a handle during the process's exit).
struct Orphans {
    std::mutex mutex;
    std::vector<CVoxlaneCallbackHandle*> vecHandles;  // guarded by mutex
};

Orphans& TheOrphans() {
    static Orphans* s_pOrphans = new Orphans();
    return *s_pOrphans;
}

}  // namespace

void CVoxlaneCallbackHandle::KeepOrphan(CVoxlaneCallbackHandle* pHandle) {
    Orphans& orphans = TheOrphans();
    std::lock_guard<std::mutex> lock(orphans.mutex);
    orphans.vecHandles.push_back(pHandle);
}

void CVoxlaneCallbackHandle::FreeOrphans() {
    std::vector<CVoxlaneCallbackHandle*> vecHandles;
    {
        Orphans& orphans = TheOrphans();
        std::lock_guard<std::mutex> lock(orphans.mutex);
        vecHandles.swap(orphans.vecHandles);
    }
    for (CVoxlaneCallbackHandle* pHandle : vecHandles) delete pHandle;
}

}  // namespace Orvo
