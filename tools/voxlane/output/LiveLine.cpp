#include "output/LiveLine.h"

#include <atomic>

#if !defined(_WIN32)
#  include <time.h>
#  include <unistd.h>
#endif

namespace Console {

namespace {

std::atomic<int> g_nFd{-1};
std::atomic<size_t> g_nLength{0};
std::atomic<bool> g_bEnded{false};
std::atomic<int> g_nWriting{0};
static_assert(std::atomic<int>::is_always_lock_free && std::atomic<size_t>::is_always_lock_free &&
                  std::atomic<bool>::is_always_lock_free,
              "a signal handler uses them");

}  // namespace

void NoteLiveLine(std::FILE* pFile, size_t nLength) {
#if !defined(_WIN32)
    g_nLength.store(0);
    g_nFd.store(fileno(pFile));
    g_nLength.store(nLength);
#else
    (void)pFile;
    (void)nLength;
#endif
}

bool EnterWrite() {
    // Announced before the look at g_bEnded, which the wipe sets before it looks at g_nWriting:
    // either the writer sees the end, or the wipe waits for the writer.
    g_nWriting.fetch_add(1);
    if (!g_bEnded.load()) return true;
    g_nWriting.fetch_sub(1);
    return false;
}

void LeaveWrite() { g_nWriting.fetch_sub(1); }

void WipeLiveLine() {
#if !defined(_WIN32)
    g_bEnded.store(true);
    // A write interrupted on the handler's own thread never finishes: wait only so long.
    for (int i = 0; i < 100 && g_nWriting.load() > 0; ++i) {
        const struct timespec pause = {0, 1000000};
        nanosleep(&pause, nullptr);
    }
    const int nFd = g_nFd.load();
    size_t nLeft = g_nLength.load();
    if (nFd < 0 || nLeft == 0) return;
    static const char kBlanks[] = "                                                                ";
    bool bOk = write(nFd, "\r", 1) == 1;
    while (bOk && nLeft > 0) {
        const size_t nChunk = nLeft < sizeof kBlanks - 1 ? nLeft : sizeof kBlanks - 1;
        bOk = write(nFd, kBlanks, nChunk) == static_cast<ssize_t>(nChunk);
        nLeft -= nChunk;
    }
    if (bOk) {
        const ssize_t nWritten = write(nFd, "\r", 1);
        (void)nWritten;
    }
#endif
}

}  // namespace Console
