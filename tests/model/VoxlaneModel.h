// VoxlaneModel: a reference model of the component's bookkeeping on the scripted platform, for
// the model-based test and the sequence fuzzer. It is the component as its documentation
// describes it, written as plainly as possible: one thread, no locks, the worker's queue an
// explicit list drained after every step. It predicts everything a step shows (ModelObserved.h):
// return values, listener callbacks in order with their arguments (and what the test's
// listeners do when called), platform requests with their arguments, the run status,
// GetTalkCamID and the sound-talk results.
//
// What it models: records and their activity (confirmed, ending since when), the run status and
// the activity that holds it, the broadcast list, listeners and their states, sound-talk results,
// the settings, and the platform's side of the script (session ids, pushed answers including ids
// of ended sessions given out again, registrations, available modules, the clock).
//
// Results for sessions with no record, as the application must observe them: one answered from
// inside a start request is settled once that start's record is filed (however the component
// holds it meanwhile), except a stop answer, which is never early; any other is late, of an ended
// session, and changes nothing, also when the platform has given its id to a session started
// after it. A stop answer settles only a record whose stop was accepted (the platform answers
// only the stops asked for): for any other record it is late too.
//
// Threads: none of its own; a value type (RapidCheck copies it for every step).
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "ModelObserved.h"
#include "ModelStep.h"

namespace vmodel {

constexpr int64_t kClockStart = 100000;   // the platform clock at the start of a sequence
constexpr int64_t kTimeout = 10000;       // confirm and stop-answer limit
constexpr intptr_t kFoo = 0x1234;
constexpr intptr_t kUser = 0x5678;
constexpr int32_t kClientUserId = 42;

class VoxlaneModel {
public:
    VoxlaneModel();

    // False for a step a sequence must not contain in this state: what the platform and the
    // application promise (no session id given out twice while open, no instance destroyed
    // under its own call).
    bool Allows(const Step& step) const;
    // The same (no step needs a run to be judged: none has outcomes that race).
    bool Admissible(const Step& step) const;

    // Runs one step. pObserved gets what it shows; pEarly where the platform answers from inside a
    // request (nIndex -1 when it does not). Either may be null.
    void Run(const Step& step, Observed* pObserved, EarlyPlan* pEarly);

    // For generating steps that matter in the current state.
    bool Bound() const { return m_e.bBound; }
    int Status() const { return m_e.nStatus; }
    int32_t NextSession() const { return m_nNextSession; }
    int64_t ReGetPeriod() const { return m_e.nReGet; }
    const std::set<int32_t>& KnownSessions() const { return m_setKnown; }
    // Sessions with a record, ascending.
    std::vector<int32_t> OpenSessions() const;
    size_t BroadCastListSize() const { return m_e.vecBroadCast.size(); }
    bool HasListener(int nListener) const { return m_e.mapListeners.count(nListener) != 0; }
    // A listener will destroy the instance when called (a step then lets no request answer early:
    // the application would destroy the instance under its own call).
    bool DestroyArmed() const;
    // A session id is pushed as the answer of a start request still to come.
    bool PushedStartId(int32_t nSession) const;
    int Floods() const { return m_nFloods; }

private:
    struct Record {
        int32_t nSession = 0;
        int nKind = 1;  // 1 talk (single or device-to-device), 2 broadcast
        std::string strCamera;
        int32_t nStreamType = 0;
        int32_t nState = 0;
        int64_t nStartTime = 0;  // 0: never timed out (broadcast)
        bool bConfirmed = false;
        bool bEnding = false;    // its stop was accepted
        int64_t nEndTime = 0;
        uint32_t nActivity = 0;
        bool bDevToDev = false;  // a leg of a device-to-device talk
    };
    // A message on the worker's queue: a platform message (its command number) or the engine's
    // re-get pass (6009).
    struct Msg {
        int32_t nType = 0;
        int32_t nSession = 0;
        int32_t nRet = 0;
        int32_t nScope = 1;
        int32_t v1 = 1, v2 = 16, v3 = 8000;
    };
    struct BroadCastCam {
        std::string strCamera;
        int32_t nType = 0;
        int32_t nSession = -1;
    };
    struct Media {
        int32_t nProtocol = 1, nAudioType = 1, nBits = 16, nRate = 8000;
    };
    // The callback a listener hears, for its reaction.
    struct Heard {
        ReactOn kind;
        std::string strCamera;
        int32_t nSession;
    };

    // --- The component's operations; bInListener: called from a listener callback.
    int Init();
    int Detach(bool bInListener);
    void DestroyEngine();  // the instance goes: detached first when bound, then a fresh engine
    std::string RunReaction(int nListener, Action action, int nArg, const Heard& heard);
    int OtherInit();
    int SetReGet(int32_t nTime);
    int StartTalk(const char* pszCamera, int32_t nType, intptr_t foo, intptr_t user, int32_t nState);
    int StopTalk(const char* pszCamera, int32_t nType);
    int Plain(Sim::SimRequestKind kind, int32_t nSession);
    std::string GetTalkCamID() const;
    int RunStatus() const;
    int AddListen(int nListener, int32_t nState, bool bInListener);
    int DeleteListen(int nListener, bool bInListener);
    int AddBroadCastCam(const char* pszCamera, int32_t nType);
    int DelBroadCastCam(const char* pszCamera);
    int ClearBroadCastCam();
    int StartBroadCast(intptr_t foo, intptr_t user, int32_t nState);
    int StopBroadCast();
    int StartDevToDev(const char* pszTalk, const char* pszLocal, bool bNullOutput, int32_t nState, int32_t* pSrc,
                      int32_t* pDst);
    int StopDevToDev(const char* pszTalk, const char* pszLocal);
    int UploadTalklog(int32_t n8);
    int GetSoundResult(int32_t nSession, int32_t* pResult) const;

    // --- The engine's bookkeeping.
    bool Claim(int nStatus);
    void Release(const Record& record);  // a record left the table: its activity's talk status goes
    void File(const Record& record);
    const Record* FindOpen(const std::string& strCamera) const;  // first non-ending record of the camera
    void Intake(const Msg& msg);  // a platform message reached the component's callback
    void Drain();
    void Handle(const Msg& msg);
    bool IsLate(const Msg& msg) const;  // a result for a session with no record (not an exception of scope 0)
    void HandleResult(const Msg& msg);  // 402, 403, 406, 83 once its record exists (or scope 0)
    void ReGetPass();
    // The legs of a device-to-device activity still on are stopped (its talk lost a leg).
    void EndOtherLegs(uint32_t nActivity);
    void Tell(int32_t nRecordState, ReactOn kind, const std::string& strCamera, int32_t nSession,
              const std::function<std::string(int nListener, int32_t nListenerState)>& line);
    void React(int nListener, const Heard& heard);

    // --- The platform.
    int32_t PlatformStartTalk(const std::string& strCamera, int32_t nType, const Media& media, intptr_t foo,
                              intptr_t user);
    int32_t PlatformStopTalk(const std::string& strCamera, int32_t nType, int32_t nSession);
    int32_t PopPushed(PushKind kind, int32_t nDefault);
    void Request(Sim::SimRequest request);
    // A start or stop request made by the step's own call (not on the worker).
    void NoteAppRequest(int32_t nResult, int32_t nSession);
    void InitRequests(bool* pTalkModule, bool* pRegistered, bool* pExtra, intptr_t* pAudio);
    void Deliver(const Msg& msg);

    // One component instance; a new instance starts from these defaults.
    struct Engine {
        bool bBound = false;
        bool bRegistered = false;  // deliveries reach this engine
        bool bExtra = false;
        int nStatus = 0;
        uint32_t nOwner = 0;       // the activity that holds the status
        std::map<int32_t, Record> mapRecords;
        std::map<int, int32_t> mapListeners;  // listener (address order) -> its callback state
        std::vector<BroadCastCam> vecBroadCast;
        std::map<int32_t, int32_t> mapSound;
        std::deque<Msg> deqQueue;
        int32_t nReGet = 5000;
        Media media;
        bool bAutoAdjust = false;
        int nTalkModule = 1;
        bool bClient = false;
        intptr_t nAudioCallback = 0;
        bool bAudioUser = false;
    };
    Engine m_e;
    uint32_t m_nNextActivity = 1;

    // Platform.
    int32_t m_nNextSession = 0;
    std::map<PushKind, std::deque<int32_t>> m_mapPushed;
    std::set<int32_t> m_setUnavailable;
    int64_t m_nClock = kClockStart;

    // Test side.
    Reaction m_reactions[kListeners];
    bool m_bDestroyedInListener = false;  // the engine let go of the platform: no request, no listener
    std::set<int32_t> m_setKnown;
    int m_nFloods = 0;

    // The step in progress.
    Observed* m_pOut = nullptr;
    bool m_bOnWorker = false;     // handling a queued message (requests do not count for the early plan)
    int m_nAppRequests = 0;       // start and stop requests made by the step's own call
    EarlyPlan m_early;            // the last of them, when it was accepted
};

}  // namespace vmodel
