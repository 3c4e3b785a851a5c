// The engine object: construction, destruction, binding to the platform, run status, settings.
#include "engine/CVoxlane.h"

#include <new>

#include "engine/VoxlaneLog.h"

namespace Orvo {

namespace {
constexpr unsigned kQueueWorkers = 1;
constexpr unsigned kQueueReserve = 1024;
constexpr const char* kInit = "Orvo::CVoxlane::Init";
}  // namespace

std::atomic<bool> CVoxlane::s_bInitialized{false};

CVoxlane::CVoxlane()
    : TeskMessageQueueTpl<CVoxlane>(kQueueWorkers, kQueueReserve),
      m_nRegetStreamTime(5000),
      m_nRegetStreamtimerID(-1),
      m_DefaultMediaProtocol(1),
      m_DefaultAudioType(1),
      m_nBitsPerSam(16),
      m_nSamPerSec(8000),
      m_bAutoAdjust(false),
      m_plexaRealInterface(nullptr),
      m_pSdkAudioCallback(0),
      m_pSdkAudioUser(nullptr),
      m_plexaExtraInterface(nullptr),
      m_nRunStatus(0),
      m_pClientComponent(nullptr),
      m_TalkOrBroadCastModule(1),
      m_bHoldsInit(false) {
    m_mapHandler[VOXLANE_MSG_TALK_CONNECT] = &CVoxlane::OnTalkConnect;
    m_mapHandler[VOXLANE_MSG_RESERVED] = &CVoxlane::OnReservedMessage;
    m_mapHandler[Plexa::PLEXA_CMD_START_TALK] = &CVoxlane::OnStartTalkResult;
    m_mapHandler[Plexa::PLEXA_CMD_STOP_TALK] = &CVoxlane::OnStopTalkResult;
    m_mapHandler[VOXLANE_MSG_REGET_STREAM] = &CVoxlane::OnReGetStream;
    m_mapHandler[Plexa::PLEXA_CMD_TALK_EXCEPTION] = &CVoxlane::OnTalkException;
    m_mapHandler[Plexa::PLEXA_CMD_RTSP_DISCONNECT] = &CVoxlane::OnRTSPCutNotify;
    m_mapHandler[VOXLANE_MSG_FORGET_CONNECT] = &CVoxlane::OnForgetConnect;
}

CVoxlane::~CVoxlane() {
    // The worker, the timer and the platform must not reach a half-destroyed engine.
    if (m_bHoldsInit || IsRunning() || m_plexaRealInterface != nullptr || m_nRegetStreamtimerID.load() >= 0) {
        DetachComponent();
    }
    Stop();
    TeskMutexGuard guard(&m_BroadCastMutex);
    ClearBroadCastList();
}

int CVoxlane::Init(Plexa::PlexaInterface* pPlexaInterface) {
    if (m_bHoldsInit) return 0;
    bool bExpected = false;
    if (!s_bInitialized.compare_exchange_strong(bExpected, true)) {
        VOXLANE_LOG(VOXLANE_LOG_ERROR, kInit, "Init failed,reason: another component is bound");
        return -7002;
    }
    m_bHoldsInit = true;
    VOXLANE_LOG(VOXLANE_LOG_TRACE, kInit, "Enter Init");

    if (pPlexaInterface == nullptr) {
        VOXLANE_LOG(VOXLANE_LOG_ERROR, kInit, "Init failed,reason: PlexaInterface = NULL");
        UndoInit();
        return -7001;
    }
    auto* pTalk = dynamic_cast<Plexa::IPlexaTalkModule*>(pPlexaInterface->GetFuncModule(Plexa::PLEXA_MODULE_TALK));
    if (pTalk == nullptr) {
        VOXLANE_LOG(VOXLANE_LOG_ERROR, kInit, "Init failed,reason: funcmdl = NULL");
        UndoInit();
        return -7003;
    }

    m_pSdkAudioUser = new (std::nothrow) int32_t(0);
    m_plexaRealInterface = pTalk;
    pTalk->RemoveCallback(&CVoxlane::PlexaCallback, this);
    pTalk->AddCallback(&CVoxlane::PlexaCallback, this);
    pTalk->GetAudioCallback(&m_pSdkAudioCallback, m_pSdkAudioUser);
    m_plexaExtraInterface = dynamic_cast<Plexa::IPlexaExtra_A*>(pPlexaInterface->GetFuncModule(Plexa::PLEXA_MODULE_EXTRA));

    if (IsRunning()) Stop();
    Start();

    m_nRegetStreamtimerID = static_cast<int32_t>(m_TimerMgr.CreateTimer(this));
    if (m_nRegetStreamtimerID.load() < 0) {
        VOXLANE_LOG(VOXLANE_LOG_ERROR, kInit, "Init failed,reason: m_nRegetStreamtimerID < 0");
        UndoInit();
        return -7002;
    }
    if (m_TimerMgr.StartTimer(static_cast<uint32_t>(m_nRegetStreamtimerID.load()), m_nRegetStreamTime.load()) != 0) {
        VOXLANE_LOG(VOXLANE_LOG_ERROR, kInit, "Init failed,reason: StartTimer function failed");
        UndoInit();
        return -7002;
    }
    return 0;
}

void CVoxlane::UndoInit() {
    Stop();
    const int32_t nTimer = m_nRegetStreamtimerID.exchange(-1);
    if (nTimer >= 0) m_TimerMgr.DestroyTimer(static_cast<uint32_t>(nTimer));
    if (m_plexaRealInterface != nullptr) {
        m_plexaRealInterface->RemoveCallback(&CVoxlane::PlexaCallback, this);
        m_plexaRealInterface = nullptr;
    }
    m_plexaExtraInterface = nullptr;
    delete m_pSdkAudioUser;
    m_pSdkAudioUser = nullptr;
    if (m_bHoldsInit) {
        m_bHoldsInit = false;
        s_bInitialized = false;
    }
}

int CVoxlane::DetachComponent() {
    if (CalledFromListener("Orvo::CVoxlane::DetachComponent", "DetachComponent")) return -7002;

    Stop();  // messages still queued are released undispatched
    m_TimerMgr.DestroyTimer(static_cast<uint32_t>(m_nRegetStreamtimerID.load()));
    m_nRegetStreamtimerID = -1;
    if (m_plexaRealInterface != nullptr) {
        m_plexaRealInterface->RemoveCallback(&CVoxlane::PlexaCallback, this);
        m_plexaRealInterface = nullptr;
    }
    {
        TeskMutexGuard guard(&m_ConnectMutex);
        m_mapConnectInfo.clear();
    }
    {
        TeskMutexGuard guard(&m_ListenerMutex);
        m_mapListener.clear();
    }
    {
        TeskMutexGuard guard(&m_BroadCastMutex);
        ClearBroadCastList();
    }
    m_plexaExtraInterface = nullptr;
    m_pClientComponent = nullptr;
    {
        TeskMutexGuard guard(&m_ConnectMutex);
        m_mapSoundTalkResult.clear();
    }
    delete m_pSdkAudioUser;
    m_pSdkAudioUser = nullptr;
    m_nRunStatus = 0;
    if (m_bHoldsInit) {
        m_bHoldsInit = false;
        s_bInitialized = false;
    }
    return 0;
}

int CVoxlane::RunStatus() {
    const bool bRunning = IsRunning();
    if (m_plexaRealInterface != nullptr && bRunning) return m_nRunStatus.load();
    if (m_plexaRealInterface == nullptr) {
        VOXLANE_LOG(VOXLANE_LOG_ERROR, "Orvo::CVoxlane::RunStatus", "RunStatus:: m_plexaRealInterface is NULL");
    }
    if (!bRunning) {
        VOXLANE_LOG(VOXLANE_LOG_ERROR, "Orvo::CVoxlane::RunStatus", "RunStatus:: thread is not running");
    }
    return -7002;
}

bool CVoxlane::ClaimRunStatus(int32_t nStatus) {
    int32_t nIdle = 0;
    return m_nRunStatus.compare_exchange_strong(nIdle, nStatus);
}

void CVoxlane::ReleaseRunStatus(int32_t nStatus) {
    m_nRunStatus.compare_exchange_strong(nStatus, 0);
}

bool CVoxlane::CalledFromListener(const char* pszFunction, const char* pszOperation) {
    if (!IsWorkerThread()) return false;
    VOXLANE_LOG(VOXLANE_LOG_ERROR, pszFunction, "%s failed,reason: called from a listener callback", pszOperation);
    return true;
}

void CVoxlane::OnReservedMessage(tesk::TeskMessage* /*pMsg*/) {}

int CVoxlane::SetDefaultMediaTran(int protocoltype, int datatype, int nBitsPerSam, int nSamPerSec) {
    VOXLANE_LOG(VOXLANE_LOG_TRACE, "Orvo::CVoxlane::SetDefaultMediaTran",
                "Enter SetDefaultMediaTran,protocoltype = %d,datatype = %d", protocoltype, datatype);
    if (static_cast<uint32_t>(protocoltype) > 2) {
        VOXLANE_LOG(VOXLANE_LOG_ERROR, "Orvo::CVoxlane::SetDefaultMediaTran",
                    "SetDefaultMediaTran failed,reason: protocoltype>=Media_Protocol_END||protocoltype<Media_Protocol_Auto ");
        return -7002;
    }
    m_DefaultMediaProtocol = protocoltype;
    m_DefaultAudioType = datatype;
    m_nBitsPerSam = nBitsPerSam;
    m_nSamPerSec = nSamPerSec;
    return 0;
}

int CVoxlane::GetDefaultMediaTran(int* datatype, int* nBitsPerSam, int* nSamPerSec) {
    if (datatype == nullptr || nBitsPerSam == nullptr || nSamPerSec == nullptr) {
        VOXLANE_LOG(VOXLANE_LOG_ERROR, "Orvo::CVoxlane::GetDefaultMediaTran",
                    "GetDefaultMediaTran failed,reason: datatype = NULL||nBitsPerSam = NULL||nSamPerSec = NULL ");
        return -7001;
    }
    *datatype = m_DefaultAudioType;
    *nBitsPerSam = m_nBitsPerSam;
    *nSamPerSec = m_nSamPerSec;
    return 0;
}

int CVoxlane::SetAutoAdjust(bool bAutoAdjust) {
    m_bAutoAdjust = bAutoAdjust;
    return 0;
}

int CVoxlane::GetAutoAdjust(bool* bAutoAdjust) {
    if (bAutoAdjust == nullptr) {
        VOXLANE_LOG(VOXLANE_LOG_ERROR, "Orvo::CVoxlane::GetAutoAdjust", "GetAutoAdjust failed,reason: bAutoAdjust = NULL ");
        return -7001;
    }
    *bAutoAdjust = m_bAutoAdjust;
    return 0;
}

int CVoxlane::SetTalkOrBroadCastModule(unsigned char nModule) {
    m_TalkOrBroadCastModule = nModule;
    return 0;
}

int CVoxlane::GetTalkOrBroadCastModule(unsigned char* pModule) {
    if (pModule == nullptr) {
        VOXLANE_LOG(VOXLANE_LOG_ERROR, "Orvo::CVoxlane::GetTalkOrBroadCastModule",
                    "GetTalkOrBroadCastModule failed,reason: pModule = NULL ");
        return -7001;
    }
    *pModule = m_TalkOrBroadCastModule;
    return 0;
}

}  // namespace Orvo
