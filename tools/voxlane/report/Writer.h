// ReportWriter: the run as one self-contained HTML page (--report FILE.html): a timeline per
// device (aggregated into lanes of many devices when there are more than fit, with a filter and
// a time zoom), histograms of the confirm and stop latencies, and the summary table. The page
// carries its data as JSON and draws it with its own inline script and SVG; it loads nothing.
//
// Threads: the main thread, after the run.
#pragma once

#include <cstdio>
#include <string>

#include "record/RunInfo.h"
#include "record/Summary.h"

namespace Console {

class ReportWriter {
public:
    ReportWriter() = default;
    ~ReportWriter();
    ReportWriter(const ReportWriter&) = delete;
    ReportWriter& operator=(const ReportWriter&) = delete;

    // Opens the file before the run, so that a path that cannot be written is bad usage.
    bool Open(const std::string& strPath, std::string* pError);
    bool IsOpen() const { return m_pFile != nullptr; }
    // Writes the page and closes the file; a failure is kept for Error.
    void Write(const RunInfo& info, const RunTimeline& timeline, const SummaryData& summary);
    // The write error ("No space left on device"), empty when the page was written.
    const std::string& Error() const { return m_strError; }

private:
    std::FILE* m_pFile = nullptr;
    std::string m_strError;
};

}  // namespace Console
