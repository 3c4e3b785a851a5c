/*
 * Runs the console against real devices by wrapping an RtspPlatform as an IPlatformBackend.
 * MakeRtspBackend loads the device directory and prepares the audio folder; Start then builds the
 * platform and an ObservedPlatform around it, and Bound begins feeding audio. Received samples
 * come back through Keep, which writes one WAV file per device. Stop takes this apart in a fixed
 * order and keeps the final audio figures and write errors for reading afterwards.
 */
#include "devices/RtspBackend.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <utility>
#include <vector>

#include "audio/AudioFeeder.h"
#include "audio/Wav.h"
#include "rtsp/RtspPlatform.h"
#include "run/ObservedPlatform.h"
#include "tesk/TeskStdMutex.h"
#include "tesk/TeskThreadAnnotations.h"
#include "text/Text.h"

namespace Console {

namespace {

class RtspBackend : public IPlatformBackend {
public:
    RtspBackend(RtspBackendConfig config, std::vector<Rtsp::RtspDevice> lstDevice)
        : m_config(std::move(config)), m_lstDevice(std::move(lstDevice)) {}
    // Covers a backend that was never stopped or whose Start failed; after an earlier Stop the
    // platform is already null and the call returns early.
    ~RtspBackend() override { Stop(); }

    void Describe(RunInfo* pInfo) const override {
        pInfo->strPlatform = "rtsp";
        pInfo->strDevices = m_config.strDevices;
        pInfo->nDevices = m_lstDevice.size();
    }

    // The directory and the sink are set before the platform is wrapped and exposed. On failure
    // m_pObserved stays null, so Platform() gives null and TakeRequests() an empty list, while
    // Stop still clears the half-made platform.
    bool Start(EventObserver fnObserver, std::string* pError) override {
        m_pPlatform = std::make_unique<Rtsp::RtspPlatform>();
        std::string strWhat;
        if (!m_pPlatform->IsReady(&strWhat)) {
            *pError = strWhat;
            return false;
        }
        Rtsp::RtspDirectoryError error;
        if (!m_pPlatform->SetDirectory(m_lstDevice, &error)) {
            *pError = error.Text();
            return false;
        }
        if (!m_config.strAudioOut.empty()) {
            m_pPlatform->SetAudioSink([this](int32_t nSession, const char* pszDevice, const int16_t* pSample,
                                             size_t nCount) { Keep(nSession, pszDevice, pSample, nCount); });
        }
        m_pObserved = std::make_unique<ObservedPlatform>(m_pPlatform.get(), std::move(fnObserver));
        return true;
    }

    Plexa::PlexaInterface* Platform() override { return m_pObserved.get(); }

    void Bound() override {
        // The feeder's callback keeps this plain pointer, so the feeder has to be stopped before
        // m_pPlatform is reset; Stop does that first.
        Rtsp::RtspPlatform* pPlatform = m_pPlatform.get();
        m_feeder.Start(m_config.audio,
                       [pPlatform](const int16_t* pSample, size_t nCount) { pPlatform->PushAudio(pSample, nCount); });
    }

    bool ApplyBehavior(const std::string& strDevice, const BehaviorPatch& patch, std::string* pError) override {
        (void)patch;
        *pError = "'device " + strDevice +
                  " ...' sets the simulated platform's device behaviour; the RTSP platform's devices are real";
        return false;
    }

    std::vector<PlatformRequest> TakeRequests() override {
        return m_pObserved ? m_pObserved->TakeRequests() : std::vector<PlatformRequest>();
    }

    std::vector<DeviceAudio> Audio() const override {
        // After Stop the counters are gone with the platform, so the copy Stop took is returned;
        // before Start that copy is empty.
        if (!m_pPlatform) return m_lstFinalAudio;
        std::vector<DeviceAudio> lstAudio;
        for (const Rtsp::RtspDevice& device : m_lstDevice) {
            const Rtsp::RtspDeviceCounters counters = m_pPlatform->Counters(device.name);
            lstAudio.push_back(DeviceAudio{device.name, counters.SecondsSent(), counters.SecondsReceived()});
        }
        return lstAudio;
    }

    void Stop() override {
        m_feeder.Stop();
        if (!m_pPlatform) return;
        // Has to come before the resets below, because Audio() reads the live counters only while
        // m_pPlatform exists. The observer goes next, since it points into the platform.
        m_lstFinalAudio = Audio();
        m_pObserved.reset();
        m_pPlatform.reset();  // ends its sessions and threads: the sink is not called again
        // Locked only after the platform has ended. Holding the mutex while the platform waits for
        // its threads could deadlock with a sink call waiting in Keep for the same mutex.
        tesk::TeskStdGuard lock(&m_mutex);
        for (auto& file : m_mapFile) {
            const std::string strError = file.second->Close();
            if (!strError.empty()) m_lstWriteError.emplace_back(Where(file.first), strError);
        }
        m_mapFile.clear();
    }

    std::vector<std::pair<std::string, std::string>> WriteErrors() const override {
        tesk::TeskStdGuard lock(&m_mutex);
        return m_lstWriteError;
    }

private:
    void Keep(int32_t nSession, const char* pszDevice, const int16_t* pSample, size_t nCount) {
        (void)nSession;
        if (pszDevice == nullptr) return;
        tesk::TeskStdGuard lock(&m_mutex);
        // A device's first samples create its entry, and later sessions of the same device append
        // to the same file. A writer that failed to open stays in the map too, so the open is not
        // tried again for each block of samples.
        std::unique_ptr<WavWriter>& pFile = m_mapFile[pszDevice];
        if (!pFile) {
            pFile = std::make_unique<WavWriter>();
            std::string strError;
            // A file that cannot be made is told once, at the end; the device's audio is not kept.
            if (!pFile->Open(PathOf(pszDevice), AudioSource::kRate, &strError)) {
                m_lstWriteError.emplace_back(Where(pszDevice), strError);
            }
        }
        // Whole seconds before and after the append are compared: at 8000 samples a second, going
        // from 7900 to 8060 moves from 0 to 1 and flushes, while 8060 to 8220 does not.
        const uint64_t nBefore = pFile->Samples();
        pFile->Append(pSample, nCount);
        // The header with the length about once a second, so the file is readable while it grows.
        if (nBefore / AudioSource::kRate != pFile->Samples() / AudioSource::kRate) pFile->Flush();
    }

    std::string PathOf(const std::string& strDevice) const {
        return (std::filesystem::path(m_config.strAudioOut) / AudioFileName(strDevice)).string();
    }
    std::string Where(const std::string& strDevice) const { return "--audio-out '" + PathOf(strDevice) + "'"; }

    // Constant after construction, so the sink can build paths from it on the platform's threads.
    const RtspBackendConfig m_config;
    const std::vector<Rtsp::RtspDevice> m_lstDevice;
    std::unique_ptr<Rtsp::RtspPlatform> m_pPlatform;
    std::unique_ptr<ObservedPlatform> m_pObserved;
    AudioFeeder m_feeder;
    std::vector<DeviceAudio> m_lstFinalAudio;
    // Guards what Keep shares with Stop and WriteErrors; mutable because WriteErrors is const and
    // still has to lock.
    mutable tesk::TeskStdMutex m_mutex;
    std::map<std::string, std::unique_ptr<WavWriter>> m_mapFile TESK_GUARDED_BY(m_mutex);
    std::vector<std::pair<std::string, std::string>> m_lstWriteError TESK_GUARDED_BY(m_mutex);
};

}  // namespace

std::string AudioFileName(const std::string& strDevice) {
    std::string strName;
    for (char c : strDevice) {
        const bool bKept = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                           c == '_' || c == '.';
        strName += bKept ? c : '_';
    }
    // Avoids an empty or hidden file name: '' gives '_.wav' and '.cam' gives '_.cam.wav'. Slashes
    // have already become underscores, so 'yard/cam 1' gives 'yard_cam_1.wav' inside the audio
    // folder.
    if (strName.empty() || strName[0] == '.') strName.insert(0, 1, '_');
    return strName + ".wav";
}

std::unique_ptr<IPlatformBackend> MakeRtspBackend(RtspBackendConfig config, const std::set<std::string>* pUsed,
                                                  std::string* pError) {
    std::vector<Rtsp::RtspDevice> lstDevice;
    Rtsp::RtspDirectoryError error;
    if (!Rtsp::LoadRtspDirectory(config.strDevices, &lstDevice, &error)) {
        *pError = "--devices: " + error.Text();
        return nullptr;
    }
    if (pUsed != nullptr) {
        std::set<std::string> setKnown;
        for (const Rtsp::RtspDevice& device : lstDevice) setKnown.insert(device.name);
        // Goes through the names in sorted order and stops at the first one the directory lacks.
        for (const std::string& strDevice : *pUsed) {
            if (setKnown.count(strDevice) != 0) continue;
            *pError = "'" + strDevice + "': the run names it, and the device directory " + config.strDevices +
                      " does not hold it";
            return nullptr;
        }
    }
    if (!config.strAudioOut.empty()) {
        std::error_code error;
        std::filesystem::create_directories(config.strAudioOut, error);
        // An existing folder is no error for create_directories, so a second run can use the same
        // one; the extra test makes sure that the path really is a folder.
        if (error || !std::filesystem::is_directory(config.strAudioOut)) {
            *pError = "--audio-out '" + config.strAudioOut + "': not a folder that can be made" +
                      (error ? ": " + error.message() : std::string());
            return nullptr;
        }
    }
    return std::make_unique<RtspBackend>(std::move(config), std::move(lstDevice));
}

}  // namespace Console
