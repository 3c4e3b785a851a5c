// TeskPrintLog: the process-wide logger.
//
// Contract
// - Log() formats printf-style, for any message length and any argument, and hands one whole
//   line to the sink; lines from many threads never interleave. Lines below the threshold are
//   dropped before formatting (cheap). Log() returns the length of the message, or -1 when the
//   line was below the threshold.
// - Default sink: stderr, levels 6 and above, as
//   "2026-01-31 12:00:00.123 [tid] L6 file.cpp:42 Orvo::CVoxlane::Init: message".
// - SetSink() routes the lines to the application (or a test); null restores stderr. The sink is
//   called with the logger's lock held and must not log itself.
// - Levels: 4 entry/exit lines, 6 failures (the library uses these two); 0..9 are accepted.
// - Threading: every member may be called from any thread. m_mutex guards the sink and is held
//   while one line is handed to it; the threshold is an atomic read without the lock.
#pragma once

#include <atomic>
#include <cstdarg>
#include <cstdint>

#include "tesk/TeskExport.h"
#include "tesk/TeskStdMutex.h"
#include "tesk/TeskThreadAnnotations.h"

#if defined(__GNUC__)
#  if defined(__MINGW32__)
#    define TESK_PRINTF(f, a) __attribute__((format(gnu_printf, f, a)))
#  else
#    define TESK_PRINTF(f, a) __attribute__((format(printf, f, a)))
#  endif
#else
#  define TESK_PRINTF(f, a)
#endif

namespace tesk {

struct TeskLogRecord {
    int64_t nTimeMs;          // wall clock, milliseconds since 1970
    uint64_t nThreadId;       // a number for the logging thread
    const char* pszFile;
    int nLine;
    const char* pszFunction;
    const char* pszModule;
    int nLevel;
    const char* pszMessage;   // the formatted message, NUL-terminated
};

using TeskLogSink = void (*)(void* pContext, const TeskLogRecord& record);

class TESK_API TeskPrintLog {
public:
    static TeskPrintLog& instance();

    int Log(const char* pszFile, int nLine, const char* pszFunction, const char* pszModule, int nLevel,
            const char* pszFormat, ...) TESK_PRINTF(7, 8);
    int LogV(const char* pszFile, int nLine, const char* pszFunction, const char* pszModule, int nLevel,
             const char* pszFormat, va_list args);

    void SetSink(TeskLogSink pfnSink, void* pContext);
    void SetThreshold(int nLevel);
    int GetThreshold() const;
    bool IsEnabled(int nLevel) const { return nLevel >= m_nThreshold.load(std::memory_order_relaxed); }

private:
    TeskPrintLog();
    std::atomic<int> m_nThreshold;
    TeskStdMutex m_mutex;
    TeskLogSink m_pfnSink TESK_GUARDED_BY(m_mutex);
    void* m_pSinkContext TESK_GUARDED_BY(m_mutex);
};

}  // namespace tesk

// The base name of the current source file, for log lines.
#define TESK_FILE_NAME (::tesk::TeskBaseName(__FILE__))
namespace tesk {
constexpr const char* TeskBaseName(const char* psz) {
    const char* base = psz;
    for (const char* p = psz; *p; ++p) {
        if (*p == '/' || *p == '\\') base = p + 1;
    }
    return base;
}
}  // namespace tesk
