/// \file
/// The component's own result codes.
#pragma once

namespace Orvo {

/// The component's own result codes. Every operation answers with a 32-bit signed integer:
/// 0 (or a session id, or a run status) on success, one of these codes, or a negative code of
/// the platform's own, passed back unchanged.
///
/// **VOXLANE_E_REFUSED (-1) and a platform's -1.** A platform may refuse with -1 too, and the
/// component passes it back as it came. The two are told apart by the operation:
/// - AddBroadCastCam, DelBroadCastCam, ClearBroadCastCam, SetClientComponent and
///   GetCurSoundTalkResult make no platform request: their -1 is always VOXLANE_E_REFUSED;
/// - no other operation gives -1 of its own: a -1 from StartTalk, StopTalk, StartDevToDevTalk,
///   StopDevToDevTalk, PauseTalk or ResumeTalk is always the platform's;
/// - UploadTalklog is the one that can give both: its own -1 when no client component is set,
///   when Init found no extra module on the platform, or when n8 is 0; otherwise whatever the
///   platform's SendTalkLog returned, -1 included. With those three conditions met, a -1 is the
///   platform's.
enum VoxlaneResult : int {
    VOXLANE_OK = 0,  ///< Success (where an operation gives a session id or a run status, 0 is one).
    /// A broadcast-list, client-component, talk-log or sound-talk-result request was refused.
    VOXLANE_E_REFUSED = -1,
    /// The engine, the platform interface or a required argument is missing.
    VOXLANE_E_MISSING = -7001,
    /// The component is in the wrong state for the request (busy, not bound, called from a
    /// listener where that is barred), the camera has no session, or a value is out of range.
    VOXLANE_E_STATE = -7002,
    /// Init found no talk module on the platform interface.
    VOXLANE_E_NO_TALK_MODULE = -7003,
    /// The platform accepted a stop but never answered it (OnTalkStopResult only).
    VOXLANE_E_NO_ANSWER = -7004,
};

}  // namespace Orvo
