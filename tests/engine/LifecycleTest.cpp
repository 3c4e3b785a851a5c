// Binding to the platform, unbinding, the run status and the settings.
#include <thread>

#include <gtest/gtest.h>

#include "TestSupport.h"

namespace {

using Orvo::CVoxlaneInstance;
using Orvo::IVoxlaneComponent;
using Sim::SimRequestKind;

// Each test gets its own simulated platform and its own component, which starts out unbound, so a
// test that needs a bound engine calls Init itself. Members are destroyed in reverse order of
// declaration: m_sim stands before m_instance and therefore outlives the component that holds a
// pointer to it.
class Lifecycle : public ::testing::Test {
protected:
    // Runs after every test body, also when a failed ASSERT left it early, and while m_sim is
    // still alive. The binding is process-wide, so an engine left bound here would make Init in
    // the next test return -7002. Detaching twice does no harm: an unbound engine answers 0.
    void TearDown() override { m_pComponent->DetachComponent(); }
    Sim::SimPlatform m_sim;
    CVoxlaneInstance m_instance;
    IVoxlaneComponent* m_pComponent = m_instance.CreateVoxlaneInstance();
};

TEST_F(Lifecycle, InitBindsOnceAndRegistersTheCallbackOnce) {
    vtest::LogCapture capture;
    ASSERT_EQ(m_pComponent->Init(&m_sim), 0);
    EXPECT_EQ(m_pComponent->Init(&m_sim), 0);  // already bound: nothing changes
    EXPECT_EQ(m_sim.CallbackCount(), 1u);
    EXPECT_EQ(m_pComponent->RunStatus(), 0);
    EXPECT_EQ(capture.Find("Enter Init").size(), 1u);
    EXPECT_EQ(capture.Find("Enter Init")[0].function, "Orvo::CVoxlane::Init");
    EXPECT_EQ(capture.Find("Enter Init")[0].level, 4);

    // Init, DetachComponent, Init: a removal precedes every registration.
    ASSERT_EQ(m_pComponent->DetachComponent(), 0);
    EXPECT_EQ(m_sim.CallbackCount(), 0u);
    ASSERT_EQ(m_pComponent->Init(&m_sim), 0);
    EXPECT_EQ(m_sim.CallbackCount(), 1u);
    // Only the two callback kinds are kept, so other requests that Init makes to the platform
    // cannot disturb the comparison of the order.
    std::vector<SimRequestKind> vecKinds;
    for (const auto& r : m_sim.Requests()) {
        if (r.kind == SimRequestKind::AddCallback || r.kind == SimRequestKind::RemoveCallback) vecKinds.push_back(r.kind);
    }
    // Traced: the first Init gives remove and add, DetachComponent gives remove, the second Init
    // gives remove and add again, five entries in all. The repeated Init near the top adds none,
    // because it found the engine already bound.
    const std::vector<SimRequestKind> vecExpected = {SimRequestKind::RemoveCallback, SimRequestKind::AddCallback,
                                                     SimRequestKind::RemoveCallback, SimRequestKind::RemoveCallback,
                                                     SimRequestKind::AddCallback};
    EXPECT_EQ(vecKinds, vecExpected);
    EXPECT_EQ(m_pComponent->RunStatus(), 0);
}

TEST_F(Lifecycle, FailedInitLeavesTheEngineUnboundSoALaterInitBinds) {
    vtest::LogCapture capture;
    // Straight to the engine (the facade refuses a null interface itself): no talk module.
    m_sim.SetModuleAvailable(5, false);
    // The two codes tell different things: -7003 is the answer of Init to the missing module,
    // while -7002 from RunStatus below says that the engine is still unbound.
    EXPECT_EQ(m_pComponent->Init(&m_sim), -7003);
    EXPECT_TRUE(capture.Has("Init failed,reason: funcmdl = NULL", 6));
    EXPECT_EQ(m_pComponent->RunStatus(), -7002);
    // The failed Init leaves no registration behind, so the successful retry ends with a count of
    // exactly one.
    EXPECT_EQ(m_sim.CallbackCount(), 0u);

    m_sim.SetModuleAvailable(5, true);
    EXPECT_EQ(m_pComponent->Init(&m_sim), 0);
    EXPECT_EQ(m_pComponent->RunStatus(), 0);
    EXPECT_EQ(m_sim.CallbackCount(), 1u);
}

TEST_F(Lifecycle, MissingExtraModuleIsNoFailure) {
    // Unlike module 5 in the previous test, module 16 is optional: Init succeeds without it, and
    // its absence shows only when UploadTalklog needs it.
    m_sim.SetModuleAvailable(16, false);
    EXPECT_EQ(m_pComponent->Init(&m_sim), 0);
    vtest::FakeClient client;
    // The client component is in place before the upload, so the -1 below cannot be put down to a
    // missing client.
    ASSERT_EQ(m_pComponent->SetClientComponent(&client), 0);
    EXPECT_EQ(m_pComponent->UploadTalklog(1, 2, 3, 4, 5, 6, 7, 8, 9), -1);
}

TEST_F(Lifecycle, OnlyOneEngineOfTheProcessIsBound) {
    ASSERT_EQ(m_pComponent->Init(&m_sim), 0);
    CVoxlaneInstance other;
    IVoxlaneComponent* pOther = other.CreateVoxlaneInstance();
    {
        // The capture covers just this one Init, in a block of its own.
        vtest::LogCapture capture;
        EXPECT_EQ(pOther->Init(&m_sim), -7002);
        EXPECT_TRUE(capture.Has("Init failed,reason: another component is bound", 6));
    }
    EXPECT_EQ(pOther->RunStatus(), -7002);
    EXPECT_EQ(pOther->DetachComponent(), 0);  // does not unbind the first
    EXPECT_EQ(m_pComponent->RunStatus(), 0);
    // Asking again after the detach above proves that an engine which never held the binding
    // cannot release it for the holder.
    EXPECT_EQ(pOther->Init(&m_sim), -7002);

    ASSERT_EQ(m_pComponent->DetachComponent(), 0);
    // The binding is free only once its holder has detached; then the same call that failed twice
    // succeeds.
    EXPECT_EQ(pOther->Init(&m_sim), 0);
    // TearDown detaches only m_pComponent, so the second engine has to give the binding back here.
    pOther->DetachComponent();
}

TEST_F(Lifecycle, RunStatusBeforeInitLogsBothReasons) {
    vtest::LogCapture capture;
    EXPECT_EQ(m_pComponent->RunStatus(), -7002);
    const auto lines = capture.Lines();
    // Both conditions are reported: the missing interface does not end the check before the thread
    // has been looked at.
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].message, "RunStatus:: m_plexaRealInterface is NULL");
    EXPECT_EQ(lines[1].message, "RunStatus:: thread is not running");
    EXPECT_EQ(lines[0].level, 6);
    EXPECT_EQ(lines[1].function, "Orvo::CVoxlane::RunStatus");
}

TEST_F(Lifecycle, DetachBeforeAnyInitAndDetachWhileTalking) {
    EXPECT_EQ(m_pComponent->DetachComponent(), 0);
    ASSERT_EQ(m_pComponent->Init(&m_sim), 0);
    vtest::RecordingListener listener;
    ASSERT_EQ(m_pComponent->AddListen(&listener, -1), 0);
    const int nSession = m_pComponent->StartTalk("cam", 1, 1, 0, 0);
    // Gives the worker time to file the session's record, so that the detach below has a table
    // entry to remove.
    vtest::Settle();
    ASSERT_EQ(m_pComponent->RunStatus(), 1);

    EXPECT_EQ(m_pComponent->DetachComponent(), 0);
    EXPECT_EQ(m_pComponent->GetSdkAudioUser(), nullptr);
    ASSERT_EQ(m_pComponent->Init(&m_sim), 0);
    EXPECT_EQ(m_pComponent->RunStatus(), 0);
    // The code matters here: an unbound engine would answer -7001, so -7002 says that the engine
    // is bound but knows no session for the camera.
    EXPECT_EQ(m_pComponent->StopTalk("cam", 1), -7002);  // the table was emptied
    m_sim.DeliverStartResult(nSession, 0);               // the old session is forgotten
    vtest::Settle();
    EXPECT_TRUE(listener.Events().empty());              // the listener table was emptied too
    // A start is refused with -7002 while a talk is running, so a session id here shows that the
    // interrupted talk no longer counts as running.
    EXPECT_GE(m_pComponent->StartTalk("cam", 1, 1, 0, 0), 0);
}

TEST_F(Lifecycle, DetachFromInsideAListenerIsRefused) {
    ASSERT_EQ(m_pComponent->Init(&m_sim), 0);
    vtest::RecordingListener listener;
    ASSERT_EQ(m_pComponent->AddListen(&listener, -1), 0);
    // The results start at 0, the success value, so a callback that never ran would fail the
    // checks for -7002.
    int nDetach = 0, nAdd = 0, nDelete = 0;
    vtest::RecordingListener other;
    // The three calls that change the binding or the listener table are all tried from within one
    // notification. They must come back with a refusal at once and must not be carried out later
    // either.
    listener.m_onEvent = [&](const vtest::ListenerEvent&) {
        nDetach = m_pComponent->DetachComponent();
        nAdd = m_pComponent->AddListen(&other, -1);
        nDelete = m_pComponent->DeleteListen(&listener, -1);
    };
    vtest::LogCapture capture;
    const int nSession = m_pComponent->StartTalk("cam", 1, 1, 0, 0);
    vtest::Settle();
    m_sim.DeliverStartResult(nSession, 0);
    vtest::Settle();
    EXPECT_EQ(nDetach, -7002);
    EXPECT_EQ(nAdd, -7002);
    EXPECT_EQ(nDelete, -7002);
    EXPECT_TRUE(capture.Has("DetachComponent failed,reason: called from a listener callback", 6));
    EXPECT_TRUE(capture.Has("AddListen failed,reason: called from a listener callback", 6));
    EXPECT_TRUE(capture.Has("DeleteListen failed,reason: called from a listener callback", 6));
    // Nothing changed: still bound, the listener still registered, the other one not.
    EXPECT_EQ(m_pComponent->RunStatus(), 1);
    EXPECT_EQ(m_pComponent->DeleteListen(&listener, -1), 0);
    // Deleting an unregistered listener gives -7001, which proves that the refused AddListen left
    // no entry.
    EXPECT_EQ(m_pComponent->DeleteListen(&other, -1), -7001);
}

TEST_F(Lifecycle, MediaSettingsAreCheckedAndSurviveDetach) {
    struct Case {
        int nProtocol;
        int nResult;
    };
    int nType = 0, nBits = 0, nRate = 0;
    // No Init has run yet: the media settings can be read and changed on an unbound component.
    ASSERT_EQ(m_pComponent->GetDefaultMediaTran(&nType, &nBits, &nRate), 0);
    EXPECT_EQ(nType, 1);
    EXPECT_EQ(nBits, 16);
    EXPECT_EQ(nRate, 8000);
    // Only 0, 1 and 2 are accepted. The refused values come first and the last accepted one is 2,
    // so the values read back after the loop must be those of case 2.
    for (const Case& c : {Case{3, -7002}, Case{-1, -7002}, Case{0, 0}, Case{1, 0}, Case{2, 0}}) {
        SCOPED_TRACE(c.nProtocol);
        vtest::LogCapture capture;
        // Type and rate vary with the protocol so that every case leaves its own trace: protocol 2
        // stores 7 + 2 = 9 and 800 + 2 = 802.
        EXPECT_EQ(m_pComponent->SetDefaultMediaTran(c.nProtocol, 7 + c.nProtocol, 8, 800 + c.nProtocol), c.nResult);
        EXPECT_EQ(capture.Has("Enter SetDefaultMediaTran,protocoltype = " + std::to_string(c.nProtocol) +
                                  ",datatype = " + std::to_string(7 + c.nProtocol), 4), true);
        // The reason must appear exactly when the call is refused, so an accepted value may not
        // log it.
        EXPECT_EQ(capture.Has("SetDefaultMediaTran failed,reason: protocoltype>=Media_Protocol_END||"
                              "protocoltype<Media_Protocol_Auto ", 6), c.nResult != 0);
    }
    ASSERT_EQ(m_pComponent->GetDefaultMediaTran(&nType, &nBits, &nRate), 0);
    EXPECT_EQ(nType, 9);
    EXPECT_EQ(nBits, 8);
    EXPECT_EQ(nRate, 802);

    // The protocol goes into every start request; the settings outlive DetachComponent.
    ASSERT_EQ(m_pComponent->SetAutoAdjust(true), 0);
    ASSERT_EQ(m_pComponent->SetTalkOrBroadCastModule(5), 0);
    // The settings are made while unbound, then a detach and a new Init follow before the start,
    // so the request below shows that neither of them resets the values to 1, 16 and 8000.
    m_pComponent->DetachComponent();
    ASSERT_EQ(m_pComponent->Init(&m_sim), 0);
    m_pComponent->StartTalk("cam", 1, 1, 0, 0);
    const auto vecStarts = m_sim.Requests(SimRequestKind::StartTalk);
    ASSERT_EQ(vecStarts.size(), 1u);
    EXPECT_EQ(vecStarts[0].mediaProtocol, 2);
    EXPECT_EQ(vecStarts[0].audioType, 9);
    EXPECT_EQ(vecStarts[0].bitsPerSam, 8);
    EXPECT_EQ(vecStarts[0].samPerSec, 802);
    bool bAuto = false;
    unsigned char nModule = 0;
    EXPECT_EQ(m_pComponent->GetAutoAdjust(&bAuto), 0);
    EXPECT_TRUE(bAuto);
    EXPECT_EQ(m_pComponent->GetTalkOrBroadCastModule(&nModule), 0);
    EXPECT_EQ(nModule, 5);
}

TEST_F(Lifecycle, GettersRefuseNullOutputs) {
    int n = 0;
    EXPECT_EQ(m_pComponent->GetDefaultMediaTran(nullptr, &n, &n), -7001);
    EXPECT_EQ(m_pComponent->GetDefaultMediaTran(&n, &n, nullptr), -7001);
    // A refused call writes nothing, even where only the last pointer is null and the first two
    // could have been filled.
    EXPECT_EQ(n, 0);
    EXPECT_EQ(m_pComponent->GetAutoAdjust(nullptr), -7001);
    EXPECT_EQ(m_pComponent->GetTalkOrBroadCastModule(nullptr), -7001);
    // The null check comes before the lookup: session 1 has no recorded result, which with a valid
    // pointer would give -1.
    EXPECT_EQ(m_pComponent->GetCurSoundTalkResult(1, nullptr), -7001);
}

TEST_F(Lifecycle, UnknownAndReservedMessagesAreDropped) {
    ASSERT_EQ(m_pComponent->Init(&m_sim), 0);
    vtest::RecordingListener listener;
    ASSERT_EQ(m_pComponent->AddListen(&listener, -1), 0);
    const int nSession = m_pComponent->StartTalk("cam", 1, 1, 0, 0);
    vtest::Settle();
    // Capturing begins after the start has settled, so the lines belong to the deliveries below.
    vtest::LogCapture capture;
    // Platform messages under the engine's own types never pass as the engine's own.
    for (int nCmd : {999, 500, 6001, 6005, 6009, 6011}) m_sim.DeliverCommand(nCmd, nSession, 0);
    m_sim.DeliverNull();
    vtest::Settle();
    EXPECT_TRUE(capture.Has("Enter PlexaCallback,cbMsg->m_cmd =999,m_retVal = 0,m_sequence = " + std::to_string(nSession), 4));
    for (int nCmd : {6001, 6005, 6009, 6011}) {
        EXPECT_TRUE(capture.Has("PlexaCallback failed,reason: reserved m_cmd = " + std::to_string(nCmd) + " dropped", 6));
    }
    EXPECT_TRUE(capture.Has("PlexaCallback failed,reason: cbMsg = NULL ", 6));
    EXPECT_TRUE(listener.Events().empty());
    EXPECT_EQ(m_pComponent->RunStatus(), 1);
    EXPECT_EQ(m_pComponent->GetTalkCamID(), "cam");  // the record is still filed
}

TEST_F(Lifecycle, AudioValuesComeFromTheTalkModule) {
    // Before Init there is no user pointer to hand out.
    EXPECT_EQ(m_pComponent->GetSdkAudioUser(), nullptr);
    ASSERT_EQ(m_pComponent->Init(&m_sim), 0);
    EXPECT_EQ(m_pComponent->GetSdkAudioCallback(), m_sim.AudioCallbackValue());
    int* pUser = m_pComponent->GetSdkAudioUser();
    ASSERT_NE(pUser, nullptr);
    EXPECT_EQ(*pUser, 0);
    const auto vecAudio = m_sim.Requests(SimRequestKind::GetAudioCallback);
    // Exactly one request although both getters were called: the values are fetched from the
    // platform once and then kept.
    ASSERT_EQ(vecAudio.size(), 1u);
    // The pointer given to the platform is the very one the getter returns, so both sides work on
    // the same integer.
    EXPECT_EQ(vecAudio[0].audioUser, pUser);
    m_pComponent->DetachComponent();
    // The detach clears the user pointer but leaves the callback value, so the two getters differ
    // from here on.
    EXPECT_EQ(m_pComponent->GetSdkAudioUser(), nullptr);
    EXPECT_EQ(m_pComponent->GetSdkAudioCallback(), m_sim.AudioCallbackValue());  // kept
}

}  // namespace
