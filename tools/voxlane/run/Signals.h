// ConsoleSignals: SIGINT and SIGTERM for the console. The handler does only what is safe in a
// handler: it notes the signal in a lock-free atomic and writes one byte to a pipe (the
// self-pipe); a watcher thread reads the pipe and hands each signal to the console (the runner
// ends its waits, the shell wakes up). A second signal while the first is still being dealt
// with ends the process at once with 128 + the signal (130 for SIGINT), after wiping the live
// progress line off the terminal (output/LiveLine.h). SIGPIPE is ignored, so that a closed
// output is a write error the console reports.
//
// On Windows nothing is installed (the console keeps the system's Ctrl-C).
//
// Threads: construction and destruction on the main thread (one object at a time); the
// callback runs on the watcher thread; Acknowledge on any thread.
#pragma once

#include <functional>
#include <thread>

namespace Console {

class ConsoleSignals {
public:
    explicit ConsoleSignals(std::function<void(int)> fnSignal);
    ~ConsoleSignals();  // restores the default handlers and ends the watcher
    ConsoleSignals(const ConsoleSignals&) = delete;
    ConsoleSignals& operator=(const ConsoleSignals&) = delete;

    // The last signal has been dealt with (the shell cancelled its step): the next SIGINT is a
    // first one again instead of ending the process.
    static void Acknowledge();

private:
    void Watch();

    std::function<void(int)> m_fnSignal;
    int m_nPipe[2] = {-1, -1};
    std::thread m_thread;
};

}  // namespace Console
