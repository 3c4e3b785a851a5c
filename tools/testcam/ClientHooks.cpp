#include "ClientHooks.h"

#include <fcntl.h>
#include <glib-unix.h>
#include <gst/gst.h>
#include <gst/rtsp-server/rtsp-server.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <string>
#include <vector>

#include "Camera.h"
#include "Device.h"
#include "tesk/TeskStdMutex.h"

namespace testcam {
namespace {

const char* const kStateKey = "voxlane-testcam-client";
const char* const kSessionKey = "voxlane-testcam-device";

// Every connection's state is guarded by this one lock (made before any thread starts): a state is
// made on the thread accepting the connection and used on the client's thread and the main loop,
// and GLib's hand-offs between them are invisible to ThreadSanitizer. The constructor takes it
// once to publish what it wrote. Its hold times are a few instructions.
tesk::TeskStdMutex g_stateMutex;

// One connection. Lives as long as its GstRTSPClient (object data); timers hold a client ref.
class ClientState {
public:
    explicit ClientState(Camera& camera) : m_camera(camera) { tesk::TeskStdGuard publish(&g_stateMutex); }
    ~ClientState() {
        for (GstRTSPSession* session : TakeSessions()) {
            g_object_unref(session);
        }
    }
    ClientState(const ClientState&) = delete;
    ClientState& operator=(const ClientState&) = delete;

    Camera& Owner() const TESK_EXCLUDES(g_stateMutex) {
        tesk::TeskStdGuard guard(&g_stateMutex);
        return m_camera;
    }
    Device* Attributed() const TESK_EXCLUDES(g_stateMutex) {
        tesk::TeskStdGuard guard(&g_stateMutex);
        return m_pDevice;
    }
    // True if this call attributed the connection to `device`.
    bool Attribute(Device* device) TESK_EXCLUDES(g_stateMutex) {
        tesk::TeskStdGuard guard(&g_stateMutex);
        if (m_pDevice != nullptr) {
            return false;
        }
        m_pDevice = device;
        return true;
    }
    // The server let go of the connection but a fault keeps it open: its close is counted when
    // the peer closes it, not when the server's client object closes.
    void MarkHeld() TESK_EXCLUDES(g_stateMutex) {
        tesk::TeskStdGuard guard(&g_stateMutex);
        m_held = true;
    }
    bool Held() const TESK_EXCLUDES(g_stateMutex) {
        tesk::TeskStdGuard guard(&g_stateMutex);
        return m_held;
    }
    // True the first time only.
    bool MarkClosed() TESK_EXCLUDES(g_stateMutex) {
        tesk::TeskStdGuard guard(&g_stateMutex);
        const bool first = !m_closed;
        m_closed = true;
        return first;
    }
    bool Closed() const TESK_EXCLUDES(g_stateMutex) {
        tesk::TeskStdGuard guard(&g_stateMutex);
        return m_closed;
    }
    // Holds a ref to `session` until TakeSessions().
    void AddSession(GstRTSPSession* session) TESK_EXCLUDES(g_stateMutex) {
        tesk::TeskStdGuard guard(&g_stateMutex);
        m_sessions.push_back(GST_RTSP_SESSION(g_object_ref(session)));
    }
    std::vector<GstRTSPSession*> TakeSessions() TESK_EXCLUDES(g_stateMutex) {
        tesk::TeskStdGuard guard(&g_stateMutex);
        std::vector<GstRTSPSession*> sessions;
        sessions.swap(m_sessions);
        return sessions;
    }

private:
    Camera& m_camera TESK_GUARDED_BY(g_stateMutex);
    Device* m_pDevice TESK_GUARDED_BY(g_stateMutex) = nullptr;
    bool m_held TESK_GUARDED_BY(g_stateMutex) = false;
    bool m_closed TESK_GUARDED_BY(g_stateMutex) = false;
    std::vector<GstRTSPSession*> m_sessions TESK_GUARDED_BY(g_stateMutex);
};

ClientState* StateOf(GstRTSPClient* client) {
    return static_cast<ClientState*>(g_object_get_data(G_OBJECT(client), kStateKey));
}

// The device named by the first segment of a request's path, if any.
Device* DeviceOfRequest(Camera& camera, GstRTSPMessage* request) {
    if (request == nullptr || gst_rtsp_message_get_type(request) != GST_RTSP_MESSAGE_REQUEST) {
        return nullptr;
    }
    GstRTSPMethod method;
    const gchar* uri = nullptr;
    GstRTSPVersion version;
    if (gst_rtsp_message_parse_request(request, &method, &uri, &version) != GST_RTSP_OK || uri == nullptr) {
        return nullptr;
    }
    GstRTSPUrl* url = nullptr;
    if (gst_rtsp_url_parse(uri, &url) != GST_RTSP_OK || url == nullptr) {
        return nullptr;
    }
    std::string path = url->abspath != nullptr ? url->abspath : "";
    gst_rtsp_url_free(url);
    std::size_t start = path.find_first_not_of('/');
    if (start == std::string::npos) {
        return nullptr;
    }
    const std::size_t end = path.find('/', start);
    return camera.FindDevice(path.substr(start, end == std::string::npos ? std::string::npos : end - start));
}

// The connection's device, attributed at its first request naming one.
Device* Attribute(GstRTSPClient* client, GstRTSPMessage* request) {
    ClientState* state = StateOf(client);
    if (state == nullptr) {
        return nullptr;
    }
    Device* device = state->Attributed();
    if (device != nullptr) {
        return device;
    }
    device = DeviceOfRequest(state->Owner(), request);
    if (device == nullptr) {
        return nullptr;
    }
    if (state->Attribute(device)) {
        device->OnConnectionOpened();
        state->Owner().Event(*device, "connect");
    }
    return state->Attributed();
}

gboolean DropMessages(GstRTSPClient*, GstRTSPMessage*, guint, gboolean, gpointer) {
    return TRUE;
}

// From now on nothing this connection's client would send reaches the peer.
void Silence(GstRTSPClient* client) {
    gst_rtsp_client_set_send_messages_func(client, DropMessages, nullptr, nullptr);
}

int SocketOf(GstRTSPClient* client) {
    GstRTSPConnection* connection = gst_rtsp_client_get_connection(client);
    if (connection == nullptr) {
        return -1;
    }
    GSocket* socket = gst_rtsp_connection_get_read_socket(connection);
    return socket == nullptr ? -1 : g_socket_get_fd(socket);
}

// A connection kept open after the server let go of it. Made on the client's thread, used on the
// main loop: published and read under g_stateMutex.
struct HeldConnection {
    Camera* camera;
    Device* device;
    int fd;
};

// Every connection held, with its main-loop source.
std::vector<std::pair<HeldConnection*, guint>> g_held TESK_GUARDED_BY(g_stateMutex);

// Ends a held connection (on the main loop): closed, counted, its event printed.
void EndHeld(HeldConnection* connection) {
    HeldConnection held{};
    {
        tesk::TeskStdGuard guard(&g_stateMutex);
        held = *connection;
        for (std::size_t i = 0; i < g_held.size(); ++i) {
            if (g_held[i].first == connection) {
                g_held.erase(g_held.begin() + static_cast<std::ptrdiff_t>(i));
                break;
            }
        }
        delete connection;
    }
    close(held.fd);
    held.device->OnConnectionClosed();
    held.camera->Event(*held.device, "close");
}

// What the peer sends is read and dropped; its close ends the connection.
gboolean OnHeldReadable(gint fd, GIOCondition, gpointer data) {
    // The descriptor came from Hold on a server thread through GLib's source, which the thread
    // checker cannot see; the lock Hold added it under orders the two for it.
    { tesk::TeskStdGuard guard(&g_stateMutex); }
    char buffer[4096];
    const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
    if (n > 0 || (n < 0 && (errno == EAGAIN || errno == EINTR))) {
        return G_SOURCE_CONTINUE;
    }
    EndHeld(static_cast<HeldConnection*>(data));
    return G_SOURCE_REMOVE;
}

// Keeps the TCP connection open on a descriptor of our own while the server closes its client.
void Hold(GstRTSPClient* client, ClientState& state) {
    Device* device = state.Attributed();
    const int fd = SocketOf(client);
    const int copy = fd < 0 ? -1 : dup(fd);
    if (device == nullptr || copy < 0) {
        return;
    }
    fcntl(copy, F_SETFL, fcntl(copy, F_GETFL) | O_NONBLOCK);
    state.MarkHeld();
    Camera* camera = &state.Owner();
    tesk::TeskStdGuard guard(&g_stateMutex);
    HeldConnection* held = new HeldConnection{camera, device, copy};
    const guint source =
        g_unix_fd_add(copy, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR), OnHeldReadable, held);
    g_held.emplace_back(held, source);
}

gboolean CloseClient(gpointer data) {
    gst_rtsp_client_close(GST_RTSP_CLIENT(data));
    return G_SOURCE_REMOVE;
}

// Closes the client from the main loop once the request being handled is done (closing a client
// from another thread is what GStreamer's own gst_rtsp_server_client_filter() does).
void CloseSoon(GstRTSPClient* client) {
    g_idle_add_full(G_PRIORITY_DEFAULT, CloseClient, g_object_ref(client), g_object_unref);
}

gboolean OnFaultTimer(gpointer data) {
    GstRTSPClient* client = GST_RTSP_CLIENT(data);
    ClientState* state = StateOf(client);
    if (state == nullptr || state->Closed()) {
        return G_SOURCE_REMOVE;
    }
    Device* device = state->Attributed();
    int copy = -1;
    if (device != nullptr && device->Entry().fault == FaultKind::StopAnsweringAfter) {
        Silence(client);
        Hold(client, *state);
    } else {
        // Closed, the peer sees the end at once: the server's close alone left its descriptor
        // open now and then while its thread still read the connection (the peer heard no
        // close). A copy of the descriptor keeps the socket for the shutdown after the server's
        // close, which runs as before.
        const int fd = SocketOf(client);
        copy = fd < 0 ? -1 : dup(fd);
    }
    gst_rtsp_client_close(client);
    if (copy >= 0) {
        shutdown(copy, SHUT_RDWR);
        close(copy);
    }
    return G_SOURCE_REMOVE;
}

// On the main loop, as CloseSoon().
void StartFaultTimer(GstRTSPClient* client, int ms) {
    g_timeout_add_full(G_PRIORITY_DEFAULT, static_cast<guint>(ms), OnFaultTimer, g_object_ref(client), g_object_unref);
}

// Every answer passes here before it is sent: the connection is attributed, refused, or left
// unanswered; a refused password is an event.
void OnSendMessage(GstRTSPClient* client, GstRTSPContext* ctx, GstRTSPMessage* message, gpointer) {
    ClientState* state = StateOf(client);
    if (state == nullptr || ctx == nullptr) {
        return;
    }
    Device* device = Attribute(client, ctx->request);
    if (device == nullptr) {
        return;
    }
    const FaultKind fault = device->Entry().fault;
    GstRTSPMethod method = GST_RTSP_INVALID;
    const gchar* uri = nullptr;
    GstRTSPVersion version;
    if (ctx->request != nullptr) {
        gst_rtsp_message_parse_request(ctx->request, &method, &uri, &version);
    }
    if (fault == FaultKind::Refuse) {
        Silence(client);
        CloseSoon(client);
        return;
    }
    if (fault == FaultKind::HangHandshake && method == GST_RTSP_DESCRIBE && !state->Held()) {
        Silence(client);
        Hold(client, *state);
        CloseSoon(client);
        return;
    }
    GstRTSPStatusCode code = GST_RTSP_STS_OK;
    if (gst_rtsp_message_get_type(message) == GST_RTSP_MESSAGE_RESPONSE &&
        gst_rtsp_message_parse_response(message, &code, nullptr, nullptr) == GST_RTSP_OK &&
        code == GST_RTSP_STS_UNAUTHORIZED && ctx->request != nullptr) {
        gchar* authorization = nullptr;
        if (gst_rtsp_message_get_header(ctx->request, GST_RTSP_HDR_AUTHORIZATION, &authorization, 0) == GST_RTSP_OK) {
            state->Owner().Event(*device, "auth-failed");
        }
    }
}

GstRTSPStatusCode OnPreRequest(GstRTSPClient* client, GstRTSPContext* ctx, gpointer) {
    Device* device = Attribute(client, ctx->request);
    if (device == nullptr) {
        return GST_RTSP_STS_OK;
    }
    const FaultKind fault = device->Entry().fault;
    GstRTSPMethod method = GST_RTSP_INVALID;
    const gchar* uri = nullptr;
    GstRTSPVersion version;
    gst_rtsp_message_parse_request(ctx->request, &method, &uri, &version);
    // A DESCRIBE whose answer is dropped (OnSendMessage) needs no media built for it. Only
    // DESCRIBE is refused here: GStreamer 1.22 frees a message twice when an OPTIONS pre-signal
    // returns an error, so every other request is served and its answer dropped.
    if (method == GST_RTSP_DESCRIBE && (fault == FaultKind::HangHandshake || fault == FaultKind::Refuse)) {
        return GST_RTSP_STS_SERVICE_UNAVAILABLE;
    }
    return GST_RTSP_STS_OK;
}

void OnDescribe(GstRTSPClient* client, GstRTSPContext*, gpointer) {
    ClientState* state = StateOf(client);
    if (Device* device = state ? state->Attributed() : nullptr) {
        state->Owner().Event(*device, "describe");
    }
}

void OnSetup(GstRTSPClient* client, GstRTSPContext*, gpointer) {
    ClientState* state = StateOf(client);
    if (Device* device = state ? state->Attributed() : nullptr) {
        state->Owner().Event(*device, "setup");
    }
}

void OnPlay(GstRTSPClient* client, GstRTSPContext*, gpointer) {
    ClientState* state = StateOf(client);
    Device* device = state ? state->Attributed() : nullptr;
    if (device == nullptr) {
        return;
    }
    device->OnPlay();
    state->Owner().Event(*device, "play");
    const FaultKind fault = device->Entry().fault;
    if (fault == FaultKind::CloseAfter || fault == FaultKind::StopAnsweringAfter) {
        StartFaultTimer(client, device->Entry().faultMs);
    }
}

void OnTeardown(GstRTSPClient* client, GstRTSPContext*, gpointer) {
    ClientState* state = StateOf(client);
    if (Device* device = state ? state->Attributed() : nullptr) {
        device->OnTeardown();
        state->Owner().Event(*device, "teardown");
    }
}

void OnNewSession(GstRTSPClient* client, GstRTSPSession* session, gpointer) {
    ClientState* state = StateOf(client);
    Device* device = state ? state->Attributed() : nullptr;
    if (device == nullptr) {
        return;
    }
    g_object_set_data(G_OBJECT(session), kSessionKey, device);
    state->AddSession(session);
    device->OnSessionOpened();
    state->Owner().Touched();
}

void OnSessionRemoved(GstRTSPSessionPool*, GstRTSPSession* session, gpointer data) {
    Device* device = static_cast<Device*>(g_object_steal_data(G_OBJECT(session), kSessionKey));
    if (device != nullptr) {
        device->OnSessionClosed();
        static_cast<Camera*>(data)->Touched();
    }
}

void OnClosed(GstRTSPClient* client, gpointer) {
    ClientState* state = StateOf(client);
    if (state == nullptr || !state->MarkClosed()) {
        return;
    }
    Device* device = state->Attributed();
    if (device != nullptr && !state->Held()) {
        device->OnConnectionClosed();
        state->Owner().Event(*device, "close");
    }
    // A session ends with its connection (its media stops with it): the pool lets go of it
    // now rather than at its timeout.
    GstRTSPSessionPool* pool = gst_rtsp_client_get_session_pool(client);
    for (GstRTSPSession* session : state->TakeSessions()) {
        if (pool != nullptr) {
            gst_rtsp_session_pool_remove(pool, session);
        }
        g_object_unref(session);
    }
    if (pool != nullptr) {
        g_object_unref(pool);
    }
}

// A device without a backchannel accepts the backchannel requirement and offers its SDP without
// the send-only track; every other answer stays the server's own.
gchar* OnCheckRequirements(GstRTSPClient* client, GstRTSPContext* ctx, gchar** requirements, gpointer) {
    ClientState* state = StateOf(client);
    Device* device = state ? DeviceOfRequest(state->Owner(), ctx->request) : nullptr;
    if (device != nullptr && device->Entry().fault == FaultKind::NoBackchannel) {
        std::string unsupported;
        for (gchar** r = requirements; r != nullptr && *r != nullptr; ++r) {
            if (std::strcmp(*r, "www.onvif.org/ver20/backchannel") != 0) {
                unsupported += unsupported.empty() ? *r : std::string(", ") + *r;
            }
        }
        return g_strdup(unsupported.c_str());
    }
    GstRTSPClientClass* klass = GST_RTSP_CLIENT_GET_CLASS(client);
    return klass->check_requirements != nullptr ? klass->check_requirements(client, ctx, requirements) : g_strdup("");
}

void FreeState(gpointer data) {
    delete static_cast<ClientState*>(data);
}

void OnClientConnected(GstRTSPServer*, GstRTSPClient* client, gpointer data) {
    ClientState* state = new ClientState(*static_cast<Camera*>(data));
    g_object_set_data_full(G_OBJECT(client), kStateKey, state, FreeState);
    for (const char* signal : {"pre-options-request", "pre-describe-request", "pre-setup-request", "pre-play-request",
                               "pre-pause-request", "pre-teardown-request", "pre-get-parameter-request",
                               "pre-set-parameter-request"}) {
        g_signal_connect(client, signal, G_CALLBACK(OnPreRequest), nullptr);
    }
    g_signal_connect(client, "send-message", G_CALLBACK(OnSendMessage), nullptr);
    g_signal_connect(client, "describe-request", G_CALLBACK(OnDescribe), nullptr);
    g_signal_connect(client, "setup-request", G_CALLBACK(OnSetup), nullptr);
    g_signal_connect(client, "play-request", G_CALLBACK(OnPlay), nullptr);
    g_signal_connect(client, "teardown-request", G_CALLBACK(OnTeardown), nullptr);
    g_signal_connect(client, "new-session", G_CALLBACK(OnNewSession), nullptr);
    g_signal_connect(client, "closed", G_CALLBACK(OnClosed), nullptr);
    g_signal_connect_after(client, "check-requirements", G_CALLBACK(OnCheckRequirements), nullptr);
}

GstRTSPFilterResult CloseEvery(GstRTSPServer*, GstRTSPClient*, gpointer) {
    return GST_RTSP_FILTER_REMOVE;
}

}  // namespace

void CloseAllConnections(GstRTSPServer* server) {
    gst_rtsp_server_client_filter(server, CloseEvery, nullptr);
    while (true) {
        HeldConnection* held = nullptr;
        {
            tesk::TeskStdGuard guard(&g_stateMutex);
            if (g_held.empty()) {
                break;
            }
            held = g_held.front().first;
            g_source_remove(g_held.front().second);
        }
        EndHeld(held);
    }
}

void WatchClients(GstRTSPServer* server, Camera& camera) {
    g_signal_connect(server, "client-connected", G_CALLBACK(OnClientConnected), &camera);
    GstRTSPSessionPool* pool = gst_rtsp_server_get_session_pool(server);
    g_signal_connect(pool, "session-removed", G_CALLBACK(OnSessionRemoved), &camera);
    g_object_unref(pool);
}

}  // namespace testcam
