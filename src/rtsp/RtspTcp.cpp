#include "RtspTcp.h"

#include <gio/gio.h>
#include <netinet/in.h>
#include <netinet/tcp.h>

namespace Rtsp {

namespace {

void SetTcpOption(GstRTSPConnection* pConn, int nOption) {
    // The read and the write socket are one TCP socket (over TLS too: the socket under it).
    GSocket* pSocket = pConn ? gst_rtsp_connection_get_write_socket(pConn) : nullptr;
    if (pSocket) g_socket_set_option(pSocket, IPPROTO_TCP, nOption, 1, nullptr);
}

}  // namespace

void SendAtOnce(GstRTSPConnection* pConn) { SetTcpOption(pConn, TCP_NODELAY); }

void AcknowledgeAtOnce(GstRTSPConnection* pConn) { SetTcpOption(pConn, TCP_QUICKACK); }

}  // namespace Rtsp
