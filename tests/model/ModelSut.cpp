/*
 * Turns a Step into a call on the component or a delivery by the scripted platform, and returns
 * what could be observed as text lines. Run empties the call record, queues pushed answers, hooks
 * the platform's requests if an early answer is planned, does the step, drains the queue and then
 * reads calls, requests and state. Callbacks go through Listener to Heard, which records them and
 * may fire an armed reaction through React, back into the component. The record, the reactions and
 * the destroyed flag are shared under m_mutex. Nothing is read back before the drain has ended, or
 * late callbacks would be missing from the step.
 */
#include "ModelSut.h"

#include <algorithm>
#include <sstream>

#include "VoxlaneModel.h"
#include "tesk/TeskMessageQueue.h"
#include "tesk/TeskPrintLog.h"
#include "tesk/TeskTimer.h"

namespace vmodel {

namespace {

// Building a std::string from a null pointer is undefined, so null gets a text of its own.
// Reactions receive this text too: after a null camera, StopTalkOwn passes "(null)" and not a null
// pointer.
std::string Camera(const char* psz) { return psz != nullptr ? psz : "(null)"; }

// The default takes GetAudioCallback and also Count, so a new PushKind without a case here would
// silently push its value for GetAudioCallback.
Sim::SimRequestKind SimKind(PushKind kind) {
    switch (kind) {
        case PushKind::StartTalk: return Sim::SimRequestKind::StartTalk;
        case PushKind::StopTalk: return Sim::SimRequestKind::StopTalk;
        case PushKind::PauseTalk: return Sim::SimRequestKind::PauseTalk;
        case PushKind::SendTalkLog: return Sim::SimRequestKind::SendTalkLog;
        case PushKind::AddCallback: return Sim::SimRequestKind::AddCallback;
        case PushKind::RemoveCallback: return Sim::SimRequestKind::RemoveCallback;
        default: return Sim::SimRequestKind::GetAudioCallback;
    }
}

std::string Text(int n) { return std::to_string(n); }

// Inline, a flood is drained after every so many results.
constexpr int32_t kInlineFloodBatch = 64;

}  // namespace

// The line carries the listener's index, so the record shows which listener heard the call and in
// what order. The component gets 0 whatever a reaction returned.
int ModelSut::Listener::OnTalkStartResult(int retVal, const char* cameraid, int sessionId, int v1, int v2, int v3,
                                          int callbackstate) {
    m_pSut->Heard(m_nIndex, StartLine(m_nIndex, retVal, Camera(cameraid), sessionId, v1, v2, v3, callbackstate),
                  ReactOn::Start, cameraid, sessionId);
    return 0;
}

int ModelSut::Listener::OnTalkStopResult(int retVal, const char* cameraid, int callbackstate) {
    // A stop callback has no session id, so 0 is handed on; a GetSoundResult reaction to it asks
    // for session 0.
    m_pSut->Heard(m_nIndex, StopLine(m_nIndex, retVal, Camera(cameraid), callbackstate), ReactOn::Stop, cameraid, 0);
    return 0;
}

int ModelSut::Listener::OnTalkTimeout(int sessionId, const char* cameraid, int callbackstate) {
    m_pSut->Heard(m_nIndex, TimeoutLine(m_nIndex, sessionId, Camera(cameraid), callbackstate), ReactOn::Timeout,
                  cameraid, sessionId);
    return 0;
}

int ModelSut::Listener::OnTalkInterrupted(int retVal, int sessionId, const char* cameraid, int callbackstate) {
    m_pSut->Heard(m_nIndex, InterruptedLine(m_nIndex, retVal, sessionId, Camera(cameraid), callbackstate),
                  ReactOn::Interrupted, cameraid, sessionId);
    return 0;
}

int ModelSut::Client::GetClientInfo(Orvo::ClientInfo* pClientInfo) {
    pClientInfo->nUserId = kClientUserId;
    return 0;
}

// Static, because the constructor calls it in the initialiser list, before m_sim exists.
Sim::SimLiveConfig ModelSut::PlatformConfig(bool bInline) {
    Sim::SimLiveConfig config;
    config.deliverOnCaller = bInline;
    return config;
}

// Manual time and the platform clock are installed before the instance is made, so the component
// never starts on real time. The listeners get their back pointer here, since Heard is reached
// through it.
ModelSut::ModelSut(bool bInline)
    : m_bInline(bInline),
      m_clock(kClockStart),
      m_sim(Sim::SimPlatform::Mode::Scripted, PlatformConfig(bInline)),
      m_testThread(std::this_thread::get_id()) {
    tesk::TeskPrintLog::instance().SetThreshold(10);  // the component's log is not what is compared
    tesk::TeskManualTime::Install(0);
    Plexa::PlexaTime::SetClock(&m_clock);
    for (int i = 0; i < kListeners; ++i) {
        m_listeners[i].m_pSut = this;
        m_listeners[i].m_nIndex = i;
    }
    NewInstance();
}

// The order matters: the hook holds this, so it goes before the instance's teardown; the drain
// then lets queued work finish while the listeners still exist; the clock is unset last, since
// m_clock dies with this object and must not stay installed.
ModelSut::~ModelSut() {
    m_sim.SetRequestHook(nullptr);
    m_pInstance.reset();  // a bound instance detaches first
    tesk::TeskMessageQueue::WaitAllIdle();
    Plexa::PlexaTime::SetClock(nullptr);
    tesk::TeskManualTime::Uninstall();
}

// m_pComponent is a plain pointer obtained from the instance and must be renewed with it. The new
// instance is constructed before reset deletes an old one, so a caller that needs the old one gone
// first resets m_pInstance itself. The new component is not bound yet.
void ModelSut::NewInstance() {
    m_pInstance.reset(new Orvo::CVoxlaneInstance());
    m_pComponent = m_pInstance->CreateVoxlaneInstance();
}

// Records the callback, then fires the listener's reaction if it is armed for this kind. With a
// reaction armed for Stop, a Start callback is recorded and the reaction stays armed, into later
// steps if need be.
void ModelSut::Heard(int nListener, const std::string& strLine, ReactOn kind, const char* pszCamera, int nSession) {
    Reaction reaction;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_vecCalls.push_back(strLine);
        Reaction& armed = m_reactions[nListener];
        if (!armed.bArmed || (armed.on != ReactOn::Any && armed.on != kind)) return;
        // Copied and disarmed under the lock before it runs, so a further callback cannot fire the
        // same reaction twice.
        reaction = armed;
        armed.bArmed = false;
    }
    // Outside the lock: the reaction calls the component, which may call listeners no more (the
    // component's own lock keeps the order), but the test thread reads the record meanwhile.
    const std::string strResult = React(nListener, reaction.action, reaction.nArg, Camera(pszCamera), nSession);
    // A second entry follows the callback's own line, so what the component answered from inside a
    // callback is compared as well.
    std::lock_guard<std::mutex> lock(m_mutex);
    m_vecCalls.push_back(ReactionLine(nListener, reaction.action, strResult));
}

// Calls the component from inside a callback and returns its answer as text. Must be entered
// without m_mutex held: the Destroy case locks it, and a std::mutex cannot be locked twice by one
// thread.
std::string ModelSut::React(int nListener, Action action, int nArg, const std::string& strCamera, int nSession) {
    Orvo::IVoxlaneComponent* p = m_pComponent;
    switch (action) {
        case Action::None: return "-";
        case Action::StopTalkOwn: return Text(p->StopTalk(strCamera.c_str(), 1));
        case Action::StartTalk: return Text(p->StartTalk(CameraText(nArg), 1, kFoo, 0, 0));
        case Action::StartDevToDev: {
            // Start values that show in the text if the call leaves an output unwritten, so that
            // an untouched output is compared too.
            int nSrc = -99, nDst = -99;
            const int nRet = p->StartDevToDevTalk("dev-a", "dev-b", &nSrc, &nDst, 1);
            return Text(nRet) + " (src " + Text(nSrc) + ", dst " + Text(nDst) + ")";
        }
        case Action::StopDevToDev: return Text(p->StopDevToDevTalk("dev-a", "dev-b"));
        case Action::StopBroadCast: return Text(p->StopBroadCast());
        case Action::StartBroadCast: return Text(p->StartBroadCast(kFoo, 0, 2));
        case Action::AddBroadCastCam: return Text(p->AddBroadCastCam(CameraText(nArg), 1));
        case Action::AddListen: return Text(p->AddListen(&m_listeners[nListener], -1));
        case Action::DeleteListen: return Text(p->DeleteListen(&m_listeners[nListener], -1));
        case Action::Detach: return Text(p->DetachComponent());
        case Action::GetTalkCamID: return "\"" + p->GetTalkCamID() + "\"";
        case Action::RunStatus: return Text(p->RunStatus());
        case Action::GetSoundResult: {
            int nValue = -99;
            const int nRet = p->GetCurSoundTalkResult(nSession, &nValue);
            return Text(nRet) + " (" + Text(nValue) + ")";
        }
        case Action::Destroy: {
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                // Tells Run to make a new instance after the drain; it cannot be made here, as the
                // callback is still running in the old one.
                m_bDestroyed = true;
            }
            m_pComponent = nullptr;
            m_pInstance.reset();  // from inside the callback: the component defers its teardown
            return "done";
        }
        case Action::Count: break;
    }
    return "?";
}

// The session comes from the plan, since the request being answered has not returned yet. StartOk
// delivers 0 and ignores nResult. StopResult and StopResultAfter send the same answer; they differ
// in when Run lets it go.
void ModelSut::DeliverEarly(const EarlyPlan& early) {
    switch (early.kind) {
        case Early::StartOk: m_sim.DeliverStartResult(early.nSession, 0); break;
        case Early::StartFailed: m_sim.DeliverStartResult(early.nSession, early.nResult); break;
        case Early::StopResult: m_sim.DeliverStopResult(early.nSession, early.nResult); break;
        case Early::Exception: m_sim.DeliverTalkException(1, early.nSession, early.nResult); break;
        case Early::Disconnect: m_sim.DeliverRtspDisconnect(early.nSession, early.nResult); break;
        case Early::StopResultAfter: m_sim.DeliverStopResult(early.nSession, early.nResult); break;
        default: break;
    }
}

// A negative early.nIndex means no early answer, so no hook is set. setKnown serves just the state
// lines at the end. Armed reactions are not reset here and carry over from step to step.
Observed ModelSut::Run(const Step& step, const EarlyPlan& early, const std::set<int32_t>& setKnown,
                       int32_t nReGetPeriod) {
    Observed out;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_vecCalls.clear();
    }
    // Queued before the call, so that the step's own requests can take them. The second bound
    // keeps a step with too large a count inside the array.
    for (int i = 0; i < step.nPushes && i < kMaxPushes; ++i) m_sim.PushResult(SimKind(step.pushes[i].kind), step.pushes[i].nValue);
    if (early.nIndex >= 0) {
        // Shared, so that copies of the hook go on with one count.
        auto pCount = std::make_shared<int>(0);
        m_sim.SetRequestHook([this, early, pCount](Sim::SimRequest& request) {
            // With a worker thread, requests from listeners' reactions come on that thread; they
            // must not be counted, as nIndex numbers the step's own requests.
            if (std::this_thread::get_id() != m_testThread) return;
            if (m_bInline && tesk::TeskMessageQueue::IsAnyWorkerThread()) return;  // a listener's, in a drain
            if (request.kind != Sim::SimRequestKind::StartTalk && request.kind != Sim::SimRequestKind::StopTalk) return;
            // Start and stop requests are counted from 0. With nIndex 1 the first sees 0 and
            // passes, the second sees 1 and gets the answer, and later ones see 2 or more.
            if ((*pCount)++ != early.nIndex || early.kind == Early::StopResultAfter) return;
            DeliverEarly(early);
            // Inline: the worker takes the answer while the start request is still in flight, before
            // the record is filed (a stop request holds the connection lock, so there the worker
            // takes it once the stop returned: the drain after the step). A worker thread takes it
            // before or after the filing, as it comes.
            if (m_bInline && request.kind == Sim::SimRequestKind::StartTalk) tesk::TeskMessageQueue::WaitAllIdle();
        });
    }

    std::vector<std::string>& results = out.vecResults;
    auto result = [&](int n) { results.push_back(Text(n)); };
    // Good for the switch only: Destroy replaces the instance and a reaction may drop it, so the
    // code after the switch goes back to m_pComponent.
    Orvo::IVoxlaneComponent* p = m_pComponent;
    const char* pszCam1 = CameraText(step.cam1);
    const char* pszCam2 = CameraText(step.cam2);
    switch (step.op) {
        case Op::Init: result(p->Init(step.a != 0 ? nullptr : &m_sim)); break;
        case Op::Detach: result(p->DetachComponent()); break;
        case Op::Destroy:
            // Emptied first, so the old instance is gone before NewInstance constructs the next.
            // The new one stays unbound until an Init step, unlike after a listener's Destroy.
            m_pInstance.reset();
            NewInstance();
            break;
        case Op::OtherInit: {
            Orvo::CVoxlaneInstance other;
            Orvo::IVoxlaneComponent* pOther = other.CreateVoxlaneInstance();
            const int nRet = pOther->Init(&m_sim);
            // Detached only if it bound, and the detach result is not reported: the step compares
            // the Init answer alone.
            if (nRet == 0) pOther->DetachComponent();
            result(nRet);
            break;
        }
        case Op::SetReGet: result(p->SetReGetStreamTime(step.a)); break;
        case Op::SetMedia: result(p->SetDefaultMediaTran(step.a, step.b, step.c, step.d)); break;
        case Op::GetMedia: {
            int nAudio = 0, nBits = 0, nRate = 0;
            // Only the second output can be null. Values are printed on success alone, so what a
            // failed call leaves in them is not compared.
            const int nRet = p->GetDefaultMediaTran(&nAudio, step.a != 0 ? nullptr : &nBits, &nRate);
            if (nRet == 0) {
                results.push_back("0 (" + Text(nAudio) + "/" + Text(nBits) + "/" + Text(nRate) + ")");
            } else {
                result(nRet);
            }
            break;
        }
        case Op::SetAutoAdjust: result(p->SetAutoAdjust(step.a != 0)); break;
        case Op::GetAutoAdjust: {
            bool bValue = false;
            const int nRet = p->GetAutoAdjust(step.a != 0 ? nullptr : &bValue);
            if (nRet == 0) {
                results.push_back(std::string("0 (") + (bValue ? "true" : "false") + ")");
            } else {
                result(nRet);
            }
            break;
        }
        case Op::SetTalkModule: result(p->SetTalkOrBroadCastModule(static_cast<unsigned char>(step.a))); break;
        case Op::GetTalkModule: {
            unsigned char nModule = 0;
            const int nRet = p->GetTalkOrBroadCastModule(step.a != 0 ? nullptr : &nModule);
            if (nRet == 0) {
                // The unsigned char converts to int in Text, so the module prints as a number and
                // not as a character.
                results.push_back("0 (" + Text(nModule) + ")");
            } else {
                result(nRet);
            }
            break;
        }
        case Op::StartTalk: result(p->StartTalk(pszCam1, step.a, step.b ? kFoo : 0, step.c ? kUser : 0, step.d)); break;
        case Op::StopTalk: result(p->StopTalk(pszCam1, step.a)); break;
        case Op::PauseTalk: result(p->PauseTalk(step.a)); break;
        case Op::ResumeTalk: result(p->ResumeTalk(step.a)); break;
        case Op::GetTalkCamID: results.push_back("\"" + p->GetTalkCamID() + "\""); break;
        case Op::RunStatus: result(p->RunStatus()); break;
        // A negative index passes null; any other goes straight into the array, so it must be
        // below kListeners (0 to 2).
        case Op::AddListen: result(p->AddListen(step.a < 0 ? nullptr : &m_listeners[step.a], step.b)); break;
        case Op::DeleteListen: result(p->DeleteListen(step.a < 0 ? nullptr : &m_listeners[step.a], step.b)); break;
        case Op::AddBroadCastCam: result(p->AddBroadCastCam(pszCam1, step.a)); break;
        case Op::DelBroadCastCam: result(p->DelBroadCastCam(pszCam1)); break;
        case Op::ClearBroadCastCam: result(p->ClearBroadCastCam()); break;
        case Op::StartBroadCast: result(p->StartBroadCast(step.a ? kFoo : 0, step.b ? kUser : 0, step.c)); break;
        case Op::StopBroadCast: result(p->StopBroadCast()); break;
        case Op::StartDevToDev: {
            int nSrc = -99, nDst = -99;
            const int nRet = p->StartDevToDevTalk(pszCam1, pszCam2, &nSrc, step.a != 0 ? nullptr : &nDst, step.b);
            // With a null second output nDst is never written, so the line ends in "dst -99)".
            results.push_back(Text(nRet) + " (src " + Text(nSrc) + ", dst " + Text(nDst) + ")");
            break;
        }
        case Op::StopDevToDev: result(p->StopDevToDevTalk(pszCam1, pszCam2)); break;
        case Op::SetClient: result(p->SetClientComponent(step.a != 0 ? nullptr : &m_client)); break;
        case Op::UploadTalklog: result(p->UploadTalklog(1, 2, 3, 4, 5, 6, 7, step.a, 9)); break;
        case Op::GetSoundResult: {
            int nValue = -99;
            const int nRet = p->GetCurSoundTalkResult(step.a, step.b ? nullptr : &nValue);
            results.push_back(Text(nRet) + " (" + Text(nValue) + ")");
            break;
        }
        case Op::GetAudio: {
            std::ostringstream os;
            // Whether a user is set is printed, not its value.
            os << "callback " << p->GetSdkAudioCallback() << ", user " << (p->GetSdkAudioUser() ? "set" : "null");
            results.push_back(os.str());
            break;
        }
        case Op::SetModuleAvailable: m_sim.SetModuleAvailable(step.a, step.b != 0); break;
        case Op::DeliverStart:
            if (step.c != 0) {
                m_sim.DeliverStartResult(step.a, step.b, 2, 8, 16000);
            } else {
                m_sim.DeliverStartResult(step.a, step.b);
            }
            break;
        case Op::DeliverStop: m_sim.DeliverStopResult(step.a, step.b); break;
        case Op::DeliverException: m_sim.DeliverTalkException(step.a, step.b, step.c); break;
        case Op::DeliverDisconnect: m_sim.DeliverRtspDisconnect(step.a, step.b); break;
        case Op::DeliverOther: m_sim.DeliverCommand(step.a, step.b, 0); break;
        case Op::DeliverNull: m_sim.DeliverNull(); break;
        case Op::Flood:
            if (m_bInline) {
                // The drain keeps up with the platform, as a worker does (nothing is held: every
                // result is late), so the component's message pool need not grow for them all.
                for (int32_t i = 0; i < kFloodCount; i += kInlineFloodBatch) {
                    // 4100 results make 64 batches of 64 (4096) and a last one of 4, which
                    // std::min cuts off. From session 5000, that last batch starts at 9096.
                    m_sim.DeliverStartResults(step.a + i, std::min(kInlineFloodBatch, kFloodCount - i), 0);
                    tesk::TeskMessageQueue::WaitAllIdle();
                }
            } else {
                m_sim.DeliverStartResults(step.a, kFloodCount, 0);
            }
            break;
        // The values were queued before the switch and wait for a later request of their kind.
        case Op::Push: break;
        case Op::AdvanceClock: m_clock.Advance(step.a); break;
        // Advancing by the period in force before the step brings the timer due once. This moves
        // the timers' time and leaves m_clock alone; AdvanceClock does the reverse.
        case Op::ReGetPass: tesk::TeskManualTime::Advance(nReGetPeriod); break;
        case Op::SetReaction: {
            std::lock_guard<std::mutex> lock(m_mutex);
            // No null listener here: step.a must be 0 to 2. A new reaction replaces one that has
            // not fired.
            m_reactions[step.a] = Reaction::Of(step);
            break;
        }
        case Op::Count: break;
    }
    if (m_bInline) m_sim.SetRequestHook(nullptr);  // the listeners' requests come in the drain
    // After the call has returned but before the drain, so that the callbacks it causes still
    // belong to this step.
    if (early.nIndex >= 0 && early.kind == Early::StopResultAfter) DeliverEarly(early);
    tesk::TeskMessageQueue::WaitAllIdle();
    m_sim.SetRequestHook(nullptr);

    bool bDestroyed = false;
    {
        // The calls and the flag are taken under one lock, and the flag is cleared so that the
        // next step does not make another instance.
        std::lock_guard<std::mutex> lock(m_mutex);
        bDestroyed = m_bDestroyed;
        m_bDestroyed = false;
        out.vecCalls = m_vecCalls;
    }
    if (bDestroyed) {
        // Must come before the state is read, as m_pComponent is null until then. The new instance
        // is bound at once, and requests made by that Init are listed with this step's.
        NewInstance();
        results.push_back("new instance Init " + Text(m_pComponent->Init(&m_sim)));
    }

    // Read after the drain, so requests made by reactions are included, then cleared so that the
    // next step does not list them again.
    for (const Sim::SimRequest& request : m_sim.Requests()) out.vecRequests.push_back(RequestLine(request));
    m_sim.ClearRequests();

    out.vecState.push_back("RunStatus " + Text(m_pComponent->RunStatus()));
    out.vecState.push_back("GetTalkCamID \"" + m_pComponent->GetTalkCamID() + "\"");
    // The set is ordered, so the lines come in ascending session order. A session without a result
    // adds no line: of known sessions 3 and 5, with only 5 holding 0, the output is "sound-talk
    // result 5 = 0".
    for (int32_t nSession : setKnown) {
        int nValue = 0;
        if (m_pComponent->GetCurSoundTalkResult(nSession, &nValue) == 0) {
            out.vecState.push_back("sound-talk result " + Text(nSession) + " = " + Text(nValue));
        }
    }
    return out;
}

}  // namespace vmodel
