/*
 * Runs a read, check and execute loop: each pass takes one line from the input, deals with a
 * pending signal, then answers a shell command itself or parses the line as a step for the runner.
 * The runner holds the interrupt that the input, the loop and a running step have in common, so a
 * SIGINT has to be taken back before the next step. Every way out of Run ends in the runner's
 * Finish, which gives the exit code.
 */
#include "shell/Shell.h"

#include <csignal>
#include <cstdio>
#include <string>

#include "run/Signals.h"
#include "scenario/Parser.h"
#include "shell/Terminal.h"
#include "text/Text.h"

namespace Console {

ConsoleShell::ConsoleShell(ConsoleRunner* pRunner, IConsoleOutput* pOutput, bool bJson)
    : m_pRunner(pRunner), m_pOutput(pOutput), m_bJson(bJson) {
    const bool bEditor = IsTerminal(stdin);
    std::FILE* pPromptFile = bJson ? stderr : stdout;
    // Held while the prompt shows only where both share the terminal.
    LineWriter* pHeld = bEditor && IsTerminal(pOutput->Writer().File()) && IsTerminal(pPromptFile)
                            ? &pOutput->Writer()
                            : nullptr;
    // The callback captures the runner pointer by value, so the runner must outlive the input.
    m_pInput = ShellInput::Make(bEditor, pPromptFile, pHeld, [pRunner] { return pRunner->InterruptSignal(); });
}

// Needs the input that the constructor makes, so call it only on a fully built shell.
void ConsoleShell::Wake() { m_pInput->Wake(); }

bool ConsoleShell::DealWithSignal(int nSignal) {
    if (nSignal == 0) return true;
    if (nSignal != SIGINT) return false;
    m_pRunner->ClearInterrupt();
    ConsoleSignals::Acknowledge();
    return true;
}

int ConsoleShell::Run() {
    if (!m_pRunner->Start()) return m_pRunner->Finish();
    const bool bEditor = IsTerminal(stdin);
    std::FILE* pTextFile = m_bJson ? stderr : stdout;
    if (bEditor) {
        std::fprintf(pTextFile,
                     "Type scenario steps (talk start cam1, wait 2s, talk stop cam1, ...), help, summary or quit. "
                     "^C cancels a step, ^D ends.\n");
        std::fflush(pTextFile);
    }
    std::string strLine;
    int nLine = 0;
    for (;;) {
        const ShellRead read = m_pInput->Read(&strLine);
        if (read == ShellRead::End) break;
        // Only real lines count, so a ^C or a wake at the prompt leaves the numbers in the error
        // messages unchanged.
        if (read == ShellRead::Line) ++nLine;
        // Looked at once: a signal that comes later cuts the step short instead.
        const int nSignal = m_pRunner->InterruptSignal();
        // This may clear the runner's interrupt, which is why nSignal keeps the value for the
        // SIGINT test below.
        if (!DealWithSignal(nSignal)) break;
        if (read != ShellRead::Line) continue;
        if (nSignal == SIGINT) {  // a ^C that came with the Enter cancels the step before it starts
            std::fprintf(stderr, "voxlane shell: line %d: %s: cancelled by a signal\n", nLine,
                         EscapeText(strLine).c_str());
            continue;
        }
        const std::vector<std::string> lstWord = SplitWords(strLine);
        // A command must be the only word: "quit now" goes on to ParseStep.
        if (lstWord.size() == 1 && (lstWord[0] == "quit" || lstWord[0] == "exit")) break;
        if (lstWord.size() == 1 && lstWord[0] == "help") {
            std::fprintf(pTextFile, "%s\n", ScenarioHelp());
            std::fflush(pTextFile);
            continue;
        }
        if (lstWord.size() == 1 && lstWord[0] == "summary") {
            m_pOutput->Summary(m_pRunner->SummarySoFar());
            continue;
        }
        Step step;
        bool bEmpty = false;
        std::string strError;
        if (!ParseStep(strLine, nLine, &step, &bEmpty, &strError)) {
            // Not run; as a bad line of a scenario file it makes the exit code 2.
            std::fprintf(stderr, "voxlane shell: line %d: %s (help lists the steps)\n", nLine,
                         EscapeText(strError).c_str());
            m_pRunner->NoteBadLine();
            continue;
        }
        if (!bEmpty) m_pRunner->Execute(step);
        // Takes back the ^C that cut this step short; left pending, it would cancel the next line
        // too.
        if (!DealWithSignal(m_pRunner->InterruptSignal())) break;
    }
    return m_pRunner->Finish();
}

}  // namespace Console
