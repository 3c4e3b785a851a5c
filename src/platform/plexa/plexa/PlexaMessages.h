/// \file
/// The platform's callback message classes. The platform owns every message it delivers; a
/// receiver that keeps one copies it. On 32-bit targets the byte layouts are fixed (asserted
/// below), since receivers built apart from the platform read them by offset; on 64-bit the
/// fields keep their order.
#pragma once

#include <cstddef>
#include <cstdint>

#include "plexa/PlexaExport.h"
#include "tesk/TeskRefObj.h"

namespace Plexa {

/// Command numbers (m_cmd) of the messages the talk module delivers.
enum : int32_t {
    PLEXA_CMD_RTSP_DISCONNECT = 83,  ///< VideoRtspDisconnectMsg: a session's media stream was cut
    PLEXA_CMD_START_TALK = 402,      ///< StartTalkMsg: the result of a start request
    PLEXA_CMD_STOP_TALK = 403,       ///< StopTalkMsg: the result of a stop request
    PLEXA_CMD_TALK_EXCEPTION = 406,  ///< TalkExpctionMsg: a talk broke
};

/// The base of every callback message: its command number, sequence and result. A reference
/// counted object (the base library's TeskRefObj).
class PLEXA_API PlexaCBMessage : public tesk::TeskRefObj {
public:
    PlexaCBMessage();
    ~PlexaCBMessage() override;

    int32_t m_cmd;        ///< command number
    int32_t m_nReserved;  ///< platform-internal
    int32_t m_sequence;   ///< request sequence; for a start result, the session id
    int32_t m_retVal;     ///< 0 = success, otherwise the platform's code
};

/// 402: the result of a start-talk request.
class PLEXA_API StartTalkMsg : public PlexaCBMessage {
public:
    StartTalkMsg();
    ~StartTalkMsg() override;

    int32_t m_nTalkType;     ///< the talk type of the request
    char m_szReserved[96];   ///< platform-internal
    int32_t m_nAudioType;    ///< the audio type the device agreed to
    int32_t m_nBitsPerSam;   ///< its bits per sample
    int32_t m_nSamPerSec;    ///< its samples per second
};

/// 403: the result of a stop-talk request.
class PLEXA_API StopTalkMsg : public PlexaCBMessage {
public:
    StopTalkMsg();
    ~StopTalkMsg() override;

    char m_szReserved[68];  ///< platform-internal
    int32_t sessionId;      ///< the session stopped
};

/// 406: a talk broke; m_nScope 0 means every talk session, otherwise only sessionId.
class PLEXA_API TalkExpctionMsg : public PlexaCBMessage {
public:
    TalkExpctionMsg();
    ~TalkExpctionMsg() override;

    int32_t m_nScope;            ///< 0: every talk session broke; otherwise only sessionId
    char m_szDevice[64];         ///< the device, as text (not read by the component)
    int32_t sessionId;           ///< the session that broke (when m_nScope is not 0)
    int32_t m_nErrorCode;        ///< the platform's detail code (not read by the component)
    char m_szDescription[1024];  ///< a description (not read by the component)
};

/// The base of the messages about one session.
class PLEXA_API SessionNotfiyMsg : public PlexaCBMessage {
public:
    SessionNotfiyMsg();
    ~SessionNotfiyMsg() override;

    int32_t sessionId;  ///< the session
    int32_t m_nReason;  ///< the platform's reason (not read by the component)
};

/// 83: the media stream of a session was cut.
class PLEXA_API VideoRtspDisconnectMsg : public SessionNotfiyMsg {
public:
    VideoRtspDisconnectMsg();
    ~VideoRtspDisconnectMsg() override;
};

#if defined(__i386__) || defined(_M_IX86)
#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
#endif
static_assert(sizeof(PlexaCBMessage) == 24, "PlexaCBMessage layout");
static_assert(offsetof(PlexaCBMessage, m_cmd) == 8, "m_cmd");
static_assert(offsetof(PlexaCBMessage, m_nReserved) == 12, "field at 12");
static_assert(offsetof(PlexaCBMessage, m_sequence) == 16, "m_sequence");
static_assert(offsetof(PlexaCBMessage, m_retVal) == 20, "m_retVal");
static_assert(sizeof(StartTalkMsg) == 136, "StartTalkMsg layout");
static_assert(offsetof(StartTalkMsg, m_nTalkType) == 24, "field at 24");
static_assert(offsetof(StartTalkMsg, m_szReserved) == 28, "field at 28");
static_assert(offsetof(StartTalkMsg, m_nAudioType) == 124, "first start-result value");
static_assert(offsetof(StartTalkMsg, m_nBitsPerSam) == 128, "second start-result value");
static_assert(offsetof(StartTalkMsg, m_nSamPerSec) == 132, "third start-result value");
static_assert(sizeof(StopTalkMsg) == 96, "StopTalkMsg layout");
static_assert(offsetof(StopTalkMsg, sessionId) == 92, "StopTalkMsg::sessionId");
static_assert(sizeof(TalkExpctionMsg) == 1124, "TalkExpctionMsg layout");
static_assert(offsetof(TalkExpctionMsg, m_nScope) == 24, "m_nScope");
static_assert(offsetof(TalkExpctionMsg, m_szDevice) == 28, "text at 28");
static_assert(offsetof(TalkExpctionMsg, sessionId) == 92, "TalkExpctionMsg::sessionId");
static_assert(offsetof(TalkExpctionMsg, m_nErrorCode) == 96, "field at 96");
static_assert(offsetof(TalkExpctionMsg, m_szDescription) == 100, "text at 100");
static_assert(sizeof(SessionNotfiyMsg) == 32, "SessionNotfiyMsg layout");
static_assert(offsetof(SessionNotfiyMsg, sessionId) == 24, "SessionNotfiyMsg::sessionId");
static_assert(offsetof(SessionNotfiyMsg, m_nReason) == 28, "field at 28");
static_assert(sizeof(VideoRtspDisconnectMsg) == 32, "VideoRtspDisconnectMsg layout");
#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif
#endif

}  // namespace Plexa
