// The queue's lane compare finds every lane holding a ticket, the tickets' top bit and duplicates
// included.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>

#include "TeskLaneMatch.h"

namespace {

using tesk::kTeskLaneCount;

struct Tickets {
    uint32_t an[kTeskLaneCount];
};

void ExpectLanes(const Tickets& tickets, uint32_t nTicket, uint32_t nExpected) {
    EXPECT_EQ(tesk::TeskLanesHolding(tickets.an, nTicket), nExpected) << "ticket " << nTicket;
}

TEST(TeskLaneMatch, FindsEveryLaneHoldingTheTicket) {
    Tickets tickets{};
    ExpectLanes(tickets, 0, 0xFFu);  // every lane zero
    ExpectLanes(tickets, 1, 0);
    for (unsigned nLane = 0; nLane < kTeskLaneCount; ++nLane) {
        SCOPED_TRACE(nLane);
        Tickets one{};
        for (unsigned i = 0; i < kTeskLaneCount; ++i) one.an[i] = 100 + i;
        one.an[nLane] = 0x80000000u + nLane;  // the top bit set: a signed compare would still match
        ExpectLanes(one, 0x80000000u + nLane, 1u << nLane);
        ExpectLanes(one, 100 + nLane, 0);
        one.an[nLane] = 0xFFFFFFFFu;
        ExpectLanes(one, 0xFFFFFFFFu, 1u << nLane);
    }
    // Tickets from a small range, so that lanes often share one.
    std::mt19937 random(20270104);
    for (int nRound = 0; nRound < 20000; ++nRound) {
        const uint32_t nBase = static_cast<uint32_t>(random());
        for (uint32_t& n : tickets.an) n = nBase + random() % 4;
        const uint32_t nTicket = nBase + random() % 5;
        uint32_t nExpected = 0;
        for (unsigned i = 0; i < kTeskLaneCount; ++i) {
            if (tickets.an[i] == nTicket) nExpected |= 1u << i;
        }
        ExpectLanes(tickets, nTicket, nExpected);
        if (HasFailure()) break;
    }
}

}  // namespace
