// The factory: one component per instance, one owner per component.
#include <gtest/gtest.h>

#include "TestSupport.h"

namespace {

using Orvo::CVoxlaneInstance;
using Orvo::IVoxlaneComponent;

TEST(Factory, CreatesOneComponentPerInstance) {
    CVoxlaneInstance instance;
    IVoxlaneComponent* pFirst = instance.CreateVoxlaneInstance();
    ASSERT_NE(pFirst, nullptr);
    EXPECT_EQ(instance.CreateVoxlaneInstance(), pFirst);
}

// An instance never asked for its component makes none: its destruction tears nothing down (a
// component made and destroyed logs its teardown) and leaves the process's binding free.
TEST(Factory, DestroyingAnInstanceNeverCreatedDoesNothing) {
    vtest::LogCapture capture;
    { CVoxlaneInstance instance; }
    EXPECT_TRUE(capture.Lines().empty()) << capture.Lines().front().message;
    Sim::SimPlatform sim;
    CVoxlaneInstance next;
    EXPECT_EQ(next.CreateVoxlaneInstance()->Init(&sim), 0);
    next.CreateVoxlaneInstance()->DetachComponent();
}

TEST(Factory, CopiesNeverShareAComponent) {
    CVoxlaneInstance original;
    IVoxlaneComponent* pOriginal = original.CreateVoxlaneInstance();
    {
        CVoxlaneInstance copy(original);  // owns nothing: makes its own on demand
        IVoxlaneComponent* pCopy = copy.CreateVoxlaneInstance();
        ASSERT_NE(pCopy, nullptr);
        EXPECT_NE(pCopy, pOriginal);

        CVoxlaneInstance assigned;
        IVoxlaneComponent* pAssigned = assigned.CreateVoxlaneInstance();
        assigned = original;  // keeps its own component
        EXPECT_EQ(assigned.CreateVoxlaneInstance(), pAssigned);
    }
    // The copies are gone; the original's component is untouched and still works.
    EXPECT_EQ(original.CreateVoxlaneInstance(), pOriginal);
    EXPECT_EQ(pOriginal->SetReGetStreamTime(100), 0);
}

TEST(Factory, DestroyingABoundInstanceUnbindsIt) {
    Sim::SimPlatform sim;
    {
        CVoxlaneInstance instance;
        ASSERT_EQ(instance.CreateVoxlaneInstance()->Init(&sim), 0);
        EXPECT_EQ(sim.CallbackCount(), 1u);
    }
    // No callback pair is left pointing at the destroyed engine, and a new one can bind.
    EXPECT_EQ(sim.CallbackCount(), 0u);
    CVoxlaneInstance next;
    EXPECT_EQ(next.CreateVoxlaneInstance()->Init(&sim), 0);
    EXPECT_EQ(next.CreateVoxlaneInstance()->RunStatus(), 0);
    next.CreateVoxlaneInstance()->DetachComponent();
}

TEST(Factory, ReservedListenerSlotIsNeverCalled) {
    Sim::SimPlatform sim;
    CVoxlaneInstance instance;
    IVoxlaneComponent* pComponent = instance.CreateVoxlaneInstance();
    vtest::RecordingListener listener;
    ASSERT_EQ(pComponent->Init(&sim), 0);
    ASSERT_EQ(pComponent->AddListen(&listener, -1), 0);
    const int nSession = pComponent->StartTalk("cam", 1, 1, 0, 0);
    vtest::Settle();
    sim.DeliverStartResult(nSession, 0);
    sim.DeliverRtspDisconnect(nSession, -3);
    vtest::Settle();
    EXPECT_EQ(listener.Events().size(), 2u);
    EXPECT_FALSE(listener.m_bReservedCalled);
    pComponent->DetachComponent();
}

}  // namespace
