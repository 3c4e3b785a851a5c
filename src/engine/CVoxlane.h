// CVoxlane: the talk engine behind the component facade. One per component.
//
// Threads
// - Application threads call the public operations (through CVoxlaneOperation). Init and
//   DetachComponent never run at the same time as another operation; everything else may run
//   concurrently from several threads. Platform requests are made on the calling thread.
// - Platform threads call PlexaCallback, which copies the message into a recycled queue message
//   (taken from the engine's pools, lock-free) and pushes it; it touches no other engine state and
//   takes no engine lock (it reaches the engine through a CVoxlaneCallbackHandle).
// - The timer manager's thread calls OnTimer, which only pushes the re-get message.
// - The worker thread (the queue's) runs the handlers in push order. Listener callbacks run
//   only there, with the engine's locks held (all locks are re-entrant, so a listener may call
//   the talk operations back; AddListen, DeleteListen and DetachComponent are refused there).
//
// Locks, always taken in this order: m_ConnectMutex, m_ListenerMutex, m_BroadCastMutex. A handler
// that may tell listeners takes the first two once, at its start, and holds them for the whole
// event. The worker keeps those two from one platform result to the next while they come one
// after another in a batch (a run of at most kRunLength, let go before any other message and
// at the end of every batch), so that each result's handler takes them again as their holder;
// an application thread waiting for them waits for that run at most. A listener called with the
// two held may take the broadcast lock (it starts or stops a broadcast), so nothing that holds
// m_BroadCastMutex takes another engine lock. No handler keeps an iterator of the connection
// table across a listener call. The listener table is walked in
// place: AddListen and DeleteListen are refused on the worker and wait for the listener lock
// elsewhere, so it cannot change during a walk.
//
// Activities and the run status: m_nRunStatus is one word, the status in its low two bits
// (0 idle, 1 talk, 2 broadcast) and the number of the activity that claimed it above them. Every
// record carries the word its start claimed; a record leaving the table releases the status
// only if its own activity still holds it, so a late result of an ended activity never ends the
// next one. Broadcast records never release it: StopBroadCast does.
//
// Records are filed in the connection table on the starting thread, before the start returns.
// A platform result can precede its record only while a start request is in flight
// (m_nStartsInFlight): a result for a session with no record is held then (m_deqHeldResults) and
// replayed in arrival order once the record is filed; what is still held for sessions with no
// record when the last start in flight has returned is dropped. A result for a session with no
// record while no start is in flight is late (its session ended) and changes nothing: the platform
// may give the id to the next session. A stop answer never precedes its record (only filed
// sessions are stopped, each marked stopping under the connection lock as its stop is asked for,
// or erased first): one for a session with no record, or for a record not stopping, is late
// whatever is in flight.
//
// The re-get pass visits only what can end: the records that can time out (unconfirmed with a
// start time, or stopping) sit in m_setDue, ordered by the time their timeout runs from. A pass
// costs the overdue records and a look at the index's front (m_nEarliestDue, read without a lock:
// a pass with nothing overdue takes no lock at all), never a walk of the table.
//
// Unguarded state: the settings are atomics or under m_MediaMutex; the platform pointers and the
// audio values are written only by Init, DetachComponent and the teardown (while the worker is
// stopped, or on the worker itself).
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <list>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "CVoxlaneCallbackHandle.h"
#include "TalkMessages.h"
#include "VoxlaneCamIndex.h"
#include "VoxlaneNodeArena.h"
#include "VoxlaneRecordShelf.h"
#include "VoxlaneResultTable.h"
#include "VoxlaneSessionIndex.h"
#include "plexa/PlexaInterface.h"
#include "tesk/TeskMessagePool.h"
#include "tesk/TeskCheck.h"
#include "tesk/TeskMessageQueue.h"
#include "tesk/TeskMutex.h"
#include "tesk/TeskRefObj.h"
#include "tesk/TeskStdMutex.h"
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
    // True while bound (between a successful Init and DetachComponent).
    bool IsBound() const;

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

    // The platform callback (registered with the talk module; pUserData is the engine's
    // CVoxlaneCallbackHandle).
    static int32_t PlexaCallback(int32_t nCbParam, Plexa::PlexaCBMessage* cbMsg, void* pUserData);

    // Destruction of the last reference from inside a listener callback (worker thread): the
    // platform is let go of at once, no further listener is called, the worker ends after the
    // dispatch in progress, and a short-lived thread detaches and releases the engine. A later
    // Init (of any engine) waits until that has happened.
    static void ReleaseFromListener(tesk::TeskRefPtr<CVoxlane> pEngine);

protected:
    // A still-bound engine is detached first, so nothing can reach it once it is gone.
    ~CVoxlane() override;

private:
    friend class CVoxlaneTestPeer;

    // The tables whose nodes come from the engine's arenas (VoxlaneNodeArena.h).
    using ConnectEntry = std::pair<const int32_t, tesk::TeskRefPtr<TalkConnectInfo>>;
    using ConnectTable = std::map<int32_t, tesk::TeskRefPtr<TalkConnectInfo>, std::less<int32_t>,
                                  VoxlaneArenaAllocator<ConnectEntry>>;
    using BroadCastList = std::list<BroadCastCamInfo, VoxlaneArenaAllocator<BroadCastCamInfo>>;

    // The media settings one start uses, read once for its requests and records.
    struct MediaSettings {
        int32_t nProtocol;
        int32_t nAudioType;
        int32_t nBitsPerSam;
        int32_t nSamPerSec;
    };

    // A platform result that reached the worker before its session's record was filed.
    struct HeldResult {
        int32_t nSessionId;
        int64_t nHeldAt;  // PlexaTime
        tesk::TeskRefPtr<TalkCallbackInfo> pInfo;
    };

    // The worker's dispatch: a platform result runs inside the current run of results (see the
    // lock order above), any other message outside it.
    void OnMessage(tesk::TeskMessage* pMsg) override;
    void OnBatchDone() override;
    // The run's two locks are held from one dispatch to the next, across the queue's batch loop,
    // which clang's analysis (one function at a time) cannot follow: BeginResultRun takes them and
    // is not analysed (they outlive its call); EndResultRun, analysed, lets them go once the
    // checks (AssertHeld) found them held. m_bInResultRun says whether they are.
    void BeginResultRun() TESK_NO_THREAD_SAFETY_ANALYSIS;
    void EndResultRun();
    enum : uint32_t { kRunLength = 64 };
    bool m_bInResultRun = false;     // worker thread: the run's two locks are held
    uint32_t m_nResultRunLength = 0;  // worker thread: results dispatched in the run so far

    // Handlers (worker thread).
    void OnTalkConnect(tesk::TeskMessage* pMsg);
    void OnReservedMessage(tesk::TeskMessage* pMsg);
    void OnStartTalkResult(tesk::TeskMessage* pMsg);
    void OnStopTalkResult(tesk::TeskMessage* pMsg);
    void OnReGetStream(tesk::TeskMessage* pMsg);
    void OnTalkException(tesk::TeskMessage* pMsg);
    void OnRTSPCutNotify(tesk::TeskMessage* pMsg);

    // What the handlers do once a result is known to be in order with its record (itRecord: the
    // session's record, looked up once for the event).
    void SettleStartResult(const Plexa::StartTalkMsg& start, ConnectTable::iterator itRecord)
        TESK_REQUIRES(m_ConnectMutex, m_ListenerMutex);
    void SettleStopResult(const Plexa::StopTalkMsg& stop, ConnectTable::iterator itRecord)
        TESK_REQUIRES(m_ConnectMutex, m_ListenerMutex);
    // True when itRecord is a record whose stop was asked for (m_bStopping): the only one a stop
    // answer may settle. Every stop is asked for under the connection lock, of a record marked
    // stopping at once or of one already erased; any other stop answer is late.
    bool IsAskedToStop(ConnectTable::iterator itRecord) const TESK_REQUIRES(m_ConnectMutex);
    void SettleTalkException(const Plexa::TalkExpctionMsg& exception) TESK_REQUIRES(m_ConnectMutex, m_ListenerMutex);
    void SettleRTSPCut(const Plexa::SessionNotfiyMsg& cut, ConnectTable::iterator itRecord)
        TESK_REQUIRES(m_ConnectMutex, m_ListenerMutex);
    // Warms the records of the sessions a little after nSessionId, which are likely handled next
    // (CVoxlaneResults.cpp).
    void WarmRecordsAfter(int32_t nSessionId) TESK_REQUIRES(m_ConnectMutex);
    // Runs a held or replayed result through the settle step of its type.
    void SettleResult(TalkCallbackInfo* pInfo) TESK_REQUIRES(m_ConnectMutex, m_ListenerMutex);
    // Keeps a failed start's code for GetCurSoundTalkResult (once per session, the last one kept).
    void NoteSoundTalkResult(int32_t nSessionId, int32_t nResult) TESK_REQUIRES(m_ConnectMutex);

    // Results for sessions with no record (stop answers only of records asked to stop: any other
    // is late and never comes here). TakeUnfiled takes pMsg from its handler and returns
    // true when its session has no record: it is held while a start is in flight (early) and
    // dropped otherwise (late); a result behind held ones of a filed session is held too, to be
    // replayed in order. False: the handler settles it now.
    bool TakeUnfiled(int32_t nSessionId, tesk::TeskMessage* pMsg) TESK_REQUIRES(m_ConnectMutex);
    // The same, with the record's presence already looked up (bFiled).
    bool TakeUnfiled(int32_t nSessionId, bool bFiled, tesk::TeskMessage* pMsg) TESK_REQUIRES(m_ConnectMutex);
    // A start request is about to be made (any thread, no lock).
    void BeginStart() { m_nStartsInFlight.fetch_add(1); }
    // A start request returned and its record, if any, is filed: once none is in flight, the
    // results held for sessions with no record are dropped.
    void EndStart() TESK_REQUIRES(m_ConnectMutex);
    // EndStart taking the connection lock (a start the platform refused).
    void EndRefusedStart() TESK_EXCLUDES(m_ConnectMutex);
    // Replays, in arrival order, the results held for that session (worker thread).
    void ReplayHeld(int32_t nSessionId) TESK_REQUIRES(m_ConnectMutex, m_ListenerMutex);
    // Drops held results older than the hold age.
    void DropStaleHeld(int64_t nNow) TESK_REQUIRES(m_ConnectMutex);
    bool HasHeld(int32_t nSessionId) const TESK_REQUIRES(m_ConnectMutex);

    // Run status: 0 -> nStatus with a new activity number; the claimed word, or -1 when another
    // activity holds it.
    int32_t ClaimRunStatus(int32_t nStatus);
    // The activity nWord ends: the status goes to idle only if nWord still holds it.
    void ReleaseRunStatus(int32_t nWord);
    // A record leaving the table ends its talk activity, if that still holds the status.
    void ReleaseFor(const TalkConnectInfo& info);
    static int32_t StatusOf(int32_t nWord) { return nWord & 3; }

    MediaSettings CurrentMedia() const;
    // A record for a session the platform just opened, not yet filed; null when out of memory. It is
    // pRecord when given (a broadcast's, from m_RecordShelf: its reference is handed on), else one
    // from the records' pool.
    tesk::TeskRefPtr<TalkConnectInfo> MakeConnectInfo(int32_t nStreamType, int32_t nCallbackState, const char* pszCameraId,
                                                      intptr_t foo, intptr_t pUser, int64_t nStartTime,
                                                      const MediaSettings& media, int32_t nActivity,
                                                      tesk::TeskRefPtr<TalkConnectInfo> pRecord = nullptr) const;
    // Files the record of a session just opened (nSessionId), on the starting thread, and ends its
    // start request (EndStart). When its activity ended meanwhile, the session is stopped at once
    // (nStopType) and filed as stopping (or not at all when that stop is refused). Returns false
    // when the activity ended or the record could not be filed (the session is then stopped).
    bool FileConnectInfo(TalkConnectInfo* pInfo, int32_t nSessionId, int32_t nStopType);
    // Erases the first record with that session id.
    void DelConnectInfo(int32_t sessionId) TESK_REQUIRES(m_ConnectMutex);
    // The record filed under that session id (through m_SessionIndex), or the table's end.
    ConnectTable::iterator FindRecord(int32_t nSessionId) TESK_REQUIRES(m_ConnectMutex);
    // Erases a record's entry from the table (and the record from the due index); the next entry.
    ConnectTable::iterator EraseRecord(ConnectTable::iterator it) TESK_REQUIRES(m_ConnectMutex);

    // The due index (CVoxlaneDueIndex.cpp). DueIndex puts a filed record in it, or takes it out,
    // as its state says (unconfirmed with a start time, or stopping: in); DueUnindex takes it out.
    void DueIndex(TalkConnectInfo& info) TESK_REQUIRES(m_ConnectMutex);
    void DueUnindex(TalkConnectInfo& info) TESK_REQUIRES(m_ConnectMutex);
    void DueClear() TESK_REQUIRES(m_ConnectMutex);
    // The records whose timeout ran out at nNow, in ascending session id, into m_vecDueScratch.
    void CollectOverdue(int64_t nNow) TESK_REQUIRES(m_ConnectMutex);
    // The first record of that device whose stop has not been accepted, or null.
    TalkConnectInfo* FindActiveRecord(const char* pszDevice) const TESK_REQUIRES(m_ConnectMutex);
    // Marks a record whose stop the platform accepted (its stop answer is then watched).
    void MarkStopping(TalkConnectInfo& info) TESK_REQUIRES(m_ConnectMutex);
    // Empties the broadcast list.
    void ClearBroadCastList() TESK_REQUIRES(m_BroadCastMutex);
    // Files the cameras listed since the index last settled, dropping those listed before
    // (m_BroadCastIndex's pending ids): before the list or the index is read.
    void SettleBroadCastList() TESK_REQUIRES(m_BroadCastMutex);
    // Notes a broadcast camera's session in its list element, if the broadcast nActivity still
    // runs (its list is then as StartBroadCast copied it).
    void NoteBroadCastSession(BroadCastList::iterator itCam, int32_t nActivity, int32_t nSessionId)
        TESK_EXCLUDES(m_BroadCastMutex);

    // A device-to-device talk ends whole: the legs of activity nActivity still on are stopped at
    // the platform (worker thread; a refused stop ends the leg and its listeners hear it).
    void EndOtherLegs(int32_t nActivity) TESK_REQUIRES(m_ConnectMutex, m_ListenerMutex);

    // Calls fnCall(listener, its callback state) for every listener matching nCallbackState (its
    // own state, or -1), in table order; stops once the engine is being released. Needs no storage.
    template <class Fn>
    void TellListeners(int32_t nCallbackState, Fn fnCall) TESK_REQUIRES(m_ConnectMutex, m_ListenerMutex);
    // The intake's message for cbMsg: a recycled one of its command's class, or (a command the
    // engine does not handle, a message not of the class its command promises, or no memory for
    // the pool to grow) one made for it. Count 0; null when nothing could be made.
    TalkCallbackInfo* MakeCallbackInfo(int32_t nCbParam, const Plexa::PlexaCBMessage& cbMsg);
    // Refuses an operation called from inside a listener callback (worker thread).
    bool CalledFromListener(const char* pszFunction, const char* pszOperation);
    // Worker-only code runs on the worker (with inline dispatch: in the drain); checked in builds
    // with debug checks (tesk/TeskCheck.h).
    void AssertOnWorker() const { TESK_DCHECK(IsWorkerThread()); }
    // Undoes a half-done Init.
    void UndoInit();
    // Waits until every engine released from a listener has finished its teardown (not on the
    // worker thread of such an engine, which would wait for itself).
    static void WaitForReleasedEngines();
    // Lets go of the platform: the callback handle is cleared (and freed when the removal was
    // accepted), the talk module and the extra module are forgotten.
    void ReleasePlatform();

    tesk::TeskStdMutex m_TimerMutex;  // serialises re-arming the re-get timer
    std::atomic<int32_t> m_nRegetStreamTime;
    std::atomic<int32_t> m_nRegetStreamtimerID;
    tesk::TeskTimerMgr m_TimerMgr;
    // The re-get passes' messages, recycled: a tick right after a pass may find that pass's message
    // still with the queue, and takes the other one. The pending mark is set from the tick that
    // pushes a pass until the pass begins (a tick finding a pass still pending adds none); Init
    // clears it.
    tesk::TeskRefPtr<tesk::TeskMessagePool<TalkReGetMsg>> m_pReGetMsgs;
    std::atomic<bool> m_bReGetPending{false};
    mutable tesk::TeskStdMutex m_MediaMutex;  // the four media settings change and are read as one
    int32_t m_DefaultMediaProtocol TESK_GUARDED_BY(m_MediaMutex);
    int32_t m_DefaultAudioType TESK_GUARDED_BY(m_MediaMutex);
    int32_t m_nBitsPerSam TESK_GUARDED_BY(m_MediaMutex);
    int32_t m_nSamPerSec TESK_GUARDED_BY(m_MediaMutex);
    std::atomic<bool> m_bAutoAdjust;
    Plexa::IPlexaTalkModule* m_plexaRealInterface;
    CVoxlaneCallbackHandle* m_pCallbackHandle;  // what the platform's callback registration points to
    intptr_t m_pSdkAudioCallback;
    int32_t* m_pSdkAudioUser;
    Plexa::IPlexaExtra_A* m_plexaExtraInterface;
    tesk::TeskMutex m_ConnectMutex;
    tesk::TeskMutex m_ListenerMutex TESK_ACQUIRED_AFTER(m_ConnectMutex);
    tesk::TeskMutex m_BroadCastMutex TESK_ACQUIRED_AFTER(m_ListenerMutex);
    VoxlaneNodeArena m_ConnectArena;  // the connection table's nodes (used under m_ConnectMutex)
    std::map<IVoxlaneListener*, int32_t> m_mapListener TESK_GUARDED_BY(m_ListenerMutex);
    ConnectTable m_mapConnectInfo TESK_GUARDED_BY(m_ConnectMutex);
    // The table's entries by session id, so that a result finds its record without a descent of
    // the table; kept with it (every filing is FileConnectInfo's, every erasure EraseRecord's).
    VoxlaneSessionIndex<ConnectTable::iterator> m_SessionIndex TESK_GUARDED_BY(m_ConnectMutex);
    // The due index: (time the timeout runs from, record) for every filed record that can time
    // out (VoxlaneDueSet.h): a run in order, which a new entry nearly always goes last in, and
    // a tree for the few that do not, whose nodes come from their own arena; it allocates nothing
    // once warm. A broadcast's stops go last in the run one after another, and a record leaves
    // it from the place it keeps (no search, and no tree to rebalance).
    using DueEntry = VoxlaneDueEntry;
    using DueSet = VoxlaneDueSet;
    VoxlaneNodeArena m_DueArena;
    DueSet m_setDue TESK_GUARDED_BY(m_ConnectMutex);
    uint64_t m_nDueSeq TESK_GUARDED_BY(m_ConnectMutex) = 0;  // the last entry's order of indexing
    // The front of m_setDue (INT64_MAX when empty), written under m_ConnectMutex, read by the pass
    // without it.
    std::atomic<int64_t> m_nEarliestDue{INT64_MAX};
    // The pass's room for the overdue records, kept between passes.
    std::vector<tesk::TeskRefPtr<TalkConnectInfo>> m_vecDueScratch TESK_GUARDED_BY(m_ConnectMutex);
    std::deque<HeldResult> m_deqHeldResults TESK_GUARDED_BY(m_ConnectMutex);  // arrival order
    std::map<int32_t, uint32_t> m_mapHeldCount TESK_GUARDED_BY(m_ConnectMutex);  // session id -> results held
    // Start requests made and not yet ended by EndStart: raised before the request without a lock
    // (a result of the session cannot reach the worker before), lowered under m_ConnectMutex.
    std::atomic<int32_t> m_nStartsInFlight{0};
    // Set while m_deqHeldResults is not empty (changed under m_ConnectMutex): the re-get pass
    // takes no lock for held results when there are none.
    std::atomic<bool> m_bAnyHeld{false};
    std::atomic<int32_t> m_nRunStatus;
    // The broadcast list draws its nodes from an arena (used under m_BroadCastMutex), and its index
    // keeps its room: a list of a hundred thousand cameras is built and cleared without the
    // allocator each time.
    VoxlaneNodeArena m_BroadCastArena;
    BroadCastList m_lstBroadCastCam TESK_GUARDED_BY(m_BroadCastMutex);
    // The listed camera ids, to their elements: a long list is edited without scanning it (hashed,
    // open-addressed; a camera listed is filed with those listed after it, when the list is next
    // read or edited, their lines asked for ahead: see VoxlaneCamIndex.h).
    VoxlaneCamIndex<BroadCastList::iterator> m_BroadCastIndex TESK_GUARDED_BY(m_BroadCastMutex);
    tesk::TeskStdMutex m_ClientMutex;  // one talk-log upload at a time
    ClientInfo m_ClientInfo TESK_GUARDED_BY(m_ClientMutex);
    std::atomic<IClientComponent*> m_pClientComponent;
    std::atomic<unsigned char> m_TalkOrBroadCastModule;
    VoxlaneResultTable m_SoundTalkResults TESK_GUARDED_BY(m_ConnectMutex);  // 8 bytes an entry
    // The worker's room for the records a talk exception of scope 0 concerns, kept between them.
    std::vector<tesk::TeskRefPtr<TalkConnectInfo>> m_vecExceptionScratch TESK_GUARDED_BY(m_ConnectMutex);
    // The connection records, recycled: a broadcast files and ends one per camera (made with the
    // engine; the pool outlives it while any of its records is still out).
    tesk::TeskRefPtr<tesk::TeskMessagePool<TalkConnectInfo>> m_pRecords;
    // The records of the broadcasts' cameras, taken from m_pRecords and kept in address order
    // (VoxlaneRecordShelf.h).
    VoxlaneRecordShelf m_RecordShelf TESK_GUARDED_BY(m_BroadCastMutex);
    // The intake's recycled messages, one pool per command class (made with the engine; a pool
    // outlives it while any of its messages is still out).
    tesk::TeskRefPtr<tesk::TeskMessagePool<TalkStartResultInfo>> m_pStartResults;
    tesk::TeskRefPtr<tesk::TeskMessagePool<TalkStopResultInfo>> m_pStopResults;
    tesk::TeskRefPtr<tesk::TeskMessagePool<TalkExceptionInfo>> m_pExceptions;
    tesk::TeskRefPtr<tesk::TeskMessagePool<TalkRtspCutInfo>> m_pRtspCuts;
    std::atomic<bool> m_bReleasing;  // released from a listener: no listener is called any more
    bool m_bHoldsInit;  // this engine set s_bInitialized

    // Set while one engine of the process is bound.
    static std::atomic<bool> s_bInitialized;
};

}  // namespace Orvo

namespace Orvo {

template <class Fn>
void CVoxlane::TellListeners(int32_t nCallbackState, Fn fnCall) {
    AssertOnWorker();  // listeners are called on the worker only
    m_ConnectMutex.AssertHeld();
    m_ListenerMutex.AssertHeld();
    for (const auto& entry : m_mapListener) {
        if (entry.second != -1 && entry.second != nCallbackState) continue;
        if (m_bReleasing.load(std::memory_order_relaxed)) return;
        fnCall(entry.first, entry.second);
    }
}

}  // namespace Orvo
