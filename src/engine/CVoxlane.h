// CVoxlane: the talk engine behind the component facade. One per component.
//
// Threads
// - Application threads call the public operations (through CVoxlaneOperation). Init and
//   DetachComponent never run at the same time as another operation; everything else may run
//   concurrently from several threads. Platform requests are made on the calling thread.
// - Platform threads call PlexaCallback, which copies the message and pushes it; it touches no
//   engine state and takes no engine lock.
// - The timer manager's thread calls OnTimer, which only pushes the re-get message.
// - The worker thread (the queue's) runs the handlers in push order. Listener callbacks run
//   only there, with the engine's locks held (all locks are re-entrant, so a listener may call
//   the talk operations back; AddListen, DeleteListen and DetachComponent are refused there).
//
// Locks: m_ConnectMutex is always taken before m_ListenerMutex (the handlers hold both while
// they call listeners). m_BroadCastMutex is never held while another engine lock is taken, so
// it may be taken under them (a listener starting a broadcast). No handler keeps an iterator of a
// table across a listener call.
//
// Unguarded state: the settings are atomics; the platform pointers, the audio values and the
// client component are written only by Init, DetachComponent and SetClientComponent (on the
// application's thread, while the worker is stopped or before it reads them).
#pragma once

#include <atomic>
#include <cstdint>
#include <list>
#include <map>
#include <string>
#include <vector>

#include "engine/TalkMessages.h"
#include "plexa/PlexaInterface.h"
#include "tesk/TeskMessageQueue.h"
#include "tesk/TeskMutex.h"
#include "tesk/TeskRefObj.h"
#include "tesk/TeskTimer.h"
#include "voxlane/IClientComponent.h"
#include "voxlane/IVoxlaneListener.h"

namespace Orvo {

using tesk::TeskMutexGuard;

// One camera of the broadcast list.
struct BroadCastCamInfo {
    std::string strCamId;
    int32_t nTalkType = 0;
    int32_t nSessionId = -1;  // the camera's broadcast session; -1 while none is open
};

class CVoxlane : public tesk::TeskMessageQueueTpl<CVoxlane>, public tesk::TeskTimerHandler, public virtual tesk::TeskRefObj {
public:
    CVoxlane();

    // Engine lifecycle and settings.
    int Init(Plexa::PlexaInterface* pPlexaInterface);
    int DetachComponent();
    int RunStatus();
    int SetDefaultMediaTran(int protocoltype, int datatype, int nBitsPerSam, int nSamPerSec);
    int GetDefaultMediaTran(int* datatype, int* nBitsPerSam, int* nSamPerSec);
    int SetAutoAdjust(bool bAutoAdjust);
    int GetAutoAdjust(bool* bAutoAdjust);
    int SetTalkOrBroadCastModule(unsigned char nModule);
    int GetTalkOrBroadCastModule(unsigned char* pModule);

    // Single talks.
    int StartTalk(const char* cameraid, int streamtype, intptr_t foo, intptr_t pUser, int callbackstate);
    int StopTalk(const char* cameraid, int streamtype);
    int PauseTalk(int sessionId);
    int ResumeTalk(int sessionId);
    std::string GetTalkCamID();

    // Listeners.
    int AddListen(IVoxlaneListener* listener, int callbackstate);
    int DeleteListen(IVoxlaneListener* listener, int callbackstate);

    // Re-get watchdog.
    int SetReGetStreamTime(int time);
    void OnTimer(uint32_t nTimerId) override;

    // Broadcast.
    int AddBroadCastCam(const char* strCamId, int nTalkType);
    int DelBroadCastCam(const char* strCamId);
    int ClearBroadCastCam();
    int StartBroadCast(intptr_t foo, intptr_t pUser, int callbackstate);
    int StopBroadCast();

    // Device-to-device talk.
    int StartDevToDevTalk(const char* szTalkDev, const char* szLocalDev, int* nSrcsessionid, int* nDstSession,
                          int callbackstate);
    int StopDevToDevTalk(const char* szTalkDev, const char* szLocalDev);

    // Client component, talk log, sound-talk result, audio values.
    int SetClientComponent(IClientComponent* pClientComponent);
    int UploadTalklog(int n1, int n2, int n3, int n4, int n5, int n6, int n7, int n8, int n9);
    int GetCurSoundTalkResult(int sessionId, int* pResult);
    intptr_t GetSdkAudioCallback();
    int* GetSdkAudioUser();

    // The platform callback (registered with the talk module; pUserData is the engine).
    static int32_t PlexaCallback(int32_t nCbParam, Plexa::PlexaCBMessage* cbMsg, void* pUserData);

protected:
    // A still-bound engine is detached first, so nothing can reach it once it is gone.
    ~CVoxlane() override;

private:
    friend class CVoxlaneTestPeer;
    using ListenerCall = std::pair<IVoxlaneListener*, int32_t>;  // listener, its callback state

    // The media settings one start uses, read once for its requests and records.
    struct MediaSettings {
        int32_t nProtocol;
        int32_t nAudioType;
        int32_t nBitsPerSam;
        int32_t nSamPerSec;
    };

    // Handlers (worker thread).
    void OnTalkConnect(tesk::TeskMessage* pMsg);
    void OnReservedMessage(tesk::TeskMessage* pMsg);
    void OnStartTalkResult(tesk::TeskMessage* pMsg);
    void OnStopTalkResult(tesk::TeskMessage* pMsg);
    void OnReGetStream(tesk::TeskMessage* pMsg);
    void OnTalkException(tesk::TeskMessage* pMsg);
    void OnRTSPCutNotify(tesk::TeskMessage* pMsg);
    void OnForgetConnect(tesk::TeskMessage* pMsg);

    // Run status claim: 0 -> nStatus atomically; false when another activity holds it.
    bool ClaimRunStatus(int32_t nStatus);
    // nStatus -> 0, only if it still holds nStatus.
    void ReleaseRunStatus(int32_t nStatus);
    // Ends the talk status (1 -> 0) the first time it is called for an event.
    void MakeIdleOnce(bool& bDone);
    MediaSettings CurrentMedia() const;
    // Files a record for a session just opened: pushes it onto the engine's own queue.
    void PushConnectInfo(int32_t nSessionId, int32_t nStreamType, int32_t nCallbackState, const char* pszCameraId,
                         intptr_t foo, intptr_t pUser, int64_t nStartTime, const MediaSettings& media);
    // Empties the broadcast list.
    void ClearBroadCastList() TESK_REQUIRES(m_BroadCastMutex);
    // Erases the first record with that session id. The caller holds m_ConnectMutex.
    void DelConnectInfo(int32_t sessionId) TESK_REQUIRES(m_ConnectMutex);
    // The listeners that hear a session with nCallbackState, in table order.
    std::vector<ListenerCall> MatchingListeners(int32_t nCallbackState) TESK_REQUIRES(m_ListenerMutex);
    // Refuses an operation called from inside a listener callback (worker thread).
    bool CalledFromListener(const char* pszFunction, const char* pszOperation);
    // Undoes a half-done Init.
    void UndoInit();

    std::atomic<int32_t> m_nRegetStreamTime;
    std::atomic<int32_t> m_nRegetStreamtimerID;
    tesk::TeskTimerMgr m_TimerMgr;
    std::atomic<int32_t> m_DefaultMediaProtocol;
    std::atomic<int32_t> m_DefaultAudioType;
    std::atomic<int32_t> m_nBitsPerSam;
    std::atomic<int32_t> m_nSamPerSec;
    std::atomic<bool> m_bAutoAdjust;
    Plexa::IPlexaTalkModule* m_plexaRealInterface;
    intptr_t m_pSdkAudioCallback;
    int32_t* m_pSdkAudioUser;
    Plexa::IPlexaExtra_A* m_plexaExtraInterface;
    tesk::TeskMutex m_ListenerMutex TESK_ACQUIRED_AFTER(m_ConnectMutex);
    std::map<IVoxlaneListener*, int32_t> m_mapListener TESK_GUARDED_BY(m_ListenerMutex);
    tesk::TeskMutex m_ConnectMutex;
    std::map<int32_t, tesk::TeskRefPtr<TalkConnectInfo>> m_mapConnectInfo TESK_GUARDED_BY(m_ConnectMutex);
    std::atomic<int32_t> m_nRunStatus;
    tesk::TeskMutex m_BroadCastMutex;
    std::list<BroadCastCamInfo> m_lstBroadCastCam TESK_GUARDED_BY(m_BroadCastMutex);
    // The listed camera ids, to their elements: a long list is edited without scanning it.
    std::map<std::string, std::list<BroadCastCamInfo>::iterator> m_mapBroadCastIndex TESK_GUARDED_BY(m_BroadCastMutex);
    ClientInfo m_ClientInfo;  // one upload at a time (the application's promise)
    IClientComponent* m_pClientComponent;
    std::atomic<unsigned char> m_TalkOrBroadCastModule;
    std::map<int32_t, int32_t> m_mapSoundTalkResult TESK_GUARDED_BY(m_ConnectMutex);
    bool m_bHoldsInit;  // this engine set s_bInitialized

    // Set while one engine of the process is bound.
    static std::atomic<bool> s_bInitialized;
};

}  // namespace Orvo
