// The smallest complete application of the voxlane component: route its log into the
// application's logger, create the instance, bind it to the platform with Init, add a listener,
// start a talk with one camera, stop it, detach.
//
// In place of a real platform SDK it uses the simulated platform in live mode, which answers
// every start and stop after a short latency. A start's or stop's result says only that the
// request was accepted; the outcome arrives through the listener's callbacks, on the
// component's worker thread, and the main thread waits for them on a condition variable.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <optional>

#include "sim/SimPlatform.h"
#include "voxlane/Voxlane.h"
#include "voxlane/VoxlaneLogging.h"

namespace {

// Hears the results of the talk. Callbacks run on the component's worker thread with the
// component's locks held: they only note the result and wake the main thread, never wait for
// it. m_mutex guards m_nStarted and m_nStopped.
class TalkListener : public Orvo::IVoxlaneListener {
public:
    int OnTalkStartResult(int retVal, const char* cameraid, int sessionId, int, int, int, int) override {
        std::printf("start result %d for %s, session %d\n", retVal, cameraid, sessionId);
        Note(&m_nStarted, retVal);
        return 0;
    }
    int OnTalkStopResult(int retVal, const char* cameraid, int) override {
        std::printf("stop result %d for %s\n", retVal, cameraid);
        Note(&m_nStopped, retVal);
        return 0;
    }
    int OnTalkTimeout(int sessionId, const char* cameraid, int) override {
        std::printf("session %d with %s was never confirmed\n", sessionId, cameraid);
        Note(&m_nStarted, -1);
        return 0;
    }
    int OnTalkInterrupted(int retVal, int sessionId, const char* cameraid, int) override {
        std::printf("session %d with %s was interrupted (%d)\n", sessionId, cameraid, retVal);
        Note(&m_nStopped, retVal);
        return 0;
    }

    // The start (or stop) result a callback noted, or -1 when none came within 10 s.
    int WaitFor(bool bStarted) {
        std::unique_lock<std::mutex> lock(m_mutex);
        const std::optional<int>& result = bStarted ? m_nStarted : m_nStopped;
        if (!m_cv.wait_for(lock, std::chrono::seconds(10), [&] { return result.has_value(); })) return -1;
        return *result;
    }

private:
    void Note(std::optional<int>* pResult, int nValue) {
        std::lock_guard<std::mutex> lock(m_mutex);
        *pResult = nValue;
        m_cv.notify_all();
    }

    std::mutex m_mutex;
    std::condition_variable m_cv;
    std::optional<int> m_nStarted;
    std::optional<int> m_nStopped;
};

int g_nAudioSink = 0;  // stands for the application's audio handler, handed to StartTalk

// The application's own logger; here it writes to stderr. Called on any thread, one line at a
// time; it must not log through the component itself.
void AppLog(void* /*pContext*/, const Orvo::VoxlaneLogRecord& record) {
    std::fprintf(stderr, "[voxlane L%d] %s: %s\n", record.nLevel, record.pszFunction, record.pszMessage);
}

}  // namespace

int main() {
    Orvo::SetVoxlaneLogSink(&AppLog, nullptr);
    Orvo::SetVoxlaneLogLevel(Orvo::VOXLANE_LOG_LEVEL_ERROR);  // failures only
    std::printf("voxlane %s\n", VOXLANE_VERSION_STRING);

    Sim::SimPlatform platform(Sim::SimPlatform::Mode::Live);  // the platform SDK's entry object

    Orvo::CVoxlaneInstance instance;
    Orvo::IVoxlaneComponent* pComponent = instance.CreateVoxlaneInstance();
    if (pComponent == nullptr || pComponent->Init(&platform) != Orvo::VOXLANE_OK) {
        std::printf("the component could not be bound to the platform\n");
        return 1;
    }
    TalkListener listener;
    pComponent->AddListen(&listener, -1);  // -1: hear every session; kept alive until detached

    // Accepted with a session id (0 or more); the start result (0: started) comes to the listener.
    const int nSession = pComponent->StartTalk("cam1", 1, reinterpret_cast<intptr_t>(&g_nAudioSink), 0, 0);
    std::printf("StartTalk gave session %d\n", nSession);
    bool bOk = nSession >= 0 && listener.WaitFor(true) == 0;
    if (bOk) {
        bOk = pComponent->StopTalk("cam1", 1) >= Orvo::VOXLANE_OK && listener.WaitFor(false) == 0;
    }

    pComponent->DetachComponent();  // before the listener and the platform go
    std::printf(bOk ? "talk started and stopped\n" : "the talk failed\n");
    return bOk ? 0 : 1;
}
