// The console's interactive shell: reads scenario steps line by line and runs each at once,
// plus "help", "summary" and "quit". A bad line gets its message and the shell goes on.
//
// Threads: the console's main thread.
#pragma once

#include <istream>

#include "ConsoleOutput.h"
#include "ConsoleRunner.h"

namespace Console {

// Runs the shell until "quit" or the end of the input; gives the exit code (0 or 1).
int RunShell(ConsoleRunner* pRunner, IConsoleOutput* pOutput, std::istream& input, bool bPrompt);

}  // namespace Console
