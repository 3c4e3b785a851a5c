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

#include "RtspTestCamera.h"
#include "TestSupport.h"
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
    void TearDown() override { gst_deinit(); }  // after every platform and camera is gone
};
::testing::Environment* const g_pGstEnvironment = ::testing::AddGlobalTestEnvironment(new GstEnvironment);

constexpr intptr_t kFoo = 0x1234;

// Waits (bounded) until the condition holds.
bool WaitUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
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

TEST_F(RtspPlatformTest, TalkCarriesTonesBothWaysAndTearsDown) {
    Camera().AddDevice(CameraDevice{"door", "PCMU", 600});
    Camera().Start();
    Bind({CameraEntry("door")});

    const int nSession = m_pComponent->StartTalk("door", 1, kFoo, 0, 0);
    ASSERT_GE(nSession, 0);
    ASSERT_TRUE(WaitEvents(EventKind::Start, 1));
    const ListenerEvent start = EventsOf(EventKind::Start)[0];
    EXPECT_EQ(start.retVal, 0);
    EXPECT_EQ(start.sessionId, nSession);
    EXPECT_EQ(start.cameraid, "door");
    EXPECT_EQ(start.value1, 0);  // PCMU's payload type
    EXPECT_EQ(start.value2, 16);
    EXPECT_EQ(start.value3, 8000);

    // One second of 440 Hz, pushed at once in uneven pieces; the pacer spreads it over a second.
    const std::vector<int16_t> tone = Tone(440.0, 1.0);
    const auto pushed = std::chrono::steady_clock::now();
    Push(std::vector<int16_t>(tone.begin(), tone.begin() + 1001));
    Push(std::vector<int16_t>(tone.begin() + 1001, tone.end()));
    ASSERT_TRUE(WaitUntil([&] { return m_pPlatform->Counters("door").samplesSent >= 8000; }));
    const double dSendSeconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - pushed).count();
    EXPECT_GT(dSendSeconds, 0.9);  // paced, not sent in a burst
    ASSERT_TRUE(WaitUntil([&] { return Camera().Stats("door").samples.size() >= 8000; }))
        << Camera().Stats("door").samples.size() << " samples at the camera, sink " << m_sink.Samples(nSession).size();
    // Its own tone came back to the sink meanwhile.
    ASSERT_TRUE(WaitUntil([&] { return m_sink.Samples(nSession).size() >= 4000; }));

    ASSERT_EQ(m_pComponent->StopTalk("door", 1), 0);
    ASSERT_TRUE(WaitEvents(EventKind::Stop, 1));
    EXPECT_EQ(EventsOf(EventKind::Stop)[0].retVal, 0);
    EXPECT_EQ(m_pComponent->RunStatus(), 0);

    const rtsptest::CameraStats stats = Camera().Stats("door");
    EXPECT_EQ(stats.teardowns, 1);
    EXPECT_EQ(stats.plays, 1);
    // Length within a frame, frequency within a few hertz.
    EXPECT_NEAR(double(stats.samples.size()), 8000.0, 160.0);
    EXPECT_NEAR(rtsptest::ToneFrequency(stats.samples), 440.0, 4.0);
    const std::vector<int16_t> heard = m_sink.Samples(nSession);
    EXPECT_NEAR(rtsptest::ToneFrequency(heard), 600.0, 4.0);
    EXPECT_EQ(m_sink.Device(nSession), "door");
    if (std::getenv("RTSP_TEST_DUMP")) {
        FILE* f = std::fopen("/tmp/heard.raw", "wb");
        std::fwrite(heard.data(), 2, heard.size(), f);
        std::fclose(f);
    }
    const Rtsp::RtspDeviceCounters counters = m_pPlatform->Counters("door");
    EXPECT_EQ(counters.samplesSent, 8000u);
    EXPECT_EQ(counters.packetsSent, 50u);
    EXPECT_EQ(counters.samplesReceived, heard.size());
    EXPECT_EQ(m_pPlatform->OpenSessions(), 0u);
    std::printf("[ measured ] camera got %zu samples (%.3f s) at %.1f Hz; sink got %.1f Hz; sent in %.3f s\n",
                stats.samples.size(), double(stats.samples.size()) / 8000.0,
                rtsptest::ToneFrequency(stats.samples), rtsptest::ToneFrequency(heard), dSendSeconds);
}

}  // namespace
