// The platform SDK layer: message construction, type tests across the library boundary, clock.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <memory>

#include "plexa/PlexaInterface.h"
#include "plexa/PlexaMessages.h"
#include "plexa/PlexaTime.h"
#include "sim/SimPlatform.h"

namespace {

// Looks at every byte, so leftovers behind a terminating zero are found too, which a string
// comparison would miss.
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
    // The messages live on the stack with a count of 0, so they are looked at through plain
    // pointers: a TeskRefPtr would delete them on its last release.
    const struct {
        const Plexa::PlexaCBMessage* pMsg;
        int32_t nCmd;
    } cases[] = {{&plain, 0}, {&start, 402}, {&stop, 403}, {&exc, 406}, {&notify, 0}, {&cut, 83}};
    for (const auto& c : cases) {
        EXPECT_EQ(c.pMsg->m_cmd, c.nCmd);
        EXPECT_EQ(c.pMsg->m_nReserved, 0);
        EXPECT_EQ(c.pMsg->m_sequence, 0);
        EXPECT_EQ(c.pMsg->m_retVal, 0);
        EXPECT_EQ(c.pMsg->refcount(), 0);
    }
    // An OR is 0 only if every operand is, so one check covers all the fields, though a failure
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
    // Drops the count to 1, and the message lives on through pOther. The assignment after it
    // releases that last reference, which deletes a TalkExpctionMsg through a base pointer.
    pMsg = nullptr;
    pOther = new Plexa::VideoRtspDisconnectMsg();
    EXPECT_EQ(pOther->m_cmd, 83);
}

// Modules come back as IPlexaFuncBase pointers, and callers reach the real interface by
// dynamic_cast, which works only if both sides of the library boundary agree on the type
// information. The cast of the talk module to the extra interface must fail, showing that the test
// tells them apart.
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
    EXPECT_EQ(dynamic_cast<Plexa::IPlexaExtra_A*>(pTalk), nullptr);
    // An id without a module gives null.
    EXPECT_EQ(pEntry->GetFuncModule(7), nullptr);
}

TEST(PlexaTime, FollowsTheClockSetAndFallsBackToTheMonotonicClock) {
    Plexa::PlexaManualClock clock(5000);
    Plexa::PlexaTime::SetClock(&clock);
    EXPECT_EQ(Plexa::PlexaTime::GetTime(), 5000);
    clock.Advance(250);
    EXPECT_EQ(Plexa::PlexaTime::GetTime(), 5250);
    // The clock is a local, so it must be taken out before the test returns. The checks above are
    // EXPECTs, which carry on after a failure, so this line is always reached.
    Plexa::PlexaTime::SetClock(nullptr);
    const int64_t nBefore = Plexa::PlexaTime::MonotonicMs();
    const int64_t nNow = Plexa::PlexaTime::GetTime();
    // Time keeps running, so the reading is only held between two monotonic ones taken around it.
    EXPECT_GE(nNow, nBefore);
    EXPECT_LE(nNow, Plexa::PlexaTime::MonotonicMs());
}

// The scaled clock starts at the steady clock's time and runs kScale times faster from then. Each
// reading is checked against the steady clock read around it: the clock's origin lies between the
// readings taken around its making, so every reading lies between what those bounds give (to the
// millisecond), whatever the scheduler did meanwhile.
TEST(PlexaTime, ScaledClockRunsFasterFromItsOrigin) {
    constexpr double kScale = 1000.0;
    auto steadyNs = [] {
        return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count();
    };
    const int64_t nBefore = steadyNs();
    Plexa::PlexaScaledClock clock(kScale);
    const int64_t nMade = steadyNs();
    EXPECT_EQ(clock.Scale(), kScale);
    int64_t nFirst = 0;
    for (int i = 0; i < 3; ++i) {
        if (i > 0) {
            const int64_t nUntil = steadyNs() + 2000000;  // 2 ms of real time: about 2000 on the clock
            while (steadyNs() < nUntil) {
            }
        }
        const int64_t nFrom = steadyNs();
        const int64_t nRead = clock.Now();
        const int64_t nTo = steadyNs();
        // The low bound pairs the earliest origin with the shortest time elapsed, the high one the
        // latest origin with the longest. With nBefore 10 ms, nMade 11, nFrom 13 and nTo 14, the
        // reading must lie between 10 + 2 * 1000 = 2010 and 11 + 4 * 1000 = 4011.
        const double dLowNs = static_cast<double>(nBefore) + static_cast<double>(nFrom - nMade) * kScale;
        const double dHighNs = static_cast<double>(nMade) + static_cast<double>(nTo - nBefore) * kScale;
        // One more millisecond on either side allows for the rounding of the reading itself.
        EXPECT_GE(nRead, static_cast<int64_t>(std::floor(dLowNs / 1e6)) - 1) << "reading " << i;
        EXPECT_LE(nRead, static_cast<int64_t>(std::ceil(dHighNs / 1e6)) + 1) << "reading " << i;
        if (i == 0) nFirst = nRead;
    }
    EXPECT_GE(clock.Now() - nFirst, 4000) << "4 ms of real time is at least 4000 on the clock";
}

}  // namespace
