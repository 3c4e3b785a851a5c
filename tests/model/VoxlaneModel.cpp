/*
 * Predicts, step by step, the return values, platform requests, listener calls and end state that
 * a voice-talk component should show, so a test can compare them with the real one. Run performs
 * the operation, which logs its requests through m_pOut, and queues platform messages that Drain
 * handles once the operation is over. Handling a message settles the session records in m_e, frees
 * the shared status and then calls listeners, whose armed reactions may re-enter the same
 * operations. The platform's side (clock, session counter, pushed answers, reactions) lies outside
 * m_e and so survives a destroyed engine. Requests can be logged only during Run, because m_pOut
 * points at an output just for that time.
 */
#include "VoxlaneModel.h"

#include <algorithm>
#include <cstdint>
#include <sstream>

namespace vmodel {

namespace {

constexpr int32_t kCmdDisconnect = 83;
constexpr int32_t kCmdStart = 402;
constexpr int32_t kCmdStop = 403;
constexpr int32_t kCmdException = 406;
constexpr int32_t kMsgReGet = 6009;
// The start requests of both device-to-device legs carry this type, while their records store
// kDevToDevStreamType. StopDevToDev and EndOtherLegs therefore ask for a stop with 3, but the
// disconnect and timeout paths, which use the record's type, ask with 1.
constexpr int32_t kDevToDevTalkType = 3;
constexpr int32_t kDevToDevStreamType = 1;
constexpr intptr_t kPlatformAudioCallback = 0x5EED0A0D;
// Reported to listeners as the result of a stop the platform left unanswered until ReGetPass gave
// up on it.
constexpr int32_t kNoAnswer = -7004;

// Types the engine queues for itself. Deliver drops them when they come from the platform, which
// is why Run puts kMsgReGet into the queue directly.
bool IsEngineType(int32_t nType) { return nType == 6001 || nType == 6005 || nType == 6009 || nType == 6011; }
bool IsEmpty(const char* psz) { return psz == nullptr || psz[0] == '\0'; }

std::string Text(int n) { return std::to_string(n); }

}  // namespace

VoxlaneModel::VoxlaneModel() = default;

// Includes sessions whose stop is still unanswered, since their records stay until settled. The
// map's order makes the result ascending, and the scope 0 exception relies on that.
std::vector<int32_t> VoxlaneModel::OpenSessions() const {
    std::vector<int32_t> vecSessions;
    for (const auto& entry : m_e.mapRecords) vecSessions.push_back(entry.first);
    return vecSessions;
}

// True if any listener is armed to destroy the engine, whatever event its reaction waits for.
bool VoxlaneModel::DestroyArmed() const {
    for (const Reaction& reaction : m_reactions) {
        if (reaction.bArmed && reaction.action == Action::Destroy) return true;
    }
    return false;
}

// Looks at answers pushed in earlier steps that no start has consumed yet. Such an id is already
// promised to a future session even though no record holds it.
bool VoxlaneModel::PushedStartId(int32_t nSession) const {
    auto it = m_mapPushed.find(PushKind::StartTalk);
    if (it == m_mapPushed.end()) return false;
    for (int32_t n : it->second) {
        if (n == nSession) return true;
    }
    return false;
}

bool VoxlaneModel::Allows(const Step& step) const { return Admissible(step); }

// Judges a step against the state before it runs, and changes nothing. An early answer is ruled
// out while a destroying reaction is armed; the other rules keep session ids unique and limit
// floods to one.
bool VoxlaneModel::Admissible(const Step& step) const {
    if (step.early != Early::None && DestroyArmed()) return false;
    const std::vector<int32_t> vecOpen = OpenSessions();
    for (int i = 0; i < step.nPushes; ++i) {
        // A negative value is a refused start and may repeat freely; other kinds push result
        // codes, not session ids.
        if (step.pushes[i].kind != PushKind::StartTalk || step.pushes[i].nValue < 0) continue;
        const int32_t nId = step.pushes[i].nValue;
        // The platform never gives out a session id that is open, or twice at once.
        for (int32_t n : vecOpen) {
            if (n == nId) return false;
        }
        // Ids from the counter's next value up to kFloodBase will be handed out later by the
        // counter itself, so pushing one now would give it out twice. With the next id at 105, a
        // pushed 103 passes here as the reuse of an old id, while 105 is refused.
        if (nId >= NextSession() && nId < kFloodBase) return false;
        if (PushedStartId(nId)) return false;
        // Pushes of this same step are not in m_mapPushed yet, so they have to be compared with
        // one another here.
        for (int j = 0; j < i; ++j) {
            if (step.pushes[j].kind == PushKind::StartTalk && step.pushes[j].nValue == nId) return false;
        }
    }
    if (step.op == Op::Flood && Floods() > 0) return false;
    return true;
}

// ---------------------------------------------------------------------------------------------
// One step

void VoxlaneModel::Run(const Step& step, Observed* pObserved, EarlyPlan* pEarly) {
    // Without an observer the same code still runs and writes into a throwaway object, so the
    // state moves exactly as it does in an observed run.
    Observed scratch;
    m_pOut = pObserved != nullptr ? pObserved : &scratch;
    m_bOnWorker = false;
    m_nAppRequests = 0;
    m_early = EarlyPlan();
    // Pushed before the operation so that its own requests can consume them. What it leaves over
    // stays queued, first in first out per kind, for requests of later steps.
    for (int i = 0; i < step.nPushes && i < kMaxPushes; ++i) m_mapPushed[step.pushes[i].kind].push_back(step.pushes[i].nValue);

    std::vector<std::string>& results = m_pOut->vecResults;
    auto result = [&](int n) { results.push_back(Text(n)); };
    const char* pszCam1 = CameraText(step.cam1);
    const char* pszCam2 = CameraText(step.cam2);

    // In several cases a step field is just a flag for passing a bad argument; the error is then
    // answered here and the engine state stays as it was.
    switch (step.op) {
        case Op::Init: result(step.a != 0 ? -7001 : Init()); break;
        case Op::Detach: result(Detach(false)); break;
        case Op::Destroy: DestroyEngine(); break;
        case Op::OtherInit: result(OtherInit()); break;
        case Op::SetReGet: result(SetReGet(step.a)); break;
        case Op::SetMedia:
            // The unsigned cast rejects negative values along with large ones: -1 becomes
            // 4294967295, which is above 2. Only 0, 1 and 2 pass.
            if (static_cast<uint32_t>(step.a) > 2) {
                result(-7002);
            } else {
                // Read each time a session is started, so a change affects later starts and leaves
                // open sessions alone.
                m_e.media = Media{step.a, step.b, step.c, step.d};
                result(0);
            }
            break;
        case Op::GetMedia:
            if (step.a != 0) {
                result(-7001);
            } else {
                results.push_back("0 (" + Text(m_e.media.nAudioType) + "/" + Text(m_e.media.nBits) + "/" +
                                  Text(m_e.media.nRate) + ")");
            }
            break;
        case Op::SetAutoAdjust:
            m_e.bAutoAdjust = step.a != 0;
            result(0);
            break;
        case Op::GetAutoAdjust:
            if (step.a != 0) {
                result(-7001);
            } else {
                results.push_back(std::string("0 (") + (m_e.bAutoAdjust ? "true" : "false") + ")");
            }
            break;
        case Op::SetTalkModule:
            // Keeps the low eight bits, so 300 is stored and read back as 44.
            m_e.nTalkModule = static_cast<unsigned char>(step.a);
            result(0);
            break;
        case Op::GetTalkModule:
            if (step.a != 0) {
                result(-7001);
            } else {
                results.push_back("0 (" + Text(m_e.nTalkModule) + ")");
            }
            break;
        case Op::StartTalk:
            result(StartTalk(pszCam1, step.a, step.b ? kFoo : 0, step.c ? kUser : 0, step.d));
            break;
        case Op::StopTalk: result(StopTalk(pszCam1, step.a)); break;
        case Op::PauseTalk: result(Plain(Sim::SimRequestKind::PauseTalk, step.a)); break;
        case Op::ResumeTalk: result(Plain(Sim::SimRequestKind::ResumeTalk, step.a)); break;
        case Op::GetTalkCamID: results.push_back("\"" + GetTalkCamID() + "\""); break;
        case Op::RunStatus: result(RunStatus()); break;
        case Op::AddListen: result(AddListen(step.a, step.b, false)); break;
        case Op::DeleteListen: result(DeleteListen(step.a, false)); break;
        case Op::AddBroadCastCam: result(AddBroadCastCam(pszCam1, step.a)); break;
        case Op::DelBroadCastCam: result(DelBroadCastCam(pszCam1)); break;
        case Op::ClearBroadCastCam: result(ClearBroadCastCam()); break;
        case Op::StartBroadCast: result(StartBroadCast(step.a ? kFoo : 0, step.b ? kUser : 0, step.c)); break;
        case Op::StopBroadCast: result(StopBroadCast()); break;
        case Op::StartDevToDev: {
            // The -99 marks an output that was not written. A start refused for its arguments
            // prints both as -99; one whose first session the platform refuses prints the refusal
            // as dst and -99 as src.
            int32_t nSrc = -99, nDst = -99;
            const int nRet = StartDevToDev(pszCam1, pszCam2, step.a != 0, step.b, &nSrc, &nDst);
            results.push_back(Text(nRet) + " (src " + Text(nSrc) + ", dst " + Text(nDst) + ")");
            break;
        }
        case Op::StopDevToDev: result(StopDevToDev(pszCam1, pszCam2)); break;
        case Op::SetClient:
            if (step.a != 0) {
                result(-1);
            } else {
                m_e.bClient = true;
                result(0);
            }
            break;
        case Op::UploadTalklog: result(UploadTalklog(step.a)); break;
        case Op::GetSoundResult: {
            int32_t nValue = -99;
            const int nRet = GetSoundResult(step.a, step.b ? nullptr : &nValue);
            results.push_back(Text(nRet) + " (" + Text(nValue) + ")");
            break;
        }
        case Op::GetAudio: {
            std::ostringstream os;
            os << "callback " << m_e.nAudioCallback << ", user " << (m_e.bAudioUser ? "set" : "null");
            results.push_back(os.str());
            break;
        }
        case Op::SetModuleAvailable:
            if (step.b != 0) {
                // Looked up when an Init makes its requests. An engine already bound keeps the
                // bExtra value it got then.
                m_setUnavailable.erase(step.a);
            } else {
                m_setUnavailable.insert(step.a);
            }
            break;
        case Op::DeliverStart: {
            Msg msg;
            msg.nType = kCmdStart;
            msg.nSession = step.a;
            msg.nRet = step.b;
            // The three values travel with the message into the start line that listeners are
            // told; without the flag they keep the defaults of Msg.
            if (step.c != 0) {
                msg.v1 = 2;
                msg.v2 = 8;
                msg.v3 = 16000;
            }
            Deliver(msg);
            break;
        }
        case Op::DeliverStop: {
            Msg msg;
            msg.nType = kCmdStop;
            msg.nSession = step.a;
            msg.nRet = step.b;
            Deliver(msg);
            break;
        }
        case Op::DeliverException: {
            Msg msg;
            msg.nType = kCmdException;
            msg.nScope = step.a;
            msg.nSession = step.b;
            msg.nRet = step.c;
            Deliver(msg);
            break;
        }
        case Op::DeliverDisconnect: {
            Msg msg;
            msg.nType = kCmdDisconnect;
            msg.nSession = step.a;
            msg.nRet = step.b;
            Deliver(msg);
            break;
        }
        case Op::DeliverOther: {
            // A plain message: under a result's number its class does not match, so it is ignored.
            if (!IsEngineType(step.a)) {
                Msg msg;
                msg.nType = -1;
                Deliver(msg);
            }
            break;
        }
        case Op::DeliverNull: break;
        case Op::Flood:
            // Counted outside m_e, so destroying the engine does not permit a second flood. The
            // loop queues all its start results before any is handled, and IsLate discards those
            // whose session has no record.
            ++m_nFloods;
            for (int i = 0; i < kFloodCount; ++i) {
                Msg msg;
                msg.nType = kCmdStart;
                msg.nSession = step.a + i;
                Deliver(msg);
            }
            break;
        case Op::Push: break;
        // Moving the clock expires nothing by itself; overdue sessions are noticed at the next
        // ReGetPass.
        case Op::AdvanceClock: m_nClock += step.a; break;
        case Op::ReGetPass:
            // Queued rather than run here, so the pass happens in Drain with the worker flag set.
            // It needs a bound engine but no registered callback, because the message does not
            // come from the platform.
            if (m_e.bBound) {
                Msg msg;
                msg.nType = kMsgReGet;
                m_e.deqQueue.push_back(msg);
            }
            break;
        // Replaces whatever reaction the listener had, fired or not. The index is used unchecked,
        // so step.a must be a valid listener number.
        case Op::SetReaction: m_reactions[step.a] = Reaction::Of(step); break;
        case Op::Count: break;
    }

    // The platform answers from inside the step's last request, when it was accepted. An answer
    // inside a start request comes while that start is in flight: the component holds it until
    // the record is filed and replays it then, or (the worker taking it later) settles it after
    // the filing; either way it is settled after the filing, which is all the application sees.
    // A stop answer is the exception: the platform answers only stops the application asked for,
    // so one inside a start request, or given once the start returned, is of an ended session
    // (answered late, or again) whose id the platform gives this start, and changes nothing
    // (IsLate), whenever the worker takes it. An answer inside or after a stop request settles
    // its session when its stop was accepted.
    if (step.early != Early::None && m_early.nIndex >= 0) {
        Msg msg;
        msg.nSession = m_early.nSession;
        msg.nRet = step.nEarlyResult;
        switch (step.early) {
            case Early::StartOk: msg.nType = kCmdStart; msg.nRet = 0; break;
            // Zero would mean a successful start, so a failure step that carries 0 is given -12
            // instead.
            case Early::StartFailed: msg.nType = kCmdStart; if (msg.nRet == 0) msg.nRet = -12; break;
            case Early::StopResult:
            case Early::StopResultAfter: msg.nType = kCmdStop; break;
            // A non-zero scope limits the exception to the one session of the request.
            case Early::Exception: msg.nType = kCmdException; msg.nScope = 1; break;
            default: msg.nType = kCmdDisconnect; break;
        }
        // The plan goes back to the caller, which hands it to the real component's side so that
        // the same answer is given at the same request. It is returned even when the engine is not
        // registered and the model queues nothing.
        m_early.kind = step.early;
        m_early.nResult = msg.nRet;
        if (m_e.bBound && m_e.bRegistered) m_e.deqQueue.push_back(msg);
    } else {
        // No early answer was asked for, or the last request was refused or absent; the cleared
        // plan says so to the caller.
        m_early = EarlyPlan();
    }
    if (pEarly != nullptr) *pEarly = m_early;

    // Messages are handled after the operation has finished and its result is noted, so listeners
    // see the state the operation left behind.
    Drain();

    if (m_bDestroyedInListener) {
        // The deferred teardown detaches the engine (the platform was let go of already) and
        // frees it; the application then makes a new instance and binds it (its Init waits for
        // the teardown).
        m_bDestroyedInListener = false;
        // Replacing m_e drops every record, listener and setting. The Init that follows can still
        // fail with -7003 if module 5 has been made unavailable, and the result line shows it.
        m_e = Engine();
        results.push_back("new instance Init " + Text(Init()));
    }

    std::vector<std::string>& state = m_pOut->vecState;
    state.push_back("RunStatus " + Text(RunStatus()));
    state.push_back("GetTalkCamID \"" + GetTalkCamID() + "\"");
    // Known sessions include ended ones, because a sound result outlives its record. Sessions
    // without a result add no line.
    for (int32_t nSession : m_setKnown) {
        int32_t nValue = 0;
        if (GetSoundResult(nSession, &nValue) == 0) state.push_back("sound-talk result " + Text(nSession) + " = " + Text(nValue));
    }
    m_pOut = nullptr;
}

// ---------------------------------------------------------------------------------------------
// Binding

void VoxlaneModel::InitRequests(bool* pTalkModule, bool* pRegistered, bool* pExtra, intptr_t* pAudio) {
    // Makes the binding requests in a fixed order: module 5, remove callback, add callback, audio
    // callback, module 16. If module 5 is unavailable it stops after the first request and leaves
    // the other outputs as the caller set them.
    Sim::SimRequest module;
    module.kind = Sim::SimRequestKind::GetFuncModule;
    module.module = 5;
    *pTalkModule = m_setUnavailable.count(5) == 0;
    module.result = *pTalkModule ? 1 : 0;
    Request(module);
    if (!*pTalkModule) return;

    Sim::SimRequest remove;
    remove.kind = Sim::SimRequestKind::RemoveCallback;
    remove.result = PopPushed(PushKind::RemoveCallback, 0);
    Request(remove);
    Sim::SimRequest add;
    add.kind = Sim::SimRequestKind::AddCallback;
    // A refused callback does not make Init fail. The engine is then bound but unregistered: its
    // operations work, yet Deliver drops what the platform sends.
    add.result = PopPushed(PushKind::AddCallback, 0);
    *pRegistered = add.result >= 0;
    Request(add);
    Sim::SimRequest audio;
    audio.kind = Sim::SimRequestKind::GetAudioCallback;
    audio.result = PopPushed(PushKind::GetAudioCallback, 0);
    // On a refusal the caller's value stays, so an Init after a Detach keeps the audio callback
    // obtained earlier.
    if (audio.result >= 0) *pAudio = kPlatformAudioCallback;
    Request(audio);
    Sim::SimRequest extra;
    extra.kind = Sim::SimRequestKind::GetFuncModule;
    extra.module = 16;
    *pExtra = m_setUnavailable.count(16) == 0;
    extra.result = *pExtra ? 1 : 0;
    Request(extra);
}

// Binding twice succeeds without any request. Otherwise the answers are gathered in locals and
// stored after module 5 is confirmed, so a failed Init leaves the engine unchanged.
int VoxlaneModel::Init() {
    if (m_e.bBound) return 0;
    bool bTalk = false, bRegistered = false, bExtra = false;
    intptr_t nAudio = m_e.nAudioCallback;
    InitRequests(&bTalk, &bRegistered, &bExtra, &nAudio);
    if (!bTalk) return -7003;
    m_e.bBound = true;
    m_e.bRegistered = bRegistered;
    m_e.bExtra = bExtra;
    m_e.nAudioCallback = nAudio;
    m_e.bAudioUser = true;
    return 0;
}

// Refused from inside a listener. On an unbound engine it makes no request but still clears
// listeners and the broadcast list, both of which can be filled before Init. Media, auto adjust,
// talk module, re-get time and audio callback survive, while queued messages are dropped
// unhandled.
int VoxlaneModel::Detach(bool bInListener) {
    if (bInListener) return -7002;
    if (m_e.bBound) {
        Sim::SimRequest remove;
        remove.kind = Sim::SimRequestKind::RemoveCallback;
        remove.result = PopPushed(PushKind::RemoveCallback, 0);
        Request(remove);
    }
    // A refused removal leaves the platform a cleared handle: nothing reaches the engine.
    m_e.bBound = false;
    m_e.bRegistered = false;
    m_e.bExtra = false;
    m_e.mapRecords.clear();
    m_e.mapListeners.clear();
    m_e.vecBroadCast.clear();
    m_e.mapSound.clear();
    m_e.deqQueue.clear();
    m_e.bClient = false;
    m_e.bAudioUser = false;
    m_e.nStatus = 0;
    return 0;
}

// Detach comes first because it makes the remove request that a bound engine owes the platform.
// The reset then also drops the settings that Detach keeps.
void VoxlaneModel::DestroyEngine() {
    if (m_e.bBound) Detach(false);
    m_e = Engine();
}

// Plays a second instance that binds and lets go in one step. Its answers stay in locals, so m_e
// is untouched, but pushed answers are consumed: the first pushed RemoveCallback result goes to
// the binding and the second to the release below.
int VoxlaneModel::OtherInit() {
    if (m_e.bBound) return -7002;  // one bound engine per process
    bool bTalk = false, bRegistered = false, bExtra = false;
    intptr_t nAudio = 0;
    InitRequests(&bTalk, &bRegistered, &bExtra, &nAudio);
    if (!bTalk) return -7003;
    // It detaches again at once.
    Sim::SimRequest remove;
    remove.kind = Sim::SimRequestKind::RemoveCallback;
    remove.result = PopPushed(PushKind::RemoveCallback, 0);
    Request(remove);
    return 0;
}

// Zero and negative periods are refused and the old one stays. The period does not shift the
// expiry of sessions, which ReGetPass measures against kTimeout.
int VoxlaneModel::SetReGet(int32_t nTime) {
    if (nTime <= 0) return -7002;
    m_e.nReGet = nTime;
    return 0;
}

// Status 0 is idle, 1 a single or device-to-device talk, and 2 a broadcast. An unbound engine
// answers -7002 here, where most operations answer -7001.
int VoxlaneModel::RunStatus() const { return m_e.bBound ? m_e.nStatus : -7002; }

// ---------------------------------------------------------------------------------------------
// Talks

bool VoxlaneModel::Claim(int nStatus) {
    // One status is shared by talks and broadcasts, so a claim fails while any of them holds it.
    // Each successful claim takes a fresh activity number, which ties the status to the records
    // started under it.
    if (m_e.nStatus != 0) return false;
    m_e.nStatus = nStatus;
    m_e.nOwner = m_nNextActivity++;
    return true;
}

// Frees the status only for a talk record of the activity that holds it now. If legs 100 and 101
// belong to activity 7, the end of 100 frees the status and a new talk may claim it as activity 8;
// when 101 ends later, its 7 no longer matches and the new talk keeps the status.
void VoxlaneModel::Release(const Record& record) {
    if (record.nKind == 1 && m_e.nStatus == 1 && m_e.nOwner == record.nActivity) m_e.nStatus = 0;
}

// A reused session id replaces the old entry. The set of known ids only grows, so the results of
// ended sessions stay observable.
void VoxlaneModel::File(const Record& record) {
    m_e.mapRecords[record.nSession] = record;
    m_setKnown.insert(record.nSession);
}

// Returns the record with the lowest session id for the camera, of whatever kind, passing over
// those already being stopped. The pointer goes into the map and dies with its entry, so callers
// copy the record before erasing.
const VoxlaneModel::Record* VoxlaneModel::FindOpen(const std::string& strCamera) const {
    for (const auto& entry : m_e.mapRecords) {
        if (entry.second.strCamera == strCamera && !entry.second.bEnding) return &entry.second;
    }
    return nullptr;
}

// Arguments are checked before the status is claimed, so a bad call answers -7001 even during
// another talk. A good call made while the status is taken answers -7002 and sends no request.
int VoxlaneModel::StartTalk(const char* pszCamera, int32_t nType, intptr_t foo, intptr_t user, int32_t nState) {
    if (!m_e.bBound) return -7001;
    if (IsEmpty(pszCamera) || foo == 0) return -7001;
    if (!Claim(1)) return -7002;
    const int32_t nSession = PlatformStartTalk(pszCamera, nType, m_e.media, foo, user);
    if (nSession < 0) {
        // The claim made above is undone directly, as no record exists that could release it
        // later. The platform's refusal code is returned unchanged.
        m_e.nStatus = 0;
        return nSession;
    }
    Record record;
    record.nSession = nSession;
    record.nKind = 1;
    record.strCamera = pszCamera;
    record.nStreamType = nType;
    record.nState = nState;
    record.nStartTime = m_nClock;
    record.nActivity = m_e.nOwner;
    File(record);
    return nSession;
}

// An accepted stop only marks the record as ending. The status stays 1 until the stop result,
// another ending message or a timeout settles the session, so a StartTalk right afterwards still
// gets -7002, and so does a second StopTalk if the camera has no other open session. An empty
// camera name is not refused but matches no record.
int VoxlaneModel::StopTalk(const char* pszCamera, int32_t nType) {
    if (!m_e.bBound) return -7001;
    if (pszCamera == nullptr) return -7001;
    const Record* pFound = FindOpen(pszCamera);
    if (pFound == nullptr) return -7002;
    const Record record = *pFound;
    const int32_t nRet = PlatformStopTalk(pszCamera, nType, record.nSession);
    if (nRet < 0) {
        // A refused stop will bring no result, so the record and the status are given up at once.
        m_e.mapRecords.erase(record.nSession);
        Release(record);
        return nRet;
    }
    Record& open = m_e.mapRecords[record.nSession];
    open.bEnding = true;
    open.nEndTime = m_nClock;
    return nRet;
}

// The session id is forwarded without being looked up, so unknown ids reach the platform too.
// These requests are not noted for an early answer, and just PauseTalk can be given a pushed
// result.
int VoxlaneModel::Plain(Sim::SimRequestKind kind, int32_t nSession) {
    if (!m_e.bBound) return -7001;
    Sim::SimRequest request;
    request.kind = kind;
    request.sessionId = nSession;
    request.result = kind == Sim::SimRequestKind::PauseTalk ? PopPushed(PushKind::PauseTalk, 0) : 0;
    Request(request);
    return request.result;
}

// Names the camera of a single talk, even while its stop is pending, because the record and status
// are still there. Idle, broadcast and device-to-device states give an empty string.
std::string VoxlaneModel::GetTalkCamID() const {
    if (m_e.nStatus != 1) return std::string();
    // The one record of the single talk that holds the status.
    const Record* pTalk = nullptr;
    for (const auto& entry : m_e.mapRecords) {
        if (entry.second.nActivity != m_e.nOwner) continue;
        if (pTalk != nullptr || entry.second.bDevToDev) return std::string();
        pTalk = &entry.second;
    }
    return pTalk != nullptr ? pTalk->strCamera : std::string();
}

// Results exist just for starts that failed, so a session that started well answers -1. The output
// is written on success alone, and no bound engine is needed.
int VoxlaneModel::GetSoundResult(int32_t nSession, int32_t* pResult) const {
    if (pResult == nullptr) return -7001;
    auto it = m_e.mapSound.find(nSession);
    if (it == m_e.mapSound.end()) return -1;
    *pResult = it->second;
    return 0;
}

// Needs module 16 to have been available at Init, a client to be set, and a non-zero n8. Each
// failed condition answers -1 without a request.
int VoxlaneModel::UploadTalklog(int32_t n8) {
    if (!m_e.bExtra || !m_e.bClient || n8 == 0) return -1;
    Sim::SimRequest request;
    request.kind = Sim::SimRequestKind::SendTalkLog;
    const int32_t values[10] = {kClientUserId, 1, 2, 3, 4, 5, 6, 7, n8, 9};
    std::copy(values, values + 10, request.values);
    request.result = PopPushed(PushKind::SendTalkLog, 0);
    Request(request);
    return request.result;
}

// ---------------------------------------------------------------------------------------------
// Listeners

int VoxlaneModel::AddListen(int nListener, int32_t nState, bool bInListener) {
    // The listener number is checked before the calling context, so a bad number answers -7001
    // even inside a listener. A duplicate is refused and keeps the state it was first added with.
    // The engine need not be bound.
    if (nListener < 0) return -7001;
    if (bInListener) return -7002;
    return m_e.mapListeners.emplace(nListener, nState).second ? 0 : -7001;
}

int VoxlaneModel::DeleteListen(int nListener, bool bInListener) {
    if (nListener < 0) return -7001;
    if (bInListener) return -7002;
    return m_e.mapListeners.erase(nListener) == 1 ? 0 : -7001;
}

// Calls listeners in ascending number, each matching one followed at once by its reaction. A
// listener added with state -1 hears every record; one added with 2 hears records of state 2 and
// not those of state 1.
void VoxlaneModel::Tell(int32_t nRecordState, ReactOn kind, const std::string& strCamera, int32_t nSession,
                        const std::function<std::string(int, int32_t)>& line) {
    const std::map<int, int32_t> mapSnapshot = m_e.mapListeners;
    // A stop result carries no session: a listener reacting to one knows none (0, as ModelSut).
    const Heard heard{kind, strCamera, kind == ReactOn::Stop ? 0 : nSession};
    for (const auto& entry : mapSnapshot) {
        if (m_bDestroyedInListener) return;  // no listener is called once the instance is gone
        if (entry.second != -1 && entry.second != nRecordState) continue;
        m_pOut->vecCalls.push_back(line(entry.first, entry.second));
        React(entry.first, heard);
    }
}

void VoxlaneModel::React(int nListener, const Heard& heard) {
    Reaction& reaction = m_reactions[nListener];
    if (!reaction.bArmed || (reaction.on != ReactOn::Any && reaction.on != heard.kind)) return;
    // Disarmed before it runs, so a reaction fires once per SetReaction step, even if its action
    // is None.
    reaction.bArmed = false;
    const std::string strResult = RunReaction(nListener, reaction.action, reaction.nArg, heard);
    m_pOut->vecCalls.push_back(ReactionLine(nListener, reaction.action, strResult));
}

// Runs the same operations an application call would, but on the worker, so their requests are not
// candidates for an early answer. Adding or deleting a listener and detaching are told they come
// from a listener and are refused.
std::string VoxlaneModel::RunReaction(int nListener, Action action, int nArg, const Heard& heard) {
    switch (action) {
        case Action::None: return "-";
        // Works after a successful start. After a stop or an interruption the record was erased
        // before the listeners were told, so this answers -7002 unless the camera has another open
        // session.
        case Action::StopTalkOwn: return Text(StopTalk(heard.strCamera.c_str(), 1));
        case Action::StartTalk: return Text(StartTalk(CameraText(nArg), 1, kFoo, 0, 0));
        case Action::StartDevToDev: {
            int32_t nSrc = -99, nDst = -99;
            const int nRet = StartDevToDev("dev-a", "dev-b", false, 1, &nSrc, &nDst);
            return Text(nRet) + " (src " + Text(nSrc) + ", dst " + Text(nDst) + ")";
        }
        case Action::StopDevToDev: return Text(StopDevToDev("dev-a", "dev-b"));
        case Action::StopBroadCast: return Text(StopBroadCast());
        case Action::StartBroadCast: return Text(StartBroadCast(kFoo, 0, 2));
        case Action::AddBroadCastCam: return Text(AddBroadCastCam(CameraText(nArg), 1));
        case Action::AddListen: return Text(AddListen(nListener, -1, true));
        case Action::DeleteListen: return Text(DeleteListen(nListener, true));
        case Action::Detach: return Text(Detach(true));
        case Action::GetTalkCamID: return "\"" + GetTalkCamID() + "\"";
        case Action::RunStatus: return Text(RunStatus());
        case Action::GetSoundResult: {
            int32_t nValue = -99;
            const int nRet = GetSoundResult(heard.nSession, &nValue);
            return Text(nRet) + " (" + Text(nValue) + ")";
        }
        case Action::Destroy: {
            // The engine lets go of the platform at once, from the callback.
            Sim::SimRequest remove;
            remove.kind = Sim::SimRequestKind::RemoveCallback;
            remove.result = PopPushed(PushKind::RemoveCallback, 0);
            Request(remove);
            // Only a flag is set, because the handlers further up the call stack are still working
            // on m_e. They return when they see it, and Run replaces the engine after Drain.
            m_bDestroyedInListener = true;
            return "done";
        }
        case Action::Count: break;
    }
    return "?";
}

// ---------------------------------------------------------------------------------------------
// Broadcast

int VoxlaneModel::AddBroadCastCam(const char* pszCamera, int32_t nType) {
    // The list can be edited while unbound but is frozen as long as any talk or broadcast holds
    // the status. Adding a listed camera again answers 0 and keeps its first type.
    if (IsEmpty(pszCamera)) return -1;
    if (m_e.nStatus != 0) return -1;
    for (const BroadCastCam& cam : m_e.vecBroadCast) {
        if (cam.strCamera == pszCamera) return 0;
    }
    m_e.vecBroadCast.push_back(BroadCastCam{pszCamera, nType, -1});
    return 0;
}

// Removing a camera that is not listed also answers 0. A null name and a taken status are the
// failures.
int VoxlaneModel::DelBroadCastCam(const char* pszCamera) {
    if (pszCamera == nullptr) return -1;
    if (m_e.nStatus != 0) return -1;
    auto& vec = m_e.vecBroadCast;
    vec.erase(std::remove_if(vec.begin(), vec.end(), [&](const BroadCastCam& cam) { return cam.strCamera == pszCamera; }),
              vec.end());
    return 0;
}

int VoxlaneModel::ClearBroadCastCam() {
    if (m_e.nStatus != 0) return -1;
    m_e.vecBroadCast.clear();
    return 0;
}

// Succeeds however many cameras the platform accepts: with three listed and the second refused,
// two records are filed and 0 is returned. An empty list also takes status 2. Unlike StartTalk, it
// does not refuse a zero foo.
int VoxlaneModel::StartBroadCast(intptr_t foo, intptr_t user, int32_t nState) {
    if (m_e.nStatus != 0) return -7002;
    if (!m_e.bBound) return -7001;
    Claim(2);
    for (BroadCastCam& cam : m_e.vecBroadCast) {
        const int32_t nSession = PlatformStartTalk(cam.strCamera, cam.nType, m_e.media, foo, user);
        if (nSession < 0) continue;
        // All records of the broadcast share one activity. No nStartTime is filled in here, and
        // ReGetPass times an unanswered start only when that field is non-zero.
        Record record;
        record.nSession = nSession;
        record.nKind = 2;
        record.strCamera = cam.strCamera;
        record.nStreamType = cam.nType;
        record.nState = nState;
        record.nActivity = m_e.nOwner;
        cam.nSession = nSession;
        File(record);
    }
    return 0;
}

// Frees the status without waiting for the stop results, so a new talk can start at once. Accepted
// stops leave ending records behind, which are settled later by their results or by a timeout.
int VoxlaneModel::StopBroadCast() {
    if (m_e.nStatus != 2) return -7002;
    if (!m_e.bBound) return -7001;
    const uint32_t nActivity = m_e.nOwner;
    for (const BroadCastCam& cam : m_e.vecBroadCast) {
        if (cam.nSession < 0) continue;
        const int32_t nRet = PlatformStopTalk(cam.strCamera, cam.nType, cam.nSession);
        // The record may already be gone, for example after a failed start or a disconnect. The
        // stop is requested all the same, since the list still holds the session id, and then
        // there is nothing left to mark.
        auto it = m_e.mapRecords.find(cam.nSession);
        if (it == m_e.mapRecords.end()) continue;
        if (nRet < 0) {
            m_e.mapRecords.erase(it);  // a broadcast record never releases the status
        } else {
            it->second.bEnding = true;
            it->second.nEndTime = m_nClock;
        }
    }
    m_e.vecBroadCast.clear();
    if (m_e.nStatus == 2 && m_e.nOwner == nActivity) m_e.nStatus = 0;
    return 0;
}

// ---------------------------------------------------------------------------------------------
// Device-to-device

int VoxlaneModel::StartDevToDev(const char* pszTalk, const char* pszLocal, bool bNullOutput, int32_t nState,
                                int32_t* pSrc, int32_t* pDst) {
    // Opens the talk device first and the local device second, both under one claimed activity.
    // The outputs stay unwritten when the arguments or the claim fail; after that each receives
    // the platform's answer, even a negative one.
    if (!m_e.bBound) return -7001;
    if (IsEmpty(pszTalk) || IsEmpty(pszLocal)) return -7001;
    if (bNullOutput) return -7001;
    if (!Claim(1)) return -7002;
    const uint32_t nActivity = m_e.nOwner;
    const int32_t nDst = PlatformStartTalk(pszTalk, kDevToDevTalkType, m_e.media, 0, 0);
    *pDst = nDst;
    if (nDst < 0) {
        m_e.nStatus = 0;
        return nDst;
    }
    Record talk;
    talk.nSession = nDst;
    talk.nKind = 1;
    talk.strCamera = pszTalk;
    talk.nStreamType = kDevToDevStreamType;
    talk.nState = nState;
    talk.nStartTime = m_nClock;
    talk.nActivity = nActivity;
    talk.bDevToDev = true;
    File(talk);
    const int32_t nSrc = PlatformStartTalk(pszLocal, kDevToDevTalkType, m_e.media, 0, 0);
    *pSrc = nSrc;
    if (nSrc < 0) {
        // Half a talk is no talk: the talk device's session is closed and its record dropped.
        m_e.mapRecords.erase(nDst);
        PlatformStopTalk(pszTalk, kDevToDevTalkType, nDst);
        Release(talk);
        return nSrc;
    }
    // The copy shares activity, state and start time with the first leg, so either leg can find
    // the other and both run out of time together.
    Record local = talk;
    local.nSession = nSrc;
    local.strCamera = pszLocal;
    File(local);
    return 0;
}

// Returns the local device's answer, so a refused stop of the talk device does not show in it. If
// the talk device refuses and the local one accepts, the result is non-negative and the status
// stays 1 until the local session is settled.
int VoxlaneModel::StopDevToDev(const char* pszTalk, const char* pszLocal) {
    if (!m_e.bBound) return -7001;
    if (pszTalk == nullptr || pszLocal == nullptr) return -7001;
    const Record* pTalk = FindOpen(pszTalk);
    if (pTalk == nullptr) return -7002;
    const Record talk = *pTalk;
    // A refused stop of the talk device ends its record; the talk's status goes once the local
    // device's stop is settled too.
    const int32_t nTalkRet = PlatformStopTalk(pszTalk, kDevToDevTalkType, talk.nSession);
    if (nTalkRet < 0) {
        m_e.mapRecords.erase(talk.nSession);
    } else {
        m_e.mapRecords[talk.nSession].bEnding = true;
        m_e.mapRecords[talk.nSession].nEndTime = m_nClock;
    }
    // A talk device whose stop was refused has no record left: nothing will answer for it.
    const Record* pLocal = FindOpen(pszLocal);
    if (pLocal == nullptr) {
        // If the talk device's stop was accepted, its record is still there and its own result
        // will free the status, so nothing is released here.
        if (nTalkRet < 0) Release(talk);
        return -7002;
    }
    const Record local = *pLocal;
    const int32_t nRet = PlatformStopTalk(pszLocal, kDevToDevTalkType, local.nSession);
    if (nRet < 0) {
        m_e.mapRecords.erase(local.nSession);
        if (nTalkRet < 0) Release(talk);
        // A refused local stop frees the status even when the talk device is still ending. That
        // record's later Release then finds the status idle or owned by another activity and does
        // nothing.
        Release(local);
    } else {
        m_e.mapRecords[local.nSession].bEnding = true;
        m_e.mapRecords[local.nSession].nEndTime = m_nClock;
    }
    return nRet;
}

// ---------------------------------------------------------------------------------------------
// The worker

void VoxlaneModel::Deliver(const Msg& msg) {
    if (IsEngineType(msg.nType)) return;  // never taken from the platform
    // A message is dropped, not kept for later, when the engine is unbound or its callback was
    // refused at Init.
    if (!m_e.bBound || !m_e.bRegistered) return;
    m_e.deqQueue.push_back(msg);
}

// Handles messages in order of arrival until the queue is empty. The worker flag makes
// NoteAppRequest ignore requests made meanwhile, so the early plan stays about the application's
// own call.
void VoxlaneModel::Drain() {
    const bool bWasOnWorker = m_bOnWorker;
    m_bOnWorker = true;
    while (!m_e.deqQueue.empty()) {
        const Msg msg = m_e.deqQueue.front();
        m_e.deqQueue.pop_front();
        Handle(msg);
        if (m_bDestroyedInListener) {
            m_e.deqQueue.clear();  // the worker ends after the dispatch in progress
            break;
        }
    }
    m_bOnWorker = bWasOnWorker;
}

void VoxlaneModel::Handle(const Msg& msg) {
    switch (msg.nType) {
        case kMsgReGet: ReGetPass(); break;
        case kCmdStart:
        case kCmdStop:
        case kCmdException:
        case kCmdDisconnect:
            if (!IsLate(msg)) HandleResult(msg);
            break;
        default: break;  // no handler
    }
}

bool VoxlaneModel::IsLate(const Msg& msg) const {
    // The worker takes every message after the call that queued it returned: no start is in
    // flight then (an answer from inside a start request is queued after its filing), so a result
    // for a session with no record is one of an ended session, whose id the platform may give
    // out again. It changes nothing. A stop answer is late too for a record whose stop was not
    // asked for: the platform answers only the stops asked for.
    if (msg.nType == kCmdException && msg.nScope == 0) return false;
    const auto it = m_e.mapRecords.find(msg.nSession);
    if (it == m_e.mapRecords.end()) return true;
    // A stop result for session 100 is dropped while 100 is simply running, and counts once a stop
    // for it was accepted and bEnding is set.
    return msg.nType == kCmdStop && !it->second.bEnding;
}

// Wherever a session ends, its record is copied and erased and the status released before the
// listeners are told. A listener that reacts to the end by starting a new talk would otherwise be
// refused with -7002. The remaining legs of a device-to-device talk are dealt with last.
void VoxlaneModel::HandleResult(const Msg& msg) {
    if (msg.nType == kCmdException) {
        // The sessions open when it came (scope 0: every one), in ascending session id; one a
        // listener ended meanwhile is passed over, one a listener started is not concerned.
        std::vector<int32_t> vecSessions;
        if (msg.nScope != 0) {
            if (m_e.mapRecords.count(msg.nSession) != 0) vecSessions.push_back(msg.nSession);
        } else {
            vecSessions = OpenSessions();
        }
        // The other legs wait until the listed sessions are all told. Under scope 0 both legs are
        // normally in the list and are both reported as interrupted; under a single session the
        // other leg is asked to stop afterwards.
        std::vector<uint32_t> vecEndedTalks;
        for (int32_t nSession : vecSessions) {
            auto it = m_e.mapRecords.find(nSession);
            if (it == m_e.mapRecords.end()) continue;
            const Record record = it->second;
            m_e.mapRecords.erase(it);
            Release(record);
            if (record.bDevToDev) vecEndedTalks.push_back(record.nActivity);
            Tell(record.nState, ReactOn::Interrupted, record.strCamera, nSession, [&](int n, int32_t nListenerState) {
                return InterruptedLine(n, msg.nRet, nSession, record.strCamera, nListenerState);
            });
            if (m_bDestroyedInListener) return;
        }
        for (uint32_t nActivity : vecEndedTalks) EndOtherLegs(nActivity);
        return;
    }
    auto it = m_e.mapRecords.find(msg.nSession);
    if (it == m_e.mapRecords.end()) return;
    const Record record = it->second;
    const int32_t nSession = msg.nSession;
    switch (msg.nType) {
        case kCmdStart:
            if (msg.nRet == 0) {
                // A confirmed start can no longer time out in ReGetPass. The status stays with the
                // talk.
                it->second.bConfirmed = true;
            } else {
                m_e.mapRecords.erase(it);
                // Stored before the listeners are told, so one that asks for the sound result from
                // inside its start callback already gets it.
                m_e.mapSound[nSession] = msg.nRet;
                Release(record);
            }
            // Start and timeout lines carry the record's state, while stop and interruption lines
            // carry the state the listener was added with.
            Tell(record.nState, ReactOn::Start, record.strCamera, nSession, [&](int n, int32_t) {
                return StartLine(n, msg.nRet, record.strCamera, nSession, msg.v1, msg.v2, msg.v3, record.nState);
            });
            if (msg.nRet != 0 && record.bDevToDev) EndOtherLegs(record.nActivity);
            break;
        case kCmdStop:
            m_e.mapRecords.erase(it);
            Release(record);
            Tell(record.nState, ReactOn::Stop, record.strCamera, nSession, [&](int n, int32_t nListenerState) {
                return StopLine(n, msg.nRet, record.strCamera, nListenerState);
            });
            if (record.bDevToDev) EndOtherLegs(record.nActivity);
            break;
        case kCmdDisconnect:
            m_e.mapRecords.erase(it);
            // The engine closes the session itself and ignores the answer. The request comes
            // before the listeners are told, so it precedes any request their reactions make.
            PlatformStopTalk(record.strCamera, record.nStreamType, nSession);
            Release(record);
            Tell(record.nState, ReactOn::Interrupted, record.strCamera, nSession, [&](int n, int32_t nListenerState) {
                return InterruptedLine(n, msg.nRet, nSession, record.strCamera, nListenerState);
            });
            if (record.bDevToDev) EndOtherLegs(record.nActivity);
            break;
        default: break;
    }
}

// Asks the platform to stop what is left of a device-to-device talk after one leg ended. With legs
// 100 and 101 of one activity, the end of 100 leads to a stop request for 101. Legs already ending
// are passed over, so no second stop is requested for them.
void VoxlaneModel::EndOtherLegs(uint32_t nActivity) {
    if (m_bDestroyedInListener) return;
    // By ascending session id, looking again after every listener call.
    int32_t nFrom = INT32_MIN;
    for (;;) {
        auto it = m_e.mapRecords.lower_bound(nFrom);
        while (it != m_e.mapRecords.end() &&
               (!it->second.bDevToDev || it->second.nActivity != nActivity || it->second.bEnding)) {
            ++it;
        }
        if (it == m_e.mapRecords.end()) return;
        const int32_t nSession = it->first;
        const int32_t nRet = PlatformStopTalk(it->second.strCamera, kDevToDevTalkType, nSession);
        if (nRet >= 0) {
            it->second.bEnding = true;  // its own stop result tells its listeners
            it->second.nEndTime = m_nClock;
        } else {
            // A refused stop brings no result message, so this leg is settled here and its
            // listeners get the refusal code as the stop result.
            const Record other = it->second;
            m_e.mapRecords.erase(it);
            Release(other);
            Tell(other.nState, ReactOn::Stop, other.strCamera, nSession, [&](int n, int32_t nListenerState) {
                return StopLine(n, nRet, other.strCamera, nListenerState);
            });
            if (m_bDestroyedInListener) return;
        }
        // Adding one to the largest id would overflow, and no higher id can follow it.
        if (nSession == INT32_MAX) return;
        nFrom = nSession + 1;
    }
}

// Expires sessions the platform left unanswered for kTimeout or longer; a wait of exactly kTimeout
// counts. Each search starts again above the last id, because a listener's reaction may have added
// or removed records.
void VoxlaneModel::ReGetPass() {
    std::vector<uint32_t> vecEndedTalks;
    // By ascending session id, looking again after every listener call: a record of an ended
    // activity times out like any other.
    int32_t nFrom = INT32_MIN;
    for (;;) {
        auto it = m_e.mapRecords.lower_bound(nFrom);
        for (; it != m_e.mapRecords.end(); ++it) {
            const Record& r = it->second;
            const bool bStopUnanswered = r.bEnding && m_nClock - r.nEndTime >= kTimeout;
            // Applies to an unconfirmed start with a recorded start time. Once a stop is accepted,
            // the wait is measured from nEndTime instead.
            const bool bStartUnanswered =
                !r.bEnding && r.nStartTime != 0 && !r.bConfirmed && m_nClock - r.nStartTime >= kTimeout;
            if (bStopUnanswered || bStartUnanswered) break;
        }
        if (it == m_e.mapRecords.end()) break;
        const Record record = it->second;
        const int32_t nSession = it->first;
        m_e.mapRecords.erase(it);
        Release(record);
        // Legs are collected and ended after the pass, so a leg that is overdue itself is reported
        // as such. Only a leg still open then, such as a confirmed one, receives a stop request.
        if (record.bDevToDev) vecEndedTalks.push_back(record.nActivity);
        if (record.bEnding) {
            Tell(record.nState, ReactOn::Stop, record.strCamera, nSession, [&](int n, int32_t nListenerState) {
                return StopLine(n, kNoAnswer, record.strCamera, nListenerState);
            });
        } else {
            // An unanswered start may have left a session open on the platform, so it is closed.
            // An unanswered stop has been requested already and is not repeated.
            PlatformStopTalk(record.strCamera, record.nStreamType, nSession);
            Tell(record.nState, ReactOn::Timeout, record.strCamera, nSession, [&](int n, int32_t) {
                return TimeoutLine(n, nSession, record.strCamera, record.nState);
            });
        }
        if (m_bDestroyedInListener) return;
        // Leaves the loop rather than the method, so the other legs of the talks collected so far
        // are still ended.
        if (nSession == INT32_MAX) break;
        nFrom = nSession + 1;
    }
    for (uint32_t nActivity : vecEndedTalks) EndOtherLegs(nActivity);
}

// ---------------------------------------------------------------------------------------------
// The platform

int32_t VoxlaneModel::PopPushed(PushKind kind, int32_t nDefault) {
    // Takes the oldest pushed answer of this kind, or the default if there is none. Each request
    // uses up at most one, so the order of requests decides which gets which.
    auto it = m_mapPushed.find(kind);
    if (it == m_mapPushed.end() || it->second.empty()) return nDefault;
    const int32_t nValue = it->second.front();
    it->second.pop_front();
    return nValue;
}

void VoxlaneModel::Request(Sim::SimRequest request) { m_pOut->vecRequests.push_back(RequestLine(request)); }

// Keeps the last start or stop of the application's call. In StartDevToDev the talk device's start
// has index 0 and the local one index 1; if the local start is refused, the closing stop gets
// index 2 and the plan moves to the talk device's session. A refused last request leaves -1, even
// if earlier ones were accepted.
void VoxlaneModel::NoteAppRequest(int32_t nResult, int32_t nSession) {
    if (m_bOnWorker) return;
    // The platform may answer from inside the call's last request (when it was accepted).
    const int nIndex = m_nAppRequests++;
    m_early.nIndex = nResult >= 0 ? nIndex : -1;
    m_early.nSession = nSession;
}

int32_t VoxlaneModel::PlatformStartTalk(const std::string& strCamera, int32_t nType, const Media& media, intptr_t foo,
                                        intptr_t user) {
    if (m_bDestroyedInListener) return -7001;  // never reached: only the worker runs then
    Sim::SimRequest request;
    request.kind = Sim::SimRequestKind::StartTalk;
    request.id = strCamera;
    request.talkType = nType;
    request.audioType = media.nAudioType;
    request.bitsPerSam = media.nBits;
    request.samPerSec = media.nRate;
    request.mediaProtocol = media.nProtocol;
    request.foo = foo;
    request.user = user;
    // The counter advances only when its value is used, so PopPushed with the counter as default
    // would waste ids. With the counter at 100, a pushed -5 is returned as the refusal and the
    // next start without a push gets 100.
    auto it = m_mapPushed.find(PushKind::StartTalk);
    if (it != m_mapPushed.end() && !it->second.empty()) {
        request.result = it->second.front();
        it->second.pop_front();
    } else {
        request.result = m_nNextSession++;
    }
    Request(request);
    // Noted here as well as in File, so an accepted session counts as known from the moment the
    // platform gives it out.
    if (request.result >= 0) m_setKnown.insert(request.result);
    NoteAppRequest(request.result, request.result);
    return request.result;
}

int32_t VoxlaneModel::PlatformStopTalk(const std::string& strCamera, int32_t nType, int32_t nSession) {
    if (m_bDestroyedInListener) return 0;  // the engine let go of the platform: no request
    Sim::SimRequest request;
    request.kind = Sim::SimRequestKind::StopTalk;
    request.id = strCamera;
    request.talkType = nType;
    request.sessionId = nSession;
    // A stop without a pushed answer gets 0 and so counts as accepted, leaving the session to wait
    // for its stop result.
    request.result = PopPushed(PushKind::StopTalk, 0);
    Request(request);
    NoteAppRequest(request.result, nSession);
    return request.result;
}

}  // namespace vmodel
