// VoxlaneNodeArena and VoxlaneArenaAllocator: the nodes of one node-based container (the engine's
// connection table, due index and broadcast list) carved from chunks and kept on a free list, so
// that a broadcast to a hundred thousand cameras files and erases its records without a round
// trip to the allocator each, and the table's nodes lie close together instead of between
// everything else the heap holds. An arena whose container was emptied hands its nodes out again
// in address order.
//
// Threading: an arena is not thread-safe; it serves one container, used under that container's
// lock. The arena outlives its container; its chunks go with it.
#pragma once

#include <cstddef>
#include <new>
#include <vector>

namespace Orvo {

class VoxlaneNodeArena {
public:
    VoxlaneNodeArena() = default;
    VoxlaneNodeArena(const VoxlaneNodeArena&) = delete;
    VoxlaneNodeArena& operator=(const VoxlaneNodeArena&) = delete;
    ~VoxlaneNodeArena() {
        for (void* pChunk : m_vecChunks) ::operator delete(pChunk);
    }

    // One node of nSize bytes (every node of the arena has the same size).
    void* Allocate(std::size_t nSize) {
        if (m_nNodeSize == 0) m_nNodeSize = nSize < sizeof(FreeNode) ? sizeof(FreeNode) : nSize;
        if (nSize > m_nNodeSize) return ::operator new(nSize);  // not one of this arena's nodes
        if (m_pFree != nullptr) {
            FreeNode* pNode = m_pFree;
            m_pFree = pNode->pNext;
            ++m_nLive;
            return pNode;
        }
        if (m_nLeft == 0) {
            if (m_nNextChunk < m_vecChunks.size()) {
                m_pCarve = static_cast<char*>(m_vecChunks[m_nNextChunk]);  // carved again after a rewind
            } else {
                m_vecChunks.reserve(m_vecChunks.size() + 1);  // may throw: nothing changed yet
                m_pCarve = static_cast<char*>(::operator new(m_nNodeSize * kChunkNodes));
                m_vecChunks.push_back(m_pCarve);
            }
            ++m_nNextChunk;
            m_nLeft = kChunkNodes;
        }
        void* pNode = m_pCarve;
        m_pCarve += m_nNodeSize;
        --m_nLeft;
        ++m_nLive;
        return pNode;
    }
    void Deallocate(void* pNode, std::size_t nSize) {
        if (nSize > m_nNodeSize) {
            ::operator delete(pNode);
            return;
        }
        auto* pFree = static_cast<FreeNode*>(pNode);
        pFree->pNext = m_pFree;
        m_pFree = pFree;
        if (--m_nLive == 0) Rewind();
    }
    // Gives the chunks back to the heap once no node is in use (the container was emptied): the
    // memory a hundred thousand cameras took is not kept past their broadcast's engine binding.
    void ReleaseUnused() {
        if (m_nLive != 0) return;
        for (void* pChunk : m_vecChunks) ::operator delete(pChunk);
        m_vecChunks.clear();
        m_vecChunks.shrink_to_fit();
        Rewind();
    }

private:
    // The container is empty: its next nodes are carved from the first chunk on, in address
    // order, rather than popped from a free list that the erasures left in any order (after a
    // few broadcasts the table's nodes would otherwise lie scattered, walks and searches missing
    // the cache at every step).
    void Rewind() {
        m_pFree = nullptr;
        m_pCarve = nullptr;
        m_nLeft = 0;
        m_nNextChunk = 0;
    }

    struct FreeNode {
        FreeNode* pNext;
    };
    enum : std::size_t { kChunkNodes = 256 };

    std::size_t m_nNodeSize = 0;
    FreeNode* m_pFree = nullptr;
    char* m_pCarve = nullptr;
    std::size_t m_nLeft = 0;
    std::size_t m_nLive = 0;
    std::size_t m_nNextChunk = 0;  // the chunk carved after the current one
    std::vector<void*> m_vecChunks;
};

// A standard allocator drawing single nodes from an arena (arrays, should a container ask for
// any, come from the heap).
template <class T>
class VoxlaneArenaAllocator {
public:
    using value_type = T;

    explicit VoxlaneArenaAllocator(VoxlaneNodeArena* pArena) noexcept : m_pArena(pArena) {}
    template <class U>
    VoxlaneArenaAllocator(const VoxlaneArenaAllocator<U>& other) noexcept : m_pArena(other.Arena()) {}

    T* allocate(std::size_t n) {
        if (n == 1) return static_cast<T*>(m_pArena->Allocate(sizeof(T)));
        return static_cast<T*>(::operator new(n * sizeof(T)));
    }
    void deallocate(T* p, std::size_t n) noexcept {
        if (n == 1) {
            m_pArena->Deallocate(p, sizeof(T));
        } else {
            ::operator delete(p);
        }
    }
    VoxlaneNodeArena* Arena() const noexcept { return m_pArena; }

    template <class U>
    bool operator==(const VoxlaneArenaAllocator<U>& other) const noexcept {
        return m_pArena == other.Arena();
    }
    template <class U>
    bool operator!=(const VoxlaneArenaAllocator<U>& other) const noexcept {
        return m_pArena != other.Arena();
    }

private:
    VoxlaneNodeArena* m_pArena;
};

}  // namespace Orvo
