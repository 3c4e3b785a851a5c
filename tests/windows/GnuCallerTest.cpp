// voxlane.dll from a mingw-built caller, through the GCC side of the headers (voxlane/VoxlaneAbi.h):
// GetTalkCamID() makes a std::string of the Microsoft string that slot 14 fills, for ids in the
// string's own buffer, in a small block and in a block of 4096 bytes or more, and gives the
// block back to the C runtime's heap.
#include <windows.h>

#include <string>

#include <gtest/gtest.h>

#include "TestSupport.h"

namespace {

using vtest::Settle;

class GnuCaller : public vtest::ComponentTest {};

TEST_F(GnuCaller, GetsTheTalksCameraIdOfAnyLength) {
    // Around both edges: 15 characters fit the buffer; from 4080 on the block is 4096 bytes or more.
    for (size_t nSize : {1u, 15u, 16u, 20u, 4079u, 4080u, 5000u}) {
        std::string strId(nSize, ' ');
        for (size_t i = 0; i < nSize; ++i) strId[i] = static_cast<char>('a' + (i * 7 + nSize) % 26);
        const int nSession = StartFiledTalk(strId.c_str());
        ASSERT_GE(nSession, 0) << nSize;
        EXPECT_EQ(m_pComponent->GetTalkCamID(), strId) << nSize;
        ASSERT_EQ(m_pComponent->StopTalk(strId.c_str(), 1), 0) << nSize;
        m_sim.DeliverStopResult(nSession, 0);
        Settle();
        EXPECT_EQ(m_pComponent->GetTalkCamID(), "") << nSize;
    }
    using HeapCheckFn = int(__cdecl*)();
    auto pfnHeapCheck = reinterpret_cast<HeapCheckFn>(
        reinterpret_cast<void (*)()>(GetProcAddress(GetModuleHandleA("ucrtbase.dll"), "_heapchk")));
    ASSERT_NE(pfnHeapCheck, nullptr);
    EXPECT_EQ(pfnHeapCheck(), -2);  // _HEAPOK
}

}  // namespace
