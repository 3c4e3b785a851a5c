// Two TCP settings of a device's connection, each against a delay of the kind Nagle's algorithm
// and delayed acknowledgements make between them (up to 40 ms on Linux, the least delay of an
// acknowledgement). Called on the thread that owns the connection at the time; a failure leaves
// the connection as it was (it still works, only later).
#pragma once

#include <gst/rtsp/gstrtspconnection.h>

namespace Rtsp {

// Our own writes go at once. The audio is a small frame every 20 ms on the connection of a
// session over TCP; with Nagle's algorithm each frame waited for the acknowledgement of the one
// before, which a device that delays its acknowledgements sends up to 40 ms late: frames held
// back by up to a frame and a half. Also every request that follows a frame. Set once connected.
void SendAtOnce(GstRTSPConnection* pConn);

// The device's next writes are acknowledged at once. A device that keeps Nagle's algorithm on
// (GStreamer's RTSP server does) and writes its answer to TEARDOWN in more than one piece holds
// the second piece until the first is acknowledged, and this side, which has only been sending,
// delays that acknowledgement: every stop result came 40 ms late. Set right before the request
// whose answer is awaited; the kernel goes back to its own rule as the connection turns
// interactive again. Set after the request is sent: sending right after reading turns the delays on again.
void AcknowledgeAtOnce(GstRTSPConnection* pConn);

}  // namespace Rtsp
