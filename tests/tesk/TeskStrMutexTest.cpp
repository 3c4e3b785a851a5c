#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>

#include "tesk/TeskMutex.h"
#include "tesk/TeskStr.h"

namespace {

using tesk::TeskMutex;
using tesk::TeskMutexGuard;
using tesk::TeskStr;

TEST(TeskStr, StrcpyXStaysInBoundsAndTerminates) {
    struct Case {
        const char* pszName;
        size_t nSize;
        const char* pszSrc;
        const char* pszExpected;  // null: dst untouched
    };
    // The size counts the terminator: "abc" needs 4, and with size 3 only "ab" and the terminating
    // zero are written.
    const Case cases[] = {
        {"size 0 writes nothing", 0, "abc", nullptr},
        {"size 1 gives empty", 1, "abc", ""},
        {"exact fit", 4, "abc", "abc"},
        {"one short truncates", 3, "abc", "ab"},
        {"roomy", 8, "abc", "abc"},
        {"null src copies empty", 8, nullptr, ""},
        {"empty src", 4, "", ""},
    };
    for (const Case& c : cases) {
        char buf[16];
        // The '#' filler marks untouched bytes, so any write beyond nSize shows up in the loop
        // below.
        std::memset(buf, '#', sizeof(buf));
        EXPECT_EQ(TeskStr::strcpy_x(buf, c.nSize, c.pszSrc), buf) << c.pszName;
        if (c.pszExpected == nullptr) {
            EXPECT_EQ(buf[0], '#') << c.pszName;
        } else {
            EXPECT_STREQ(buf, c.pszExpected) << c.pszName;
        }
        for (size_t i = c.nSize; i < sizeof(buf); ++i) {
            ASSERT_EQ(buf[i], '#') << c.pszName << ": byte " << i << " written past the bound";
        }
    }
    EXPECT_EQ(TeskStr::strcpy_x(nullptr, 8, "abc"), nullptr);
}

TEST(TeskStr, StrcmpTreatsNullAsEmpty) {
    struct Case {
        const char* a;
        const char* b;
        int nSign;
    };
    // The "\x80" case requires bytes to be compared as unsigned: 128 is above 'a' (97), while a
    // signed char would make it -128 and turn the sign around.
    for (const Case& c : {Case{nullptr, nullptr, 0}, Case{nullptr, "", 0}, Case{"", nullptr, 0},
                          Case{nullptr, "a", -1}, Case{"a", nullptr, 1}, Case{"a", "a", 0}, Case{"a", "b", -1},
                          Case{"b", "a", 1}, Case{"ab", "a", 1}, Case{"\x80", "a", 1}}) {
        const int nResult = TeskStr::strcmp(c.a, c.b);
        // Reduces the result to -1, 0 or 1, since only its sign is being tested, not its size.
        EXPECT_EQ((nResult > 0) - (nResult < 0), c.nSign)
            << (c.a ? c.a : "(null)") << " vs " << (c.b ? c.b : "(null)");
    }
}

// Re-entry is what the thread-safety analysis cannot model: it takes the inner lock for a double lock.
void LockAgainWhileHeld(TeskMutex& mutex) TESK_NO_THREAD_SAFETY_ANALYSIS {
    TeskMutexGuard inner(&mutex);  // same thread: no deadlock
    EXPECT_TRUE(mutex.TryLock());
    // Pairs with the TryLock above; the guard then gives back its own level, leaving just the
    // caller's lock.
    mutex.Unlock();
}

TEST(TeskMutex, OwnerMayLockAgainOthersWaitForTheLastUnlock) {
    TeskMutex mutex;
    // The probe needs its own thread because the owner's TryLock would succeed. It unlocks what it
    // gets, and the join makes bGot readable before the return.
    auto tryFromOtherThread = [&mutex] {
        bool bGot = false;
        std::thread([&] {
            if (mutex.TryLock()) {
                bGot = true;
                mutex.Unlock();
            }
        }).join();
        return bGot;
    };
    {
        TeskMutexGuard outer(&mutex);
        LockAgainWhileHeld(mutex);
        // Two nested locks have been released by now, yet the outer guard must still keep the
        // other thread out.
        EXPECT_FALSE(tryFromOtherThread()) << "still held once";
    }
    EXPECT_TRUE(tryFromOtherThread());
}

// With debug checks on, AssertHeld stops a thread that does not hold the mutex (any more).
TEST(TeskMutex, AssertHeldStopsAThreadThatDoesNotHoldIt) {
    TeskMutex mutex;
    {
        TeskMutexGuard outer(&mutex);
        mutex.AssertHeld();
        LockAgainWhileHeld(mutex);
        mutex.AssertHeld();  // still held once
    }
#if GTEST_HAS_DEATH_TEST
    if (!TESK_DEBUG_CHECKS_ON) GTEST_SKIP() << "debug checks are off in this build";
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(mutex.AssertHeld(), "check failed: .*get_id");
#endif
}

}  // namespace
