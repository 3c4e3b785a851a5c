/*
 * Routes the component's log records to stderr or a file. Open picks the stream and registers a
 * static sink with this object as its context; Sink then formats, writes and flushes each record,
 * and the destructor unregisters it. The origin, the mute flag and the first write error are
 * atomics, since records may arrive on other threads.
 */
#include "output/Log.h"

#include <cerrno>
#include <cstring>

#include "plexa/PlexaTime.h"
#include "text/Text.h"

namespace Console {

// *pOff is reset on every path, but *pLevel stays untouched when the text is refused: "12" gives
// false.
bool ParseLogLevel(const std::string& strText, int* pLevel, bool* pOff) {
    *pOff = false;
    if (strText == "off" || strText == "none") {
        *pOff = true;
        *pLevel = 9;
        return true;
    }
    if (strText == "all") {
        *pLevel = 0;
        return true;
    }
    if (strText == "trace") {
        *pLevel = 4;
        return true;
    }
    if (strText == "error") {
        *pLevel = 6;
        return true;
    }
    int32_t nLevel = 0;
    if (ParseInt32(strText, &nLevel) && nLevel >= 0 && nLevel <= 9) {
        *pLevel = nLevel;
        return true;
    }
    return false;
}

ConsoleLog::~ConsoleLog() {
    if (m_bInstalled) {
        // Detached before the file is closed, so that no record reaches a closed stream.
        tesk::TeskPrintLog::instance().SetSink(nullptr, nullptr);
        tesk::TeskPrintLog::instance().SetThreshold(6);
    }
    if (m_bOwnFile && m_pFile != nullptr) std::fclose(m_pFile);
}

bool ConsoleLog::Open(int nLevel, bool bOff, const std::string& strFile, std::string* pError) {
    m_pFile = stderr;
    if (!strFile.empty()) {
        m_pFile = std::fopen(strFile.c_str(), "w");
        if (m_pFile == nullptr) {
            *pError = "--log-file '" + strFile + "': cannot be opened for writing (" + std::strerror(errno) + ")";
            return false;
        }
        m_bOwnFile = true;
    }
    // The sink is still installed when off, so records end here and are dropped rather than going
    // to the default sink.
    if (bOff) m_pFile = nullptr;
    tesk::TeskPrintLog::instance().SetSink(&ConsoleLog::Sink, this);
    tesk::TeskPrintLog::instance().SetThreshold(nLevel);
    m_bInstalled = true;
    return true;
}

void ConsoleLog::Sink(void* pContext, const tesk::TeskLogRecord& record) {
    ConsoleLog* pLog = static_cast<ConsoleLog*>(pContext);
    if (pLog->m_pFile == nullptr || pLog->m_bMuted.load()) return;
    const std::string strTime = FormatSeconds(Plexa::PlexaTime::GetTime() - pLog->m_nOriginMs.load());
    errno = 0;
    const int nWritten = std::fprintf(pLog->m_pFile, "%9s L%d %s:%d %s: %s\n", strTime.c_str(), record.nLevel,
                                      record.pszFile != nullptr ? record.pszFile : "?", record.nLine,
                                      record.pszFunction != nullptr ? record.pszFunction : "?",
                                      record.pszMessage != nullptr ? record.pszMessage : "");
    // A failed fprintf skips the flush; only the first error is kept, with -1 standing for a
    // failure that left errno at 0.
    if ((nWritten < 0 || std::fflush(pLog->m_pFile) != 0) && pLog->m_nWriteErrno.load() == 0) {
        pLog->m_nWriteErrno.store(errno != 0 ? errno : -1);
    }
    std::clearerr(pLog->m_pFile);
}

std::string ConsoleLog::Error() const {
    const int nErrno = m_nWriteErrno.load();
    if (nErrno == 0) return std::string();
    return nErrno > 0 ? std::strerror(nErrno) : "write error";
}

}  // namespace Console
