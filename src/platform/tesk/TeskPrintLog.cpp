/*
 * Formats printf-style messages and hands each one, as a TeskLogRecord, to a single process-wide
 * sink. Log and LogV first drop calls whose level is not enabled; LogV then builds the text on the
 * stack or the heap, fills in time, thread number and source position, and calls the sink. The
 * installed sink and its context are guarded by m_mutex, which is held during the sink call, so
 * lines from several threads don't mix. With no sink installed, records go to stderr.
 */
#include "tesk/TeskPrintLog.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

namespace tesk {

namespace {

// Bounds the growing retry in LogV: buffers go 2048, 8192 and so on up to 8388608 bytes, as the
// next step would pass this limit.
constexpr size_t kMaxGrownMessage = 16u * 1024u * 1024u;

// A small number per thread, in the order threads first log: portable and readable.
uint64_t CurrentThreadNumber() {
    static std::atomic<uint64_t> s_nNext{1};
    thread_local uint64_t t_nNumber = 0;
    // Zero means "not numbered yet", which is why the shared counter starts at 1. Relaxed order is
    // enough because only uniqueness matters.
    if (t_nNumber == 0) t_nNumber = s_nNext.fetch_add(1, std::memory_order_relaxed);
    return t_nNumber;
}

int64_t WallClockMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

// "2026-01-31 12:00:00.123 [tid] L6 file.cpp:42 Function: message\n", one fwrite per line.
void StderrSink(void* /*pContext*/, const TeskLogRecord& record) {
    const std::time_t nSeconds = static_cast<std::time_t>(record.nTimeMs / 1000);
    std::tm tmLocal{};
#if defined(_WIN32)
    localtime_s(&tmLocal, &nSeconds);
#else
    localtime_r(&nSeconds, &tmLocal);
#endif
    char szHead[256];
    // The brackets appear only with a module name: module "net" and function "Open" give "[net]
    // Open: ", an empty module just "Open: ".
    const int nHead = std::snprintf(
        szHead, sizeof(szHead), "%04d-%02d-%02d %02d:%02d:%02d.%03d [%llu] L%d %s:%d %s%s%s%s: ",
        tmLocal.tm_year + 1900, tmLocal.tm_mon + 1, tmLocal.tm_mday, tmLocal.tm_hour, tmLocal.tm_min,
        tmLocal.tm_sec, static_cast<int>(record.nTimeMs % 1000),
        static_cast<unsigned long long>(record.nThreadId), record.nLevel, record.pszFile, record.nLine,
        record.pszModule[0] != '\0' ? "[" : "", record.pszModule, record.pszModule[0] != '\0' ? "] " : "",
        record.pszFunction);
    std::string strLine;
    // snprintf returns the length it wanted, not what it wrote, so a cut head counts as 255
    // characters. The message is appended separately and is never cut here.
    if (nHead > 0) strLine.assign(szHead, static_cast<size_t>(nHead) < sizeof(szHead) ? nHead : sizeof(szHead) - 1);
    strLine += record.pszMessage;
    strLine += '\n';
    std::fwrite(strLine.data(), 1, strLine.size(), stderr);
}

const char* OrEmpty(const char* psz) { return psz != nullptr ? psz : ""; }

}  // namespace

TeskPrintLog::TeskPrintLog() : m_nThreshold(6), m_pfnSink(nullptr), m_pSinkContext(nullptr) {}

TeskPrintLog& TeskPrintLog::instance() {
    // Never destroyed: threads may still log while static objects are torn down at exit.
    static TeskPrintLog* s_pLog = new TeskPrintLog();
    return *s_pLog;
}

int TeskPrintLog::Log(const char* pszFile, int nLine, const char* pszFunction, const char* pszModule, int nLevel,
                      const char* pszFormat, ...) {
    if (!IsEnabled(nLevel)) return -1;
    va_list args;
    va_start(args, pszFormat);
    const int nResult = LogV(pszFile, nLine, pszFunction, pszModule, nLevel, pszFormat, args);
    va_end(args);
    return nResult;
}

int TeskPrintLog::LogV(const char* pszFile, int nLine, const char* pszFunction, const char* pszModule,
                       int nLevel, const char* pszFormat, va_list args) {
    if (!IsEnabled(nLevel)) return -1;

    char szStack[512];
    // Declared outside the formatting branch because pszMessage may point into it until the sink
    // has returned.
    std::vector<char> vecHeap;
    const char* pszMessage = szStack;
    int nLength = 0;
    if (pszFormat == nullptr) {
        szStack[0] = '\0';
    } else {
        va_list argsCopy;
        // Each vsnprintf call uses up its va_list, so every attempt works on a fresh copy and args
        // stays usable for a retry.
        va_copy(argsCopy, args);
        nLength = std::vsnprintf(szStack, sizeof(szStack), pszFormat, argsCopy);
        va_end(argsCopy);
        // A 600-character message returns 600, so 601 bytes are allocated to hold the terminator
        // too.
        if (nLength >= 0 && static_cast<size_t>(nLength) >= sizeof(szStack)) {
            vecHeap.resize(static_cast<size_t>(nLength) + 1);  // the exact size
            va_copy(argsCopy, args);
            std::vsnprintf(vecHeap.data(), vecHeap.size(), pszFormat, argsCopy);
            va_end(argsCopy);
            pszMessage = vecHeap.data();
        }
        // A runtime whose vsnprintf gives -1 when the text does not fit: grow until it does.
        for (size_t nSize = sizeof(szStack) * 4; nLength < 0 && nSize <= kMaxGrownMessage; nSize *= 4) {
            vecHeap.resize(nSize);
            va_copy(argsCopy, args);
            nLength = std::vsnprintf(vecHeap.data(), vecHeap.size(), pszFormat, argsCopy);
            va_end(argsCopy);
            if (nLength >= 0) pszMessage = vecHeap.data();
        }
        if (nLength < 0) {
            // An encoding error: log the format rather than nothing.
            nLength = std::snprintf(szStack, sizeof(szStack), "<bad format: %s>", pszFormat);
            if (nLength < 0) szStack[0] = '\0';
            nLength = static_cast<int>(std::strlen(szStack));
            pszMessage = szStack;
        }
    }

    // The record only borrows its strings, and the message buffer ends with this call: a sink that
    // keeps the text must copy it.
    TeskLogRecord record;
    record.nTimeMs = WallClockMs();
    record.nThreadId = CurrentThreadNumber();
    record.pszFile = OrEmpty(pszFile);
    record.nLine = nLine;
    record.pszFunction = OrEmpty(pszFunction);
    record.pszModule = OrEmpty(pszModule);
    record.nLevel = nLevel;
    record.pszMessage = pszMessage;

    // Taken only after formatting, so slow formatting doesn't hold up other threads.
    TeskStdGuard lock(&m_mutex);
    if (m_pfnSink != nullptr) {
        m_pfnSink(m_pSinkContext, record);
    } else {
        StderrSink(nullptr, record);
    }
    return nLength;
}

void TeskPrintLog::SetSink(TeskLogSink pfnSink, void* pContext) {
    // Waits for a sink call in progress, so once this returns the previous sink is no longer
    // running and its context is not used again.
    TeskStdGuard lock(&m_mutex);
    m_pfnSink = pfnSink;
    m_pSinkContext = pfnSink != nullptr ? pContext : nullptr;
}

void TeskPrintLog::SetThreshold(int nLevel) { m_nThreshold.store(nLevel, std::memory_order_relaxed); }

int TeskPrintLog::GetThreshold() const { return m_nThreshold.load(std::memory_order_relaxed); }

}  // namespace tesk
