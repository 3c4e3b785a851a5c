// Which of the queue's eight lanes hold a ticket: a bit per lane whose known ticket equals it.
// Two ways, the same answer (tests/tesk compares them): eight scalar compares, the only way where
// SSE2 is missing (the 32-bit Windows build), and two SSE2 compares of four tickets each. Every
// lane is compared, no early way out: which lane holds the next ticket is the producers'
// interleaving, and a search that stops at the first match mispredicts its branch most times.
//
// Internal to the base library (the queue's consumer end and its test). Threading: pure functions.
#pragma once

#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace tesk {

constexpr unsigned kTeskLaneCount = 8;

inline uint32_t TeskLanesHoldingScalar(const uint32_t* anTicket, uint32_t nTicket) {
    uint32_t nMask = 0;
    for (unsigned i = 0; i < kTeskLaneCount; ++i) nMask |= static_cast<uint32_t>(anTicket[i] == nTicket) << i;
    return nMask;
}

#if defined(__SSE2__)
// anTicket: 16-byte aligned.
inline uint32_t TeskLanesHoldingSse2(const uint32_t* anTicket, uint32_t nTicket) {
    static_assert(kTeskLaneCount == 8, "two vectors of four tickets");
    const __m128i nWanted = _mm_set1_epi32(static_cast<int>(nTicket));
    const auto* pTickets = reinterpret_cast<const __m128i*>(anTicket);
    const int nLow = _mm_movemask_ps(_mm_castsi128_ps(_mm_cmpeq_epi32(_mm_load_si128(pTickets), nWanted)));
    const int nHigh = _mm_movemask_ps(_mm_castsi128_ps(_mm_cmpeq_epi32(_mm_load_si128(pTickets + 1), nWanted)));
    return static_cast<uint32_t>(nLow) | (static_cast<uint32_t>(nHigh) << 4);
}
#endif

// The way this build takes.
inline uint32_t TeskLanesHolding(const uint32_t* anTicket, uint32_t nTicket) {
#if defined(__SSE2__)
    return TeskLanesHoldingSse2(anTicket, nTicket);
#else
    return TeskLanesHoldingScalar(anTicket, nTicket);
#endif
}

}  // namespace tesk
