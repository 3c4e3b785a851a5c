#include "VoxlaneResultTable.h"

#include <algorithm>
#include <new>

namespace Orvo {

// At least 2 entries a block: splitting a full block of 1 would keep 1 / 2 = 0 entries in the
// lower half, and LastKey would then read before its array.
VoxlaneResultTable::VoxlaneResultTable(uint32_t nBlockEntries) : m_nBlockEntries(std::max<uint32_t>(nBlockEntries, 2)) {}

size_t VoxlaneResultTable::BlockFor(int32_t nSessionId) const {
    auto it = std::lower_bound(m_vecBlocks.begin(), m_vecBlocks.end(), nSessionId,
                               [](const Block& block, int32_t nId) { return block.LastKey() < nId; });
    return static_cast<size_t>(it - m_vecBlocks.begin());
}

bool VoxlaneResultTable::Note(int32_t nSessionId, int32_t nResult) noexcept {
    const Entry e{nSessionId, nResult};
    if (m_vecBlocks.empty() || m_vecBlocks.back().LastKey() < nSessionId) {
        // The usual case: a new greatest session id.
        if (m_vecBlocks.empty() || m_vecBlocks.back().nCount == m_nBlockEntries) return AppendBlock(e);
        Block& last = m_vecBlocks.back();
        last.pEntries[last.nCount++] = e;
        ++m_nSize;
        return true;
    }
    const size_t nBlock = BlockFor(nSessionId);  // found: the last block's last key is >= it
    Block& block = m_vecBlocks[nBlock];
    Entry* pEnd = block.pEntries.get() + block.nCount;
    Entry* pAt = std::lower_bound(block.pEntries.get(), pEnd, nSessionId,
                                  [](const Entry& entry, int32_t nId) { return entry.nSessionId < nId; });
    if (pAt != pEnd && pAt->nSessionId == nSessionId) {
        pAt->nResult = nResult;
        return true;
    }
    return InsertAt(nBlock, static_cast<uint32_t>(pAt - block.pEntries.get()), e);
}

bool VoxlaneResultTable::AppendBlock(Entry e) noexcept {
    Block block;
    block.pEntries.reset(new (std::nothrow) Entry[m_nBlockEntries]);
    if (!block.pEntries) return false;
    try {
        if (m_vecBlocks.capacity() == 0) m_vecBlocks.reserve(kBlocksReserved);
        m_vecBlocks.push_back(std::move(block));
    } catch (const std::bad_alloc&) {
        return false;
    }
    // The block was listed with a count of 0; its first entry must be in place before anything
    // calls LastKey on it.
    Block& last = m_vecBlocks.back();
    last.pEntries[0] = e;
    last.nCount = 1;
    ++m_nSize;
    return true;
}

bool VoxlaneResultTable::InsertAt(size_t nBlock, uint32_t nAt, Entry e) noexcept {
    if (m_vecBlocks[nBlock].nCount == m_nBlockEntries) {
        // Split: the upper half moves to a new block right after this one.
        Block upper;
        upper.pEntries.reset(new (std::nothrow) Entry[m_nBlockEntries]);
        if (!upper.pEntries) return false;
        try {
            m_vecBlocks.insert(m_vecBlocks.begin() + static_cast<std::ptrdiff_t>(nBlock) + 1, std::move(upper));
        } catch (const std::bad_alloc&) {
            return false;
        }
        // References are taken only after the insert, which may have moved the whole block list.
        Block& lower = m_vecBlocks[nBlock];
        Block& moved = m_vecBlocks[nBlock + 1];
        const uint32_t nKeep = lower.nCount / 2;
        std::copy(lower.pEntries.get() + nKeep, lower.pEntries.get() + lower.nCount, moved.pEntries.get());
        moved.nCount = lower.nCount - nKeep;
        lower.nCount = nKeep;
        // With blocks of 4 holding 10, 20, 30, 40, nKeep is 2. Id 35 has nAt 3, so it goes to the
        // upper block at 1. Id 25 has nAt 2 and stays below, appended after 20, which still keeps
        // the order.
        if (nAt > nKeep) {
            ++nBlock;
            nAt -= nKeep;
        }
    }
    Block& block = m_vecBlocks[nBlock];
    Entry* pBegin = block.pEntries.get();
    // Copied from the back because source and target overlap; the split above guarantees the free
    // entry at the end.
    std::copy_backward(pBegin + nAt, pBegin + block.nCount, pBegin + block.nCount + 1);
    pBegin[nAt] = e;
    ++block.nCount;
    ++m_nSize;
    return true;
}

bool VoxlaneResultTable::Find(int32_t nSessionId, int32_t* pResult) const {
    const size_t nBlock = BlockFor(nSessionId);
    if (nBlock == m_vecBlocks.size()) return false;
    const Block& block = m_vecBlocks[nBlock];
    const Entry* pBegin = block.pEntries.get();
    const Entry* pEnd = pBegin + block.nCount;
    const Entry* pAt = std::lower_bound(pBegin, pEnd, nSessionId,
                                        [](const Entry& entry, int32_t nId) { return entry.nSessionId < nId; });
    if (pAt == pEnd || pAt->nSessionId != nSessionId) return false;
    *pResult = pAt->nResult;
    return true;
}

void VoxlaneResultTable::Clear() {
    // Swapping with an empty vector also drops the list's capacity, so the next AppendBlock
    // reserves it afresh.
    std::vector<Block>().swap(m_vecBlocks);
    m_nSize = 0;
}

size_t VoxlaneResultTable::BytesReserved() const {
    return m_vecBlocks.size() * m_nBlockEntries * sizeof(Entry) + m_vecBlocks.capacity() * sizeof(Block);
}

}  // namespace Orvo
