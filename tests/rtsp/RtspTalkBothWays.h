// A platform whose devices all talk both ways: the directory made from the devices' names and
// URLs, a talk of type 2 started on each and confirmed, 3 s of a 440 Hz tone pushed, and the
// samples the sink heard from the devices. For the tests that count what a steady talk costs.
//
// Threading: made, started and destroyed on the test's thread; the sink and the callback run on
// the platform's threads and touch only the two counters.
#pragma once

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "plexa/PlexaInterface.h"
#include "rtsp/RtspPlatform.h"

namespace rtsptest {

class TalkBothWays {
public:
    ~TalkBothWays() {
        if (m_pTalk != nullptr) m_pTalk->RemoveCallback(&Counted, &m_nResults);
    }

    // vecDevices: (name, url). Returns "" once every talk started and the tone went in, else what
    // went wrong.
    std::string Start(const std::vector<std::pair<std::string, std::string>>& vecDevices) {
        for (const auto& entry : vecDevices) {
            Rtsp::RtspDevice device;
            device.name = entry.first;
            device.url = entry.second;
            m_vecDevices.push_back(device);
        }
        Rtsp::RtspDirectoryError error;
        if (!m_platform.SetDirectory(m_vecDevices, &error)) return error.Text();
        m_platform.SetAudioSink([this](int32_t, const char*, const int16_t*, size_t n) { m_nHeard.fetch_add(n); });
        m_pTalk = static_cast<Plexa::IPlexaTalkModule*>(m_platform.GetFuncModule(Plexa::PLEXA_MODULE_TALK));
        if (m_pTalk->AddCallback(&Counted, &m_nResults) != 0) return "the callback was refused";
        for (const Rtsp::RtspDevice& device : m_vecDevices) {
            if (m_pTalk->StartTalk(device.name.c_str(), 2, 1, 16, 8000, 1, 1, 0, 0, 0) < 0)
                return "StartTalk refused " + device.name;
        }
        const int nAll = int(m_vecDevices.size());
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (m_nResults.load() < nAll && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        if (m_nResults.load() != nAll) return std::to_string(m_nResults.load()) + " start results of " + std::to_string(nAll);
        std::vector<int16_t> tone(8000 * 3);
        for (size_t i = 0; i < tone.size(); ++i)
            tone[i] = int16_t(8000.0 * std::sin(2.0 * M_PI * 440.0 * double(i) / 8000.0));
        if (m_platform.PushAudio(tone.data(), tone.size()) != int32_t(tone.size())) return "the tone was not taken";
        return "";
    }

    Rtsp::RtspPlatform& Platform() { return m_platform; }
    const std::vector<Rtsp::RtspDevice>& Devices() const { return m_vecDevices; }
    uint64_t Heard() const { return m_nHeard.load(); }

private:
    static int32_t Counted(int32_t, Plexa::PlexaCBMessage*, void* pUser) {
        static_cast<std::atomic<int>*>(pUser)->fetch_add(1);
        return 0;
    }

    std::vector<Rtsp::RtspDevice> m_vecDevices;
    std::atomic<uint64_t> m_nHeard{0};
    std::atomic<int> m_nResults{0};
    Plexa::IPlexaTalkModule* m_pTalk = nullptr;
    Rtsp::RtspPlatform m_platform;  // last: destroyed first, before the counters its threads touch
};

}  // namespace rtsptest
