/*
 * Drives a ConsoleRunner from a text stream, one line at a time. Start comes first and Finish
 * last, even when Start fails, so the exit code is the one Finish gives. In between, a line is
 * either a word the shell answers itself or a step that ParseStep turns into a Step for Execute.
 */
#include "ConsoleShell.h"

#include <cstdio>
#include <string>

#include "ConsoleText.h"
#include "ScenarioParser.h"

namespace Console {

int RunShell(ConsoleRunner* pRunner, IConsoleOutput* pOutput, std::istream& input, bool bPrompt) {
    if (!pRunner->Start()) return pRunner->Finish();
    if (bPrompt) {
        std::printf("Type scenario steps (talk start cam1, wait 2s, talk stop cam1, ...), help, summary or quit.\n");
    }
    std::string strLine;
    int nLine = 0;
    for (;;) {
        if (bPrompt) {
            std::printf("voxlane> ");
            std::fflush(stdout);
        }
        if (!std::getline(input, strLine)) break;
        // Blank lines and the shell's own words count too, so the number in an error is the line's
        // place in the input.
        ++nLine;
        const std::vector<std::string> lstWord = SplitWords(strLine);
        if (lstWord.size() == 1 && (lstWord[0] == "quit" || lstWord[0] == "exit")) break;
        if (lstWord.size() == 1 && lstWord[0] == "help") {
            std::printf("%s\n", ScenarioHelp());
            continue;
        }
        if (lstWord.size() == 1 && lstWord[0] == "summary") {
            pOutput->Summary(pRunner->SummarySoFar());
            continue;
        }
        Step step;
        bool bEmpty = false;
        std::string strError;
        if (!ParseStep(strLine, nLine, &step, &bEmpty, &strError)) {
            std::fprintf(stderr, "voxlane: line %d: %s\n", nLine, strError.c_str());
            continue;
        }
        if (!bEmpty) pRunner->Execute(step);
    }
    if (bPrompt) std::printf("\n");
    return pRunner->Finish();
}

}  // namespace Console
