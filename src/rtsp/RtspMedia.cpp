// The audio of a session: RTP packets out on its backchannel (headers by GstRTPBuffer over a
// packet buffer of its own, allocated once when it starts playing), the device's own RTP in,
// decoded for the sink, and device-to-device forwarding to the partner's backchannel.
#include <gio/gio.h>
#include <gst/rtp/gstrtpbuffer.h>

#include <cstring>

#include "RtspInterleave.h"
#include "RtspPlatformImpl.h"

namespace Rtsp {

namespace {
// Size of the receive buffer in UdpReadable and of the session's m_pRxBuffer. Both must stay
// equal: LoopIncomingRtp refuses anything larger than this, so a datagram read here fits there.
constexpr size_t kRxBytes = 2048;
// Counts frames in a row that FlushPending held up; one successful flush sets the count back to 0.
// The test is "greater than", so the 101st stalled frame is the one that fails the session.
constexpr int32_t kMaxStalledFrames = 100;  // 2 s of frames the connection did not take

// A UDP socket's input: a bounded batch per wake-up; socket 2 is the device's audio, the
// others are drained. The socket is looked up again for each packet: handing one on may end the
// session, which closes its sockets.
void UdpReadable(RtspPlatform::Impl* pImpl, const std::shared_ptr<RtspSession>& pSession, int nSocket) {
    uint8_t buffer[kRxBytes];
    // At most 64 datagrams per call, so one busy socket cannot hold the loop thread. The watch is
    // level-triggered: what is left in the socket brings the callback back on the next turn.
    for (int i = 0; i < 64; ++i) {
        GSocket* pSocket = pSession->m_pUdp[nSocket];
        if (pSocket == nullptr) return;
        const gssize n = g_socket_receive_with_blocking(pSocket, reinterpret_cast<gchar*>(buffer), sizeof(buffer),
                                                        FALSE, nullptr, nullptr);
        // An error, which includes "would block" on an emptied socket, ends the batch; so does a
        // datagram of zero bytes.
        if (n <= 0) break;
        if (nSocket == 2) pImpl->LoopIncomingRtp(pSession, buffer, static_cast<size_t>(n));
    }
}

}  // namespace

// Prepares the client end of one track and writes the Transport text that offers it to the device.
// Over TCP there is nothing to bind, only a fixed channel pair per track. Over UDP it needs the
// open connection, and on failure *pTransport is left as it was.
bool RtspPlatform::Impl::BindUdpPair(RtspSession& session, int nTrack, std::string* pTransport) {
    if (session.m_pDevice->device.transport != RtspTransport::Udp) {
        *pTransport = nTrack == 0 ? "RTP/AVP/TCP;unicast;interleaved=0-1" : "RTP/AVP/TCP;unicast;interleaved=2-3";
        return true;
    }
    if (session.m_pConn == nullptr) return false;
    // Beside the connection's own local address (the interface that reaches the device).
    GSocketAddress* pLocal = g_socket_get_local_address(gst_rtsp_connection_get_read_socket(session.m_pConn), nullptr);
    if (pLocal == nullptr) return false;
    // Borrowed from pLocal, not a reference of its own, which is why pLocal is released only after
    // the last attempt.
    GInetAddress* pAddress = g_inet_socket_address_get_address(G_INET_SOCKET_ADDRESS(pLocal));
    const GSocketFamily family = g_inet_address_get_family(pAddress);
    bool bBound = false;
    // The system picks the first port, and it may be odd or have a neighbour in use, so the pair
    // is tried up to 20 times. For example, 40001 is odd and is given back; 40002 with 40003 free
    // is kept and offered as client_port=40002-40003.
    for (int nAttempt = 0; nAttempt < 20 && !bBound; ++nAttempt) {
        GSocket* pRtp = g_socket_new(family, G_SOCKET_TYPE_DATAGRAM, G_SOCKET_PROTOCOL_UDP, nullptr);
        GSocket* pRtcp = g_socket_new(family, G_SOCKET_TYPE_DATAGRAM, G_SOCKET_PROTOCOL_UDP, nullptr);
        // Failing to create a socket is not a matter of port choice, so this leaves the loop
        // instead of trying again.
        if (pRtp == nullptr || pRtcp == nullptr) {
            if (pRtp) g_object_unref(pRtp);
            if (pRtcp) g_object_unref(pRtcp);
            break;
        }
        GSocketAddress* pAny = g_inet_socket_address_new(pAddress, 0);
        guint16 nPort = 0;
        if (g_socket_bind(pRtp, pAny, FALSE, nullptr)) {
            GSocketAddress* pBound = g_socket_get_local_address(pRtp, nullptr);
            nPort = pBound ? g_inet_socket_address_get_port(G_INET_SOCKET_ADDRESS(pBound)) : 0;
            if (pBound) g_object_unref(pBound);
        }
        g_object_unref(pAny);
        // nPort stays 0 when the bind failed. An even port is at most 65534, so adding 1 cannot
        // overflow the 16 bits.
        if (nPort != 0 && nPort % 2 == 0) {  // RTP even, RTCP the next port
            GSocketAddress* pNext = g_inet_socket_address_new(pAddress, static_cast<guint16>(nPort + 1));
            bBound = g_socket_bind(pRtcp, pNext, FALSE, nullptr);
            g_object_unref(pNext);
        }
        if (!bBound) {
            g_object_unref(pRtp);
            g_object_unref(pRtcp);
            continue;
        }
        // SendRtp's g_socket_send_to follows the socket's own blocking mode, so without this a
        // full socket buffer would hold up the pacer or the loop.
        g_socket_set_blocking(pRtp, FALSE);
        g_socket_set_blocking(pRtcp, FALSE);
        // The session owns both sockets from here until TearDownMedia. Track 0 fills slots 0 and
        // 1, track 1 fills 2 and 3, RTP before RTCP; UdpReadable relies on slot 2 being the RTP of
        // track 1.
        session.m_pUdp[nTrack * 2] = pRtp;
        session.m_pUdp[nTrack * 2 + 1] = pRtcp;
        *pTransport = "RTP/AVP;unicast;client_port=" + std::to_string(nPort) + "-" + std::to_string(nPort + 1);
    }
    g_object_unref(pLocal);
    return bBound;
}

RtspSession::RtspSession(int32_t nId, int32_t nTalkType, RtspDeviceRecord* pDevice)
    : m_nId(nId), m_nTalkType(nTalkType), m_pDevice(pDevice) {}

RtspSession::~RtspSession() {
    // TearDownMedia ran on the loop; what is left is only memory.
    tesk::TeskStdGuard guard(&m_writeMutex);
    // The pointers are still null when the session ended before SetUpMedia got this far.
    if (m_pRtp) gst_buffer_unref(m_pRtp);
    delete[] m_pPacket;
    delete[] m_pPending;
    if (m_pRxBuffer) gst_buffer_unref(m_pRxBuffer);
    delete[] m_pRxPcm;
    delete[] m_pConvertBytes;
}

// Allocates what sending and receiving need, watches the UDP sockets, then opens the session to
// SendRtp. It may run only once per session, as it overwrites the pointers without freeing them.
// After a failure, the buffers already allocated stay with the session and the destructor frees
// them.
bool RtspPlatform::Impl::SetUpMedia(RtspSession& session, std::string* pWhat) {
    if (session.m_pConn == nullptr) {
        *pWhat = "no connection";
        return false;
    }
    session.m_pRxBuffer = gst_buffer_new_allocate(nullptr, kRxBytes, nullptr);
    session.m_pRxPcm = new int16_t[RtspG711::kMaxSamples];
    // Re-encoding a partner's audio: device to device only.
    if (session.m_nTalkType == RTSP_TALK_DEVTODEV) session.m_pConvertBytes = new uint8_t[RtspG711::kMaxSamples];
    const bool bTls = g_str_has_prefix(session.m_strUrl.c_str(), "rtsps://");
    const bool bUdp = session.m_pDevice->device.transport == RtspTransport::Udp;
    GSocketAddress* pPeer = nullptr;
    if (bUdp) {
        // The UDP peer is the address of the RTSP connection with the server port of track 0, the
        // backchannel. Without a bound socket or a port from the device there is nowhere to send.
        const gchar* pszIp = gst_rtsp_connection_get_ip(session.m_pConn);
        if (pszIp == nullptr || session.m_pUdp[0] == nullptr || session.m_nServerPort[0] <= 0) {
            *pWhat = "no UDP peer";
            return false;
        }
        pPeer = g_inet_socket_address_new_from_string(pszIp, static_cast<guint>(session.m_nServerPort[0]));
        if (pPeer == nullptr) {
            *pWhat = "no UDP peer";
            return false;
        }
        for (int i = 0; i < 4; ++i) {
            // A track that was not set up has no sockets, and its slots are passed over.
            if (session.m_pUdp[i] == nullptr) continue;
            session.m_nUdpWatches[i] = m_loop.WatchInput(
                g_socket_get_fd(session.m_pUdp[i]),
                [this, pSession = session.shared_from_this(), i] { UdpReadable(this, pSession, i); });
        }
    }
    // All the sending state is filled in under the write lock, so a SendRtp on the pacer's thread
    // sees either none of it or the whole.
    tesk::TeskStdGuard guard(&session.m_writeMutex);
    session.m_pPacket = new uint8_t[kPacketBytes];
    session.m_pPending = new uint8_t[kPacketBytes];
    // Allocated for the largest payload; SendRtp only sets its size down to the frame at hand, so
    // no packet needs a new allocation.
    session.m_pRtp = gst_rtp_buffer_new_allocate(kMaxPayloadBytes, 0, 0);
    // RTP wants the source id, sequence number and timestamp to start at random values.
    session.m_nSsrc = g_random_int();
    session.m_nSeq = static_cast<uint16_t>(g_random_int());
    session.m_nTimestamp = g_random_int();
    session.m_bTcp = !bUdp;
    // Over UDP the audio does not pass through the connection, so TLS matters only for interleaved
    // sending.
    session.m_bTls = bTls && !bUdp;
    session.m_pUdpPeer = pPeer;
    // A borrowed pointer in both cases: the socket belongs to m_pUdp or to the connection.
    // TearDownMedia clears it before the UDP sockets are closed.
    session.m_pWriteSocket = bUdp ? session.m_pUdp[0] : gst_rtsp_connection_get_write_socket(session.m_pConn);
    session.m_pWriteConn = session.m_pConn;
    session.m_bSending = true;
    return true;
}

// Ends sending and receiving on the loop thread. It can be repeated: a second call finds the peer
// and the sockets already null.
void RtspPlatform::Impl::TearDownMedia(RtspSession& session) {
    {
        // Comes first: SendRtp holds this lock for its whole send, so once it is taken here no
        // send is using the sockets, and later ones see m_bSending false.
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
    for (int i = 0; i < 4; ++i) {
        // The watch must go before the descriptor is closed, as WatchInput's contract asks.
        m_loop.Unwatch(session.m_nUdpWatches[i]);
        if (session.m_pUdp[i]) {
            g_socket_close(session.m_pUdp[i], nullptr);
            g_object_unref(session.m_pUdp[i]);
            session.m_pUdp[i] = nullptr;
        }
    }
}

// Called with the session's write lock held, from the pacer's thread or the loop. It does not end
// the session itself, as that is the loop's work; it sets the flag that makes SendRtp refuse
// further frames and posts the rest. The task holds a shared pointer, so the session outlives the
// wait in the queue.
void RtspPlatform::Impl::MarkSendFailed(RtspSession& session) {
    if (session.m_bSendFailed) return;
    session.m_bSendFailed = true;
    // Once: the loop ends the session with a talk exception (unless the connection's close, seen
    // there first, already ended it).
    m_loop.Post([this, pSession = session.shared_from_this()] { LoopSendFailed(pSession); });
}

// Sends what the connection did not take of an earlier interleaved packet. True means the stream
// stands at a packet boundary and a new packet may follow; false means bytes are still waiting or
// the send failed.
bool RtspPlatform::Impl::FlushPending(RtspSession& session) {
    if (session.m_nPending == 0 || session.m_pWriteSocket == nullptr) return true;
    GError* pError = nullptr;
    const gssize n = g_socket_send_with_blocking(session.m_pWriteSocket, reinterpret_cast<gchar*>(session.m_pPending),
                                                 session.m_nPending, FALSE, nullptr, &pError);
    if (n < 0) {
        const bool bWouldBlock = g_error_matches(pError, G_IO_ERROR, G_IO_ERROR_WOULD_BLOCK);
        g_error_free(pError);
        // On "would block" the bytes are kept for the next frame. After any other error the stream
        // cannot go on, so they are discarded.
        if (!bWouldBlock) {
            MarkSendFailed(session);
            session.m_nPending = 0;
        }
        return false;
    }
    const size_t nSent = static_cast<size_t>(n);
    // The unsent rest moves to the front; the ranges can overlap, hence memmove. With 176 bytes
    // pending and 100 taken, 76 remain and the result is false.
    std::memmove(session.m_pPending, session.m_pPending + nSent, session.m_nPending - nSent);
    session.m_nPending -= nSent;
    return session.m_nPending == 0;
}

// Builds one RTP packet and sends it by UDP, TLS or plain TCP. The pacer calls it with its tick;
// LoopIncomingRtp forwards a partner's audio with nTick -1.
bool RtspPlatform::Impl::SendRtp(RtspSession& session, const uint8_t* pPayload, size_t nBytes, uint32_t nSamples,
                                 int64_t nTick) {
    if (nBytes > kMaxPayloadBytes) return false;
    // Held until the send is over: sequence number, timestamp, packet buffer and the byte stream
    // are shared by callers on two threads.
    tesk::TeskStdGuard guard(&session.m_writeMutex);
    if (!session.m_bSending || session.m_bSendFailed || session.m_pRtp == nullptr) return false;
    // A new packet written before the rest of the last one would break the interleaved framing, so
    // this frame is dropped instead. m_nLastTick is untouched, so the next paced frame sees the
    // gap.
    if (!FlushPending(session)) {
        session.m_pDevice->nFramesDropped.fetch_add(1, std::memory_order_relaxed);
        if (++session.m_nStalledFrames > kMaxStalledFrames) MarkSendFailed(session);
        return false;
    }
    session.m_nStalledFrames = 0;
    // The clock runs on over frames that were not sent: the timestamp jumps, the marker opens
    // the new talkspurt.
    bool bMarker = false;
    if (nTick >= 0) {
        // With last tick 10, tick 14 and 160 samples, (14 - 10 - 1) * 160 = 480 is added for the
        // three missing frames. The 160 of frame 10 were added when it was sent. The 32-bit
        // timestamp may wrap, as RTP allows.
        if (session.m_nLastTick >= 0 && nTick > session.m_nLastTick + 1)
            session.m_nTimestamp += static_cast<uint32_t>((nTick - session.m_nLastTick - 1) * nSamples);
        bMarker = session.m_nLastTick < 0 || nTick != session.m_nLastTick + 1;
        session.m_nLastTick = nTick;
    }
    // The payload length follows from the buffer's size, so it must be set before the buffer is
    // mapped.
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
    // Copied behind room for the framing bytes, so that TCP can send framing and packet in one
    // write while UDP starts past the framing.
    const size_t nPacket = gst_buffer_extract(session.m_pRtp, 0, session.m_pPacket + kFramingBytes,
                                              kPacketBytes - kFramingBytes);
    // Advanced before the result of the send is known: a packet lost below shows up at the
    // receiver as a gap in the sequence. The 16 bits wrap from 65535 to 0.
    ++session.m_nSeq;
    session.m_nTimestamp += nSamples;

    // TCP: the interleave framing of RTSP ('$', channel, length) before the packet.
    uint8_t* pData = session.m_pPacket;
    size_t nSize = nPacket + kFramingBytes;
    pData[0] = '$';
    pData[1] = session.m_nBackChannel;
    // Length of the packet without the framing, high byte first: 172 bytes give 0x00 0xAC.
    pData[2] = static_cast<uint8_t>(nPacket >> 8);
    pData[3] = static_cast<uint8_t>(nPacket & 0xff);
    bool bSent = false;
    if (!session.m_bTcp) {
        // UDP: the packet alone, to the port the device gave for its backchannel.
        GError* pError = nullptr;
        const gssize n = g_socket_send_to(session.m_pWriteSocket, session.m_pUdpPeer,
                                          reinterpret_cast<gchar*>(session.m_pPacket + kFramingBytes), nPacket,
                                          nullptr, &pError);
        if (n < 0) {
            // A full socket buffer costs only this frame, since a datagram goes whole or not at
            // all; other errors end the session.
            if (!g_error_matches(pError, G_IO_ERROR, G_IO_ERROR_WOULD_BLOCK)) MarkSendFailed(session);
            g_error_free(pError);
        }
        bSent = n == static_cast<gssize>(nPacket);
    } else if (session.m_bTls) {
        // Through the TLS stream of the connection (it may block up to its timeout).
        bSent = gst_rtsp_connection_write_usec(session.m_pWriteConn, pData, static_cast<guint>(nSize), 1000000) ==
                GST_RTSP_OK;
        // The call does not tell how many bytes went out, so after a timeout too the stream's
        // position is unknown and it cannot be continued.
        if (!bSent) MarkSendFailed(session);
    } else if (session.m_pWriteSocket != nullptr) {
        GError* pError = nullptr;
        const gssize n = g_socket_send_with_blocking(session.m_pWriteSocket, reinterpret_cast<gchar*>(pData), nSize,
                                                     FALSE, nullptr, &pError);
        size_t nSent = 0;
        if (n < 0) {
            if (!g_error_matches(pError, G_IO_ERROR, G_IO_ERROR_WOULD_BLOCK)) MarkSendFailed(session);
            g_error_free(pError);
        } else {
            nSent = static_cast<size_t>(n);
        }
        // With 100 of 176 bytes taken, the last 76 are kept for FlushPending. When nothing was
        // taken nothing is kept: the frame is dropped whole and the stream is still at a packet
        // boundary.
        if (nSent > 0 && nSent < nSize) {  // the rest goes first next time
            std::memcpy(session.m_pPending, pData + nSent, nSize - nSent);
            session.m_nPending = nSize - nSent;
        }
        // A partly sent packet counts as sent, because its rest is queued.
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
    // Interleaved data on any other channel, RTCP included, is ignored.
    if (pSession->m_bHasMic && nChannel == pSession->m_nMicChannel) LoopIncomingRtp(pSession, pData, nSize);
}

// Runs on the loop thread for audio from both TCP and UDP: it counts the packet, forwards it to a
// playing partner and hands decoded samples to the sink.
void RtspPlatform::Impl::LoopIncomingRtp(const std::shared_ptr<RtspSession>& pSession, const uint8_t* pData,
                                         size_t nSize) {
    RtspSession& session = *pSession;
    // The size test keeps the packet within m_pRxBuffer, which was allocated with kRxBytes and is
    // reused for the next packet.
    if (session.m_phase != RtspPhase::Playing || session.m_pRxBuffer == nullptr || pData == nullptr || nSize > kRxBytes)
        return;
    gst_buffer_set_size(session.m_pRxBuffer, static_cast<gssize>(nSize));
    gst_buffer_fill(session.m_pRxBuffer, 0, pData, nSize);
    GstRTPBuffer rtp = GST_RTP_BUFFER_INIT;
    if (!gst_rtp_buffer_map(session.m_pRxBuffer, GST_MAP_READ, &rtp)) return;  // not RTP
    const guint8 nPt = gst_rtp_buffer_get_payload_type(&rtp);
    // 0 and 8 are RTP's static payload types for the two G.711 codecs; with any other number the
    // session's own m_micCodec decides.
    const RtspCodec codec = nPt == 0 ? RtspCodec::PCMU : nPt == 8 ? RtspCodec::PCMA : session.m_micCodec;
    const auto* pPayload = static_cast<const uint8_t*>(gst_rtp_buffer_get_payload(&rtp));
    size_t nBytes = gst_rtp_buffer_get_payload_len(&rtp);
    // m_pRxPcm and m_pConvertBytes hold kMaxSamples each, so a longer payload is cut to fit.
    if (nBytes > RtspG711::kMaxSamples) nBytes = RtspG711::kMaxSamples;
    // G.711: one byte per sample.
    session.m_pDevice->nSamplesReceived.fetch_add(nBytes, std::memory_order_relaxed);
    session.m_pDevice->nPacketsReceived.fetch_add(1, std::memory_order_relaxed);

    std::shared_ptr<RtspAudioSink> pSink;
    {
        tesk::TeskStdGuard guard(&m_mutex);
        // The copy keeps the sink alive through the call below, even if SetAudioSink replaces it
        // meanwhile, and lets that call run without the lock.
        pSink = m_pSink;
    }
    // Decoded only when someone takes the PCM: the sink, or a partner of another codec.
    RtspSession* pPartner = session.m_pPartner.get();
    if (pPartner != nullptr && pPartner->m_phase != RtspPhase::Playing) pPartner = nullptr;
    RtspCodec partnerCodec = codec;
    if (pPartner != nullptr) {
        // Released again before SendRtp, which takes the same lock itself.
        tesk::TeskStdGuard guard(&pPartner->m_writeMutex);
        partnerCodec = pPartner->m_backCodec;
    }
    const bool bConvert = pPartner != nullptr && partnerCodec != codec && session.m_pConvertBytes != nullptr;
    size_t nSamples = 0;
    if (pSink || bConvert) nSamples = m_g711.Decode(codec, pPayload, nBytes, session.m_pRxPcm);

    // Device to device: the same payload when the partner takes the same codec, else re-encoded.
    if (pPartner != nullptr && partnerCodec == codec) {
        // At one byte per sample the byte count is also the timestamp step: 160 bytes advance it
        // by 160. Tick -1 leaves out the pacer's gap and marker logic.
        SendRtp(*pPartner, pPayload, nBytes, static_cast<uint32_t>(nBytes), -1);
    } else if (bConvert && nSamples > 0) {
        const size_t nOut = m_g711.Encode(partnerCodec, session.m_pRxPcm, nSamples, session.m_pConvertBytes);
        SendRtp(*pPartner, session.m_pConvertBytes, nOut, static_cast<uint32_t>(nOut), -1);
    }
    // Only now, since pPayload points into the mapped buffer and the forwarding above reads from
    // it.
    gst_rtp_buffer_unmap(&rtp);

    // The samples are valid only during the call, as the next packet decodes into the same array.
    // The sink runs on the loop thread, so a slow one delays the sessions' other work there.
    if (pSink && nSamples > 0) (*pSink)(session.m_nId, session.m_pDevice->device.name.c_str(), session.m_pRxPcm, nSamples);
}

}  // namespace Rtsp
