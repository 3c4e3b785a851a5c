/*
 * Writes the report page to a file in two steps. Open creates the file, and Write later builds the
 * whole page in memory, writes it and closes the file. m_pFile is non-null only between the two,
 * which is what IsOpen, Write and the destructor go by.
 */
#include "report/Writer.h"

#include <cerrno>
#include <cstring>

#include "report/Data.h"
#include "report/Page.h"
#include "text/Text.h"

namespace Console {

namespace {

// One pass over the input, so an ampersand it has written is not escaped again: "a<b" becomes
// "a&lt;b".
std::string HtmlEscape(const std::string& strText) {
    std::string strOut;
    for (char c : strText) {
        switch (c) {
            case '&':
                strOut += "&amp;";
                break;
            case '<':
                strOut += "&lt;";
                break;
            case '>':
                strOut += "&gt;";
                break;
            case '"':
                strOut += "&quot;";
                break;
            default:
                strOut += c;
        }
    }
    return strOut;
}

}  // namespace

ReportWriter::~ReportWriter() {
    if (m_pFile != nullptr) std::fclose(m_pFile);
}

bool ReportWriter::Open(const std::string& strPath, std::string* pError) {
    // Mode "w" empties an existing file at once, before there is a page to write.
    m_pFile = std::fopen(strPath.c_str(), "w");
    if (m_pFile == nullptr) {
        *pError = "--report '" + strPath + "': cannot be opened for writing (" + std::strerror(errno) + ")";
        return false;
    }
    return true;
}

void ReportWriter::Write(const RunInfo& info, const RunTimeline& timeline, const SummaryData& summary) {
    if (m_pFile == nullptr) return;
    const std::string strTitle =
        "voxlane " + info.strCommand + (info.strScript.empty() ? "" : " " + info.strScript);
    // HtmlEscape comes last, so that it covers all that EscapeText returns.
    const std::string strPage = ReportPage(HtmlEscape(EscapeText(strTitle)), ReportData(info, timeline, summary));
    // Cleared so that an older error is not reported as this one's; it is read back before fclose
    // can change it.
    errno = 0;
    const bool bWritten = std::fwrite(strPage.data(), 1, strPage.size(), m_pFile) == strPage.size();
    const bool bFlushed = std::fflush(m_pFile) == 0;
    const int nErrno = errno;
    const bool bClosed = std::fclose(m_pFile) == 0;
    // Cleared even when fclose failed, since the stream must not be closed a second time by the
    // destructor.
    m_pFile = nullptr;
    if (!bWritten || !bFlushed || !bClosed) m_strError = nErrno != 0 ? std::strerror(nErrno) : "write error";
}

}  // namespace Console
