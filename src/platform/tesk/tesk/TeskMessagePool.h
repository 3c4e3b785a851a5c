// TeskMessagePool<T>: recycled messages of one class, so that a steady flow of them allocates
// nothing. TeskPooled<T> is the class of the pool's objects: a T whose last release gives it back.
//
// Contract
// - Take() gives a T with count 0, as a new message would be: whoever keeps it takes a reference
//   (a TeskRefPtr, or a queue's PushMsg). The reference-counting contract of TeskRefObj holds as
//   it is, except what the release that reaches 0 does: the object is not deleted but goes back to
//   its pool. So an object is reused only once every reference to it was released. It comes back
//   as it was left: its fields keep their values, and the taker sets what it uses. T is
//   default-constructible (each object is constructed once) and derives from TeskRefObj.
// - Take() and the give-backs are lock-free and may run on any threads at once. Take() allocates
//   only when every object of the pool is out (it makes one more; null when memory is short), so
//   the pool grows to the most objects ever out at once and keeps them.
// - Lifetime: the pool is counted. It lives while a TeskRefPtr holds it or any of its objects is
//   out; whichever of the two ends last deletes the pool and all its objects. Take() is called
//   through a held reference only.
// - Layout: free objects sit in shards; a thread takes from the shard its number maps to (then
//   from the others), and an object goes back to the shard it was made for. Platform threads
//   taking and a worker giving back thus meet on one shard's cache line at most, not all on one.
#pragma once

#include <atomic>
#include <cstdint>
#include <new>

#include "tesk/TeskExport.h"
#include "tesk/TeskRefObj.h"
#include "tesk/TeskStdMutex.h"
#include "tesk/TeskThreadAnnotations.h"

namespace tesk {

class TeskPoolCore;

// What the pool keeps in each of its objects.
struct TeskPoolLink {
    TeskPoolCore* m_pPool = nullptr;
    uint32_t m_nIndex = 0;                // the object's number in its pool
    uint32_t m_nShard = 0;                // the shard it goes back to
    std::atomic<uint32_t> m_nNextFree{0};  // while free: the next free object's number + 1 (0: none)
};

// The untyped part of a pool: shards, numbering, growth, lifetime.
class TESK_API TeskPoolCore : public virtual TeskRefObj {
public:
    TeskPoolCore(const TeskPoolCore&) = delete;
    TeskPoolCore& operator=(const TeskPoolCore&) = delete;

    // Objects made so far (diagnostics).
    uint32_t Size() const;

    enum : uint32_t { kShards = 8 };

protected:
    TeskPoolCore();
    ~TeskPoolCore() override;

    // A free object, or a new one from MakeObject(); null when none could be made.
    TeskPoolLink* TakeLink();
    // Makes one object (count 0); null when memory is short.
    virtual TeskPoolLink* MakeObject() = 0;
    // The object with that number (0 .. Size()-1).
    TeskPoolLink* At(uint32_t nIndex) const;

private:
    template <class T>
    friend class TeskPooled;

    // A shard: a stack of free objects (the number of its top + 1, with a tag against reuse of a
    // number between a taker's read and its swap) and the count of its objects that are out.
    struct Shard {
        std::atomic<uint64_t> nTop{0};
        std::atomic<int32_t> nOut{0};
        char aPad[64];
    };
    enum : uint32_t { kFirstBlock = 64, kBlocks = 26 };

    TeskPoolLink* Pop(Shard& shard);
    void Push(Shard& shard, TeskPoolLink* pLink);
    void NoteOut(Shard& shard);
    // The release that brings an object's count to 0.
    void Give(TeskPoolLink* pLink);
    TeskPoolLink* Grow(uint32_t nShard) TESK_EXCLUDES(m_growMutex);

    Shard m_aShards[kShards];
    // Block b holds the objects numbered kFirstBlock * (2^b - 1) onwards, kFirstBlock * 2^b of them.
    std::atomic<TeskPoolLink**> m_apBlocks[kBlocks];
    std::atomic<uint32_t> m_nSize{0};
    TeskStdMutex m_growMutex;
};

// An object of a pool: a T that goes back to its pool when its last reference goes.
template <class T>
class TeskPooled final : public T, public TeskPoolLink {
public:
    TeskPooled() = default;
    ~TeskPooled() override = default;

protected:
    void destroy() override { m_pPool->Give(this); }
};

template <class T>
class TeskMessagePool final : public TeskPoolCore {
public:
    TeskMessagePool() = default;

    // A T with count 0 (see the contract); null when memory is short.
    T* Take() {
        TeskPoolLink* pLink = TakeLink();
        return pLink ? static_cast<TeskPooled<T>*>(pLink) : nullptr;
    }

protected:
    ~TeskMessagePool() override {
        // Every object is back (that is when the pool goes): delete them all.
        const uint32_t nSize = Size();
        for (uint32_t i = 0; i < nSize; ++i) delete static_cast<TeskPooled<T>*>(At(i));
    }

private:
    TeskPoolLink* MakeObject() override { return new (std::nothrow) TeskPooled<T>(); }
};

// A small number for the calling thread, given in the order threads first ask (never reused).
TESK_API uint32_t TeskThreadNumber();

}  // namespace tesk
