/*
 * Carries SIGINT and SIGTERM from the handler over a pipe to a watcher thread, which may run
 * ordinary code in the callback. g_nPending tells a first signal from a second one until
 * Acknowledge clears it. The Windows branch has empty methods and starts no thread.
 */
#include "run/Signals.h"

#include "output/LiveLine.h"

#if !defined(_WIN32)
#  include <fcntl.h>
#  include <signal.h>
#  include <unistd.h>

#  include <atomic>
#  include <cerrno>
#endif

namespace Console {

#if !defined(_WIN32)

namespace {

// Shared with the handler: lock-free atomics and a descriptor set before it is installed.
std::atomic<int> g_nPending{0};
std::atomic<int> g_nPipeWrite{-1};
static_assert(std::atomic<int>::is_always_lock_free, "the handler needs a lock-free atomic");

extern "C" void OnSignal(int nSignal) {
    // The exchange stores the new signal and gives the old one in a single step: 0 means nothing
    // was pending.
    if (g_nPending.exchange(nSignal) != 0) {
        WipeLiveLine();  // else the terminal's next prompt lands on the progress line
        _exit(128 + nSignal);
    }
    // The handler may interrupt code that is about to read errno, and write can change it.
    const int nSavedErrno = errno;
    const unsigned char cSignal = static_cast<unsigned char>(nSignal);
    const int nFd = g_nPipeWrite.load();
    if (nFd >= 0) {
        const ssize_t nWritten = write(nFd, &cSignal, 1);
        (void)nWritten;
    }
    errno = nSavedErrno;
}

void Install(void (*pfnHandler)(int)) {
    struct sigaction action {};
    action.sa_handler = pfnHandler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

}  // namespace

ConsoleSignals::ConsoleSignals(std::function<void(int)> fnSignal) : m_fnSignal(std::move(fnSignal)) {
    // Without a pipe no handler is installed and no thread starts; the destructor sees that from
    // the thread not being joinable.
    if (pipe(m_nPipe) != 0) return;
    fcntl(m_nPipe[0], F_SETFD, FD_CLOEXEC);
    fcntl(m_nPipe[1], F_SETFD, FD_CLOEXEC);
    g_nPending.store(0);
    g_nPipeWrite.store(m_nPipe[1]);
    signal(SIGPIPE, SIG_IGN);
    m_thread = std::thread([this] { Watch(); });
    Install(&OnSignal);
}

ConsoleSignals::~ConsoleSignals() {
    if (!m_thread.joinable()) return;
    // The order matters: the handlers go first, then the descriptor is withdrawn, and the pipe is
    // closed only after the watcher has ended.
    Install(SIG_DFL);
    g_nPipeWrite.store(-1);
    // No signal has the number 0, so a zero byte can tell Watch to return.
    const unsigned char cStop = 0;
    const ssize_t nWritten = write(m_nPipe[1], &cStop, 1);
    (void)nWritten;
    m_thread.join();
    close(m_nPipe[0]);
    close(m_nPipe[1]);
}

void ConsoleSignals::Watch() {
    for (;;) {
        unsigned char cSignal = 0;
        const ssize_t nRead = read(m_nPipe[0], &cSignal, 1);
        if (nRead < 0 && errno == EINTR) continue;
        if (nRead <= 0 || cSignal == 0) return;
        m_fnSignal(cSignal);
    }
}

void ConsoleSignals::Acknowledge() { g_nPending.store(0); }

#else

ConsoleSignals::ConsoleSignals(std::function<void(int)> fnSignal) : m_fnSignal(std::move(fnSignal)) {}
ConsoleSignals::~ConsoleSignals() = default;
void ConsoleSignals::Watch() {}
void ConsoleSignals::Acknowledge() {}

#endif

}  // namespace Console
