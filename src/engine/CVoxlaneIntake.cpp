// The platform callback: copies each platform message into a queue message of the engine's
// own and pushes it onto the engine's worker queue. Runs on platform threads; touches no engine
// state and takes no engine lock.
#include <new>

#include "engine/CVoxlane.h"
#include "engine/VoxlaneLog.h"

namespace Orvo {

namespace {
constexpr const char* kPlexaCallback = "Orvo::CVoxlane::PlexaCallback";
}

int32_t CVoxlane::PlexaCallback(int32_t nCbParam, Plexa::PlexaCBMessage* cbMsg, void* pUserData) {
    if (cbMsg == nullptr) {
        VOXLANE_LOG(VOXLANE_LOG_ERROR, kPlexaCallback, "PlexaCallback failed,reason: cbMsg = NULL ");
        return 0;
    }
    if (IsEngineMessageType(cbMsg->m_cmd)) {
        // The engine's own message types are never taken from the platform.
        VOXLANE_LOG(VOXLANE_LOG_ERROR, kPlexaCallback, "PlexaCallback failed,reason: reserved m_cmd = %d dropped",
                    cbMsg->m_cmd);
        return 0;
    }

    // The user pointer is the engine's handle, registered by Init; it points at nothing once the
    // engine has let go of the platform.
    auto* pHandle = static_cast<CVoxlaneCallbackHandle*>(pUserData);
    CVoxlane* pQueue = pHandle != nullptr ? pHandle->Enter() : nullptr;
    if (pQueue == nullptr) {
        // Nobody to hand it to: logged and dropped.
        VOXLANE_LOG(VOXLANE_LOG_TRACE, kPlexaCallback, "Enter PlexaCallback,cbMsg->m_cmd =%d,m_retVal = %d,m_sequence = %d",
                    cbMsg->m_cmd, cbMsg->m_retVal, cbMsg->m_sequence);
    } else {
        tesk::TeskRefPtr<TalkCallbackInfo> pInfo(new (std::nothrow) TalkCallbackInfo(cbMsg->m_cmd, cbMsg));
        if (pInfo) {
            pInfo->m_nCbParam = nCbParam;
            pInfo->m_pQueue = pQueue;
            const Plexa::PlexaCBMessage* pCopy = pInfo->m_pCBMessage;
            VOXLANE_LOG(VOXLANE_LOG_TRACE, kPlexaCallback,
                        "Enter PlexaCallback,cbMsg->m_cmd =%d,m_retVal = %d,m_sequence = %d",
                        pCopy ? pCopy->m_cmd : cbMsg->m_cmd, pCopy ? pCopy->m_retVal : 0, pCopy ? pCopy->m_sequence : 0);
            pQueue->PushMsg(pInfo.get());
        }
    }
    if (pHandle != nullptr) pHandle->Leave();
    return 0;
}

}  // namespace Orvo
