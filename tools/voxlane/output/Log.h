// ConsoleLog: where the component's own log (TeskPrintLog) goes while the console runs: stderr
// or a file, from a chosen level up, each line stamped with the platform time since the start
// like the console's own lines. Restores the library's default sink when destroyed.
//
// Threads: Open, SetOrigin and the destructor on the main thread, before and after the run;
// the sink runs on any thread that logs, with the logger's lock held (it writes one line and
// never logs itself).
#pragma once

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <string>

#include "tesk/TeskPrintLog.h"

namespace Console {

// "off", "all", "trace" (4: entry and exit lines), "error" (6: failures) or 0..9.
bool ParseLogLevel(const std::string& strText, int* pLevel, bool* pOff);

class ConsoleLog {
public:
    ConsoleLog() = default;
    ~ConsoleLog();
    ConsoleLog(const ConsoleLog&) = delete;
    ConsoleLog& operator=(const ConsoleLog&) = delete;

    // strFile empty: stderr. False with *pError when the file cannot be opened.
    bool Open(int nLevel, bool bOff, const std::string& strFile, std::string* pError);
    // The platform time that the stamps count from.
    void SetOrigin(int64_t nPlatformMs) { m_nOriginMs.store(nPlatformMs); }
    // While muted nothing is written (the settings check on a component of its own).
    void SetMuted(bool bMuted) { m_bMuted.store(bMuted); }
    // The first write error ("No space left on device"), empty when every line went through.
    std::string Error() const;

private:
    static void Sink(void* pContext, const tesk::TeskLogRecord& record);

    std::FILE* m_pFile = nullptr;
    bool m_bOwnFile = false;
    bool m_bInstalled = false;
    std::atomic<int64_t> m_nOriginMs{0};
    std::atomic<bool> m_bMuted{false};
    std::atomic<int> m_nWriteErrno{0};  // the first write error; -1 when errno said nothing
};

}  // namespace Console
