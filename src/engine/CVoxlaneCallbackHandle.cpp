#include "engine/CVoxlaneCallbackHandle.h"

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

void CVoxlaneCallbackHandle::KeepOrphan(CVoxlaneCallbackHandle* pHandle) {
    // Small and rare (one per refused removal); kept reachable rather than leaked.
    static std::mutex s_mutex;
    static std::vector<CVoxlaneCallbackHandle*>* s_pOrphans = new std::vector<CVoxlaneCallbackHandle*>();
    std::lock_guard<std::mutex> lock(s_mutex);
    s_pOrphans->push_back(pHandle);
}

}  // namespace Orvo
