#include "tesk/TeskMessagePool.h"

#include <thread>

#include "tesk/TeskCheck.h"
#include "tesk/TeskPrefetch.h"

namespace tesk {

namespace {

constexpr uint64_t kTagOne = uint64_t{1} << 32;

// The block holding object nIndex, and the first number of that block.
inline uint32_t BlockOf(uint32_t nIndex, uint32_t nFirst) {
    const uint32_t nUnits = nIndex / nFirst + 1;  // in [2^b, 2^(b+1)) for block b
    return static_cast<uint32_t>(31 - __builtin_clz(nUnits));
}

}  // namespace

namespace {
std::atomic<uint32_t> g_nNextThreadNumber{0};
// Read on every take of a pool: in this library's own static TLS block where the platform has
// one (no lookup call), as a plain thread_local elsewhere. 0 until the thread asks first.
#if defined(__GNUC__) && defined(__ELF__)
__attribute__((tls_model("initial-exec")))
#endif
thread_local uint32_t t_nThreadNumber = 0;

// The thread's open give-back batch (the batch object holds its chains), or null.
#if defined(__GNUC__) && defined(__ELF__)
__attribute__((tls_model("initial-exec")))
#endif
thread_local TeskPoolGiveBatch* t_pGiveBatch = nullptr;
}  // namespace

uint32_t TeskThreadNumber() {
    uint32_t nNumber = t_nThreadNumber;
    if (nNumber == 0) {
        nNumber = g_nNextThreadNumber.fetch_add(1, std::memory_order_relaxed) + 1;
        t_nThreadNumber = nNumber;
    }
    return nNumber - 1;
}

TeskPoolCore::TeskPoolCore() {
    for (auto& pBlock : m_apBlocks) pBlock.store(nullptr, std::memory_order_relaxed);
}

TeskPoolCore::~TeskPoolCore() {
    for (auto& pBlock : m_apBlocks) delete[] pBlock.load(std::memory_order_relaxed);
}

uint32_t TeskPoolCore::Size() const { return m_nSize.load(std::memory_order_acquire); }

TeskPoolLink* TeskPoolCore::At(uint32_t nIndex) const {
    // A number read from a free stack or a hint was published after its object was made (the
    // count is raised first), so it is below the count as this thread sees it.
    TESK_DCHECK(nIndex < m_nSize.load(std::memory_order_relaxed));
    const uint32_t nBlock = BlockOf(nIndex, kFirstBlock);
    const uint32_t nStart = kFirstBlock * ((uint32_t{1} << nBlock) - 1);
    return m_apBlocks[nBlock].load(std::memory_order_acquire)[nIndex - nStart];
}

void TeskPoolCore::NoteLayout(uint32_t nBefore, uint32_t nFrom) {
    if (m_nBytesFrom != 0) return;
    m_nBytesBefore = nBefore;
    m_nBytesFrom = nFrom;
}

void TeskPoolCore::Warm(uint32_t nIndex) const {
    const char* pLink = reinterpret_cast<const char*>(At(nIndex));
    TeskPrefetchForWrite(pLink - m_nBytesBefore, m_nBytesBefore + m_nBytesFrom);
}

TeskPoolLink* TeskPoolCore::Pop(Shard& shard) {
    uint64_t nTop = shard.nFree.load(std::memory_order_acquire);
    for (;;) {
        const uint32_t nNumber = static_cast<uint32_t>(nTop);
        if (nNumber == 0) return nullptr;
        TeskPoolLink* pLink = At(nNumber - 1);
        // Read before the swap; if another taker got there first the tag has moved and the swap fails.
        const uint32_t nNext = pLink->m_nNextFree.load(std::memory_order_relaxed);
        const uint64_t nNewTop = ((nTop & ~uint64_t{0xFFFFFFFFu}) + kTagOne) | nNext;
        if (shard.nFree.compare_exchange_weak(nTop, nNewTop, std::memory_order_acquire, std::memory_order_acquire)) {
            // The object a few takes on, named by the hint its give-back left here (this object's
            // line is at hand): its lines have those takes to arrive from the core that gave it
            // back. Without a hint, the next one.
            const uint32_t nAhead = pLink->m_nWarmAhead.load(std::memory_order_relaxed);
            if (nAhead != 0) {
                Warm(nAhead - 1);
            } else if (nNext != 0) {
                Warm(nNext - 1);
            }
            return pLink;
        }
    }
}

void TeskPoolCore::PutFree(Shard& shard, uint32_t nFirst) {
    uint64_t nTop = shard.nFree.load(std::memory_order_relaxed);
    TeskPoolLink* pLast = nullptr;  // found only when the stack is not empty (rare)
    for (;;) {
        if (static_cast<uint32_t>(nTop) != 0 && pLast == nullptr) {
            pLast = At(nFirst - 1);
            for (uint32_t n; (n = pLast->m_nNextFree.load(std::memory_order_relaxed)) != 0;) pLast = At(n - 1);
        }
        if (pLast != nullptr) pLast->m_nNextFree.store(static_cast<uint32_t>(nTop), std::memory_order_relaxed);
        const uint64_t nNewTop = (nTop & ~uint64_t{0xFFFFFFFFu}) | nFirst;
        if (shard.nFree.compare_exchange_weak(nTop, nNewTop, std::memory_order_release, std::memory_order_relaxed)) {
            return;
        }
    }
}

TeskPoolLink* TeskPoolCore::TakeFrom(Shard& shard) {
    if (TeskPoolLink* pLink = Pop(shard)) return pLink;
    if (shard.nBack.load(std::memory_order_relaxed) == 0) return nullptr;
    // Ran dry: the give-backs so far become the takers' stack (the first one is this taker's).
    // Meanwhile they are this taker's alone, and the shard says so (see TakeLink).
    shard.nRefilling.fetch_add(1, std::memory_order_seq_cst);
    const uint32_t nBack = shard.nBack.exchange(0, std::memory_order_acquire);
    TeskPoolLink* pLink = nBack != 0 ? At(nBack - 1) : nullptr;
    if (pLink != nullptr) {
        const uint32_t nRest = pLink->m_nNextFree.load(std::memory_order_relaxed);
        if (nRest != 0) PutFree(shard, nRest);
    }
    shard.nRefilling.fetch_sub(1, std::memory_order_release);
    return pLink;
}

bool TeskPoolCore::AnyRefilling() const {
    for (const Shard& shard : m_aShards) {
        if (shard.nRefilling.load(std::memory_order_seq_cst) != 0) return true;
    }
    return false;
}

TeskPoolLink* TeskPoolCore::TakeLink() {
    const uint32_t nHome = TeskThreadNumber() % kShards;
    // Another taker may hold a shard's give-backs for a moment (taken over, not yet put on the
    // takers' stack): every shard then looks empty although objects are free. While one does,
    // this taker gives way and looks again, a while at most, before it grows the pool; a pool
    // that is big enough then does not grow for that.
    for (int nLook = 0;; ++nLook) {
        for (uint32_t i = 0; i < kShards; ++i) {
            if (TeskPoolLink* pLink = TakeFrom(m_aShards[(nHome + i) % kShards])) {
                // It goes back to this taker's shard: each thread's objects come back to it, and one
                // taken from another shard stays with the thread that needed it.
                pLink->m_nShard = nHome;
                return pLink;
            }
        }
        if (nLook >= kLooksBeforeGrowth || (nLook > 0 && !AnyRefilling())) break;
        std::this_thread::yield();
    }
    return Grow(nHome);
}

void TeskPoolCore::Give(TeskPoolLink* pLink) {
    Shard& shard = m_aShards[pLink->m_nShard];
    TeskPoolGiveBatch* pBatch = m_bGiveAtOnce ? nullptr : t_pGiveBatch;
    if (pBatch != nullptr && !m_bClosing.load(std::memory_order_acquire)) {
        // Onto this thread's chain for the pool and shard (a new one in a free way of the shard, or
        // in place of the second way's chain, handed over first); a full chain goes back at once.
        TeskPoolGiveBatch::Chain* pWays = pBatch->m_aChains[pLink->m_nShard];
        TeskPoolGiveBatch::Chain* pChain = &pWays[0];
        if (pChain->pPool != this) {
            pChain = &pWays[1];
            if (pChain->pPool != this) {
                if (pWays[0].pPool == nullptr) {
                    pChain = &pWays[0];
                } else if (pChain->pPool != nullptr) {
                    pChain->pPool->GiveChain(pChain->nShard, pChain->nHead, pChain->pTail);
                }
                *pChain = TeskPoolGiveBatch::Chain{this, pLink->m_nShard, 0, pLink, 0, {}};
            }
        }
        pLink->m_nNextFree.store(pChain->nHead, std::memory_order_relaxed);
        // Taken in the reverse order of their give-back: kWarmAhead takes after this one comes the
        // one given back kWarmAhead before it.
        uint32_t& nRecent = pChain->anRecent[pChain->nCount % kWarmAhead];
        pLink->m_nWarmAhead.store(pChain->nCount >= kWarmAhead ? nRecent : 0, std::memory_order_relaxed);
        nRecent = pLink->m_nIndex + 1;
        pChain->nHead = pLink->m_nIndex + 1;
        if (++pChain->nCount == TeskPoolGiveBatch::kChainObjects) {
            GiveChain(pChain->nShard, pChain->nHead, pChain->pTail);
            pChain->pPool = nullptr;
        }
        return;
    }
    if (m_bClosing.load(std::memory_order_acquire)) {
        // No owner left: the last object back takes the pool with it.
        bool bLast = false;
        {
            TeskStdGuard lock(&m_closeMutex);
            uint32_t nTop = shard.nBack.load(std::memory_order_relaxed);
            pLink->m_nWarmAhead.store(0, std::memory_order_relaxed);
            do {
                pLink->m_nNextFree.store(nTop, std::memory_order_relaxed);
            } while (!shard.nBack.compare_exchange_weak(nTop, pLink->m_nIndex + 1, std::memory_order_release,
                                                        std::memory_order_relaxed));
            bLast = AllBack();
        }
        if (bLast) delete this;
        return;
    }
    uint32_t nTop = shard.nBack.load(std::memory_order_relaxed);
    pLink->m_nWarmAhead.store(0, std::memory_order_relaxed);
    do {
        pLink->m_nNextFree.store(nTop, std::memory_order_relaxed);
    } while (!shard.nBack.compare_exchange_weak(nTop, pLink->m_nIndex + 1, std::memory_order_release,
                                                std::memory_order_relaxed));
}

void TeskPoolCore::GiveChain(uint32_t nShard, uint32_t nHead, TeskPoolLink* pTail) {
    if (m_bClosing.load(std::memory_order_acquire)) {
        // No owner left: one by one, so that the last object back takes the pool with it (the
        // chain's last object is read before it goes back, the pool is not touched after it).
        for (uint32_t n = nHead; n != 0;) {
            TeskPoolLink* pLink = At(n - 1);
            n = pLink == pTail ? 0 : pLink->m_nNextFree.load(std::memory_order_relaxed);
            Give(pLink);
        }
        return;
    }
    Shard& shard = m_aShards[nShard];
    uint32_t nTop = shard.nBack.load(std::memory_order_relaxed);
    do {
        pTail->m_nNextFree.store(nTop, std::memory_order_relaxed);
    } while (!shard.nBack.compare_exchange_weak(nTop, nHead, std::memory_order_release, std::memory_order_relaxed));
}

TeskPoolGiveBatch::TeskPoolGiveBatch() : m_aChains(), m_bOpened(t_pGiveBatch == nullptr) {
    if (m_bOpened) t_pGiveBatch = this;
}

TeskPoolGiveBatch::~TeskPoolGiveBatch() {
    if (!m_bOpened) return;
    FlushAll();
    t_pGiveBatch = nullptr;
}

void TeskPoolGiveBatch::FlushAll() {
    TeskPoolGiveBatch* pBatch = t_pGiveBatch;
    if (pBatch == nullptr) return;
    for (auto& aWays : pBatch->m_aChains) {
        for (Chain& chain : aWays) {
            if (chain.pPool == nullptr) continue;
            TeskPoolCore* pPool = chain.pPool;
            chain.pPool = nullptr;
            pPool->GiveChain(chain.nShard, chain.nHead, chain.pTail);
        }
    }
}

void TeskPoolCore::destroy() {
    {
        TeskStdGuard lock(&m_closeMutex);
        m_bClosing.store(true, std::memory_order_seq_cst);
        if (!AllBack()) return;  // the last object back deletes the pool
    }
    delete this;
}

bool TeskPoolCore::AllBack() const {
    uint32_t nFree = 0;
    for (const Shard& shard : m_aShards) {
        for (uint32_t n = static_cast<uint32_t>(shard.nFree.load(std::memory_order_acquire)); n != 0;
             n = At(n - 1)->m_nNextFree.load(std::memory_order_relaxed)) {
            ++nFree;
        }
        for (uint32_t n = shard.nBack.load(std::memory_order_acquire); n != 0;
             n = At(n - 1)->m_nNextFree.load(std::memory_order_relaxed)) {
            ++nFree;
        }
    }
    return nFree == Size();
}

bool TeskPoolCore::Reserve(uint32_t nObjects) {
    TeskStdGuard lock(&m_growMutex);
    for (uint32_t nSize = m_nSize.load(std::memory_order_relaxed); nSize < nObjects; ++nSize) {
        // Runs of objects made one after the other to one shard: neighbours in memory share lines,
        // and threads taking from different shards then do not write the same ones.
        const uint32_t nShard = (nSize / kReserveRun) % kShards;
        TeskPoolLink* pLink = MakeOne(nShard);
        if (pLink == nullptr) return false;
        pLink->m_nNextFree.store(0, std::memory_order_relaxed);
        // Put on its shard's stack one by one in its run: kWarmAhead takes on comes the one made
        // kWarmAhead before it.
        pLink->m_nWarmAhead.store(nSize % kReserveRun >= kWarmAhead ? nSize - kWarmAhead + 1 : 0, std::memory_order_relaxed);
        PutFree(m_aShards[nShard], pLink->m_nIndex + 1);
    }
    return true;
}

uint32_t TeskPoolCore::GrowthStep(uint32_t nSize) {
    // A quarter more at a time: a pool with a quarter to spare spreads free objects over its
    // shards, so that a taker finding every shard empty (all out, or the give-backs held for a
    // moment by another taker) stays rare.
    const uint32_t nStep = nSize / 4;
    return nStep < kMinGrowth ? kMinGrowth : (nStep > kMaxGrowth ? kMaxGrowth : nStep);
}

TeskPoolLink* TeskPoolCore::Grow(uint32_t nShard) {
    TeskStdGuard lock(&m_growMutex);
    // Another taker may have grown the pool meanwhile.
    if (TeskPoolLink* pLink = TakeFrom(m_aShards[nShard])) return pLink;
    const uint32_t nStep = GrowthStep(m_nSize.load(std::memory_order_relaxed));
    TeskPoolLink* pFirst = nullptr;
    for (uint32_t i = 0; i < nStep; ++i) {
        TeskPoolLink* pLink = MakeOne(nShard);
        if (pLink == nullptr) break;
        if (pFirst == nullptr) {
            pFirst = pLink;  // the taker's
        } else {
            pLink->m_nNextFree.store(0, std::memory_order_relaxed);
            pLink->m_nWarmAhead.store(i > kWarmAhead ? pLink->m_nIndex - kWarmAhead + 1 : 0, std::memory_order_relaxed);
            PutFree(m_aShards[nShard], pLink->m_nIndex + 1);
        }
    }
    return pFirst;
}

TeskPoolLink* TeskPoolCore::MakeOne(uint32_t nShard) {
    const uint32_t nIndex = m_nSize.load(std::memory_order_relaxed);
    const uint32_t nBlock = BlockOf(nIndex, kFirstBlock);
    if (nBlock >= kBlocks) return nullptr;
    TeskPoolLink** pBlock = m_apBlocks[nBlock].load(std::memory_order_relaxed);
    if (pBlock == nullptr) {
        pBlock = new (std::nothrow) TeskPoolLink*[static_cast<size_t>(kFirstBlock) << nBlock];
        if (pBlock == nullptr) return nullptr;
        m_apBlocks[nBlock].store(pBlock, std::memory_order_release);
    }
    TeskPoolLink* pLink = MakeObject();
    if (pLink == nullptr) return nullptr;
    pLink->m_pPool = this;
    pLink->m_nIndex = nIndex;
    pLink->m_nShard = nShard;
    pBlock[nIndex - kFirstBlock * ((uint32_t{1} << nBlock) - 1)] = pLink;
    m_nSize.store(nIndex + 1, std::memory_order_release);
    return pLink;
}

}  // namespace tesk
