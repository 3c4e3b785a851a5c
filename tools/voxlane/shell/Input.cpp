/*
 * Picks the line source at compile time and then by bEditor. Windows gets a std::cin reader that
 * ignores every argument; elsewhere bEditor chooses the libedit editor if it is built in, and all
 * other cases fall to plain reading.
 */
#include "shell/Input.h"

#include <iostream>

#include "shell/Inputs.h"

namespace Console {

namespace {

#if defined(_WIN32)

// Plain lines from std::cin.
class StreamInput : public ShellInput {
public:
    ShellRead Read(std::string* pLine) override {
        return std::getline(std::cin, *pLine) ? ShellRead::Line : ShellRead::End;
    }
    // Has no effect on a getline that waits, and this Read never gives Woken.
    void Wake() override {}
};

#endif

}  // namespace

std::unique_ptr<ShellInput> ShellInput::Make(bool bEditor, std::FILE* pPromptFile, LineWriter* pOutput,
                                             std::function<int()> fnSignal) {
#if defined(_WIN32)
    (void)bEditor;
    (void)pPromptFile;
    (void)pOutput;
    (void)fnSignal;
    return std::make_unique<StreamInput>();
#else
#  if defined(VOXLANE_HAVE_LIBEDIT)
    if (bEditor) return MakeEditorInput(pPromptFile, pOutput, std::move(fnSignal));
#  else
    (void)bEditor;
    (void)pPromptFile;
    (void)pOutput;
#  endif
    return MakePlainInput(std::move(fnSignal));
#endif
}

}  // namespace Console
