// The console's command line: the subcommands talk, broadcast, d2d, run and shell with their
// options (CLI11), checked and turned into a run. Bad usage gives one line on stderr and exit
// code 2.
//
// Threads: the main thread.
#pragma once

namespace Console {

// The whole console: parses, runs, and gives the process exit code (0, 1 or 2).
int ConsoleMain(int argc, char** argv);

}  // namespace Console
