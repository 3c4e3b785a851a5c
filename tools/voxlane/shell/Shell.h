// The console's interactive shell: reads scenario steps line by line and runs each at once,
// plus "help", "summary" and "quit". A bad line gets its message and the shell goes on; the
// exit code is then 2 (bad usage), as for a bad line of a scenario file. A step that ^C cancels
// neither held nor failed: the exit code is then 130, as for a run that SIGINT ended.
//
// Keys (on a terminal): emacs-style line editing and history (up and down arrows); ^C while a
// step runs cancels the step and gives the prompt back, ^C at the prompt drops the typed text;
// ^D on an empty line ends the shell. SIGTERM ends the shell as it ends a run. With --json the
// help, the greeting and the prompt go to stderr, so stdout holds JSON only.
//
// Threads: Run on the console's main thread; Wake on any thread (the signal watcher).
#pragma once

#include <memory>

#include "output/Output.h"
#include "run/Runner.h"
#include "shell/Input.h"

namespace Console {

class ConsoleShell {
public:
    // bJson: the output is JSON. The prompt and the line editor are used when stdin is a terminal.
    ConsoleShell(ConsoleRunner* pRunner, IConsoleOutput* pOutput, bool bJson);

    // Runs until "quit", the end of the input or SIGTERM; gives the exit code.
    int Run();
    // A signal came: wakes the shell if it waits for a line.
    void Wake();

private:
    // Takes back a SIGINT (the step it cut short has ended); true while the shell goes on (false
    // for SIGTERM).
    bool DealWithSignal(int nSignal);

    ConsoleRunner* const m_pRunner;
    IConsoleOutput* const m_pOutput;
    const bool m_bJson;
    std::unique_ptr<ShellInput> m_pInput;
};

}  // namespace Console
