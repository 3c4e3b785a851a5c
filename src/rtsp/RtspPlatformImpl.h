// The RTSP platform's inside: the directory, the session table, the callback registry, and the
// threads (event loop, connect workers, pacer). RtspPlatform.cpp holds the requests,
// RtspHandshake.cpp the RTSP exchanges on the loop, RtspMedia.cpp the audio both ways,
// RtspReceive.cpp the connection's input once playing, RtspConnector.cpp the connect workers,
// RtspPacer.cpp the pacer.
//
// Locks, in the order they may be taken: m_mutex (directory, table, talking list), a session's
// m_writeMutex, m_audioMutex (the application's audio queue); m_callbackMutex is held while a
// platform callback runs and nothing else is taken under it.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "RtspG711.h"
#include "RtspLoop.h"
#include "RtspSession.h"
#include "plexa/PlexaInterface.h"
#include "rtsp/RtspPlatform.h"
#include "tesk/TeskStdMutex.h"

namespace Rtsp {

// The pacer's frame: 20 ms at 8000 Hz.
constexpr size_t kPacerFrameSamples = 160;

struct RtspDeviceRecord {
    RtspDevice device;
    std::atomic<uint64_t> nSamplesSent{0};
    std::atomic<uint64_t> nSamplesReceived{0};
    std::atomic<uint64_t> nPacketsSent{0};
    std::atomic<uint64_t> nPacketsReceived{0};
    std::atomic<uint64_t> nFramesDropped{0};
};

class RtspTalkModule : public Plexa::IPlexaTalkModule {
public:
    explicit RtspTalkModule(RtspPlatform::Impl* pImpl) : m_pImpl(pImpl) {}
    int32_t GetModuleId() const override { return Plexa::PLEXA_MODULE_TALK; }
    int32_t AddCallback(Plexa::PlexaCallbackFn pfnCallback, void* pUserData) override;
    int32_t RemoveCallback(Plexa::PlexaCallbackFn pfnCallback, void* pUserData) override;
    int32_t StartTalk(const char* pszId, int32_t nTalkType, int32_t nAudioType, int32_t nBitsPerSam,
                      int32_t nSamPerSec, int32_t nMediaProtocol, intptr_t foo, intptr_t pUser, int32_t nReserved1,
                      int32_t nReserved2) override;
    int32_t StopTalk(const char* pszId, int32_t nTalkType, int32_t nSessionId) override;
    int32_t PauseTalk(int32_t nSessionId) override;
    int32_t ResumeTalk(int32_t nSessionId) override;
    int32_t GetAudioCallback(intptr_t* pAudioCallback, int32_t* pAudioUser) override;

private:
    RtspPlatform::Impl* const m_pImpl;
};

class RtspExtraModule : public Plexa::IPlexaExtra_A {
public:
    int32_t GetModuleId() const override { return Plexa::PLEXA_MODULE_EXTRA; }
    int32_t SendTalkLog(int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t,
                        int32_t) override {
        return 0;
    }
};

struct RtspPlatform::Impl {
    explicit Impl(RtspPlatform* pOwner, const RtspPlatformConfig& config);
    ~Impl();

    // --- Requests (RtspPlatform.cpp), any thread
    int32_t StartTalk(const char* pszId, int32_t nTalkType);
    int32_t StopTalk(const char* pszId, int32_t nSessionId);
    int32_t SetPaused(int32_t nSessionId, bool bPaused);
    int32_t PushAudio(const int16_t* pSamples, size_t nSamples);
    bool SetDevices(std::vector<RtspDevice> vecDevices, const std::string& strFile, RtspDirectoryError* pError);

    // --- Callbacks to the component (any platform thread; never inside a request)
    void DeliverStart(const RtspSession& session, int32_t nRetVal);
    void DeliverStop(const RtspSession& session, int32_t nRetVal);
    void DeliverException(const RtspSession& session, int32_t nRetVal);
    void DeliverDisconnect(const RtspSession& session, int32_t nRetVal);
    void Deliver(Plexa::PlexaCBMessage& msg);

    // --- The loop (RtspHandshake.cpp)
    void LoopBegin(const std::shared_ptr<RtspSession>& pSession);
    void LoopAdmit();
    void LoopConnected(const std::shared_ptr<RtspSession>& pSession, GstRTSPConnection* pConn, int32_t nResult);
    void LoopStop(const std::shared_ptr<RtspSession>& pSession);
    void LoopFail(const std::shared_ptr<RtspSession>& pSession, int32_t nCode);
    void LoopPlaying(const std::shared_ptr<RtspSession>& pSession);
    void LoopResponse(const std::shared_ptr<RtspSession>& pSession, GstRTSPMessage* pMsg);
    void LoopClosed(const std::shared_ptr<RtspSession>& pSession);
    void LoopKeepalive(const std::shared_ptr<RtspSession>& pSession);
    void LoopFinish(const std::shared_ptr<RtspSession>& pSession);  // ends it, no callback
    void LoopShutdown();
    bool SendRequest(const std::shared_ptr<RtspSession>& pSession, GstRTSPMethod method, const std::string& strUrl,
                     const char* pszTransport);
    bool HandleDescribe(const std::shared_ptr<RtspSession>& pSession, GstRTSPMessage* pMsg, int32_t* pCode);
    void AttachWatch(const std::shared_ptr<RtspSession>& pSession);  // the watch reads the connection
    void DropWatch(RtspSession& session);
    void Pair(const std::shared_ptr<RtspSession>& pSession);
    void Unpair(const std::shared_ptr<RtspSession>& pSession);

    // --- Audio (RtspMedia.cpp)
    void LoopData(const std::shared_ptr<RtspSession>& pSession, uint8_t nChannel, const uint8_t* pData, size_t nSize);
    void LoopIncomingRtp(const std::shared_ptr<RtspSession>& pSession, const uint8_t* pData, size_t nSize);
    // Sends one RTP packet with this payload on the session's backchannel; false when it could
    // not go out (not sending, or the connection full).
    bool SendRtp(RtspSession& session, const uint8_t* pPayload, size_t nBytes, uint32_t nSamples, int64_t nTick);
    bool SetUpMedia(RtspSession& session, std::string* pWhat);
    // UDP: binds the RTP/RTCP pair of one track (0 backchannel, 1 device audio) beside the
    // connection's own address; the transport text for its SETUP.
    bool BindUdpPair(RtspSession& session, int nTrack, std::string* pTransport);
    void LoopSendFailed(const std::shared_ptr<RtspSession>& pSession);
    void TearDownMedia(RtspSession& session);
    bool FlushPending(RtspSession& session) TESK_REQUIRES(session.m_writeMutex);
    void MarkSendFailed(RtspSession& session) TESK_REQUIRES(session.m_writeMutex);

    // --- The connection's input once playing (RtspReceive.cpp)
    void StartReceiving(const std::shared_ptr<RtspSession>& pSession);  // plain TCP: the reader takes it over
    void LoopReadable(const std::shared_ptr<RtspSession>& pSession);
    void LoopMessageRead(const std::shared_ptr<RtspSession>& pSession);  // the watch read one: back to the reader
    void StopReceiving(RtspSession& session);

    // --- Connect workers (RtspConnector.cpp)
    void ConnectWorker();
    void ConnectOne(const std::shared_ptr<RtspSession>& pSession);
    // Makes a connect in progress return at once (a session that ended, the platform's end).
    void AbortConnect(const RtspSession& session);
    void AbortAllConnects();

    // --- Pacer (RtspPacer.cpp)
    void PacerRun();

    RtspPlatform* const m_pOwner;
    const RtspPlatformConfig m_config;
    RtspTalkModule m_talkModule{this};
    RtspExtraModule m_extraModule;
    std::string m_strNotReady;  // why the platform cannot work ("" when ready)
    RtspG711 m_g711;

    tesk::TeskStdMutex m_mutex;
    std::vector<std::unique_ptr<RtspDeviceRecord>> m_vecDevices TESK_GUARDED_BY(m_mutex);
    std::map<std::string, RtspDeviceRecord*> m_mapDevices TESK_GUARDED_BY(m_mutex);
    std::map<int32_t, std::shared_ptr<RtspSession>> m_mapSessions TESK_GUARDED_BY(m_mutex);
    std::vector<std::shared_ptr<RtspSession>> m_vecTalking TESK_GUARDED_BY(m_mutex);  // the pacer's audience
    int32_t m_nNextSession TESK_GUARDED_BY(m_mutex) = 1;
    std::shared_ptr<RtspAudioSink> m_pSink TESK_GUARDED_BY(m_mutex);

    tesk::TeskStdMutex m_callbackMutex;
    std::vector<std::pair<Plexa::PlexaCallbackFn, void*>> m_vecCallbacks TESK_GUARDED_BY(m_callbackMutex);

    // The loop and what only it touches.
    RtspLoop m_loop;
    std::deque<std::shared_ptr<RtspSession>> m_dequeAdmission;  // loop only: waiting for a slot
    unsigned m_nHandshakes = 0;                                 // loop only: in flight
    std::shared_ptr<RtspSession> m_pUnpaired;                   // loop only: a type-3 session alone

    // Connect workers.
    tesk::TeskStdMutex m_connectMutex;
    std::condition_variable m_connectCv;
    std::deque<std::shared_ptr<RtspSession>> m_dequeConnect TESK_GUARDED_BY(m_connectMutex);
    bool m_bConnectStop TESK_GUARDED_BY(m_connectMutex) = false;
    std::map<const RtspSession*, GstRTSPConnection*> m_mapConnecting TESK_GUARDED_BY(m_connectMutex);
    std::vector<std::thread> m_vecConnectThreads;

    // The application's audio and the pacer.
    tesk::TeskStdMutex m_audioMutex;
    std::condition_variable m_audioCv;
    std::vector<int16_t> m_vecAudio TESK_GUARDED_BY(m_audioMutex);  // a ring
    size_t m_nAudioHead TESK_GUARDED_BY(m_audioMutex) = 0;
    size_t m_nAudioCount TESK_GUARDED_BY(m_audioMutex) = 0;
    bool m_bPacerStop TESK_GUARDED_BY(m_audioMutex) = false;
    std::thread m_pacerThread;
    std::atomic<uint64_t> m_nAudioDropped{0};
};

}  // namespace Rtsp
