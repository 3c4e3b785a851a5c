/*
 * Turns a wake from another thread into something poll can see: Wake writes a byte, WaitForInput
 * polls stdin and the pipe together, and Drain empties the pipe so that old wakes are not reported
 * again.
 */
#include "shell/WakePipe.h"

#if !defined(_WIN32)

#  include <fcntl.h>
#  include <poll.h>
#  include <unistd.h>

#  include <cerrno>

namespace Console {

WakePipe::WakePipe() {
    if (pipe(m_nFd) != 0) return;
    for (int nFd : m_nFd) {
        // Both ends must not block: Drain reads until the empty pipe gives an error, and Wake must
        // return even when the pipe is full.
        fcntl(nFd, F_SETFL, fcntl(nFd, F_GETFL) | O_NONBLOCK);
        fcntl(nFd, F_SETFD, FD_CLOEXEC);
    }
}

WakePipe::~WakePipe() {
    for (int nFd : m_nFd) {
        if (nFd >= 0) close(nFd);
    }
}

void WakePipe::Wake() {
    const char c = 1;
    const ssize_t nWritten = write(m_nFd[1], &c, 1);  // a full pipe is awake already
    (void)nWritten;
}

void WakePipe::Drain() {
    char buf[64];
    while (read(m_nFd[0], buf, sizeof buf) > 0) {
    }
}

bool WaitForInput(WakePipe* pWake) {
    for (;;) {
        struct pollfd lstFd[2] = {{STDIN_FILENO, POLLIN, 0}, {pWake->ReadEnd(), POLLIN, 0}};
        const int nReady = poll(lstFd, 2, -1);
        if (nReady < 0) {
            if (errno == EINTR) continue;
            return true;  // let the read report it
        }
        // The pipe is looked at first, so a wake wins over ready input, which stays unread for the
        // next call.
        if ((lstFd[1].revents & POLLIN) != 0) {
            pWake->Drain();
            return false;
        }
        // Any event counts, not just POLLIN: a hangup has to reach the read, which then finds the
        // end.
        if (lstFd[0].revents != 0) return true;
    }
}

}  // namespace Console

#endif
