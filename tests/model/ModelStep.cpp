#include "ModelStep.h"

#include <sstream>

namespace vmodel {

namespace {
// The order gives each camera index its meaning: index 4 is the empty string and index 5 the null
// pointer, two different arguments for the component. A list shorter than kCameras would still
// compile, with null in the places left over.
const char* const kCameraTexts[kCameras] = {"cam-a", "cam-b", "dev-a", "dev-b", "", nullptr};
}

// An index outside 0 to kCameras - 1 gives null, the same as the last camera, so callers need no
// range check of their own.
const char* CameraText(int nCamera) {
    return nCamera >= 0 && nCamera < kCameras ? kCameraTexts[nCamera] : nullptr;
}

// The null test comes first because a std::string must not be built from a null pointer. The
// quotes keep the empty camera visible as "".
std::string CameraName(int nCamera) {
    const char* psz = CameraText(nCamera);
    if (psz == nullptr) return "null";
    return std::string("\"") + psz + "\"";
}

namespace {

struct OpWeight {
    Op op;
    int nWeight;
};

// Weight of Init by binding. The other rows add up to 123, so an unbound component draws Init in
// 150 of 273 picks, a little over half, and a bound one in 2 of 125.
constexpr int kInitWeightBound = 2;
constexpr int kInitWeightUnbound = 150;

// The rows' order is part of the mapping from nPick to an operation: moving a row or changing a
// weight gives later picks a different operation, though the frequencies of the rows left alone
// may stay the same.
const OpWeight kOpWeights[] = {
    {Op::Init, 0},  // kInitWeightBound or kInitWeightUnbound
    {Op::Detach, 2}, {Op::Destroy, 1}, {Op::OtherInit, 1}, {Op::SetReGet, 2}, {Op::SetMedia, 1}, {Op::GetMedia, 1},
    {Op::SetAutoAdjust, 1}, {Op::GetAutoAdjust, 1}, {Op::SetTalkModule, 1}, {Op::GetTalkModule, 1},
    {Op::StartTalk, 12}, {Op::StopTalk, 8}, {Op::PauseTalk, 1}, {Op::ResumeTalk, 1}, {Op::GetTalkCamID, 2},
    {Op::RunStatus, 1}, {Op::AddListen, 5}, {Op::DeleteListen, 2}, {Op::AddBroadCastCam, 5},
    {Op::DelBroadCastCam, 1}, {Op::ClearBroadCastCam, 1}, {Op::StartBroadCast, 5}, {Op::StopBroadCast, 4},
    {Op::StartDevToDev, 5}, {Op::StopDevToDev, 4}, {Op::SetClient, 1}, {Op::UploadTalklog, 1},
    {Op::GetSoundResult, 1}, {Op::GetAudio, 1}, {Op::SetModuleAvailable, 1}, {Op::DeliverStart, 12},
    {Op::DeliverStop, 8}, {Op::DeliverException, 3}, {Op::DeliverDisconnect, 3}, {Op::DeliverOther, 1},
    {Op::DeliverNull, 1}, {Op::Flood, 1}, {Op::Push, 2}, {Op::AdvanceClock, 5}, {Op::ReGetPass, 6},
    {Op::SetReaction, 7},
};
// This checks the number of rows, not their content: an operation listed twice while another is
// left out still passes, so check a new row by eye.
static_assert(sizeof(kOpWeights) / sizeof(kOpWeights[0]) == static_cast<size_t>(Op::Count), "a weight for every op");

// Both the total and the pick go through here, so they agree on the weight of Init. The 0 in its
// table row is not used.
int WeightOf(const OpWeight& entry, bool bBound) {
    if (entry.op == Op::Init) return bBound ? kInitWeightBound : kInitWeightUnbound;
    return entry.nWeight;
}

}  // namespace

// Must be asked with the same bBound as the PickOp call that follows, since the total is 125 when
// bound and 273 when not.
int OpWeightTotal(bool bBound) {
    int nTotal = 0;
    for (const OpWeight& entry : kOpWeights) nTotal += WeightOf(entry, bBound);
    return nTotal;
}

// Takes each row's weight off nPick until what is left falls inside a row. Bound with nPick 5:
// Init takes 2 and leaves 3, Detach takes 2 and leaves 1, Destroy takes 1 and leaves 0, which is
// below OtherInit's weight of 1, so OtherInit is returned. Each row is thus hit by exactly as many
// picks as its weight.
Op PickOp(int nPick, bool bBound) {
    for (const OpWeight& entry : kOpWeights) {
        if (nPick < WeightOf(entry, bBound)) return entry.op;
        nPick -= WeightOf(entry, bBound);
    }
    // Reached only when nPick is at or above the total; the answer is then a query that takes no
    // arguments.
    return Op::RunStatus;
}

const char* OpName(Op op) {
    switch (op) {
        case Op::Init: return "Init";
        case Op::Detach: return "DetachComponent";
        case Op::Destroy: return "DestroyInstance";
        case Op::OtherInit: return "OtherInstanceInit";
        case Op::SetReGet: return "SetReGetStreamTime";
        case Op::SetMedia: return "SetDefaultMediaTran";
        case Op::GetMedia: return "GetDefaultMediaTran";
        case Op::SetAutoAdjust: return "SetAutoAdjust";
        case Op::GetAutoAdjust: return "GetAutoAdjust";
        case Op::SetTalkModule: return "SetTalkOrBroadCastModule";
        case Op::GetTalkModule: return "GetTalkOrBroadCastModule";
        case Op::StartTalk: return "StartTalk";
        case Op::StopTalk: return "StopTalk";
        case Op::PauseTalk: return "PauseTalk";
        case Op::ResumeTalk: return "ResumeTalk";
        case Op::GetTalkCamID: return "GetTalkCamID";
        case Op::RunStatus: return "RunStatus";
        case Op::AddListen: return "AddListen";
        case Op::DeleteListen: return "DeleteListen";
        case Op::AddBroadCastCam: return "AddBroadCastCam";
        case Op::DelBroadCastCam: return "DelBroadCastCam";
        case Op::ClearBroadCastCam: return "ClearBroadCastCam";
        case Op::StartBroadCast: return "StartBroadCast";
        case Op::StopBroadCast: return "StopBroadCast";
        case Op::StartDevToDev: return "StartDevToDevTalk";
        case Op::StopDevToDev: return "StopDevToDevTalk";
        case Op::SetClient: return "SetClientComponent";
        case Op::UploadTalklog: return "UploadTalklog";
        case Op::GetSoundResult: return "GetCurSoundTalkResult";
        case Op::GetAudio: return "GetSdkAudio";
        case Op::SetModuleAvailable: return "platform.SetModuleAvailable";
        case Op::DeliverStart: return "platform.DeliverStartResult";
        case Op::DeliverStop: return "platform.DeliverStopResult";
        case Op::DeliverException: return "platform.DeliverTalkException";
        case Op::DeliverDisconnect: return "platform.DeliverRtspDisconnect";
        case Op::DeliverOther: return "platform.DeliverCommand";
        case Op::DeliverNull: return "platform.DeliverNull";
        case Op::Flood: return "platform.Flood";
        case Op::Push: return "platform.Push";
        case Op::AdvanceClock: return "clock.Advance";
        case Op::ReGetPass: return "timer.ReGetPass";
        case Op::SetReaction: return "listener.SetReaction";
        // Count is the number of operations, not one of them. With it listed and no default label,
        // a compiler that checks enum switches can point out an operation without a name.
        case Op::Count: break;
    }
    return "?";
}

const char* ReactOnName(ReactOn on) {
    switch (on) {
        case ReactOn::Start: return "OnTalkStartResult";
        case ReactOn::Stop: return "OnTalkStopResult";
        case ReactOn::Timeout: return "OnTalkTimeout";
        case ReactOn::Interrupted: return "OnTalkInterrupted";
        case ReactOn::Any: return "any callback";
        case ReactOn::Count: break;
    }
    // Also the answer for a number outside the enum, which can get here because Describe casts
    // step.b without a check.
    return "?";
}

const char* ActionName(Action action) {
    switch (action) {
        case Action::None: return "nothing";
        case Action::StopTalkOwn: return "StopTalk(its camera)";
        case Action::StartTalk: return "StartTalk";
        // The cameras are part of the text because this action takes none from the step; React
        // passes the same two.
        case Action::StartDevToDev: return "StartDevToDevTalk(dev-a,dev-b)";
        case Action::StopDevToDev: return "StopDevToDevTalk(dev-a,dev-b)";
        case Action::StopBroadCast: return "StopBroadCast";
        case Action::StartBroadCast: return "StartBroadCast";
        case Action::AddBroadCastCam: return "AddBroadCastCam";
        case Action::AddListen: return "AddListen";
        case Action::DeleteListen: return "DeleteListen";
        case Action::Detach: return "DetachComponent";
        case Action::GetTalkCamID: return "GetTalkCamID";
        case Action::RunStatus: return "RunStatus";
        case Action::GetSoundResult: return "GetCurSoundTalkResult(its session)";
        case Action::Destroy: return "destroy the instance";
        case Action::Count: break;
    }
    return "?";
}

const char* EarlyName(Early early) {
    switch (early) {
        case Early::None: return "none";
        case Early::StartOk: return "start result 0";
        case Early::StartFailed: return "start failure";
        case Early::StopResult: return "stop result";
        case Early::Exception: return "talk exception";
        case Early::Disconnect: return "disconnect";
        case Early::StopResultAfter: return "stop result after the call";
        case Early::Count: break;
    }
    return "?";
}

const char* PushKindName(PushKind kind) {
    switch (kind) {
        case PushKind::StartTalk: return "StartTalk";
        case PushKind::StopTalk: return "StopTalk";
        case PushKind::PauseTalk: return "PauseTalk";
        case PushKind::SendTalkLog: return "SendTalkLog";
        case PushKind::AddCallback: return "AddCallback";
        case PushKind::RemoveCallback: return "RemoveCallback";
        case PushKind::GetAudioCallback: return "GetAudioCallback";
        case PushKind::Count: break;
    }
    return "?";
}

std::string Describe(const Step& step) {
    std::ostringstream os;
    const std::string c1 = CameraName(step.cam1), c2 = CameraName(step.cam2);
    auto opt = [](int32_t n, const char* pszYes, const char* pszNo) { return n != 0 ? pszYes : pszNo; };
    os << OpName(step.op);
    switch (step.op) {
        case Op::Init: os << (step.a ? "(null)" : "(platform)"); break;
        case Op::SetReGet: os << "(" << step.a << ")"; break;
        case Op::SetMedia: os << "(" << step.a << "," << step.b << "," << step.c << "," << step.d << ")"; break;
        case Op::GetMedia:
        case Op::GetAutoAdjust:
        case Op::GetTalkModule: os << opt(step.a, "(null output)", "()"); break;
        case Op::SetAutoAdjust:
        case Op::SetTalkModule: os << "(" << step.a << ")"; break;
        case Op::StartTalk:
            os << "(" << c1 << ", type " << step.a << ", foo " << opt(step.b, "set", "0") << ", user "
               << opt(step.c, "set", "0") << ", state " << step.d << ")";
            break;
        case Op::StopTalk: os << "(" << c1 << ", type " << step.a << ")"; break;
        case Op::PauseTalk:
        case Op::ResumeTalk: os << "(" << step.a << ")"; break;
        case Op::AddListen:
        case Op::DeleteListen:
            if (step.a < 0) {
                os << "(null, " << step.b << ")";
            } else {
                os << "(L" << step.a << ", " << step.b << ")";
            }
            break;
        case Op::AddBroadCastCam: os << "(" << c1 << ", type " << step.a << ")"; break;
        case Op::DelBroadCastCam: os << "(" << c1 << ")"; break;
        case Op::StartBroadCast:
            os << "(foo " << opt(step.a, "set", "0") << ", user " << opt(step.b, "set", "0") << ", state " << step.c
               << ")";
            break;
        case Op::StartDevToDev:
            os << "(" << c1 << ", " << c2 << opt(step.a, ", null output", "") << ", state " << step.b << ")";
            break;
        case Op::StopDevToDev: os << "(" << c1 << ", " << c2 << ")"; break;
        case Op::SetClient: os << opt(step.a, "(null)", "(client)"); break;
        case Op::UploadTalklog: os << "(1..7, " << step.a << ", 9)"; break;
        case Op::GetSoundResult: os << "(" << step.a << opt(step.b, ", null output", "") << ")"; break;
        case Op::SetModuleAvailable: os << "(" << step.a << ", " << opt(step.b, "yes", "no") << ")"; break;
        case Op::DeliverStart:
            os << "(session " << step.a << ", ret " << step.b << opt(step.c, ", audio 2/8/16000", "") << ")";
            break;
        case Op::DeliverStop:
        case Op::DeliverDisconnect: os << "(session " << step.a << ", ret " << step.b << ")"; break;
        case Op::DeliverException:
            os << "(scope " << step.a << ", session " << step.b << ", ret " << step.c << ")";
            break;
        case Op::DeliverOther: os << "(cmd " << step.a << ", sequence " << step.b << ")"; break;
        case Op::Flood: os << "(" << kFloodCount << " start results, sessions from " << step.a << ")"; break;
        case Op::AdvanceClock: os << "(" << step.a << " ms)"; break;
        case Op::SetReaction:
            os << "(L" << step.a << " on " << ReactOnName(static_cast<ReactOn>(step.b)) << ": "
               << ActionName(static_cast<Action>(step.c));
            if (static_cast<Action>(step.c) == Action::StartTalk || static_cast<Action>(step.c) == Action::AddBroadCastCam) {
                os << " " << CameraName(step.d);
            }
            os << ")";
            break;
        default: break;
    }
    for (int i = 0; i < step.nPushes; ++i) {
        os << " [next " << PushKindName(step.pushes[i].kind) << " answers " << step.pushes[i].nValue << "]";
    }
    if (step.early != Early::None) {
        os << " [" << (step.early == Early::StopResultAfter ? "for" : "inside") << " its last start/stop request: "
           << EarlyName(step.early) << " " << step.nEarlyResult << "]";
    }
    return os.str();
}

}  // namespace vmodel
