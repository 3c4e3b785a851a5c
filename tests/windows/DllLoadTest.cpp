// voxlane.dll as an application that loads it at run time meets it: LoadLibrary, the factory's
// members found by their exported Microsoft names and called in Microsoft's calling sequence
// (__thiscall; a constructor returns `this`), one talk against the scripted platform, FreeLibrary.
//
// This program links no import library of the component. It sees the exported classes through
// the public headers only, so their export macro is emptied here; the listener interface carries
// no state, and the few members of its base that a derived listener needs are defined below.
#include <windows.h>

#include "voxlane/VoxlaneExport.h"
#undef VOXLANE_API
#define VOXLANE_API

#include <chrono>
#include <condition_variable>
#include <initializer_list>
#include <mutex>
#include <string>

#include <gtest/gtest.h>

#include "sim/SimPlatform.h"
#include "voxlane/Voxlane.h"

#if !defined(__i386__)
#error "the Windows leg builds for 32-bit x86, where the platform message layouts are asserted"
#endif

namespace Orvo {
IVoxlaneListener::IVoxlaneListener() = default;
IVoxlaneListener::~IVoxlaneListener() = default;
void* IVoxlaneListener::VoxlaneDeletingDestructor(unsigned int) { return this; }
int IVoxlaneListener::OnTalkReserved(int, const char*, int) { return 0; }
}  // namespace Orvo

namespace {

// Member functions of the exported classes use the thiscall convention on 32-bit Windows.
using InstanceCtorFn = void*(__attribute__((thiscall)) *)(void* pThis);
using InstanceDtorFn = void(__attribute__((thiscall)) *)(void* pThis);
using CreateFn = Orvo::IVoxlaneComponent*(__attribute__((thiscall)) *)(void* pThis);

constexpr const char* kCtorName = "??0CVoxlaneInstance@Orvo@@QAE@XZ";
constexpr const char* kCreateName = "?CreateVoxlaneInstance@CVoxlaneInstance@Orvo@@QAEPAVIVoxlaneComponent@2@XZ";
constexpr const char* kDtorName = "??1CVoxlaneInstance@Orvo@@UAE@XZ";

template <class Fn>
Fn Resolve(HMODULE hModule, const char* szName) {
    // Through the generic function type, which converts to any other without a warning.
    return reinterpret_cast<Fn>(reinterpret_cast<void (*)()>(GetProcAddress(hModule, szName)));
}

// Records the two results the talk produces; the test waits on them.
class TalkListener : public Orvo::IVoxlaneListener {
public:
    int OnTalkStartResult(int retVal, const char* cameraid, int sessionId, int nAudioType, int nBitsPerSam,
                          int nSamPerSec, int callbackstate) override {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_strStart = Format({retVal, sessionId, nAudioType, nBitsPerSam, nSamPerSec, callbackstate}, cameraid);
        m_cv.notify_all();
        return 0;
    }
    int OnTalkStopResult(int retVal, const char* cameraid, int callbackstate) override {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_strStop = Format({retVal, callbackstate}, cameraid);
        m_cv.notify_all();
        return 0;
    }
    int OnTalkTimeout(int, const char*, int) override { return 0; }
    int OnTalkInterrupted(int, int, const char*, int) override { return 0; }

    // The recorded line of one callback, once it has come (a generous safety net, not a delay).
    std::string Await(std::string TalkListener::*pLine) {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_cv.wait_for(lock, std::chrono::seconds(30), [&] { return !(this->*pLine).empty(); });
        return this->*pLine;
    }

    std::string m_strStart;
    std::string m_strStop;

private:
    static std::string Format(std::initializer_list<int> values, const char* cameraid) {
        std::string strLine = cameraid ? cameraid : "(null)";
        for (int n : values) strLine += " " + std::to_string(n);
        return strLine;
    }

    std::mutex m_mutex;
    std::condition_variable m_cv;
};

TEST(WindowsDll, OneTalkThroughTheRunTimeLoadedFactory) {
    HMODULE hModule = LoadLibraryA("voxlane.dll");
    ASSERT_NE(hModule, nullptr) << "LoadLibrary(voxlane.dll) failed with " << GetLastError();
    auto pfnCtor = Resolve<InstanceCtorFn>(hModule, kCtorName);
    auto pfnCreate = Resolve<CreateFn>(hModule, kCreateName);
    auto pfnDtor = Resolve<InstanceDtorFn>(hModule, kDtorName);
    ASSERT_NE(pfnCtor, nullptr) << kCtorName;
    ASSERT_NE(pfnCreate, nullptr) << kCreateName;
    ASSERT_NE(pfnDtor, nullptr) << kDtorName;

    alignas(Orvo::CVoxlaneInstance) unsigned char instance[sizeof(Orvo::CVoxlaneInstance)];
    EXPECT_EQ(pfnCtor(instance), instance);
    Orvo::IVoxlaneComponent* pComponent = pfnCreate(instance);
    ASSERT_NE(pComponent, nullptr);
    EXPECT_EQ(pfnCreate(instance), pComponent);

    Sim::SimPlatform platform(Sim::SimPlatform::Mode::Scripted);
    TalkListener listener;
    ASSERT_EQ(pComponent->Init(&platform), 0);
    ASSERT_EQ(pComponent->AddListen(&listener, -1), 0);

    EXPECT_EQ(pComponent->StartTalk("cam-1", 0, 0x1234, 0, 7), 0);  // the platform's first session id
    EXPECT_EQ(pComponent->RunStatus(), 1);
    platform.DeliverStartResult(0, 0, 1, 16, 8000);
    EXPECT_EQ(listener.Await(&TalkListener::m_strStart), "cam-1 0 0 1 16 8000 7");

    EXPECT_EQ(pComponent->StopTalk("cam-1", 0), 0);
    platform.DeliverStopResult(0, 0);
    EXPECT_EQ(listener.Await(&TalkListener::m_strStop), "cam-1 0 -1");

    EXPECT_EQ(pComponent->DetachComponent(), 0);
    EXPECT_EQ(platform.CallbackCount(), 0u);
    auto stops = platform.Requests(Sim::SimRequestKind::StopTalk);
    ASSERT_EQ(stops.size(), 1u);
    EXPECT_EQ(stops[0].id, "cam-1");
    EXPECT_EQ(stops[0].sessionId, 0);

    pfnDtor(instance);
    EXPECT_TRUE(FreeLibrary(hModule));
}

}  // namespace
