// An application of voxlane.dll built for the Microsoft C++ ABI (clang --target=i686-pc-windows-msvc,
// linked by lld-link against import libraries made from the DLLs' export tables). It is
// freestanding: no Microsoft C++ library or C runtime start-up, only kernel32 and ucrtbase, and
// the stand-in <string> beside it. It goes through the component's whole life against the
// simulated platform of voxlane_simhost.dll, checks every answer, prints each failed check and
// exits with the number of failures.
#include "SimHost.h"
#include "voxlane/CVoxlaneInstance.h"
#include "voxlane/IClientComponent.h"
#include "voxlane/IVoxlaneListener.h"
#include "voxlane/VoxlaneResult.h"

#if !defined(_MSC_VER) || !defined(_M_IX86)
#error "this application is built for the Microsoft ABI on 32-bit x86"
#endif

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

namespace {

int g_nChecks;
int g_nFailures;

void Print(const char* pszText) {
    size_t nSize = 0;
    while (pszText[nSize] != '\0') ++nSize;
    unsigned long nWritten = 0;
    WriteFile(GetStdHandle(static_cast<unsigned long>(-11)), pszText, static_cast<unsigned long>(nSize), &nWritten,
              nullptr);
}

void PrintInt(int nValue) {
    char szDigits[12];
    char* p = szDigits + sizeof(szDigits) - 1;
    *p = '\0';
    unsigned int nMagnitude = nValue < 0 ? 0u - static_cast<unsigned int>(nValue) : static_cast<unsigned int>(nValue);
    do {
        *--p = static_cast<char>('0' + nMagnitude % 10);
        nMagnitude /= 10;
    } while (nMagnitude != 0);
    if (nValue < 0) *--p = '-';
    Print(p);
}

bool Same(const char* pszA, const char* pszB) {
    while (*pszA != '\0' && *pszA == *pszB) ++pszA, ++pszB;
    return *pszA == *pszB;
}

void Check(bool bOk, const char* pszWhat) {
    ++g_nChecks;
    if (bOk) return;
    ++g_nFailures;
    Print("FAIL: ");
    Print(pszWhat);
    Print("\n");
}

void CheckInt(int nActual, int nExpected, const char* pszWhat) {
    Check(nActual == nExpected, pszWhat);
    if (nActual != nExpected) {
        Print("  got ");
        PrintInt(nActual);
        Print(", expected ");
        PrintInt(nExpected);
        Print("\n");
    }
}

// The argument list of one callback, as text ("cam-1 0 0 1 16 8000 7"), to compare in one check.
struct Line {
    char szText[160];
    size_t nSize;
    void Add(const char* pszText) {
        if (nSize != 0 && nSize < sizeof(szText) - 1) szText[nSize++] = ' ';
        while (*pszText != '\0' && nSize < sizeof(szText) - 1) szText[nSize++] = *pszText++;
        szText[nSize] = '\0';
    }
    void Add(int nValue) {
        char szDigits[12];
        char* p = szDigits + sizeof(szDigits) - 1;
        *p = '\0';
        unsigned int n = nValue < 0 ? 0u - static_cast<unsigned int>(nValue) : static_cast<unsigned int>(nValue);
        do {
            *--p = static_cast<char>('0' + n % 10);
            n /= 10;
        } while (n != 0);
        if (nValue < 0) *--p = '-';
        Add(p);
    }
};

// The parts as one line of text, in *pLine.
template <class... Parts>
const char* Text(Line* pLine, Parts... parts) {
    pLine->nSize = 0;
    pLine->szText[0] = '\0';
    (pLine->Add(parts), ...);
    return pLine->szText;
}

// pszHead, pszClass and pszTail as one decorated name, in *pLine.
const char* Decorated(Line* pLine, const char* pszHead, const char* pszClass, const char* pszTail) {
    pLine->nSize = 0;
    const char* const parts[] = {pszHead, pszClass, pszTail};
    for (const char* pszPart : parts) {
        while (*pszPart != '\0' && pLine->nSize < sizeof(pLine->szText) - 1) pLine->szText[pLine->nSize++] = *pszPart++;
    }
    pLine->szText[pLine->nSize] = '\0';
    return pLine->szText;
}

// The application's listener: keeps the latest arguments each slot was called with and how
// often, and wakes the application's thread.
class AppListener : public Orvo::IVoxlaneListener {
public:
    AppListener() : m_hEvent(CreateEventA(nullptr, 0, 0, nullptr)) {}
    ~AppListener() override { CloseHandle(m_hEvent); }

    int OnTalkStartResult(int retVal, const char* cameraid, int sessionId, int nAudioType, int nBitsPerSam,
                          int nSamPerSec, int callbackstate) override {
        const int values[] = {retVal, sessionId, nAudioType, nBitsPerSam, nSamPerSec, callbackstate};
        Note(1, cameraid, values, 6);
        return 0;
    }
    int OnTalkStopResult(int retVal, const char* cameraid, int callbackstate) override {
        const int values[] = {retVal, callbackstate};
        Note(2, cameraid, values, 2);
        return 0;
    }
    int OnTalkReserved(int, const char* cameraid, int) override {
        Note(3, cameraid, nullptr, 0);
        return 0;
    }
    int OnTalkTimeout(int sessionId, const char* cameraid, int callbackstate) override {
        const int values[] = {sessionId, callbackstate};
        Note(4, cameraid, values, 2);
        return 0;
    }
    int OnTalkInterrupted(int retVal, int sessionId, const char* cameraid, int callbackstate) override {
        const int values[] = {retVal, sessionId, callbackstate};
        Note(5, cameraid, values, 3);
        return 0;
    }

    int Count(int nSlot) const { return __atomic_load_n(&m_nCount[nSlot], __ATOMIC_ACQUIRE); }

    // The arguments of slot nSlot's nCount-th call, once it has come (30 s at most), or "(none)".
    const char* Await(int nSlot, int nCount) {
        for (int i = 0; i < 300 && Count(nSlot) < nCount; ++i) WaitForSingleObject(m_hEvent, 100);
        return Count(nSlot) >= nCount ? m_lines[nSlot][(nCount - 1) % kKept].szText : "(none)";
    }

private:
    static constexpr int kKept = 4;

    void Note(int nSlot, const char* pszCameraId, const int* pValues, int nValues) {
        Line& line = m_lines[nSlot][Count(nSlot) % kKept];
        line.nSize = 0;
        line.szText[0] = '\0';
        line.Add(pszCameraId != nullptr ? pszCameraId : "(null)");
        for (int i = 0; i < nValues; ++i) line.Add(pValues[i]);
        __atomic_fetch_add(&m_nCount[nSlot], 1, __ATOMIC_RELEASE);
        SetEvent(m_hEvent);
    }

    void* m_hEvent;
    int m_nCount[6] = {};
    Line m_lines[6][kKept] = {};
};

// A listener that is only copied.
class QuietListener : public Orvo::IVoxlaneListener {
public:
    int OnTalkStartResult(int, const char*, int, int, int, int, int) override { return 0; }
    int OnTalkStopResult(int, const char*, int) override { return 0; }
    int OnTalkTimeout(int, const char*, int) override { return 0; }
    int OnTalkInterrupted(int, int, const char*, int) override { return 0; }
};

class AppClient : public Orvo::IClientComponent {
public:
    int GetClientInfo(Orvo::ClientInfo* pClientInfo) override {
        pClientInfo->nUserId = 4242;
        ++m_nCalls;
        return 0;
    }
    int GetUserId() override { return -4242; }  // slot 1: a component calling it would upload this
    int m_nCalls = 0;
};

// One request the platform received, as text: the id and the fields given.
const char* Request(Plexa::PlexaInterface* pPlatform, int nKind, int nIndex, Line* pLine) {
    VoxlaneSimRequest request;
    pLine->nSize = 0;
    pLine->szText[0] = '\0';
    if (VoxlaneSimGetRequest(pPlatform, nKind, nIndex, &request) == 0) return "(none)";
    if (nKind == VOXLANE_SIM_START_TALK) {
        pLine->Add(request.szId);
        const int values[] = {request.nTalkType, request.nAudioType, request.nBitsPerSam, request.nSamPerSec,
                              request.nMediaProtocol, request.nFoo, request.nUser};
        for (int n : values) pLine->Add(n);
    } else if (nKind == VOXLANE_SIM_STOP_TALK) {
        pLine->Add(request.szId);
        pLine->Add(request.nTalkType);
        pLine->Add(request.nSessionId);
    } else if (nKind == VOXLANE_SIM_SEND_TALK_LOG) {
        for (int n : request.nValues) pLine->Add(n);
    } else {
        pLine->Add(request.nSessionId);
    }
    return pLine->szText;
}

// A camera id for GetTalkCamID, up to 5000 characters.
char g_szId[5000 + 1];

void MakeId(char* pszId, size_t nSize, char cFill) {
    for (size_t i = 0; i < nSize; ++i) pszId[i] = static_cast<char>(cFill + i % 10);
    pszId[nSize] = '\0';
}

using IntSlot = int(__thiscall*)(void* pThis);

// The argument-less slots called by their numbers, without the header's declarations.
int CallSlot(Orvo::IVoxlaneComponent* pComponent, int nSlot) {
    void** pVtable = *reinterpret_cast<void***>(pComponent);
    return reinterpret_cast<IntSlot>(pVtable[nSlot])(pComponent);
}

void TalkLife(Orvo::IVoxlaneComponent* pComponent, Plexa::PlexaInterface* pPlatform) {
    AppListener& listener = *new AppListener;  // on the heap: its call log would need a stack probe
    AppClient client;
    Line line = {};
    Line expected = {};
    int nSession = 0;  // the scripted platform numbers sessions from 0

    // Slots 1 to 6, 9, 11 before anything runs.
    CheckInt(pComponent->RunStatus(), Orvo::VOXLANE_E_STATE, "11 RunStatus unbound");
    CheckInt(pComponent->Init(nullptr), Orvo::VOXLANE_E_MISSING, "1 Init(null)");
    CheckInt(pComponent->Init(pPlatform), 0, "1 Init(simulated platform)");
    CheckInt(pComponent->SetReGetStreamTime(0), Orvo::VOXLANE_E_STATE, "2 SetReGetStreamTime(0)");
    CheckInt(pComponent->SetReGetStreamTime(600000), 0, "2 SetReGetStreamTime(600000)");
    CheckInt(pComponent->SetDefaultMediaTran(3, 1, 16, 8000), Orvo::VOXLANE_E_STATE, "3 SetDefaultMediaTran(3,...)");
    CheckInt(pComponent->SetDefaultMediaTran(2, 5, 24, 16000), 0, "3 SetDefaultMediaTran(2,5,24,16000)");
    int nType = 0, nBits = 0, nRate = 0;
    CheckInt(pComponent->GetDefaultMediaTran(&nType, &nBits, &nRate), 0, "4 GetDefaultMediaTran");
    Check(nType == 5 && nBits == 24 && nRate == 16000, "4 GetDefaultMediaTran gives 5 24 16000");
    CheckInt(pComponent->GetDefaultMediaTran(nullptr, &nBits, &nRate), Orvo::VOXLANE_E_MISSING, "4 null out");
    bool bAuto = false;
    CheckInt(pComponent->SetAutoAdjust(true), 0, "5 SetAutoAdjust(true)");
    CheckInt(pComponent->GetAutoAdjust(&bAuto), 0, "6 GetAutoAdjust");
    Check(bAuto, "6 GetAutoAdjust gives true");
    CheckInt(pComponent->AddListen(nullptr, -1), Orvo::VOXLANE_E_MISSING, "9 AddListen(null)");
    CheckInt(pComponent->AddListen(&listener, -1), 0, "9 AddListen(own listener, -1)");
    CheckInt(pComponent->AddListen(&listener, 3), Orvo::VOXLANE_E_MISSING, "9 AddListen twice");
    CheckInt(CallSlot(pComponent, 11), 0, "slot 11 by number: RunStatus idle");
    CheckInt(CallSlot(pComponent, 19), 0, "slot 19 by number: ClearBroadCastCam");
    CheckInt(CallSlot(pComponent, 21), Orvo::VOXLANE_E_STATE, "slot 21 by number: StopBroadCast without one");

    // A talk: slots 7, 8, 11 to 16, heard in listener slots 1 and 2.
    CheckInt(pComponent->StartTalk("cam-ms", 3, 0x1234, 0x5678, 7), nSession, "7 StartTalk");
    Check(Same(Request(pPlatform, VOXLANE_SIM_START_TALK, 0, &line), "cam-ms 3 5 24 16000 2 4660 22136"),
          "7 StartTalk reaches the platform with its arguments and the media settings");
    CheckInt(pComponent->RunStatus(), 1, "11 RunStatus talking");
    VoxlaneSimDeliverStartResult(pPlatform, nSession, 0, 1, 16, 8000);
    Check(Same(listener.Await(1, 1), "cam-ms 0 0 1 16 8000 7"), "listener slot 1 OnTalkStartResult arguments");
    CheckInt(pComponent->PauseTalk(nSession), 0, "12 PauseTalk");
    Check(Same(Request(pPlatform, VOXLANE_SIM_PAUSE_TALK, 0, &line), "0"), "12 PauseTalk of session 0");
    CheckInt(pComponent->ResumeTalk(nSession), 0, "13 ResumeTalk");
    Check(Same(Request(pPlatform, VOXLANE_SIM_RESUME_TALK, 0, &line), "0"), "13 ResumeTalk of session 0");
    {
        std::string strCamId = pComponent->GetTalkCamID();
        Check(Same(strCamId.c_str(), "cam-ms") && strCamId.size() == 6 && strCamId.capacity() == 15,
              "14 GetTalkCamID: a short id in the string's buffer");
    }
    CheckInt(pComponent->GetSdkAudioCallback(), VoxlaneSimAudioCallbackValue(pPlatform), "15 GetSdkAudioCallback");
    Check(pComponent->GetSdkAudioUser() != nullptr, "16 GetSdkAudioUser");
    CheckInt(pComponent->StopTalk("cam-ms", 3), 0, "8 StopTalk");
    Check(Same(Request(pPlatform, VOXLANE_SIM_STOP_TALK, 0, &line), "cam-ms 3 0"), "8 StopTalk reaches the platform");
    VoxlaneSimDeliverStopResult(pPlatform, nSession, 0);
    Check(Same(listener.Await(2, 1), "cam-ms 0 -1"), "listener slot 2 OnTalkStopResult arguments");
    CheckInt(pComponent->RunStatus(), 0, "11 RunStatus idle again");
    ++nSession;

    // Long ids: the string's block comes from the C runtime's heap and is freed by the
    // application's std::string (operator delete below checks the block). Microsoft's capacity
    // is the size with its low four bits set; from a block of 4096 bytes on it is aligned to 32.
    struct {
        size_t nSize;
        size_t nCapacity;
        size_t nAlignment;
    } const ids[] = {{20, 31, 1}, {4079, 4079, 1}, {4080, 4095, 32}, {5000, 5007, 32}};
    for (const auto& id : ids) {
        MakeId(g_szId, id.nSize, id.nSize % 2 == 0 ? 'a' : 'A');
        CheckInt(pComponent->StartTalk(g_szId, 0, 1, 0, 0), nSession, "7 StartTalk with a long id");
        {
            std::string strCamId = pComponent->GetTalkCamID();
            Check(Same(strCamId.c_str(), g_szId) && strCamId.size() == id.nSize, "14 GetTalkCamID: a long id");
            CheckInt(static_cast<int>(strCamId.capacity()), static_cast<int>(id.nCapacity),
                     "14 GetTalkCamID: Microsoft's capacity for it");
            Check(reinterpret_cast<uintptr_t>(strCamId.c_str()) % id.nAlignment == 0,
                  "14 GetTalkCamID: a block of 4096 bytes or more is aligned to 32");
        }
        CheckInt(pComponent->StopTalk(g_szId, 0), 0, "8 StopTalk of a long id");
        VoxlaneSimDeliverStopResult(pPlatform, nSession, 0);
        listener.Await(2, nSession + 1);
        ++nSession;
    }
    {
        std::string strNone = pComponent->GetTalkCamID();
        Check(strNone.size() == 0 && strNone.c_str()[0] == '\0', "14 GetTalkCamID without a talk: empty");
    }

    // The broadcast list and a broadcast: slots 17 to 21.
    CheckInt(pComponent->AddBroadCastCam("", 1), Orvo::VOXLANE_E_REFUSED, "17 AddBroadCastCam(\"\")");
    CheckInt(pComponent->AddBroadCastCam("b1", 1), 0, "17 AddBroadCastCam(b1)");
    CheckInt(pComponent->AddBroadCastCam("b2", 2), 0, "17 AddBroadCastCam(b2)");
    CheckInt(pComponent->DelBroadCastCam("b2"), 0, "18 DelBroadCastCam(b2)");
    CheckInt(pComponent->ClearBroadCastCam(), 0, "19 ClearBroadCastCam");
    CheckInt(pComponent->AddBroadCastCam("b1", 1), 0, "17 AddBroadCastCam(b1) again");
    CheckInt(pComponent->AddBroadCastCam("b2", 2), 0, "17 AddBroadCastCam(b2) again");
    const int nStartsBefore = VoxlaneSimRequestCount(pPlatform, VOXLANE_SIM_START_TALK);
    CheckInt(pComponent->StartBroadCast(0x99, 0x77, 9), 0, "20 StartBroadCast");
    CheckInt(pComponent->RunStatus(), 2, "11 RunStatus broadcasting");
    Check(Same(Request(pPlatform, VOXLANE_SIM_START_TALK, nStartsBefore, &line), "b1 1 5 24 16000 2 153 119") &&
              Same(Request(pPlatform, VOXLANE_SIM_START_TALK, nStartsBefore + 1, &line), "b2 2 5 24 16000 2 153 119"),
          "20 StartBroadCast starts every listed camera with its talk type");
    VoxlaneSimDeliverStartResult(pPlatform, nSession, 0, 1, 16, 8000);
    Check(Same(listener.Await(1, 2), Text(&expected, "b1", 0, nSession, 1, 16, 8000, 9)),
          "listener slot 1 hears the broadcast's first start");
    VoxlaneSimDeliverStartResult(pPlatform, nSession + 1, 0, 1, 16, 8000);
    listener.Await(1, 3);
    const int nStopsHeard = listener.Count(2);
    CheckInt(pComponent->StopBroadCast(), 0, "21 StopBroadCast");
    VoxlaneSimDeliverStopResult(pPlatform, nSession, 0);
    VoxlaneSimDeliverStopResult(pPlatform, nSession + 1, 0);
    Check(Same(listener.Await(2, nStopsHeard + 2), "b2 0 -1"), "listener slot 2 hears the broadcast's last stop");
    CheckInt(pComponent->RunStatus(), 0, "11 RunStatus idle after the broadcast");
    nSession += 2;

    // A device-to-device talk: slots 23 and 24.
    int nSrc = -100, nDst = -100;
    CheckInt(pComponent->StartDevToDevTalk("devA", "devB", nullptr, &nDst, 11), Orvo::VOXLANE_E_MISSING,
             "23 StartDevToDevTalk with a null out");
    CheckInt(pComponent->StartDevToDevTalk("devA", "devB", &nSrc, &nDst, 11), 0, "23 StartDevToDevTalk");
    Check(nDst == nSession && nSrc == nSession + 1, "23 StartDevToDevTalk: the talk device's and the local's sessions");
    VoxlaneSimDeliverStartResult(pPlatform, nDst, 0, 1, 16, 8000);
    Check(Same(listener.Await(1, 4), Text(&expected, "devA", 0, nDst, 1, 16, 8000, 11)),
          "listener slot 1 hears the talk device's start");
    VoxlaneSimDeliverStartResult(pPlatform, nSrc, 0, 1, 16, 8000);
    listener.Await(1, 5);
    const int nStopsBefore = VoxlaneSimRequestCount(pPlatform, VOXLANE_SIM_STOP_TALK);
    const int nDevStopsHeard = listener.Count(2);
    CheckInt(pComponent->StopDevToDevTalk("devA", "devB"), 0, "24 StopDevToDevTalk");
    Check(Same(Request(pPlatform, VOXLANE_SIM_STOP_TALK, nStopsBefore, &line), Text(&expected, "devA", 3, nDst)) &&
              Same(Request(pPlatform, VOXLANE_SIM_STOP_TALK, nStopsBefore + 1, &line), Text(&expected, "devB", 3, nSrc)),
          "24 StopDevToDevTalk stops both legs");
    VoxlaneSimDeliverStopResult(pPlatform, nDst, 0);
    VoxlaneSimDeliverStopResult(pPlatform, nSrc, 0);
    Check(Same(listener.Await(2, nDevStopsHeard + 2), "devB 0 -1"), "listener slot 2 hears the local device's stop");
    CheckInt(pComponent->RunStatus(), 0, "11 RunStatus idle after the device-to-device talk");
    nSession += 2;

    // The client component and the talk log: slots 25 and 26; the component calls the client's slot 14.
    CheckInt(pComponent->UploadTalklog(1, 2, 3, 4, 5, 6, 7, 8, 9), Orvo::VOXLANE_E_REFUSED, "26 without a client");
    CheckInt(pComponent->SetClientComponent(nullptr), Orvo::VOXLANE_E_REFUSED, "25 SetClientComponent(null)");
    CheckInt(pComponent->SetClientComponent(&client), 0, "25 SetClientComponent");
    CheckInt(pComponent->UploadTalklog(1, 2, 3, 4, 5, 6, 7, 0, 9), Orvo::VOXLANE_E_REFUSED, "26 with n8 = 0");
    CheckInt(pComponent->UploadTalklog(1, 2, 3, 4, 5, 6, 7, 8, 9), 0, "26 UploadTalklog");
    Check(client.m_nCalls == 1, "the client's GetClientInfo was called once");
    Check(Same(Request(pPlatform, VOXLANE_SIM_SEND_TALK_LOG, 0, &line), "4242 1 2 3 4 5 6 7 8 9"),
          "26 UploadTalklog sends the client's user id, then the nine values");

    // Slots 27 to 29.
    unsigned char nModule = 0;
    CheckInt(pComponent->SetTalkOrBroadCastModule(0xA5), 0, "27 SetTalkOrBroadCastModule");
    CheckInt(pComponent->GetTalkOrBroadCastModule(&nModule), 0, "28 GetTalkOrBroadCastModule");
    CheckInt(nModule, 0xA5, "28 GetTalkOrBroadCastModule gives 0xA5");
    CheckInt(pComponent->StartTalk("cam-fails", 0, 1, 0, 5), nSession, "7 StartTalk of a talk that fails");
    VoxlaneSimDeliverStartResult(pPlatform, nSession, -55, 1, 16, 8000);
    Check(Same(listener.Await(1, 6), Text(&expected, "cam-fails", -55, nSession, 1, 16, 8000, 5)),
          "listener slot 1 hears the failed start");
    int nSoundResult = 0;
    CheckInt(pComponent->GetCurSoundTalkResult(nSession, &nSoundResult), 0, "29 GetCurSoundTalkResult");
    CheckInt(nSoundResult, -55, "29 GetCurSoundTalkResult gives the failure code");
    CheckInt(pComponent->GetCurSoundTalkResult(nSession + 50, &nSoundResult), Orvo::VOXLANE_E_REFUSED,
             "29 GetCurSoundTalkResult of an unknown session");
    CheckInt(pComponent->GetCurSoundTalkResult(nSession, nullptr), Orvo::VOXLANE_E_MISSING, "29 null out");
    ++nSession;

    // A stream cut: listener slot 5.
    CheckInt(pComponent->StartTalk("cam-cut", 0, 1, 0, 0), nSession, "7 StartTalk of a talk that is cut");
    VoxlaneSimDeliverStartResult(pPlatform, nSession, 0, 1, 16, 8000);
    listener.Await(1, 7);
    VoxlaneSimDeliverRtspDisconnect(pPlatform, nSession, -66);
    Check(Same(listener.Await(5, 1), Text(&expected, "cam-cut", -66, nSession, -1)),
          "listener slot 5 OnTalkInterrupted arguments");
    ++nSession;

    // A start never confirmed: the re-get pass drops it 10000 platform clock units on, listener slot 4.
    CheckInt(pComponent->SetReGetStreamTime(20), 0, "2 SetReGetStreamTime(20)");
    CheckInt(pComponent->StartTalk("cam-late", 0, 1, 0, 12), nSession, "7 StartTalk of a talk never confirmed");
    VoxlaneSimAdvanceClock(10000);
    Check(Same(listener.Await(4, 1), Text(&expected, "cam-late", nSession, 12)),
          "listener slot 4 OnTalkTimeout arguments");
    CheckInt(pComponent->RunStatus(), 0, "11 RunStatus idle after the timeout");
    CheckInt(listener.Count(3), 0, "listener slot 3 is never called");

    // Slots 10 and 22.
    QuietListener other;
    CheckInt(pComponent->DeleteListen(&other, 0), Orvo::VOXLANE_E_MISSING, "10 DeleteListen of one never added");
    CheckInt(pComponent->AddListen(&other, 4), 0, "9 AddListen(second listener)");
    CheckInt(pComponent->DeleteListen(&other, 4), 0, "10 DeleteListen");
    CheckInt(CallSlot(pComponent, 22), 0, "slot 22 by number: DetachComponent");
    CheckInt(VoxlaneSimCallbackCount(pPlatform), 0, "22 DetachComponent unregisters the callback");
    CheckInt(pComponent->RunStatus(), Orvo::VOXLANE_E_STATE, "11 RunStatus after DetachComponent");
    CheckInt(pComponent->DetachComponent(), 0, "22 DetachComponent again");
    delete &listener;
}

// voxlane.dll's export by that name.
void* Export(const char* pszName) { return GetProcAddress(GetModuleHandleA("voxlane.dll"), pszName); }

// Each exported virtual table is the table's first slot: slot 0 is the class's scalar deleting
// destructor (exported by its GCC name too), slot 3 of the listener's its OnTalkReserved; an
// instance carries its class's table.
void ExportedVirtualTables(const Orvo::CVoxlaneInstance& instance) {
    struct {
        const char* pszTable;
        int nSlot;
        const char* pszFunction;
    } const slots[] = {
        {"??_7CVoxlaneInstance@Orvo@@6B@", 0, "_ZN4Orvo16CVoxlaneInstance25VoxlaneDeletingDestructorEj"},
        {"??_7IVoxlaneComponent@Orvo@@6B@", 0, "_ZN4Orvo17IVoxlaneComponent25VoxlaneDeletingDestructorEj"},
        {"??_7IVoxlaneListener@Orvo@@6B@", 0, "_ZN4Orvo16IVoxlaneListener25VoxlaneDeletingDestructorEj"},
        {"??_7IVoxlaneListener@Orvo@@6B@", 3, "?OnTalkReserved@IVoxlaneListener@Orvo@@UAEHHPBDH@Z"},
    };
    for (const auto& slot : slots) {
        void* const* pTable = static_cast<void* const*>(Export(slot.pszTable));
        Check(pTable != nullptr && Export(slot.pszFunction) != nullptr && pTable[slot.nSlot] == Export(slot.pszFunction),
              slot.pszTable);
    }
    Check(*reinterpret_cast<void* const*>(&instance) == Export("??_7CVoxlaneInstance@Orvo@@6B@"),
          "an instance carries the exported CVoxlaneInstance table");

    // Microsoft's constructors return `this` (a caller may use it instead of its own pointer).
    using Ctor = void*(__thiscall*)(void* pThis);
    using CopyCtor = void*(__thiscall*)(void* pThis, const void* pOther);
    using Dtor = void(__thiscall*)(void* pThis);
    const char* const classes[] = {"CVoxlaneInstance", "IVoxlaneComponent", "IVoxlaneListener"};
    for (const char* pszClass : classes) {
        Line name = {};
        void* source[2] = {};
        void* copy[2] = {};
        auto pfnCtor = reinterpret_cast<Ctor>(Export(Decorated(&name, "??0", pszClass, "@Orvo@@QAE@XZ")));
        auto pfnCopy = reinterpret_cast<CopyCtor>(Export(Decorated(&name, "??0", pszClass, "@Orvo@@QAE@ABV01@@Z")));
        auto pfnDtor = reinterpret_cast<Dtor>(Export(Decorated(&name, "??1", pszClass, "@Orvo@@UAE@XZ")));
        Check(pfnCtor != nullptr && pfnCopy != nullptr && pfnDtor != nullptr, "constructors and destructor exported");
        if (pfnCtor == nullptr || pfnCopy == nullptr || pfnDtor == nullptr) continue;
        Check(pfnCtor(source) == source && pfnCopy(copy, source) == copy, "a constructor returns this");
        Check(copy[0] == source[0] && copy[0] == Export(Decorated(&name, "??_7", pszClass, "@Orvo@@6B@")),
              "a constructed object carries its class's exported table");
        pfnDtor(copy);
        pfnDtor(source);
    }
}

void Life() {
    Plexa::PlexaInterface* pPlatform = VoxlaneSimCreate();
    Check(pPlatform != nullptr, "VoxlaneSimCreate");

    // An instance on the stack and one from new: each its own component, made once.
    Orvo::CVoxlaneInstance instance;
    Orvo::IVoxlaneComponent* pComponent = instance.CreateVoxlaneInstance();
    Check(pComponent != nullptr, "CreateVoxlaneInstance");
    Check(instance.CreateVoxlaneInstance() == pComponent, "CreateVoxlaneInstance twice: the same component");
    Orvo::CVoxlaneInstance* pHeapInstance = new Orvo::CVoxlaneInstance;
    Orvo::IVoxlaneComponent* pHeapComponent = pHeapInstance->CreateVoxlaneInstance();
    Check(pHeapComponent != nullptr && pHeapComponent != pComponent, "a second instance: a second component");

    // Copies own nothing: a copy makes its own component, and assignment keeps the target's.
    {
        Orvo::CVoxlaneInstance copy(instance);
        Orvo::IVoxlaneComponent* pCopyComponent = copy.CreateVoxlaneInstance();
        Check(pCopyComponent != nullptr && pCopyComponent != pComponent, "a copy makes a component of its own");
        copy = instance;
        Check(copy.CreateVoxlaneInstance() == pCopyComponent, "copy assignment keeps the target's component");
        QuietListener listenerA;
        QuietListener listenerB(listenerA);
        listenerB = listenerA;
    }

    ExportedVirtualTables(instance);
    TalkLife(pComponent, pPlatform);

    delete pHeapInstance;  // slot 0 with bit 0 set
    VoxlaneSimDestroy(pPlatform);
}

}  // namespace

// The application's operator new and delete: the C runtime's heap, as Microsoft's library has it.
void* operator new(size_t nBytes) {
    void* pBlock = malloc(nBytes != 0 ? nBytes : 1);
    if (pBlock == nullptr) ExitProcess(3);
    return pBlock;
}

void operator delete(void* pBlock) noexcept { free(pBlock); }

// Sized: std::string's blocks come here; each must be a C runtime block of at least that size.
void operator delete(void* pBlock, size_t nBytes) noexcept {
    const size_t nBlockSize = _msize(pBlock);
    Check(nBlockSize != static_cast<size_t>(-1) && nBlockSize >= nBytes,
          "a block freed by the application is a C runtime block of its size");
    free(pBlock);
}

extern "C" int __cdecl _purecall() {
    Print("FAIL: pure virtual call\n");
    ExitProcess(4);
    return 0;
}

extern "C" void __cdecl VoxlaneMsAbiAppMain() {
    Life();
    Check(_heapchk() == -2, "the C runtime's heap is intact (_heapchk)");
    Print("ms-abi application: ");
    PrintInt(g_nChecks);
    Print(" checks, ");
    PrintInt(g_nFailures);
    Print(" failed\n");
    ExitProcess(g_nFailures == 0 ? 0 : 1);
}
