// The RTSP platform through the real component, as an application uses it: the component bound
// to the platform with Init, against an in-process ONVIF test camera on 127.0.0.1. Tones go
// both ways and are measured where they arrive (frequency, length); each failure code comes
// from a camera fault and reaches the listener.
#include <gst/gst.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include <unistd.h>

#include "RtspTestCamera.h"
#if defined(VOXLANE_RTSP_WITH_TESTCAM)
#include "TestCamProcess.h"
#endif
#include "TestSupport.h"
#include "TestSync.h"
#include "plexa/PlexaTime.h"
#include "rtsp/RtspPlatform.h"
#include "voxlane/Voxlane.h"

namespace {

using rtsptest::CameraDevice;
using rtsptest::TestCamera;
using vtest::EventKind;
using vtest::ListenerEvent;

class GstEnvironment : public ::testing::Environment {
public:
    void TearDown() override {  // after every platform and camera is gone
        rtsptest::ShutDownServers();
        gst_deinit();
    }
};
::testing::Environment* const g_pGstEnvironment = ::testing::AddGlobalTestEnvironment(new GstEnvironment);

constexpr intptr_t kFoo = 0x1234;

// Waits (bounded) until the condition holds.
bool WaitUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
    return tesk_test::WaitPolling(condition, timeout, std::chrono::milliseconds(5));
}

std::vector<int16_t> Tone(double dHz, double dSeconds, double dAmplitude = 8000.0) {
    std::vector<int16_t> samples(static_cast<size_t>(dSeconds * 8000.0));
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = static_cast<int16_t>(dAmplitude * std::sin(2.0 * M_PI * dHz * double(i) / 8000.0));
    return samples;
}

// The samples of one session the sink received.
class SinkRecord {
public:
    void Add(int32_t nSession, const char* pszDevice, const int16_t* pSamples, size_t nSamples) {
        std::lock_guard<std::mutex> lock(m_mutex);
        auto& vec = m_mapSamples[nSession];
        vec.insert(vec.end(), pSamples, pSamples + nSamples);
        m_mapDevice[nSession] = pszDevice;
    }
    std::vector<int16_t> Samples(int32_t nSession) const {
        std::lock_guard<std::mutex> lock(m_mutex);
        auto it = m_mapSamples.find(nSession);
        return it == m_mapSamples.end() ? std::vector<int16_t>() : it->second;
    }
    std::string Device(int32_t nSession) const {
        std::lock_guard<std::mutex> lock(m_mutex);
        auto it = m_mapDevice.find(nSession);
        return it == m_mapDevice.end() ? std::string() : it->second;
    }

private:
    mutable std::mutex m_mutex;
    std::map<int32_t, std::vector<int16_t>> m_mapSamples;
    std::map<int32_t, std::string> m_mapDevice;
};

class RtspPlatformTest : public ::testing::Test {
protected:
    void TearDown() override {
        if (m_pComponent) {
            m_pComponent->DetachComponent();
            m_pComponent = nullptr;
        }
        m_pPlatform.reset();
        m_pCamera.reset();
    }

    TestCamera& Camera() {
        if (!m_pCamera) m_pCamera = std::make_unique<TestCamera>();
        return *m_pCamera;
    }

    Rtsp::RtspDevice Entry(const std::string& strName, const std::string& strUrl) {
        Rtsp::RtspDevice device;
        device.name = strName;
        device.url = strUrl;
        device.handshakeTimeoutMs = 3000;
        return device;
    }
    Rtsp::RtspDevice CameraEntry(const std::string& strName) { return Entry(strName, Camera().Url(strName)); }

    // A platform with these devices, and the component bound to it with one listener for all.
    void Bind(const std::vector<Rtsp::RtspDevice>& vecDevices, const Rtsp::RtspPlatformConfig& config = {}) {
        m_pPlatform = std::make_unique<Rtsp::RtspPlatform>(config);
        std::string strWhat;
        ASSERT_TRUE(m_pPlatform->IsReady(&strWhat)) << strWhat;
        Rtsp::RtspDirectoryError error;
        ASSERT_TRUE(m_pPlatform->SetDirectory(vecDevices, &error)) << error.Text();
        m_pPlatform->SetAudioSink([this](int32_t nSession, const char* pszDevice, const int16_t* pSamples,
                                         size_t nSamples) { m_sink.Add(nSession, pszDevice, pSamples, nSamples); });
        m_pComponent = m_instance.CreateVoxlaneInstance();
        ASSERT_NE(m_pComponent, nullptr);
        ASSERT_EQ(m_pComponent->Init(m_pPlatform.get()), 0);
        ASSERT_EQ(m_pComponent->AddListen(&m_listener, -1), 0);
    }

    std::vector<ListenerEvent> EventsOf(EventKind kind) const {
        std::vector<ListenerEvent> vec;
        for (const ListenerEvent& event : m_listener.Events()) {
            if (event.kind == kind) vec.push_back(event);
        }
        return vec;
    }
    bool WaitEvents(EventKind kind, size_t nCount, std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
        return WaitUntil([&] { return EventsOf(kind).size() >= nCount; }, timeout);
    }

    // Pushes audio through the push function the component got at Init, as an application does.
    void Push(const std::vector<int16_t>& samples) {
        auto pfnPush = reinterpret_cast<Rtsp::RtspAudioPushFn>(m_pComponent->GetSdkAudioCallback());
        ASSERT_NE(pfnPush, nullptr);
        ASSERT_EQ(pfnPush(m_pPlatform.get(), samples.data(), static_cast<int32_t>(samples.size())),
                  static_cast<int32_t>(samples.size()));
    }

    std::unique_ptr<TestCamera> m_pCamera;
    std::unique_ptr<Rtsp::RtspPlatform> m_pPlatform;
    Orvo::CVoxlaneInstance m_instance;
    Orvo::IVoxlaneComponent* m_pComponent = nullptr;
    vtest::RecordingListener m_listener;
    SinkRecord m_sink;
};

// A talk over each transport: the application's tone reaches the camera at its frequency and
// for its length (within a frame), paced; the camera's own tone reaches the sink; StopTalk's
// TEARDOWN reaches the camera.
TEST_F(RtspPlatformTest, TalkCarriesTonesBothWaysAndTearsDown) {
    struct Case {
        const char* name;
        const char* codec;
        int toneHz;
        Rtsp::RtspTransport transport;
        int payloadType;
    };
    const Case cases[] = {{"door", "PCMU", 600, Rtsp::RtspTransport::Tcp, 0},
                          {"porch", "PCMA", 650, Rtsp::RtspTransport::Udp, 8}};
    std::vector<Rtsp::RtspDevice> vecDevices;
    for (const Case& c : cases) Camera().AddDevice(CameraDevice{c.name, c.codec, c.toneHz});
    Camera().Start();
    for (const Case& c : cases) {
        vecDevices.push_back(CameraEntry(c.name));
        vecDevices.back().transport = c.transport;
        vecDevices.back().codec = c.payloadType == 8 ? Rtsp::RtspCodec::PCMA : Rtsp::RtspCodec::PCMU;
    }
    Bind(vecDevices);

    size_t nEvents = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int nSession = m_pComponent->StartTalk(c.name, 1, kFoo, 0, 0);
        ASSERT_GE(nSession, 0);
        ++nEvents;
        ASSERT_TRUE(WaitEvents(EventKind::Start, nEvents));
        const ListenerEvent start = EventsOf(EventKind::Start).back();
        EXPECT_EQ(start.retVal, 0);
        EXPECT_EQ(start.sessionId, nSession);
        EXPECT_EQ(start.cameraid, c.name);
        EXPECT_EQ(start.value1, c.payloadType);
        EXPECT_EQ(start.value2, 16);
        EXPECT_EQ(start.value3, 8000);

        // One second of 440 Hz, pushed at once in uneven pieces; the pacer spreads it over a second.
        const std::vector<int16_t> tone = Tone(440.0, 1.0);
        const auto pushed = std::chrono::steady_clock::now();
        Push(std::vector<int16_t>(tone.begin(), tone.begin() + 1001));
        Push(std::vector<int16_t>(tone.begin() + 1001, tone.end()));
        ASSERT_TRUE(WaitUntil([&] { return m_pPlatform->Counters(c.name).samplesSent >= 8000; }));
        const double dSendSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - pushed).count();
        EXPECT_GT(dSendSeconds, 0.9);  // paced, not sent in a burst
        ASSERT_TRUE(WaitUntil([&] { return Camera().Stats(c.name).samples.size() >= 8000; }))
            << Camera().Stats(c.name).samples.size() << " samples at the camera";
        // Its own tone came back to the sink meanwhile.
        ASSERT_TRUE(WaitUntil([&] { return m_sink.Samples(nSession).size() >= 4000; }));

        // Paused, the session gets none of the audio pushed meanwhile; resumed, it gets it again.
        ASSERT_EQ(m_pComponent->PauseTalk(nSession), 0);
        Push(Tone(440.0, 0.2));
        const size_t nHeard = m_sink.Samples(nSession).size();
        ASSERT_TRUE(WaitUntil([&] { return m_sink.Samples(nSession).size() >= nHeard + 3200; }));  // 0.4 s later
        EXPECT_EQ(m_pPlatform->Counters(c.name).samplesSent, 8000u);
        ASSERT_EQ(m_pComponent->ResumeTalk(nSession), 0);
        Push(std::vector<int16_t>(tone.begin(), tone.begin() + 1600));
        ASSERT_TRUE(WaitUntil([&] { return Camera().Stats(c.name).samples.size() >= 9600; }));

        ASSERT_EQ(m_pComponent->StopTalk(c.name, 1), 0);
        ASSERT_TRUE(WaitEvents(EventKind::Stop, nEvents));
        EXPECT_EQ(EventsOf(EventKind::Stop).back().retVal, 0);
        EXPECT_EQ(m_pComponent->RunStatus(), 0);

        const rtsptest::CameraStats stats = Camera().Stats(c.name);
        EXPECT_EQ(stats.teardowns, 1);
        EXPECT_EQ(stats.plays, 1);
        // Length within a frame, frequency within a few hertz.
        EXPECT_NEAR(double(stats.samples.size()), 9600.0, 160.0);
        EXPECT_NEAR(rtsptest::ToneFrequency(stats.samples), 440.0, 4.0);
        const std::vector<int16_t> heard = m_sink.Samples(nSession);
        EXPECT_NEAR(rtsptest::ToneFrequency(heard), double(c.toneHz), 4.0);
        EXPECT_EQ(m_sink.Device(nSession), c.name);
        const Rtsp::RtspDeviceCounters counters = m_pPlatform->Counters(c.name);
        EXPECT_EQ(counters.samplesSent, 9600u);
        EXPECT_EQ(counters.packetsSent, 60u);
        EXPECT_EQ(counters.samplesReceived, heard.size());
        EXPECT_EQ(m_pPlatform->OpenSessions(), 0u);
        std::printf("[ measured ] %s (%s): camera got %zu samples (%.3f s) at %.1f Hz; sink got %.1f Hz; sent in "
                    "%.3f s\n",
                    c.name, c.transport == Rtsp::RtspTransport::Udp ? "udp" : "tcp", stats.samples.size(),
                    double(stats.samples.size()) / 8000.0, rtsptest::ToneFrequency(stats.samples),
                    rtsptest::ToneFrequency(heard), dSendSeconds);
    }
}

// The application's audio queue holds what the configuration says; the rest of a push is
// refused and counted, never queued past its bound.
TEST(RtspAudioQueue, APushBeyondTheQueueIsCutAndCounted) {
    Rtsp::RtspPlatformConfig config;
    config.audioQueueSamples = 1600;
    Rtsp::RtspPlatform platform(config);
    const std::vector<int16_t> tone = Tone(440.0, 1.0);
    EXPECT_EQ(platform.PushAudio(tone.data(), tone.size()), 1600);
    EXPECT_EQ(platform.DroppedAudioSamples(), 6400u);
    EXPECT_EQ(Rtsp::RtspPlatform::AudioPush(&platform, nullptr, 5), Rtsp::RTSP_E_BAD_ARGUMENT);
    EXPECT_EQ(Rtsp::RtspPlatform::AudioPush(nullptr, tone.data(), 5), Rtsp::RTSP_E_BAD_ARGUMENT);
}

// Each start failure code from a fault of the device, heard as OnTalkStartResult with that code;
// the session is over afterwards and nothing stays open at the platform.
TEST_F(RtspPlatformTest, EveryStartFailureReachesTheListenerWithItsCode) {
    Camera().AddDevice(CameraDevice{"mute", "PCMU", 500, /*noBackchannel=*/true});
    CameraDevice l16{"l16", "PCMU", 500};
    l16.noCommonCodec = true;
    Camera().AddDevice(l16);
    Camera().Start();
    TestCamera locked;  // a camera that asks for digest authentication
    locked.AddDevice(CameraDevice{"locked", "PCMU", 500});
    locked.SetAuth("operator", "right-password");
    locked.Start();
    rtsptest::SilentListener silent;
    ::setenv("VOXLANE_RTSP_TEST_WRONG_PW", "wrong-password-8c1f", 1);

    Rtsp::RtspDevice wrong = Entry("locked", locked.Url("locked"));
    wrong.user = "operator";
    wrong.passwordEnv = "VOXLANE_RTSP_TEST_WRONG_PW";
    Rtsp::RtspDevice hang = Entry("hang", "rtsp://127.0.0.1:" + std::to_string(silent.Port()) + "/hang");
    hang.handshakeTimeoutMs = 300;
    Rtsp::RtspDevice tls = Entry("tls", "rtsps://127.0.0.1:" + std::to_string(Camera().Port()) + "/mute");
    struct Case {
        const char* device;
        int32_t code;
    };
    const Case cases[] = {
        {"closed", Rtsp::RTSP_E_UNREACHABLE},   {"locked", Rtsp::RTSP_E_AUTH},
        {"mute", Rtsp::RTSP_E_NO_BACKCHANNEL},  {"l16", Rtsp::RTSP_E_NO_CODEC},
        {"hang", Rtsp::RTSP_E_TIMEOUT},         {"missing", Rtsp::RTSP_E_RTSP_ERROR},
        {"tls", Rtsp::RTSP_E_TLS},
    };
    vtest::LogCapture capture;
    Bind({Entry("closed", "rtsp://127.0.0.1:" + std::to_string(rtsptest::ClosedPort()) + "/x"), wrong,
          CameraEntry("mute"), CameraEntry("l16"), hang, CameraEntry("missing"), tls});
    size_t nStarts = 0;
    for (const Case& c : cases) {
        const auto begun = std::chrono::steady_clock::now();
        const int nSession = m_pComponent->StartTalk(c.device, 1, kFoo, 0, 7);
        ASSERT_GE(nSession, 0) << c.device;
        ASSERT_TRUE(WaitEvents(EventKind::Start, ++nStarts)) << c.device;
        const ListenerEvent event = EventsOf(EventKind::Start).back();
        EXPECT_EQ(event.retVal, c.code) << c.device << " gave " << event.retVal;
        EXPECT_EQ(event.sessionId, nSession);
        EXPECT_EQ(event.cameraid, c.device);
        EXPECT_EQ(event.callbackstate, 7);
        int nResult = 0;
        EXPECT_EQ(m_pComponent->GetCurSoundTalkResult(nSession, &nResult), 0);
        EXPECT_EQ(nResult, c.code);
        EXPECT_EQ(m_pComponent->RunStatus(), 0) << c.device;  // the component is free for the next one
        EXPECT_EQ(m_pPlatform->OpenSessions(), 0u) << c.device;
        std::printf("[ measured ] %-8s %s after %.0f ms\n", c.device, Rtsp::RtspErrorName(event.retVal),
                    std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - begun).count());
    }
    // The refusals at once.
    auto* pTalk = static_cast<Plexa::IPlexaTalkModule*>(m_pPlatform->GetFuncModule(Plexa::PLEXA_MODULE_TALK));
    EXPECT_EQ(m_pComponent->StartTalk("nobody", 1, kFoo, 0, 0), Rtsp::RTSP_E_UNKNOWN_DEVICE);
    EXPECT_EQ(pTalk->StartTalk("mute", 9, 1, 16, 8000, 1, kFoo, 0, 0, 0), Rtsp::RTSP_E_BAD_ARGUMENT);
    EXPECT_EQ(pTalk->StartTalk("", 1, 1, 16, 8000, 1, kFoo, 0, 0, 0), Rtsp::RTSP_E_BAD_ARGUMENT);
    EXPECT_EQ(pTalk->StopTalk("mute", 1, 12345), Rtsp::RTSP_E_UNKNOWN_SESSION);
    EXPECT_EQ(pTalk->PauseTalk(12345), Rtsp::RTSP_E_UNKNOWN_SESSION);
    EXPECT_EQ(pTalk->ResumeTalk(12345), Rtsp::RTSP_E_UNKNOWN_SESSION);

    // The wrong password is in no log line of the run, and the camera saw the failed attempt.
    for (const vtest::LogLine& line : capture.Lines())
        EXPECT_EQ(line.message.find("wrong-password-8c1f"), std::string::npos) << line.message;
    EXPECT_EQ(locked.Stats("locked").plays, 0);
    ::unsetenv("VOXLANE_RTSP_TEST_WRONG_PW");
}

// A device cut mid-talk and one answering a keep-alive with an error: OnTalkInterrupted with the
// platform's code, and the component is free again. (A device that stops answering with its
// connection open is the test camera program's stop-answering fault, below: a GStreamer server
// held inside a handler and let go onto a connection the client has closed spins on it.)
TEST_F(RtspPlatformTest, CutAndFailingDeviceInterruptTheTalk) {
    CameraDevice cut{"cut", "PCMU", 500};
    cut.closeAfterMs = 300;
    Camera().AddDevice(cut);
    CameraDevice failing{"failing", "PCMA", 500};
    failing.keepaliveError = true;
    Camera().AddDevice(failing);
    Camera().Start();
    Rtsp::RtspDevice failingEntry = CameraEntry("failing");
    failingEntry.keepaliveMs = 100;
    Bind({CameraEntry("cut"), failingEntry});

    struct Case {
        const char* device;
        int32_t code;
    };
    for (const Case& c : {Case{"cut", Rtsp::RTSP_E_CLOSED}, Case{"failing", Rtsp::RTSP_E_DEVICE}}) {
        const size_t nBefore = EventsOf(EventKind::Interrupted).size();
        const int nSession = m_pComponent->StartTalk(c.device, 1, kFoo, 0, 0);
        ASSERT_GE(nSession, 0);
        ASSERT_TRUE(WaitEvents(EventKind::Interrupted, nBefore + 1)) << c.device;
        const ListenerEvent event = EventsOf(EventKind::Interrupted).back();
        EXPECT_EQ(event.retVal, c.code) << c.device;
        EXPECT_EQ(event.sessionId, nSession);
        EXPECT_EQ(event.cameraid, c.device);
        ASSERT_TRUE(WaitUntil([&] { return m_pComponent->RunStatus() == 0; }));
        EXPECT_EQ(m_pPlatform->OpenSessions(), 0u);
    }
    // Each had started first.
    const std::vector<ListenerEvent> starts = EventsOf(EventKind::Start);
    ASSERT_EQ(starts.size(), 2u);
    for (const ListenerEvent& start : starts) EXPECT_EQ(start.retVal, 0) << start.cameraid;
    EXPECT_EQ(starts[1].value1, 8);  // PCMA
    EXPECT_EQ(Camera().Stats("cut").closes, 1);
}

// A device that never answers its handshake, with a handshake timeout longer than the
// component's watchdog: the watchdog (on a platform clock 50 times faster) stops it, the
// listener hears OnTalkTimeout, and the stop is answered without any start result.
TEST_F(RtspPlatformTest, WatchdogDropsADeviceSilentDuringTheHandshake) {
    rtsptest::SilentListener silent;
    Rtsp::RtspDevice hang = Entry("hang", "rtsp://127.0.0.1:" + std::to_string(silent.Port()) + "/hang");
    hang.handshakeTimeoutMs = 600000;
    Plexa::PlexaScaledClock clock(50.0);  // 10000 clock units in 200 ms
    Plexa::PlexaTime::SetClock(&clock);
    Bind({hang});
    ASSERT_EQ(m_pComponent->SetReGetStreamTime(20), 0);
    const int nSession = m_pComponent->StartTalk("hang", 1, kFoo, 0, 0);
    ASSERT_GE(nSession, 0);
    const bool bTimedOut = WaitEvents(EventKind::Timeout, 1, std::chrono::seconds(5));
    EXPECT_TRUE(bTimedOut);
    EXPECT_TRUE(WaitUntil([&] { return m_pPlatform->OpenSessions() == 0; }));
    m_pComponent->DetachComponent();
    m_pComponent = nullptr;
    Plexa::PlexaTime::SetClock(nullptr);
    if (bTimedOut) {
        const ListenerEvent event = EventsOf(EventKind::Timeout)[0];
        EXPECT_EQ(event.sessionId, nSession);
        EXPECT_EQ(event.cameraid, "hang");
    }
    EXPECT_TRUE(EventsOf(EventKind::Start).empty());
}

// One voice to 20 devices: each starts, each receives the whole tone at its frequency, each is
// torn down.
TEST_F(RtspPlatformTest, BroadcastReachesTwentyDevices) {
    constexpr int kDevices = 20;
    std::vector<std::string> vecNames;
    for (int i = 1; i <= kDevices; ++i) {
        vecNames.push_back("cam" + std::to_string(i));
        Camera().AddDevice(CameraDevice{vecNames.back(), i % 2 ? "PCMU" : "PCMA", 400 + 20 * i});
    }
    Camera().Start();
    std::vector<Rtsp::RtspDevice> vecDevices;
    for (const std::string& strName : vecNames) vecDevices.push_back(CameraEntry(strName));
    Bind(vecDevices);
    for (const std::string& strName : vecNames) ASSERT_EQ(m_pComponent->AddBroadCastCam(strName.c_str(), 2), 0);
    const auto begun = std::chrono::steady_clock::now();
    ASSERT_EQ(m_pComponent->StartBroadCast(kFoo, 0, 3), 0);
    ASSERT_TRUE(WaitEvents(EventKind::Start, kDevices));
    const double dStartMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - begun).count();
    for (const ListenerEvent& event : EventsOf(EventKind::Start)) EXPECT_EQ(event.retVal, 0) << event.cameraid;

    Push(Tone(440.0, 0.5));
    for (const std::string& strName : vecNames) {
        ASSERT_TRUE(WaitUntil([&] { return Camera().Stats(strName).samples.size() >= 4000; }))
            << strName << " got " << Camera().Stats(strName).samples.size();
    }
    ASSERT_EQ(m_pComponent->StopBroadCast(), 0);
    ASSERT_TRUE(WaitEvents(EventKind::Stop, kDevices));
    double dMinHz = 1e9, dMaxHz = 0;
    size_t nMin = SIZE_MAX, nMax = 0;
    for (const std::string& strName : vecNames) {
        const rtsptest::CameraStats stats = Camera().Stats(strName);
        EXPECT_EQ(stats.teardowns, 1) << strName;
        EXPECT_NEAR(double(stats.samples.size()), 4000.0, 160.0) << strName;
        const double dHz = rtsptest::ToneFrequency(stats.samples);
        EXPECT_NEAR(dHz, 440.0, 4.0) << strName;
        EXPECT_EQ(m_pPlatform->Counters(strName).samplesSent, 4000u) << strName;
        dMinHz = std::min(dMinHz, dHz);
        dMaxHz = std::max(dMaxHz, dHz);
        nMin = std::min(nMin, stats.samples.size());
        nMax = std::max(nMax, stats.samples.size());
    }
    EXPECT_EQ(m_pPlatform->OpenSessions(), 0u);
    std::printf("[ measured ] 20 devices started in %.0f ms; each got %zu..%zu samples at %.1f..%.1f Hz\n", dStartMs,
                nMin, nMax, dMinHz, dMaxHz);
}

// Device to device: each device's own tone goes out on the other's backchannel, converted
// between PCMU and PCMA; the application's audio goes to neither.
TEST_F(RtspPlatformTest, DeviceToDeviceCarriesEachToneToTheOther) {
    Camera().AddDevice(CameraDevice{"lobby", "PCMU", 500});
    Camera().AddDevice(CameraDevice{"gate", "PCMA", 700});
    Camera().AddDevice(CameraDevice{"yard", "PCMU", 900});
    Camera().Start();
    Bind({CameraEntry("lobby"), CameraEntry("gate"), CameraEntry("yard")});
    struct Pair {
        const char* talk;
        const char* local;
        double talkHz, localHz;
    };
    // Codecs differ (converted), then the same codec (passed through).
    for (const Pair& pair : {Pair{"lobby", "gate", 500.0, 700.0}, Pair{"lobby", "yard", 500.0, 900.0}}) {
        const size_t nStarts = EventsOf(EventKind::Start).size();
        const size_t nStops = EventsOf(EventKind::Stop).size();
        const size_t nTalkBefore = Camera().Stats(pair.talk).samples.size();
        const size_t nLocalBefore = Camera().Stats(pair.local).samples.size();
        int nSrc = -1, nDst = -1;
        ASSERT_EQ(m_pComponent->StartDevToDevTalk(pair.talk, pair.local, &nSrc, &nDst, 0), 0);
        ASSERT_TRUE(WaitEvents(EventKind::Start, nStarts + 2));
        Push(Tone(300.0, 0.5));  // the application's audio: for neither device
        ASSERT_TRUE(WaitUntil([&] {
            return Camera().Stats(pair.talk).samples.size() >= nTalkBefore + 4000 &&
                   Camera().Stats(pair.local).samples.size() >= nLocalBefore + 4000;
        }));
        ASSERT_EQ(m_pComponent->StopDevToDevTalk(pair.talk, pair.local), 0);
        ASSERT_TRUE(WaitEvents(EventKind::Stop, nStops + 2));
        const std::vector<int16_t> atTalk = Camera().Stats(pair.talk).samples;
        const std::vector<int16_t> atLocal = Camera().Stats(pair.local).samples;
        const std::vector<int16_t> talkHeard(atTalk.begin() + long(nTalkBefore), atTalk.end());
        const std::vector<int16_t> localHeard(atLocal.begin() + long(nLocalBefore), atLocal.end());
        EXPECT_NEAR(rtsptest::ToneFrequency(talkHeard), pair.localHz, 5.0) << pair.talk;
        EXPECT_NEAR(rtsptest::ToneFrequency(localHeard), pair.talkHz, 5.0) << pair.local;
        std::printf("[ measured ] %s heard %.1f Hz (%zu samples), %s heard %.1f Hz (%zu samples)\n", pair.talk,
                    rtsptest::ToneFrequency(talkHeard), talkHeard.size(), pair.local,
                    rtsptest::ToneFrequency(localHeard), localHeard.size());
        EXPECT_EQ(m_pPlatform->OpenSessions(), 0u);
    }
    EXPECT_EQ(m_pComponent->RunStatus(), 0);
}

// rtsps://: a camera with a self-signed certificate is refused while the device checks
// certificates (the default), and talks once its entry turns the check off.
TEST_F(RtspPlatformTest, TlsChecksCertificatesUnlessTheDeviceSaysNot) {
    std::string strCert, strKey;
    if (!rtsptest::MakeSelfSignedCertificate(::testing::TempDir(), &strCert, &strKey)) GTEST_SKIP() << "no openssl";
    Camera().AddDevice(CameraDevice{"secure", "PCMU", 600});
    Camera().SetTls(strCert, strKey);
    Camera().Start();
    Rtsp::RtspDevice checked = CameraEntry("secure");
    Rtsp::RtspDevice trusting = checked;
    trusting.name = "trusting";
    trusting.tlsVerify = false;
    ASSERT_EQ(checked.url.rfind("rtsps://", 0), 0u);
    Bind({checked, trusting});

    ASSERT_GE(m_pComponent->StartTalk("secure", 1, kFoo, 0, 0), 0);
    ASSERT_TRUE(WaitEvents(EventKind::Start, 1));
    EXPECT_EQ(EventsOf(EventKind::Start)[0].retVal, Rtsp::RTSP_E_TLS);
    EXPECT_EQ(Camera().Stats("secure").connections, 0);

    const int nSession = m_pComponent->StartTalk("trusting", 1, kFoo, 0, 0);
    ASSERT_GE(nSession, 0);
    ASSERT_TRUE(WaitEvents(EventKind::Start, 2));
    ASSERT_EQ(EventsOf(EventKind::Start)[1].retVal, 0);
    Push(Tone(440.0, 0.5));
    ASSERT_TRUE(WaitUntil([&] { return Camera().Stats("secure").samples.size() >= 4000; }));
    ASSERT_TRUE(WaitUntil([&] { return m_sink.Samples(nSession).size() >= 1600; }));
    ASSERT_EQ(m_pComponent->StopTalk("trusting", 1), 0);
    ASSERT_TRUE(WaitEvents(EventKind::Stop, 1));
    const rtsptest::CameraStats stats = Camera().Stats("secure");
    EXPECT_EQ(stats.teardowns, 1);
    EXPECT_NEAR(double(stats.samples.size()), 4000.0, 160.0);
    EXPECT_NEAR(rtsptest::ToneFrequency(stats.samples), 440.0, 4.0);
    EXPECT_NEAR(rtsptest::ToneFrequency(m_sink.Samples(nSession)), 600.0, 4.0);
    std::remove(strCert.c_str());
    std::remove(strKey.c_str());
}

#if defined(VOXLANE_RTSP_WITH_TESTCAM)
// The platform against the test camera program, with digest authentication and its own faults:
// each start failure and each interruption with its code, a talk whose tone the camera records
// at its frequency and length, TEARDOWN among the camera's events, the password nowhere.
TEST_F(RtspPlatformTest, TestCameraProgramFaultsAndTalk) {
    const std::string strDir = ::testing::TempDir() + "rtsp_testcam_" + std::to_string(::getpid());
    ASSERT_EQ(std::system(("mkdir -p '" + strDir + "'").c_str()), 0);
    const std::string strPasswordFile = strDir + "/pw";
    {
        FILE* pFile = std::fopen(strPasswordFile.c_str(), "w");
        ASSERT_NE(pFile, nullptr);
        std::fputs("cam-secret-71b2\n", pFile);
        std::fclose(pFile);
    }
    testcam_support::TestCamProcess camera;
    std::string strError;
    // The camera program's own findings under ThreadSanitizer are its own tests' business
    // (tests/testcam); here a report of its must not end it in the middle of this test.
    const char* pszTsan = std::getenv("TSAN_OPTIONS");
    const std::string strTsan = pszTsan ? pszTsan : "";
    ::setenv("TSAN_OPTIONS", (strTsan + ":report_bugs=0:halt_on_error=0").c_str(), 1);
    const std::vector<std::string> vecArgs = {
        "--user", "operator", "--password-file", strPasswordFile, "--record", strDir,
        "--device", "ok,tone=600", "--device", "refuse,fault=refuse", "--device", "hang,fault=hang-handshake",
        "--device", "mute,fault=no-backchannel", "--device", "l16,fault=no-common-codec",
        "--device", "cut,fault=close-after:300", "--device", "quiet,fault=stop-answering-after:200"};
    const bool bStarted = camera.Start(vecArgs, strError);
    if (pszTsan) {
        ::setenv("TSAN_OPTIONS", strTsan.c_str(), 1);
    } else {
        ::unsetenv("TSAN_OPTIONS");
    }
    ASSERT_TRUE(bStarted) << strError;
    ::setenv("VOXLANE_RTSP_TESTCAM_WRONG", "not-the-secret", 1);
    auto entry = [&](const std::string& strName, const std::string& strPath) {
        Rtsp::RtspDevice device = Entry(strName, camera.Url(strPath));
        device.user = "operator";
        device.passwordFile = strPasswordFile;
        device.handshakeTimeoutMs = 1000;
        device.keepaliveMs = 100;
        return device;
    };
    Rtsp::RtspDevice wrong = entry("wrong", "ok");
    wrong.passwordFile.clear();
    wrong.passwordEnv = "VOXLANE_RTSP_TESTCAM_WRONG";
    vtest::LogCapture capture;
    Bind({entry("ok", "ok"), entry("refuse", "refuse"), entry("hang", "hang"), entry("mute", "mute"),
          entry("l16", "l16"), entry("cut", "cut"), entry("quiet", "quiet"), wrong});

    struct StartCase {
        const char* device;
        int32_t code;
    };
    const StartCase starts[] = {{"refuse", Rtsp::RTSP_E_UNREACHABLE}, {"hang", Rtsp::RTSP_E_TIMEOUT},
                                {"mute", Rtsp::RTSP_E_NO_BACKCHANNEL}, {"l16", Rtsp::RTSP_E_NO_CODEC},
                                {"wrong", Rtsp::RTSP_E_AUTH}};
    size_t nStarts = 0;
    for (const StartCase& c : starts) {
        ASSERT_GE(m_pComponent->StartTalk(c.device, 1, kFoo, 0, 0), 0);
        ASSERT_TRUE(WaitEvents(EventKind::Start, ++nStarts)) << c.device;
        EXPECT_EQ(EventsOf(EventKind::Start).back().retVal, c.code) << c.device;
        ASSERT_TRUE(WaitUntil([&] { return m_pComponent->RunStatus() == 0; }));
    }
    EXPECT_TRUE(camera.WaitForLine("event ok auth-failed", std::chrono::seconds(5)));
    if (HasFailure()) {
        std::printf("running %d; the test camera's stderr:\n%s\n", int(camera.Running()),
                    camera.ErrorText().substr(0, 4000).c_str());
    }

    // Cut, and silent with the connection open.
    const StartCase cuts[] = {{"cut", Rtsp::RTSP_E_CLOSED}, {"quiet", Rtsp::RTSP_E_NO_ANSWER}};
    size_t nCuts = 0;
    for (const StartCase& c : cuts) {
        ASSERT_GE(m_pComponent->StartTalk(c.device, 1, kFoo, 0, 0), 0);
        ASSERT_TRUE(WaitEvents(EventKind::Interrupted, ++nCuts)) << c.device;
        EXPECT_EQ(EventsOf(EventKind::Interrupted).back().retVal, c.code) << c.device;
        ASSERT_TRUE(WaitUntil([&] { return m_pComponent->RunStatus() == 0; }));
    }
    nStarts += 2;

    // A talk: half a second of 440 Hz at the camera, its 600 Hz at the sink, TEARDOWN seen.
    const int nSession = m_pComponent->StartTalk("ok", 1, kFoo, 0, 0);
    ASSERT_GE(nSession, 0);
    ASSERT_TRUE(WaitEvents(EventKind::Start, ++nStarts));
    ASSERT_EQ(EventsOf(EventKind::Start).back().retVal, 0);
    Push(Tone(440.0, 0.5));
    testcam_support::Status status;
    ASSERT_TRUE(testcam_support::WaitForStatus(
        strDir, [](const testcam_support::Status& s) { return s.count("ok") && s.at("ok").samples >= 4000; },
        std::chrono::seconds(10), status));
    ASSERT_TRUE(WaitUntil([&] { return m_sink.Samples(nSession).size() >= 1600; }));
    ASSERT_EQ(m_pComponent->StopTalk("ok", 1), 0);
    ASSERT_TRUE(WaitEvents(EventKind::Stop, 1));
    EXPECT_TRUE(camera.WaitForLine("event ok teardown", std::chrono::seconds(5)));
    testcam_support::WavAudio wav;
    ASSERT_TRUE(testcam_support::WaitForStatus(
        strDir, [](const testcam_support::Status& s) { return s.count("ok") && s.at("ok").teardowns >= 1; },
        std::chrono::seconds(5), status));
    ASSERT_TRUE(testcam_support::ReadWav(strDir + "/ok.wav", wav, strError)) << strError;
    EXPECT_NEAR(wav.Seconds(), 0.5, 0.02);
    EXPECT_NEAR(testcam_support::EstimateFrequencyHz(wav.samples, 8000), 440.0, 4.0);
    EXPECT_EQ(status.at("ok").rtpLost, 0u);
    EXPECT_NEAR(rtsptest::ToneFrequency(m_sink.Samples(nSession)), 600.0, 4.0);
    std::printf("[ measured ] test camera program: ok.wav %.3f s at %.1f Hz, %llu packets, %llu lost\n",
                wav.Seconds(), testcam_support::EstimateFrequencyHz(wav.samples, 8000),
                (unsigned long long)status.at("ok").rtpPackets, (unsigned long long)status.at("ok").rtpLost);

    EXPECT_EQ(camera.Stop(), 0);
    if (HasFailure()) std::printf("the test camera's stderr:\n%s\n", camera.ErrorText().substr(0, 4000).c_str());
    for (const vtest::LogLine& line : capture.Lines()) {
        EXPECT_EQ(line.message.find("cam-secret-71b2"), std::string::npos) << line.message;
        EXPECT_EQ(line.message.find("not-the-secret"), std::string::npos) << line.message;
    }
    for (const std::string& strLine : camera.Lines()) EXPECT_EQ(strLine.find("cam-secret-71b2"), std::string::npos);
    ::unsetenv("VOXLANE_RTSP_TESTCAM_WRONG");
    std::system(("rm -rf '" + strDir + "'").c_str());
}
#endif

}  // namespace
