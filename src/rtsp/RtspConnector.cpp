// The connect workers: they open a session's connection (name lookup, TCP, TLS with its
// certificate checks), which GLib does only as a blocking call, and hand it to the loop. A
// small fixed number of them; the loop lets at most maxHandshakes sessions past admission, so
// a broadcast to many devices queues here in start order.
#include <gio/gio.h>

#include "RtspPlatformImpl.h"
#include "RtspTcp.h"

namespace Rtsp {

void RtspPlatform::Impl::ConnectWorker() {
    for (;;) {
        std::shared_ptr<RtspSession> pSession;
        {
            tesk::TeskStdLock lock(&m_connectMutex);
            lock.Wait(m_connectCv, [this]() TESK_REQUIRES(m_connectMutex) {
                return m_bConnectStop || !m_dequeConnect.empty();
            });
            if (m_bConnectStop) return;
            pSession = std::move(m_dequeConnect.front());
            m_dequeConnect.pop_front();
        }
        ConnectOne(pSession);
    }
}

namespace {

// The largest body a device's message may announce (an SDP is a few KB). GStreamer's connection
// otherwise takes any Content-Length and allocates for it before a byte of the body came: a
// device could make the loop allocate gigabytes. A longer one is a broken stream: a failed start
// during the handshake, a disconnect once the talk runs.
constexpr guint kMaxBodyBytes = 64 * 1024;

// After a failed rtsps:// connect: does the host take plain TCP? Then it was TLS that failed.
bool TcpReachable(const GstRTSPUrl* pUrl, int64_t nTimeoutUs) {
    GSocketClient* pClient = g_socket_client_new();
    g_socket_client_set_timeout(pClient, static_cast<guint>((nTimeoutUs + 999999) / 1000000));
    GSocketConnection* pConnection =
        g_socket_client_connect_to_host(pClient, pUrl->host, pUrl->port, nullptr, nullptr);
    const bool bReachable = pConnection != nullptr;
    if (pConnection) g_object_unref(pConnection);
    g_object_unref(pClient);
    return bReachable;
}

}  // namespace

void RtspPlatform::Impl::AbortConnect(const RtspSession& session) {
    // The connect uses the connection's cancellable, which the flush cancels (from any thread).
    tesk::TeskStdGuard guard(&m_connectMutex);
    auto it = m_mapConnecting.find(&session);
    if (it != m_mapConnecting.end()) gst_rtsp_connection_flush(it->second, TRUE);
}

void RtspPlatform::Impl::AbortAllConnects() {
    tesk::TeskStdGuard guard(&m_connectMutex);
    m_bConnectStop = true;
    for (auto& entry : m_mapConnecting) gst_rtsp_connection_flush(entry.second, TRUE);
}

void RtspPlatform::Impl::ConnectOne(const std::shared_ptr<RtspSession>& pSession) {
    const RtspDevice& device = pSession->m_pDevice->device;
    GstRTSPUrl* pUrl = nullptr;
    GstRTSPConnection* pConn = nullptr;
    int32_t nResult = 0;
    if (gst_rtsp_url_parse(device.url.c_str(), &pUrl) != GST_RTSP_OK || pUrl == nullptr) {
        nResult = RTSP_E_UNREACHABLE;
    } else if (gst_rtsp_connection_create(pUrl, &pConn) != GST_RTSP_OK) {
        nResult = RTSP_E_UNREACHABLE;
        pConn = nullptr;
    } else {
        gst_rtsp_connection_set_content_length_limit(pConn, kMaxBodyBytes);
        const bool bTls = pUrl->transports & GST_RTSP_LOWER_TRANS_TLS;
        if (bTls && !device.tlsVerify) gst_rtsp_connection_set_tls_validation_flags(pConn, GTlsCertificateFlags(0));
        const int64_t nTimeoutUs = int64_t(device.handshakeTimeoutMs) * 1000;
        bool bAborted = false;
        {
            tesk::TeskStdGuard guard(&m_connectMutex);
            bAborted = m_bConnectStop;
            if (!bAborted) m_mapConnecting[pSession.get()] = pConn;
        }
        const GstRTSPResult res = bAborted ? GST_RTSP_EINTR : gst_rtsp_connection_connect_usec(pConn, nTimeoutUs);
        {
            tesk::TeskStdGuard guard(&m_connectMutex);
            m_mapConnecting.erase(pSession.get());
        }
        if (res == GST_RTSP_OK) SendAtOnce(pConn);
        if (res != GST_RTSP_OK) {
            gst_rtsp_connection_free(pConn);
            pConn = nullptr;
            if (res == GST_RTSP_ETIMEOUT) {
                nResult = RTSP_E_TIMEOUT;
            } else if (bTls && TcpReachable(pUrl, nTimeoutUs)) {
                nResult = RTSP_E_TLS;
            } else {
                nResult = RTSP_E_UNREACHABLE;
            }
        }
    }
    if (pUrl) gst_rtsp_url_free(pUrl);
    if (!m_loop.Post([this, pSession, pConn, nResult] { LoopConnected(pSession, pConn, nResult); }) && pConn) {
        gst_rtsp_connection_free(pConn);
    }
}

}  // namespace Rtsp
