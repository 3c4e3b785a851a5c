// libFuzzer harness for the scenario language: any bytes, read as a scenario file and line by
// line as shell input, must give steps or a message, never a crash, a hang or an exception.
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>

#include "scenario/Parser.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize) {
    const std::string strText(reinterpret_cast<const char*>(pData), nSize);

    std::istringstream file(strText);
    Console::Script script;
    std::string strError;
    if (!Console::ParseScenario(file, "fuzz.scn", &script, &strError) && strError.empty()) __builtin_trap();

    std::istringstream lines(strText);
    std::string strLine;
    int nLine = 0;
    while (std::getline(lines, strLine)) {
        Console::Step step;
        bool bEmpty = false;
        strError.clear();
        if (!Console::ParseStep(strLine, ++nLine, &step, &bEmpty, &strError) && strError.empty()) __builtin_trap();
    }
    return 0;
}
