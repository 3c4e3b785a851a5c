// The camera's view of each RTSP connection: which device it talks to (the path of its first
// request naming one), the event lines and counters of its requests and sessions, and the
// connection-level faults (refuse, hang-handshake, close-after, stop-answering-after) and the
// backchannel requirement of no-backchannel devices. The hooks run on GStreamer's client threads;
// the faults' timers and closes on the main loop, as does the watch of a connection a fault keeps
// open until its peer closes it.
#pragma once

typedef struct _GstRTSPServer GstRTSPServer;

namespace testcam {

class Camera;

void WatchClients(GstRTSPServer* server, Camera& camera);

// At exit (main loop): every connection closed, those the server holds and those a fault holds,
// each with its close event. Their sessions and media end with them, on GStreamer's threads.
void CloseAllConnections(GstRTSPServer* server);

}  // namespace testcam
