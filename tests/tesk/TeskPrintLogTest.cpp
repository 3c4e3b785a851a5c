/*
 * Exercises the process-wide logger by swapping its output for a callback that stores each record,
 * then checking the stored fields, the return value, the level threshold and behaviour under eight
 * writing threads. The fixture installs the callback before each of its tests and afterwards puts
 * back stderr output and threshold 6. The last test uses no fixture: it captures stderr and
 * matches the text of the default output, so it depends on that restored state.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "tesk/TeskPrintLog.h"

namespace {

using tesk::TeskLogRecord;
using tesk::TeskPrintLog;

// Holds the text fields as std::string copies, so a stored line stays valid whatever happens to
// the record's character pointers after the sink returns.
struct Line {
    int64_t nTimeMs;
    uint64_t nThreadId;
    std::string strFile;
    int nLine;
    std::string strFunction;
    std::string strModule;
    int nLevel;
    std::string strMessage;
};

// Routes the logger into a vector for the test's duration; restores stderr and the default
// threshold afterwards.
class PrintLogTest : public ::testing::Test {
protected:
    // The sink is a static function, so the fixture passes itself as the context pointer and Sink
    // casts it back.
    void SetUp() override { TeskPrintLog::instance().SetSink(&PrintLogTest::Sink, this); }
    void TearDown() override {
        TeskPrintLog::instance().SetSink(nullptr, nullptr);
        TeskPrintLog::instance().SetThreshold(6);
    }
    static void Sink(void* pContext, const TeskLogRecord& r) {
        auto* self = static_cast<PrintLogTest*>(pContext);
        // The logger's lock is held: sink calls never overlap.
        if (self->m_nInSink.fetch_add(1) != 0) self->m_bOverlap = true;
        self->m_vecLines.push_back(
            {r.nTimeMs, r.nThreadId, r.pszFile, r.nLine, r.pszFunction, r.pszModule, r.nLevel, r.pszMessage});
        // Decremented only after the push_back, so the counter covers the vector write; a second
        // call entering meanwhile would read a nonzero value and set m_bOverlap.
        self->m_nInSink.fetch_sub(1);
    }

    std::vector<Line> m_vecLines;  // written by the sink under the logger's lock
    std::atomic<int> m_nInSink{0};
    std::atomic<bool> m_bOverlap{false};
};

TEST_F(PrintLogTest, HandsTheFormattedLineWithItsFieldsToTheSink) {
    using namespace std::chrono;
    // Both clock readings are cut to whole milliseconds, the unit of nTimeMs, so the inclusive
    // bounds below hold even when all three fall in the same millisecond.
    const int64_t nBefore = duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
    const int nLength = TeskPrintLog::instance().Log(TESK_FILE_NAME, 42, "Orvo::CVoxlane::Init", "", 6,
                                                     "failed,reason: %s %d", "no platform", -3);
    const int64_t nAfter = duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
    ASSERT_EQ(m_vecLines.size(), 1u);
    const Line& l = m_vecLines[0];
    EXPECT_EQ(l.strMessage, "failed,reason: no platform -3");
    // Log returns the length of the formatted message alone, here 29, without file, function or
    // level.
    EXPECT_EQ(nLength, static_cast<int>(l.strMessage.size()));
    EXPECT_EQ(l.strFile, "TeskPrintLogTest.cpp");
    EXPECT_EQ(l.nLine, 42);
    EXPECT_EQ(l.strFunction, "Orvo::CVoxlane::Init");
    EXPECT_EQ(l.strModule, "");
    EXPECT_EQ(l.nLevel, 6);
    EXPECT_GE(l.nTimeMs, nBefore);
    EXPECT_LE(l.nTimeMs, nAfter);
    EXPECT_NE(l.nThreadId, 0u);
}

TEST_F(PrintLogTest, ArgumentsLongerThanAnyBufferArriveWhole) {
    // The two angle brackets add two characters, so size 511 gives a message of 513 and size 10000
    // one of 10002.
    for (size_t nSize : {511u, 512u, 513u, 10000u}) {
        const std::string strLong(nSize, 'x');
        m_vecLines.clear();
        const int nLength = TeskPrintLog::instance().Log("f.cpp", 1, "F", "", 6, "<%s>", strLong.c_str());
        ASSERT_EQ(m_vecLines.size(), 1u);
        EXPECT_EQ(m_vecLines[0].strMessage, "<" + strLong + ">") << nSize;
        EXPECT_EQ(nLength, static_cast<int>(nSize + 2));
    }
}

TEST_F(PrintLogTest, ThresholdDropsLowerLevels) {
    struct Case {
        int nThreshold;
        int nLevel;
        bool bLogged;
    };
    TeskPrintLog& log = TeskPrintLog::instance();
    EXPECT_EQ(log.GetThreshold(), 6) << "default";
    // A level is logged when it is equal to or above the threshold: with threshold 6, level 5 is
    // dropped and level 6 passes.
    for (const Case& c : {Case{6, 4, false}, Case{6, 5, false}, Case{6, 6, true}, Case{6, 9, true},
                          Case{4, 4, true}, Case{4, 3, false}, Case{0, 0, true}, Case{9, 8, false}}) {
        log.SetThreshold(c.nThreshold);
        EXPECT_EQ(log.GetThreshold(), c.nThreshold);
        m_vecLines.clear();
        const int nResult = log.Log("f.cpp", 1, "F", "", c.nLevel, "level %d", c.nLevel);
        EXPECT_EQ(m_vecLines.size(), c.bLogged ? 1u : 0u) << "threshold " << c.nThreshold << " level " << c.nLevel;
        // "level 6" has seven characters, and every level in the table is a single digit, so a
        // logged line returns 7; a dropped one returns -1.
        EXPECT_EQ(nResult, c.bLogged ? 7 : -1);
        EXPECT_EQ(log.IsEnabled(c.nLevel), c.bLogged);
    }
}

TEST_F(PrintLogTest, ConcurrentLinesStayWhole) {
    constexpr int kThreads = 8;
    constexpr int kLines = 300;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t] {
            // Each thread gets its own letter and length, from one 'a' for thread 0 to 701 'h' for
            // thread 7, so a mixed or cut message cannot match the rebuilt text below.
            const std::string strPad(t * 100 + 1, static_cast<char>('a' + t));
            for (int n = 0; n < kLines; ++n) {
                TeskPrintLog::instance().Log("f.cpp", n, "F", "", 6, "%d:%d:%s", t, n, strPad.c_str());
            }
        });
    }
    // The vector is read below without a lock, which is sound only once every writer has been
    // joined.
    for (auto& th : threads) th.join();
    EXPECT_FALSE(m_bOverlap.load());
    ASSERT_EQ(m_vecLines.size(), static_cast<size_t>(kThreads * kLines));
    // Holds the next line number expected from each thread. Lines of different threads may
    // interleave freely, but each thread's own numbers must run 0, 1, 2 and so on.
    std::vector<int> vecNext(kThreads, 0);
    std::vector<uint64_t> vecThreadId(kThreads, 0);
    for (const Line& l : m_vecLines) {
        int t = -1, n = -1;
        // Asserted before t is used as an index, since a garbled line could otherwise reach
        // outside the vectors.
        ASSERT_EQ(std::sscanf(l.strMessage.c_str(), "%d:%d:", &t, &n), 2) << l.strMessage;
        ASSERT_TRUE(t >= 0 && t < kThreads);
        EXPECT_EQ(n, vecNext[t]++) << "lines of one thread keep their order";
        EXPECT_EQ(l.strMessage, std::to_string(t) + ":" + std::to_string(n) + ":" +
                                    std::string(t * 100 + 1, static_cast<char>('a' + t)));
        // Zero means no line of this thread has been seen yet; the first line sets the id that the
        // later ones must repeat.
        if (vecThreadId[t] == 0) vecThreadId[t] = l.nThreadId;
        EXPECT_EQ(l.nThreadId, vecThreadId[t]) << "one number per thread";
    }
    for (int a = 0; a < kThreads; ++a) {
        for (int b = a + 1; b < kThreads; ++b) EXPECT_NE(vecThreadId[a], vecThreadId[b]);
    }
}

TEST(PrintLogStderr, DefaultSinkWritesOneFormattedLine) {
    TeskPrintLog& log = TeskPrintLog::instance();
    const std::string strLong(3000, 'z');
    testing::internal::CaptureStderr();
    log.Log("Voxlane.cpp", 42, "Orvo::CVoxlane::Init", "", 6, "message %d", 7);
    log.Log("Voxlane.cpp", 43, "Orvo::CVoxlane::Init", "", 4, "dropped");
    log.Log("Voxlane.cpp", 44, "F", "", 7, "%s", strLong.c_str());
    const std::string strOut = testing::internal::GetCapturedStderr();
    const std::regex re(
        "\\d{4}-\\d{2}-\\d{2} \\d{2}:\\d{2}:\\d{2}\\.\\d{3} \\[\\d+\\] L6 Voxlane\\.cpp:42 "
        "Orvo::CVoxlane::Init: message 7\n"
        "\\d{4}-\\d{2}-\\d{2} \\d{2}:\\d{2}:\\d{2}\\.\\d{3} \\[\\d+\\] L7 Voxlane\\.cpp:44 F: z{3000}\n");
    // regex_match must cover the whole captured text, so a stray or missing line fails the test,
    // as would a cut in the 3000 'z' characters.
    EXPECT_TRUE(std::regex_match(strOut, re)) << strOut.substr(0, 200);
}

}  // namespace
