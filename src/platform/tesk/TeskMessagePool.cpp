#include "tesk/TeskMessagePool.h"

namespace tesk {

namespace {

constexpr uint64_t kTagOne = uint64_t{1} << 32;

// The block holding object nIndex, and the first number of that block.
inline uint32_t BlockOf(uint32_t nIndex, uint32_t nFirst) {
    const uint32_t nUnits = nIndex / nFirst + 1;  // in [2^b, 2^(b+1)) for block b
    return static_cast<uint32_t>(31 - __builtin_clz(nUnits));
}

}  // namespace

uint32_t TeskThreadNumber() {
    static std::atomic<uint32_t> s_nNext{0};
    thread_local uint32_t t_nNumber = s_nNext.fetch_add(1, std::memory_order_relaxed);
    return t_nNumber;
}

TeskPoolCore::TeskPoolCore() {
    for (auto& pBlock : m_apBlocks) pBlock.store(nullptr, std::memory_order_relaxed);
}

TeskPoolCore::~TeskPoolCore() {
    for (auto& pBlock : m_apBlocks) delete[] pBlock.load(std::memory_order_relaxed);
}

uint32_t TeskPoolCore::Size() const { return m_nSize.load(std::memory_order_acquire); }

TeskPoolLink* TeskPoolCore::At(uint32_t nIndex) const {
    const uint32_t nBlock = BlockOf(nIndex, kFirstBlock);
    const uint32_t nStart = kFirstBlock * ((uint32_t{1} << nBlock) - 1);
    return m_apBlocks[nBlock].load(std::memory_order_acquire)[nIndex - nStart];
}

TeskPoolLink* TeskPoolCore::Pop(Shard& shard) {
    uint64_t nTop = shard.nTop.load(std::memory_order_acquire);
    for (;;) {
        const uint32_t nNumber = static_cast<uint32_t>(nTop);
        if (nNumber == 0) return nullptr;
        TeskPoolLink* pLink = At(nNumber - 1);
        // Read before the swap; if another taker got there first the tag has moved and the swap fails.
        const uint32_t nNext = pLink->m_nNextFree.load(std::memory_order_relaxed);
        const uint64_t nNewTop = ((nTop & ~uint64_t{0xFFFFFFFFu}) + kTagOne) | nNext;
        if (shard.nTop.compare_exchange_weak(nTop, nNewTop, std::memory_order_acquire, std::memory_order_acquire)) {
            return pLink;
        }
    }
}

void TeskPoolCore::Push(Shard& shard, TeskPoolLink* pLink) {
    uint64_t nTop = shard.nTop.load(std::memory_order_relaxed);
    for (;;) {
        pLink->m_nNextFree.store(static_cast<uint32_t>(nTop), std::memory_order_relaxed);
        const uint64_t nNewTop = (nTop & ~uint64_t{0xFFFFFFFFu}) | (pLink->m_nIndex + 1);
        if (shard.nTop.compare_exchange_weak(nTop, nNewTop, std::memory_order_release, std::memory_order_relaxed)) {
            return;
        }
    }
}

void TeskPoolCore::NoteOut(Shard& shard) {
    // A shard with objects out holds one reference to the pool.
    if (shard.nOut.fetch_add(1, std::memory_order_relaxed) == 0) addref();
}

TeskPoolLink* TeskPoolCore::TakeLink() {
    const uint32_t nHome = TeskThreadNumber() % kShards;
    for (uint32_t i = 0; i < kShards; ++i) {
        Shard& shard = m_aShards[(nHome + i) % kShards];
        if (TeskPoolLink* pLink = Pop(shard)) {
            NoteOut(shard);
            return pLink;
        }
    }
    TeskPoolLink* pLink = Grow(nHome);
    if (pLink != nullptr) NoteOut(m_aShards[nHome]);
    return pLink;
}

void TeskPoolCore::Give(TeskPoolLink* pLink) {
    Shard& shard = m_aShards[pLink->m_nShard];
    Push(shard, pLink);
    // The last object of the shard back: its reference goes (and, that being the last, the pool).
    if (shard.nOut.fetch_sub(1, std::memory_order_acq_rel) == 1) release();
}

TeskPoolLink* TeskPoolCore::Grow(uint32_t nShard) {
    TeskStdGuard lock(&m_growMutex);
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
