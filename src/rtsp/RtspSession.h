// RtspSession: one talk session with one device, from StartTalk to its end.
//
// Ownership: the platform's session table holds it (shared) until it ends; the loop's watch and
// timers, a connect job and the pacer's snapshot hold it for as long as they run.
//
// Threads and locks:
// - The loop thread alone touches the members under "loop only" (the connection's RTSP side,
//   the handshake state, timers). Connect workers hand the connection over through a loop task.
// - m_writeMutex guards what the pacer (application audio) and the loop (keep-alives,
//   teardown, device-to-device audio) share: the socket side and the packet being sent.
// - m_bStopAccepted and m_bPaused are atomics any thread reads and writes.
#pragma once

#include <gst/gst.h>
#include <gst/rtsp/rtsp.h>
#include <gst/sdp/sdp.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "RtspLoop.h"
#include "rtsp/RtspDirectory.h"
#include "rtsp/RtspPlatform.h"
#include "tesk/TeskStdMutex.h"

namespace Rtsp {

struct RtspDeviceRecord;
class RtspInterleaveReader;

enum class RtspPhase {
    Queued,      // waiting for a handshake slot
    Connecting,  // a connect worker opens the connection
    Handshake,   // DESCRIBE, SETUP, PLAY on the loop
    Playing,     // the talk runs
    Stopping,    // TEARDOWN sent, waiting for its answer
    Ended,
};

// The RTP packet being sent: 4 bytes of interleave framing, 12 of RTP header, the payload.
constexpr size_t kFramingBytes = 4;
constexpr size_t kRtpHeaderBytes = 12;
constexpr size_t kMaxPayloadBytes = 1400;
constexpr size_t kPacketBytes = kFramingBytes + kRtpHeaderBytes + kMaxPayloadBytes;

struct RtspSession : std::enable_shared_from_this<RtspSession> {
    RtspSession(int32_t nId, int32_t nTalkType, RtspDeviceRecord* pDevice);
    ~RtspSession();

    const int32_t m_nId;
    const int32_t m_nTalkType;
    RtspDeviceRecord* const m_pDevice;  // lives as long as the directory, which outlives sessions

    // --- Loop only
    RtspPhase m_phase = RtspPhase::Queued;
    GstRTSPConnection* m_pConn = nullptr;
    GstRTSPWatch* m_pWatch = nullptr;
    RtspLoop::Token m_nHandshakeTimer = 0;
    RtspLoop::Token m_nKeepaliveTimer = 0;
    RtspLoop::Token m_nTeardownTimer = 0;
    // UDP transport: RTP and RTCP sockets of the backchannel (0, 1) and of the device's audio
    // (2, 3), each drained by an input watch of the loop; the ports the device gave for them.
    GSocket* m_pUdp[4] = {};
    RtspLoop::Token m_nUdpWatches[4] = {};
    int m_nServerPort[2] = {0, 0};
    std::string m_strPassword;   // read at start; never logged
    std::string m_strUrl;        // the device's URL (no user information: the directory refuses it)
    std::string m_strBaseUrl;    // the content base for relative control URLs
    std::string m_strBackControl;
    std::string m_strMicControl;
    std::string m_strSession;    // the RTSP session id
    std::string m_strPendingSetup;  // "back" or "mic": the track the SETUP in flight is for
    int32_t m_nSessionTimeoutS = 60;
    GstRTSPMethod m_pendingMethod = GST_RTSP_INVALID;
    int32_t m_nPendingCSeq = 0;
    int32_t m_nCSeq = 0;
    bool m_bAuthTried = false;
    bool m_bAnyAnswer = false;
    bool m_bKeepaliveOutstanding = false;
    bool m_bUseOptions = false;  // the device does not take GET_PARAMETER
    RtspCodec m_micCodec = RtspCodec::PCMU;
    bool m_bHasMic = false;
    int32_t m_nMicChannel = 2;   // interleaved channel of the device's audio
    uint8_t m_nBackPayloadType = 0;
    bool m_bHandshakeCounted = false;  // holds one of the handshakes in flight
    std::shared_ptr<RtspSession> m_pPartner;  // device to device: the other session
    GstBuffer* m_pRxBuffer = nullptr;         // incoming RTP, copied in for GstRTPBuffer
    int16_t* m_pRxPcm = nullptr;              // its decoded audio
    uint8_t* m_pConvertBytes = nullptr;       // its audio re-encoded for a partner of another codec
    // Plain TCP once playing (RtspReceive.cpp): the interleaved data is read by the reader, from
    // an input watch of the loop on the socket; m_pWatch is there only while it reads an RTSP
    // message (the input switched off meanwhile).
    RtspLoop::Token m_nRxWatch = 0;
    std::unique_ptr<RtspInterleaveReader> m_pInterleave;

    // --- Under m_writeMutex (the pacer and the loop)
    tesk::TeskStdMutex m_writeMutex;
    bool m_bSending TESK_GUARDED_BY(m_writeMutex) = false;  // playing: packets may go out
    GSocket* m_pWriteSocket TESK_GUARDED_BY(m_writeMutex) = nullptr;  // TCP: the connection's; UDP: ours
    GstRTSPConnection* m_pWriteConn TESK_GUARDED_BY(m_writeMutex) = nullptr;  // rtsps://: writes go through TLS
    GSocketAddress* m_pUdpPeer TESK_GUARDED_BY(m_writeMutex) = nullptr;
    bool m_bTls TESK_GUARDED_BY(m_writeMutex) = false;
    bool m_bTcp TESK_GUARDED_BY(m_writeMutex) = true;
    uint8_t m_nBackChannel TESK_GUARDED_BY(m_writeMutex) = 0;
    RtspCodec m_backCodec TESK_GUARDED_BY(m_writeMutex) = RtspCodec::PCMU;
    uint8_t* m_pPacket TESK_GUARDED_BY(m_writeMutex) = nullptr;  // kPacketBytes
    GstBuffer* m_pRtp TESK_GUARDED_BY(m_writeMutex) = nullptr;   // wraps m_pPacket after the framing
    uint8_t* m_pPending TESK_GUARDED_BY(m_writeMutex) = nullptr; // a packet written in part
    size_t m_nPending TESK_GUARDED_BY(m_writeMutex) = 0;
    uint16_t m_nSeq TESK_GUARDED_BY(m_writeMutex) = 0;
    uint32_t m_nSsrc TESK_GUARDED_BY(m_writeMutex) = 0;
    uint32_t m_nTimestamp TESK_GUARDED_BY(m_writeMutex) = 0;
    int64_t m_nLastTick TESK_GUARDED_BY(m_writeMutex) = -2;
    int32_t m_nStalledFrames TESK_GUARDED_BY(m_writeMutex) = 0;
    bool m_bSendFailed TESK_GUARDED_BY(m_writeMutex) = false;

    // --- Any thread
    std::atomic<bool> m_bStopAccepted{false};  // StopTalk accepted once
    std::atomic<bool> m_bPaused{false};
};

}  // namespace Rtsp
