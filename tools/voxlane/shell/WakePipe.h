// WakePipe: a pipe whose read end a poll watches, so that another thread (the signal watcher)
// wakes a shell that waits for input; and the wait for input itself.
//
// Threads: Wake on any thread; the rest on the main thread. Linux only.
#pragma once

#if !defined(_WIN32)

namespace Console {

// A pipe whose read end a poll watches: Wake writes a byte from any thread.
class WakePipe {
public:
    WakePipe();
    ~WakePipe();
    WakePipe(const WakePipe&) = delete;
    WakePipe& operator=(const WakePipe&) = delete;

    int ReadEnd() const { return m_nFd[0]; }
    // Any thread.
    void Wake();
    void Drain();

private:
    int m_nFd[2] = {-1, -1};
};

// Waits until stdin can be read (true) or the pipe woke it (false).
bool WaitForInput(WakePipe* pWake);

}  // namespace Console

#endif
