// Camera: the RTSP server holding every device, on GStreamer's ONVIF RTSP server. One factory per
// device (mounted at /NAME); each session gets a pipeline of its own (the ONVIF factory shares no
// media whose client asked for the backchannel). Requests are served by GStreamer's client
// thread pool (--threads); fault timers, and connections held open by a fault, run on the main
// loop. Start() and Run() are called from the main thread;
// RequestStop() from any thread or a signal source.
#pragma once

#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "ArrivalLog.h"
#include "Device.h"
#include "EventLog.h"
#include "Options.h"
#include "StatusWriter.h"

typedef struct _GMainLoop GMainLoop;
typedef struct _GstRTSPServer GstRTSPServer;

namespace testcam {

class Camera {
public:
    Camera(Options options, std::string password);
    ~Camera();
    Camera(const Camera&) = delete;
    Camera& operator=(const Camera&) = delete;

    // Builds the server and starts listening; false with a one-line reason.
    bool Start(std::string& error);
    int Port() const { return m_port; }
    // The main loop, until SIGTERM or SIGINT; then the recordings and the status written.
    void Run();

    // Used by the GStreamer callbacks (Camera.cpp).
    Device* FindDevice(const std::string& name) const;
    void Event(Device& device, const char* kind);
    void Touched();
    EventLog& Log() { return m_log; }

private:
    const Options m_options;
    const std::string m_password;
    ArrivalLog m_arrivals;  // before the devices, which point to it
    std::vector<std::unique_ptr<Device>> m_devices;
    std::unordered_map<std::string, Device*> m_index;  // filled by Start(), read-only afterwards
    EventLog m_log;
    std::unique_ptr<StatusWriter> m_status;
    GMainLoop* m_pLoop = nullptr;
    GstRTSPServer* m_pServer = nullptr;
    unsigned m_serverSource = 0;
    int m_port = 0;
};

}  // namespace testcam
