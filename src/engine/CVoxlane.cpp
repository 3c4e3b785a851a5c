// The engine object: construction, destruction, binding to the platform, run status, settings.
#include "CVoxlane.h"

#include <new>

#include "VoxlaneLog.h"
#include "voxlane/VoxlaneResult.h"

namespace Orvo {

namespace {
// With a single worker the handlers run one at a time in push order, and CalledFromListener can
// treat "on the worker thread" as "inside a handler".
constexpr unsigned kQueueWorkers = 1;
constexpr unsigned kQueueReserve = 1024;
constexpr const char* kInit = "Orvo::CVoxlane::Init";
}  // namespace

// Shared by the whole process: Init claims it by compare-exchange, and the engine whose
// m_bHoldsInit is set gives it back in UndoInit or DetachComponent.
std::atomic<bool> CVoxlane::s_bInitialized{false};

// Sets defaults only; Init starts the worker and the timer. Timer id -1 means no timer. A pool the
// heap refuses becomes a null reference instead of an exception. The containers take the addresses
// of their arenas, so each arena must stay declared before its container in the class: it is then
// built first and destroyed last.
CVoxlane::CVoxlane()
    : TeskMessageQueueTpl<CVoxlane>(kQueueWorkers, kQueueReserve),
      m_nRegetStreamTime(5000),
      m_nRegetStreamtimerID(-1),
      m_pReGetMsgs(new (std::nothrow) tesk::TeskMessagePool<TalkReGetMsg>()),
      m_DefaultMediaProtocol(1),
      m_DefaultAudioType(1),
      m_nBitsPerSam(16),
      m_nSamPerSec(8000),
      m_bAutoAdjust(false),
      m_plexaRealInterface(nullptr),
      m_pCallbackHandle(nullptr),
      m_pSdkAudioCallback(0),
      m_pSdkAudioUser(nullptr),
      m_plexaExtraInterface(nullptr),
      m_mapConnectInfo(ConnectTable::allocator_type(&m_ConnectArena)),
      m_setDue(&m_DueArena),
      m_nRunStatus(0),
      m_lstBroadCastCam(BroadCastList::allocator_type(&m_BroadCastArena)),
      m_pClientComponent(nullptr),
      m_TalkOrBroadCastModule(1),
      m_pRecords(new (std::nothrow) tesk::TeskMessagePool<TalkConnectInfo>()),
      m_pStartResults(new (std::nothrow) tesk::TeskMessagePool<TalkStartResultInfo>()),
      m_pStopResults(new (std::nothrow) tesk::TeskMessagePool<TalkStopResultInfo>()),
      m_pExceptions(new (std::nothrow) tesk::TeskMessagePool<TalkExceptionInfo>()),
      m_pRtspCuts(new (std::nothrow) tesk::TeskMessagePool<TalkRtspCutInfo>()),
      m_bReleasing(false),
      m_bHoldsInit(false) {
    // Message type to handler. Two types share the empty handler, so they have an entry here and
    // change nothing.
    m_mapHandler[VOXLANE_MSG_TALK_CONNECT] = &CVoxlane::OnTalkConnect;
    m_mapHandler[VOXLANE_MSG_RESERVED] = &CVoxlane::OnReservedMessage;
    m_mapHandler[Plexa::PLEXA_CMD_START_TALK] = &CVoxlane::OnStartTalkResult;
    m_mapHandler[Plexa::PLEXA_CMD_STOP_TALK] = &CVoxlane::OnStopTalkResult;
    m_mapHandler[VOXLANE_MSG_REGET_STREAM] = &CVoxlane::OnReGetStream;
    m_mapHandler[Plexa::PLEXA_CMD_TALK_EXCEPTION] = &CVoxlane::OnTalkException;
    m_mapHandler[Plexa::PLEXA_CMD_RTSP_DISCONNECT] = &CVoxlane::OnRTSPCutNotify;
    m_mapHandler[VOXLANE_MSG_FORGET_CONNECT] = &CVoxlane::OnReservedMessage;
}

CVoxlane::~CVoxlane() {
    // The worker, the timer and the platform must not reach a half-destroyed engine.
    if (IsBound()) {
        DetachComponent();
    }
    // Runs whether or not the engine was bound; the broadcast list below is likewise emptied in
    // both cases, under the lock ClearBroadCastList requires.
    Stop();
    TeskMutexGuard guard(&m_BroadCastMutex);
    ClearBroadCastList();
}

// One remaining trace of a binding is enough, so this is already true midway through Init, and the
// destructor detaches whatever is left.
bool CVoxlane::IsBound() const {
    return m_bHoldsInit || IsRunning() || m_plexaRealInterface != nullptr || m_nRegetStreamtimerID.load() >= 0;
}

// Claims the process-wide flag, checks the platform, registers the callback, starts the worker and
// last the timer. A failure after the claim goes through UndoInit, so a later Init can try again.
// On an engine already bound it returns 0 and ignores the argument.
int CVoxlane::Init(Plexa::PlexaInterface* pPlexaInterface) {
    if (m_bHoldsInit) return 0;
    // Must come before the claim: an engine released from a listener keeps s_bInitialized set
    // until its teardown thread has detached it, and the exchange below would fail meanwhile.
    WaitForReleasedEngines();
    bool bExpected = false;
    // Test and set in one step, so of two engines initialising together one wins. The loser
    // returns without UndoInit because it holds nothing yet.
    if (!s_bInitialized.compare_exchange_strong(bExpected, true)) {
        VOXLANE_LOG(VOXLANE_LOG_ERROR, kInit, "Init failed,reason: another component is bound");
        return VOXLANE_E_STATE;
    }
    m_bHoldsInit = true;
    VOXLANE_LOG(VOXLANE_LOG_TRACE, kInit, "Enter Init");

    if (pPlexaInterface == nullptr) {
        VOXLANE_LOG(VOXLANE_LOG_ERROR, kInit, "Init failed,reason: PlexaInterface = NULL");
        UndoInit();
        return VOXLANE_E_MISSING;
    }
    // A null module and a module of another class both come out of the cast as null, so one check
    // covers them.
    auto* pTalk = dynamic_cast<Plexa::IPlexaTalkModule*>(pPlexaInterface->GetFuncModule(Plexa::PLEXA_MODULE_TALK));
    if (pTalk == nullptr) {
        VOXLANE_LOG(VOXLANE_LOG_ERROR, kInit, "Init failed,reason: funcmdl = NULL");
        UndoInit();
        return VOXLANE_E_NO_TALK_MODULE;
    }

    m_pCallbackHandle = new (std::nothrow) CVoxlaneCallbackHandle(this);
    if (m_pCallbackHandle == nullptr) {
        VOXLANE_LOG(VOXLANE_LOG_ERROR, kInit, "Init failed,reason: out of memory");
        UndoInit();
        return VOXLANE_E_STATE;
    }
    m_pSdkAudioUser = new (std::nothrow) int32_t(0);
    // Stored before the registration, since ReleasePlatform calls RemoveCallback only when this
    // pointer is set; a later failure in Init relies on that.
    m_plexaRealInterface = pTalk;
    pTalk->RemoveCallback(&CVoxlane::PlexaCallback, m_pCallbackHandle);
    pTalk->AddCallback(&CVoxlane::PlexaCallback, m_pCallbackHandle);
    pTalk->GetAudioCallback(&m_pSdkAudioCallback, m_pSdkAudioUser);
    // May be null: Init goes on without the extra module.
    m_plexaExtraInterface = dynamic_cast<Plexa::IPlexaExtra_A*>(pPlexaInterface->GetFuncModule(Plexa::PLEXA_MODULE_EXTRA));

    if (IsRunning()) Stop();
    Start();

    // A pass pushed before an earlier DetachComponent may have gone undispatched with the queue's
    // other messages: none is pending now.
    m_bReGetPending = false;
    m_nRegetStreamtimerID = static_cast<int32_t>(m_TimerMgr.CreateTimer(this));
    if (m_nRegetStreamtimerID.load() < 0) {
        VOXLANE_LOG(VOXLANE_LOG_ERROR, kInit, "Init failed,reason: m_nRegetStreamtimerID < 0");
        UndoInit();
        return VOXLANE_E_STATE;
    }
    // The timer exists by now, so a failure here needs UndoInit to destroy it by its stored id.
    if (m_TimerMgr.StartTimer(static_cast<uint32_t>(m_nRegetStreamtimerID.load()), m_nRegetStreamTime.load()) != 0) {
        VOXLANE_LOG(VOXLANE_LOG_ERROR, kInit, "Init failed,reason: StartTimer function failed");
        UndoInit();
        return VOXLANE_E_STATE;
    }
    return 0;
}

// Each step tests its own state, so this fits any point at which Init gives up: with no timer the
// id is -1 and is skipped, with no handle ReleasePlatform only resets pointers.
void CVoxlane::UndoInit() {
    Stop();
    // The exchange takes the id and leaves -1 in one step, so the same timer is not destroyed
    // twice.
    const int32_t nTimer = m_nRegetStreamtimerID.exchange(-1);
    if (nTimer >= 0) m_TimerMgr.DestroyTimer(static_cast<uint32_t>(nTimer));
    ReleasePlatform();
    delete m_pSdkAudioUser;
    m_pSdkAudioUser = nullptr;
    // Given back last: another engine can claim the flag as soon as it is false, and by then this
    // one has let go of the platform.
    if (m_bHoldsInit) {
        m_bHoldsInit = false;
        s_bInitialized = false;
    }
}

// Stops the sources of work first (worker, timer, platform), then empties the tables. The locks
// are taken one after another, not nested, so the engine's lock order is not involved. The engine
// can be bound again afterwards.
int CVoxlane::DetachComponent() {
    VOXLANE_LOG(VOXLANE_LOG_TRACE, "Orvo::CVoxlane::DetachComponent", "Enter DetachComponent");
    if (CalledFromListener("Orvo::CVoxlane::DetachComponent", "DetachComponent")) return VOXLANE_E_STATE;

    Stop();  // messages still queued are released undispatched
    const int32_t nTimer = m_nRegetStreamtimerID.exchange(-1);
    if (nTimer >= 0) m_TimerMgr.DestroyTimer(static_cast<uint32_t>(nTimer));
    ReleasePlatform();
    {
        TeskMutexGuard guard(&m_ConnectMutex);
        // The due index refers to the table's records and the session index holds iterators into
        // the table, so all three are emptied under one hold of the lock; no lookup can find one
        // without the others.
        DueClear();
        m_mapConnectInfo.clear();
        m_SessionIndex.Release();
        // Useful only after the clear, which is what hands the table's nodes back to the arena.
        m_ConnectArena.ReleaseUnused();
        m_deqHeldResults.clear();
        m_mapHeldCount.clear();
        m_bAnyHeld = false;
    }
    {
        TeskMutexGuard guard(&m_ListenerMutex);
        m_mapListener.clear();
    }
    {
        TeskMutexGuard guard(&m_BroadCastMutex);
        ClearBroadCastList();
        m_BroadCastArena.ReleaseUnused();
        m_BroadCastIndex.Release();
        m_RecordShelf.Release();
    }
    m_pClientComponent = nullptr;
    {
        TeskMutexGuard guard(&m_ConnectMutex);
        m_SoundTalkResults.Clear();
    }
    delete m_pSdkAudioUser;
    m_pSdkAudioUser = nullptr;
    // Word 9 (activity 2, talk) becomes 8, and the next talk claims 13. Starting again from 0
    // would let a word kept from before match a new activity.
    m_nRunStatus = m_nRunStatus.load() & ~3;  // idle; activity numbers go on
    m_bReleasing = false;
    if (m_bHoldsInit) {
        m_bHoldsInit = false;
        s_bInitialized = false;
    }
    return 0;
}

// Clears the handle in every case, which cuts its link to the engine, but frees it only when the
// platform no longer holds it.
void CVoxlane::ReleasePlatform() {
    CVoxlaneCallbackHandle* pHandle = m_pCallbackHandle;
    m_pCallbackHandle = nullptr;
    if (m_plexaRealInterface != nullptr && pHandle != nullptr) {
        const int nRemoved = m_plexaRealInterface->RemoveCallback(&CVoxlane::PlexaCallback, pHandle);
        pHandle->Clear();
        if (nRemoved < 0) {
            // The platform keeps calling it: the handle stays, pointing at nothing.
            VOXLANE_LOG(VOXLANE_LOG_ERROR, "Orvo::CVoxlane::DetachComponent",
                        "RemoveCallback failed,reason: nRes = %d, the callback stays registered", nRemoved);
            // Deleting it here would leave the platform passing a dangling pUserData to
            // PlexaCallback.
            CVoxlaneCallbackHandle::KeepOrphan(pHandle);
        } else {
            delete pHandle;
        }
    } else if (pHandle != nullptr) {
        pHandle->Clear();
        delete pHandle;
    }
    m_plexaRealInterface = nullptr;
    m_plexaExtraInterface = nullptr;
}

// Returns the low two bits of the status word, or VOXLANE_E_STATE when the platform or the worker
// is absent; each cause is logged, both if both apply.
int CVoxlane::RunStatus() {
    const bool bRunning = IsRunning();
    if (m_plexaRealInterface != nullptr && bRunning) return StatusOf(m_nRunStatus.load());
    if (m_plexaRealInterface == nullptr) {
        VOXLANE_LOG(VOXLANE_LOG_ERROR, "Orvo::CVoxlane::RunStatus", "RunStatus:: m_plexaRealInterface is NULL");
    }
    if (!bRunning) {
        VOXLANE_LOG(VOXLANE_LOG_ERROR, "Orvo::CVoxlane::RunStatus", "RunStatus:: thread is not running");
    }
    return VOXLANE_E_STATE;
}

// Adding 4 steps the number above the two status bits: from 8 (activity 2, idle), claiming status
// 1 gives 12 | 1 = 13. After the highest number the mask wraps it to 0.
int32_t CVoxlane::ClaimRunStatus(int32_t nStatus) {
    int32_t nWord = m_nRunStatus.load();
    for (;;) {
        if (StatusOf(nWord) != 0) return -1;
        // The next activity number, in 29 bits so that the word stays positive.
        const int32_t nNext = static_cast<int32_t>(((static_cast<uint32_t>(nWord) + 4u) & 0x7FFFFFFCu) | static_cast<uint32_t>(nStatus));
        // On failure nWord is reloaded with the current word and the loop tests it again, so a
        // claim made by another thread in between ends in -1.
        if (m_nRunStatus.compare_exchange_weak(nWord, nNext)) return nNext;
    }
}

// The whole word must match: while 13 is held, releasing 9 changes nothing. A refused claim's -1
// matches no word either, as words stay positive.
void CVoxlane::ReleaseRunStatus(int32_t nWord) {
    if (StatusOf(nWord) == 0) return;
    m_nRunStatus.compare_exchange_strong(nWord, nWord & ~3);
}

// Records sharing one activity may each get here: the first makes the status idle, the others find
// the word changed and do nothing.
void CVoxlane::ReleaseFor(const TalkConnectInfo& info) {
    if (StatusOf(info.m_nActivity) == 1) ReleaseRunStatus(info.m_nActivity);
}

// True means refused, and the caller must return without doing its work; pszOperation fills the
// log text.
bool CVoxlane::CalledFromListener(const char* pszFunction, const char* pszOperation) {
    if (!IsWorkerThread()) return false;
    VOXLANE_LOG(VOXLANE_LOG_ERROR, pszFunction, "%s failed,reason: called from a listener callback", pszOperation);
    return true;
}

void CVoxlane::OnReservedMessage(tesk::TeskMessage* /*pMsg*/) { AssertOnWorker(); }

int CVoxlane::SetDefaultMediaTran(int protocoltype, int datatype, int nBitsPerSam, int nSamPerSec) {
    VOXLANE_LOG(VOXLANE_LOG_TRACE, "Orvo::CVoxlane::SetDefaultMediaTran",
                "Enter SetDefaultMediaTran,protocoltype = %d,datatype = %d", protocoltype, datatype);
    // The cast turns a negative value into a huge one (-1 becomes 4294967295), so one comparison
    // refuses everything outside 0 to 2.
    if (static_cast<uint32_t>(protocoltype) > 2) {
        VOXLANE_LOG(VOXLANE_LOG_ERROR, "Orvo::CVoxlane::SetDefaultMediaTran",
                    "SetDefaultMediaTran failed,reason: protocoltype>=Media_Protocol_END||protocoltype<Media_Protocol_Auto ");
        return VOXLANE_E_STATE;
    }
    // Held over all four writes, so a reader under the same lock never gets a mix of old and new
    // settings.
    tesk::TeskStdGuard guard(&m_MediaMutex);
    m_DefaultMediaProtocol = protocoltype;
    m_DefaultAudioType = datatype;
    m_nBitsPerSam = nBitsPerSam;
    m_nSamPerSec = nSamPerSec;
    return 0;
}

// Hands out three of the four settings; the protocol is not among them. All pointers are checked
// first, so a refused call writes nothing.
int CVoxlane::GetDefaultMediaTran(int* datatype, int* nBitsPerSam, int* nSamPerSec) {
    if (datatype == nullptr || nBitsPerSam == nullptr || nSamPerSec == nullptr) {
        VOXLANE_LOG(VOXLANE_LOG_ERROR, "Orvo::CVoxlane::GetDefaultMediaTran",
                    "GetDefaultMediaTran failed,reason: datatype = NULL||nBitsPerSam = NULL||nSamPerSec = NULL ");
        return VOXLANE_E_MISSING;
    }
    tesk::TeskStdGuard guard(&m_MediaMutex);
    *datatype = m_DefaultAudioType;
    *nBitsPerSam = m_nBitsPerSam;
    *nSamPerSec = m_nSamPerSec;
    return 0;
}

// A lone atomic flag, independent of the four media settings, so m_MediaMutex is not needed.
int CVoxlane::SetAutoAdjust(bool bAutoAdjust) {
    m_bAutoAdjust = bAutoAdjust;
    return 0;
}

int CVoxlane::GetAutoAdjust(bool* bAutoAdjust) {
    if (bAutoAdjust == nullptr) {
        VOXLANE_LOG(VOXLANE_LOG_ERROR, "Orvo::CVoxlane::GetAutoAdjust", "GetAutoAdjust failed,reason: bAutoAdjust = NULL ");
        return VOXLANE_E_MISSING;
    }
    *bAutoAdjust = m_bAutoAdjust;
    return 0;
}

// Stores the value as given, without a range check; it is 1 until the first call.
int CVoxlane::SetTalkOrBroadCastModule(unsigned char nModule) {
    m_TalkOrBroadCastModule = nModule;
    return 0;
}

int CVoxlane::GetTalkOrBroadCastModule(unsigned char* pModule) {
    if (pModule == nullptr) {
        VOXLANE_LOG(VOXLANE_LOG_ERROR, "Orvo::CVoxlane::GetTalkOrBroadCastModule",
                    "GetTalkOrBroadCastModule failed,reason: pModule = NULL ");
        return VOXLANE_E_MISSING;
    }
    *pModule = m_TalkOrBroadCastModule;
    return 0;
}

}  // namespace Orvo
