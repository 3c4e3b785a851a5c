// The kinds of shell input behind ShellInput::Make; the folder's own (shell/Input.h is the
// interface).
//
// Threads: as ShellInput.
#pragma once

#include <cstdio>
#include <functional>
#include <memory>

#include "output/LineWriter.h"
#include "shell/Input.h"

namespace Console {

#if !defined(_WIN32)
// Lines from a pipe or a file.
std::unique_ptr<ShellInput> MakePlainInput(std::function<int()> fnSignal);
#endif
#if defined(VOXLANE_HAVE_LIBEDIT)
// The line editor on a terminal.
std::unique_ptr<ShellInput> MakeEditorInput(std::FILE* pPromptFile, LineWriter* pOutput,
                                            std::function<int()> fnSignal);
#endif

}  // namespace Console
