// CVoxlaneOperation: the object behind every IVoxlaneComponent pointer. Each operation checks
// that the engine exists (and, for Init and DeleteListen, one argument), logs a line when a
// check fails, and otherwise hands the call to the engine on the calling thread, returning the
// engine's result unchanged. It keeps no state besides the engine reference, which never
// changes after construction, and takes no lock.
#pragma once

#include "engine/CVoxlane.h"
#include "tesk/TeskRefObj.h"
#include "voxlane/IVoxlaneComponent.h"

namespace Orvo {

class CVoxlaneOperation : public IVoxlaneComponent {
public:
    // Creates the engine (the facade then holds the only reference to it).
    CVoxlaneOperation();
    // A facade around the given engine, or without one when null (a failed allocation in
    // production; tests use it to reach the facade's own checks).
    explicit CVoxlaneOperation(CVoxlane* pEngine);
    ~CVoxlaneOperation() override;

    int Init(Plexa::PlexaInterface* pPlexaInterface) override;
    int SetReGetStreamTime(int time) override;
    int SetDefaultMediaTran(int protocoltype, int datatype, int nBitsPerSam, int nSamPerSec) override;
    int GetDefaultMediaTran(int* datatype, int* nBitsPerSam, int* nSamPerSec) override;
    int SetAutoAdjust(bool bAutoAdjust) override;
    int GetAutoAdjust(bool* bAutoAdjust) override;
    int StartTalk(const char* cameraid, int streamtype, intptr_t foo, intptr_t pUser, int callbackstate) override;
    int StopTalk(const char* cameraid, int streamtype) override;
    int AddListen(IVoxlaneListener* listener, int callbackstate) override;
    int DeleteListen(IVoxlaneListener* listener, int callbackstate) override;
    int RunStatus() override;
    int PauseTalk(int sessionId) override;
    int ResumeTalk(int sessionId) override;
#if VOXLANE_ABI_MAPPED
    VoxlaneMsString* GetTalkCamID(VoxlaneMsString* pResult) override;
    using IVoxlaneComponent::GetTalkCamID;
#else
    std::string GetTalkCamID() override;
#endif
    intptr_t GetSdkAudioCallback() override;
    int* GetSdkAudioUser() override;
    int AddBroadCastCam(const char* strCamId, int nTalkType) override;
    int DelBroadCastCam(const char* strCamId) override;
    int ClearBroadCastCam() override;
    int StartBroadCast(intptr_t foo, intptr_t pUser, int callbackstate) override;
    int StopBroadCast() override;
    int DetachComponent() override;
    int StartDevToDevTalk(const char* szTalkDev, const char* szLocalDev, int* nSrcsessionid, int* nDstSession,
                          int callbackstate) override;
    int StopDevToDevTalk(const char* szTalkDev, const char* szLocalDev) override;
    int SetClientComponent(IClientComponent* pClientComponent) override;
    int UploadTalklog(int n1, int n2, int n3, int n4, int n5, int n6, int n7, int n8, int n9) override;
    int SetTalkOrBroadCastModule(unsigned char nModule) override;
    int GetTalkOrBroadCastModule(unsigned char* pModule) override;
    int GetCurSoundTalkResult(int sessionId, int* pResult) override;

private:
    // Logs the null-engine line of an operation; true when the engine is missing.
    bool MissingEngine(const char* pszFunction, const char* pszText) const;

    tesk::TeskRefPtr<CVoxlane> m_Voxlane;
};

}  // namespace Orvo
