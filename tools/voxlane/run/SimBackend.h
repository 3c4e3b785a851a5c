// SimBackend: the simulated platform in live mode as the run's platform (run/Backend.h). Its
// devices behave as the behaviour rules say (scenario/DeviceBehaviorRule.h); it moves no audio.
//
// Threads: as IPlatformBackend.
#pragma once

#include <map>
#include <memory>
#include <string>

#include "run/Backend.h"
#include "run/Settings.h"
#include "sim/SimPlatform.h"

namespace Console {

class SimBackend : public IPlatformBackend {
public:
    explicit SimBackend(const RunConfig& config);
    ~SimBackend() override;

    void Describe(RunInfo* pInfo) const override;
    bool Start(EventObserver fnObserver, std::string* pError) override;
    Plexa::PlexaInterface* Platform() override { return m_pSim.get(); }
    bool ApplyBehavior(const std::string& strDevice, const BehaviorPatch& patch, std::string* pError) override;
    std::vector<PlatformRequest> TakeRequests() override;
    void Stop() override;

private:
    const RunConfig m_config;
    std::unique_ptr<Sim::SimPlatform> m_pSim;
    Sim::SimDeviceBehavior m_defaultBehavior;
    std::map<std::string, Sim::SimDeviceBehavior> m_mapBehavior;
};

}  // namespace Console
