// The platform's start and stop results, talk exceptions and stream disconnects: they settle
// the connection table, the run status and the sound-talk results, and reach the listeners.
// Worker thread only. Each handler takes the connection and listener locks once, for the event
// (the worker holds them already through a run of results: see OnMessage).
#include <algorithm>
#include <new>
#include <thread>
#include <typeinfo>

#include "CVoxlane.h"
#include "VoxlaneLog.h"
#include "VoxlaneWarm.h"

namespace Orvo {

namespace {

// The platform copy a result of type TInfo::kType carries. The intake makes every such message
// a recycled TInfo (its class is then known from its exact type, no search of the hierarchy); only
// a message whose platform source was not of its command's class comes as a plain
// TalkCallbackInfo, whose copy is not of the class the handler reads, and is passed over.
template <class TInfo>
bool IsPooled(const tesk::TeskMessage& msg) {
    const std::type_info& type = typeid(msg);
    return &type == &typeid(tesk::TeskPooled<TInfo>) || type == typeid(tesk::TeskPooled<TInfo>);
}

template <class TInfo>
const decltype(TInfo::m_Copy)* PlatformCopy(tesk::TeskMessage* pMsg) {
    if (IsPooled<TInfo>(*pMsg)) return &static_cast<TInfo*>(pMsg)->m_Copy;
    auto* pInfo = dynamic_cast<TalkCallbackInfo*>(pMsg);
    return pInfo ? dynamic_cast<const decltype(TInfo::m_Copy)*>(pInfo->m_pCBMessage) : nullptr;
}

// For the disconnect, the handler reads the copy as the session notice it is.
const Plexa::SessionNotfiyMsg* RtspCutCopy(tesk::TeskMessage* pMsg) {
    if (IsPooled<TalkRtspCutInfo>(*pMsg)) return &static_cast<TalkRtspCutInfo*>(pMsg)->m_Copy;
    auto* pInfo = dynamic_cast<TalkCallbackInfo*>(pMsg);
    return pInfo ? dynamic_cast<const Plexa::SessionNotfiyMsg*>(pInfo->m_pCBMessage) : nullptr;
}

// How many sessions on the records are warmed (their table entries twice as far on).
constexpr uint32_t kWarmAhead = 8;

// How many times the worker gives way, at most, to an application thread waiting for the locks
// at the end of a run of results.
constexpr int kHandOffYields = 1000;

bool IsPlatformResult(int32_t nType) {
    return nType == Plexa::PLEXA_CMD_START_TALK || nType == Plexa::PLEXA_CMD_STOP_TALK ||
           nType == Plexa::PLEXA_CMD_TALK_EXCEPTION || nType == Plexa::PLEXA_CMD_RTSP_DISCONNECT;
}
}  // namespace

void CVoxlane::OnMessage(tesk::TeskMessage* pMsg) {
    AssertOnWorker();
    // The run's locks are taken in BeginResultRun and let go in EndResultRun: each result's handler
    // takes them again as their holder, which costs it no atomic instruction.
    if (!IsPlatformResult(pMsg->GetType())) {
        EndResultRun();
    } else if (!m_bInResultRun) {
        BeginResultRun();
    }
    TeskMessageQueueTpl<CVoxlane>::OnMessage(pMsg);
    if (m_bInResultRun && ++m_nResultRunLength >= kRunLength) EndResultRun();
}

void CVoxlane::BeginResultRun() TESK_NO_THREAD_SAFETY_ANALYSIS {
    AssertOnWorker();
    m_ConnectMutex.Lock();
    m_ListenerMutex.Lock();
    m_bInResultRun = true;
    m_nResultRunLength = 0;
}

void CVoxlane::OnBatchDone() {
    AssertOnWorker();
    EndResultRun();
}

void CVoxlane::EndResultRun() {
    AssertOnWorker();
    if (!m_bInResultRun) return;
    m_ConnectMutex.AssertHeld();
    m_ListenerMutex.AssertHeld();
    m_bInResultRun = false;
    m_ListenerMutex.Unlock();
    m_ConnectMutex.Unlock();
    // An application thread waiting for the locks gets them now: taking them again at once for
    // the next run would win every time while results keep coming, and keep it out until they
    // stop. A while at most (the waiter may be a thread that never gets them, as one blocked on
    // the platform); the worker then takes its turn.
    for (int i = 0; i < kHandOffYields && (m_ConnectMutex.HasWaiters() || m_ListenerMutex.HasWaiters()); ++i) {
        std::this_thread::yield();
    }
}

// The platform answers a broadcast's cameras mostly in the order they were started, so results
// come mostly in ascending session id (from several platform threads, each in order): a result
// for nSessionId warms the session index slot of the session 4 * kWarmAhead on, the table entry
// of the one 2 * kWarmAhead on, the record of the one kWarmAhead on, and the due index entry of
// the one kWarmAhead / 2 on (which a stop result erases): each step then finds the line it reads
// near, and asks for the next ones without waiting for them.
void CVoxlane::WarmRecordsAfter(int32_t nSessionId) {
    const auto nId = static_cast<uint32_t>(nSessionId);
    if (const void* pSlot = m_SessionIndex.PlaceOf(static_cast<int32_t>(nId + 4 * kWarmAhead))) {
        WarmBytes(pSlot, 1);
    }
    if (ConnectTable::iterator* pIt = m_SessionIndex.Find(static_cast<int32_t>(nId + 2 * kWarmAhead))) {
        WarmTreeNode(&**pIt);
    }
    if (ConnectTable::iterator* pIt = m_SessionIndex.Find(static_cast<int32_t>(nId + kWarmAhead))) {
        WarmLines(static_cast<tesk::TeskPooled<TalkConnectInfo>*>((*pIt)->second.get()));
    }
    if (ConnectTable::iterator* pIt = m_SessionIndex.Find(static_cast<int32_t>(nId + kWarmAhead / 2))) {
        const TalkConnectInfo& info = *(*pIt)->second;
        if (info.m_bDueIndexed) WarmBytes(m_setDue.Address(info.m_DuePlace), sizeof(DueEntry));
    }
}

void CVoxlane::OnStartTalkResult(tesk::TeskMessage* pMsg) {
    AssertOnWorker();
    const auto* pStart = PlatformCopy<TalkStartResultInfo>(pMsg);
    if (pStart == nullptr) return;
    VOXLANE_LOG(VOXLANE_LOG_TRACE, "Orvo::CVoxlane::OnStartTalkResult",
                "Enter OnStartTalkResult,m_retVal =%d,m_cmd = %d,sessionId = %d", pStart->m_retVal, pStart->m_cmd,
                pStart->m_sequence);
    TeskMutexGuard connectGuard(&m_ConnectMutex);
    TeskMutexGuard listenerGuard(&m_ListenerMutex);
    const auto itRecord = FindRecord(pStart->m_sequence);
    WarmRecordsAfter(pStart->m_sequence);
    if (TakeUnfiled(pStart->m_sequence, itRecord != m_mapConnectInfo.end(), pMsg)) return;
    SettleStartResult(*pStart, itRecord);
}

void CVoxlane::OnStopTalkResult(tesk::TeskMessage* pMsg) {
    AssertOnWorker();
    const auto* pStop = PlatformCopy<TalkStopResultInfo>(pMsg);
    if (pStop == nullptr) return;
    VOXLANE_LOG(VOXLANE_LOG_TRACE, "Orvo::CVoxlane::OnStopTalkResult", "Enter OnStopTalkResult,m_retVal =%d,m_cmd = %d",
                pStop->m_retVal, pStop->m_cmd);
    VOXLANE_LOG(VOXLANE_LOG_TRACE, "Orvo::CVoxlane::OnStopTalkResult",
                "Enter OnStopTalkResult,m_retVal =%d,m_cmd = %d,sessionId = %d", pStop->m_retVal, pStop->m_cmd,
                pStop->sessionId);
    // The connection lock is held throughout, as in every handler, so the worker always takes
    // the connection lock before the listener lock, also when a listener calls back in.
    TeskMutexGuard connectGuard(&m_ConnectMutex);
    TeskMutexGuard listenerGuard(&m_ListenerMutex);
    const auto itRecord = FindRecord(pStop->sessionId);
    WarmRecordsAfter(pStop->sessionId);
    // Never early: the platform answers only the stops asked for, and every stop is asked for
    // under the connection lock either of a record marked stopping then or after its record went.
    // With no record, or with one whose stop was not asked for, it is the late (or repeated)
    // answer of an ended session, whatever start is in flight: settled, it would end the session
    // the platform has given the same id since.
    if (!IsAskedToStop(itRecord)) return;
    if (TakeUnfiled(pStop->sessionId, true, pMsg)) return;
    SettleStopResult(*pStop, itRecord);
}

bool CVoxlane::IsAskedToStop(ConnectTable::iterator it) const {
    m_ConnectMutex.AssertHeld();
    return it != m_mapConnectInfo.end() && it->second->m_bStopping != 0;
}

void CVoxlane::OnTalkException(tesk::TeskMessage* pMsg) {
    AssertOnWorker();
    const auto* pException = PlatformCopy<TalkExceptionInfo>(pMsg);
    if (pException == nullptr) return;
    VOXLANE_LOG(VOXLANE_LOG_TRACE, "Orvo::CVoxlane::OnTalkException", "Enter OnTalkException,m_retVal =%d,m_cmd = %d",
                pException->m_retVal, pException->m_cmd);
    TeskMutexGuard connectGuard(&m_ConnectMutex);
    TeskMutexGuard listenerGuard(&m_ListenerMutex);
    // One of every session is never early.
    if (pException->m_nScope != 0 && TakeUnfiled(pException->sessionId, pMsg)) return;
    SettleTalkException(*pException);
}

void CVoxlane::OnRTSPCutNotify(tesk::TeskMessage* pMsg) {
    AssertOnWorker();
    const auto* pCut = RtspCutCopy(pMsg);
    if (pCut == nullptr) return;
    VOXLANE_LOG(VOXLANE_LOG_TRACE, "Orvo::CVoxlane::OnRTSPCutNotify", "Enter OnRTSPCutNotify,m_retVal =%d,m_cmd = %d",
                pCut->m_retVal, pCut->m_cmd);
    TeskMutexGuard connectGuard(&m_ConnectMutex);
    TeskMutexGuard listenerGuard(&m_ListenerMutex);
    const auto itRecord = FindRecord(pCut->sessionId);
    if (TakeUnfiled(pCut->sessionId, itRecord != m_mapConnectInfo.end(), pMsg)) return;
    SettleRTSPCut(*pCut, itRecord);
}

void CVoxlane::SettleResult(TalkCallbackInfo* pInfo) {
    AssertOnWorker();
    switch (pInfo->GetType()) {
        case Plexa::PLEXA_CMD_START_TALK:
            if (const auto* p = PlatformCopy<TalkStartResultInfo>(pInfo)) {
                const auto it = FindRecord(p->m_sequence);
                if (it != m_mapConnectInfo.end()) SettleStartResult(*p, it);
            }
            break;
        case Plexa::PLEXA_CMD_STOP_TALK:
            if (const auto* p = PlatformCopy<TalkStopResultInfo>(pInfo)) {
                const auto it = FindRecord(p->sessionId);
                if (IsAskedToStop(it)) SettleStopResult(*p, it);
            }
            break;
        case Plexa::PLEXA_CMD_TALK_EXCEPTION:
            if (const auto* p = PlatformCopy<TalkExceptionInfo>(pInfo)) SettleTalkException(*p);
            break;
        case Plexa::PLEXA_CMD_RTSP_DISCONNECT:
            if (const auto* p = RtspCutCopy(pInfo)) {
                const auto it = FindRecord(p->sessionId);
                if (it != m_mapConnectInfo.end()) SettleRTSPCut(*p, it);
            }
            break;
        default:
            break;
    }
}

void CVoxlane::SettleStartResult(const Plexa::StartTalkMsg& start, ConnectTable::iterator it) {
    AssertOnWorker();
    const tesk::TeskRefPtr<TalkConnectInfo> pInfo = it->second;
    const bool bFailed = start.m_retVal != 0;
    if (bFailed) {
        EraseRecord(it);
        // Idle before anyone is told, so a listener may start the next talk.
        ReleaseFor(*pInfo);
        // Recorded once, whoever listens, before any listener can ask for it.
        NoteSoundTalkResult(pInfo->m_nSessionId, start.m_retVal);
    } else {
        pInfo->m_bConfirmed = 1;
        DueIndex(*pInfo);  // a confirmed talk no longer times out
    }
    TellListeners(pInfo->m_nCallbackState, [&](IVoxlaneListener* pListener, int32_t) {
        pListener->OnTalkStartResult(start.m_retVal, pInfo->m_strCameraId.c_str(), pInfo->m_nSessionId,
                                     start.m_nAudioType, start.m_nBitsPerSam, start.m_nSamPerSec,
                                     pInfo->m_nCallbackState);
    });
    // Half a device-to-device talk is no talk: the other leg is stopped too.
    if (bFailed && pInfo->m_bDevToDev) EndOtherLegs(pInfo->m_nActivity);
}

void CVoxlane::SettleStopResult(const Plexa::StopTalkMsg& stop, ConnectTable::iterator it) {
    AssertOnWorker();
    const tesk::TeskRefPtr<TalkConnectInfo> pInfo = it->second;
    EraseRecord(it);  // a refused stop ends the record as well
    ReleaseFor(*pInfo);
    TellListeners(pInfo->m_nCallbackState, [&](IVoxlaneListener* pListener, int32_t nState) {
        pListener->OnTalkStopResult(stop.m_retVal, pInfo->m_strCameraId.c_str(), nState);
    });
    if (pInfo->m_bDevToDev) EndOtherLegs(pInfo->m_nActivity);
}

void CVoxlane::SettleTalkException(const Plexa::TalkExpctionMsg& exception) {
    AssertOnWorker();
    if (exception.m_nScope != 0) {
        // One session.
        auto it = FindRecord(exception.sessionId);
        if (it == m_mapConnectInfo.end()) return;
        const tesk::TeskRefPtr<TalkConnectInfo> pInfo = it->second;
        EraseRecord(it);
        ReleaseFor(*pInfo);
        TellListeners(pInfo->m_nCallbackState, [&](IVoxlaneListener* pListener, int32_t nState) {
            pListener->OnTalkInterrupted(exception.m_retVal, pInfo->m_nSessionId, pInfo->m_strCameraId.c_str(), nState);
        });
        if (pInfo->m_bDevToDev && !m_bReleasing.load()) EndOtherLegs(pInfo->m_nActivity);
        return;
    }
    // Every session open when the exception came: a listener told of one may start the next
    // talk, which this exception does not concern. The worker's room for them is kept from one
    // exception to the next.
    std::vector<tesk::TeskRefPtr<TalkConnectInfo>> vecAffected;
    vecAffected.swap(m_vecExceptionScratch);
    vecAffected.reserve(m_mapConnectInfo.size());
    for (const auto& entry : m_mapConnectInfo) vecAffected.push_back(entry.second);
    std::vector<int32_t> vecEndedTalks;  // device-to-device talks that lost a leg
    for (const tesk::TeskRefPtr<TalkConnectInfo>& pInfo : vecAffected) {
        // In ascending session id; one a listener has ended meanwhile is passed over.
        auto it = FindRecord(pInfo->m_nSessionId);
        if (it == m_mapConnectInfo.end() || it->second != pInfo) continue;
        EraseRecord(it);
        ReleaseFor(*pInfo);
        if (pInfo->m_bDevToDev) vecEndedTalks.push_back(pInfo->m_nActivity);
        TellListeners(pInfo->m_nCallbackState, [&](IVoxlaneListener* pListener, int32_t nState) {
            pListener->OnTalkInterrupted(exception.m_retVal, pInfo->m_nSessionId, pInfo->m_strCameraId.c_str(), nState);
        });
        if (m_bReleasing.load()) return;
    }
    vecAffected.clear();
    vecAffected.swap(m_vecExceptionScratch);
    for (int32_t nActivity : vecEndedTalks) EndOtherLegs(nActivity);
}

void CVoxlane::SettleRTSPCut(const Plexa::SessionNotfiyMsg& cut, ConnectTable::iterator it) {
    AssertOnWorker();
    const tesk::TeskRefPtr<TalkConnectInfo> pInfo = it->second;
    EraseRecord(it);
    // One stop per session, before anyone is told.
    if (m_plexaRealInterface != nullptr) {
        m_plexaRealInterface->StopTalk(pInfo->m_strCameraId.c_str(), pInfo->m_nStreamType, pInfo->m_nSessionId);
    }
    ReleaseFor(*pInfo);
    TellListeners(pInfo->m_nCallbackState, [&](IVoxlaneListener* pListener, int32_t nState) {
        pListener->OnTalkInterrupted(cut.m_retVal, pInfo->m_nSessionId, pInfo->m_strCameraId.c_str(), nState);
    });
    if (pInfo->m_bDevToDev) EndOtherLegs(pInfo->m_nActivity);
}

void CVoxlane::NoteSoundTalkResult(int32_t nSessionId, int32_t nResult) {
    AssertOnWorker();
    m_ConnectMutex.AssertHeld();
    if (!m_SoundTalkResults.Note(nSessionId, nResult)) {
        VOXLANE_LOG(VOXLANE_LOG_ERROR, "Orvo::CVoxlane::OnStartTalkResult",
                    "OnStartTalkResult failed,reason: out of memory, the result of session %d is not kept", nSessionId);
    }
}

}  // namespace Orvo
