/*
 * Runs a GStreamer RTSP server inside the test process and measures what its clients do. Devices,
 * credentials and certificate are stored first; Start then turns them into media factories and
 * runs the server's main loop on a thread, so whatever is set later has no effect on what is
 * served. Client signals raise the counters of the device named in the request's path, and decoded
 * backchannel audio is appended to the device's samples; Stats copies both out under the one lock
 * all handlers share. The remaining functions supply what tests need around the camera: ports that
 * refuse or stay silent, a certificate, and measurements of the recorded audio.
 */
#include "RtspTestCamera.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gst/gst.h>
// rtsp-server.h includes the ONVIF headers, which lack the C linkage block of their own.
extern "C" {
#include <gst/rtsp-server/rtsp-server.h>
}

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace rtsptest {

// One device's settings together with its counters. The map holds it by unique_ptr, so its address
// stays the same when other devices are added; handlers keep raw pointers to it.
struct DeviceState {
    CameraDevice device;
    CameraStats stats;
};

// Every camera's state, under one lock: the server's threads reach it through pointers handed
// over inside GStreamer, whose own locks ThreadSanitizer cannot see, so the pointers themselves
// are written and read under this one too.
std::mutex& CameraMutex() {
    // A function-local static is constructed on first use, by one thread only. The mutex is not
    // recursive: code holding it must not call NewRef or FreeRef, which lock it again.
    static std::mutex mutex;
    return mutex;
}

struct TestCamera::Impl {
    GMainContext* pContext = nullptr;
    GMainLoop* pLoop = nullptr;
    GstRTSPServer* pServer = nullptr;
    std::thread thread;
    std::string strUser, strPassword;
    std::string strCertFile, strKeyFile;
    std::map<std::string, std::unique_ptr<DeviceState>> mapDevices;  // under CameraMutex()

    // Takes the device's name from a request path, as a track's control path continues after it:
    // "/cam/stream=0" becomes "cam/stream=0", then "cam". An unknown name gives null. The caller
    // holds CameraMutex, and must still hold it while using the result.
    DeviceState* Find(const std::string& strPath) {
        std::string strName = strPath;
        while (!strName.empty() && strName[0] == '/') strName.erase(0, 1);
        const size_t nSlash = strName.find('/');
        if (nSlash != std::string::npos) strName = strName.substr(0, nSlash);
        auto it = mapDevices.find(strName);
        return it == mapDevices.end() ? nullptr : it->second.get();
    }
};

namespace {

// What a handler holds: its own reference to the camera's state (written and read under
// CameraMutex, since GStreamer hands it between threads).
struct Ref {
    // Shared ownership keeps the map, and with it pState, alive for as long as a handler is
    // connected.
    std::shared_ptr<TestCamera::Impl> pImpl;
    // Set only for media handlers; client handlers leave it null and find the device by the
    // request's path.
    DeviceState* pState = nullptr;
};

// GLib calls this when it drops the closure. It may release the last reference to the Impl and so
// destroy it under the lock, which works because Impl's members take no lock and its thread has
// been joined by then.
void FreeRef(gpointer p, GClosure*) {
    std::lock_guard<std::mutex> lock(CameraMutex());
    delete static_cast<Ref*>(p);
}

// Each connection needs a Ref of its own, because each closure frees its own through FreeRef.
Ref* NewRef(const Ref& ref) {
    std::lock_guard<std::mutex> lock(CameraMutex());
    return new Ref(ref);
}

// Called for every decoded buffer that reaches the "rec" sink. The caps there are S16LE, two bytes
// a sample, so 320 bytes add 160 samples. A buffer that cannot be mapped is left out.
void OnHandoff(GstElement*, GstBuffer* pBuffer, GstPad*, gpointer pData) {
    auto* pPair = static_cast<Ref*>(pData);
    GstMapInfo map;
    if (!gst_buffer_map(pBuffer, &map, GST_MAP_READ)) return;
    std::lock_guard<std::mutex> lock(CameraMutex());
    const auto* pSamples = reinterpret_cast<const int16_t*>(map.data);
    pPair->pState->stats.samples.insert(pPair->pState->stats.samples.end(), pSamples, pSamples + map.size / 2);
    gst_buffer_unmap(pBuffer, &map);
}

// Connects the recording handler to a newly built media. The "rec" sink exists only when the
// device has a backchannel in its own codec; otherwise the lookup gives null and nothing is
// recorded. Both getters return a reference, hence the two unrefs.
void OnMediaConfigure(GstRTSPMediaFactory*, GstRTSPMedia* pMedia, gpointer pData) {
    auto* pRef = static_cast<Ref*>(pData);
    GstElement* pElement = gst_rtsp_media_get_element(pMedia);
    GstElement* pRec = gst_bin_get_by_name(GST_BIN(pElement), "rec");
    if (std::getenv("RTSP_TEST_DEBUG")) std::fprintf(stderr, "media-configure: rec %p\n", (void*)pRec);
    if (pRec) {
        Ref* pCopy;
        {
            std::lock_guard<std::mutex> lock(CameraMutex());
            // The copy is made under the lock, but the block ends before the signal is connected,
            // so GLib's signal lock is not taken while this one is held.
            pCopy = new Ref(*pRef);
        }
        g_signal_connect_data(pRec, "handoff", G_CALLBACK(OnHandoff), pCopy, &FreeRef, GConnectFlags(0));
        gst_object_unref(pRec);
    }
    gst_object_unref(pElement);
}

// Returning G_SOURCE_REMOVE makes the timer fire once; GLib then drops the client reference given
// to the source.
gboolean CloseClient(gpointer pData) {
    gst_rtsp_client_close(GST_RTSP_CLIENT(pData));
    return G_SOURCE_REMOVE;
}

// Counts the PLAY and, if the device asks for it, arms a timer that closes the connection. What
// the timer needs is copied out under the lock and GLib is called after it. A delay of 0 closes at
// the loop's next turn; a negative one, the default, never does.
void OnPlay(GstRTSPClient* pClient, GstRTSPContext* pCtx, gpointer pData) {
    int nCloseAfter = -1;
    GMainContext* pContext = nullptr;
    {
        std::lock_guard<std::mutex> lock(CameraMutex());
        TestCamera::Impl* pImpl = static_cast<Ref*>(pData)->pImpl.get();
        DeviceState* pState = pImpl->Find(pCtx->uri->abspath);
        if (!pState) return;
        ++pState->stats.plays;
        nCloseAfter = pState->device.closeAfterMs;
        pContext = pImpl->pContext;
    }
    if (nCloseAfter >= 0 && pContext != nullptr) {
        GSource* pSource = g_timeout_source_new(static_cast<guint>(nCloseAfter));
        // The source owns a reference to the client, so the client still exists when the timer
        // fires even if it has disconnected meanwhile.
        g_source_set_callback(pSource, CloseClient, g_object_ref(pClient), g_object_unref);
        // Attached to the camera's own context, the one its thread iterates; nothing here runs the
        // default context.
        g_source_attach(pSource, pContext);
        g_source_unref(pSource);
    }
}

void OnTeardown(GstRTSPClient*, GstRTSPContext* pCtx, gpointer pData) {
    std::lock_guard<std::mutex> lock(CameraMutex());
    TestCamera::Impl* pImpl = static_cast<Ref*>(pData)->pImpl.get();
    DeviceState* pState = pImpl->Find(pCtx->uri->abspath);
    if (pState) ++pState->stats.teardowns;
}

// The status returned decides the answer: anything but OK makes the server reply with that error.
// A GET_PARAMETER may come without a URI, hence the null test; it is then answered normally, as is
// one for an unknown device.
GstRTSPStatusCode OnPreGetParameter(GstRTSPClient*, GstRTSPContext* pCtx, gpointer pData) {
    std::lock_guard<std::mutex> lock(CameraMutex());
    TestCamera::Impl* pImpl = static_cast<Ref*>(pData)->pImpl.get();
    DeviceState* pState = pCtx->uri ? pImpl->Find(pCtx->uri->abspath) : nullptr;
    if (pState && pState->device.keepaliveError) return GST_RTSP_STS_INTERNAL_SERVER_ERROR;
    return GST_RTSP_STS_OK;
}

// Counts DESCRIBE requests, not sockets: a client that never describes is not counted, and one
// that describes twice counts twice.
void OnDescribe(GstRTSPClient* pClient, GstRTSPContext* pCtx, gpointer pData) {
    std::lock_guard<std::mutex> lock(CameraMutex());
    TestCamera::Impl* pImpl = static_cast<Ref*>(pData)->pImpl.get();
    DeviceState* pState = pImpl->Find(pCtx->uri->abspath);
    if (!pState) return;
    ++pState->stats.connections;
    // The client's close is counted for this device from now on.
    g_object_set_data_full(G_OBJECT(pClient), "device", g_strdup(pState->device.name.c_str()), g_free);
}

// A close comes with no request, so the name OnDescribe left on the client tells which device to
// count it for. A client that never described a known device has none and is ignored.
void OnClosed(GstRTSPClient* pClient, gpointer pData) {
    const char* pszDevice = static_cast<const char*>(g_object_get_data(G_OBJECT(pClient), "device"));
    if (!pszDevice) return;
    std::lock_guard<std::mutex> lock(CameraMutex());
    TestCamera::Impl* pImpl = static_cast<Ref*>(pData)->pImpl.get();
    auto it = pImpl->mapDevices.find(pszDevice);
    if (it != pImpl->mapDevices.end()) ++it->second->stats.closes;
}

// Gives every new client its handlers. The Ref is copied first and the lock released, since NewRef
// takes it again for each connection.
void OnClientConnected(GstRTSPServer*, GstRTSPClient* pClient, gpointer pData) {
    Ref ref;
    {
        std::lock_guard<std::mutex> lock(CameraMutex());
        ref = *static_cast<Ref*>(pData);
    }
    // G_CALLBACK erases the function types, so the compiler cannot check them: each handler's
    // parameters and result must match what its signal passes.
    const std::pair<const char*, GCallback> handlers[] = {
        {"describe-request", G_CALLBACK(OnDescribe)},
        {"play-request", G_CALLBACK(OnPlay)},
        {"teardown-request", G_CALLBACK(OnTeardown)},
        {"pre-get-parameter-request", G_CALLBACK(OnPreGetParameter)},
        {"closed", G_CALLBACK(OnClosed)},
    };
    for (const auto& handler : handlers)
        g_signal_connect_data(pClient, handler.first, handler.second, NewRef(ref), &FreeRef, GConnectFlags(0));
}

}  // namespace

// gst_init does nothing after its first successful call, so every camera can make it.
TestCamera::TestCamera() : m_pImpl(std::make_shared<Impl>()) { gst_init(nullptr, nullptr); }

// The order matters. The loop is stopped and its thread joined first, so that only this thread
// then touches the context; the clients and the server go next, and the context they used goes
// last. A camera never started has none of these and skips every step.
TestCamera::~TestCamera() {
    if (m_pImpl->pLoop) {
        g_main_loop_quit(m_pImpl->pLoop);
        m_pImpl->thread.join();
        // Close the clients still connected, then let the server go.
        g_main_loop_unref(m_pImpl->pLoop);
    }
    if (m_pImpl->pServer) {
        gst_rtsp_server_client_filter(
            m_pImpl->pServer, [](GstRTSPServer*, GstRTSPClient*, gpointer) { return GST_RTSP_FILTER_REMOVE; },
            nullptr);
        g_object_unref(m_pImpl->pServer);
    }
    GMainContext* pContext = nullptr;
    {
        std::lock_guard<std::mutex> lock(CameraMutex());
        std::swap(pContext, m_pImpl->pContext);  // a handler still running later finds none
    }
    if (pContext) {
        // Dispatches what the closing left in the context, without blocking, until nothing is
        // ready. The limit of 1000 keeps a source that is always ready from holding up the
        // destructor.
        for (int i = 0; i < 1000 && g_main_context_iteration(pContext, FALSE); ++i) {
        }
        g_main_context_unref(pContext);
    }
}

// Call before Start, which makes the mount points and the handlers' pointers from the map. A
// second device with the same name replaces the first, counters included.
void TestCamera::AddDevice(const CameraDevice& device) {
    auto pState = std::make_unique<DeviceState>();
    pState->device = device;
    std::lock_guard<std::mutex> lock(CameraMutex());
    m_pImpl->mapDevices[device.name] = std::move(pState);
}

// Only stores the paths; Start loads the files. A non-empty certificate path also switches Url to
// rtsps.
void TestCamera::SetTls(const std::string& strCertFile, const std::string& strKeyFile) {
    m_pImpl->strCertFile = strCertFile;
    m_pImpl->strKeyFile = strKeyFile;
}

// An empty user means that no login is asked for.
void TestCamera::SetAuth(const std::string& strUser, const std::string& strPassword) {
    m_pImpl->strUser = strUser;
    m_pImpl->strPassword = strPassword;
}

// Call once per camera: assigning a new thread over one still running would terminate the process.
int TestCamera::Start() {
    Impl& impl = *m_pImpl;
    {
        std::lock_guard<std::mutex> lock(CameraMutex());
        impl.pContext = g_main_context_new();
    }
    impl.pServer = GST_RTSP_SERVER(gst_rtsp_onvif_server_new());
    gst_rtsp_server_set_address(impl.pServer, "127.0.0.1");
    // Service "0" lets the system choose a free port, which is known only once the server is
    // attached below.
    gst_rtsp_server_set_service(impl.pServer, "0");
    const bool bTls = !impl.strCertFile.empty();
    // Who may use the media: the user, or with TLS alone anybody (a role of the default token).
    const std::string strRole = impl.strUser.empty() ? "anonymous" : impl.strUser;
    // TLS needs the auth object even without a user, because the certificate is set on it.
    if (!impl.strUser.empty() || bTls) {
        GstRTSPAuth* pAuth = gst_rtsp_auth_new();
        GstRTSPToken* pToken = gst_rtsp_token_new(GST_RTSP_TOKEN_MEDIA_FACTORY_ROLE, G_TYPE_STRING, strRole.c_str(), NULL);
        if (!impl.strUser.empty()) {
            gst_rtsp_auth_set_supported_methods(pAuth, GST_RTSP_AUTH_DIGEST);
            gst_rtsp_auth_add_digest(pAuth, impl.strUser.c_str(), impl.strPassword.c_str(), pToken);
        } else {
            // Clients that do not log in get this token, so with TLS alone they hold the
            // "anonymous" role.
            gst_rtsp_auth_set_default_token(pAuth, pToken);
        }
        gst_rtsp_token_unref(pToken);
        if (bTls) {
            GError* pError = nullptr;
            GTlsCertificate* pCert =
                g_tls_certificate_new_from_files(impl.strCertFile.c_str(), impl.strKeyFile.c_str(), &pError);
            if (pCert) {
                gst_rtsp_auth_set_tls_certificate(pAuth, pCert);
                g_object_unref(pCert);
            } else {
                std::fprintf(stderr, "test camera: certificate not loaded: %s\n", pError ? pError->message : "?");
                if (pError) g_error_free(pError);
            }
        }
        gst_rtsp_server_set_auth(impl.pServer, pAuth);
        g_object_unref(pAuth);
    }
    GstRTSPMountPoints* pMounts = gst_rtsp_server_get_mount_points(impl.pServer);
    for (auto& entry : impl.mapDevices) {
        DeviceState* pState = entry.second.get();
        const CameraDevice& d = pState->device;
        // Only the exact text "PCMA" selects A-law; any other codec name gets the mu-law elements.
        const bool bPcma = d.codec == "PCMA";
        // 8 and 0 are the static RTP payload types of PCMA and PCMU.
        const int nPt = bPcma ? 8 : 0;
        const char* pszEnc = bPcma ? "alawenc" : "mulawenc";
        const char* pszPay = bPcma ? "rtppcmapay" : "rtppcmupay";
        const char* pszDepay = bPcma ? "rtppcmadepay" : "rtppcmudepay";
        const char* pszDec = bPcma ? "alawdec" : "mulawdec";
        // 160 samples at 8000 Hz make 20 ms packets. The server finds the stream to send by the
        // name pay0.
        const std::string strLaunch = "( audiotestsrc is-live=true wave=sine volume=0.5 freq=" + std::to_string(d.toneHz) +
                                      " samplesperbuffer=160 ! audio/x-raw,rate=8000,channels=1 ! " + pszEnc + " ! " +
                                      pszPay + " name=pay0 pt=" + std::to_string(nPt) + " )";
        GstRTSPMediaFactory* pFactory = GST_RTSP_MEDIA_FACTORY(gst_rtsp_onvif_media_factory_new());
        gst_rtsp_media_factory_set_launch(pFactory, strLaunch.c_str());
        if (!d.noBackchannel) {
            std::string strBack;
            if (d.noCommonCodec) {
                // The sink has no name here, so OnMediaConfigure finds no "rec" and the device's
                // samples stay empty.
                strBack = "( capsfilter caps=\"application/x-rtp,media=audio,payload=96,clock-rate=8000,"
                          "encoding-name=L16,channels=1\" name=depay_backchannel ! fakesink async=false )";
            } else {
                // For PCMA this reads payload=8, rtppcmadepay, alawdec. Without signal-handoffs
                // the sink would emit no handoff signal, and async=false keeps it from waiting for
                // a first buffer, which comes only once the client talks.
                strBack = std::string("( capsfilter caps=\"application/x-rtp,media=audio,payload=") +
                          std::to_string(nPt) + ",clock-rate=8000,encoding-name=" + d.codec +
                          "\" name=depay_backchannel ! " + pszDepay + " ! " + pszDec +
                          " ! audio/x-raw,format=S16LE ! fakesink name=rec signal-handoffs=true async=false )";
            }
            gst_rtsp_onvif_media_factory_set_backchannel_launch(GST_RTSP_ONVIF_MEDIA_FACTORY(pFactory), strBack.c_str());
        }
        gst_rtsp_media_factory_set_media_gtype(pFactory, GST_TYPE_RTSP_ONVIF_MEDIA);
        // Each client gets a media of its own, so media-configure runs for each, and all of them
        // record into the same device's samples.
        gst_rtsp_media_factory_set_shared(pFactory, FALSE);
        if (!impl.strUser.empty() || bTls) {
            // The role must be the one in the token above, or clients would be denied the media.
            gst_rtsp_media_factory_add_role(pFactory, strRole.c_str(), GST_RTSP_PERM_MEDIA_FACTORY_ACCESS,
                                            G_TYPE_BOOLEAN, TRUE, GST_RTSP_PERM_MEDIA_FACTORY_CONSTRUCT, G_TYPE_BOOLEAN,
                                            TRUE, NULL);
        }
        // This signal carries no request path, so the device's state is handed over directly.
        g_signal_connect_data(pFactory, "media-configure", G_CALLBACK(OnMediaConfigure),
                              NewRef(Ref{m_pImpl, pState}), &FreeRef, GConnectFlags(0));
        const std::string strPath = "/" + d.name;
        // The mount points take over the factory's reference, so it is not released here.
        gst_rtsp_mount_points_add_factory(pMounts, strPath.c_str(), pFactory);
    }
    g_object_unref(pMounts);
    g_signal_connect_data(impl.pServer, "client-connected", G_CALLBACK(OnClientConnected), NewRef(Ref{m_pImpl, nullptr}),
                          &FreeRef, GConnectFlags(0));
    gst_rtsp_server_attach(impl.pServer, impl.pContext);
    m_nPort = gst_rtsp_server_get_bound_port(impl.pServer);
    impl.pLoop = g_main_loop_new(impl.pContext, FALSE);
    // The context becomes the thread's default so that asynchronous GLib work started there is
    // dispatched by this loop. Capturing impl by reference holds because the destructor joins the
    // thread before it lets go of the Impl.
    impl.thread = std::thread([&impl] {
        g_main_context_push_thread_default(impl.pContext);
        g_main_loop_run(impl.pLoop);
        g_main_context_pop_thread_default(impl.pContext);
    });
    return m_nPort;
}

std::string TestCamera::Url(const std::string& strName) const {
    const char* pszScheme = m_pImpl->strCertFile.empty() ? "rtsp" : "rtsps";
    return std::string(pszScheme) + "://127.0.0.1:" + std::to_string(m_nPort) + "/" + strName;
}

// strDir is put straight before the file name, so it must end with a slash. Both paths are set
// even when the command fails.
bool MakeSelfSignedCertificate(const std::string& strDir, std::string* pCertFile, std::string* pKeyFile) {
    // Named by the process: two test programs running at once must not overwrite each other's key.
    const std::string strPid = std::to_string(::getpid());
    *pCertFile = strDir + "rtsp_test_cert_" + strPid + ".pem";
    *pKeyFile = strDir + "rtsp_test_key_" + strPid + ".pem";
    // -nodes leaves the key unencrypted, so loading it needs no passphrase. The address is given
    // as subjectAltName because TLS clients match an IP address against that. The paths stand in
    // single quotes and so must not contain one.
    const std::string strCommand = "openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=127.0.0.1 "
                                   "-addext subjectAltName=IP:127.0.0.1 -keyout '" + *pKeyFile + "' -out '" +
                                   *pCertFile + "' >/dev/null 2>&1";
    return std::system(strCommand.c_str()) == 0;
}

// Returns a copy, samples included, so the caller can examine it while the server goes on
// recording. The name is matched as it stands, without Find's path handling; an unknown one gives
// empty statistics.
CameraStats TestCamera::Stats(const std::string& strName) const {
    std::lock_guard<std::mutex> lock(CameraMutex());
    auto it = m_pImpl->mapDevices.find(strName);
    return it == m_pImpl->mapDevices.end() ? CameraStats() : it->second->stats;
}

void ShutDownServers() { gst_rtsp_thread_pool_cleanup(); }

// The kernel completes handshakes for a listening socket by itself, so a client connects and then
// waits for a reply that never comes. Port 0 asks for a free port, and getsockname reads back
// which one it was.
SilentListener::SilentListener() {
    m_nFd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = 0;
    ::bind(m_nFd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr));
    ::listen(m_nFd, 64);
    socklen_t nLen = sizeof(addr);
    ::getsockname(m_nFd, reinterpret_cast<sockaddr*>(&addr), &nLen);
    m_nPort = ntohs(addr.sin_port);
}

SilentListener::~SilentListener() {
    if (m_nFd >= 0) ::close(m_nFd);
}

// The socket is bound but never listens, so a connection there is refused as long as no other
// program takes the port in the meantime.
int ClosedPort() {
    const int nFd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(nFd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr));
    socklen_t nLen = sizeof(addr);
    ::getsockname(nFd, reinterpret_cast<sockaddr*>(&addr), &nLen);
    ::close(nFd);
    return ntohs(addr.sin_port);
}

// A sine crosses zero twice a period. With 8000 samples of 440 Hz and nSkip 800, 7200 samples last
// 0.9 s and hold about 792 crossings: 792 / 2 / 0.9 = 440. Zero counts as positive, so silence
// gives 0, as does input with no more than nSkip + 2 samples.
double ToneFrequency(const std::vector<int16_t>& samples, size_t nSkip) {
    if (samples.size() <= nSkip + 2) return 0.0;
    size_t nCrossings = 0;
    for (size_t i = nSkip + 1; i < samples.size(); ++i) {
        if ((samples[i - 1] < 0) != (samples[i] < 0)) ++nCrossings;
    }
    const double dSeconds = double(samples.size() - nSkip) / 8000.0;
    return double(nCrossings) / 2.0 / dSeconds;
}

// Summed in double, since the squares of a long recording would overflow an int. Samples
// alternating between 3000 and -3000 give 3000; an empty recording gives 0.
double RmsLevel(const std::vector<int16_t>& samples) {
    if (samples.empty()) return 0.0;
    double dSum = 0;
    for (int16_t s : samples) dSum += double(s) * s;
    return std::sqrt(dSum / double(samples.size()));
}

}  // namespace rtsptest
