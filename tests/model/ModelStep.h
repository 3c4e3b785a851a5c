// One step of a model-test sequence: an application call on the component, a platform delivery,
// a clock or timer step, or a change to what the test's listeners do when called. A step is a
// plain value, so that RapidCheck can generate and shrink it and a fuzzer can decode it from
// bytes; the model (VoxlaneModel) and the real component (ModelSut) both run it.
#pragma once

#include <cstdint>
#include <string>

namespace vmodel {

enum class Op : uint8_t {
    // The component's operations.
    Init,           // a: 1 = a null platform interface
    Detach,
    Destroy,        // the application destroys its instance and makes a new one
    OtherInit,      // a second instance tries Init (and detaches again if it bound)
    SetReGet,       // a: period
    SetMedia,       // a, b, c, d: protocol, audio type, bits, rate
    GetMedia,       // a: 1 = a null output
    SetAutoAdjust,  // a: value
    GetAutoAdjust,  // a: 1 = a null output
    SetTalkModule,  // a: value (SetTalkOrBroadCastModule)
    GetTalkModule,  // a: 1 = a null output
    StartTalk,      // cam1; a: stream type, b: foo given, c: user given, d: callback state
    StopTalk,       // cam1; a: stream type
    PauseTalk,      // a: session
    ResumeTalk,     // a: session
    GetTalkCamID,
    RunStatus,
    AddListen,      // a: listener (-1: null), b: callback state
    DeleteListen,   // a: listener (-1: null), b: callback state
    AddBroadCastCam,  // cam1; a: talk type
    DelBroadCastCam,  // cam1
    ClearBroadCastCam,
    StartBroadCast,   // a: foo given, b: user given, c: callback state
    StopBroadCast,
    StartDevToDev,    // cam1 talk, cam2 local; a: 1 = a null output, b: callback state
    StopDevToDev,     // cam1 talk, cam2 local
    SetClient,        // a: 1 = null
    UploadTalklog,    // a: the eighth value
    GetSoundResult,   // a: session, b: 1 = a null output
    GetAudio,         // GetSdkAudioCallback and GetSdkAudioUser
    // The platform.
    SetModuleAvailable,  // a: module (5 or 16), b: available
    DeliverStart,        // a: session, b: result, c: 1 = other audio values
    DeliverStop,         // a: session, b: result
    DeliverException,    // a: scope, b: session, c: result
    DeliverDisconnect,   // a: session, b: result
    DeliverOther,        // a: command number, b: session (a plain message)
    DeliverNull,
    Flood,               // more results than the component ever held, for sessions from a (all late)
    Push,                // only the pushed results
    // Time.
    AdvanceClock,        // a: platform milliseconds
    ReGetPass,           // the re-get timer fires once
    // The test's listeners.
    SetReaction,         // a: listener, b: ReactOn, c: Action, d: argument
    Count
};

// What a listener does the next time it hears a callback of the given kind (once).
enum class ReactOn : uint8_t { Start, Stop, Timeout, Interrupted, Any, Count };
enum class Action : uint8_t {
    None,
    StopTalkOwn,      // StopTalk(the callback's camera, 1)
    StartTalk,        // StartTalk(camera d, 1, foo, 0, state 0)
    StartDevToDev,    // StartDevToDevTalk(dev-a, dev-b, state 1)
    StopDevToDev,     // StopDevToDevTalk(dev-a, dev-b)
    StopBroadCast,
    StartBroadCast,   // StartBroadCast(foo, 0, state 2)
    AddBroadCastCam,  // AddBroadCastCam(camera d, 1)
    AddListen,        // refused there
    DeleteListen,     // refused there
    Detach,           // refused there
    GetTalkCamID,
    RunStatus,
    GetSoundResult,   // of the callback's session
    Destroy,          // the application destroys its instance from inside the callback
    Count
};

// A result the platform delivers from inside the step's last start or stop request, before
// that request returns to the component; StopResultAfter: a stop answer for that request's
// session, delivered once the step's call has returned.
enum class Early : uint8_t { None, StartOk, StartFailed, StopResult, Exception, Disconnect, StopResultAfter, Count };

// Kinds of pushed platform answers (the next request of that kind gets the value).
enum class PushKind : uint8_t { StartTalk, StopTalk, PauseTalk, SendTalkLog, AddCallback, RemoveCallback, GetAudioCallback, Count };

struct PushedResult {
    PushKind kind = PushKind::StartTalk;
    int32_t nValue = 0;
};

constexpr int kListeners = 3;
constexpr int kCameras = 6;  // camera indexes: cam-a, cam-b, dev-a, dev-b, "" and null
constexpr int kMaxPushes = 3;
constexpr int kFloodCount = 4100;  // more than the component ever held (4096)
constexpr int32_t kFloodBase = 5000;      // the flood's sessions (the platform's counter never gets there)
constexpr int32_t kNeverIssued = 7777;    // a session id the platform never gives out

// The camera text of an index, or null for the last one.
const char* CameraText(int nCamera);
std::string CameraName(int nCamera);  // for printing: "null" for the null pointer

struct Step {
    Op op = Op::RunStatus;
    int cam1 = 0;
    int cam2 = 1;
    int32_t a = 0, b = 0, c = 0, d = 0;
    Early early = Early::None;
    int32_t nEarlyResult = 0;
    int nPushes = 0;
    PushedResult pushes[kMaxPushes];
};

// A listener's armed reaction, as a SetReaction step sets it (the model's and the component's
// listeners alike).
struct Reaction {
    bool bArmed = false;
    ReactOn on = ReactOn::Any;
    Action action = Action::None;
    int nArg = 0;

    static Reaction Of(const Step& step) {
        return Reaction{true, static_cast<ReactOn>(step.b), static_cast<Action>(step.c), step.d};
    }
};

// How often each operation is drawn: a component not bound is bound soon, since most of what
// matters needs a bound one. nPick in [0, OpWeightTotal(bBound)).
int OpWeightTotal(bool bBound);
Op PickOp(int nPick, bool bBound);

const char* OpName(Op op);
const char* ReactOnName(ReactOn on);
const char* ActionName(Action action);
const char* EarlyName(Early early);
const char* PushKindName(PushKind kind);
// One line, as a shrunk sequence prints it.
std::string Describe(const Step& step);

}  // namespace vmodel
