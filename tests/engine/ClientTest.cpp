// The client component, the talk-log upload and the sound-talk results.
#include <gtest/gtest.h>

#include "TestSupport.h"

namespace {

using Sim::SimRequestKind;
using vtest::Settle;

class Client : public vtest::ComponentTest {};

TEST_F(Client, UploadSendsTheClientsFirstFieldAndTheNineValues) {
    vtest::FakeClient client;
    EXPECT_EQ(m_pComponent->UploadTalklog(1, 2, 3, 4, 5, 6, 7, 8, 9), -1);  // no client component
    EXPECT_EQ(m_pComponent->SetClientComponent(&client), 0);
    EXPECT_EQ(m_pComponent->SetClientComponent(nullptr), -1);  // the stored one stays
    EXPECT_EQ(m_pComponent->UploadTalklog(1, 2, 3, 4, 5, 6, 7, 0, 9), -1);  // eighth is 0
    EXPECT_EQ(client.m_nCalls, 0);

    m_sim.PushResult(SimRequestKind::SendTalkLog, -33);
    EXPECT_EQ(m_pComponent->UploadTalklog(1, 2, 3, 4, 5, 6, 7, 8, 9), -33);  // the platform's result
    EXPECT_EQ(client.m_nCalls, 1);
    const auto vecLogs = m_sim.Requests(SimRequestKind::SendTalkLog);
    ASSERT_EQ(vecLogs.size(), 1u);
    const int32_t nExpected[10] = {42, 1, 2, 3, 4, 5, 6, 7, 8, 9};
    for (int i = 0; i < 10; ++i) EXPECT_EQ(vecLogs[0].values[i], nExpected[i]) << i;

    // After DetachComponent (and before Init) there is nothing to upload through.
    m_pComponent->DetachComponent();
    EXPECT_EQ(m_pComponent->SetClientComponent(&client), 0);
    EXPECT_EQ(m_pComponent->UploadTalklog(1, 2, 3, 4, 5, 6, 7, 8, 9), -1);
    EXPECT_EQ(client.m_nCalls, 1);
}

TEST_F(Client, SoundTalkResultsLastUntilDetach) {
    m_sim.PushResult(SimRequestKind::StartTalk, 4);
    StartFiledTalk("cam");
    m_sim.DeliverStartResult(4, 17);
    Settle();
    int nResult = 0;
    ASSERT_EQ(m_pComponent->GetCurSoundTalkResult(4, &nResult), 0);
    EXPECT_EQ(nResult, 17);
    // A later failure of the same session id overwrites it; the entry outlives the session.
    m_sim.PushResult(SimRequestKind::StartTalk, 4);
    StartFiledTalk("cam");
    m_sim.DeliverStartResult(4, 18);
    Settle();
    ASSERT_EQ(m_pComponent->GetCurSoundTalkResult(4, &nResult), 0);
    EXPECT_EQ(nResult, 18);

    m_pComponent->DetachComponent();
    nResult = 0;
    EXPECT_EQ(m_pComponent->GetCurSoundTalkResult(4, &nResult), -1);
    EXPECT_EQ(nResult, 0);
}

}  // namespace
