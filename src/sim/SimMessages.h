// Builders of the platform messages the simulated platform delivers. Each returns a new message
// (count 0); the deliverer holds it in a TeskRefPtr for the length of the delivery.
#pragma once

#include <cstdint>

#include "plexa/PlexaMessages.h"

namespace Sim {

Plexa::StartTalkMsg* SimMakeStartResult(int32_t nSessionId, int32_t nRetVal, int32_t nValue1, int32_t nValue2,
                                        int32_t nValue3);
// Fills a start result again, every field as SimMakeStartResult sets it; only for one nobody
// else holds (count at most 1).
void SimRefillStartResult(Plexa::StartTalkMsg* pMsg, int32_t nSessionId, int32_t nRetVal, int32_t nValue1,
                          int32_t nValue2, int32_t nValue3);
Plexa::StopTalkMsg* SimMakeStopResult(int32_t nSessionId, int32_t nRetVal);
// The texts are copied bounded by their fields (64 and 1024 bytes, always NUL-terminated); null
// texts copy as "".
Plexa::TalkExpctionMsg* SimMakeTalkException(int32_t nScope, int32_t nSessionId, int32_t nRetVal,
                                             const char* pszDevice, const char* pszDescription);
Plexa::VideoRtspDisconnectMsg* SimMakeRtspDisconnect(int32_t nSessionId, int32_t nRetVal);
Plexa::PlexaCBMessage* SimMakeCommand(int32_t nCmd, int32_t nSequence, int32_t nRetVal);
// A copy of msg of the same class, or null when msg is of a class the platform does not know.
Plexa::PlexaCBMessage* SimCopyMessage(const Plexa::PlexaCBMessage& msg);

}  // namespace Sim
