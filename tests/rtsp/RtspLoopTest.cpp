// The event loop's inputs and timers, driven on the test's own thread (the loop is never
// started: each g_main_context_iteration is one turn of it), on pipes.
#include <fcntl.h>
#include <glib.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "RtspLoop.h"

namespace {

struct Pipe {
    int fd[2] = {-1, -1};
    Pipe() { EXPECT_EQ(pipe2(fd, O_NONBLOCK | O_CLOEXEC), 0); }
    ~Pipe() {
        close(fd[0]);
        close(fd[1]);
    }
    void Put() { EXPECT_EQ(write(fd[1], "x", 1), 1); }
    void Take() {
        char c;
        EXPECT_EQ(read(fd[0], &c, 1), 1);
    }
};

class RtspLoopTest : public ::testing::Test {
protected:
    void Turn() { g_main_context_iteration(m_loop.Context(), FALSE); }
    // The descriptors GLib polls for the loop's context at the next turn.
    int PolledDescriptors() {
        GMainContext* pContext = m_loop.Context();
        EXPECT_TRUE(g_main_context_acquire(pContext));
        gint nPriority = 0, nTimeout = 0;
        g_main_context_prepare(pContext, &nPriority);
        const int n = g_main_context_query(pContext, nPriority, &nTimeout, nullptr, 0);
        g_main_context_release(pContext);
        return n;
    }
    Rtsp::RtspLoop m_loop;
};

// Level-triggered while enabled, nothing while off, again once on; a callback may unwatch itself.
TEST_F(RtspLoopTest, InputRunsWhileReadableAndEnabledAndMayUnwatchItself) {
    Pipe a, b;
    int nA = 0, nB = 0;
    Rtsp::RtspLoop::Token nTokenB = 0;
    const Rtsp::RtspLoop::Token nTokenA = m_loop.WatchInput(a.fd[0], [&] { ++nA; });
    nTokenB = m_loop.WatchInput(b.fd[0], [&] {
        ++nB;
        m_loop.Unwatch(nTokenB);
    });
    ASSERT_NE(nTokenA, 0u);
    ASSERT_NE(nTokenB, 0u);
    EXPECT_NE(nTokenA, nTokenB);
    Turn();
    EXPECT_EQ(nA, 0);
    a.Put();
    b.Put();
    Turn();
    Turn();
    EXPECT_EQ(nA, 2) << "still readable: called each turn";
    EXPECT_EQ(nB, 1) << "unwatched from its own callback";
    EXPECT_EQ(nTokenB, 0u);
    m_loop.SetInputEnabled(nTokenA, false);
    Turn();
    EXPECT_EQ(nA, 2);
    m_loop.SetInputEnabled(nTokenA, true);
    Turn();
    EXPECT_EQ(nA, 3);
    a.Take();
    Turn();
    EXPECT_EQ(nA, 3);
    Rtsp::RtspLoop::Token nUnknown = 12345;
    m_loop.Unwatch(nUnknown);  // a token that is not there: nothing
    EXPECT_EQ(m_loop.WatchInput(-1, [] {}), 0u);
}

// Due in order, again every period; a callback may cancel itself or another.
TEST_F(RtspLoopTest, TimersFireInDueOrderRepeatAndMayBeCancelledFromAnyCallback) {
    std::vector<char> vecFired;
    Rtsp::RtspLoop::Token nSlow = m_loop.AddTimer(30, [&] { vecFired.push_back('s'); });
    Rtsp::RtspLoop::Token nOnce = 0;
    nOnce = m_loop.AddTimer(10, [&] {
        vecFired.push_back('o');
        m_loop.CancelTimer(nOnce);
    });
    Rtsp::RtspLoop::Token nRepeat = m_loop.AddTimer(5, [&] { vecFired.push_back('r'); });
    const gint64 nEnd = g_get_monotonic_time() + 2000000;  // bounded: 2 s at most
    auto count = [&](char c) { return std::count(vecFired.begin(), vecFired.end(), c); };
    while ((count('s') < 2 || count('r') < 4) && g_get_monotonic_time() < nEnd)
        g_main_context_iteration(m_loop.Context(), TRUE);
    m_loop.CancelTimer(nSlow);
    m_loop.CancelTimer(nRepeat);
    EXPECT_EQ(nSlow, 0u);
    const std::string strFired(vecFired.begin(), vecFired.end());
    EXPECT_EQ(strFired.find('r'), 0u) << strFired;
    EXPECT_LT(strFired.find('o'), strFired.find('s')) << strFired;
    EXPECT_EQ(count('o'), 1) << strFired;
    EXPECT_GE(count('s'), 2) << strFired;  // again, a period after its first
    EXPECT_GE(count('r'), 4) << strFired;
    const size_t nFired = vecFired.size();
    g_usleep(40000);
    Turn();
    EXPECT_EQ(vecFired.size(), nFired) << "cancelled timers fired";
}

// A turn polls the loop's own few descriptors, however many inputs and timers the sessions
// hold: with a GLib source each, it polled every one of them at every wake-up.
TEST_F(RtspLoopTest, ATurnPollsTheSameFewDescriptorsHoweverManyInputsAreWatched) {
    const int nBase = PolledDescriptors();
    std::vector<std::unique_ptr<Pipe>> vecPipes;
    std::vector<Rtsp::RtspLoop::Token> vecTokens;
    int nCalls = 0;
    for (int i = 0; i < 300; ++i) {
        vecPipes.push_back(std::make_unique<Pipe>());
        vecTokens.push_back(m_loop.WatchInput(vecPipes.back()->fd[0], [&] { ++nCalls; }));
        vecTokens.push_back(m_loop.AddTimer(60000, [&] { ++nCalls; }));
    }
    EXPECT_EQ(PolledDescriptors(), nBase);
    vecPipes[123]->Put();
    Turn();
    EXPECT_EQ(nCalls, 1);
    for (size_t i = 0; i < vecTokens.size(); ++i) {
        if (i % 2 == 0) m_loop.Unwatch(vecTokens[i]);
        else m_loop.CancelTimer(vecTokens[i]);
    }
}

}  // namespace
