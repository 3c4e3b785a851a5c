// TeskMessage: a counted message with a 32-bit type, the unit a TeskMessageQueue carries.
// The type is fixed at construction; a message is immutable as far as the queue is concerned.
//
// The queue claim: a message carries the flag that says it is in a queue, so that a push needs no
// node of its own: the queue's slot holds the message's address. The claim is the queue's alone:
// it is taken by the push and given back when the worker takes the message out; a message pushed
// again while it is still queued (here or in another queue) travels in a small relay instead.
// The claim lives here rather than in TeskRefObj because TeskRefObj is also the base of the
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
    explicit TeskMessage(int32_t nType) noexcept : m_nType(nType), m_bQueued(false) {}
    TeskMessage(const TeskMessage& o) noexcept : TeskRefObj(o), m_nType(o.m_nType), m_bQueued(false) {}
    TeskMessage& operator=(const TeskMessage& o) noexcept {
        m_nType = o.m_nType;  // the claim stays with its object
        return *this;
    }
    int32_t GetType() const noexcept { return m_nType; }
    // The bytes of the whole object from this message's start (0: not known; at most 65535), for
    // the queue's worker, which warms that span of a message it is about to dispatch. Set by whoever
    // makes the object (a pool does) before it is first pushed.
    void SetObjectSpan(uint32_t nBytes) noexcept { m_nObjectSpan = static_cast<uint16_t>(nBytes > 0xFFFF ? 0 : nBytes); }

protected:
    ~TeskMessage() override;

private:
    friend class TeskMessageQueue;

    int32_t m_nType;
    std::atomic<bool> m_bQueued;  // true from a push until the worker takes the message out
    uint16_t m_nObjectSpan = 0;   // stays with its object, like the claim
};

}  // namespace tesk
