/*
 * Takes one talk at a time from its start to a chosen ending and waits until the listener has
 * counted that ending. The calling thread plays both sides: it makes the application's calls, then
 * hands the platform result messages carrying the session id that StartTalk gave. Set-up, start
 * and stop calls that fail end the process through Check.
 */
#include "BenchTalks.h"

#include <utility>

#include "BenchSupport.h"
#include "tesk/TeskTimer.h"

namespace bench {

BoundComponent::BoundComponent(std::string strCameraId) : strCamera(std::move(strCameraId)) {
    Check(pComponent != nullptr && pComponent->Init(&platform) == 0, "component init");
    Check(pComponent->AddListen(&listener, -1) == 0, "add listener");
}

// Runs before the members are destroyed, so the listener and the platform still exist while the
// component detaches from them.
BoundComponent::~BoundComponent() { pComponent->DetachComponent(); }

int32_t BoundComponent::StartTalk() {
    const int32_t nSession = pComponent->StartTalk(strCamera.c_str(), 1, kTalkFoo, 0, 0);
    Check(nSession >= 0, "start talk");
    return nSession;
}

Plexa::StartTalkMsg StartResult(int32_t nSession, int32_t nRet) {
    Plexa::StartTalkMsg msg;
    msg.m_sequence = nSession;
    msg.m_retVal = nRet;
    msg.m_nAudioType = 1;
    msg.m_nBitsPerSam = 16;
    msg.m_nSamPerSec = 8000;
    return msg;
}

Plexa::StopTalkMsg StopResult(int32_t nSession) {
    Plexa::StopTalkMsg msg;
    msg.sessionId = nSession;
    return msg;
}

// Only the session id changes between cameras; it sits in a different field in each message type.
void CameraResults::Deliver(BenchPlatform& platform, bool bStop, int32_t nSession) {
    if (bStop) {
        stop.sessionId = nSession;
        platform.Deliver(stop);
    } else {
        start.m_sequence = nSession;
        platform.Deliver(start);
    }
}

// nEnded is a running total, not 1 per cycle. Exception and Disconnect both count in
// m_nInterrupted, so on one listener their totals add up: after five exceptions the first
// disconnect must pass 6, as 5 would return at once.
void RunTalkCycle(BoundComponent& bound, TalkEnd end, Plexa::PlexaManualClock& clock, int32_t nRegetPeriod,
                  uint64_t nEnded) {
    BenchListener& listener = bound.listener;
    const int32_t nSession = bound.StartTalk();
    Plexa::StartTalkMsg start = StartResult(nSession, end == TalkEnd::FailedStart ? -12 : 0);
    switch (end) {
        case TalkEnd::Stopped: {
            bound.platform.Deliver(start);
            Check(bound.pComponent->StopTalk(bound.strCamera.c_str(), 1) == 0, "stop talk");
            Plexa::StopTalkMsg stop = StopResult(nSession);
            bound.platform.Deliver(stop);
            WaitAtLeast(listener.m_nStops, nEnded);
            break;
        }
        case TalkEnd::FailedStart:
            bound.platform.Deliver(start);
            // A refused start is reported through the start callback, so starts are counted here.
            // This needs m_nPublishEvery at 1, or the count may lag behind nEnded.
            WaitAtLeast(listener.m_nStarts, nEnded);
            break;
        case TalkEnd::Exception: {
            bound.platform.Deliver(start);
            Plexa::TalkExpctionMsg exception;
            exception.m_nScope = 1;
            exception.sessionId = nSession;
            exception.m_retVal = -3;
            bound.platform.Deliver(exception);
            WaitAtLeast(listener.m_nInterrupted, nEnded);
            break;
        }
        case TalkEnd::Disconnect: {
            bound.platform.Deliver(start);
            Plexa::VideoRtspDisconnectMsg cut;
            cut.sessionId = nSession;
            cut.m_retVal = -4;
            bound.platform.Deliver(cut);
            WaitAtLeast(listener.m_nInterrupted, nEnded);
            break;
        }
        case TalkEnd::Watchdog:
            // The start result is withheld, so the talk stays unconfirmed. The platform clock
            // moves first: a timer fired by the second advance must already find the timeout
            // passed.
            clock.Advance(10000);  // the confirm timeout, in platform units
            tesk::TeskManualTime::Advance(nRegetPeriod);
            WaitAtLeast(listener.m_nTimeouts, nEnded);
            break;
    }
}

}  // namespace bench
