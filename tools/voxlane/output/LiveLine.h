// The live progress line as a signal handler sees it: the descriptor it shows on and its
// length, in lock-free atomics, so that a handler that ends the console at once (a second ^C)
// can wipe it first instead of leaving the terminal's next prompt on an unterminated line.
//
// Threads: NoteLiveLine on any thread (the output, under its own lock); WipeLiveLine in a
// signal handler (it only loads atomics and calls write()).
#pragma once

#include <cstddef>
#include <cstdio>

namespace Console {

// The progress line on pFile is now nLength characters long; 0: none shows.
void NoteLiveLine(std::FILE* pFile, size_t nLength);

// Wipes the line that shows (a carriage return, blanks over it, a carriage return); nothing
// when none shows. Safe in a signal handler. Does nothing on Windows.
void WipeLiveLine();

}  // namespace Console
