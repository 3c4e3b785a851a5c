// The listener registry and the rule by which notifications pick their listeners.
#include "CVoxlane.h"
#include "VoxlaneLog.h"
#include "voxlane/VoxlaneResult.h"

namespace Orvo {

int CVoxlane::AddListen(IVoxlaneListener* listener, int callbackstate) {
    VOXLANE_LOG(VOXLANE_LOG_TRACE, "Orvo::CVoxlane::AddListen", "Enter AddListen,callbackstate = %d", callbackstate);
    if (listener == nullptr) {
        VOXLANE_LOG(VOXLANE_LOG_ERROR, "Orvo::CVoxlane::AddListen", "AddListen failed,reason: listener = NULL ");
        return VOXLANE_E_MISSING;
    }
    if (CalledFromListener("Orvo::CVoxlane::AddListen", "AddListen")) return VOXLANE_E_STATE;
    TeskMutexGuard guard(&m_ListenerMutex);
    // A listener keeps the callback state it was first added with.
    return m_mapListener.emplace(listener, callbackstate).second ? VOXLANE_OK : VOXLANE_E_MISSING;
}

int CVoxlane::DeleteListen(IVoxlaneListener* listener, int callbackstate) {
    VOXLANE_LOG(VOXLANE_LOG_TRACE, "Orvo::CVoxlane::DeleteListen", "Enter DeleteListen,callbackstate = %d",
                callbackstate);
    if (listener == nullptr) {
        VOXLANE_LOG(VOXLANE_LOG_ERROR, "Orvo::CVoxlane::DeleteListen", "DeleteListen failed,reason: listener = NULL ");
        return VOXLANE_E_MISSING;
    }
    if (CalledFromListener("Orvo::CVoxlane::DeleteListen", "DeleteListen")) return VOXLANE_E_STATE;
    // Waits for a notification in progress: once this returns 0 the listener is never called again.
    TeskMutexGuard guard(&m_ListenerMutex);
    return m_mapListener.erase(listener) == 1 ? VOXLANE_OK : VOXLANE_E_MISSING;
}

}  // namespace Orvo
