// TeskMessage: a counted message with a 32-bit type, the unit a TeskMessageQueue carries.
// The type is fixed at construction; a message is immutable as far as the queue is concerned.
#pragma once

#include <cstdint>

#include "tesk/TeskExport.h"
#include "tesk/TeskRefObj.h"

namespace tesk {

class TESK_API TeskMessage : public virtual TeskRefObj {
public:
    explicit TeskMessage(int32_t nType) noexcept : m_nType(nType) {}
    int32_t GetType() const noexcept { return m_nType; }

protected:
    ~TeskMessage() override;

private:
    int32_t m_nType;
};

}  // namespace tesk
