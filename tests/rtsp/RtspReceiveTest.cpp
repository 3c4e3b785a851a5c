// What a playing session reads from its connection, against a device scripted byte for byte on
// 127.0.0.1: it answers DESCRIBE, SETUP and PLAY as an ONVIF device with a backchannel does, and
// writes what each case gives right behind its answer to PLAY and behind its answers to
// keep-alives, in the same write. Seen through the platform's own callbacks and audio sink.
#include <gst/gst.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "RtspFrames.h"
#include "TestSync.h"
#include "plexa/PlexaInterface.h"
#include "plexa/PlexaMessages.h"
#include "rtsp/RtspPlatform.h"

namespace {

class GstEnvironment : public ::testing::Environment {
public:
    void TearDown() override { gst_deinit(); }  // after every platform is gone
};
::testing::Environment* const g_pGstEnvironment = ::testing::AddGlobalTestEnvironment(new GstEnvironment);

// An RTP packet of 20 ms of PCMU (payload type 0).
std::string Rtp(uint16_t nSeq) {
    std::string str = {char(0x80), char(0x00), char(nSeq >> 8), char(nSeq & 0xff), 0, 0, 0, 0, 0x11, 0x22, 0x33, 0x44};
    return str + std::string(160, char(0xff));
}

const std::string kRtcp = std::string("\x81\xc9\x00\x07", 4) + std::string(28, '\x11');

struct Script {
    std::string strAfterPlay;  // behind PLAY's answer
    bool bCloseAfterPlay = false;
    std::function<std::string(int)> fnBeforeAnswer;  // behind the k-th keep-alive's answer (from 0)
    bool bAnswersInPieces = false;  // writes each answer as its first line, then the rest
    bool bDelayAcks = false;  // acknowledges what it reads late, as a busy device does
};

// The device: one connection, on a thread of its own, for at most 20 s.
class ScriptedDevice {
public:
    explicit ScriptedDevice(Script script) : m_script(std::move(script)) {
        m_nListen = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr = {};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t nLen = sizeof(addr);
        EXPECT_EQ(bind(m_nListen, reinterpret_cast<sockaddr*>(&addr), nLen), 0);
        EXPECT_EQ(listen(m_nListen, 1), 0);
        getsockname(m_nListen, reinterpret_cast<sockaddr*>(&addr), &nLen);
        m_nPort = ntohs(addr.sin_port);
        m_thread = std::thread([this] { Run(); });
    }
    ~ScriptedDevice() {
        m_bStop = true;
        m_thread.join();
        close(m_nListen);
    }
    std::string Url() const { return "rtsp://127.0.0.1:" + std::to_string(m_nPort) + "/dev"; }
    int Keepalives() const { return m_nKeepalives.load(); }
    // When each of the platform's interleaved frames was read.
    std::vector<std::chrono::steady_clock::time_point> FrameArrivals() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_vecFrameArrivals;
    }
    bool SawTeardown() const { return m_bTeardown.load(); }

private:
    void Run() {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        pollfd listenFd = {m_nListen, POLLIN, 0};
        while (!m_bStop && std::chrono::steady_clock::now() < deadline && poll(&listenFd, 1, 20) == 0) {}
        if (m_bStop || !(listenFd.revents & POLLIN)) return;
        const int nConn = accept(m_nListen, nullptr, nullptr);
        std::string strIn;
        bool bClosed = false;
        while (!m_bStop && !bClosed && std::chrono::steady_clock::now() < deadline) {
            pollfd fd = {nConn, POLLIN, 0};
            if (poll(&fd, 1, 20) <= 0) continue;
            char buffer[4096];
            const ssize_t n = recv(nConn, buffer, sizeof(buffer), 0);
            if (n <= 0) break;
            const auto now = std::chrono::steady_clock::now();
            // Off again after every read: the kernel itself goes back to acknowledging at once.
            int nQuickAck = 0;
            if (m_script.bDelayAcks) setsockopt(nConn, IPPROTO_TCP, TCP_QUICKACK, &nQuickAck, sizeof(nQuickAck));
            strIn.append(buffer, size_t(n));
            for (;;) {
                if (!strIn.empty() && strIn[0] == '$') {  // the platform's own audio: skipped
                    if (strIn.size() < 4) break;
                    const size_t nFrame = 4 + ((size_t(uint8_t(strIn[2])) << 8) | uint8_t(strIn[3]));
                    if (strIn.size() < nFrame) break;
                    strIn.erase(0, nFrame);
                    std::lock_guard<std::mutex> lock(m_mutex);
                    m_vecFrameArrivals.push_back(now);
                    continue;
                }
                const size_t nEnd = strIn.find("\r\n\r\n");
                if (nEnd == std::string::npos) break;
                const std::string strRequest = strIn.substr(0, nEnd + 2);
                strIn.erase(0, nEnd + 4);
                const std::string strOut = Answer(strRequest, &bClosed);
                const size_t nFirst = m_script.bAnswersInPieces ? strOut.find("\r\n") + 2 : 0;
                if (nFirst > 0) send(nConn, strOut.data(), nFirst, MSG_NOSIGNAL);
                send(nConn, strOut.data() + nFirst, strOut.size() - nFirst, MSG_NOSIGNAL);
                if (bClosed) break;
            }
        }
        close(nConn);
    }

    static std::string Header(const std::string& strRequest, const std::string& strName) {
        const size_t nAt = strRequest.find("\r\n" + strName + ": ");
        if (nAt == std::string::npos) return "";
        const size_t nFrom = nAt + strName.size() + 4;
        return strRequest.substr(nFrom, strRequest.find("\r\n", nFrom) - nFrom);
    }

    std::string Answer(const std::string& strRequest, bool* pbClose) {
        const std::string strMethod = strRequest.substr(0, strRequest.find(' '));
        std::string strOut = "RTSP/1.0 200 OK\r\nCSeq: " + Header(strRequest, "CSeq") + "\r\n";
        if (strMethod == "DESCRIBE") {
            const std::string strSdp =
                "v=0\r\no=- 1 1 IN IP4 127.0.0.1\r\ns=scripted\r\nt=0 0\r\n"
                "m=audio 0 RTP/AVP 0\r\na=rtpmap:0 PCMU/8000\r\na=control:mic\r\na=recvonly\r\n"
                "m=audio 0 RTP/AVP 0\r\na=rtpmap:0 PCMU/8000\r\na=control:back\r\na=sendonly\r\n";
            return strOut + "Content-Type: application/sdp\r\nContent-Base: " + Url() + "/\r\nContent-Length: " +
                   std::to_string(strSdp.size()) + "\r\n\r\n" + strSdp;
        }
        if (strMethod == "SETUP")
            return strOut + "Transport: " + Header(strRequest, "Transport") + "\r\nSession: 4f3a;timeout=60\r\n\r\n";
        if (strMethod == "PLAY") {
            *pbClose = m_script.bCloseAfterPlay;
            return strOut + "Session: 4f3a\r\n\r\n" + m_script.strAfterPlay;
        }
        if (strMethod == "TEARDOWN") m_bTeardown = true;
        std::string strBefore;
        if (strMethod == "GET_PARAMETER" || strMethod == "OPTIONS") {
            const int nKeepalive = m_nKeepalives.load();
            if (m_script.fnBeforeAnswer) strBefore = m_script.fnBeforeAnswer(nKeepalive);
            m_nKeepalives = nKeepalive + 1;
        }
        return strBefore + strOut + "Session: 4f3a\r\n\r\n";
    }

    const Script m_script;
    int m_nListen = -1;
    int m_nPort = 0;
    std::thread m_thread;
    std::atomic<bool> m_bStop{false};
    std::atomic<int> m_nKeepalives{0};
    std::atomic<bool> m_bTeardown{false};
    std::mutex m_mutex;
    std::vector<std::chrono::steady_clock::time_point> m_vecFrameArrivals;
};

// The platform's callbacks, as (command, result) in order.
struct Heard {
    std::mutex mutex;
    std::vector<std::pair<int32_t, int32_t>> vecMessages;
    static int32_t Callback(int32_t, Plexa::PlexaCBMessage* pMsg, void* pUser) {
        auto* pHeard = static_cast<Heard*>(pUser);
        std::lock_guard<std::mutex> lock(pHeard->mutex);
        pHeard->vecMessages.emplace_back(pMsg->m_cmd, pMsg->m_retVal);
        return 0;
    }
    std::vector<std::pair<int32_t, int32_t>> Messages() {
        std::lock_guard<std::mutex> lock(mutex);
        return vecMessages;
    }
};

bool WaitFor(const std::function<bool()>& fnDone, std::chrono::milliseconds timeout = std::chrono::seconds(5)) {
    return tesk_test::WaitPolling(fnDone, timeout, std::chrono::milliseconds(2));
}

// A platform with the device, a session started on it, and what the sink and callbacks get.
class RtspReceiveTest : public ::testing::Test {
protected:
    void TearDown() override {
        if (m_pTalk) m_pTalk->RemoveCallback(&Heard::Callback, &m_heard);
        m_pTalk = nullptr;
        m_pPlatform.reset();
    }
    void Start(const ScriptedDevice& device) {
        m_pPlatform = std::make_unique<Rtsp::RtspPlatform>();
        Rtsp::RtspDevice entry;
        entry.name = "dev";
        entry.url = device.Url();
        entry.keepaliveMs = 50;
        Rtsp::RtspDirectoryError error;
        ASSERT_TRUE(m_pPlatform->SetDirectory({entry}, &error)) << error.Text();
        m_pPlatform->SetAudioSink([this](int32_t, const char*, const int16_t*, size_t n) { m_nHeard.fetch_add(n); });
        m_pTalk = static_cast<Plexa::IPlexaTalkModule*>(m_pPlatform->GetFuncModule(Plexa::PLEXA_MODULE_TALK));
        ASSERT_EQ(m_pTalk->AddCallback(&Heard::Callback, &m_heard), 0);
        m_nSession = m_pTalk->StartTalk("dev", 1, 0, 16, 8000, 1, 1, 0, 0, 0);
        ASSERT_GE(m_nSession, 0);
        ASSERT_TRUE(WaitFor([&] { return !m_heard.Messages().empty(); }));
        ASSERT_EQ(m_heard.Messages()[0], std::make_pair(int32_t(Plexa::PLEXA_CMD_START_TALK), int32_t(0)));
    }

    std::unique_ptr<Rtsp::RtspPlatform> m_pPlatform;
    Plexa::IPlexaTalkModule* m_pTalk = nullptr;
    Heard m_heard;
    std::atomic<uint64_t> m_nHeard{0};
    int32_t m_nSession = -1;
};

TEST_F(RtspReceiveTest, AnswersBehindDataKeepTheTalkAndOnlyTheDevicesAudioIsHeard) {
    // Behind PLAY's answer: its audio, a packet on a channel it was not given, one longer than
    // any audio packet, an RTCP report. Behind each of the first five keep-alive answers: audio.
    Script script;
    script.strAfterPlay = Interleaved(2, Rtp(1)) + Interleaved(9, Rtp(2)) + Interleaved(2, std::string(3000, '\x80')) +
                          Interleaved(3, kRtcp);
    script.fnBeforeAnswer = [](int nKeepalive) {
        return nKeepalive < 5 ? Interleaved(2, Rtp(uint16_t(10 + nKeepalive))) : "";
    };
    ScriptedDevice device(script);
    ASSERT_NO_FATAL_FAILURE(Start(device));
    // Six answers read (each a keep-alive period apart, or the talk would have been cut).
    ASSERT_TRUE(WaitFor([&] { return device.Keepalives() >= 7 && m_nHeard.load() >= 6 * 160; }));
    ASSERT_GE(m_pTalk->StopTalk("dev", 1, m_nSession), 0);
    ASSERT_TRUE(WaitFor([&] { return m_heard.Messages().size() >= 2; }));
    const auto vecMessages = m_heard.Messages();
    EXPECT_EQ(vecMessages.back(), std::make_pair(int32_t(Plexa::PLEXA_CMD_STOP_TALK), int32_t(0)));
    EXPECT_EQ(vecMessages.size(), 2u) << "an interruption before the stop";
    EXPECT_TRUE(device.SawTeardown());
    EXPECT_EQ(m_nHeard.load(), 6u * 160u);
}

TEST_F(RtspReceiveTest, AStreamThatBreaksEndsTheTalkAsADisconnect) {
    struct Case {
        const char* pszName;
        Script script;
    };
    const std::vector<Case> vecCases = {
        {"not RTSP at a frame boundary",
         Script{Interleaved(2, Rtp(1)) + "\x01\x02 no message\r\n\r\n", false, {}, false, false}},
        {"closed in the middle of a frame",
         Script{Interleaved(2, Rtp(1)) + Interleaved(2, Rtp(2)).substr(0, 40), true, {}, false, false}},
        // A body of gigabytes announced (none sent): refused at once, never waited for.
        {"a message announcing a huge body",
         Script{Interleaved(2, Rtp(1)) + "RTSP/1.0 200 OK\r\nCSeq: 99\r\nContent-Length: 4000000000\r\n\r\n", false, {},
                false, false}},
    };
    for (const Case& c : vecCases) {
        TearDown();
        m_heard.vecMessages.clear();
        m_nHeard = 0;
        ScriptedDevice device(c.script);
        ASSERT_NO_FATAL_FAILURE(Start(device)) << c.pszName;
        ASSERT_TRUE(WaitFor([&] { return m_heard.Messages().size() >= 2; })) << c.pszName;
        EXPECT_EQ(m_heard.Messages()[1], std::make_pair(int32_t(Plexa::PLEXA_CMD_RTSP_DISCONNECT),
                                                        int32_t(Rtsp::RTSP_E_CLOSED)))
            << c.pszName;
        EXPECT_EQ(m_nHeard.load(), 160u) << c.pszName;
    }
}

// A device that acknowledges late (as a busy one does) still gets each frame when the pacer sends
// it: with Nagle's algorithm on the connection, a frame waited for the acknowledgement of the one
// before, and every third frame came 23 ms behind its time (0.1, 22.8, 2.8 ms, over and over).
TEST_F(RtspReceiveTest, FramesLeaveAtThePacersTimeWhenTheDeviceAcknowledgesLate) {
    Script script;
    script.bDelayAcks = true;
    ScriptedDevice device(script);
    ASSERT_NO_FATAL_FAILURE(Start(device));
    constexpr size_t kFrames = 50;
    const std::vector<int16_t> vecSilence(kFrames * 160, 0);
    ASSERT_EQ(m_pPlatform->PushAudio(vecSilence.data(), vecSilence.size()), int32_t(vecSilence.size()));
    ASSERT_TRUE(WaitFor([&] { return device.FrameArrivals().size() >= kFrames; }));
    // Each frame's arrival against its slot, 20 ms apart from the earliest frame's.
    const auto vecArrivals = device.FrameArrivals();
    std::vector<double> vecBehind;
    for (size_t k = 0; k < kFrames; ++k)
        vecBehind.push_back(std::chrono::duration<double, std::milli>(vecArrivals[k] - vecArrivals[0]).count() -
                            20.0 * double(k));
    const double dEarliest = *std::min_element(vecBehind.begin(), vecBehind.end());
    // A stall of a loaded machine may hold back a few frames; the fault held back a third.
    const auto nLate = std::count_if(vecBehind.begin(), vecBehind.end(), [&](double d) { return d - dEarliest >= 10.0; });
    EXPECT_LE(nLate, 5) << "frames 10 ms or more behind their time, of " << kFrames;
}

// A device that keeps Nagle's algorithm on and writes each answer in two pieces holds the second
// until this side acknowledges the first, which it delayed by 40 ms after a request: every start
// (four answers) took 170 ms and every stop 43. The fastest of three starts and stops.
TEST_F(RtspReceiveTest, AnswersInPiecesComeWithoutWaitingForADelayedAcknowledgement) {
    using Ms = std::chrono::duration<double, std::milli>;
    double dFastestStartMs = 1e9, dFastestStopMs = 1e9;
    for (int nRound = 0; nRound < 3; ++nRound) {
        TearDown();
        m_heard.vecMessages.clear();
        Script script;
        script.bAnswersInPieces = true;
        ScriptedDevice device(script);
        const auto start = std::chrono::steady_clock::now();
        ASSERT_NO_FATAL_FAILURE(Start(device));
        dFastestStartMs = std::min(dFastestStartMs, Ms(std::chrono::steady_clock::now() - start).count());
        ASSERT_TRUE(WaitFor([&] { return device.Keepalives() >= 2; }));  // the talk has settled
        const auto stop = std::chrono::steady_clock::now();
        ASSERT_GE(m_pTalk->StopTalk("dev", 1, m_nSession), 0);
        ASSERT_TRUE(WaitFor([&] { return m_heard.Messages().size() >= 2; }));
        dFastestStopMs = std::min(dFastestStopMs, Ms(std::chrono::steady_clock::now() - stop).count());
        EXPECT_EQ(m_heard.Messages()[1], std::make_pair(int32_t(Plexa::PLEXA_CMD_STOP_TALK), int32_t(0)));
        EXPECT_TRUE(device.SawTeardown());
    }
    EXPECT_LT(dFastestStartMs, 60.0);
    EXPECT_LT(dFastestStopMs, 30.0);
}

}  // namespace
