// The RTSP platform's requests: the public members, the talk module, the directory, the
// callback registry and the deliveries to it.
#include "rtsp/RtspPlatform.h"

#include <cstring>

#include "RtspPlatformImpl.h"
#include "tesk/TeskPrintLog.h"

namespace Rtsp {

// Null for a code not in the list; a caller that needs text must replace it, as DeliverException
// does.
const char* RtspErrorName(int32_t nCode) {
    switch (nCode) {
        case RTSP_E_UNKNOWN_DEVICE: return "RTSP_E_UNKNOWN_DEVICE";
        case RTSP_E_UNKNOWN_SESSION: return "RTSP_E_UNKNOWN_SESSION";
        case RTSP_E_BAD_ARGUMENT: return "RTSP_E_BAD_ARGUMENT";
        case RTSP_E_UNREACHABLE: return "RTSP_E_UNREACHABLE";
        case RTSP_E_AUTH: return "RTSP_E_AUTH";
        case RTSP_E_NO_BACKCHANNEL: return "RTSP_E_NO_BACKCHANNEL";
        case RTSP_E_NO_CODEC: return "RTSP_E_NO_CODEC";
        case RTSP_E_TIMEOUT: return "RTSP_E_TIMEOUT";
        case RTSP_E_RTSP_ERROR: return "RTSP_E_RTSP_ERROR";
        case RTSP_E_TLS: return "RTSP_E_TLS";
        case RTSP_E_SEND: return "RTSP_E_SEND";
        case RTSP_E_DEVICE: return "RTSP_E_DEVICE";
        case RTSP_E_CLOSED: return "RTSP_E_CLOSED";
        case RTSP_E_NO_ANSWER: return "RTSP_E_NO_ANSWER";
        default: return nullptr;
    }
}

// --- The talk module: a thin front over Impl.

int32_t RtspTalkModule::AddCallback(Plexa::PlexaCallbackFn pfnCallback, void* pUserData) {
    if (pfnCallback == nullptr) return RTSP_E_BAD_ARGUMENT;
    tesk::TeskStdGuard guard(&m_pImpl->m_callbackMutex);
    // The same pair added twice is kept twice and gets each message twice.
    m_pImpl->m_vecCallbacks.emplace_back(pfnCallback, pUserData);
    return 0;
}

int32_t RtspTalkModule::RemoveCallback(Plexa::PlexaCallbackFn pfnCallback, void* pUserData) {
    // Deliveries run under the same lock: once this returns, none of the pair is in flight.
    tesk::TeskStdGuard guard(&m_pImpl->m_callbackMutex);
    auto& vec = m_pImpl->m_vecCallbacks;
    for (auto it = vec.begin(); it != vec.end(); ++it) {
        // Function and user data must both match, and only the first match goes: a pair added
        // twice has to be removed twice.
        if (it->first == pfnCallback && it->second == pUserData) {
            vec.erase(it);
            return 0;
        }
    }
    return RTSP_E_BAD_ARGUMENT;
}

int32_t RtspTalkModule::StartTalk(const char* pszId, int32_t nTalkType, int32_t, int32_t, int32_t, int32_t, intptr_t,
                                  intptr_t, int32_t, int32_t) {
    // Only the device and the talk type are used; the other parameters belong to the interface and
    // are ignored.
    return m_pImpl->StartTalk(pszId, nTalkType);
}

int32_t RtspTalkModule::StopTalk(const char* pszId, int32_t, int32_t nSessionId) {
    return m_pImpl->StopTalk(pszId, nSessionId);
}

int32_t RtspTalkModule::PauseTalk(int32_t nSessionId) { return m_pImpl->SetPaused(nSessionId, true); }
int32_t RtspTalkModule::ResumeTalk(int32_t nSessionId) { return m_pImpl->SetPaused(nSessionId, false); }

int32_t RtspTalkModule::GetAudioCallback(intptr_t* pAudioCallback, int32_t*) {
    // Hands out the address of the static AudioPush, whose first argument must be the RtspPlatform
    // itself. The second output parameter is not written.
    if (pAudioCallback == nullptr) return RTSP_E_BAD_ARGUMENT;
    *pAudioCallback = reinterpret_cast<intptr_t>(&RtspPlatform::AudioPush);
    return 0;
}

// --- Impl

RtspPlatform::Impl::Impl(RtspPlatform* pOwner, const RtspPlatformConfig& config) : m_pOwner(pOwner), m_config(config) {
    // A failure here does not throw: the reason is kept in m_strNotReady, which IsReady reports
    // and which makes StartTalk refuse. The threads start all the same, so the destructor has one
    // path for both cases.
    GError* pError = nullptr;
    if (!gst_init_check(nullptr, nullptr, &pError)) {
        m_strNotReady = std::string("GStreamer does not start: ") + (pError ? pError->message : "unknown");
        if (pError) g_error_free(pError);
    } else if (!m_g711.Init(&m_strNotReady)) {
        // m_strNotReady says which element is missing
    }
    {
        tesk::TeskStdGuard guard(&m_audioMutex);
        // At least one frame of 160 samples: with a smaller queue the pacer would wait for ever
        // for a complete frame, and an empty one would make PushAudio divide by zero.
        m_vecAudio.assign(config.audioQueueSamples > 160 ? config.audioQueueSamples : 160, 0);
    }
    // Started before the pacer, whose failed sends post to it.
    m_loop.Start();
    // A configured 0 still gives one worker, so that connects are served.
    const unsigned nWorkers = config.connectWorkers > 0 ? config.connectWorkers : 1;
    for (unsigned i = 0; i < nWorkers; ++i) m_vecConnectThreads.emplace_back([this] { ConnectWorker(); });
    m_pacerThread = std::thread([this] { PacerRun(); });
}

// The order matters: first the pacer, so that no more frames are sent, then the connect workers,
// and the loop last, because it has to run the shutdown task. The containers are cleared once
// those threads have ended.
RtspPlatform::Impl::~Impl() {
    {
        tesk::TeskStdGuard guard(&m_audioMutex);
        // Set under the pacer's own mutex; otherwise it could change between the pacer's check and
        // its wait, and the wake-up would be missed.
        m_bPacerStop = true;
    }
    m_audioCv.notify_all();
    if (m_pacerThread.joinable()) m_pacerThread.join();
    // Comes before the joins, which wait until each worker has returned.
    AbortAllConnects();
    m_connectCv.notify_all();
    for (std::thread& thread : m_vecConnectThreads) thread.join();
    // Stop runs the tasks already posted before it ends the thread, so LoopShutdown is sure to
    // run.
    m_loop.Post([this] { LoopShutdown(); });
    m_loop.Stop();
    tesk::TeskStdGuard guard(&m_mutex);
    m_vecTalking.clear();
    m_mapSessions.clear();
}

// Replaces the whole directory or leaves it as it was: the new list is checked before anything is
// touched. The records are new, so the devices' counters start again.
bool RtspPlatform::Impl::SetDevices(std::vector<RtspDevice> vecDevices, const std::string& strFile,
                                    RtspDirectoryError* pError) {
    RtspDirectoryError error;
    if (!CheckRtspDevices(vecDevices, strFile, &error)) {
        if (pError) *pError = error;
        return false;
    }
    tesk::TeskStdGuard guard(&m_mutex);
    // Sessions hold plain pointers to the device records, so the records may not be freed while a
    // session is in the map.
    if (!m_mapSessions.empty()) {
        if (pError) {
            pError->file = strFile;
            pError->line = 0;
            pError->what = "the directory cannot change while sessions run";
        }
        return false;
    }
    // The map only points at the records that the vector owns, so both are rebuilt together under
    // the lock.
    m_mapDevices.clear();
    m_vecDevices.clear();
    for (RtspDevice& device : vecDevices) {
        // Each record has its own allocation, so its address stays the same when the vector grows;
        // the map and the sessions depend on that.
        auto pRecord = std::make_unique<RtspDeviceRecord>();
        pRecord->device = std::move(device);
        m_mapDevices[pRecord->device.name] = pRecord.get();
        m_vecDevices.push_back(std::move(pRecord));
    }
    return true;
}

// Registers a session and returns its id without waiting for the device. The outcome arrives later
// through the callbacks, with the id in m_sequence.
int32_t RtspPlatform::Impl::StartTalk(const char* pszId, int32_t nTalkType) {
    if (pszId == nullptr || pszId[0] == '\0') return RTSP_E_BAD_ARGUMENT;
    if (nTalkType != RTSP_TALK_SINGLE && nTalkType != RTSP_TALK_BROADCAST && nTalkType != RTSP_TALK_DEVTODEV)
        return RTSP_E_BAD_ARGUMENT;
    std::shared_ptr<RtspSession> pSession;
    {
        tesk::TeskStdGuard guard(&m_mutex);
        auto it = m_mapDevices.find(pszId);
        if (it == m_mapDevices.end()) return RTSP_E_UNKNOWN_DEVICE;
        // Tested after the lookup, so an unknown device is reported as such even when the platform
        // is not ready.
        if (!m_strNotReady.empty()) return RTSP_E_UNREACHABLE;
        const int32_t nId = m_nNextSession;
        // After 2147483647 the count goes on at 1, so it does not overflow into negative ids.
        m_nNextSession = m_nNextSession == INT32_MAX ? 1 : m_nNextSession + 1;
        pSession = std::make_shared<RtspSession>(nId, nTalkType, it->second);
        // Entered before the id is returned, so that a StopTalk straight after finds the session,
        // even if the loop has not begun it.
        m_mapSessions[nId] = pSession;
    }
    // The handshake starts on the loop; this thread never waits on the network.
    m_loop.Post([this, pSession] { LoopBegin(pSession); });
    return pSession->m_nId;
}

// The session is picked by its id. Success means only that the stop was accepted; the work is done
// on the loop.
int32_t RtspPlatform::Impl::StopTalk(const char* pszId, int32_t nSessionId) {
    if (pszId == nullptr) return RTSP_E_BAD_ARGUMENT;
    std::shared_ptr<RtspSession> pSession;
    {
        tesk::TeskStdGuard guard(&m_mutex);
        auto it = m_mapSessions.find(nSessionId);
        if (it == m_mapSessions.end()) return RTSP_E_UNKNOWN_SESSION;
        pSession = it->second;
        // The session stays in the map until the loop has finished with it, so a second stop can
        // still find it; the exchange lets only the first one through.
        if (pSession->m_bStopAccepted.exchange(true)) return RTSP_E_UNKNOWN_SESSION;  // its stop result comes
        // The application's audio stops at once.
        for (auto itTalk = m_vecTalking.begin(); itTalk != m_vecTalking.end(); ++itTalk) {
            if (itTalk->get() == pSession.get()) {
                // The pacer copies this list for each frame under the same lock, so the session is
                // missing from its next copy.
                m_vecTalking.erase(itTalk);
                break;
            }
        }
    }
    m_loop.Post([this, pSession] { LoopStop(pSession); });
    return 0;
}

// Stops only the pacer's frames; audio from the device is still received. The pacer's ticks run on
// meanwhile, so the first frame after a pause of 50 frames moves the RTP timestamp on by an extra
// 50 * 160 = 8000 samples and carries the marker.
int32_t RtspPlatform::Impl::SetPaused(int32_t nSessionId, bool bPaused) {
    tesk::TeskStdGuard guard(&m_mutex);
    auto it = m_mapSessions.find(nSessionId);
    if (it == m_mapSessions.end()) return RTSP_E_UNKNOWN_SESSION;
    it->second->m_bPaused.store(bPaused);
    return 0;
}

// Copies as many samples as fit into the ring and returns that number without waiting for room.
// Null is accepted only with a count of 0.
int32_t RtspPlatform::Impl::PushAudio(const int16_t* pSamples, size_t nSamples) {
    if (pSamples == nullptr && nSamples > 0) return RTSP_E_BAD_ARGUMENT;
    size_t nQueued = 0;
    bool bWake = false;
    {
        tesk::TeskStdGuard guard(&m_audioMutex);
        const size_t nCapacity = m_vecAudio.size();
        nQueued = nCapacity - m_nAudioCount;
        if (nQueued > nSamples) nQueued = nSamples;
        // The write position follows from head and count: with capacity 1600, head 1500 and 200
        // samples queued, it is 1700 % 1600 = 100.
        size_t nTail = (m_nAudioHead + m_nAudioCount) % nCapacity;
        for (size_t i = 0; i < nQueued; ++i) {
            m_vecAudio[nTail] = pSamples[i];
            if (++nTail == nCapacity) nTail = 0;
        }
        // Wakes the pacer only when the queue crosses one frame: from 100 samples to 180 it does,
        // from 200 to 360 it does not. With a frame already there the pacer is not waiting for
        // audio, only for the frame's time.
        bWake = m_nAudioCount < kPacerFrameSamples && m_nAudioCount + nQueued >= kPacerFrameSamples;
        m_nAudioCount += nQueued;
    }
    // A frame is complete: the pacer sends it now if its time has come.
    if (bWake) m_audioCv.notify_one();
    // When the queue is full the newest samples are the ones dropped.
    if (nQueued < nSamples) m_nAudioDropped.fetch_add(nSamples - nQueued, std::memory_order_relaxed);
    return static_cast<int32_t>(nQueued);
}

void RtspPlatform::Impl::Deliver(Plexa::PlexaCBMessage& msg) {
    // Held through the callbacks, so messages go out one at a time, and a slow callback holds up
    // other deliveries and changes to the registry.
    tesk::TeskStdGuard guard(&m_callbackMutex);
    for (const auto& callback : m_vecCallbacks) callback.first(0, &msg, callback.second);
}

// What every message of a session carries: its command, the session, the result.
static void Address(Plexa::PlexaCBMessage& msg, int32_t nCmd, const RtspSession& session, int32_t nRetVal) {
    msg.m_cmd = nCmd;
    // The id that StartTalk returned, by which the application matches a message to its request.
    msg.m_sequence = session.m_nId;
    msg.m_retVal = nRetVal;
}

void RtspPlatform::Impl::DeliverStart(const RtspSession& session, int32_t nRetVal) {
    Plexa::StartTalkMsg msg;
    Address(msg, Plexa::PLEXA_CMD_START_TALK, session, nRetVal);
    msg.m_nTalkType = session.m_nTalkType;
    // The audio format is filled in only for a talk that started: 16 bits at 8000 Hz, the form in
    // which the pacer takes its samples from PushAudio.
    if (nRetVal == 0) {
        msg.m_nAudioType = static_cast<int32_t>(session.m_nBackPayloadType);
        msg.m_nBitsPerSam = 16;
        msg.m_nSamPerSec = 8000;
    }
    Deliver(msg);
}

void RtspPlatform::Impl::DeliverStop(const RtspSession& session, int32_t nRetVal) {
    Plexa::StopTalkMsg msg;
    Address(msg, Plexa::PLEXA_CMD_STOP_TALK, session, nRetVal);
    msg.sessionId = session.m_nId;
    Deliver(msg);
}

void RtspPlatform::Impl::DeliverException(const RtspSession& session, int32_t nRetVal) {
    Plexa::TalkExpctionMsg msg;
    Address(msg, Plexa::PLEXA_CMD_TALK_EXCEPTION, session, nRetVal);
    msg.m_nScope = 1;
    msg.sessionId = session.m_nId;
    msg.m_nErrorCode = nRetVal;
    // A longer name is cut. The last byte is not written, so the terminator there comes from how
    // the message was initialised.
    std::strncpy(msg.m_szDevice, session.m_pDevice->device.name.c_str(), sizeof(msg.m_szDevice) - 1);
    const char* pszName = RtspErrorName(nRetVal);
    // strncpy must not be given null, which RtspErrorName returns for a code it does not list.
    std::strncpy(msg.m_szDescription, pszName ? pszName : "", sizeof(msg.m_szDescription) - 1);
    Deliver(msg);
}

void RtspPlatform::Impl::DeliverDisconnect(const RtspSession& session, int32_t nRetVal) {
    Plexa::VideoRtspDisconnectMsg msg;
    Address(msg, Plexa::PLEXA_CMD_RTSP_DISCONNECT, session, nRetVal);
    msg.sessionId = session.m_nId;
    msg.m_nReason = nRetVal;
    Deliver(msg);
}

// --- RtspPlatform

RtspPlatform::RtspPlatform(const RtspPlatformConfig& config) : m_pImpl(std::make_unique<Impl>(this, config)) {}

// Defined here rather than in the class because unique_ptr needs the complete Impl to delete it.
RtspPlatform::~RtspPlatform() = default;

bool RtspPlatform::IsReady(std::string* pWhat) const {
    // When the platform is ready this sets the text to empty.
    if (pWhat) *pWhat = m_pImpl->m_strNotReady;
    return m_pImpl->m_strNotReady.empty();
}

bool RtspPlatform::LoadDirectory(const std::string& strPath, RtspDirectoryError* pError) {
    std::vector<RtspDevice> vecDevices;
    RtspDirectoryError error;
    // If reading fails, the directory in use is unchanged, as SetDevices has not been called.
    if (!LoadRtspDirectory(strPath, &vecDevices, &error)) {
        if (pError) *pError = error;
        return false;
    }
    return m_pImpl->SetDevices(std::move(vecDevices), strPath, pError);
}

bool RtspPlatform::SetDirectory(const std::vector<RtspDevice>& vecDevices, RtspDirectoryError* pError) {
    // The devices are copied, so the caller's list stays its own. With no file behind them, errors
    // carry an empty file name.
    return m_pImpl->SetDevices(vecDevices, "", pError);
}

std::vector<std::string> RtspPlatform::DeviceNames() const {
    tesk::TeskStdGuard guard(&m_pImpl->m_mutex);
    std::vector<std::string> vecNames;
    // Taken from the vector, not the map, so the names come in the order in which the directory
    // gave them.
    for (const auto& pRecord : m_pImpl->m_vecDevices) vecNames.push_back(pRecord->device.name);
    return vecNames;
}

Plexa::IPlexaFuncBase* RtspPlatform::GetFuncModule(int32_t nModule) {
    // Both modules are members of Impl: the pointers are valid as long as the platform, and the
    // caller must not delete them.
    if (nModule == Plexa::PLEXA_MODULE_TALK) return &m_pImpl->m_talkModule;
    if (nModule == Plexa::PLEXA_MODULE_EXTRA) return &m_pImpl->m_extraModule;
    return nullptr;
}

int32_t RtspPlatform::PushAudio(const int16_t* pSamples, size_t nSamples) {
    return m_pImpl->PushAudio(pSamples, nSamples);
}

int32_t RtspPlatform::AudioPush(void* pPlatform, const int16_t* pSamples, int32_t nSamples) {
    // Refused before the cast: -1 as a size_t would be an enormous count.
    if (pPlatform == nullptr || nSamples < 0) return RTSP_E_BAD_ARGUMENT;
    return static_cast<RtspPlatform*>(pPlatform)->PushAudio(pSamples, static_cast<size_t>(nSamples));
}

void RtspPlatform::SetAudioSink(RtspAudioSink sink) {
    // An empty function becomes a null pointer, which switches the sink off; the loop then decodes
    // only what a partner needs re-encoded.
    auto pSink = sink ? std::make_shared<RtspAudioSink>(std::move(sink)) : nullptr;
    tesk::TeskStdGuard guard(&m_pImpl->m_mutex);
    // A delivery that already copied the old pointer still finishes with the old sink, so that one
    // may run briefly after this returns.
    m_pImpl->m_pSink = std::move(pSink);
}

RtspDeviceCounters RtspPlatform::Counters(const std::string& strDevice) const {
    RtspDeviceCounters counters;
    tesk::TeskStdGuard guard(&m_pImpl->m_mutex);
    auto it = m_pImpl->m_mapDevices.find(strDevice);
    // An unknown device gives default counters, not an error.
    if (it == m_pImpl->m_mapDevices.end()) return counters;
    // The senders and the loop update these without this lock, so the values are read one by one
    // and may not belong to the same instant.
    counters.samplesSent = it->second->nSamplesSent.load();
    counters.samplesReceived = it->second->nSamplesReceived.load();
    counters.packetsSent = it->second->nPacketsSent.load();
    counters.packetsReceived = it->second->nPacketsReceived.load();
    counters.framesDropped = it->second->nFramesDropped.load();
    return counters;
}

uint64_t RtspPlatform::DroppedAudioSamples() const { return m_pImpl->m_nAudioDropped.load(); }

size_t RtspPlatform::OpenSessions() const {
    tesk::TeskStdGuard guard(&m_pImpl->m_mutex);
    // SetDevices accepts a new directory only when this is 0.
    return m_pImpl->m_mapSessions.size();
}

}  // namespace Rtsp
