// What the freestanding Microsoft-ABI application needs besides the component: the few kernel32
// and ucrtbase functions it calls (no Windows SDK exists here), printing, checks that count and
// report failures, and a line of text to compare a call's arguments in one check.
#pragma once

#include <stddef.h>
#include <stdint.h>

extern "C" {
__declspec(dllimport) void* __stdcall GetStdHandle(unsigned long nStdHandle);
__declspec(dllimport) int __stdcall WriteFile(void* hFile, const void* pBuffer, unsigned long nBytes,
                                              unsigned long* pWritten, void* pOverlapped);
__declspec(dllimport) void __stdcall ExitProcess(unsigned int nExitCode);
__declspec(dllimport) void* __stdcall CreateEventA(void* pAttributes, int bManualReset, int bInitialState,
                                                   const char* pszName);
__declspec(dllimport) int __stdcall SetEvent(void* hEvent);
__declspec(dllimport) unsigned long __stdcall WaitForSingleObject(void* hHandle, unsigned long nMilliseconds);
__declspec(dllimport) int __stdcall CloseHandle(void* hObject);
__declspec(dllimport) void* __stdcall GetModuleHandleA(const char* pszModule);
__declspec(dllimport) void* __stdcall GetProcAddress(void* hModule, const char* pszName);
__declspec(dllimport) void* __cdecl malloc(size_t nBytes);
__declspec(dllimport) void __cdecl free(void* pBlock);
__declspec(dllimport) size_t __cdecl _msize(void* pBlock);
__declspec(dllimport) int __cdecl _heapchk(void);
}

// The two counters are inline variables, so the sources that include this header share one pair,
// and a total read at the end covers the checks of them all.
inline int g_nChecks = 0;
inline int g_nFailures = 0;

inline void Print(const char* pszText) {
    size_t nSize = 0;
    while (pszText[nSize] != '\0') ++nSize;
    unsigned long nWritten = 0;
    // WriteFile needs a place for the written count because pOverlapped is null, though the count
    // is not used here.
    WriteFile(GetStdHandle(static_cast<unsigned long>(-11)), pszText, static_cast<unsigned long>(nSize), &nWritten,
              nullptr);
}

inline bool Same(const char* pszA, const char* pszB) {
    while (*pszA != '\0' && *pszA == *pszB) ++pszA, ++pszB;
    // The loop stops at the first difference or at the end of pszA, so this last pair decides:
    // "ab" against "abc" compares '\0' with 'c' and gives false.
    return *pszA == *pszB;
}

// Up to 159 characters of text.
struct Line {
    char szText[160];
    // Characters in szText without the terminator, so szText[nSize] is '\0' after each Append.
    size_t nSize;

    // Text that does not fit is dropped without a report, and the last byte stays free for the
    // terminator.
    void Append(const char* pszText) {
        while (*pszText != '\0' && nSize < sizeof(szText) - 1) szText[nSize++] = *pszText++;
        szText[nSize] = '\0';
    }
    // Space-separated.
    void Add(const char* pszText) {
        if (nSize != 0) Append(" ");
        Append(pszText);
    }
    void Add(int nValue) {
        // Room for the longest int, -2147483648: eleven characters and the terminator. The digits
        // are written backwards from the end.
        char szDigits[12];
        char* p = szDigits + sizeof(szDigits) - 1;
        *p = '\0';
        // Negating as unsigned keeps the lowest int defined: 0u - 2147483648u is 2147483648, which
        // int cannot hold.
        unsigned int n = nValue < 0 ? 0u - static_cast<unsigned int>(nValue) : static_cast<unsigned int>(nValue);
        do {
            *--p = static_cast<char>('0' + n % 10);
            n /= 10;
        } while (n != 0);
        if (nValue < 0) *--p = '-';
        Add(p);
    }
};

// The parts, space-separated, as the text of *pLine.
template <class... Parts>
const char* Text(Line* pLine, Parts... parts) {
    // Emptying the line first lets a caller reuse it. The returned pointer is into *pLine and goes
    // stale with the next call on it.
    pLine->nSize = 0;
    pLine->szText[0] = '\0';
    (pLine->Add(parts), ...);
    return pLine->szText;
}

inline void Check(bool bOk, const char* pszWhat) {
    ++g_nChecks;
    if (bOk) return;
    ++g_nFailures;
    Print("FAIL: ");
    Print(pszWhat);
    Print("\n");
}

inline void CheckInt(int nActual, int nExpected, const char* pszWhat) {
    Check(nActual == nExpected, pszWhat);
    Line line = {};
    if (nActual != nExpected) Print(Text(&line, "  got", nActual, "expected", nExpected, "\n"));
}
