// The facade's own checks: a missing engine, and the arguments of Init and DeleteListen.
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "TestSupport.h"
#include "component/CVoxlaneOperation.h"

namespace {

using Orvo::CVoxlaneOperation;

// Runs the facade without an engine, or with one the test hands it, and compares return values and
// captured log lines. Most operations go through one table: each row holds a call, the single line
// it must log and the value it must give, and one loop plays every row against a fresh facade.
// Rows with output arguments point them at shared globals, whose starting values are checked after
// the loop. Init and DeleteListen have a test of their own because they also check an argument and
// can log two lines per call. The last test uses a default-built facade to see a null listener
// answered further down.
struct NullEngineCase {
    // Serves as the trace label and as the end of the expected function name, so it must match the
    // method's spelling exactly.
    const char* pszOperation;
    // The whole message, spelled out per row instead of built from pszOperation, because the
    // wording isn't uniform: the GetCurSoundTalkResult row starts with "[BASE] ".
    std::string strText;
    std::function<int(CVoxlaneOperation&)> call;
    // Usually -7001. The three getters that return no error code are folded to an int by their
    // lambda, with 0 for the empty answer: an empty GetTalkCamID() gives 0, any other text gives
    // 1.
    int nResult;
};

// Output target for several rows, at namespace scope because the lambdas capture nothing. 77 is
// only a marker: if a call stored anything else here, the check after the loop would see it.
int g_nOut = 77;
// Starts as true so that a false written as a default would be noticed.
bool g_bOut = true;
unsigned char g_cOut = 9;

// AddListen and SetClientComponent are given null arguments here and still expect the engine's
// line, which pins down that the missing engine is reported and the argument is not. A new
// operation of this kind needs only a new row.
const NullEngineCase kCases[] = {
    {"SetReGetStreamTime", "SetReGetStreamTime:: m_Voxlane is NULL", [](CVoxlaneOperation& op) { return op.SetReGetStreamTime(10); }, -7001},
    {"SetDefaultMediaTran", "SetDefaultMediaTran:: m_Voxlane is NULL", [](CVoxlaneOperation& op) { return op.SetDefaultMediaTran(1, 1, 16, 8000); }, -7001},
    {"GetDefaultMediaTran", "GetDefaultMediaTran:: m_Voxlane is NULL", [](CVoxlaneOperation& op) { return op.GetDefaultMediaTran(&g_nOut, &g_nOut, &g_nOut); }, -7001},
    {"SetAutoAdjust", "SetAutoAdjust:: m_Voxlane is NULL", [](CVoxlaneOperation& op) { return op.SetAutoAdjust(true); }, -7001},
    {"GetAutoAdjust", "GetAutoAdjust:: m_Voxlane is NULL", [](CVoxlaneOperation& op) { return op.GetAutoAdjust(&g_bOut); }, -7001},
    {"StartTalk", "StartTalk:: m_Voxlane is NULL", [](CVoxlaneOperation& op) { return op.StartTalk("cam", 1, 1, 0, 0); }, -7001},
    {"StopTalk", "StopTalk:: m_Voxlane is NULL", [](CVoxlaneOperation& op) { return op.StopTalk("cam", 1); }, -7001},
    {"AddListen", "AddListen:: m_Voxlane is NULL", [](CVoxlaneOperation& op) { return op.AddListen(nullptr, -1); }, -7001},
    {"RunStatus", "RunStatus:: m_Voxlane is NULL", [](CVoxlaneOperation& op) { return op.RunStatus(); }, -7001},
    {"PauseTalk", "PauseTalk:: m_Voxlane is NULL", [](CVoxlaneOperation& op) { return op.PauseTalk(1); }, -7001},
    {"ResumeTalk", "ResumeTalk:: m_Voxlane is NULL", [](CVoxlaneOperation& op) { return op.ResumeTalk(1); }, -7001},
    {"GetTalkCamID", "GetTalkCamID:: m_Voxlane is NULL", [](CVoxlaneOperation& op) { return op.GetTalkCamID().empty() ? 0 : 1; }, 0},
    {"GetSdkAudioCallback", "GetSdkAudioCallback:: m_Voxlane is NULL", [](CVoxlaneOperation& op) { return static_cast<int>(op.GetSdkAudioCallback()); }, 0},
    {"GetSdkAudioUser", "GetSdkAudioUser:: m_Voxlane is NULL", [](CVoxlaneOperation& op) { return op.GetSdkAudioUser() == nullptr ? 0 : 1; }, 0},
    {"AddBroadCastCam", "AddBroadCastCam:: m_Voxlane is NULL", [](CVoxlaneOperation& op) { return op.AddBroadCastCam("cam", 1); }, -7001},
    {"DelBroadCastCam", "DelBroadCastCam:: m_Voxlane is NULL", [](CVoxlaneOperation& op) { return op.DelBroadCastCam("cam"); }, -7001},
    {"ClearBroadCastCam", "ClearBroadCastCam:: m_Voxlane is NULL", [](CVoxlaneOperation& op) { return op.ClearBroadCastCam(); }, -7001},
    {"StartBroadCast", "StartBroadCast:: m_Voxlane is NULL", [](CVoxlaneOperation& op) { return op.StartBroadCast(1, 0, 0); }, -7001},
    {"StopBroadCast", "StopBroadCast:: m_Voxlane is NULL", [](CVoxlaneOperation& op) { return op.StopBroadCast(); }, -7001},
    {"DetachComponent", "DetachComponent:: m_Voxlane is NULL", [](CVoxlaneOperation& op) { return op.DetachComponent(); }, -7001},
    {"StartDevToDevTalk", "StartDevToDevTalk:: m_Voxlane is NULL", [](CVoxlaneOperation& op) { return op.StartDevToDevTalk("a", "b", &g_nOut, &g_nOut, 0); }, -7001},
    {"StopDevToDevTalk", "StopDevToDevTalk:: m_Voxlane is NULL", [](CVoxlaneOperation& op) { return op.StopDevToDevTalk("a", "b"); }, -7001},
    {"SetClientComponent", "SetClientComponent:: m_Voxlane is NULL", [](CVoxlaneOperation& op) { return op.SetClientComponent(nullptr); }, -7001},
    {"UploadTalklog", "UploadTalklog:: m_Voxlane is NULL", [](CVoxlaneOperation& op) { return op.UploadTalklog(1, 2, 3, 4, 5, 6, 7, 8, 9); }, -7001},
    {"SetTalkOrBroadCastModule", "SetTalkOrBroadCastModule:: m_Voxlane is NULL", [](CVoxlaneOperation& op) { return op.SetTalkOrBroadCastModule(2); }, -7001},
    {"GetTalkOrBroadCastModule", "GetTalkOrBroadCastModule:: m_Voxlane is NULL", [](CVoxlaneOperation& op) { return op.GetTalkOrBroadCastModule(&g_cOut); }, -7001},
    {"GetCurSoundTalkResult", "[BASE] GetCurSoundTalkResult:: m_Voxlane is NULL", [](CVoxlaneOperation& op) { return op.GetCurSoundTalkResult(1, &g_nOut); }, -7001},
};

TEST(Facade, EveryOperationWithoutEngineLogsItsLineAndFails) {
    for (const NullEngineCase& c : kCases) {
        SCOPED_TRACE(c.pszOperation);
        // Created before the facade, so a line logged during construction would also count towards
        // the single line allowed below.
        vtest::LogCapture capture;
        // The explicit null is what leaves the facade without an engine; the default constructor,
        // used in the last test, does not.
        CVoxlaneOperation op(nullptr);
        EXPECT_EQ(c.call(op), c.nResult);
        const auto lines = capture.Lines();
        // Has to be an ASSERT because lines[0] is read next. A failure leaves the whole test, so
        // the remaining rows and the checks on the globals don't run.
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0].message, c.strText);
        EXPECT_EQ(lines[0].level, 6);
        // The function name is fully qualified, for example "Orvo::CVoxlaneOperation::StopTalk"
        // for the StopTalk row.
        EXPECT_EQ(lines[0].function, std::string("Orvo::CVoxlaneOperation::") + c.pszOperation);
        EXPECT_EQ(lines[0].module, "");
        EXPECT_EQ(lines[0].file, "CVoxlaneOperation.cpp");
    }
    // Output locations are never written without an engine.
    EXPECT_EQ(g_nOut, 77);
    EXPECT_TRUE(g_bOut);
    EXPECT_EQ(g_cOut, 9);
}

// Both calls return -7001 whichever check fails, so only the order of the log lines shows which
// check comes first. With nothing supplied, Init reports its argument and then the engine, while
// DeleteListen reports the engine and then its argument. Both lines appear, so the first failed
// check doesn't keep the second from logging.
TEST(Facade, InitAndDeleteListenCheckTheirArgumentFirstOrAfterTheEngine) {
    // The platform and the listener are declared outside the loop, so they outlive every facade
    // that is given their address.
    Sim::SimPlatform sim;
    vtest::RecordingListener listener;
    struct Case {
        bool bEngine;
        bool bArgument;
        std::vector<std::string> vecInit;
        std::vector<std::string> vecDelete;
    };
    // The combination of an engine and a valid argument is left out, since those calls would pass
    // both checks and go on into the engine.
    const Case cases[] = {
        {false, false, {"Init:: PlexaInterface is NULL", "Init:: m_Voxlane is NULL"},
         {"DeleteListen:: m_Voxlane is NULL", "DeleteListen:: listener is NULL"}},
        {false, true, {"Init:: m_Voxlane is NULL"}, {"DeleteListen:: m_Voxlane is NULL"}},
        {true, false, {"Init:: PlexaInterface is NULL"}, {"DeleteListen:: listener is NULL"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "engine " << c.bEngine << " argument " << c.bArgument);
        CVoxlaneOperation op(c.bEngine ? new Orvo::CVoxlane() : nullptr);
        // Created after the facade, so whatever is logged while an engine is being built stays out
        // of the comparison.
        vtest::LogCapture capture;
        EXPECT_EQ(op.Init(c.bArgument ? &sim : nullptr), -7001);
        EXPECT_EQ(op.DeleteListen(c.bArgument ? &listener : nullptr, 3), -7001);
        std::vector<std::string> vecMessages;
        for (const auto& line : capture.Lines()) {
            EXPECT_EQ(line.level, 6);
            vecMessages.push_back(line.message);
        }
        // Init is called before DeleteListen, so its lines come first. For the row with neither
        // engine nor argument this makes four messages, for the other two rows two each.
        std::vector<std::string> vecExpected = c.vecInit;
        vecExpected.insert(vecExpected.end(), c.vecDelete.begin(), c.vecDelete.end());
        EXPECT_EQ(vecMessages, vecExpected);  // the engine was never reached
    }
}

TEST(Facade, NullListenerReachesTheEngineOnlyForAddListen) {
    CVoxlaneOperation op;
    vtest::LogCapture capture;
    EXPECT_EQ(op.AddListen(nullptr, 1), -7001);
    // The return code is the same -7001 a facade without an engine gives, so the text has to tell
    // them apart: that facade would log "AddListen:: m_Voxlane is NULL" instead.
    EXPECT_TRUE(capture.Has("AddListen failed,reason: listener = NULL ", 6));
    EXPECT_TRUE(capture.Find("DeleteListen failed,reason: listener = NULL ").empty());
}

}  // namespace
