// The engine's queue messages.
//
// - TalkCallbackInfo: the engine's own copy of one platform callback message; its type is the
//   platform's command number. Made on a platform thread by the intake, handled on the worker.
// - TalkCallbackCopy<...> (TalkStartResultInfo, TalkStopResultInfo, TalkExceptionInfo,
//   TalkRtspCutInfo): the intake's recycled messages, a TalkCallbackInfo whose copy lives inside
//   it, one class per command the engine handles. Made by the engine's pools only.
// - TalkConnectInfo: the connection record of one talk session (type 6001). A start operation
//   fills it and files it in the connection table on its own thread before it returns; it is
//   pushed as a message only when platform results for its session arrived before it was filed,
//   so that the worker replays them in order. Its state flags change under the connection lock.
// - TalkReGetMsg: the re-get pass (type 6009), pushed by the timer; recycled by the engine's pool.
#pragma once

#include <cstdint>
#include <string>

#include "VoxlaneDueSet.h"
#include "plexa/PlexaMessages.h"
#include "tesk/TeskMessage.h"
#include "tesk/TeskMessageQueue.h"

namespace Orvo {

// Message types of the engine's own; platform command numbers share the number space.
enum : int32_t {
    VOXLANE_MSG_TALK_CONNECT = 6001,  // a TalkConnectInfo just filed: replay the results held for it
    VOXLANE_MSG_RESERVED = 6005,      // handled by an empty handler
    VOXLANE_MSG_REGET_STREAM = 6009,  // the re-get pass (a TalkReGetMsg)
    VOXLANE_MSG_FORGET_CONNECT = 6011,  // reserved (formerly: drop a record silently)
};

// True for the types the engine posts itself; the intake never lets a platform message in
// under one of them.
inline bool IsEngineMessageType(int32_t nType) {
    return nType == VOXLANE_MSG_TALK_CONNECT || nType == VOXLANE_MSG_RESERVED || nType == VOXLANE_MSG_REGET_STREAM ||
           nType == VOXLANE_MSG_FORGET_CONNECT;
}

class TalkReGetMsg : public tesk::TeskMessage {
public:
    TalkReGetMsg() : TeskMessage(VOXLANE_MSG_REGET_STREAM) {}
};

class TalkCallbackInfo : public tesk::TeskMessage {
public:
    // Copies pSource by the rule of its command number (nType). A source that is not of the
    // class its number promises is copied as a plain PlexaCBMessage.
    TalkCallbackInfo(int32_t nType, const Plexa::PlexaCBMessage* pSource);

    int32_t m_nCbParam;                    // first callback argument; kept, never read
    Plexa::PlexaCBMessage* m_pCBMessage;   // owned copy; null when there was nothing to copy
    tesk::TeskMessageQueue* m_pQueue;      // the registration's user pointer; kept, never read

protected:
    // For a class that keeps the copy inside itself: m_pCBMessage points at it, and the derived
    // class's destructor sets it back to null before this one runs.
    struct EmbeddedCopy {};
    TalkCallbackInfo(int32_t nType, Plexa::PlexaCBMessage* pCopy, EmbeddedCopy) noexcept;
    ~TalkCallbackInfo() override;
};

// The copy rules of the intake, by the platform class of the command (the fields each rule names,
// the rest left as the copy has them).
void CopyPlatformFields(Plexa::StartTalkMsg& dst, const Plexa::StartTalkMsg& src);
void CopyPlatformFields(Plexa::StopTalkMsg& dst, const Plexa::StopTalkMsg& src);
void CopyPlatformFields(Plexa::TalkExpctionMsg& dst, const Plexa::TalkExpctionMsg& src);
void CopyPlatformFields(Plexa::VideoRtspDisconnectMsg& dst, const Plexa::SessionNotfiyMsg& src);

// A queue message of type nType carrying a TCopy inside: the message a result costs when it is
// recycled. Its fields keep the values of the last result it carried until the next copy, which
// writes every field the rule names (text fields whole).
template <class TCopy, class TSource, int32_t nType>
class TalkCallbackCopy : public TalkCallbackInfo {
public:
    using Source = TSource;
    enum : int32_t { kType = nType };

    TalkCallbackCopy() noexcept : TalkCallbackInfo(nType, &m_Copy, EmbeddedCopy{}) {}
    void CopyFrom(int32_t nCbParam, const TSource& source, tesk::TeskMessageQueue* pQueue) {
        m_nCbParam = nCbParam;
        m_pQueue = pQueue;
        CopyPlatformFields(m_Copy, source);
    }

    TCopy m_Copy;

protected:
    ~TalkCallbackCopy() override { m_pCBMessage = nullptr; }
};

using TalkStartResultInfo = TalkCallbackCopy<Plexa::StartTalkMsg, Plexa::StartTalkMsg, Plexa::PLEXA_CMD_START_TALK>;
using TalkStopResultInfo = TalkCallbackCopy<Plexa::StopTalkMsg, Plexa::StopTalkMsg, Plexa::PLEXA_CMD_STOP_TALK>;
using TalkExceptionInfo = TalkCallbackCopy<Plexa::TalkExpctionMsg, Plexa::TalkExpctionMsg, Plexa::PLEXA_CMD_TALK_EXCEPTION>;
using TalkRtspCutInfo =
    TalkCallbackCopy<Plexa::VideoRtspDisconnectMsg, Plexa::SessionNotfiyMsg, Plexa::PLEXA_CMD_RTSP_DISCONNECT>;

class TalkConnectInfo : public tesk::TeskMessage {
public:
    TalkConnectInfo();

    int32_t m_nSessionId;      // key of the connection table
    int32_t m_nStreamType;     // talk type handed to the platform's StopTalk
    int32_t m_nMediaProtocol;
    int32_t m_nAudioType;
    int32_t m_nCallbackState;  // selects the listeners that hear of the session
    int64_t m_nStartTime;      // PlexaTime at the start; 0: never timed out
    std::string m_strCameraId;
    intptr_t m_nFoo;
    intptr_t m_nUser;
    // The fields below are written under the connection lock once the record is filed.
    uint8_t m_bConfirmed;      // 1 once the start result was 0
    uint8_t m_bDevToDev;       // a leg of a device-to-device talk
    uint8_t m_bStopping;       // the platform accepted a stop: the record waits for its result
    int32_t m_nActivity;       // the run-status word of the activity that started the session
    int64_t m_nStopTime;       // PlexaTime when the stop was accepted (m_bStopping)
    // The engine's due index (under the connection lock): set while the record is in it, under the
    // time its timeout runs from (m_nDueFrom: its stop time when stopping, else its start time),
    // at m_DuePlace.
    uint8_t m_bDueIndexed;
    int64_t m_nDueFrom;
    VoxlaneDueSet::Place m_DuePlace;

protected:
    ~TalkConnectInfo() override;
};

}  // namespace Orvo
