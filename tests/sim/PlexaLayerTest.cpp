// The platform SDK layer: message construction, type tests across the library boundary, clock.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "plexa/PlexaInterface.h"
#include "plexa/PlexaMessages.h"
#include "plexa/PlexaTime.h"
#include "sim/SimPlatform.h"

namespace {

// Checks the SDK layer in three parts: messages start zeroed with their command set and are freed
// through a base pointer, modules handed out as a base type are told apart by dynamic_cast, and
// platform time follows an installed clock. AllZero goes through a char array byte by byte, so a
// field is checked over its whole size and not just up to its first zero. The clock is
// process-wide state, so the test that sets one has to clear it again.
bool AllZero(const char* p, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        if (p[i] != 0) return false;
    }
    return true;
}

TEST(PlexaMessages, ConstructorsZeroEveryFieldAndSetTheCommand) {
    Plexa::PlexaCBMessage plain;
    Plexa::StartTalkMsg start;
    Plexa::StopTalkMsg stop;
    Plexa::TalkExpctionMsg exc;
    Plexa::SessionNotfiyMsg notify;
    Plexa::VideoRtspDisconnectMsg cut;
    const struct {
        const Plexa::PlexaCBMessage* pMsg;
        int32_t nCmd;
    } cases[] = {{&plain, 0}, {&start, 402}, {&stop, 403}, {&exc, 406}, {&notify, 0}, {&cut, 83}};
    // Reading through the base pointer checks the shared fields of each class the same way. An
    // expected command of 0 means the class sets none of its own, as for SessionNotfiyMsg.
    for (const auto& c : cases) {
        EXPECT_EQ(c.pMsg->m_cmd, c.nCmd);
        EXPECT_EQ(c.pMsg->m_nReserved, 0);
        EXPECT_EQ(c.pMsg->m_sequence, 0);
        EXPECT_EQ(c.pMsg->m_retVal, 0);
        EXPECT_EQ(c.pMsg->refcount(), 0);
    }
    // The OR is 0 only if each operand is 0, so one check covers four fields, though a failure
    // does not tell which one was set.
    EXPECT_EQ(start.m_nTalkType | start.m_nAudioType | start.m_nBitsPerSam | start.m_nSamPerSec, 0);
    EXPECT_TRUE(AllZero(start.m_szReserved, sizeof(start.m_szReserved)));
    EXPECT_EQ(stop.sessionId, 0);
    EXPECT_TRUE(AllZero(stop.m_szReserved, sizeof(stop.m_szReserved)));
    EXPECT_EQ(exc.m_nScope | exc.sessionId | exc.m_nErrorCode, 0);
    EXPECT_TRUE(AllZero(exc.m_szDevice, sizeof(exc.m_szDevice)));
    EXPECT_TRUE(AllZero(exc.m_szDescription, sizeof(exc.m_szDescription)));
    EXPECT_EQ(cut.sessionId | cut.m_nReason | notify.sessionId | notify.m_nReason, 0);
}

TEST(PlexaMessages, DeletedThroughTheBaseAsCountedObjects) {
    // The last release deletes through the virtual destructor (ASan checks the size freed).
    tesk::TeskRefPtr<Plexa::PlexaCBMessage> pMsg(new Plexa::TalkExpctionMsg());
    tesk::TeskRefPtr<Plexa::PlexaCBMessage> pOther = pMsg;
    EXPECT_EQ(pMsg->refcount(), 2);
    pMsg = nullptr;
    // pOther is the only owner by now, so this assignment frees the exception message and then
    // holds the new one.
    pOther = new Plexa::VideoRtspDisconnectMsg();
    EXPECT_EQ(pOther->m_cmd, 83);
}

TEST(PlexaInterface, ModulesAreFoundByTypeTestAcrossTheLibrary) {
    Sim::SimPlatform platform;
    Plexa::PlexaInterface* pEntry = &platform;
    Plexa::IPlexaFuncBase* pTalk = pEntry->GetFuncModule(Plexa::PLEXA_MODULE_TALK);
    Plexa::IPlexaFuncBase* pExtra = pEntry->GetFuncModule(Plexa::PLEXA_MODULE_EXTRA);
    ASSERT_NE(pTalk, nullptr);
    ASSERT_NE(pExtra, nullptr);
    EXPECT_EQ(pTalk->GetModuleId(), 5);
    EXPECT_EQ(pExtra->GetModuleId(), 16);
    EXPECT_NE(dynamic_cast<Plexa::IPlexaTalkModule*>(pTalk), nullptr);
    EXPECT_NE(dynamic_cast<Plexa::IPlexaExtra_A*>(pExtra), nullptr);
    // The cast must also fail for the wrong module, or callers could not tell modules apart by it.
    EXPECT_EQ(dynamic_cast<Plexa::IPlexaExtra_A*>(pTalk), nullptr);
    EXPECT_EQ(pEntry->GetFuncModule(7), nullptr);
}

TEST(PlexaTime, FollowsTheClockSetAndFallsBackToTheMonotonicClock) {
    Plexa::PlexaManualClock clock(5000);
    Plexa::PlexaTime::SetClock(&clock);
    EXPECT_EQ(Plexa::PlexaTime::GetTime(), 5000);
    clock.Advance(250);
    EXPECT_EQ(Plexa::PlexaTime::GetTime(), 5250);
    // The clock is a local, so it has to be taken out before the test returns and leaves a
    // dangling pointer behind.
    Plexa::PlexaTime::SetClock(nullptr);
    const int64_t nBefore = Plexa::PlexaTime::MonotonicMs();
    const int64_t nNow = Plexa::PlexaTime::GetTime();
    // Without a set clock the time read must lie between two monotonic readings taken around it.
    EXPECT_GE(nNow, nBefore);
    EXPECT_LE(nNow, Plexa::PlexaTime::MonotonicMs());
}

TEST(PlexaTime, ScaledClockRunsFasterFromItsOrigin) {
    Plexa::PlexaScaledClock clock(1000.0);
    const int64_t nStartMono = Plexa::PlexaTime::MonotonicMs();
    const int64_t nStart = clock.Now();
    EXPECT_LE(nStart - nStartMono, 1000);  // starts at the monotonic time
    // Wait (on the real clock) for 3 ms to pass: the scaled clock moves about 3000.
    while (Plexa::PlexaTime::MonotonicMs() < nStartMono + 3) {
    }
    const int64_t nElapsed = clock.Now() - nStart;
    // The bound is well below 3000 because part of the 3 ms may have passed before nStart was
    // read.
    EXPECT_GE(nElapsed, 1000);
    EXPECT_EQ(clock.Scale(), 1000.0);
}

}  // namespace
