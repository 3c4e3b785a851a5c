#include "output/LiveLine.h"

#include <atomic>

#if !defined(_WIN32)
#  include <unistd.h>
#endif

namespace Console {

namespace {

std::atomic<int> g_nFd{-1};
std::atomic<size_t> g_nLength{0};
static_assert(std::atomic<int>::is_always_lock_free && std::atomic<size_t>::is_always_lock_free,
              "a signal handler reads them");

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

void WipeLiveLine() {
#if !defined(_WIN32)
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
