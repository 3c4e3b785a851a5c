// The factory's lazy component: an instance never asked for its component makes none, so that
// making and destroying one allocates nothing and frees nothing.
#include <gtest/gtest.h>

#include "BenchProbes.h"
#include "voxlane/Voxlane.h"

namespace {

TEST(FactoryAllocation, AnInstanceNeverAskedForItsComponentAllocatesNothing) {
    bench::StartCountingAllocations();
    { Orvo::CVoxlaneInstance instance; }
    EXPECT_EQ(bench::StopCountingAllocations(), 0u);
    // Asked once, it makes its component (the count is live).
    bench::StartCountingAllocations();
    {
        Orvo::CVoxlaneInstance instance;
        ASSERT_NE(instance.CreateVoxlaneInstance(), nullptr);
    }
    EXPECT_GT(bench::StopCountingAllocations(), 0u);
}

}  // namespace
