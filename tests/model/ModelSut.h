// ModelSut: the system under test of the model-based test: the real component, created through
// its exported factory and bound to the scripted platform, driven through IVoxlaneComponent on
// the calling thread, with three recording listeners (one array, so their addresses ascend). A
// step runs, the worker is drained (TeskMessageQueue::WaitAllIdle), and everything observable
// is read back as ModelObserved lines.
//
// Time: the platform clock is a manual clock and the timers run on tesk's manual time, both
// installed for the SUT's lifetime (one SUT at a time in a process).
//
// Threads: Run is called on one thread (the test's). Listener callbacks arrive on the worker;
// what they record and their reactions are guarded by m_mutex.
//
// Inline (the sequence fuzzer, for its rate): the scripted platform delivers on the calling
// thread and the component's queue is to run with inline dispatch (TeskMessageQueue::
// SetInlineDispatch, set by the caller before the SUT is made), so the drain after each step
// dispatches on the test thread and no thread hands anything over. The component's requests
// during a step's own call are then all the call's (no worker runs beside it), and those its
// listeners make come in the drain, after the request hook of the step was taken away. An
// answer from inside a start request is drained inside that request, as a worker would take it
// before the record is filed. A flood is drained as it comes (after every few dozen results), as
// a worker keeps up with it.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "ModelObserved.h"
#include "ModelStep.h"
#include "plexa/PlexaTime.h"
#include "sim/SimPlatform.h"
#include "voxlane/Voxlane.h"

namespace vmodel {

class ModelSut {
public:
    explicit ModelSut(bool bInline = false);
    ~ModelSut();
    ModelSut(const ModelSut&) = delete;
    ModelSut& operator=(const ModelSut&) = delete;

    // Runs one step; early and the known sessions come from the model, nReGetPeriod is the
    // period before the step.
    Observed Run(const Step& step, const EarlyPlan& early, const std::set<int32_t>& setKnown, int32_t nReGetPeriod);

private:
    class Listener : public Orvo::IVoxlaneListener {
    public:
        int OnTalkStartResult(int retVal, const char* cameraid, int sessionId, int v1, int v2, int v3,
                              int callbackstate) override;
        int OnTalkStopResult(int retVal, const char* cameraid, int callbackstate) override;
        int OnTalkTimeout(int sessionId, const char* cameraid, int callbackstate) override;
        int OnTalkInterrupted(int retVal, int sessionId, const char* cameraid, int callbackstate) override;

        ModelSut* m_pSut = nullptr;
        int m_nIndex = 0;
    };
    class Client : public Orvo::IClientComponent {
    public:
        int GetClientInfo(Orvo::ClientInfo* pClientInfo) override;
    };

    // A listener heard a callback (worker thread).
    void Heard(int nListener, const std::string& strLine, ReactOn kind, const char* pszCamera, int nSession);
    std::string React(int nListener, Action action, int nArg, const std::string& strCamera, int nSession);
    void NewInstance();
    void DeliverEarly(const EarlyPlan& early);

    static Sim::SimLiveConfig PlatformConfig(bool bInline);

    const bool m_bInline;
    Plexa::PlexaManualClock m_clock;
    Sim::SimPlatform m_sim;
    std::unique_ptr<Orvo::CVoxlaneInstance> m_pInstance;
    Orvo::IVoxlaneComponent* m_pComponent = nullptr;
    Listener m_listeners[kListeners];
    Client m_client;
    const std::thread::id m_testThread;

    std::mutex m_mutex;
    std::vector<std::string> m_vecCalls;  // guarded by m_mutex
    Reaction m_reactions[kListeners];     // guarded by m_mutex
    bool m_bDestroyed = false;            // guarded by m_mutex: a listener destroyed the instance
};

}  // namespace vmodel
