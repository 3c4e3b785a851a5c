#include "component/MsString.h"

#if VOXLANE_ABI_MAPPED

#include <algorithm>
#include <cstring>

namespace Orvo {

namespace {

// Microsoft's std::string of char: 15 characters fit the buffer.
constexpr uint32_t kSmallCapacity = 15;
// Microsoft's std::allocator: blocks from this size on are over-allocated and aligned.
constexpr size_t kBigAllocationThreshold = 4096;
constexpr size_t kBigAllocationAlignment = 32;
constexpr size_t kNonUserSize = sizeof(void*) + kBigAllocationAlignment - 1;

// The capacity Microsoft's std::string constructs a text of nSize > 15 with: nSize with its
// low four bits set, at least one and a half times the small capacity.
uint32_t CapacityFor(size_t nSize) {
    return static_cast<uint32_t>(std::max<size_t>(nSize | kSmallCapacity, kSmallCapacity + kSmallCapacity / 2));
}

void* AllocateBlock(size_t nBytes) {
    if (nBytes < kBigAllocationThreshold) return VoxlaneUcrtMalloc(nBytes);
    void* pContainer = VoxlaneUcrtMalloc(nBytes + kNonUserSize);
    if (pContainer == nullptr) return nullptr;
    const uintptr_t nUser = (reinterpret_cast<uintptr_t>(pContainer) + kNonUserSize) & ~(kBigAllocationAlignment - 1);
    reinterpret_cast<void**>(nUser)[-1] = pContainer;
    return reinterpret_cast<void*>(nUser);
}

void FreeBlock(void* pBlock, size_t nBytes) {
    if (nBytes >= kBigAllocationThreshold) pBlock = static_cast<void**>(pBlock)[-1];
    VoxlaneUcrtFree(pBlock);
}

void MakeEmpty(VoxlaneMsString* pString) {
    pString->m_Bx.szBuf[0] = '\0';
    pString->m_nSize = 0;
    pString->m_nRes = kSmallCapacity;
}

}  // namespace

bool ConstructMsString(VoxlaneMsString* pString, const char* pszText, size_t nSize) {
    MakeEmpty(pString);
    char* pszData = pString->m_Bx.szBuf;
    if (nSize > kSmallCapacity) {
        const uint32_t nCapacity = CapacityFor(nSize);
        pszData = static_cast<char*>(AllocateBlock(size_t{nCapacity} + 1));
        if (pszData == nullptr) return false;
        pString->m_Bx.pszPtr = pszData;
        pString->m_nRes = nCapacity;
    }
    std::memcpy(pszData, pszText, nSize);
    pszData[nSize] = '\0';
    pString->m_nSize = static_cast<uint32_t>(nSize);
    return true;
}

const char* MsStringData(const VoxlaneMsString& string) {
    return string.m_nRes > kSmallCapacity ? string.m_Bx.pszPtr : string.m_Bx.szBuf;
}

void DestroyMsString(VoxlaneMsString* pString) {
    if (pString->m_nRes > kSmallCapacity) FreeBlock(pString->m_Bx.pszPtr, size_t{pString->m_nRes} + 1);
    MakeEmpty(pString);
}

}  // namespace Orvo

#endif
