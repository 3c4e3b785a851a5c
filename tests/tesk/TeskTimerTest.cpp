#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "TestSync.h"
#include "tesk/TeskTimer.h"

namespace {

using tesk::TeskManualTime;
using tesk::TeskTimerHandler;
using tesk::TeskTimerMgr;
using tesk_test::Gate;
using tesk_test::WaitUntil;

constexpr uint32_t kBadId = 0xFFFFFFFFu;

struct Fire {
    int nTag;  // which handler
    uint32_t nId;
    int64_t nAtMs;
    bool operator==(const Fire& o) const { return nTag == o.nTag && nId == o.nId && nAtMs == o.nAtMs; }
};
std::ostream& operator<<(std::ostream& os, const Fire& f) {
    return os << "{" << f.nTag << ", id " << f.nId << ", at " << f.nAtMs << "}";
}

// Records every callback (shared log, so order across handlers and managers shows).
class Recorder {
public:
    void Add(const Fire& fire) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_vecFires.push_back(fire);
    }
    std::vector<Fire> Take() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return std::exchange(m_vecFires, {});
    }
    size_t Count() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_vecFires.size();
    }

private:
    std::mutex m_mutex;
    std::vector<Fire> m_vecFires;
};

class TestHandler : public TeskTimerHandler {
public:
    TestHandler(Recorder* pRecorder, int nTag) : m_pRecorder(pRecorder), m_nTag(nTag) {}
    ~TestHandler() override = default;
    void OnTimer(uint32_t nTimerId) override {
        m_pRecorder->Add({m_nTag, nTimerId, TeskManualTime::Now()});
        m_lastThread = std::this_thread::get_id();
        if (m_fnHook) m_fnHook(nTimerId);
    }
    std::function<void(uint32_t)> m_fnHook;
    std::atomic<std::thread::id> m_lastThread{};

private:
    Recorder* m_pRecorder;
    int m_nTag;
};

class ManualTimerTest : public ::testing::Test {
protected:
    void SetUp() override { TeskManualTime::Install(1000); }
    void TearDown() override { TeskManualTime::Uninstall(); }
    Recorder m_rec;
};

TEST_F(ManualTimerTest, FiresOncePerPeriodOnTheAdvancingThreadAtItsDueTimes) {
    TestHandler handler(&m_rec, 1);
    TeskTimerMgr mgr;
    const uint32_t nId = mgr.CreateTimer(&handler);
    ASSERT_NE(nId, kBadId);
    EXPECT_EQ(mgr.TimerCount(), 1u);
    TeskManualTime::Advance(500);
    EXPECT_EQ(m_rec.Count(), 0u) << "a timer not started never fires";

    ASSERT_EQ(mgr.StartTimer(nId, 100), 0);  // at 1500
    TeskManualTime::Advance(99);
    EXPECT_EQ(m_rec.Count(), 0u);
    TeskManualTime::Advance(1);
    EXPECT_EQ(m_rec.Take(), (std::vector<Fire>{{1, nId, 1600}}));
    TeskManualTime::Advance(350);  // three periods in one step: each fires, at its own time
    EXPECT_EQ(m_rec.Take(), (std::vector<Fire>{{1, nId, 1700}, {1, nId, 1800}, {1, nId, 1900}}));
    EXPECT_EQ(TeskManualTime::Now(), 1950);
    EXPECT_EQ(handler.m_lastThread.load(), std::this_thread::get_id());

    ASSERT_EQ(mgr.StartTimer(nId, 30), 0);  // re-arm a running timer: counted from now
    TeskManualTime::Advance(60);
    EXPECT_EQ(m_rec.Take(), (std::vector<Fire>{{1, nId, 1980}, {1, nId, 2010}}));
    EXPECT_EQ(mgr.TimerCount(), 1u);
}

TEST_F(ManualTimerTest, ReArmSequenceLeavesExactlyOneTimerWithTheNewPeriod) {
    TestHandler handler(&m_rec, 1);
    TeskTimerMgr mgr;
    uint32_t nId = mgr.CreateTimer(&handler);
    ASSERT_EQ(mgr.StartTimer(nId, 100), 0);
    TeskManualTime::Advance(250);
    EXPECT_EQ(m_rec.Take().size(), 2u);

    // The engine's re-arm: destroy, create only when destroy said -1, start under the id held.
    const uint32_t nOld = nId;
    if (mgr.DestroyTimer(nId) == -1) nId = mgr.CreateTimer(&handler);
    ASSERT_NE(nId, kBadId);
    EXPECT_NE(nId, nOld) << "ids are never reused";
    ASSERT_EQ(mgr.StartTimer(nId, 40), 0);  // at 1250
    EXPECT_EQ(mgr.TimerCount(), 1u);

    TeskManualTime::Advance(200);
    EXPECT_EQ(m_rec.Take(), (std::vector<Fire>{{1, nId, 1290}, {1, nId, 1330}, {1, nId, 1370}, {1, nId, 1410},
                                               {1, nId, 1450}}));
    EXPECT_EQ(mgr.DestroyTimer(nOld), -2);
    EXPECT_EQ(mgr.StartTimer(nOld, 10), -1);
}

TEST_F(ManualTimerTest, RefusesBadArguments) {
    TestHandler handler(&m_rec, 1);
    TeskTimerMgr mgr;
    EXPECT_EQ(mgr.CreateTimer(nullptr), kBadId);
    const uint32_t nId = mgr.CreateTimer(&handler);
    struct Case {
        uint32_t nId;
        int32_t nPeriod;
        int nExpected;
    };
    for (const Case& c : {Case{nId + 1, 10, -1}, Case{kBadId, 10, -1}, Case{nId, 0, -2}, Case{nId, -5, -2}}) {
        EXPECT_EQ(mgr.StartTimer(c.nId, c.nPeriod), c.nExpected) << "id " << c.nId << " period " << c.nPeriod;
    }
    EXPECT_EQ(mgr.DestroyTimer(nId + 1), -2);
    EXPECT_EQ(mgr.DestroyTimer(nId), -1);
    EXPECT_EQ(mgr.DestroyTimer(nId), -2);
    EXPECT_EQ(mgr.TimerCount(), 0u);
}

TEST_F(ManualTimerTest, AdvanceFiresEveryManagerInTimeOrder) {
    TestHandler first(&m_rec, 1), second(&m_rec, 2);
    TeskTimerMgr mgrFirst, mgrSecond;
    const uint32_t nFirst = mgrFirst.CreateTimer(&first);
    const uint32_t nSecond = mgrSecond.CreateTimer(&second);
    ASSERT_EQ(mgrSecond.StartTimer(nSecond, 50), 0);
    ASSERT_EQ(mgrFirst.StartTimer(nFirst, 30), 0);
    TeskManualTime::Advance(140);
    EXPECT_EQ(m_rec.Take(), (std::vector<Fire>{{1, nFirst, 1030}, {2, nSecond, 1050}, {1, nFirst, 1060},
                                               {1, nFirst, 1090}, {2, nSecond, 1100}, {1, nFirst, 1120}}));
}

// A callback may call its manager: it destroys its own timer (which returns at once) and arms a
// replacement, counted from the callback's own due time.
TEST_F(ManualTimerTest, CallbackDestroysItsOwnTimerAndArmsAnother) {
    TestHandler handler(&m_rec, 1);
    TeskTimerMgr mgr;
    const uint32_t nFirst = mgr.CreateTimer(&handler);
    uint32_t nSecond = kBadId;
    int nDestroyResult = 0;
    handler.m_fnHook = [&](uint32_t nId) {
        if (nId != nFirst) return;
        nDestroyResult = mgr.DestroyTimer(nId);
        nSecond = mgr.CreateTimer(&handler);
        EXPECT_EQ(mgr.StartTimer(nSecond, 25), 0);
    };
    ASSERT_EQ(mgr.StartTimer(nFirst, 100), 0);
    TeskManualTime::Advance(200);
    EXPECT_EQ(nDestroyResult, -1);
    EXPECT_EQ(m_rec.Take(), (std::vector<Fire>{{1, nFirst, 1100}, {1, nSecond, 1125}, {1, nSecond, 1150},
                                               {1, nSecond, 1175}, {1, nSecond, 1200}}));
    EXPECT_EQ(mgr.TimerCount(), 1u);
}

// The callback runs on another thread and is held there while a third thread destroys the
// timer: DestroyTimer must not return before the callback ended, and nothing fires afterwards.
TEST_F(ManualTimerTest, DestroyTimerWaitsForTheRunningCallback) {
    TestHandler handler(&m_rec, 1);
    TeskTimerMgr mgr;
    const uint32_t nId = mgr.CreateTimer(&handler);
    Gate entered, release;
    std::atomic<bool> bDestroyReturned{false};
    std::atomic<bool> bReturnedDuringCallback{false};
    handler.m_fnHook = [&](uint32_t) {
        entered.Open();
        release.Wait();
        bReturnedDuringCallback = bDestroyReturned.load();
    };
    ASSERT_EQ(mgr.StartTimer(nId, 10), 0);
    std::thread advancer([] { TeskManualTime::Advance(10); });
    ASSERT_TRUE(entered.Wait());

    int nResult = 0;
    std::thread destroyer([&] {
        nResult = mgr.DestroyTimer(nId);
        bDestroyReturned = true;
    });
    ASSERT_TRUE(WaitUntil([&] { return mgr.TimerCount() == 0; }));  // removed, now waiting
    EXPECT_FALSE(bDestroyReturned.load());
    release.Open();
    destroyer.join();
    advancer.join();
    EXPECT_EQ(nResult, -1);
    EXPECT_FALSE(bReturnedDuringCallback.load());

    TeskManualTime::Advance(100);
    EXPECT_EQ(m_rec.Count(), 1u);
}

// Timers pending when manual time comes in keep their remaining time, and again on the way back.
TEST(TimerTimeBase, PendingTimersKeepTheirRemainingTimeAcrossInstall) {
    Recorder rec;
    TestHandler handler(&rec, 1);
    TeskTimerMgr mgr;
    const uint32_t nId = mgr.CreateTimer(&handler);
    constexpr int32_t kHourMs = 3600 * 1000;
    ASSERT_EQ(mgr.StartTimer(nId, kHourMs), 0);  // real time
    TeskManualTime::Install(0);
    TeskManualTime::Uninstall();
    TeskManualTime::Install(0);
    TeskManualTime::Advance(kHourMs - 60 * 1000);  // the real time spent here stays far below a minute
    EXPECT_EQ(rec.Count(), 0u);
    TeskManualTime::Advance(60 * 1000);
    EXPECT_EQ(rec.Count(), 1u);
    TeskManualTime::Uninstall();
}

// A manager needs no thread while manual time is installed (a fuzzer makes one per input); a timer
// armed then fires on the manager's own thread once real time returns.
TEST(TimerTimeBase, ATimerArmedUnderManualTimeFiresOnTheManagerThreadOnceRealTimeReturns) {
    Recorder rec;
    TestHandler handler(&rec, 1);
    TeskTimerMgr mgr;
    TeskManualTime::Install(0);
    const uint32_t nId = mgr.CreateTimer(&handler);
    ASSERT_EQ(mgr.StartTimer(nId, 5), 0);
    TeskManualTime::Advance(5);
    EXPECT_EQ(rec.Count(), 1u);
    EXPECT_EQ(handler.m_lastThread.load(), std::this_thread::get_id());
    TeskManualTime::Uninstall();
    // The handler notes its thread after the fire is recorded: wait for the note.
    EXPECT_TRUE(WaitUntil([&] { return handler.m_lastThread.load() != std::this_thread::get_id(); }));
    EXPECT_GT(rec.Count(), 1u);
}

// Real time: callbacks come on the manager's own thread; a callback destroying its own timer
// returns at once; a manager destroyed with a running timer ends its thread.
TEST(RealTimer, FiresOnTheManagerThreadAndDestroysItselfFromItsCallback) {
    ASSERT_FALSE(TeskManualTime::IsInstalled());
    Recorder rec, recBusy;
    TestHandler handler(&rec, 1), busy(&recBusy, 2);
    Gate done;
    int nDestroyResult = 0;
    {
        TeskTimerMgr mgr;
        const uint32_t nId = mgr.CreateTimer(&handler);
        handler.m_fnHook = [&](uint32_t nFired) {
            if (rec.Count() == 3) {
                nDestroyResult = mgr.DestroyTimer(nFired);
                done.Open();
            }
        };
        ASSERT_EQ(mgr.StartTimer(nId, 2), 0);
        ASSERT_TRUE(done.Wait());
        EXPECT_EQ(nDestroyResult, -1);
        EXPECT_EQ(mgr.TimerCount(), 0u);
        EXPECT_NE(handler.m_lastThread.load(), std::this_thread::get_id());
        EXPECT_EQ(rec.Count(), 3u);

        const uint32_t nBusy = mgr.CreateTimer(&busy);
        ASSERT_EQ(mgr.StartTimer(nBusy, 1), 0);
        ASSERT_TRUE(WaitUntil([&] { return recBusy.Count() > 0; }));
    }  // destroyed while its timer runs
}

}  // namespace
