#include "engine/TalkMessages.h"

#include <new>

#include "tesk/TeskStr.h"

namespace Orvo {

using Plexa::PlexaCBMessage;

namespace {

void CopyBase(PlexaCBMessage& dst, const PlexaCBMessage& src) {
    dst.m_nReserved = src.m_nReserved;
    dst.m_sequence = src.m_sequence;
    dst.m_retVal = src.m_retVal;
}

PlexaCBMessage* CopyStartTalk(const Plexa::StartTalkMsg& src) {
    auto* p = new (std::nothrow) Plexa::StartTalkMsg();
    if (p == nullptr) return nullptr;
    p->m_cmd = Plexa::PLEXA_CMD_START_TALK;
    CopyBase(*p, src);
    p->m_nTalkType = src.m_nTalkType;
    p->m_nAudioType = src.m_nAudioType;
    p->m_nBitsPerSam = src.m_nBitsPerSam;
    p->m_nSamPerSec = src.m_nSamPerSec;
    return p;
}

PlexaCBMessage* CopyStopTalk(const Plexa::StopTalkMsg& src) {
    auto* p = new (std::nothrow) Plexa::StopTalkMsg();
    if (p == nullptr) return nullptr;
    p->m_cmd = Plexa::PLEXA_CMD_STOP_TALK;
    CopyBase(*p, src);
    p->sessionId = src.sessionId;
    return p;
}

PlexaCBMessage* CopyTalkException(const Plexa::TalkExpctionMsg& src) {
    auto* p = new (std::nothrow) Plexa::TalkExpctionMsg();
    if (p == nullptr) return nullptr;
    p->m_cmd = Plexa::PLEXA_CMD_TALK_EXCEPTION;
    CopyBase(*p, src);
    p->m_nScope = src.m_nScope;
    p->sessionId = src.sessionId;
    p->m_nErrorCode = src.m_nErrorCode;
    tesk::TeskStr::strcpy_x(p->m_szDevice, sizeof(p->m_szDevice), src.m_szDevice);
    tesk::TeskStr::strcpy_x(p->m_szDescription, sizeof(p->m_szDescription), src.m_szDescription);
    return p;
}

PlexaCBMessage* CopyRtspDisconnect(const Plexa::SessionNotfiyMsg& src) {
    auto* p = new (std::nothrow) Plexa::VideoRtspDisconnectMsg();
    if (p == nullptr) return nullptr;
    p->m_cmd = src.m_cmd;
    CopyBase(*p, src);
    p->sessionId = src.sessionId;
    p->m_nReason = src.m_nReason;
    return p;
}

PlexaCBMessage* CopyPlain(const PlexaCBMessage& src) {
    auto* p = new (std::nothrow) PlexaCBMessage();
    if (p == nullptr) return nullptr;
    p->m_cmd = src.m_cmd;
    CopyBase(*p, src);
    return p;
}

PlexaCBMessage* CopyByCommand(int32_t nType, const PlexaCBMessage& src) {
    switch (nType) {
        case Plexa::PLEXA_CMD_START_TALK:
            if (auto* p = dynamic_cast<const Plexa::StartTalkMsg*>(&src)) return CopyStartTalk(*p);
            break;
        case Plexa::PLEXA_CMD_STOP_TALK:
            if (auto* p = dynamic_cast<const Plexa::StopTalkMsg*>(&src)) return CopyStopTalk(*p);
            break;
        case Plexa::PLEXA_CMD_TALK_EXCEPTION:
            if (auto* p = dynamic_cast<const Plexa::TalkExpctionMsg*>(&src)) return CopyTalkException(*p);
            break;
        case Plexa::PLEXA_CMD_RTSP_DISCONNECT:
            if (auto* p = dynamic_cast<const Plexa::SessionNotfiyMsg*>(&src)) return CopyRtspDisconnect(*p);
            break;
        default:
            break;
    }
    return CopyPlain(src);
}

}  // namespace

TalkCallbackInfo::TalkCallbackInfo(int32_t nType, const PlexaCBMessage* pSource)
    : TeskMessage(nType),
      m_nCbParam(0),
      m_pCBMessage(pSource ? CopyByCommand(nType, *pSource) : nullptr),
      m_pQueue(nullptr) {}

TalkCallbackInfo::~TalkCallbackInfo() {
    delete m_pCBMessage;
    m_pCBMessage = nullptr;
}

TalkConnectInfo::TalkConnectInfo()
    : TeskMessage(VOXLANE_MSG_TALK_CONNECT),
      m_nSessionId(0),
      m_nStreamType(0),
      m_nMediaProtocol(0),
      m_nAudioType(1),
      m_nCallbackState(-1),
      m_nStartTime(0),
      m_nFoo(0),
      m_nUser(0),
      m_bConfirmed(0),
      m_bDevToDev(0),
      m_bStopping(0),
      m_nActivity(0),
      m_nStopTime(0) {}

TalkConnectInfo::~TalkConnectInfo() = default;

}  // namespace Orvo
