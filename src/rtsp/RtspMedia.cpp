// The audio of a session: RTP packets out on its backchannel (headers by GstRTPBuffer over a
// packet buffer of its own, allocated once when it starts playing), the device's own RTP in,
// decoded for the sink, and device-to-device forwarding to the partner's backchannel.
#include <gio/gio.h>
#include <gst/rtp/gstrtpbuffer.h>

#include <cstring>

#include "RtspPlatformImpl.h"

namespace Rtsp {

namespace {
constexpr size_t kRxBytes = 2048;
constexpr int32_t kMaxStalledFrames = 100;  // 2 s of frames the connection did not take
}  // namespace

RtspSession::RtspSession(int32_t nId, int32_t nTalkType, RtspDeviceRecord* pDevice)
    : m_nId(nId), m_nTalkType(nTalkType), m_pDevice(pDevice) {}

RtspSession::~RtspSession() {
    // TearDownMedia ran on the loop; what is left is only memory.
    tesk::TeskStdGuard guard(&m_writeMutex);
    if (m_pRtp) gst_buffer_unref(m_pRtp);
    delete[] m_pPacket;
    delete[] m_pPending;
    if (m_pRxBuffer) gst_buffer_unref(m_pRxBuffer);
    delete[] m_pRxPcm;
    delete[] m_pConvertPcm;
    delete[] m_pConvertBytes;
}

bool RtspPlatform::Impl::SetUpMedia(RtspSession& session, std::string* pWhat) {
    if (session.m_pConn == nullptr) {
        *pWhat = "no connection";
        return false;
    }
    session.m_pRxBuffer = gst_buffer_new_allocate(nullptr, kRxBytes, nullptr);
    session.m_pRxPcm = new int16_t[RtspG711::kMaxSamples];
    session.m_pConvertPcm = new int16_t[RtspG711::kMaxSamples];
    session.m_pConvertBytes = new uint8_t[RtspG711::kMaxSamples];
    const bool bTls = g_str_has_prefix(session.m_strUrl.c_str(), "rtsps://");
    tesk::TeskStdGuard guard(&session.m_writeMutex);
    session.m_pPacket = new uint8_t[kPacketBytes];
    session.m_pPending = new uint8_t[kPacketBytes];
    session.m_pRtp = gst_rtp_buffer_new_allocate(kMaxPayloadBytes, 0, 0);
    session.m_nSsrc = g_random_int();
    session.m_nSeq = static_cast<uint16_t>(g_random_int());
    session.m_nTimestamp = g_random_int();
    session.m_bTcp = true;
    session.m_bTls = bTls;
    session.m_pWriteSocket = gst_rtsp_connection_get_write_socket(session.m_pConn);
    session.m_pWriteConn = session.m_pConn;
    session.m_bSending = true;
    return true;
}

void RtspPlatform::Impl::TearDownMedia(RtspSession& session) {
    tesk::TeskStdGuard guard(&session.m_writeMutex);
    session.m_bSending = false;
    session.m_pWriteSocket = nullptr;
    session.m_pWriteConn = nullptr;
    session.m_nPending = 0;
    if (session.m_pUdpPeer) {
        g_object_unref(session.m_pUdpPeer);
        session.m_pUdpPeer = nullptr;
    }
}

bool RtspPlatform::Impl::FlushPending(RtspSession& session) {
    if (session.m_nPending == 0 || session.m_pWriteSocket == nullptr) return true;
    GError* pError = nullptr;
    const gssize n = g_socket_send_with_blocking(session.m_pWriteSocket, reinterpret_cast<gchar*>(session.m_pPending),
                                                 session.m_nPending, FALSE, nullptr, &pError);
    if (n < 0) {
        const bool bWouldBlock = g_error_matches(pError, G_IO_ERROR, G_IO_ERROR_WOULD_BLOCK);
        g_error_free(pError);
        if (!bWouldBlock) {
            session.m_bSendFailed = true;
            session.m_nPending = 0;
        }
        return false;
    }
    const size_t nSent = static_cast<size_t>(n);
    std::memmove(session.m_pPending, session.m_pPending + nSent, session.m_nPending - nSent);
    session.m_nPending -= nSent;
    return session.m_nPending == 0;
}

bool RtspPlatform::Impl::SendRtp(RtspSession& session, const uint8_t* pPayload, size_t nBytes, uint32_t nSamples,
                                 int64_t nTick) {
    if (nBytes > kMaxPayloadBytes) return false;
    tesk::TeskStdGuard guard(&session.m_writeMutex);
    if (!session.m_bSending || session.m_bSendFailed || session.m_pRtp == nullptr) return false;
    if (!FlushPending(session)) {
        session.m_pDevice->nFramesDropped.fetch_add(1, std::memory_order_relaxed);
        if (++session.m_nStalledFrames > kMaxStalledFrames) session.m_bSendFailed = true;
        return false;
    }
    session.m_nStalledFrames = 0;
    // The clock runs on over frames that were not sent: the timestamp jumps, the marker opens
    // the new talkspurt.
    bool bMarker = false;
    if (nTick >= 0) {
        if (session.m_nLastTick >= 0 && nTick > session.m_nLastTick + 1)
            session.m_nTimestamp += static_cast<uint32_t>((nTick - session.m_nLastTick - 1) * nSamples);
        bMarker = session.m_nLastTick < 0 || nTick != session.m_nLastTick + 1;
        session.m_nLastTick = nTick;
    }
    gst_buffer_set_size(session.m_pRtp, static_cast<gssize>(kRtpHeaderBytes + nBytes));
    GstRTPBuffer rtp = GST_RTP_BUFFER_INIT;
    if (!gst_rtp_buffer_map(session.m_pRtp, GST_MAP_WRITE, &rtp)) return false;
    gst_rtp_buffer_set_ssrc(&rtp, session.m_nSsrc);
    gst_rtp_buffer_set_seq(&rtp, session.m_nSeq);
    gst_rtp_buffer_set_timestamp(&rtp, session.m_nTimestamp);
    gst_rtp_buffer_set_payload_type(&rtp, static_cast<guint8>(session.m_backCodec));
    gst_rtp_buffer_set_marker(&rtp, bMarker);
    std::memcpy(gst_rtp_buffer_get_payload(&rtp), pPayload, nBytes);
    gst_rtp_buffer_unmap(&rtp);
    const size_t nPacket = gst_buffer_extract(session.m_pRtp, 0, session.m_pPacket + kFramingBytes,
                                              kPacketBytes - kFramingBytes);
    ++session.m_nSeq;
    session.m_nTimestamp += nSamples;

    // TCP: the interleave framing of RTSP ('$', channel, length) before the packet.
    uint8_t* pData = session.m_pPacket;
    size_t nSize = nPacket + kFramingBytes;
    pData[0] = '$';
    pData[1] = session.m_nBackChannel;
    pData[2] = static_cast<uint8_t>(nPacket >> 8);
    pData[3] = static_cast<uint8_t>(nPacket & 0xff);
    bool bSent = false;
    if (session.m_bTls) {
        // Through the TLS stream of the connection (it may block up to its timeout).
        bSent = gst_rtsp_connection_write_usec(session.m_pWriteConn, pData, static_cast<guint>(nSize), 1000000) ==
                GST_RTSP_OK;
        if (!bSent) session.m_bSendFailed = true;
    } else if (session.m_pWriteSocket != nullptr) {
        GError* pError = nullptr;
        const gssize n = g_socket_send_with_blocking(session.m_pWriteSocket, reinterpret_cast<gchar*>(pData), nSize,
                                                     FALSE, nullptr, &pError);
        size_t nSent = 0;
        if (n < 0) {
            if (!g_error_matches(pError, G_IO_ERROR, G_IO_ERROR_WOULD_BLOCK)) session.m_bSendFailed = true;
            g_error_free(pError);
        } else {
            nSent = static_cast<size_t>(n);
        }
        if (nSent > 0 && nSent < nSize) {  // the rest goes first next time
            std::memcpy(session.m_pPending, pData + nSent, nSize - nSent);
            session.m_nPending = nSize - nSent;
        }
        bSent = nSent > 0;
    }
    if (bSent) {
        session.m_pDevice->nSamplesSent.fetch_add(nSamples, std::memory_order_relaxed);
        session.m_pDevice->nPacketsSent.fetch_add(1, std::memory_order_relaxed);
    } else {
        session.m_pDevice->nFramesDropped.fetch_add(1, std::memory_order_relaxed);
    }
    return bSent;
}

void RtspPlatform::Impl::LoopData(const std::shared_ptr<RtspSession>& pSession, uint8_t nChannel, const uint8_t* pData,
                                  size_t nSize) {
    if (pSession->m_bHasMic && nChannel == pSession->m_nMicChannel) LoopIncomingRtp(pSession, pData, nSize);
}

void RtspPlatform::Impl::LoopIncomingRtp(const std::shared_ptr<RtspSession>& pSession, const uint8_t* pData,
                                         size_t nSize) {
    RtspSession& session = *pSession;
    if (session.m_phase != RtspPhase::Playing || session.m_pRxBuffer == nullptr || pData == nullptr || nSize > kRxBytes)
        return;
    gst_buffer_set_size(session.m_pRxBuffer, static_cast<gssize>(nSize));
    gst_buffer_fill(session.m_pRxBuffer, 0, pData, nSize);
    GstRTPBuffer rtp = GST_RTP_BUFFER_INIT;
    if (!gst_rtp_buffer_map(session.m_pRxBuffer, GST_MAP_READ, &rtp)) return;  // not RTP
    const guint8 nPt = gst_rtp_buffer_get_payload_type(&rtp);
    const RtspCodec codec = nPt == 0 ? RtspCodec::PCMU : nPt == 8 ? RtspCodec::PCMA : session.m_micCodec;
    const auto* pPayload = static_cast<const uint8_t*>(gst_rtp_buffer_get_payload(&rtp));
    const size_t nBytes = gst_rtp_buffer_get_payload_len(&rtp);
    const size_t nSamples = m_g711.Decode(codec, pPayload, nBytes, session.m_pRxPcm);
    session.m_pDevice->nSamplesReceived.fetch_add(nSamples, std::memory_order_relaxed);
    session.m_pDevice->nPacketsReceived.fetch_add(1, std::memory_order_relaxed);

    // Device to device: the same payload when the partner takes the same codec, else re-encoded.
    RtspSession* pPartner = session.m_pPartner.get();
    if (pPartner != nullptr && pPartner->m_phase == RtspPhase::Playing) {
        RtspCodec partnerCodec;
        {
            tesk::TeskStdGuard guard(&pPartner->m_writeMutex);
            partnerCodec = pPartner->m_backCodec;
        }
        if (partnerCodec == codec) {
            SendRtp(*pPartner, pPayload, nBytes, static_cast<uint32_t>(nBytes), -1);
        } else if (nSamples > 0) {
            const size_t nOut = m_g711.Encode(partnerCodec, session.m_pRxPcm, nSamples, session.m_pConvertBytes);
            SendRtp(*pPartner, session.m_pConvertBytes, nOut, static_cast<uint32_t>(nOut), -1);
        }
    }
    gst_rtp_buffer_unmap(&rtp);

    std::shared_ptr<RtspAudioSink> pSink;
    {
        tesk::TeskStdGuard guard(&m_mutex);
        pSink = m_pSink;
    }
    if (pSink && nSamples > 0) (*pSink)(session.m_nId, session.m_pDevice->device.name.c_str(), session.m_pRxPcm, nSamples);
}

}  // namespace Rtsp
