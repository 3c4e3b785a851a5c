// Whether a standard stream is a terminal (for the live progress line and the shell's prompt).
// Any thread.
#pragma once

#include <cstdio>

namespace Console {

bool IsTerminal(std::FILE* pFile);

}  // namespace Console
