/*
 * Passes whole texts to one stdio stream or, while a wake function is set, appends them to a held
 * string instead. Write and Hold settle that choice under the mutex, and TakeHeld empties the
 * string for whoever was woken.
 */
#include "output/LineWriter.h"

#include <cerrno>
#include <cstring>

#include "output/LiveLine.h"

namespace Console {

void LineWriter::WriteNow(const std::string& strText) {
    if (!EnterWrite()) return;  // the console ends at once (a second ^C)
    // Cleared first because a successful call need not reset errno, so a stale value would be
    // reported as this error.
    errno = 0;
    const bool bWritten = std::fwrite(strText.data(), 1, strText.size(), m_pFile) == strText.size();
    const bool bFlushed = std::fflush(m_pFile) == 0;
    if ((!bWritten || !bFlushed) && m_strError.empty()) {
        m_strError = errno != 0 ? std::strerror(errno) : "write error";
    }
    // A stream in error stays so; clear it so that the next write tries again.
    std::clearerr(m_pFile);
    LeaveWrite();
}

void LineWriter::Write(const std::string& strText) {
    tesk::TeskStdGuard lock(&m_mutex);
    if (m_fnWake) {
        m_strHeld += strText;
        m_fnWake();
        return;
    }
    WriteNow(strText);
}

void LineWriter::Hold(std::function<void()> fnWake) {
    tesk::TeskStdGuard lock(&m_mutex);
    m_fnWake = std::move(fnWake);
    // Leaving the hold writes the leftovers under the same lock, so no newer text gets ahead of
    // them.
    if (!m_fnWake && !m_strHeld.empty()) {
        WriteNow(m_strHeld);
        m_strHeld.clear();
    }
}

std::string LineWriter::TakeHeld() {
    tesk::TeskStdGuard lock(&m_mutex);
    std::string strText;
    strText.swap(m_strHeld);
    return strText;
}

bool LineWriter::HasHeld() const {
    tesk::TeskStdGuard lock(&m_mutex);
    return !m_strHeld.empty();
}

std::string LineWriter::Error() const {
    tesk::TeskStdGuard lock(&m_mutex);
    return m_strError;
}

}  // namespace Console
