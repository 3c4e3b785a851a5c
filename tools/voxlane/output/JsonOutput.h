// JsonOutput: one JSON object per line for scripts, each with "type" (start, call, event,
// platform, expect, echo, problem, summary) and the platform time "t_ms".
//
// Threads: any thread; the writer serialises the writes.
#pragma once

#include <cstdio>

#include "output/Output.h"

namespace Console {

class JsonOutput : public IConsoleOutput {
public:
    explicit JsonOutput(std::FILE* pFile);

    void Header(const RunInfo& info) override;
    void Call(const CallRecord& call) override;
    void Event(const ConsoleEvent& event) override;
    void Platform(const PlatformNote& note) override;
    void Expect(const ExpectRecord& expect) override;
    void Echo(int64_t nTimeMs, const std::string& strText) override;
    void Problem(int64_t nTimeMs, const std::string& strText) override;
    void Progress(const std::string&) override {}
    bool WantsProgress() const override { return false; }
    void Summary(const SummaryData& summary) override;
    LineWriter& Writer() override { return m_writer; }

private:
    void WriteLine(const std::string& strLine);

    LineWriter m_writer;  // serialises the writes
};

}  // namespace Console
