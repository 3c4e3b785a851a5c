// The scenario language: one step per line, "#" starts a comment (at the start of a word).
// The steps are listed in scenario/Step.h and in the console's help (ScenarioHelp).
//
// Pure functions; any thread.
#pragma once

#include <istream>
#include <string>

#include "scenario/Step.h"

namespace Console {

// Parses one line. An empty or comment-only line gives true with *pEmpty set. On a bad line
// false, with *pError naming what was wrong (without the line number).
bool ParseStep(const std::string& strLine, int nLine, Step* pStep, bool* pEmpty, std::string* pError);

// Parses a whole file: setup steps go into the Script's fields, the rest into its steps. On the
// first bad line false, with *pError as "NAME:LINE: message": a NUL byte, or an "expect result"
// that follows no call step, is a bad line too.
bool ParseScenario(std::istream& input, const std::string& strName, Script* pScript, std::string* pError);

// Whether a step kind makes a call of the component (the steps "expect result" can follow).
bool IsCallStep(StepKind kind);

// Whether a step kind is a setup step (allowed only before the first other step of a file).
bool IsSetupStep(StepKind kind);

// The language summary for --help and the shell's help.
const char* ScenarioHelp();

}  // namespace Console
