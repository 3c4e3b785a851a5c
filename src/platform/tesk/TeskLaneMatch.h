// Which of the queue's eight lanes hold a ticket: a bit per lane whose known ticket equals it.
// Every lane is compared, no early way out: which lane holds the next ticket is the producers'
// interleaving, and a search that stops at the first match mispredicts its branch most times.
// (Eight plain compares: an SSE2 form of two four-ticket compares gained nothing measurable over
// them, and the 32-bit Windows build has only these.)
//
// Internal to the base library (the queue's consumer end and its test). Threading: pure functions.
#pragma once

#include <cstdint>

namespace tesk {

constexpr unsigned kTeskLaneCount = 8;

inline uint32_t TeskLanesHolding(const uint32_t* anTicket, uint32_t nTicket) {
    uint32_t nMask = 0;
    for (unsigned i = 0; i < kTeskLaneCount; ++i) nMask |= static_cast<uint32_t>(anTicket[i] == nTicket) << i;
    return nMask;
}

}  // namespace tesk
