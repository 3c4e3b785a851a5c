#include "tesk/TeskRefObj.h"

#include <cstdio>
#include <typeinfo>

#include "tesk/TeskStr.h"

namespace tesk {

TeskRefObj::~TeskRefObj() = default;

int32_t TeskRefObj::release() noexcept {
    // The only holder: nobody can make a reference meanwhile (see the contract). The acquire load
    // reads the last release of every other holder, whose writes then happen-before the destruction.
    if (m_nRefCount.load(std::memory_order_acquire) == 1) {
        m_nRefCount.store(0, std::memory_order_relaxed);
        destroy();
        return 0;
    }
    // acq_rel: every write made through other references happens-before the destruction.
    const int32_t nLeft = m_nRefCount.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (nLeft == 0) destroy();
    return nLeft;
}

void TeskRefObj::destroy() { delete this; }

void TeskRefObj::GetObjInfo(TeskStr* pInfo) const {
    if (pInfo == nullptr) return;
    char buf[160];
    std::snprintf(buf, sizeof(buf), "%s@%p refs=%d", typeid(*this).name(), static_cast<const void*>(this),
                  static_cast<int>(refcount()));
    pInfo->assign(buf);
}

}  // namespace tesk
