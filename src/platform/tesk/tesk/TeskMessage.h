// TeskMessage: a counted message with a 32-bit type, the unit a TeskMessageQueue carries.
// The type is fixed at construction; a message is immutable as far as the queue is concerned.
//
// The queue link: a message carries the one link a queue threads it on, so that a push needs no
// node of its own (no allocation, one atomic exchange). The link is the queue's alone: it is
// claimed by the push and given back when the worker takes the message out; a message pushed
// again while it is still queued (here or in another queue) travels in a small relay instead.
// The link lives here rather than in TeskRefObj because TeskRefObj is also the base of the
// platform's callback messages, whose byte layouts are fixed, and of objects that are never
// queued. A copied message starts unqueued, as a copied TeskRefObj starts at count 0.
#pragma once

#include <atomic>
#include <cstdint>

#include "tesk/TeskExport.h"
#include "tesk/TeskRefObj.h"

namespace tesk {

class TESK_API TeskMessage : public virtual TeskRefObj {
public:
    explicit TeskMessage(int32_t nType) noexcept : m_nType(nType), m_pQueueNext(Unqueued()) {}
    TeskMessage(const TeskMessage& o) noexcept : TeskRefObj(o), m_nType(o.m_nType), m_pQueueNext(Unqueued()) {}
    TeskMessage& operator=(const TeskMessage& o) noexcept {
        m_nType = o.m_nType;  // the link stays with its object
        return *this;
    }
    int32_t GetType() const noexcept { return m_nType; }

protected:
    ~TeskMessage() override;

private:
    friend class TeskMessageQueue;
    // The link's value while the message is in no queue (never a message's address).
    static TeskMessage* Unqueued() noexcept { return reinterpret_cast<TeskMessage*>(static_cast<uintptr_t>(1)); }

    int32_t m_nType;
    uint32_t m_nQueueTicket = 0;  // while queued: its place in the queue's push order (low 32 bits)
    // Unqueued(); or, while queued, the message pushed right after it in its lane (null: none yet).
    std::atomic<TeskMessage*> m_pQueueNext;
};

}  // namespace tesk
