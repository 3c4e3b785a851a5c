// Two TCP settings of a device's connection, each against a delay of the kind Nagle's algorithm
// and delayed acknowledgements make between them (up to 40 ms on Linux, the least delay of an
// acknowledgement). Called on the thread that owns the connection at the time; a failure leaves
// the connection as it was (it still works, only later).
#pragma once

#include <gst/rtsp/gstrtspconnection.h>

namespace Rtsp {

// Our own writes go at once. The audio is a small frame every 20 ms on the connection of a
// session over TCP; with Nagle's algorithm each frame waited for the acknowledgement of the one
// before, which a device that delays its acknowledgements sends late: every third frame came
// 23 ms behind its time, and so did a request behind a frame. Set once connected.
void SendAtOnce(GstRTSPConnection* pConn);

// The device's next writes are acknowledged at once. A device that keeps Nagle's algorithm on
// (GStreamer's RTSP server does) and writes an answer in more than one piece (an RTCP packet
// before TEARDOWN's answer, a header before its body) holds the second piece until the first is
// acknowledged, and this side delays that acknowledgement after a request: each such answer came
// 40 ms late. Set after every request is sent (sending right after reading turns the delays
// back on); the kernel goes back to its own rule as the connection turns interactive again.
void AcknowledgeAtOnce(GstRTSPConnection* pConn);

}  // namespace Rtsp
