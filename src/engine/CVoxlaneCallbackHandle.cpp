#include "engine/CVoxlaneCallbackHandle.h"

#include <thread>

namespace Orvo {

void CVoxlaneCallbackHandle::Clear() {
    m_pEngine.store(nullptr, std::memory_order_seq_cst);
    // A callback inside has read the engine before the store, or reads null after it. Its push
    // takes a few instructions and never blocks, so the wait is short.
    while (m_nInside.load(std::memory_order_acquire) != 0) std::this_thread::yield();
}

}  // namespace Orvo
