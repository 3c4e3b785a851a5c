/*
 * Makes the heap messages that carry results, exceptions, disconnects and plain commands to the
 * callbacks. The typed builders set what varies and leave the rest to the message's construction,
 * while SimMakeCommand takes the command number from its caller. SimRefillStartResult reuses a
 * message and so must also write what construction would have set. SimCopyMessage picks the class
 * to copy by the message's runtime type.
 */
#include "SimMessages.h"

#include <cstring>
#include <typeinfo>

#include "tesk/TeskStr.h"

namespace Sim {

Plexa::StartTalkMsg* SimMakeStartResult(int32_t nSessionId, int32_t nRetVal, int32_t nValue1, int32_t nValue2,
                                        int32_t nValue3) {
    auto* pMsg = new Plexa::StartTalkMsg();
    // A start result carries the session id in m_sequence; the stop, exception and disconnect
    // messages have a sessionId field for it.
    pMsg->m_sequence = nSessionId;
    pMsg->m_retVal = nRetVal;
    pMsg->m_nAudioType = nValue1;
    pMsg->m_nBitsPerSam = nValue2;
    pMsg->m_nSamPerSec = nValue3;
    return pMsg;
}

void SimRefillStartResult(Plexa::StartTalkMsg* pMsg, int32_t nSessionId, int32_t nRetVal, int32_t nValue1,
                          int32_t nValue2, int32_t nValue3) {
    // A callback may have changed the message, so the fields that SimMakeStartResult leaves to
    // construction are written here too. A field added to StartTalkMsg needs a line here, or a
    // reused message keeps its old value.
    pMsg->m_cmd = Plexa::PLEXA_CMD_START_TALK;
    pMsg->m_nReserved = 0;
    pMsg->m_sequence = nSessionId;
    pMsg->m_retVal = nRetVal;
    pMsg->m_nTalkType = 0;
    std::memset(pMsg->m_szReserved, 0, sizeof(pMsg->m_szReserved));
    pMsg->m_nAudioType = nValue1;
    pMsg->m_nBitsPerSam = nValue2;
    pMsg->m_nSamPerSec = nValue3;
}

Plexa::StopTalkMsg* SimMakeStopResult(int32_t nSessionId, int32_t nRetVal) {
    auto* pMsg = new Plexa::StopTalkMsg();
    pMsg->sessionId = nSessionId;
    pMsg->m_retVal = nRetVal;
    return pMsg;
}

Plexa::TalkExpctionMsg* SimMakeTalkException(int32_t nScope, int32_t nSessionId, int32_t nRetVal,
                                             const char* pszDevice, const char* pszDescription) {
    auto* pMsg = new Plexa::TalkExpctionMsg();
    pMsg->m_nScope = nScope;
    pMsg->sessionId = nSessionId;
    pMsg->m_retVal = nRetVal;
    tesk::TeskStr::strcpy_x(pMsg->m_szDevice, sizeof(pMsg->m_szDevice), pszDevice);
    tesk::TeskStr::strcpy_x(pMsg->m_szDescription, sizeof(pMsg->m_szDescription), pszDescription);
    return pMsg;
}

Plexa::VideoRtspDisconnectMsg* SimMakeRtspDisconnect(int32_t nSessionId, int32_t nRetVal) {
    auto* pMsg = new Plexa::VideoRtspDisconnectMsg();
    pMsg->sessionId = nSessionId;
    pMsg->m_retVal = nRetVal;
    return pMsg;
}

Plexa::PlexaCBMessage* SimMakeCommand(int32_t nCmd, int32_t nSequence, int32_t nRetVal) {
    auto* pMsg = new Plexa::PlexaCBMessage();
    pMsg->m_cmd = nCmd;
    pMsg->m_sequence = nSequence;
    pMsg->m_retVal = nRetVal;
    return pMsg;
}

namespace {

// The cast is unchecked, so T must be the exact class of msg; SimCopyMessage makes sure of that
// first.
template <class T>
Plexa::PlexaCBMessage* CopyAs(const Plexa::PlexaCBMessage& msg) {
    return new T(static_cast<const T&>(msg));
}

}  // namespace

Plexa::PlexaCBMessage* SimCopyMessage(const Plexa::PlexaCBMessage& msg) {
    // Compares exact types: a class derived from StartTalkMsg matches none of them and gives null,
    // where a dynamic_cast would accept it and the copy would lose the derived part.
    const std::type_info& type = typeid(msg);
    if (type == typeid(Plexa::PlexaCBMessage)) return CopyAs<Plexa::PlexaCBMessage>(msg);
    if (type == typeid(Plexa::StartTalkMsg)) return CopyAs<Plexa::StartTalkMsg>(msg);
    if (type == typeid(Plexa::StopTalkMsg)) return CopyAs<Plexa::StopTalkMsg>(msg);
    if (type == typeid(Plexa::TalkExpctionMsg)) return CopyAs<Plexa::TalkExpctionMsg>(msg);
    if (type == typeid(Plexa::SessionNotfiyMsg)) return CopyAs<Plexa::SessionNotfiyMsg>(msg);
    if (type == typeid(Plexa::VideoRtspDisconnectMsg)) return CopyAs<Plexa::VideoRtspDisconnectMsg>(msg);
    return nullptr;
}

}  // namespace Sim
