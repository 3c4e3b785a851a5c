/*
 * Runs a live simulated platform behind the backend interface and translates its events and
 * requests into the console's own types. Start builds the platform from the stored settings, and
 * ApplyBehavior and TakeRequests use it without a null check, so they belong between Start and
 * Stop. Stop destroys the platform and may run twice, as the destructor calls it again.
 */
#include "run/SimBackend.h"

#include <limits>
#include <utility>

namespace Console {

SimBackend::SimBackend(const RunConfig& config) : m_config(config) {}

SimBackend::~SimBackend() { Stop(); }

void SimBackend::Describe(RunInfo* pInfo) const {
    pInfo->strPlatform = "sim";
    pInfo->dTimeScale = m_config.dTimeScale;
    pInfo->nSeed = m_config.nSeed;
    pInfo->nThreads = m_config.nThreads;
}

bool SimBackend::Start(EventObserver fnObserver, std::string* pError) {
    (void)pError;
    Sim::SimLiveConfig live;
    live.threads = m_config.nThreads;
    live.seed = m_config.nSeed;
    live.timeScale = m_config.dTimeScale;
    m_pSim = std::make_unique<Sim::SimPlatform>(Sim::SimPlatform::Mode::Live, live);
    // The record is read and cleared after every call, so a call's requests are counted whole,
    // however many cameras its broadcast has.
    m_pSim->SetRequestLimit(std::numeric_limits<size_t>::max());
    m_pSim->SetEventObserver([fnObserver = std::move(fnObserver)](const Sim::SimEvent& event) {
        fnObserver(PlatformEvent{event.cmd, event.id, event.sessionId, event.retVal});
    });
    return true;
}

bool SimBackend::ApplyBehavior(const std::string& strDevice, const BehaviorPatch& patch, std::string* pError) {
    (void)pError;
    if (strDevice == "*") {
        patch.ApplyTo(&m_defaultBehavior);
        m_pSim->SetDefaultBehavior(m_defaultBehavior);
        return true;
    }
    auto it = m_mapBehavior.find(strDevice);
    // A device named for the first time starts from the default as it stands now. After "*" with
    // latency=200ms, cam3 with refuse=-5 gets both; a later "*" rule does not change the copy kept
    // for cam3.
    Sim::SimDeviceBehavior behavior = it != m_mapBehavior.end() ? it->second : m_defaultBehavior;
    patch.ApplyTo(&behavior);
    m_mapBehavior[strDevice] = behavior;
    m_pSim->SetBehavior(strDevice, behavior);
    return true;
}

std::vector<PlatformRequest> SimBackend::TakeRequests() {
    const std::vector<Sim::SimRequest> lstRequest = m_pSim->Requests();
    // Clearing right after reading keeps a request from being returned twice. Requests of other
    // kinds are dropped here too.
    m_pSim->ClearRequests();
    std::vector<PlatformRequest> lstTaken;
    for (const Sim::SimRequest& request : lstRequest) {
        if (request.kind == Sim::SimRequestKind::StartTalk) {
            lstTaken.push_back(PlatformRequest{PlatformRequest::Kind::StartTalk, request.id, 0, request.result});
        } else if (request.kind == Sim::SimRequestKind::StopTalk) {
            lstTaken.push_back(
                PlatformRequest{PlatformRequest::Kind::StopTalk, request.id, request.sessionId, request.result});
        }
    }
    return lstTaken;
}

void SimBackend::Stop() { m_pSim.reset(); }

}  // namespace Console
