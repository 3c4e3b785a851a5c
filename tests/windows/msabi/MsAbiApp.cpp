// An application of voxlane.dll built for the Microsoft C++ ABI (clang --target=i686-pc-windows-msvc,
// linked by lld-link against import libraries made from the DLLs' export tables). It is
// freestanding: no Microsoft C++ library or C runtime start-up, only kernel32 and ucrtbase, and
// the stand-in <string> beside it. It goes through the component's whole life against the
// simulated platform of voxlane_simhost.dll, checks every answer, prints each failed check and
// exits with 1 when any failed. A check named "N ..." is about the component's slot N.
#include "MsAbiSupport.h"
#include "SimHost.h"
#include "voxlane/CVoxlaneInstance.h"
#include "voxlane/IClientComponent.h"
#include "voxlane/IVoxlaneListener.h"
#include "voxlane/VoxlaneResult.h"

#if !defined(_MSC_VER) || !defined(_M_IX86)
#error "this application is built for the Microsoft ABI on 32-bit x86"
#endif

namespace {

using Orvo::VOXLANE_E_MISSING;
using Orvo::VOXLANE_E_REFUSED;
using Orvo::VOXLANE_E_STATE;

// The application's listener: keeps the arguments of the latest calls of each slot and how
// often it was called, and wakes the application's thread.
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

    // The arguments of slot nSlot's nCount-th call ("cam-1 0 0 1 16 8000 7": the id, then the
    // numbers in order), once it has come (30 s at most), or "(none)".
    const char* Await(int nSlot, int nCount) {
        for (int i = 0; i < 300 && Count(nSlot) < nCount; ++i) WaitForSingleObject(m_hEvent, 100);
        return Count(nSlot) >= nCount ? m_lines[nSlot][(nCount - 1) % kKept].szText : "(none)";
    }

private:
    static constexpr int kKept = 4;

    void Note(int nSlot, const char* pszCameraId, const int* pValues, int nValues) {
        Line& line = m_lines[nSlot][Count(nSlot) % kKept];
        Text(&line, pszCameraId != nullptr ? pszCameraId : "(null)");
        for (int i = 0; i < nValues; ++i) line.Add(pValues[i]);
        __atomic_fetch_add(&m_nCount[nSlot], 1, __ATOMIC_RELEASE);
        SetEvent(m_hEvent);
    }

    void* m_hEvent;
    int m_nCount[6] = {};
    Line m_lines[6][kKept] = {};
};

// A listener that is only copied and added.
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

// voxlane.dll's export by that name.
void* Export(const char* pszName) { return GetProcAddress(GetModuleHandleA("voxlane.dll"), pszName); }

// The exported members by name, called as Microsoft's ABI calls them: each exported virtual
// table is the table's first slot (slot 0 the scalar deleting destructor, exported by its GCC
// name too; the listener's slot 3 its OnTalkReserved), and constructors return `this`.
void ExportedMembers(const Orvo::CVoxlaneInstance& instance) {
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
        void* pFunction = Export(slot.pszFunction);
        Check(pTable != nullptr && pFunction != nullptr && pTable[slot.nSlot] == pFunction, slot.pszTable);
    }
    Check(*reinterpret_cast<void* const*>(&instance) == Export("??_7CVoxlaneInstance@Orvo@@6B@"),
          "an instance carries the exported CVoxlaneInstance table");

    using Ctor = void*(__thiscall*)(void* pThis);
    using CopyCtor = void*(__thiscall*)(void* pThis, const void* pOther);
    using Dtor = void(__thiscall*)(void* pThis);
    const char* const classes[] = {"CVoxlaneInstance", "IVoxlaneComponent", "IVoxlaneListener"};
    for (const char* pszClass : classes) {
        Line name = {};
        auto Decorated = [&](const char* pszHead, const char* pszTail) {
            name.nSize = 0;
            name.Append(pszHead);
            name.Append(pszClass);
            name.Append(pszTail);
            return Export(name.szText);
        };
        auto pfnCtor = reinterpret_cast<Ctor>(Decorated("??0", "@Orvo@@QAE@XZ"));
        auto pfnCopy = reinterpret_cast<CopyCtor>(Decorated("??0", "@Orvo@@QAE@ABV01@@Z"));
        auto pfnDtor = reinterpret_cast<Dtor>(Decorated("??1", "@Orvo@@UAE@XZ"));
        Check(pfnCtor != nullptr && pfnCopy != nullptr && pfnDtor != nullptr, "constructors and destructor exported");
        if (pfnCtor == nullptr || pfnCopy == nullptr || pfnDtor == nullptr) continue;
        void* source[2] = {};
        void* copy[2] = {};
        Check(pfnCtor(source) == source && pfnCopy(copy, source) == copy, "a constructor returns this");
        Check(copy[0] == source[0] && copy[0] == Decorated("??_7", "@Orvo@@6B@"),
              "a constructed object carries its class's exported table");
        pfnDtor(copy);
        pfnDtor(source);
    }
}

using IntSlot = int(__thiscall*)(void* pThis);

// An argument-less slot called by its number, without the header's declarations.
int CallSlot(Orvo::IVoxlaneComponent* pComponent, int nSlot) {
    void** pVtable = *reinterpret_cast<void***>(pComponent);
    return reinterpret_cast<IntSlot>(pVtable[nSlot])(pComponent);
}

// One component bound to the simulated platform, with the application's listener added.
struct Bound {
    Orvo::IVoxlaneComponent* p;
    Plexa::PlexaInterface* pPlatform;
    AppListener& listener;
    AppClient& client;
    int nSession;  // the next session id: the scripted platform numbers them from 0
    Line line;
    Line expected;

    // The nIndex-th request of nKind the platform received, as text: the id and the fields given.
    const char* Request(int nKind, int nIndex) {
        VoxlaneSimRequest request;
        Text(&line);
        if (VoxlaneSimGetRequest(pPlatform, nKind, nIndex, &request) == 0) return "(none)";
        if (nKind == VOXLANE_SIM_START_TALK) {
            return Text(&line, request.szId, request.nTalkType, request.nAudioType, request.nBitsPerSam,
                        request.nSamPerSec, request.nMediaProtocol, request.nFoo, request.nUser);
        }
        if (nKind == VOXLANE_SIM_STOP_TALK) return Text(&line, request.szId, request.nTalkType, request.nSessionId);
        if (nKind != VOXLANE_SIM_SEND_TALK_LOG) return Text(&line, request.nSessionId);
        for (int n : request.nValues) line.Add(n);
        return line.szText;
    }
};

// Slots 1 to 6 and 9, with the argument checks that hold across the boundary.
void Settings(Bound& b) {
    CheckInt(b.p->RunStatus(), VOXLANE_E_STATE, "11 RunStatus unbound");
    CheckInt(b.p->Init(nullptr), VOXLANE_E_MISSING, "1 Init(null)");
    CheckInt(b.p->Init(b.pPlatform), 0, "1 Init(simulated platform)");
    CheckInt(b.p->SetReGetStreamTime(0), VOXLANE_E_STATE, "2 SetReGetStreamTime(0)");
    CheckInt(b.p->SetReGetStreamTime(600000), 0, "2 SetReGetStreamTime(600000)");
    CheckInt(b.p->SetDefaultMediaTran(3, 1, 16, 8000), VOXLANE_E_STATE, "3 SetDefaultMediaTran(3,...)");
    CheckInt(b.p->SetDefaultMediaTran(2, 5, 24, 16000), 0, "3 SetDefaultMediaTran(2,5,24,16000)");
    int nType = 0, nBits = 0, nRate = 0;
    CheckInt(b.p->GetDefaultMediaTran(&nType, &nBits, &nRate), 0, "4 GetDefaultMediaTran");
    Check(nType == 5 && nBits == 24 && nRate == 16000, "4 GetDefaultMediaTran gives 5 24 16000");
    CheckInt(b.p->GetDefaultMediaTran(nullptr, &nBits, &nRate), VOXLANE_E_MISSING, "4 null out");
    bool bAuto = false;
    CheckInt(b.p->SetAutoAdjust(true), 0, "5 SetAutoAdjust(true)");
    CheckInt(b.p->GetAutoAdjust(&bAuto), 0, "6 GetAutoAdjust");
    Check(bAuto, "6 GetAutoAdjust gives true");
    CheckInt(b.p->AddListen(nullptr, -1), VOXLANE_E_MISSING, "9 AddListen(null)");
    CheckInt(b.p->AddListen(&b.listener, -1), 0, "9 AddListen(own listener, -1)");
    CheckInt(b.p->AddListen(&b.listener, 3), VOXLANE_E_MISSING, "9 AddListen twice");
    CheckInt(CallSlot(b.p, 11), 0, "slot 11 by number: RunStatus idle");
    CheckInt(CallSlot(b.p, 19), 0, "slot 19 by number: ClearBroadCastCam");
    CheckInt(CallSlot(b.p, 21), VOXLANE_E_STATE, "slot 21 by number: StopBroadCast without one");
}

// A talk: slots 7, 8 and 11 to 16, heard in listener slots 1 and 2.
void OneTalk(Bound& b) {
    const int nSession = b.nSession++;
    CheckInt(b.p->StartTalk("cam-ms", 3, 0x1234, 0x5678, 7), nSession, "7 StartTalk");
    Check(Same(b.Request(VOXLANE_SIM_START_TALK, 0), "cam-ms 3 5 24 16000 2 4660 22136"),
          "7 StartTalk reaches the platform with its arguments and the media settings");
    CheckInt(b.p->RunStatus(), 1, "11 RunStatus talking");
    VoxlaneSimDeliverStartResult(b.pPlatform, nSession, 0, 1, 16, 8000);
    Check(Same(b.listener.Await(1, 1), "cam-ms 0 0 1 16 8000 7"), "listener slot 1 OnTalkStartResult arguments");
    CheckInt(b.p->PauseTalk(nSession), 0, "12 PauseTalk");
    Check(Same(b.Request(VOXLANE_SIM_PAUSE_TALK, 0), "0"), "12 PauseTalk of session 0");
    CheckInt(b.p->ResumeTalk(nSession), 0, "13 ResumeTalk");
    Check(Same(b.Request(VOXLANE_SIM_RESUME_TALK, 0), "0"), "13 ResumeTalk of session 0");
    {
        std::string strCamId = b.p->GetTalkCamID();
        Check(Same(strCamId.c_str(), "cam-ms") && strCamId.size() == 6 && strCamId.capacity() == 15,
              "14 GetTalkCamID: a short id in the string's buffer");
    }
    CheckInt(b.p->GetSdkAudioCallback(), VoxlaneSimAudioCallbackValue(b.pPlatform), "15 GetSdkAudioCallback");
    Check(b.p->GetSdkAudioUser() != nullptr, "16 GetSdkAudioUser");
    CheckInt(b.p->StopTalk("cam-ms", 3), 0, "8 StopTalk");
    Check(Same(b.Request(VOXLANE_SIM_STOP_TALK, 0), "cam-ms 3 0"), "8 StopTalk reaches the platform");
    VoxlaneSimDeliverStopResult(b.pPlatform, nSession, 0);
    Check(Same(b.listener.Await(2, 1), "cam-ms 0 -1"), "listener slot 2 OnTalkStopResult arguments");
    CheckInt(b.p->RunStatus(), 0, "11 RunStatus idle again");
    std::string strNone = b.p->GetTalkCamID();
    Check(strNone.size() == 0 && strNone.c_str()[0] == '\0', "14 GetTalkCamID without a talk: empty");
}

char g_szId[5000 + 1];  // a long camera id

// Long ids: the string's block comes from the C runtime's heap and is freed by the application's
// std::string (operator delete below checks the block). Microsoft's capacity is the size with
// its low four bits set; from a block of 4096 bytes on the text is aligned to 32.
void LongIds(Bound& b) {
    struct {
        size_t nSize;
        size_t nCapacity;
        size_t nAlignment;
    } const ids[] = {{20, 31, 1}, {4079, 4079, 1}, {4080, 4095, 32}, {5000, 5007, 32}};
    for (const auto& id : ids) {
        for (size_t i = 0; i < id.nSize; ++i) g_szId[i] = static_cast<char>('a' + (i + id.nSize) % 26);
        g_szId[id.nSize] = '\0';
        const int nSession = b.nSession++;
        const int nStopsHeard = b.listener.Count(2);
        CheckInt(b.p->StartTalk(g_szId, 0, 1, 0, 0), nSession, "7 StartTalk with a long id");
        {
            std::string strCamId = b.p->GetTalkCamID();
            Check(Same(strCamId.c_str(), g_szId) && strCamId.size() == id.nSize, "14 GetTalkCamID: a long id");
            CheckInt(static_cast<int>(strCamId.capacity()), static_cast<int>(id.nCapacity),
                     "14 GetTalkCamID: Microsoft's capacity for it");
            Check(reinterpret_cast<uintptr_t>(strCamId.c_str()) % id.nAlignment == 0,
                  "14 GetTalkCamID: a block of 4096 bytes or more is aligned to 32");
        }
        CheckInt(b.p->StopTalk(g_szId, 0), 0, "8 StopTalk of a long id");
        VoxlaneSimDeliverStopResult(b.pPlatform, nSession, 0);
        b.listener.Await(2, nStopsHeard + 1);
    }
}

// The broadcast list and a broadcast: slots 17 to 21.
void Broadcast(Bound& b) {
    CheckInt(b.p->AddBroadCastCam("", 1), VOXLANE_E_REFUSED, "17 AddBroadCastCam(\"\")");
    CheckInt(b.p->AddBroadCastCam("b1", 1), 0, "17 AddBroadCastCam(b1)");
    CheckInt(b.p->AddBroadCastCam("b2", 2), 0, "17 AddBroadCastCam(b2)");
    CheckInt(b.p->DelBroadCastCam("b2"), 0, "18 DelBroadCastCam(b2)");
    CheckInt(b.p->ClearBroadCastCam(), 0, "19 ClearBroadCastCam");
    CheckInt(b.p->AddBroadCastCam("b1", 1), 0, "17 AddBroadCastCam(b1) again");
    CheckInt(b.p->AddBroadCastCam("b2", 2), 0, "17 AddBroadCastCam(b2) again");
    const int nStarts = VoxlaneSimRequestCount(b.pPlatform, VOXLANE_SIM_START_TALK);
    const int nFirst = b.nSession;
    b.nSession += 2;
    CheckInt(b.p->StartBroadCast(0x99, 0x77, 9), 0, "20 StartBroadCast");
    CheckInt(b.p->RunStatus(), 2, "11 RunStatus broadcasting");
    Check(Same(b.Request(VOXLANE_SIM_START_TALK, nStarts), "b1 1 5 24 16000 2 153 119") &&
              Same(b.Request(VOXLANE_SIM_START_TALK, nStarts + 1), "b2 2 5 24 16000 2 153 119"),
          "20 StartBroadCast starts every listed camera with its talk type");
    const int nStartsHeard = b.listener.Count(1);
    VoxlaneSimDeliverStartResult(b.pPlatform, nFirst, 0, 1, 16, 8000);
    Check(Same(b.listener.Await(1, nStartsHeard + 1), Text(&b.expected, "b1", 0, nFirst, 1, 16, 8000, 9)),
          "listener slot 1 hears the broadcast's first start");
    VoxlaneSimDeliverStartResult(b.pPlatform, nFirst + 1, 0, 1, 16, 8000);
    b.listener.Await(1, nStartsHeard + 2);
    const int nStopsHeard = b.listener.Count(2);
    CheckInt(b.p->StopBroadCast(), 0, "21 StopBroadCast");
    VoxlaneSimDeliverStopResult(b.pPlatform, nFirst, 0);
    VoxlaneSimDeliverStopResult(b.pPlatform, nFirst + 1, 0);
    Check(Same(b.listener.Await(2, nStopsHeard + 2), "b2 0 -1"), "listener slot 2 hears the broadcast's last stop");
    CheckInt(b.p->RunStatus(), 0, "11 RunStatus idle after the broadcast");
}

// A device-to-device talk: slots 23 and 24.
void DevToDev(Bound& b) {
    int nSrc = -100, nDst = -100;
    CheckInt(b.p->StartDevToDevTalk("devA", "devB", nullptr, &nDst, 11), VOXLANE_E_MISSING,
             "23 StartDevToDevTalk with a null out");
    CheckInt(b.p->StartDevToDevTalk("devA", "devB", &nSrc, &nDst, 11), 0, "23 StartDevToDevTalk");
    Check(nDst == b.nSession && nSrc == b.nSession + 1,
          "23 StartDevToDevTalk: the talk device's and the local device's sessions");
    b.nSession += 2;
    const int nStartsHeard = b.listener.Count(1);
    VoxlaneSimDeliverStartResult(b.pPlatform, nDst, 0, 1, 16, 8000);
    Check(Same(b.listener.Await(1, nStartsHeard + 1), Text(&b.expected, "devA", 0, nDst, 1, 16, 8000, 11)),
          "listener slot 1 hears the talk device's start");
    VoxlaneSimDeliverStartResult(b.pPlatform, nSrc, 0, 1, 16, 8000);
    b.listener.Await(1, nStartsHeard + 2);
    const int nStops = VoxlaneSimRequestCount(b.pPlatform, VOXLANE_SIM_STOP_TALK);
    const int nStopsHeard = b.listener.Count(2);
    CheckInt(b.p->StopDevToDevTalk("devA", "devB"), 0, "24 StopDevToDevTalk");
    Check(Same(b.Request(VOXLANE_SIM_STOP_TALK, nStops), Text(&b.expected, "devA", 3, nDst)) &&
              Same(b.Request(VOXLANE_SIM_STOP_TALK, nStops + 1), Text(&b.expected, "devB", 3, nSrc)),
          "24 StopDevToDevTalk stops both legs");
    VoxlaneSimDeliverStopResult(b.pPlatform, nDst, 0);
    VoxlaneSimDeliverStopResult(b.pPlatform, nSrc, 0);
    Check(Same(b.listener.Await(2, nStopsHeard + 2), "devB 0 -1"), "listener slot 2 hears the local device's stop");
    CheckInt(b.p->RunStatus(), 0, "11 RunStatus idle after the device-to-device talk");
}

// The client component and the talk log (slots 25 and 26: the component calls the client's
// slot 14), the stored module value and the sound-talk result (slots 27 to 29).
void ClientAndResults(Bound& b) {
    AppClient& client = b.client;
    CheckInt(b.p->UploadTalklog(1, 2, 3, 4, 5, 6, 7, 8, 9), VOXLANE_E_REFUSED, "26 UploadTalklog without a client");
    CheckInt(b.p->SetClientComponent(nullptr), VOXLANE_E_REFUSED, "25 SetClientComponent(null)");
    CheckInt(b.p->SetClientComponent(&client), 0, "25 SetClientComponent");
    CheckInt(b.p->UploadTalklog(1, 2, 3, 4, 5, 6, 7, 0, 9), VOXLANE_E_REFUSED, "26 UploadTalklog with n8 = 0");
    CheckInt(b.p->UploadTalklog(1, 2, 3, 4, 5, 6, 7, 8, 9), 0, "26 UploadTalklog");
    CheckInt(client.m_nCalls, 1, "the client's GetClientInfo was called once");
    Check(Same(b.Request(VOXLANE_SIM_SEND_TALK_LOG, 0), "4242 1 2 3 4 5 6 7 8 9"),
          "26 UploadTalklog sends the client's user id, then the nine values");

    unsigned char nModule = 0;
    CheckInt(b.p->SetTalkOrBroadCastModule(0xA5), 0, "27 SetTalkOrBroadCastModule");
    CheckInt(b.p->GetTalkOrBroadCastModule(&nModule), 0, "28 GetTalkOrBroadCastModule");
    CheckInt(nModule, 0xA5, "28 GetTalkOrBroadCastModule gives 0xA5");

    const int nSession = b.nSession++;
    const int nStartsHeard = b.listener.Count(1);
    CheckInt(b.p->StartTalk("cam-fails", 0, 1, 0, 5), nSession, "7 StartTalk of a talk that fails");
    VoxlaneSimDeliverStartResult(b.pPlatform, nSession, -55, 1, 16, 8000);
    Check(Same(b.listener.Await(1, nStartsHeard + 1), Text(&b.expected, "cam-fails", -55, nSession, 1, 16, 8000, 5)),
          "listener slot 1 hears the failed start");
    int nResult = 0;
    CheckInt(b.p->GetCurSoundTalkResult(nSession, &nResult), 0, "29 GetCurSoundTalkResult");
    CheckInt(nResult, -55, "29 GetCurSoundTalkResult gives the failure code");
    CheckInt(b.p->GetCurSoundTalkResult(nSession + 50, &nResult), VOXLANE_E_REFUSED,
             "29 GetCurSoundTalkResult of an unknown session");
    CheckInt(b.p->GetCurSoundTalkResult(nSession, nullptr), VOXLANE_E_MISSING, "29 GetCurSoundTalkResult(null)");
}

// Listener slots 5 (a stream cut) and 4 (a start never confirmed: the re-get pass drops it
// 10000 platform clock units on); slot 3 is never called.
void CutAndTimeout(Bound& b) {
    int nSession = b.nSession++;
    const int nStartsHeard = b.listener.Count(1);
    CheckInt(b.p->StartTalk("cam-cut", 0, 1, 0, 0), nSession, "7 StartTalk of a talk that is cut");
    VoxlaneSimDeliverStartResult(b.pPlatform, nSession, 0, 1, 16, 8000);
    b.listener.Await(1, nStartsHeard + 1);
    VoxlaneSimDeliverRtspDisconnect(b.pPlatform, nSession, -66);
    Check(Same(b.listener.Await(5, 1), Text(&b.expected, "cam-cut", -66, nSession, -1)),
          "listener slot 5 OnTalkInterrupted arguments");

    nSession = b.nSession++;
    CheckInt(b.p->SetReGetStreamTime(20), 0, "2 SetReGetStreamTime(20)");
    CheckInt(b.p->StartTalk("cam-late", 0, 1, 0, 12), nSession, "7 StartTalk of a talk never confirmed");
    VoxlaneSimAdvanceClock(10000);
    Check(Same(b.listener.Await(4, 1), Text(&b.expected, "cam-late", nSession, 12)),
          "listener slot 4 OnTalkTimeout arguments");
    CheckInt(b.p->RunStatus(), 0, "11 RunStatus idle after the timeout");
    CheckInt(b.listener.Count(3), 0, "listener slot 3 is never called");
}

// Slots 10 and 22.
void Detach(Bound& b) {
    QuietListener other;
    CheckInt(b.p->DeleteListen(&other, 0), VOXLANE_E_MISSING, "10 DeleteListen of one never added");
    CheckInt(b.p->AddListen(&other, 4), 0, "9 AddListen(second listener)");
    CheckInt(b.p->DeleteListen(&other, 4), 0, "10 DeleteListen");
    CheckInt(CallSlot(b.p, 22), 0, "slot 22 by number: DetachComponent");
    CheckInt(VoxlaneSimCallbackCount(b.pPlatform), 0, "22 DetachComponent unregisters the callback");
    CheckInt(b.p->RunStatus(), VOXLANE_E_STATE, "11 RunStatus after DetachComponent");
    CheckInt(b.p->DetachComponent(), 0, "22 DetachComponent again");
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
    ExportedMembers(instance);

    // On the heap: its call log would need a stack probe, which a freestanding program lacks.
    AppListener* pListener = new AppListener;
    AppClient client;
    Bound bound{pComponent, pPlatform, *pListener, client, 0, {}, {}};
    Settings(bound);
    OneTalk(bound);
    LongIds(bound);
    Broadcast(bound);
    DevToDev(bound);
    ClientAndResults(bound);
    CutAndTimeout(bound);
    Detach(bound);
    delete pListener;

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
    Line summary = {};
    Print(Text(&summary, "ms-abi application:", g_nChecks, "checks,", g_nFailures, "failed\n"));
    ExitProcess(g_nFailures == 0 ? 0 : 1);
}
