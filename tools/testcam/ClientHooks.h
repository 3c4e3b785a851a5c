// The camera's view of each RTSP connection: which device it talks to (the path of its first
// request naming one), the event lines and counters of its requests and sessions, and the
// connection-level faults (refuse, hang-handshake, close-after, stop-answering-after) and the
// backchannel requirement of no-backchannel devices. The hooks run on GStreamer's client threads;
// a connection a fault keeps open is then watched on the main loop until its peer closes it.
#pragma once

typedef struct _GstRTSPServer GstRTSPServer;

namespace testcam {

class Camera;

void WatchClients(GstRTSPServer* server, Camera& camera);

}  // namespace testcam
