// The connection's input once a plain TCP session plays, on the loop thread. The device's
// interleaved data (its audio, its RTCP reports) is read by the session's own reader into the
// reader's buffer, with no allocation per packet; whenever an RTSP message begins (the answer to
// a keep-alive or to TEARDOWN, a request of the device) the session's GstRTSPWatch is made again
// and reads that one message, then the reader takes the connection back. One of the two reads
// at any time, so neither ever sees the other's bytes.
//
// UDP sessions get their audio on sockets of their own (RtspMedia.cpp) and keep the watch on the
// connection. rtsps:// sessions keep the watch for everything: the reader must see the next
// byte without taking it, which a TLS stream does not offer.
#include <gio/gio.h>
#include <sys/socket.h>

#include <cerrno>

#include "RtspInterleave.h"
#include "RtspPlatformImpl.h"

namespace Rtsp {

namespace {

// At most this many frames per turn of the loop for one session: a device that floods its
// connection does not hold up the others (the rest is read on the next turn).
constexpr size_t kFramesPerTurn = 64;

// The connection's socket, never blocking (MSG_DONTWAIT), with errno rather than a GError: no
// allocation on the way, not even when there is nothing to read.
class SocketStream : public RtspByteStream {
public:
    explicit SocketStream(int nFd) : m_nFd(nFd) {}
    Io Peek(uint8_t* pByte) override { return Receive(pByte, 1, MSG_PEEK, nullptr); }
    Io Read(uint8_t* pData, size_t nMax, size_t* pnRead) override { return Receive(pData, nMax, 0, pnRead); }

private:
    Io Receive(uint8_t* pData, size_t nMax, int nFlags, size_t* pnRead) {
        for (;;) {
            const ssize_t n = recv(m_nFd, pData, nMax, nFlags | MSG_DONTWAIT);
            if (n > 0) {
                if (pnRead) *pnRead = static_cast<size_t>(n);
                return Io::Ok;
            }
            if (n == 0) return Io::Closed;
            if (errno == EINTR) continue;
            return errno == EAGAIN || errno == EWOULDBLOCK ? Io::WouldBlock : Io::Failed;
        }
    }
    const int m_nFd;
};

class SessionSink : public RtspFrameSink {
public:
    SessionSink(RtspPlatform::Impl* pImpl, const std::shared_ptr<RtspSession>& pSession)
        : m_pImpl(pImpl), m_pSession(pSession) {}
    void OnFrame(uint8_t nChannel, const uint8_t* pData, size_t nSize) override {
        m_pImpl->LoopData(m_pSession, nChannel, pData, nSize);
    }

private:
    RtspPlatform::Impl* const m_pImpl;
    const std::shared_ptr<RtspSession>& m_pSession;
};

}  // namespace

void RtspPlatform::Impl::StartReceiving(const std::shared_ptr<RtspSession>& pSession) {
    RtspSession& session = *pSession;
    if (session.m_pConn == nullptr || session.m_nRxWatch != 0) return;
    if (session.m_pDevice->device.transport != RtspTransport::Tcp) return;
    if (g_str_has_prefix(session.m_strUrl.c_str(), "rtsps://")) return;
    GSocket* pSocket = gst_rtsp_connection_get_read_socket(session.m_pConn);
    if (pSocket == nullptr) return;
    if (!session.m_pInterleave) session.m_pInterleave = std::make_unique<RtspInterleaveReader>();
    session.m_nRxWatch = m_loop.WatchInput(g_socket_get_fd(pSocket), [this, pSession] { LoopReadable(pSession); });
    if (session.m_nRxWatch == 0) return;  // the watch reads on, allocating as before
    // The watch has read PLAY's answer up to its last byte: what follows is the reader's.
    DropWatch(session);
}

void RtspPlatform::Impl::LoopReadable(const std::shared_ptr<RtspSession>& pSession) {
    RtspSession& session = *pSession;
    if (session.m_pConn == nullptr || session.m_pWatch != nullptr || !session.m_pInterleave) return;
    GSocket* pSocket = gst_rtsp_connection_get_read_socket(session.m_pConn);
    if (pSocket == nullptr) return;
    SocketStream stream(g_socket_get_fd(pSocket));
    SessionSink sink(this, pSession);
    const RtspInterleaveReader::Stop stop = session.m_pInterleave->Read(stream, sink, kFramesPerTurn);
    if (session.m_phase == RtspPhase::Ended) return;
    switch (stop) {
        case RtspInterleaveReader::Stop::Message:
            // The watch reads the message (as much of it as is there, the rest when it comes).
            m_loop.SetInputEnabled(session.m_nRxWatch, false);
            AttachWatch(pSession);
            return;
        case RtspInterleaveReader::Stop::Closed:
        case RtspInterleaveReader::Stop::Failed: LoopClosed(pSession); return;
        case RtspInterleaveReader::Stop::WouldBlock:
        case RtspInterleaveReader::Stop::Batch: return;
    }
}

void RtspPlatform::Impl::LoopMessageRead(const std::shared_ptr<RtspSession>& pSession) {
    RtspSession& session = *pSession;
    if (session.m_nRxWatch == 0 || session.m_pWatch == nullptr || session.m_phase == RtspPhase::Ended) return;
    DropWatch(session);
    m_loop.SetInputEnabled(session.m_nRxWatch, true);
}

void RtspPlatform::Impl::StopReceiving(RtspSession& session) {
    m_loop.Unwatch(session.m_nRxWatch);
}

}  // namespace Rtsp
