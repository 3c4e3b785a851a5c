// VoxlaneResultTable: session id -> result code, in ascending session id: the codes of failed
// starts that GetCurSoundTalkResult answers, kept until DetachComponent.
//
// The entries (8 bytes each) lie in blocks of a fixed number, the blocks listed in key order.
// Session ids mostly grow, so an entry almost always goes at the end of the last block, and a
// full last block is followed by a new one: nothing is ever copied whole or doubled, and the
// memory kept is 8 bytes an entry (plus a few bytes a block) whatever the count. An entry that
// does not come last is put in its place within its block, which splits in two when full.
//
// Threading: not thread-safe; the owner guards it (the engine: with its connection lock).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace Orvo {

class VoxlaneResultTable {
public:
    // Blocks of 16384 entries (128 KiB): a block's growth is rare (one allocation per 16384 failed
    // starts), and a block that large is mapped, not carved from the heap, so that only the part
    // already written is resident.
    explicit VoxlaneResultTable(uint32_t nBlockEntries = 16384);
    VoxlaneResultTable(const VoxlaneResultTable&) = delete;
    VoxlaneResultTable& operator=(const VoxlaneResultTable&) = delete;

    // Keeps nResult for nSessionId (replacing an earlier one). False when memory is short: then
    // nothing changed.
    bool Note(int32_t nSessionId, int32_t nResult) noexcept;
    // True, with *pResult set, when nSessionId has an entry.
    bool Find(int32_t nSessionId, int32_t* pResult) const;
    // Forgets every entry and frees their memory.
    void Clear();
    size_t Size() const { return m_nSize; }
    // The memory the entries and the block list take (their capacity, not their count).
    size_t BytesReserved() const;

private:
    struct Entry {
        int32_t nSessionId;
        int32_t nResult;
    };
    struct Block {
        uint32_t nCount = 0;
        std::unique_ptr<Entry[]> pEntries;
        int32_t LastKey() const { return pEntries[nCount - 1].nSessionId; }
    };
    // The first block whose last key is >= nSessionId (m_vecBlocks.size() when none is).
    size_t BlockFor(int32_t nSessionId) const;
    // Inserts e at position nAt of block nBlock (splitting it when full); false when memory is short.
    bool InsertAt(size_t nBlock, uint32_t nAt, Entry e) noexcept;
    bool AppendBlock(Entry e) noexcept;

    enum : size_t { kBlocksReserved = 64 };  // the block list's first room: a million entries
    const uint32_t m_nBlockEntries;
    std::vector<Block> m_vecBlocks;  // never an empty block
    size_t m_nSize = 0;
};

}  // namespace Orvo
