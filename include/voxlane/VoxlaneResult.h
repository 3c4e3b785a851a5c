// The component's own result codes. Every operation answers with a 32-bit signed integer:
// 0 (or a session id, or a run status) on success, one of these codes, or a negative code of
// the platform's own, passed back unchanged.
#pragma once

namespace Orvo {

enum VoxlaneResult : int {
    VOXLANE_OK = 0,
    // A broadcast-list, client-component, talk-log or sound-talk-result request was refused.
    VOXLANE_E_REFUSED = -1,
    // The engine, the platform interface or a required argument is missing.
    VOXLANE_E_MISSING = -7001,
    // The component is in the wrong state for the request (busy, not bound, called from a
    // listener where that is barred), the camera has no session, or a value is out of range.
    VOXLANE_E_STATE = -7002,
    // Init found no talk module on the platform interface.
    VOXLANE_E_NO_TALK_MODULE = -7003,
    // The platform accepted a stop but never answered it (OnTalkStopResult only).
    VOXLANE_E_NO_ANSWER = -7004,
};

}  // namespace Orvo
