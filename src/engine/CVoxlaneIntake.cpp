// The platform callback: copies each platform message into a queue message of the engine's
// own and pushes it onto the engine's worker queue. Runs on platform threads; touches no engine
// state and takes no engine lock. The queue message of a result the engine handles is a recycled
// one of its command's class, the copy inside it: a result costs no allocation.
#include <new>
#include <typeinfo>

#include "CVoxlane.h"
#include "VoxlaneLog.h"

namespace Orvo {

namespace {

constexpr const char* kPlexaCallback = "Orvo::CVoxlane::PlexaCallback";

// msg as the class its command promises (T, usually exactly TExact), or null. The exact class is
// one comparison of type information (by address first: one object per class in practice).
template <class T, class TExact>
const T* SourceAs(const Plexa::PlexaCBMessage& msg) {
    const std::type_info& type = typeid(msg);
    if (&type == &typeid(TExact) || type == typeid(TExact)) return static_cast<const T*>(&msg);
    return dynamic_cast<const T*>(&msg);
}

template <class TInfo>
TalkCallbackInfo* TakeCopy(tesk::TeskMessagePool<TInfo>* pPool, int32_t nCbParam, const typename TInfo::Source& source,
                           tesk::TeskMessageQueue* pQueue) {
    TInfo* pInfo = pPool != nullptr ? pPool->Take() : nullptr;
    if (pInfo != nullptr) pInfo->CopyFrom(nCbParam, source, pQueue);
    return pInfo;
}

}  // namespace

TalkCallbackInfo* CVoxlane::MakeCallbackInfo(int32_t nCbParam, const Plexa::PlexaCBMessage& cbMsg) {
    TalkCallbackInfo* pInfo = nullptr;
    switch (cbMsg.m_cmd) {
        case Plexa::PLEXA_CMD_START_TALK:
            if (const auto* p = SourceAs<Plexa::StartTalkMsg, Plexa::StartTalkMsg>(cbMsg)) {
                pInfo = TakeCopy(m_pStartResults.get(), nCbParam, *p, this);
            }
            break;
        case Plexa::PLEXA_CMD_STOP_TALK:
            if (const auto* p = SourceAs<Plexa::StopTalkMsg, Plexa::StopTalkMsg>(cbMsg)) {
                pInfo = TakeCopy(m_pStopResults.get(), nCbParam, *p, this);
            }
            break;
        case Plexa::PLEXA_CMD_TALK_EXCEPTION:
            if (const auto* p = SourceAs<Plexa::TalkExpctionMsg, Plexa::TalkExpctionMsg>(cbMsg)) {
                pInfo = TakeCopy(m_pExceptions.get(), nCbParam, *p, this);
            }
            break;
        case Plexa::PLEXA_CMD_RTSP_DISCONNECT:
            if (const auto* p = SourceAs<Plexa::SessionNotfiyMsg, Plexa::VideoRtspDisconnectMsg>(cbMsg)) {
                pInfo = TakeCopy(m_pRtspCuts.get(), nCbParam, *p, this);
            }
            break;
        default:
            break;
    }
    if (pInfo == nullptr) {
        // A command the engine does not handle, a message not of its command's class: made for it,
        // by the same copy rules.
        pInfo = new (std::nothrow) TalkCallbackInfo(cbMsg.m_cmd, &cbMsg);
        if (pInfo != nullptr) {
            pInfo->m_nCbParam = nCbParam;
            pInfo->m_pQueue = this;
        }
    }
    return pInfo;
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
    uint32_t nSlot = 0;
    CVoxlane* pQueue = pHandle != nullptr ? pHandle->Enter(&nSlot) : nullptr;
    if (pQueue == nullptr) {
        // Nobody to hand it to: logged and dropped.
        VOXLANE_LOG(VOXLANE_LOG_TRACE, kPlexaCallback, "Enter PlexaCallback,cbMsg->m_cmd =%d,m_retVal = %d,m_sequence = %d",
                    cbMsg->m_cmd, cbMsg->m_retVal, cbMsg->m_sequence);
    } else {
        if (TalkCallbackInfo* pInfo = pQueue->MakeCallbackInfo(nCbParam, *cbMsg)) {
            const Plexa::PlexaCBMessage* pCopy = pInfo->m_pCBMessage;
            VOXLANE_LOG(VOXLANE_LOG_TRACE, kPlexaCallback,
                        "Enter PlexaCallback,cbMsg->m_cmd =%d,m_retVal = %d,m_sequence = %d",
                        pCopy ? pCopy->m_cmd : cbMsg->m_cmd, pCopy ? pCopy->m_retVal : 0, pCopy ? pCopy->m_sequence : 0);
            // The queue's reference is the message's only one: once pushed it is the worker's, and
            // a refused push gives it back (to its pool) at once.
            pQueue->PushMsg(pInfo);
        }
    }
    if (pHandle != nullptr) pHandle->Leave(nSlot);
    return 0;
}

}  // namespace Orvo
