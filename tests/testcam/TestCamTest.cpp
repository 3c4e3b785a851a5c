// The test camera against clients on loopback: what its backchannel records (frequency, duration,
// sequence gaps), the tone it sends, each fault, digest authentication, and its command line.
#include <gmock/gmock.h>
#include <gst/gst.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>

#include "BackchannelClient.h"
#include "RawRtsp.h"
#include "TestCamProcess.h"

namespace {

using namespace std::chrono_literals;
using testcam_support::DeviceStatus;
using testcam_support::EstimateFrequencyHz;
using testcam_support::ReadWav;
using testcam_support::Status;
using testcam_support::TestCamProcess;
using testcam_support::WaitForStatus;
using testcam_support::WavAudio;
using testcam_test::RawRtsp;
using testcam_test::ReadResult;
using testcam_test::RtspAnswer;
using testcam_test::Talk;
using testcam_test::TalkResult;
using testcam_test::TalkSettings;

// Talk needs GStreamer initialised; gtest runs SetUp once before the first test and TearDown after
// the last one.
class GstEnvironment : public ::testing::Environment {
public:
    void SetUp() override { gst_init(nullptr, nullptr); }
    void TearDown() override { gst_deinit(); }
};
// Registered during static initialisation, so that it is in place before the tests run. gtest owns
// and deletes the object; the variable exists only to make the call happen.
const auto* const kGst = ::testing::AddGlobalTestEnvironment(new GstEnvironment);

// A fresh folder for one camera's recordings, removed at the end.
class RecordDir {
public:
    RecordDir() {
        // mkdtemp writes the chosen name over the X's, so the pattern has to be a writable array
        // and not a literal.
        char pattern[] = "/tmp/voxlane-testcam-XXXXXX";
        m_path = mkdtemp(pattern);
    }
    ~RecordDir() { std::system(("rm -rf '" + m_path + "'").c_str()); }
    const std::string& Path() const { return m_path; }

private:
    std::string m_path;
};

// Picks the device's event lines out of the camera's output, in order, and keeps what follows the
// prefix: "event cam2 play" gives "play" for cam2. The space that ends the prefix keeps cam1 from
// matching cam10.
std::vector<std::string> EventsOf(const TestCamProcess& camera, const std::string& device) {
    std::vector<std::string> kinds;
    const std::string prefix = "event " + device + " ";
    for (const std::string& line : camera.Lines()) {
        if (line.compare(0, prefix.size(), prefix) == 0) {
            kinds.push_back(line.substr(prefix.size()));
        }
    }
    return kinds;
}

// The device had `connections` connections and none is open, nor any session.
bool Quiet(const Status& status, const std::string& device, uint64_t connections = 1) {
    // A device missing from the status is not quiet. The connection count must match exactly, so a
    // device nobody has reached yet does not pass as quiet either.
    const auto it = status.find(device);
    return it != status.end() && it->second.connections == connections && it->second.openConnections == 0 &&
           it->second.openSessions == 0;
}

// A talk of 1 s at 440 Hz: the device records it at 440 Hz for 1 s (within a 20 ms frame), the
// client hears the device's own tone, and the counters and events tell the whole talk.
struct ToneCase {
    // Becomes part of the gtest test name, which allows only letters, digits and underscores.
    const char* name;
    // The camera's command line without --record, which the test adds because the folder differs
    // in each run.
    std::vector<std::string> args;
    const char* device;
    const char* codec;
    // The frequency expected in what the client receives; it differs from the 440 Hz the client
    // sends, so hearing its own tone back would fail.
    double deviceToneHz;
};

// gtest finds this overload by argument type and prints the case's name in messages instead of the
// object's bytes.
void PrintTo(const ToneCase& c, std::ostream* os) {
    *os << c.name;
}

class ToneTest : public ::testing::TestWithParam<ToneCase> {};

TEST_P(ToneTest, BackchannelRecordsTheToneAndTheClientHearsTheDevice) {
    const ToneCase& c = GetParam();
    // Declared before the camera, so it is destroyed after it: the folder is removed only once the
    // camera object is gone.
    RecordDir dir;
    TestCamProcess camera;
    std::vector<std::string> args = c.args;
    args.insert(args.end(), {"--record", dir.Path()});
    std::string error;
    ASSERT_TRUE(camera.Start(args, error)) << error;

    TalkSettings talk;
    talk.url = camera.Url(c.device);
    talk.codec = c.codec;
    talk.toneHz = 440;
    talk.toneMs = 1000;
    const TalkResult result = Talk(talk);
    ASSERT_TRUE(result.connected) << result.error;
    ASSERT_TRUE(result.backchannel);
    // 1000 ms of tone in 20 ms frames makes 50 packets.
    EXPECT_EQ(result.pushed, 50);
    EXPECT_NEAR(EstimateFrequencyHz(result.received, 8000), c.deviceToneHz, 3.0);

    Status status;
    // The client can be done before the camera has counted the close, so the counters are read
    // only from a status where the connection and session are gone.
    ASSERT_TRUE(WaitForStatus(dir.Path(), [&](const Status& s) { return Quiet(s, c.device); }, 5s, status));
    const DeviceStatus& d = status.at(c.device);
    EXPECT_EQ(d.connections, 1u);
    EXPECT_EQ(d.sessions, 1u);
    EXPECT_EQ(d.plays, 1u);
    EXPECT_EQ(d.teardowns, 1u);
    EXPECT_EQ(d.rtpPackets, 50u);
    EXPECT_EQ(d.rtpLost, 0u);
    // 20 ms at 8000 Hz is 160 samples, and 50 packets of 160 make 8000.
    EXPECT_EQ(d.samples, 8000u);
    // From the first packet to the last there are 49 gaps of 20 ms, hence 980 ms and not 1000.
    EXPECT_NEAR(static_cast<double>(d.lastRtpMs - d.firstRtpMs), 980.0, 100.0);

    // Readable while the camera runs (the header was rewritten at TEARDOWN) and after its end.
    for (bool running : {true, false}) {
        if (!running) {
            ASSERT_EQ(camera.Stop(), 0) << camera.ErrorText();
        }
        WavAudio wav;
        ASSERT_TRUE(ReadWav(dir.Path() + "/" + c.device + ".wav", wav, error)) << error;
        EXPECT_EQ(wav.sampleRate, 8000);
        EXPECT_EQ(wav.channels, 1);
        EXPECT_NEAR(wav.Seconds(), 1.0, 0.020) << (running ? "running" : "after exit");
        EXPECT_NEAR(EstimateFrequencyHz(wav.samples, 8000), 440.0, 3.0);
    }
    // There are two setups because the client sets up two tracks, the device's own audio and the
    // backchannel. ElementsAre also fixes the order and rules out further events.
    EXPECT_THAT(EventsOf(camera, c.device),
                ::testing::ElementsAre("connect", "describe", "setup", "setup", "play", "teardown", "close"));
}

// The first case leaves cam2 on its default tone, expected at 420 Hz; the second sets both codec
// and tone on the command line.
INSTANTIATE_TEST_SUITE_P(
    Codecs, ToneTest,
    ::testing::Values(ToneCase{"pcmu_default_tone", {"--count", "2"}, "cam2", "PCMU", 420.0},
                      ToneCase{"pcma_own_tone", {"--codec", "PCMA", "--device", "door1,tone=1000"}, "door1", "PCMA",
                               1000.0}),
    [](const ::testing::TestParamInfo<ToneCase>& info) { return info.param.name; });

// A session cut without TEARDOWN (the camera closes it) leaves its recording readable at once.
TEST(TestCam, ACutSessionLeavesItsRecordingReadable) {
    RecordDir dir;
    TestCamProcess camera;
    std::string error;
    // The cut at 300 ms falls well inside the 1000 ms tone, so the session ends while packets are
    // still being sent.
    ASSERT_TRUE(camera.Start({"--device", "dev,fault=close-after:300", "--record", dir.Path()}, error)) << error;
    TalkSettings talk;
    talk.url = camera.Url("dev");
    talk.toneMs = 1000;
    // The result is ignored: how the client reports a talk cut under it is not what this test
    // checks.
    Talk(talk);
    Status status;
    // Quiet comes first because it also proves that the device is in the status, which at() needs.
    // Asking for samples keeps an empty recording from passing.
    ASSERT_TRUE(WaitForStatus(dir.Path(), [](const Status& s) { return Quiet(s, "dev") && s.at("dev").samples > 0; },
                              3s, status));
    // No TEARDOWN was counted, so the readable file below cannot be owed to one.
    EXPECT_EQ(status.at("dev").teardowns, 0u);
    WavAudio wav;
    ASSERT_TRUE(ReadWav(dir.Path() + "/dev.wav", wav, error)) << error;
    // The camera is still running here, so the length in the WAV file must already match the
    // samples counted.
    EXPECT_EQ(wav.samples.size(), status.at("dev").samples);
}

TEST(TestCam, SequenceGapsAreCountedAsLost) {
    RecordDir dir;
    TestCamProcess camera;
    std::string error;
    ASSERT_TRUE(camera.Start({"--count", "1", "--record", dir.Path()}, error)) << error;
    TalkSettings talk;
    talk.url = camera.Url("cam1");
    talk.toneMs = 600;
    // 600 ms is 30 packets; without these three, 27 are pushed. All three lie inside the run,
    // because a packet missing at the very end would leave no gap in the sequence to count.
    talk.skip = {10, 11, 20};
    const TalkResult result = Talk(talk);
    ASSERT_TRUE(result.connected) << result.error;
    EXPECT_EQ(result.pushed, 27);
    Status status;
    ASSERT_TRUE(WaitForStatus(dir.Path(), [](const Status& s) { return Quiet(s, "cam1"); }, 5s, status));
    EXPECT_EQ(status.at("cam1").rtpPackets, 27u);
    // The jump over 10 and 11 counts two and the one over 20 counts one: packets are counted, not
    // gaps.
    EXPECT_EQ(status.at("cam1").rtpLost, 3u);
    // Lost packets are not filled with silence: 27 packets give 4320 samples, where all 30 would
    // give 4800.
    EXPECT_EQ(status.at("cam1").samples, 27u * 160u);
}

// With --arrivals on, every backchannel packet's arrival is logged at TEARDOWN: in order, one per
// packet, paced as they were sent (20 ms apart), on the clock of this process.
TEST(TestCam, ArrivalsLogEveryPacketAtTeardown) {
    RecordDir dir;
    TestCamProcess camera;
    std::string error;
    ASSERT_TRUE(camera.Start({"--count", "1", "--record", dir.Path(), "--arrivals", "on"}, error)) << error;
    // Taken in microseconds on the steady clock, which on Linux is shared by all processes, so the
    // camera's arrival times can be compared with it.
    const int64_t before = std::chrono::duration_cast<std::chrono::microseconds>(
                               std::chrono::steady_clock::now().time_since_epoch()).count();
    TalkSettings talk;
    talk.url = camera.Url("cam1");
    talk.toneMs = 600;
    const TalkResult result = Talk(talk);
    ASSERT_TRUE(result.connected) << result.error;
    ASSERT_TRUE(camera.WaitForLine("event cam1 teardown", 3s));
    std::vector<testcam_support::ArrivalLine> arrivals;
    Status status;
    // The log is written at TEARDOWN, so it is read only after the status shows that teardown.
    ASSERT_TRUE(WaitForStatus(dir.Path(), [](const Status& s) { return s.at("cam1").teardowns == 1; }, 3s, status));
    ASSERT_TRUE(testcam_support::ReadArrivals(dir.Path(), arrivals, error)) << error;
    ASSERT_EQ(arrivals.size(), 30u);
    for (std::size_t i = 1; i < arrivals.size(); ++i) {
        EXPECT_EQ(arrivals[i].device, "cam1");
        // Sequence numbers are 16 bits wide and may wrap during the talk; the cast makes the step
        // from 65535 to 0 come out as 1.
        EXPECT_EQ(static_cast<uint16_t>(arrivals[i].seq - arrivals[i - 1].seq), 1u);
        // The RTP clock runs at 8000 Hz, so each 20 ms packet moves the timestamp on by 160.
        EXPECT_EQ(arrivals[i].rtpTimestamp - arrivals[i - 1].rtpTimestamp, 160u);
        EXPECT_GE(arrivals[i].arrivalUs, arrivals[i - 1].arrivalUs);
    }
    EXPECT_GT(arrivals.front().arrivalUs, before);
    // 30 packets have 29 gaps of 20 ms: 580 ms, or 580000 us, with 60 ms of tolerance either way.
    EXPECT_NEAR(static_cast<double>(arrivals.back().arrivalUs - arrivals.front().arrivalUs), 580000.0, 60000.0);
}

// The handshake up to PLAY over one raw connection (TCP interleaved); the time PLAY was answered.
bool RawPlay(RawRtsp& rtsp, const std::string& url, std::chrono::steady_clock::time_point& played, std::string& why) {
    RtspAnswer answer;
    rtsp.Send("DESCRIBE", url, "Accept: application/sdp\r\n");
    if (rtsp.Read(answer, 3s) != ReadResult::Answer || answer.code != 200) {
        why = "DESCRIBE: " + std::to_string(answer.code);
        return false;
    }
    // The track URLs are made by appending "stream=N" directly to this value, so it has to end in
    // a slash.
    const std::string base = answer.headers["content-base"];
    // Both tracks share the one TCP connection, so each needs its own pair of channels: 0-1 here
    // and 2-3 for the second.
    rtsp.Send("SETUP", base + "stream=0", "Transport: RTP/AVP/TCP;unicast;interleaved=0-1\r\n");
    if (rtsp.Read(answer, 3s) != ReadResult::Answer || answer.code != 200) {
        why = "SETUP 0: " + std::to_string(answer.code);
        return false;
    }
    // The header may carry parameters after the id: "1234;timeout=60" becomes "1234". Without a
    // semicolon find() returns npos and substr keeps the whole value. The second SETUP sends the
    // id to join the same session instead of opening another.
    const std::string session = "Session: " + answer.headers["session"].substr(0, answer.headers["session"].find(';')) + "\r\n";
    rtsp.Send("SETUP", base + "stream=1", "Transport: RTP/AVP/TCP;unicast;interleaved=2-3\r\n" + session);
    if (rtsp.Read(answer, 3s) != ReadResult::Answer || answer.code != 200) {
        why = "SETUP 1: " + std::to_string(answer.code);
        return false;
    }
    rtsp.Send("PLAY", base, session);
    if (rtsp.Read(answer, 3s) != ReadResult::Answer || answer.code != 200) {
        why = "PLAY: " + std::to_string(answer.code);
        return false;
    }
    // Read after the answer has arrived, so it lies slightly later than the moment the camera
    // handled PLAY; checks on elapsed time need a little slack below.
    played = std::chrono::steady_clock::now();
    return true;
}

// Negative when `to` is the earlier one. LastData() stays at the clock's epoch until a frame has
// come, so a lower bound on it fails when no data arrived at all.
long long MsBetween(std::chrono::steady_clock::time_point from, std::chrono::steady_clock::time_point to) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(to - from).count();
}

// Each fault as a client on one raw connection sees it; `none` is the device without fault.
struct FaultCase {
    const char* name;
    // The text after "fault=" in the --device argument; empty means that no fault is passed.
    const char* fault;
    // Gets a client that is connected but has sent nothing yet. An ASSERT inside ends only this
    // function, not the test that calls it.
    std::function<void(RawRtsp&, const std::string& url)> check;
};

const FaultCase kFaults[] = {
    {"none", "",
     [](RawRtsp& rtsp, const std::string& url) {
         std::chrono::steady_clock::time_point played;
         std::string why;
         ASSERT_TRUE(RawPlay(rtsp, url, played, why)) << why;
         // Timeout is the good result here: the connection stayed open for the whole 800 ms.
         EXPECT_EQ(rtsp.Drain(800ms), ReadResult::Timeout) << "closed";
         // The last frame must come at least 600 ms after PLAY, which shows that the tone ran on
         // and did not stop after a first burst.
         EXPECT_GE(MsBetween(played, rtsp.LastData()), 600) << "the tone stopped";
     }},
    {"refuse", "refuse",
     [](RawRtsp& rtsp, const std::string& url) {
         RtspAnswer answer;
         rtsp.Send("OPTIONS", url);
         // The TCP connection itself succeeds, as the test has already asserted; the refusal shows
         // as a close in place of an answer.
         EXPECT_EQ(rtsp.Read(answer, 3s), ReadResult::Closed) << "answered " << answer.code;
     }},
    {"no_backchannel", "no-backchannel",
     [](RawRtsp& rtsp, const std::string& url) {
         RtspAnswer answer;
         rtsp.Send("DESCRIBE", url, "Accept: application/sdp\r\n");
         ASSERT_EQ(rtsp.Read(answer, 3s), ReadResult::Answer);
         EXPECT_EQ(answer.code, 200);
         EXPECT_THAT(answer.body, ::testing::HasSubstr("m=audio"));
         // The device's own track is still offered; only the send-only one, the backchannel, must
         // be absent.
         EXPECT_THAT(answer.body, ::testing::Not(::testing::HasSubstr("sendonly")));
     }},
    {"no_common_codec", "no-common-codec",
     [](RawRtsp& rtsp, const std::string& url) {
         RtspAnswer answer;
         rtsp.Send("DESCRIBE", url, "Accept: application/sdp\r\n");
         ASSERT_EQ(rtsp.Read(answer, 3s), ReadResult::Answer);
         EXPECT_EQ(answer.code, 200);
         // The second media section (the backchannel) offers L16 alone.
         const std::size_t second = answer.body.find("m=audio", answer.body.find("m=audio") + 1);
         ASSERT_NE(second, std::string::npos) << answer.body;
         const std::string backchannel = answer.body.substr(second);
         EXPECT_THAT(backchannel, ::testing::HasSubstr("sendonly"));
         EXPECT_THAT(backchannel, ::testing::HasSubstr("L16/8000"));
         EXPECT_THAT(backchannel, ::testing::Not(::testing::HasSubstr("PCMU")));
         EXPECT_THAT(backchannel, ::testing::Not(::testing::HasSubstr("PCMA")));
     }},
    {"close_after", "close-after:300",
     [](RawRtsp& rtsp, const std::string& url) {
         std::chrono::steady_clock::time_point played;
         std::string why;
         ASSERT_TRUE(RawPlay(rtsp, url, played, why)) << why;
         ASSERT_EQ(rtsp.Drain(3s), ReadResult::Closed);
         const long long closedAfter = MsBetween(played, std::chrono::steady_clock::now());
         // Below the 300 ms of the fault because `played` is taken late; the upper bound is wide
         // to allow for a loaded machine.
         EXPECT_GE(closedAfter, 250);
         EXPECT_LE(closedAfter, 1500);
     }},
    {"stop_answering_after", "stop-answering-after:300",
     [](RawRtsp& rtsp, const std::string& url) {
         std::chrono::steady_clock::time_point played;
         std::string why;
         ASSERT_TRUE(RawPlay(rtsp, url, played, why)) << why;
         // Unlike close-after, the connection must still be open when the time is up.
         EXPECT_EQ(rtsp.Drain(900ms), ReadResult::Timeout) << "closed";
         EXPECT_GT(rtsp.DataFrames(), 0);
         // Data has to flow for a while after PLAY, so a device that was silent from the start
         // does not pass.
         EXPECT_GE(MsBetween(played, rtsp.LastData()), 150);
         EXPECT_LE(MsBetween(played, rtsp.LastData()), 1000);
         RtspAnswer answer;
         rtsp.Send("GET_PARAMETER", url);
         // Timeout and not Closed: the request is left unanswered on a connection that remains
         // open.
         EXPECT_EQ(rtsp.Read(answer, 500ms), ReadResult::Timeout) << "answered " << answer.code;
     }},
    {"hang_handshake", "hang-handshake",
     [](RawRtsp& rtsp, const std::string& url) {
         RtspAnswer answer;
         rtsp.Send("OPTIONS", url);
         // OPTIONS is still answered; the hang begins at DESCRIBE, so both halves are checked.
         ASSERT_EQ(rtsp.Read(answer, 3s), ReadResult::Answer);
         EXPECT_EQ(answer.code, 200);
         rtsp.Send("DESCRIBE", url, "Accept: application/sdp\r\n");
         EXPECT_EQ(rtsp.Read(answer, 700ms), ReadResult::Timeout) << "answered " << answer.code;
     }},
};

void PrintTo(const FaultCase& c, std::ostream* os) {
    *os << c.name;
}

class FaultTest : public ::testing::TestWithParam<FaultCase> {};

TEST_P(FaultTest, BehavesAsDescribedAndTheConnectionIsCountedClosed) {
    const FaultCase& c = GetParam();
    RecordDir dir;
    TestCamProcess camera;
    // Gives "dev,fault=close-after:300" for a fault, or "dev,tone=500" for the case without one,
    // so that an option always follows the comma.
    const std::string device = std::string("dev,") + (c.fault[0] != '\0' ? std::string("fault=") + c.fault : "tone=500");
    std::string error;
    ASSERT_TRUE(camera.Start({"--device", device, "--device", "ok", "--record", dir.Path()}, error)) << error;
    {
        // The inner block closes both clients at its end. Faults that leave the connection open
        // rely on this for the close event awaited below.
        RawRtsp rtsp;
        ASSERT_TRUE(rtsp.Connect(camera.Port()));
        c.check(rtsp, camera.Url("dev"));
        // Meanwhile the camera goes on serving its other devices.
        RawRtsp other;
        // Uses a second connection while the first is still held open, and asks for another
        // device, so it does not add to the connection count of "dev".
        ASSERT_TRUE(other.Connect(camera.Port()));
        other.Send("DESCRIBE", camera.Url("ok"), "Accept: application/sdp\r\n");
        RtspAnswer answer;
        EXPECT_EQ(other.Read(answer, 3s), ReadResult::Answer);
        EXPECT_EQ(answer.code, 200);
    }
    // Whoever closed it, the camera counts the connection closed and no session left open.
    EXPECT_TRUE(camera.WaitForLine("event dev close", 3s));
    Status status;
    // Runs for every fault, so even a device that refused or hung must have counted exactly one
    // connection.
    EXPECT_TRUE(WaitForStatus(dir.Path(), [](const Status& s) { return Quiet(s, "dev"); }, 3s, status));
    EXPECT_EQ(camera.Stop(), 0) << camera.ErrorText();
}

INSTANTIATE_TEST_SUITE_P(Faults, FaultTest, ::testing::ValuesIn(kFaults),
                         [](const ::testing::TestParamInfo<FaultCase>& info) { return info.param.name; });

// Without own audio a device plays (its track in the SDP) but sends at most its first packet.
TEST(TestCam, WithoutOwnAudioADeviceSendsNoTone) {
    TestCamProcess camera;
    std::string error;
    ASSERT_TRUE(camera.Start({"--count", "1", "--own-audio", "off"}, error)) << error;
    RawRtsp rtsp;
    ASSERT_TRUE(rtsp.Connect(camera.Port()));
    std::chrono::steady_clock::time_point played;
    ASSERT_TRUE(RawPlay(rtsp, camera.Url("cam1"), played, error)) << error;
    // The session has to stay open although the device is silent; a close would make the low frame
    // count below meaningless.
    EXPECT_EQ(rtsp.Drain(500ms), ReadResult::Timeout);
    EXPECT_LE(rtsp.DataFrames(), 1);
}

TEST(TestCam, DigestAuthRefusesAWrongPasswordAndNeverShowsIt) {
    RecordDir dir;
    const std::string password = "s3cret-Pw";
    const std::string file = dir.Path() + "/pw";
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before the camera reads it.
    std::ofstream(file) << password << "\n";
    TestCamProcess camera;
    std::string error;
    // Without --record; the folder only holds the password file here.
    ASSERT_TRUE(camera.Start({"--count", "2", "--user", "admin", "--password-file", file}, error)) << error;

    RawRtsp rtsp;
    ASSERT_TRUE(rtsp.Connect(camera.Port()));
    rtsp.Send("DESCRIBE", camera.Url("cam1"), "Accept: application/sdp\r\n");
    RtspAnswer answer;
    ASSERT_EQ(rtsp.Read(answer, 3s), ReadResult::Answer);
    // A request without credentials must be turned down with a challenge the client can answer.
    EXPECT_EQ(answer.code, 401);
    EXPECT_THAT(answer.headers["www-authenticate"], ::testing::StartsWith("Digest "));

    TalkSettings wrong;
    wrong.url = camera.Url("cam1");
    wrong.user = "admin";
    wrong.password = "not-it";
    const TalkResult refused = Talk(wrong);
    EXPECT_FALSE(refused.connected);
    EXPECT_TRUE(camera.WaitForLine("event cam1 auth-failed", 3s));

    TalkSettings right = wrong;
    // The accepted talk uses the other device, so the failure logged for cam1 cannot mix with
    // cam2's count, which has to stay at zero.
    right.url = camera.Url("cam2");
    right.password = password;
    right.toneMs = 200;
    const TalkResult accepted = Talk(right);
    EXPECT_TRUE(accepted.connected) << accepted.error;
    EXPECT_GT(accepted.pushed, 0);
    EXPECT_EQ(camera.CountLines("event cam2 auth-failed"), 0u);

    // Stopped before the search, so that output written while the camera shuts down is covered
    // too.
    ASSERT_EQ(camera.Stop(), 0) << camera.ErrorText();
    for (const std::string& line : camera.Lines()) {
        EXPECT_EQ(line.find(password), std::string::npos) << line;
    }
    EXPECT_EQ(camera.ErrorText().find(password), std::string::npos);
}

// Stop() ends the camera cleanly (exit 0); Kill() at once, and its connections close with it.
TEST(TestCam, StopEndsCleanlyAndKillAtOnce) {
    for (bool kill : {false, true}) {
        TestCamProcess camera;
        std::string error;
        ASSERT_TRUE(camera.Start({"--count", "1"}, error)) << error;
        RawRtsp rtsp;
        ASSERT_TRUE(rtsp.Connect(camera.Port()));
        rtsp.Send("OPTIONS", camera.Url("cam1"));
        RtspAnswer answer;
        ASSERT_EQ(rtsp.Read(answer, 3s), ReadResult::Answer);
        // A process ended by a signal is reported as 128 plus the signal's number; SIGKILL is 9,
        // so 137 is expected.
        EXPECT_EQ(kill ? camera.Kill() : camera.Stop(), kill ? 128 + 9 : 0);
        EXPECT_FALSE(camera.Running());
        // The system closes a dead process's sockets, so the client must see the close even after
        // a kill, when the camera had no chance to end the connection itself.
        EXPECT_EQ(rtsp.Drain(3s), ReadResult::Closed);
    }
}

// Bad usage ends at once with exit 2 and one line naming what is wrong.
TEST(TestCam, BadUsageExitsWithTwoAndSaysWhy) {
    const struct {
        std::vector<std::string> args;
        // A part of the error text that Start must hand back; it names the option or value at
        // fault.
        const char* says;
    } cases[] = {
        {{"--count", "x"}, "--count 'x'"},
        {{"--device", "cam 1"}, "--device 'cam 1'"},
        {{"--device", "cam1,fault=explode"}, "'fault=explode'"},
        {{"--device", "cam1,fault=close-after:soon"}, "'fault=close-after:soon'"},
        {{"--device", "cam1,codec=G722"}, "'codec=G722'"},
        {{"--count", "1", "--user", "admin"}, "--user and --password-file go together"},
        {{"--count", "1", "--user", "admin", "--password-file", "/nonexistent/pw"}, "cannot read it"},
        {{}, "no devices"},
        {{"--count", "1", "--own-audio", "maybe"}, "--own-audio 'maybe'"},
        {{"--count", "1", "--arrivals", "on"}, "--arrivals on needs --record DIR"},
    };
    for (const auto& c : cases) {
        TestCamProcess camera;
        std::string error;
        // Start must fail by itself in every case; the reason is then looked for in the text it
        // left in `error`.
        EXPECT_FALSE(camera.Start(c.args, error));
        EXPECT_THAT(error, ::testing::HasSubstr(c.says));
        EXPECT_EQ(camera.Stop(), -1);  // already ended (Start stopped it)
    }
}

}  // namespace
