// The live progress line as a signal handler sees it: the descriptor it shows on and its
// length, in lock-free atomics, so that a handler that ends the console at once (a second ^C)
// can wipe it first instead of leaving the terminal's next prompt on an unterminated line.
// Once wiped, the console writes nothing more: every write of the output (LineWriter) is
// bracketed by EnterWrite and LeaveWrite, and the wipe waits (a little) for the writes under
// way, so that no redrawn progress line lands after it.
//
// Threads: NoteLiveLine, EnterWrite and LeaveWrite on any thread; WipeLiveLine in a signal
// handler (it only uses atomics, write() and nanosleep()).
#pragma once

#include <cstddef>
#include <cstdio>

namespace Console {

// The progress line on pFile is now nLength characters long; 0: none shows.
void NoteLiveLine(std::FILE* pFile, size_t nLength);

// Around each write of the output: false once the line was wiped (then write nothing, and call
// no LeaveWrite).
bool EnterWrite();
void LeaveWrite();

// Ends the output: waits up to 100 ms for the writes under way, then wipes the line that shows
// (a carriage return, blanks over it, a carriage return). Safe in a signal handler. Does nothing
// on Windows.
void WipeLiveLine();

}  // namespace Console
