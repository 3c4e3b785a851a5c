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
//   only when it finds no free object (every one out, after a second look): then the pool grows
//   by a quarter (at least 8 objects, at most 4096) under a lock; null when memory is short. So
//   the pool grows to a quarter more than the most objects ever out at once, and keeps them.
// - Lifetime: the pool is counted; its owners hold it with TeskRefPtr and call Take() through a
//   reference held. When the last owner lets go, the pool goes with all its objects if every one
//   is back; otherwise it stays until the last one comes back, and goes then. (An object given
//   back at the very moment the last owner lets go may leave the pool in place for good: owners
//   let go once nothing can release an object of theirs concurrently, as the engine does.)
// - Layout: an object is aligned to a cache line and begins with the pool's link (which has a
//   vptr of its own, so that it comes before T): it shares no line with another object, and the
//   link's line is the one T's header is on, so that a message's give-back and its queue's claim
//   write one line. Free objects sit in shards; a thread takes from the shard its number maps to (then
//   from the others), and an object goes back to the shard of the thread that took it last: each
//   taker's objects come back to it, and one taken from another shard stays with its taker. A shard keeps two
//   stacks on two cache lines: the takers' and the give-backs', which a taker that ran dry takes
//   over whole. A platform thread taking and a worker giving back thus share a line only once
//   per refill, not once per object. A taker that pops an object warms the next free one of that
//   stack a few places further down (its lines fetched for writing, found through a hint the
//   give-back left in the object, not by walking the stack): the take that reaches it then finds it
//   near instead of on the core that gave it back.
// - Giving back in chains: while a TeskPoolGiveBatch is open on a thread (a queue's worker opens
//   one for each batch it dispatches), what that thread gives back goes back in chains of up to
//   32 objects of one shard, one swap per chain instead of one per object. A thread keeps a chain
//   for two pools on each shard at a time. A chain is handed over when it is full, when the batch
//   closes, and when a third pool's object comes for its shard; until then its objects are not
//   free for takers.
#pragma once

#include <atomic>
#include <cstdint>
#include <new>
#include <type_traits>

#include "tesk/TeskCacheLine.h"
#include "tesk/TeskExport.h"
#include "tesk/TeskMessage.h"
#include "tesk/TeskRefObj.h"
#include "tesk/TeskStdMutex.h"
#include "tesk/TeskThreadAnnotations.h"

namespace tesk {

class TeskPoolCore;
class TeskPoolGiveBatch;

// What the pool keeps in each of its objects.
struct TeskPoolLink {
    virtual ~TeskPoolLink() = default;
    TeskPoolCore* m_pPool = nullptr;
    uint32_t m_nIndex = 0;                // the object's number in its pool
    uint32_t m_nShard = 0;                // the shard it goes back to: its last taker's
    std::atomic<uint32_t> m_nNextFree{0};  // while free: the next free object's number + 1 (0: none)
    // While free, a hint: the number + 1 of the object kWarmAhead places further down its stack
    // when the two were put there (0: none). Only ever warmed, never taken: once the stack has
    // changed it may name any object of the pool.
    std::atomic<uint32_t> m_nWarmAhead{0};
};

// The untyped part of a pool: shards, numbering, growth, lifetime.
class TESK_API TeskPoolCore : public virtual TeskRefObj {
public:
    TeskPoolCore(const TeskPoolCore&) = delete;
    TeskPoolCore& operator=(const TeskPoolCore&) = delete;

    // Objects made so far (diagnostics).
    uint32_t Size() const;
    // Objects of this pool go back at once, never held in a give-back batch: for a pool of few
    // objects that its takers need again right away (a queue's blocks of slots). Set before the
    // pool is used.
    void SetGiveAtOnce() { m_bGiveAtOnce = true; }
    // Makes objects until the pool has at least nObjects (spread over the shards), for a known
    // number about to be out at once: the takers then find them without growing the pool. False
    // when memory ran short (the pool keeps what it made).
    bool Reserve(uint32_t nObjects) TESK_EXCLUDES(m_growMutex);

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
    // Where an object lies around its link (its bytes before and from the link), noted by the
    // typed pool when it makes its first object, before any object is handed out.
    void NoteLayout(uint32_t nBefore, uint32_t nFrom);

private:
    template <class T>
    friend class TeskPooled;
    friend class TeskPoolGiveBatch;

    // A shard: the takers' stack of free objects (the number of its top + 1, with a tag against
    // reuse of a number between a taker's read and its swap), and the stack objects are given back
    // onto (pushed one by one, taken whole: no tag needed).
    struct Shard {
        std::atomic<uint64_t> nFree{0};
        std::atomic<uint32_t> nRefilling{0};  // takers moving the give-backs to the takers' stack
        char aPad[kTeskCacheLine];
        std::atomic<uint32_t> nBack{0};
        char aPadBack[kTeskCacheLine];
    };
    enum : uint32_t { kFirstBlock = 64, kBlocks = 26, kMinGrowth = 8, kMaxGrowth = 4096, kReserveRun = 64 };
    enum : int { kLooksBeforeGrowth = 200 };
    enum : uint32_t { kWarmAhead = 4 };

    // A free object of that shard: from its takers' stack, else its give-backs taken over.
    TeskPoolLink* TakeFrom(Shard& shard);
    TeskPoolLink* Pop(Shard& shard);
    bool AnyRefilling() const;
    // Puts the chain of free objects starting with number nFirst + 1 on the takers' stack.
    void PutFree(Shard& shard, uint32_t nFirst);
    // The release that brings an object's count to 0.
    void Give(TeskPoolLink* pLink) TESK_EXCLUDES(m_closeMutex);
    // Hands back a chain of objects of that shard (nHead: its first object's number + 1, pTail its
    // last): in one swap, or one by one once the pool is closing.
    void GiveChain(uint32_t nShard, uint32_t nHead, TeskPoolLink* pTail) TESK_EXCLUDES(m_closeMutex);
    // The release that brings the pool's own count to 0.
    void destroy() override TESK_EXCLUDES(m_closeMutex);
    // True when every object made is free (no taker runs any more).
    bool AllBack() const;
    // Makes a batch of objects for shard nShard: one for the taker, the rest free there.
    TeskPoolLink* Grow(uint32_t nShard) TESK_EXCLUDES(m_growMutex);
    TeskPoolLink* MakeOne(uint32_t nShard) TESK_REQUIRES(m_growMutex);
    static uint32_t GrowthStep(uint32_t nSize);

    // Warms the lines of the object with that number: a taker asks for the next free one while it
    // works on the one it took (they were last written on the thread that gave them back).
    void Warm(uint32_t nIndex) const;

    Shard m_aShards[kShards];
    uint32_t m_nBytesBefore = 0;  // written once, before the first object is published
    uint32_t m_nBytesFrom = 0;
    // Block b holds the objects numbered kFirstBlock * (2^b - 1) onwards, kFirstBlock * 2^b of them.
    std::atomic<TeskPoolLink**> m_apBlocks[kBlocks];
    std::atomic<uint32_t> m_nSize{0};
    TeskStdMutex m_growMutex;
    bool m_bGiveAtOnce = false;           // written before any object is taken
    std::atomic<bool> m_bClosing{false};  // no owner left, objects still out
    TeskStdMutex m_closeMutex;            // the closing pool's give-backs, one at a time
};

// An object of a pool: a T that goes back to its pool when its last reference goes.
template <class T>
class alignas(kTeskCacheLine) TeskPooled final : public TeskPoolLink, public T {
public:
    TeskPooled() {
        if constexpr (std::is_base_of<TeskMessage, T>::value) {
            // A queue warms what it is about to dispatch: the object's whole span, and no more.
            TeskMessage* pMsg = this;
            const auto nBefore = reinterpret_cast<uintptr_t>(pMsg) - reinterpret_cast<uintptr_t>(this);
            pMsg->SetObjectSpan(static_cast<uint32_t>(sizeof(TeskPooled) - nBefore));
        }
    }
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
    TeskPoolLink* MakeObject() override {
        auto* pObject = new (std::nothrow) TeskPooled<T>();
        if (pObject == nullptr) return nullptr;
        TeskPoolLink* pLink = pObject;
        const auto nBefore = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(pLink) - reinterpret_cast<uintptr_t>(pObject));
        NoteLayout(nBefore, static_cast<uint32_t>(sizeof(TeskPooled<T>)) - nBefore);
        return pLink;
    }
};

// Opens a give-back batch on the calling thread (see the pool's contract) until it goes; a batch
// opened while one is open does nothing. Threads: used on the thread that made it only.
class TESK_API TeskPoolGiveBatch {
public:
    TeskPoolGiveBatch();
    ~TeskPoolGiveBatch();
    TeskPoolGiveBatch(const TeskPoolGiveBatch&) = delete;
    TeskPoolGiveBatch& operator=(const TeskPoolGiveBatch&) = delete;

    // The objects given back by this thread in a batch (its pool, shard and chain) go back to
    // their pools now (the batch stays open).
    static void FlushAll();

private:
    friend class TeskPoolCore;
    // A chain of objects given back to one shard of one pool: its first object's number + 1, its
    // last object, its length. Empty while pPool is null.
    struct Chain {
        TeskPoolCore* pPool;
        uint32_t nShard;
        uint32_t nHead;
        TeskPoolLink* pTail;
        uint32_t nCount;
        uint32_t anRecent[TeskPoolCore::kWarmAhead];  // the numbers + 1 of its last kWarmAhead objects (by nCount % kWarmAhead)
    };
    // The chains by the shard they go back to, two pools' at a time on each: the chain an object
    // joins is found by its shard, with no search whose way out depends on the order of shards.
    enum : unsigned { kWays = 2, kChainObjects = 32 };
    Chain m_aChains[TeskPoolCore::kShards][kWays];
    bool m_bOpened;
};

// A small number for the calling thread, given in the order threads first ask (never reused).
TESK_API uint32_t TeskThreadNumber();

}  // namespace tesk
