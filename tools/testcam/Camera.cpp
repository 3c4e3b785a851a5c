/*
 * Turns the configured devices into GStreamer launch strings, mounts one media factory for each on
 * a loopback RTSP server, and runs the main loop until a stop signal. Start() fills the device
 * list and index before the server is attached, so lookups from client threads need no lock.
 * Requests and samples then reach the devices through the hooks installed by WatchClients() and
 * WatchBackchannel(), which report back through Event() and Touched(). Run() shuts down in a fixed
 * order: the listening source, the connections, their media, the recordings, then the status.
 */
#include "Camera.h"

#include <fcntl.h>
#include <glib-unix.h>
#include <gst/gst.h>
#include <gst/rtp/gstrtpbuffer.h>
#include <gst/rtsp-server/rtsp-server.h>
// These three headers declare no C linkage of their own in GStreamer 1.22.
extern "C" {
#include <gst/rtsp-server/rtsp-onvif-media-factory.h>
#include <gst/rtsp-server/rtsp-onvif-media.h>
#include <gst/rtsp-server/rtsp-onvif-server.h>
}
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <unordered_map>

#include "Backchannel.h"
#include "ClientHooks.h"

namespace testcam {
namespace {

// The device's own track: its tone in 20 ms packets. Without own audio it is silence, and every
// packet after the first is dropped after the payloader (the first lets the media start; see
// Backchannel.cpp).
std::string MediaLaunch(const DeviceSpec& entry, bool ownAudio) {
    const bool alaw = entry.codec == Codec::Pcma;
    // 160 samples at the 8000 Hz set by the caps below last 160 / 8000 s = 20 ms. A live source
    // paces them by the clock instead of running as fast as it can.
    const std::string source = std::string("audiotestsrc is-live=true samplesperbuffer=160 ") +
                               (ownAudio ? "wave=sine volume=0.5 freq=" + std::to_string(entry.toneHz) : "wave=silence");
    // The RTSP server finds the stream by the name pay0. Payload types 8 and 0 are the static RTP
    // numbers of PCMA and PCMU.
    return "( " + source + " ! audio/x-raw,format=S16LE,rate=8000,channels=1 ! " +
           (alaw ? "alawenc ! rtppcmapay name=pay0 pt=8" : "mulawenc ! rtppcmupay name=pay0 pt=0") + " )";
}

// The ONVIF media looks its receiving branch up by the name depay_backchannel. The sinks use
// async=false because no data flows until the client talks, and waiting for a first buffer would
// stall the start of the media.
std::string BackchannelLaunch(const DeviceSpec& entry) {
    // Offers L16 alone, so a client that speaks only G.711 finds nothing to send. This branch has
    // no element named bc_dec, unlike the one below.
    if (entry.fault == FaultKind::NoCommonCodec) {
        return "( capsfilter name=depay_backchannel caps=\"application/x-rtp,media=audio,payload=96,clock-rate=8000,"
               "encoding-name=L16,encoding-params=1,channels=1\" ! rtpL16depay ! fakesink async=false sync=false )";
    }
    const bool alaw = entry.codec == Codec::Pcma;
    return std::string("( capsfilter name=depay_backchannel caps=\"application/x-rtp,media=audio,") +
           (alaw ? "payload=8,clock-rate=8000,encoding-name=PCMA\" ! rtppcmadepay ! alawdec name=bc_dec"
                 : "payload=0,clock-rate=8000,encoding-name=PCMU\" ! rtppcmudepay ! mulawdec name=bc_dec") +
           " ! fakesink async=false sync=false )";
}

gboolean OnStopSignal(gpointer data) {
    g_main_loop_quit(static_cast<GMainLoop*>(data));
    // Keeps the source installed, so a second signal during the drain in Run() just quits a
    // stopped loop again and does not cut the shutdown short.
    return G_SOURCE_CONTINUE;
}

}  // namespace

Camera::Camera(Options options, std::string password)
    : m_options(std::move(options)), m_password(std::move(password)) {}

Camera::~Camera() {
    // Still set if Run() was not reached after a successful Start(); Run() clears it. After a
    // failed Start() any of the three members may be unset.
    if (m_serverSource != 0) {
        g_source_remove(m_serverSource);
    }
    if (m_pServer != nullptr) {
        g_object_unref(m_pServer);
    }
    if (m_pLoop != nullptr) {
        g_main_loop_unref(m_pLoop);
    }
}

// The pointer stays owned by m_devices; null for an unknown name.
Device* Camera::FindDevice(const std::string& name) const {
    const auto it = m_index.find(name);
    return it == m_index.end() ? nullptr : it->second;
}

void Camera::Event(Device& device, const char* kind) {
    m_log.Event(device.Name(), kind);
    // There is no status writer without a recording directory; the event line is logged either
    // way.
    if (m_status) {
        m_status->Changed();
    }
}

void Camera::Touched() {
    if (m_status) {
        m_status->Touched();
    }
}

bool Camera::Start(std::string& error) {
    if (!m_options.recordDir.empty()) {
        g_mkdir_with_parents(m_options.recordDir.c_str(), 0755);
    }
    // Stays null unless arrivals were asked for, and a device given null collects none.
    ArrivalLog* arrivals = nullptr;
    if (m_options.arrivals) {
        const std::string path = m_options.recordDir + "/arrivals.csv";
        if (!m_arrivals.Open(path)) {
            error = "cannot write '" + path + "'";
            return false;
        }
        arrivals = &m_arrivals;
    }
    for (const DeviceSpec& entry : m_options.devices) {
        // The first entry of a name wins: a second would claim the same mount path and the same
        // WAV file.
        if (m_index.count(entry.name) != 0) {
            continue;
        }
        std::string wav = m_options.recordDir.empty() ? std::string() : m_options.recordDir + "/" + entry.name + ".wav";
        m_devices.push_back(std::make_unique<Device>(entry, std::move(wav), arrivals));
        // The plain pointer survives growth of the vector, which moves the unique_ptrs and not the
        // devices.
        m_index[entry.name] = m_devices.back().get();
    }
    if (!m_options.recordDir.empty()) {
        m_status = std::make_unique<StatusWriter>(m_options.recordDir + "/status.json", m_devices);
        m_status->Start();
    }

    // Both the loop and the server's source below use the default main context, so Run() is what
    // accepts connections.
    m_pLoop = g_main_loop_new(nullptr, FALSE);
    m_pServer = gst_rtsp_onvif_server_new();
    gst_rtsp_server_set_address(m_pServer, "127.0.0.1");
    const std::string service = std::to_string(m_options.port);
    gst_rtsp_server_set_service(m_pServer, service.c_str());
    // A broadcast connects to every device at once: room for all of them in the accept queue
    // (GStreamer's default of 5 makes the rest retry their SYN a second later).
    gst_rtsp_server_set_backlog(m_pServer, 4096);

    GstRTSPThreadPool* pool = gst_rtsp_server_get_thread_pool(m_pServer);
    gst_rtsp_thread_pool_set_max_threads(pool, m_options.clientThreads);
    g_object_unref(pool);

    GstRTSPAuth* auth = nullptr;
    if (!m_options.user.empty()) {
        auth = gst_rtsp_auth_new();
        gst_rtsp_auth_set_supported_methods(auth, GST_RTSP_AUTH_DIGEST);
        // The token gives the user the role "user", which must match the role each factory grants
        // below; otherwise a correct password would still be refused.
        GstRTSPToken* token = gst_rtsp_token_new(GST_RTSP_TOKEN_MEDIA_FACTORY_ROLE, G_TYPE_STRING, "user", nullptr);
        gst_rtsp_auth_add_digest(auth, m_options.user.c_str(), m_password.c_str(), token);
        gst_rtsp_token_unref(token);
        gst_rtsp_server_set_auth(m_pServer, auth);
    }

    // UDP transports bind their ports on loopback only.
    GstRTSPAddressPool* addresses = gst_rtsp_address_pool_new();
    gst_rtsp_address_pool_add_range(addresses, "127.0.0.1", "127.0.0.1", 20000, 60000, 0);

    GstRTSPMountPoints* mounts = gst_rtsp_server_get_mount_points(m_pServer);
    for (const std::unique_ptr<Device>& device : m_devices) {
        const DeviceSpec& entry = device->Entry();
        GstRTSPMediaFactory* factory = nullptr;
        // A plain factory has no backchannel branch at all, so its SDP lacks that track.
        if (entry.fault == FaultKind::NoBackchannel) {
            factory = gst_rtsp_media_factory_new();
        } else {
            factory = gst_rtsp_onvif_media_factory_new();
            const std::string backchannel = BackchannelLaunch(entry);
            gst_rtsp_onvif_media_factory_set_backchannel_launch(GST_RTSP_ONVIF_MEDIA_FACTORY(factory),
                                                                backchannel.c_str());
            gst_rtsp_media_factory_set_media_gtype(factory, GST_TYPE_RTSP_ONVIF_MEDIA);
        }
        const std::string launch = MediaLaunch(entry, m_options.ownAudio);
        gst_rtsp_media_factory_set_launch(factory, launch.c_str());
        gst_rtsp_media_factory_set_shared(factory, FALSE);
        gst_rtsp_media_factory_set_latency(factory, static_cast<guint>(m_options.latencyMs));
        gst_rtsp_media_factory_set_address_pool(factory, addresses);
        if (auth != nullptr) {
            gst_rtsp_media_factory_add_role(factory, "user", GST_RTSP_PERM_MEDIA_FACTORY_ACCESS, G_TYPE_BOOLEAN, TRUE,
                                            GST_RTSP_PERM_MEDIA_FACTORY_CONSTRUCT, G_TYPE_BOOLEAN, TRUE, nullptr);
        }
        // Hooked up before mounting, so that no media can be built unwatched. Mounting hands our
        // reference to the mount points, hence no unref of the factory.
        WatchBackchannel(factory, *this, *device, m_options.ownAudio);
        const std::string path = "/" + entry.name;
        gst_rtsp_mount_points_add_factory(mounts, path.c_str(), factory);
    }
    g_object_unref(mounts);
    g_object_unref(addresses);
    if (auth != nullptr) {
        g_object_unref(auth);
    }

    // Must precede the attach, or an early client could connect without its hooks.
    WatchClients(m_pServer, *this);

    m_serverSource = gst_rtsp_server_attach(m_pServer, nullptr);
    if (m_serverSource == 0) {
        error = "cannot listen on 127.0.0.1:" + service;
        return false;
    }
    // Differs from the requested port when that was 0, where the system picks a free one.
    m_port = gst_rtsp_server_get_bound_port(m_pServer);
    g_unix_signal_add(SIGTERM, OnStopSignal, m_pLoop);
    g_unix_signal_add(SIGINT, OnStopSignal, m_pLoop);
    m_log.Ready(m_port);
    return true;
}

void Camera::Run() {
    g_main_loop_run(m_pLoop);
    // No new connections; every open one closed, and a bounded wait (2 s) for GStreamer's threads
    // to let go of every session and media, so that nothing of ours they use goes first.
    g_source_remove(m_serverSource);
    // Cleared so that the destructor does not remove the source a second time.
    m_serverSource = 0;
    CloseAllConnections(m_pServer);
    const int64_t deadline = MonotonicMs() + 2000;
    while (LiveMedia() > 0 && MonotonicMs() < deadline) {
        // Closing still depends on work queued on this context, so it is dispatched by hand now
        // that the loop has ended. The call does not block; the short sleep keeps the wait from
        // spinning.
        g_main_context_iteration(nullptr, FALSE);
        g_usleep(2000);
    }
    // Done even if the deadline passed with media alive: a closed recording ignores samples that
    // come late.
    for (const std::unique_ptr<Device>& device : m_devices) {
        device->CloseRecording();
    }
    if (m_status) {
        m_status->Stop();
    }
}

}  // namespace testcam
