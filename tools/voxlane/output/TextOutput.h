// TextOutput: the console's lines for people, one per call, callback and expectation, each
// with the platform time since the start; a table at the end; on a terminal a live progress
// line below the others. Control characters in what the run names (ids, texts of steps) are
// written escaped (\x1b), never raw. The progress line's length is noted for a signal handler
// that has to wipe it (output/LiveLine.h).
//
// Threads: any thread; m_mutex serialises the writes and guards the progress line.
#pragma once

#include <cstdio>

#include "output/Output.h"
#include "tesk/TeskStdMutex.h"
#include "tesk/TeskThreadAnnotations.h"

namespace Console {

class TextOutput : public IConsoleOutput {
public:
    // bQuiet: only failures and the summary. bVerbose: held expectations and every platform
    // delivery too. bProgress: the live progress line is allowed (stdout is a terminal).
    TextOutput(std::FILE* pFile, bool bQuiet, bool bVerbose, bool bProgress);

    void Header(const RunInfo& info) override;
    void Call(const CallRecord& call) override;
    void Event(const ConsoleEvent& event) override;
    void Platform(const PlatformNote& note) override;
    void Expect(const ExpectRecord& expect) override;
    void Echo(int64_t nTimeMs, const std::string& strText) override;
    void Problem(int64_t nTimeMs, const std::string& strText) override;
    void Progress(const std::string& strLine) override;
    bool WantsProgress() const override { return m_bProgress; }
    void Summary(const SummaryData& summary) override;
    LineWriter& Writer() override { return m_writer; }

private:
    void WriteLine(const std::string& strLine) TESK_REQUIRES(m_mutex);
    // The text that wipes the progress line off the screen ("" when none shows).
    std::string ClearProgress() const TESK_REQUIRES(m_mutex);

    LineWriter m_writer;
    const bool m_bQuiet;
    const bool m_bVerbose;
    const bool m_bProgress;
    tesk::TeskStdMutex m_mutex;
    std::string m_strProgress TESK_GUARDED_BY(m_mutex);
};

}  // namespace Console
