// The platform's callback message classes: every field starts at zero, text fields all zero
// bytes, and m_cmd at the class's command number. The destructors are defined here so that the
// classes' type information lives in this library.
#include "plexa/PlexaMessages.h"

#include <cstring>

namespace Plexa {

PlexaCBMessage::PlexaCBMessage() : m_cmd(0), m_nReserved(0), m_sequence(0), m_retVal(0) {}
PlexaCBMessage::~PlexaCBMessage() = default;

StartTalkMsg::StartTalkMsg() : m_nTalkType(0), m_nAudioType(0), m_nBitsPerSam(0), m_nSamPerSec(0) {
    std::memset(m_szReserved, 0, sizeof(m_szReserved));
    m_cmd = PLEXA_CMD_START_TALK;
}
StartTalkMsg::~StartTalkMsg() = default;

StopTalkMsg::StopTalkMsg() : sessionId(0) {
    std::memset(m_szReserved, 0, sizeof(m_szReserved));
    m_cmd = PLEXA_CMD_STOP_TALK;
}
StopTalkMsg::~StopTalkMsg() = default;

TalkExpctionMsg::TalkExpctionMsg() : m_nScope(0), sessionId(0), m_nErrorCode(0) {
    std::memset(m_szDevice, 0, sizeof(m_szDevice));
    std::memset(m_szDescription, 0, sizeof(m_szDescription));
    m_cmd = PLEXA_CMD_TALK_EXCEPTION;
}
TalkExpctionMsg::~TalkExpctionMsg() = default;

SessionNotfiyMsg::SessionNotfiyMsg() : sessionId(0), m_nReason(0) {}
SessionNotfiyMsg::~SessionNotfiyMsg() = default;

VideoRtspDisconnectMsg::VideoRtspDisconnectMsg() { m_cmd = PLEXA_CMD_RTSP_DISCONNECT; }
VideoRtspDisconnectMsg::~VideoRtspDisconnectMsg() = default;

}  // namespace Plexa
