// The engine's time limits and caps, one constant per rule. Platform clock units are those of
// PlexaTime::GetTime, used as plain numbers.
#pragma once

#include <cstddef>
#include <cstdint>

namespace Orvo {

// A talk session still unconfirmed this long after its start request returned is stopped and
// dropped by the re-get pass; a session whose accepted stop got no answer within as long ends.
constexpr int64_t kConfirmTimeout = 10000;

// A result held for a record still to be filed (CVoxlaneHeldResults.cpp) is dropped once it has
// waited as long as the confirm timeout.
constexpr int64_t kHoldAge = kConfirmTimeout;

// At most this many results are held at once (the oldest goes first beyond it).
constexpr size_t kMaxHeld = 4096;

}  // namespace Orvo
