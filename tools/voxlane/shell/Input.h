// ShellInput: where the shell's lines come from.
//
// - On a terminal (Linux): a line editor (libedit) with emacs keys and history. While the prompt
//   shows, the run's output is held (LineWriter::Hold) and printed above the prompt as it comes,
//   then the prompt and the typed text are drawn again: output never lands in what is typed.
//   ^C drops the typed text and gives a fresh prompt; ^D on an empty line ends the shell.
// - Otherwise (a pipe or a file; Linux): plain lines read with poll, so that a signal wakes the
//   shell while it waits for input.
// - On Windows: plain lines from std::cin.
//
// Threads: Read and the destructor on the main thread; Wake on any thread (the signal watcher).
#pragma once

#include <cstdio>
#include <functional>
#include <memory>
#include <string>

#include "output/LineWriter.h"

namespace Console {

enum class ShellRead {
    Line,       // *pLine holds a line
    Cancelled,  // ^C at the prompt: the typed text is dropped
    Woken,      // a signal woke the shell (ask the runner which)
    End,        // the end of the input (^D)
};

class ShellInput {
public:
    virtual ~ShellInput() = default;
    virtual ShellRead Read(std::string* pLine) = 0;
    // Wakes a Read that waits (any thread).
    virtual void Wake() = 0;

    // bEditor: stdin is a terminal. pPromptFile: where the prompt and the editor write.
    // pOutput: the run's output, held while the prompt shows when it goes to a terminal (else
    // null). fnSignal: the signal the shell has to deal with, 0 for none.
    static std::unique_ptr<ShellInput> Make(bool bEditor, std::FILE* pPromptFile, LineWriter* pOutput,
                                            std::function<int()> fnSignal);
};

}  // namespace Console
