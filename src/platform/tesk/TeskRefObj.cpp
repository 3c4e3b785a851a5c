#include "tesk/TeskRefObj.h"

#include <cstdio>
#include <typeinfo>

#include "tesk/TeskStr.h"

namespace tesk {

TeskRefObj::~TeskRefObj() = default;

int32_t TeskRefObj::release() noexcept {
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
