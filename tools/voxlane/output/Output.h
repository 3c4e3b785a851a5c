// IConsoleOutput: where the console writes what happens, as text lines for people
// (TextOutput) or one JSON object per line for scripts (JsonOutput).
//
// Threads: every member may be called from any thread (the main thread's operations, the
// component's worker thread for listener callbacks, the platform's threads, the progress
// ticker); an implementation writes each record whole, in the order of the calls. Callers may
// hold their own locks; an implementation takes only its own, and never calls back.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "output/LineWriter.h"
#include "record/Event.h"
#include "record/RunInfo.h"
#include "record/Summary.h"

namespace Console {

using KeyValues = std::vector<std::pair<std::string, std::string>>;

// One operation the console called on the component, and its result.
struct CallRecord {
    int64_t nTimeMs = 0;
    std::string strOp;  // "StartTalk"
    KeyValues lstArg;   // "device" and "devices" print bare, the others as key=value
    int64_t nResult = 0;
    KeyValues lstOut;  // values written through out parameters
};

// Something the platform did (or refused) that no listener callback shows.
struct PlatformNote {
    int64_t nTimeMs = 0;
    std::string strWhat;  // "start refused", "talk exception", "RTSP disconnect", ...
    std::string strDevice;
    int32_t nSession = -1;
    int32_t nCode = 0;
};

struct ExpectRecord {
    int64_t nTimeMs = 0;
    int nLine = 0;
    std::string strStep;  // the step as written
    std::string strFailed;  // what its failing means in words, when the console wrote the step
    bool bHeld = false;
    std::string strDetail;  // why it failed
};

class IConsoleOutput {
public:
    virtual ~IConsoleOutput() = default;
    virtual void Header(const RunInfo& info) = 0;
    virtual void Call(const CallRecord& call) = 0;
    virtual void Event(const ConsoleEvent& event) = 0;
    virtual void Platform(const PlatformNote& note) = 0;
    virtual void Expect(const ExpectRecord& expect) = 0;
    virtual void Echo(int64_t nTimeMs, const std::string& strText) = 0;
    // A problem of the run itself (an operation that could not be made, a step that failed).
    virtual void Problem(int64_t nTimeMs, const std::string& strText) = 0;
    // The live progress line; empty clears it. Only shown where it makes sense (a terminal).
    virtual void Progress(const std::string& strLine) = 0;
    virtual bool WantsProgress() const = 0;
    virtual void Summary(const SummaryData& summary) = 0;
    // Where the records go: the shell holds it while its prompt shows, the console asks it for
    // a write error at the end.
    virtual LineWriter& Writer() = 0;
};

}  // namespace Console
