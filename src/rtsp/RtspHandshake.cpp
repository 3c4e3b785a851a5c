// The RTSP side of a session, on the loop thread: admission (a bounded number of handshakes in
// flight), DESCRIBE with the backchannel requirement, digest authentication, SETUP of the
// backchannel (and of the device's own audio track), PLAY, keep-alives, TEARDOWN and every way
// a session ends. Every message goes through GstRTSPConnection and GstRTSPWatch, every SDP
// through GstSDPMessage.
#include <gio/gio.h>

#include <cstdlib>
#include <cstring>

#include "RtspPlatformImpl.h"
#include "RtspTcp.h"
#include "tesk/TeskPrintLog.h"

namespace Rtsp {

namespace {

// Sent as the Require header, so that a device without the feature refuses the request;
// LoopResponse turns a 551 answer to DESCRIBE into RTSP_E_NO_BACKCHANNEL.
constexpr const char* kBackchannelRequire = "www.onvif.org/ver20/backchannel";
// One second in microseconds. Requests are sent on the loop thread, so this bounds how long one
// stuck connection can hold up the other sessions.
constexpr int64_t kSendTimeoutUs = 1000000;

using SessionRef = std::shared_ptr<RtspSession>;

// Names and codes only: never a URL's user information (the directory refuses it) or a secret.
void LogSession(int nLine, int nLevel, const char* pszFunction, const RtspSession& session, const char* pszWhat) {
    tesk::TeskPrintLog::instance().Log(TESK_FILE_NAME, nLine, pszFunction, "", nLevel, "session %d device %s: %s",
                                       session.m_nId, session.m_pDevice->device.name.c_str(), pszWhat);
}
// A macro, so that __LINE__ is the line of the call and not one inside LogSession.
#define LogLine(level, function, session, what) LogSession(__LINE__, level, function, session, what)

// What the watch callbacks get as their data. It holds a strong reference to the session, which in
// turn holds the watch; this cycle keeps the session alive while messages can arrive, and
// DropWatch has to run to break it.
struct WatchData {
    RtspPlatform::Impl* pImpl;
    SessionRef pSession;
};

// Sorts what the watch has read: answers go to LoopResponse, interleaved packets to LoopData with
// their channel number. LoopMessageRead follows after each message, also after a type that is
// ignored here.
GstRTSPResult WatchMessage(GstRTSPWatch*, GstRTSPMessage* pMsg, gpointer pData) {
    auto* pWatch = static_cast<WatchData*>(pData);
    switch (pMsg->type) {
        case GST_RTSP_MESSAGE_RESPONSE: pWatch->pImpl->LoopResponse(pWatch->pSession, pMsg); break;
        case GST_RTSP_MESSAGE_DATA: {
            guint8* pBody = nullptr;
            guint nSize = 0;
            gst_rtsp_message_get_body(pMsg, &pBody, &nSize);
            if (nSize > 0) --nSize;  // the connection ends every body with a NUL of its own
            pWatch->pImpl->LoopData(pWatch->pSession, pMsg->type_data.data.channel, pBody, nSize);
            break;
        }
        default: break;  // requests of the device (none expected) go unanswered
    }
    pWatch->pImpl->LoopMessageRead(pWatch->pSession);
    return GST_RTSP_OK;
}

GstRTSPResult WatchClosed(GstRTSPWatch*, gpointer pData) {
    auto* pWatch = static_cast<WatchData*>(pData);
    pWatch->pImpl->LoopClosed(pWatch->pSession);
    return GST_RTSP_OK;
}

// An error on the connection is handled like a close. LoopClosed decides by the session's phase
// what is reported, so the error code is not needed.
GstRTSPResult WatchError(GstRTSPWatch*, GstRTSPResult, gpointer pData) {
    auto* pWatch = static_cast<WatchData*>(pData);
    pWatch->pImpl->LoopClosed(pWatch->pSession);
    return GST_RTSP_OK;
}

GstRTSPResult WatchErrorFull(GstRTSPWatch*, GstRTSPResult, GstRTSPMessage*, guint, gpointer pData) {
    auto* pWatch = static_cast<WatchData*>(pData);
    pWatch->pImpl->LoopClosed(pWatch->pSession);
    return GST_RTSP_OK;
}

// GStreamer calls this when the watch itself is freed, which releases the session reference held
// in the data.
void WatchFree(gpointer pData) { delete static_cast<WatchData*>(pData); }

// Looks at the attributes of this one media section; an attribute given for the whole session is
// not seen.
bool HasAttribute(const GstSDPMedia* pMedia, const char* pszKey) {
    for (guint i = 0; i < gst_sdp_media_attributes_len(pMedia); ++i) {
        const GstSDPAttribute* pAttr = gst_sdp_media_get_attribute(pMedia, i);
        if (pAttr && pAttr->key && std::strcmp(pAttr->key, pszKey) == 0) return true;
    }
    return false;
}

// The G.711 codec of one payload type of a media, or false for another encoding.
bool G711Of(const GstSDPMedia* pMedia, const char* pszFormat, RtspCodec* pCodec) {
    const int nPt = std::atoi(pszFormat);
    GstCaps* pCaps = gst_sdp_media_get_caps_from_media(pMedia, nPt);
    const char* pszName = nullptr;
    // The starting value of 8000 lets a payload type pass that states no clock rate. One that
    // states another, such as PCMU at 16000, is refused below.
    int nRate = 8000;
    std::string strName;
    if (pCaps != nullptr && gst_caps_get_size(pCaps) > 0) {
        const GstStructure* pStruct = gst_caps_get_structure(pCaps, 0);
        pszName = gst_structure_get_string(pStruct, "encoding-name");
        // Copied because the name belongs to the caps, which are released before it is compared.
        if (pszName) strName = pszName;
        gst_structure_get_int(pStruct, "clock-rate", &nRate);
    }
    if (pCaps) gst_caps_unref(pCaps);
    if (strName.empty()) {  // a static payload type without rtpmap
        if (nPt == 0) strName = "PCMU";
        if (nPt == 8) strName = "PCMA";
    }
    if (nRate != 8000) return false;
    if (g_ascii_strcasecmp(strName.c_str(), "PCMU") == 0) {
        *pCodec = RtspCodec::PCMU;
        return true;
    }
    if (g_ascii_strcasecmp(strName.c_str(), "PCMA") == 0) {
        *pCodec = RtspCodec::PCMA;
        return true;
    }
    return false;
}

std::string ControlUrl(const std::string& strBase, const char* pszControl) {
    if (pszControl == nullptr || pszControl[0] == '\0' || std::strcmp(pszControl, "*") == 0) return strBase;
    if (g_str_has_prefix(pszControl, "rtsp://") || g_str_has_prefix(pszControl, "rtsps://")) return pszControl;
    std::string strUrl = strBase;
    if (!strUrl.empty() && strUrl.back() != '/') strUrl += '/';
    return strUrl + pszControl;
}

}  // namespace

// --- Admission

void RtspPlatform::Impl::LoopBegin(const SessionRef& pSession) {
    // A session that was ended before the loop reached this step is no longer Queued and must not
    // be started.
    if (pSession->m_phase != RtspPhase::Queued) return;
    pSession->m_strUrl = pSession->m_pDevice->device.url;
    std::string strWhat;
    if (!ReadRtspPassword(pSession->m_pDevice->device, &pSession->m_strPassword, &strWhat)) {
        LogLine(6, "Rtsp::RtspPlatform::StartTalk", *pSession, "the password cannot be read");
        LoopFail(pSession, RTSP_E_AUTH);
        return;
    }
    m_dequeAdmission.push_back(pSession);
    LoopAdmit();
}

// Moves waiting sessions to the connect workers while handshake slots are free. It is called when
// a session joins the queue and when a slot is given back. A configured limit of 0 counts as 1,
// since otherwise nothing would ever start.
void RtspPlatform::Impl::LoopAdmit() {
    const unsigned nMax = m_config.maxHandshakes > 0 ? m_config.maxHandshakes : 1;
    while (m_nHandshakes < nMax && !m_dequeAdmission.empty()) {
        SessionRef pSession = std::move(m_dequeAdmission.front());
        m_dequeAdmission.pop_front();
        // LoopFinish does not take a session out of this queue, so one that ended while waiting is
        // found and skipped here, without using a slot.
        if (pSession->m_phase != RtspPhase::Queued) continue;
        pSession->m_phase = RtspPhase::Connecting;
        // Remembers that this session holds a slot. LoopPlaying and LoopFinish both give it back,
        // and the flag makes sure that m_nHandshakes goes down once.
        pSession->m_bHandshakeCounted = true;
        ++m_nHandshakes;
        // The handshake's time runs from here: waiting for a slot does not count.
        pSession->m_nHandshakeTimer =
            m_loop.AddTimer(static_cast<unsigned>(pSession->m_pDevice->device.handshakeTimeoutMs), [this, pSession] {
                m_loop.CancelTimer(pSession->m_nHandshakeTimer);
                LoopFail(pSession, RTSP_E_TIMEOUT);
            });
        {
            tesk::TeskStdGuard guard(&m_connectMutex);
            m_dequeConnect.push_back(pSession);
        }
        // Wakes one ConnectWorker for the one entry added. The queue is shared with those threads
        // and so is changed under m_connectMutex.
        m_connectCv.notify_one();
    }
}

// Runs on the loop when a worker is done, and takes over the connection it is handed. From here on
// the session owns it, or it is freed at once.
void RtspPlatform::Impl::LoopConnected(const SessionRef& pSession, GstRTSPConnection* pConn, int32_t nResult) {
    if (pSession->m_phase != RtspPhase::Connecting) {  // ended meanwhile (stopped, timed out)
        if (pConn) gst_rtsp_connection_free(pConn);
        return;
    }
    if (nResult != 0 || pConn == nullptr) {
        LoopFail(pSession, nResult != 0 ? nResult : RTSP_E_UNREACHABLE);
        return;
    }
    // Set before the watch and the first request, as both work on m_pConn. From the phase
    // Handshake on, LoopClosed reports a lost connection as a failed start.
    pSession->m_pConn = pConn;
    pSession->m_phase = RtspPhase::Handshake;
    AttachWatch(pSession);
    if (!SendRequest(pSession, GST_RTSP_DESCRIBE, pSession->m_strUrl, nullptr)) LoopFail(pSession, RTSP_E_UNREACHABLE);
}

void RtspPlatform::Impl::AttachWatch(const SessionRef& pSession) {
    // Built once and shared by all sessions. Setting the members by name leaves the callbacks that
    // are not used null.
    static GstRTSPWatchFuncs funcs = [] {
        GstRTSPWatchFuncs all = {};
        all.message_received = &WatchMessage;
        all.closed = &WatchClosed;
        all.error = &WatchError;
        all.error_full = &WatchErrorFull;
        return all;
    }();
    pSession->m_pWatch = gst_rtsp_watch_new(pSession->m_pConn, &funcs, new WatchData{this, pSession}, &WatchFree);
    // Attaching to the loop's own context makes the callbacks run on the loop thread, so they can
    // touch the session's loop state without a lock.
    gst_rtsp_watch_attach(pSession->m_pWatch, m_loop.Context());
}

// Destroying the source stops further callbacks, and the unref gives up our own reference. The
// pointer is cleared so that a second call does nothing. It must come before the connection is
// freed, because the watch works on that connection.
void RtspPlatform::Impl::DropWatch(RtspSession& session) {
    if (session.m_pWatch == nullptr) return;
    g_source_destroy(reinterpret_cast<GSource*>(session.m_pWatch));
    gst_rtsp_watch_unref(session.m_pWatch);
    session.m_pWatch = nullptr;
}

// --- Requests

bool RtspPlatform::Impl::SendRequest(const SessionRef& pSession, GstRTSPMethod method, const std::string& strUrl,
                                     const char* pszTransport) {
    // Sends one request and notes it as the one awaiting an answer. There is room for one only: a
    // new request replaces the noted one, and an answer to the older is then dropped by its CSeq.
    // False means that it was not sent; the caller decides what becomes of the session.
    RtspSession& session = *pSession;
    if (session.m_pConn == nullptr) return false;
    GstRTSPMessage msg = {};
    if (gst_rtsp_message_init_request(&msg, method, strUrl.c_str()) != GST_RTSP_OK) return false;
    const int32_t nCSeq = ++session.m_nCSeq;
    gst_rtsp_message_add_header(&msg, GST_RTSP_HDR_CSEQ, std::to_string(nCSeq).c_str());
    gst_rtsp_message_add_header(&msg, GST_RTSP_HDR_USER_AGENT, "voxlane-rtsp");
    // Keep-alives go without the requirement; DESCRIBE, SETUP, PLAY and TEARDOWN carry it.
    if (method != GST_RTSP_GET_PARAMETER && method != GST_RTSP_OPTIONS)
        gst_rtsp_message_add_header(&msg, GST_RTSP_HDR_REQUIRE, kBackchannelRequire);
    if (method == GST_RTSP_DESCRIBE) gst_rtsp_message_add_header(&msg, GST_RTSP_HDR_ACCEPT, "application/sdp");
    // The id is known from the first SETUP answer on, so DESCRIBE and the first SETUP go without
    // it and everything later names it.
    if (!session.m_strSession.empty()) gst_rtsp_message_add_header(&msg, GST_RTSP_HDR_SESSION, session.m_strSession.c_str());
    if (pszTransport) gst_rtsp_message_add_header(&msg, GST_RTSP_HDR_TRANSPORT, pszTransport);
    GstRTSPResult res;
    {
        tesk::TeskStdGuard guard(&session.m_writeMutex);
        // Done under the same lock as the send, so that no other holder of the lock can write
        // between the two and break into the byte stream.
        FlushPending(session);
        res = gst_rtsp_connection_send_usec(session.m_pConn, &msg, kSendTimeoutUs);
    }
    if (res == GST_RTSP_OK) AcknowledgeAtOnce(session.m_pConn);  // after it: sending can turn the delays back on
    gst_rtsp_message_unset(&msg);
    // Noting the request after sending it is early enough: answers are handled on this same loop
    // thread, so none can come in before this function returns.
    session.m_pendingMethod = method;
    session.m_nPendingCSeq = nCSeq;
    return res == GST_RTSP_OK;
}

namespace {

// A missing header gives -1, unlike the numbers that SendRequest counts up, so such an answer is
// ignored. The string belongs to the message and is not freed here.
int32_t CSeqOf(GstRTSPMessage* pMsg) {
    gchar* pszValue = nullptr;
    if (gst_rtsp_message_get_header(pMsg, GST_RTSP_HDR_CSEQ, &pszValue, 0) != GST_RTSP_OK || !pszValue) return -1;
    return std::atoi(pszValue);
}

}  // namespace

// Drives the session from one answer to the next request: DESCRIBE, SETUP of the backchannel,
// SETUP of the microphone track if there is one, PLAY. The phase comes first, since the same
// status means different things while starting, playing and stopping.
void RtspPlatform::Impl::LoopResponse(const SessionRef& pSession, GstRTSPMessage* pMsg) {
    RtspSession& session = *pSession;
    session.m_bAnyAnswer = true;
    if (CSeqOf(pMsg) != session.m_nPendingCSeq) return;  // a late answer to an older request
    const GstRTSPStatusCode code = pMsg->type_data.response.code;
    const GstRTSPMethod method = session.m_pendingMethod;
    // Cleared so that a second answer with the same CSeq does not repeat a step: with a success
    // status it matches no method below.
    session.m_pendingMethod = GST_RTSP_INVALID;

    if (session.m_phase == RtspPhase::Stopping) {
        // Any status ends the session, because there is nothing left to do if the device refuses a
        // TEARDOWN. The stop still counts as done.
        if (method == GST_RTSP_TEARDOWN) {
            LoopFinish(pSession);
            DeliverStop(session, 0);
        }
        return;
    }
    if (session.m_phase == RtspPhase::Playing) {
        session.m_bKeepaliveOutstanding = false;
        if (code == GST_RTSP_STS_OK) return;
        // A device that does not know GET_PARAMETER is asked by OPTIONS from the next tick on.
        // This happens once: if OPTIONS is refused as well, the test fails and the session ends
        // with an error.
        if (!session.m_bUseOptions && (code == GST_RTSP_STS_METHOD_NOT_ALLOWED || code == GST_RTSP_STS_NOT_IMPLEMENTED ||
                                       code == GST_RTSP_STS_OPTION_NOT_SUPPORTED)) {
            session.m_bUseOptions = true;  // keep-alives by OPTIONS from now on
            return;
        }
        LogLine(6, "Rtsp::RtspPlatform::KeepAlive", session, "the device answered a keep-alive with an error");
        LoopFinish(pSession);
        // Once a stop has been accepted, the stop result is what the session owes, whatever ended
        // it; otherwise the error is reported. The same choice is made wherever a running session
        // ends.
        if (session.m_bStopAccepted.load()) {
            DeliverStop(session, 0);
        } else {
            DeliverException(session, RTSP_E_DEVICE);
        }
        return;
    }
    if (session.m_phase != RtspPhase::Handshake) return;

    if (code == GST_RTSP_STS_UNAUTHORIZED) {
        const RtspDevice& device = session.m_pDevice->device;
        // A second 401 means that the credentials were refused, and without a user there is
        // nothing to offer. The flag also keeps a device that always answers 401 from causing
        // endless requests.
        if (session.m_bAuthTried || device.user.empty()) {
            LoopFail(pSession, RTSP_E_AUTH);
            return;
        }
        session.m_bAuthTried = true;
        GstRTSPAuthCredential** ppCreds = gst_rtsp_message_parse_auth_credentials(pMsg, GST_RTSP_HDR_WWW_AUTHENTICATE);
        GstRTSPAuthCredential* pChosen = nullptr;
        // Digest is preferred wherever it stands in the list; the loop runs on, so the last digest
        // challenge is taken if there are several.
        for (GstRTSPAuthCredential** pp = ppCreds; pp && *pp; ++pp) {
            if ((*pp)->scheme == GST_RTSP_AUTH_DIGEST) pChosen = *pp;
        }
        for (GstRTSPAuthCredential** pp = ppCreds; !pChosen && pp && *pp; ++pp) {
            // Basic only over TLS: it would send the password in the clear.
            if ((*pp)->scheme == GST_RTSP_AUTH_BASIC && g_str_has_prefix(session.m_strUrl.c_str(), "rtsps://"))
                pChosen = *pp;
        }
        if (pChosen == nullptr) {
            if (ppCreds) gst_rtsp_auth_credentials_free(ppCreds);
            LoopFail(pSession, RTSP_E_AUTH);
            return;
        }
        gst_rtsp_connection_clear_auth_params(session.m_pConn);
        gst_rtsp_connection_set_auth(session.m_pConn, pChosen->scheme, device.user.c_str(),
                                     session.m_strPassword.c_str());
        // Hands over the challenge's parameters, such as realm and nonce, from which the
        // connection computes the digest answer. They are set before the list that holds them is
        // freed.
        for (GstRTSPAuthParam** pp = pChosen->params; pp && *pp; ++pp) {
            if ((*pp)->name && (*pp)->value) gst_rtsp_connection_set_auth_param(session.m_pConn, (*pp)->name, (*pp)->value);
        }
        gst_rtsp_auth_credentials_free(ppCreds);
        // The same request again, now with credentials.
        const std::string strUrl = method == GST_RTSP_DESCRIBE ? session.m_strUrl
                                   : method == GST_RTSP_PLAY   ? session.m_strBaseUrl
                                                               : session.m_strBackControl;
        if (method != GST_RTSP_DESCRIBE) {
            LoopFail(pSession, RTSP_E_AUTH);  // only DESCRIBE opens a challenge here
            return;
        }
        // The repeated DESCRIBE gets a CSeq of its own, so its answer is told apart from the
        // refused one.
        if (!SendRequest(pSession, method, strUrl, nullptr)) LoopFail(pSession, RTSP_E_UNREACHABLE);
        return;
    }
    // Anything outside 200 to 299 fails the start. That includes redirects: a 302 is not followed
    // but reported as RTSP_E_RTSP_ERROR.
    if (code < 200 || code >= 300) {
        const std::string strWhat = std::string(gst_rtsp_method_as_text(method)) + " answered " +
                                    std::to_string(int(code)) + " " + gst_rtsp_status_as_text(code);
        LogLine(6, "Rtsp::RtspPlatform::StartTalk", session, strWhat.c_str());
        // 551: the device does not know the backchannel it was required to have.
        const bool bNoBackchannel = method == GST_RTSP_DESCRIBE && code == GST_RTSP_STS_OPTION_NOT_SUPPORTED;
        LoopFail(pSession, bNoBackchannel ? RTSP_E_NO_BACKCHANNEL : RTSP_E_RTSP_ERROR);
        return;
    }
    int32_t nCode = 0;
    switch (method) {
        case GST_RTSP_DESCRIBE: {
            if (!HandleDescribe(pSession, pMsg, &nCode)) {
                LoopFail(pSession, nCode);
                return;
            }
            std::string strTransport;
            // Index 0 is the backchannel and 1 the microphone track. The call is made for both
            // transports, since it also supplies the text of the Transport header.
            if (!BindUdpPair(session, 0, &strTransport)) {
                LoopFail(pSession, RTSP_E_UNREACHABLE);
                return;
            }
            if (!SendRequest(pSession, GST_RTSP_SETUP, session.m_strBackControl, strTransport.c_str()))
                LoopFail(pSession, RTSP_E_UNREACHABLE);
            return;
        }
        case GST_RTSP_SETUP: {
            gchar* pszSession = nullptr;
            if (gst_rtsp_message_get_header(pMsg, GST_RTSP_HDR_SESSION, &pszSession, 0) == GST_RTSP_OK && pszSession) {
                // "id;timeout=60"
                std::string strValue = pszSession;
                const size_t nSemi = strValue.find(';');
                // For "A1B2;timeout=60" the id is "A1B2" and the timeout 60, read from 8
                // characters past the start of "timeout=". Without a semicolon the whole value is
                // the id. A timeout of 0 or one that is no number leaves the earlier value.
                session.m_strSession = strValue.substr(0, nSemi);
                const size_t nTimeout = strValue.find("timeout=");
                if (nTimeout != std::string::npos) {
                    const int nSeconds = std::atoi(strValue.c_str() + nTimeout + 8);
                    if (nSeconds > 0) session.m_nSessionTimeoutS = nSeconds;
                }
            }
            // Without an id neither PLAY nor TEARDOWN could name the session, so the start fails
            // here.
            if (session.m_strSession.empty()) {
                LoopFail(pSession, RTSP_E_RTSP_ERROR);
                return;
            }
            gchar* pszTransport = nullptr;
            // -1 means that the answer named no interleaved channel and 0 that it named no server
            // port. Both stay so if the Transport header is missing or cannot be parsed.
            int nMin = -1;
            int nServerPort = 0;
            if (gst_rtsp_message_get_header(pMsg, GST_RTSP_HDR_TRANSPORT, &pszTransport, 0) == GST_RTSP_OK &&
                pszTransport) {
                GstRTSPTransport* pTransport = nullptr;
                gst_rtsp_transport_new(&pTransport);
                if (gst_rtsp_transport_parse(pszTransport, pTransport) == GST_RTSP_OK) {
                    nMin = pTransport->interleaved.min;
                    nServerPort = pTransport->server_port.min;
                }
                gst_rtsp_transport_free(pTransport);
            }
            // Both SETUP answers come through here; m_strPendingSetup, set before each request,
            // tells which track this one belongs to.
            const bool bBack = session.m_strPendingSetup == "back";
            const bool bUdp = session.m_pDevice->device.transport == RtspTransport::Udp;
            if (bUdp && nServerPort <= 0) {
                LoopFail(pSession, RTSP_E_RTSP_ERROR);  // no port to send to or expect from
                return;
            }
            if (bBack) {
                session.m_nServerPort[0] = nServerPort;
                {
                    tesk::TeskStdGuard guard(&session.m_writeMutex);
                    // Set under the write lock, which also guards the sending side. If the device
                    // named no channel, 0 is used.
                    session.m_nBackChannel = static_cast<uint8_t>(nMin >= 0 ? nMin : 0);
                }
                // The microphone track gets its own SETUP, and this returns without PLAY: its
                // answer comes back to this case and takes the other branch.
                if (session.m_bHasMic) {
                    session.m_strPendingSetup = "mic";
                    std::string strTransport;
                    if (!BindUdpPair(session, 1, &strTransport) ||
                        !SendRequest(pSession, GST_RTSP_SETUP, session.m_strMicControl, strTransport.c_str()))
                        LoopFail(pSession, RTSP_E_UNREACHABLE);
                    return;
                }
            } else {
                session.m_nServerPort[1] = nServerPort;
                if (nMin >= 0) session.m_nMicChannel = nMin;
            }
            session.m_strPendingSetup.clear();
            // PLAY goes to the base URL and not to a track, so it starts all tracks that were set
            // up.
            if (!SendRequest(pSession, GST_RTSP_PLAY, session.m_strBaseUrl, nullptr)) LoopFail(pSession, RTSP_E_UNREACHABLE);
            return;
        }
        case GST_RTSP_PLAY: LoopPlaying(pSession); return;
        default: return;
    }
}

// Reads the SDP and picks the tracks to use, storing their control URLs, codecs and payload type
// in the session. On false, *pCode tells whether the SDP was unreadable, had no backchannel or had
// none with G.711.
bool RtspPlatform::Impl::HandleDescribe(const SessionRef& pSession, GstRTSPMessage* pMsg, int32_t* pCode) {
    RtspSession& session = *pSession;
    guint8* pBody = nullptr;
    guint nSize = 0;
    gst_rtsp_message_get_body(pMsg, &pBody, &nSize);
    GstSDPMessage* pSdp = nullptr;
    gst_sdp_message_new(&pSdp);
    if (pBody == nullptr || gst_sdp_message_parse_buffer(pBody, nSize, pSdp) != GST_SDP_OK) {
        gst_sdp_message_free(pSdp);
        *pCode = RTSP_E_RTSP_ERROR;
        return false;
    }
    gchar* pszBase = nullptr;
    // Relative control URLs are joined to this base: the Content-Base header if given, then
    // Content-Location, then the URL that was asked for.
    if (gst_rtsp_message_get_header(pMsg, GST_RTSP_HDR_CONTENT_BASE, &pszBase, 0) == GST_RTSP_OK && pszBase) {
        session.m_strBaseUrl = pszBase;
    } else if (gst_rtsp_message_get_header(pMsg, GST_RTSP_HDR_CONTENT_LOCATION, &pszBase, 0) == GST_RTSP_OK && pszBase) {
        session.m_strBaseUrl = pszBase;
    } else {
        session.m_strBaseUrl = session.m_strUrl;
    }
    bool bBackchannel = false;
    bool bBackCodec = false;
    const RtspCodec preferred = session.m_pDevice->device.codec;
    RtspCodec backCodec = preferred;
    for (guint i = 0; i < gst_sdp_message_medias_len(pSdp); ++i) {
        const GstSDPMedia* pMedia = gst_sdp_message_get_media(pSdp, i);
        const char* pszMedia = gst_sdp_media_get_media(pMedia);
        if (pszMedia == nullptr || std::strcmp(pszMedia, "audio") != 0) continue;
        const char* pszControl = gst_sdp_media_get_attribute_val(pMedia, "control");
        // The attribute is written from our side, as ONVIF does for a backchannel: an audio track
        // marked sendonly is one that we send on.
        if (HasAttribute(pMedia, "sendonly")) {
            // The first backchannel with a G.711 format is kept. One without such a format does
            // not end the search, so a later track can still serve.
            if (bBackCodec) continue;
            bBackchannel = true;
            bool bPreferred = false, bOther = false;
            RtspCodec other = preferred;
            uint8_t nPreferredPt = 0, nOtherPt = 0;
            for (guint k = 0; k < gst_sdp_media_formats_len(pMedia); ++k) {
                const char* pszFormat = gst_sdp_media_get_format(pMedia, k);
                RtspCodec codec;
                if (!G711Of(pMedia, pszFormat, &codec)) continue;
                // The first format of each kind is noted. With PCMA preferred and the formats "0
                // 8", type 0 is noted as the other and 8 as the preferred, and 8 is used; with "0"
                // alone the talk runs in PCMU.
                if (codec == preferred && !bPreferred) {
                    bPreferred = true;
                    nPreferredPt = static_cast<uint8_t>(std::atoi(pszFormat));
                } else if (codec != preferred && !bOther) {
                    bOther = true;
                    other = codec;
                    nOtherPt = static_cast<uint8_t>(std::atoi(pszFormat));
                }
            }
            if (bPreferred || bOther) {
                bBackCodec = true;
                backCodec = bPreferred ? preferred : other;
                session.m_nBackPayloadType = bPreferred ? nPreferredPt : nOtherPt;
                session.m_strBackControl = ControlUrl(session.m_strBaseUrl, pszControl);
            }
        } else if (!session.m_bHasMic && !HasAttribute(pMedia, "inactive")) {
            for (guint k = 0; k < gst_sdp_media_formats_len(pMedia); ++k) {
                RtspCodec codec;
                if (G711Of(pMedia, gst_sdp_media_get_format(pMedia, k), &codec)) {
                    // The first track with G.711 that is neither sendonly nor inactive becomes the
                    // microphone. It is optional: without one the talk runs in one direction.
                    session.m_bHasMic = true;
                    session.m_micCodec = codec;
                    session.m_strMicControl = ControlUrl(session.m_strBaseUrl, pszControl);
                    break;
                }
            }
        }
    }
    gst_sdp_message_free(pSdp);
    // The two failures are kept apart: a device that cannot be talked to at all, and one whose
    // backchannel uses other codecs.
    if (!bBackchannel) {
        *pCode = RTSP_E_NO_BACKCHANNEL;
        return false;
    }
    if (!bBackCodec) {
        *pCode = RTSP_E_NO_CODEC;
        return false;
    }
    {
        tesk::TeskStdGuard guard(&session.m_writeMutex);
        session.m_backCodec = backCodec;
    }
    session.m_strPendingSetup = "back";
    return true;
}

// --- Playing, keep-alives, stop

void RtspPlatform::Impl::LoopSendFailed(const SessionRef& pSession) {
    RtspSession& session = *pSession;
    if (session.m_phase != RtspPhase::Playing) return;
    LogLine(6, "Rtsp::RtspPlatform::Send", session, "sending failed");
    LoopFinish(pSession);
    if (session.m_bStopAccepted.load()) {
        DeliverStop(session, 0);
    } else {
        DeliverException(session, RTSP_E_SEND);
    }
}

// Runs on the answer to PLAY and turns the handshake into a running talk: the media is set up, the
// handshake slot goes to the next session, keep-alives start, and the start result is delivered
// last.
void RtspPlatform::Impl::LoopPlaying(const SessionRef& pSession) {
    RtspSession& session = *pSession;
    m_loop.CancelTimer(session.m_nHandshakeTimer);
    std::string strWhat;
    if (!SetUpMedia(session, &strWhat)) {
        // The phase is still Handshake here, so a failure of the media counts as a failed start.
        LoopFail(pSession, RTSP_E_RTSP_ERROR);
        return;
    }
    session.m_phase = RtspPhase::Playing;
    StartReceiving(pSession);
    if (session.m_bHandshakeCounted) {
        session.m_bHandshakeCounted = false;
        --m_nHandshakes;
        // Called as soon as the slot is free, so the next waiting session starts now and not when
        // this talk ends.
        LoopAdmit();
    }
    const RtspDevice& device = session.m_pDevice->device;
    // Half the session timeout leaves time for a second try: 60 s give 30000 ms. The device's own
    // setting can only shorten this: 10000 is used, 45000 is not, and 0 means none.
    int64_t nKeepaliveMs = int64_t(session.m_nSessionTimeoutS) * 1000 / 2;
    if (device.keepaliveMs > 0 && device.keepaliveMs < nKeepaliveMs) nKeepaliveMs = device.keepaliveMs;
    session.m_nKeepaliveTimer =
        m_loop.AddTimer(static_cast<unsigned>(nKeepaliveMs), [this, pSession] { LoopKeepalive(pSession); });
    bool bStopped = false;
    {
        tesk::TeskStdGuard guard(&m_mutex);
        bStopped = session.m_bStopAccepted.load();
        // The test for a stop and the entry into m_vecTalking are made under one lock, so a
        // session whose stop was already accepted is not added. Device-to-device talks are left
        // out and are paired below.
        if (!bStopped && session.m_nTalkType != RTSP_TALK_DEVTODEV) m_vecTalking.push_back(pSession);
    }
    if (bStopped) return;  // its stop is on its way: no start result for it
    if (session.m_nTalkType == RTSP_TALK_DEVTODEV) Pair(pSession);
    DeliverStart(session, 0);
}

// Called at each keep-alive tick. An answer must arrive before the next tick: with 30 s between
// them, a request sent at 30 s that has no answer at 60 s ends the session as disconnected.
void RtspPlatform::Impl::LoopKeepalive(const SessionRef& pSession) {
    RtspSession& session = *pSession;
    if (session.m_phase != RtspPhase::Playing) return;
    if (session.m_bKeepaliveOutstanding) {
        LogLine(6, "Rtsp::RtspPlatform::KeepAlive", session, "the device no longer answers");
        LoopFinish(pSession);
        if (session.m_bStopAccepted.load()) {
            DeliverStop(session, 0);
        } else {
            DeliverDisconnect(session, RTSP_E_NO_ANSWER);
        }
        return;
    }
    session.m_bKeepaliveOutstanding = true;
    // The result is not looked at: if the send fails, the outstanding flag stays set and the next
    // tick ends the session, unless the connection is reported closed before that.
    SendRequest(pSession, session.m_bUseOptions ? GST_RTSP_OPTIONS : GST_RTSP_GET_PARAMETER, session.m_strBaseUrl,
                nullptr);
}

void RtspPlatform::Impl::LoopStop(const SessionRef& pSession) {
    RtspSession& session = *pSession;
    switch (session.m_phase) {
        case RtspPhase::Queued:
        case RtspPhase::Connecting:
        case RtspPhase::Handshake:
            // Before PLAY has been answered there is no talk to tear down: the connection is
            // closed without a TEARDOWN and the stop succeeds at once.
            LoopFinish(pSession);
            DeliverStop(session, 0);
            return;
        case RtspPhase::Playing: {
            {
                tesk::TeskStdGuard guard(&session.m_writeMutex);
                // Switched off under the write lock, so a sender that holds the lock finishes
                // first and later ones see the flag before the TEARDOWN goes out.
                session.m_bSending = false;
            }
            Unpair(pSession);
            // Set before the request, so that an answer, a close or a failed send from now on is
            // treated as part of the stop.
            session.m_phase = RtspPhase::Stopping;
            m_loop.CancelTimer(session.m_nKeepaliveTimer);
            if (!SendRequest(pSession, GST_RTSP_TEARDOWN, session.m_strBaseUrl, nullptr)) {
                LoopFinish(pSession);  // the connection is gone: nothing to tear down
                DeliverStop(session, 0);
                return;
            }
            session.m_nTeardownTimer =
                m_loop.AddTimer(static_cast<unsigned>(m_config.teardownTimeoutMs), [this, pSession] {
                    // A device that does not answer the TEARDOWN in time is cut off, and the stop
                    // is still reported as successful.
                    LoopFinish(pSession);
                    DeliverStop(*pSession, 0);
                });
            return;
        }
        case RtspPhase::Stopping:
        // A stop is already running or the session is over, so a second one has no effect and
        // delivers no second result.
        case RtspPhase::Ended: return;
    }
}

// Ends a session whose start did not succeed. The test for Ended keeps a late timeout or error
// from delivering another result.
void RtspPlatform::Impl::LoopFail(const SessionRef& pSession, int32_t nCode) {
    RtspSession& session = *pSession;
    if (session.m_phase == RtspPhase::Ended) return;
    const char* pszName = RtspErrorName(nCode);
    LogLine(6, "Rtsp::RtspPlatform::StartTalk", session, pszName ? pszName : "failed");
    LoopFinish(pSession);
    if (session.m_bStopAccepted.load()) {
        DeliverStop(session, 0);  // it was stopped: the stop result is what it waits for
    } else {
        DeliverStart(session, nCode);
    }
}

void RtspPlatform::Impl::LoopClosed(const SessionRef& pSession) {
    RtspSession& session = *pSession;
    // What a lost connection means depends on the phase: a failed start, a disconnect, or a
    // finished stop. In any other phase there is nothing to report.
    switch (session.m_phase) {
        case RtspPhase::Handshake: LoopFail(pSession, RTSP_E_UNREACHABLE); return;
        case RtspPhase::Playing:
            LogLine(6, "Rtsp::RtspPlatform::Closed", session, "the connection closed");
            LoopFinish(pSession);
            if (session.m_bStopAccepted.load()) {
                DeliverStop(session, 0);
            } else {
                DeliverDisconnect(session, RTSP_E_CLOSED);
            }
            return;
        case RtspPhase::Stopping:
            LoopFinish(pSession);
            DeliverStop(session, 0);
            return;
        default: return;
    }
}

// The one way a session ends. It releases what the session holds and delivers no result, which is
// left to the caller, so that the session is already out of the tables when the result goes out.
// Setting Ended early makes later calls return at once.
void RtspPlatform::Impl::LoopFinish(const SessionRef& pSession) {
    RtspSession& session = *pSession;
    if (session.m_phase == RtspPhase::Ended) return;
    // Tested before the phase changes. The worker still posts its outcome; LoopConnected then
    // finds another phase and frees the connection.
    if (session.m_phase == RtspPhase::Connecting) AbortConnect(session);  // its worker returns at once
    session.m_phase = RtspPhase::Ended;
    if (session.m_bHandshakeCounted) {
        session.m_bHandshakeCounted = false;
        --m_nHandshakes;
    }
    m_loop.CancelTimer(session.m_nHandshakeTimer);
    m_loop.CancelTimer(session.m_nKeepaliveTimer);
    m_loop.CancelTimer(session.m_nTeardownTimer);
    Unpair(pSession);
    {
        tesk::TeskStdGuard guard(&m_mutex);
        // Both tables are changed under one lock, so that no other holder of it finds the session
        // in one and not in the other.
        m_mapSessions.erase(session.m_nId);
        for (auto it = m_vecTalking.begin(); it != m_vecTalking.end(); ++it) {
            if (it->get() == &session) {
                m_vecTalking.erase(it);
                break;
            }
        }
    }
    TearDownMedia(session);
    StopReceiving(session);
    // The order matters: the media and the watch use the connection, so they go before it is
    // closed and freed.
    DropWatch(session);
    if (session.m_pConn) {
        gst_rtsp_connection_close(session.m_pConn);
        gst_rtsp_connection_free(session.m_pConn);
        session.m_pConn = nullptr;
    }
    // The slot may have become free, so the next waiting session is let in. LoopShutdown empties
    // the queue first so that this starts nothing.
    LoopAdmit();
}

void RtspPlatform::Impl::LoopShutdown() {
    // The sessions are copied out because LoopFinish takes m_mutex itself and erases from
    // m_mapSessions: calling it inside the loop over the map would lock twice and break the
    // iteration. No results are delivered here.
    std::vector<SessionRef> vecSessions;
    {
        tesk::TeskStdGuard guard(&m_mutex);
        for (auto& entry : m_mapSessions) vecSessions.push_back(entry.second);
    }
    m_dequeAdmission.clear();
    for (SessionRef& pSession : vecSessions) LoopFinish(pSession);
    m_pUnpaired.reset();
}

// --- Device to device: two type-3 sessions in a row are one talk.

void RtspPlatform::Impl::Pair(const SessionRef& pSession) {
    if (m_pUnpaired && m_pUnpaired != pSession && m_pUnpaired->m_phase == RtspPhase::Playing) {
        pSession->m_pPartner = m_pUnpaired;
        m_pUnpaired->m_pPartner = pSession;
        m_pUnpaired.reset();
        return;
    }
    m_pUnpaired = pSession;
}

// The partners hold each other by shared pointers, a cycle that would keep both alive, so both
// sides are cleared. The partner goes on playing alone and does not return to m_pUnpaired. A
// second call, as when LoopStop is followed by LoopFinish, finds nothing to do.
void RtspPlatform::Impl::Unpair(const SessionRef& pSession) {
    if (m_pUnpaired == pSession) m_pUnpaired.reset();
    if (pSession->m_pPartner) {
        // The partner's pointer is cleared first, because it can be reached only through ours.
        pSession->m_pPartner->m_pPartner.reset();
        pSession->m_pPartner.reset();
    }
}

}  // namespace Rtsp
