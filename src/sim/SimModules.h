// The simulated platform's function modules: thin fronts that hand every request to the
// SimPlatformCore they belong to. They hold no state of their own.
#pragma once

#include <cstdint>

#include "plexa/PlexaInterface.h"

namespace Sim {

// A forward declaration is enough, as the modules only store a pointer; the source file that calls
// the core includes its header.
class SimPlatformCore;

// Requests go through m_pCore, so the core must outlive the module and any pointer to it that a
// caller keeps.
class SimTalkModule : public Plexa::IPlexaTalkModule {
public:
    explicit SimTalkModule(SimPlatformCore* pCore) : m_pCore(pCore) {}
    ~SimTalkModule() override;

    int32_t GetModuleId() const override;
    int32_t AddCallback(Plexa::PlexaCallbackFn pfnCallback, void* pUserData) override;
    int32_t RemoveCallback(Plexa::PlexaCallbackFn pfnCallback, void* pUserData) override;
    int32_t StartTalk(const char* pszId, int32_t nTalkType, int32_t nAudioType, int32_t nBitsPerSam,
                      int32_t nSamPerSec, int32_t nMediaProtocol, intptr_t foo, intptr_t pUser, int32_t nReserved1,
                      int32_t nReserved2) override;
    int32_t StopTalk(const char* pszId, int32_t nTalkType, int32_t nSessionId) override;
    int32_t PauseTalk(int32_t nSessionId) override;
    int32_t ResumeTalk(int32_t nSessionId) override;
    int32_t GetAudioCallback(intptr_t* pAudioCallback, int32_t* pAudioUser) override;

private:
    // Set once by the constructor and not owned: destroying the module leaves the core alone.
    SimPlatformCore* const m_pCore;
};

class SimExtraModule : public Plexa::IPlexaExtra_A {
public:
    explicit SimExtraModule(SimPlatformCore* pCore) : m_pCore(pCore) {}
    ~SimExtraModule() override;

    int32_t GetModuleId() const override;
    // The ten numbers are passed on by position, without being checked or interpreted here.
    int32_t SendTalkLog(int32_t n1, int32_t n2, int32_t n3, int32_t n4, int32_t n5, int32_t n6, int32_t n7,
                        int32_t n8, int32_t n9, int32_t n10) override;

private:
    SimPlatformCore* const m_pCore;
};

}  // namespace Sim
