/// \file
/// RtspPlatform: a platform SDK whose talk module drives ONVIF devices over RTSP with the audio
/// backchannel. An application with no platform SDK of its own binds the component to it with
/// Init and holds talks, broadcasts and device-to-device talks with real devices.
///
/// Modules: 5 (talk) and 16 (talk log: accepts every upload and returns 0). Devices come from a
/// directory (LoadDirectory or SetDirectory, before the first StartTalk); the talk module's id
/// text is a device name of it.
///
/// Talk module contract (as PlexaInterface.h states for every platform, and):
/// - StartTalk(id, talk type, ...) checks its arguments and the directory and returns a session
///   id (0 or more) at once; it never waits on the network. Talk types: 1 and 2 (a talk, a
///   broadcast's camera: the application's audio goes out to the device) and 3 (device to
///   device: two such sessions in a row are joined, each device's audio goes out on the other's
///   backchannel). Refusals at once: RTSP_E_BAD_ARGUMENT, RTSP_E_UNKNOWN_DEVICE. The other
///   audio arguments are not used: the device and the directory decide the format.
/// - Then the start result (402) follows from a platform thread: m_retVal 0 with the agreed
///   format (m_nAudioType: the RTP payload type, 0 for PCMU, 8 for PCMA; m_nBitsPerSam 16, the
///   PCM the application pushes and the sink gets; m_nSamPerSec 8000), or one of the start
///   codes below. A session gets at most one start result, none when it was stopped first.
/// - StopTalk(id, any talk type, session) returns 0 and sends TEARDOWN; the stop result (403,
///   m_retVal 0) follows once the device answered it, the connection is gone, or the teardown
///   timeout passed. A session stopped during its handshake is closed without one. Unknown or
///   ended sessions: RTSP_E_UNKNOWN_SESSION.
/// - During a talk: the connection closing is a disconnect (83, m_retVal RTSP_E_CLOSED), keep-
///   alives unanswered one as well (RTSP_E_NO_ANSWER); a device error or a send failure is a
///   talk exception (406, scope 1, m_retVal RTSP_E_DEVICE or RTSP_E_SEND). Each ends the session.
/// - PauseTalk and ResumeTalk stop and resume the application's audio to a session (0, or
///   RTSP_E_UNKNOWN_SESSION).
/// - GetAudioCallback writes RtspPlatform::AudioPush (an RtspAudioPushFn) and keeps the user.
///
/// Audio: PushAudio (or AudioPush with the platform as its first argument) takes 16-bit mono PCM
/// at 8000 Hz in frames of any length, from any thread, and queues it (at most
/// RtspPlatformConfig::audioQueueSamples; beyond that the newest samples are dropped and
/// counted, DroppedAudioSamples). The pacer takes it in 20 ms frames by the RTP clock, whoever
/// listens (audio is live: a frame no session plays is gone), and sends each frame to every
/// session of type 1 or 2 that is playing and not paused, encoded once per codec. The devices'
/// own audio, decoded, goes to the sink (SetAudioSink), on the platform's event loop thread.
///
/// Threads: a fixed set whatever the number of devices: one event loop (every connection after
/// it is opened: the RTSP exchanges, keep-alives, incoming audio, teardown), connectWorkers
/// threads that open connections, the audio pacer. Every public member may be called from any
/// thread; callbacks (the platform callback and the sink) run on the platform's threads, never
/// inside a request. The sink must not call back into the platform's SetAudioSink.
///
/// Secrets: passwords and URL user information appear in no log line, callback text or error.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "plexa/PlexaInterface.h"
#include "rtsp/RtspDirectory.h"
#include "rtsp/RtspExport.h"

namespace Rtsp {

/// The platform's own codes (negative, beside the component's -7xxx).
enum RtspErrorCode : int32_t {
    RTSP_E_UNKNOWN_DEVICE = -8001,   ///< StartTalk at once: the id is no device of the directory
    RTSP_E_UNKNOWN_SESSION = -8002,  ///< StopTalk/PauseTalk/ResumeTalk at once: no such session
    RTSP_E_BAD_ARGUMENT = -8003,     ///< at once: null/empty id, a talk type the platform does not know
    RTSP_E_UNREACHABLE = -8010,      ///< start result: unreachable, refused, closed before any answer
    RTSP_E_AUTH = -8011,             ///< start result: authentication failed (401 after credentials)
    RTSP_E_NO_BACKCHANNEL = -8012,   ///< start result: the SDP offers no send-only audio track
    RTSP_E_NO_CODEC = -8013,         ///< start result: no codec in common
    RTSP_E_TIMEOUT = -8014,          ///< start result: handshake timed out (handshake_timeout_ms)
    RTSP_E_RTSP_ERROR = -8015,       ///< start result: the device answered with another RTSP error
    RTSP_E_TLS = -8016,              ///< start result: TLS failed (certificate refused)
    RTSP_E_SEND = -8020,             ///< talk exception 406: sending failed
    RTSP_E_DEVICE = -8021,           ///< talk exception 406: the device reported an error
    RTSP_E_CLOSED = -8030,           ///< disconnect 83: the connection closed
    RTSP_E_NO_ANSWER = -8031,        ///< disconnect 83: the device no longer answers keep-alives
};

/// The code's name ("RTSP_E_AUTH"), or null for a code that is not the platform's.
RTSP_API const char* RtspErrorName(int32_t nCode);

/// The talk types StartTalk takes.
enum : int32_t {
    RTSP_TALK_SINGLE = 1,     ///< a talk: the application's audio to the device
    RTSP_TALK_BROADCAST = 2,  ///< a broadcast's camera: the same
    RTSP_TALK_DEVTODEV = 3,   ///< device to device: two in a row are joined
};

/// The platform's fixed resources.
struct RtspPlatformConfig {
    unsigned connectWorkers = 4;        ///< threads that open connections (DNS, TCP, TLS)
    unsigned maxHandshakes = 256;       ///< handshakes in flight; later starts wait their turn
    size_t audioQueueSamples = 80000;   ///< the application's audio queued ahead (10 s)
    int32_t teardownTimeoutMs = 2000;   ///< the stop result at the latest this long after StopTalk
};

/// The push function GetAudioCallback hands out: pPlatform is the RtspPlatform. Returns the
/// samples queued (fewer when the queue is full), or RTSP_E_BAD_ARGUMENT.
using RtspAudioPushFn = int32_t (*)(void* pPlatform, const int16_t* pSamples, int32_t nSamples);

/// The devices' audio: session id, device name, 16-bit mono PCM at 8000 Hz. Called on the event
/// loop; the samples are valid during the call.
using RtspAudioSink = std::function<void(int32_t nSessionId, const char* pszDevice, const int16_t* pSamples,
                                         size_t nSamples)>;

/// Per device, since the directory was set.
struct RtspDeviceCounters {
    uint64_t samplesSent = 0;       ///< audio sent to the device (8000 per second)
    uint64_t samplesReceived = 0;   ///< audio received from it, decoded
    uint64_t packetsSent = 0;       ///< RTP packets sent
    uint64_t packetsReceived = 0;   ///< RTP packets received
    uint64_t framesDropped = 0;     ///< frames not sent because the device's connection was full
    /// Seconds of audio sent.
    double SecondsSent() const { return double(samplesSent) / 8000.0; }
    /// Seconds of audio received.
    double SecondsReceived() const { return double(samplesReceived) / 8000.0; }
};

/// The RTSP platform (see the file's description for its contract).
class RTSP_API RtspPlatform : public Plexa::PlexaInterface {
public:
    /// Starts its threads; GStreamer is initialised if it was not.
    explicit RtspPlatform(const RtspPlatformConfig& config = RtspPlatformConfig());
    /// Ends every session (no callbacks), then the threads.
    ~RtspPlatform() override;
    RtspPlatform(const RtspPlatform&) = delete;
    RtspPlatform& operator=(const RtspPlatform&) = delete;

    /// False with the reason when GStreamer could not start or lacks an element; every start is
    /// then refused at once with RTSP_E_UNREACHABLE.
    bool IsReady(std::string* pWhat = nullptr) const;

    /// Loads the directory from a file; false with *pError (the old one kept) when it is refused,
    /// or when sessions run.
    bool LoadDirectory(const std::string& strPath, RtspDirectoryError* pError);
    /// The same with entries given here.
    bool SetDirectory(const std::vector<RtspDevice>& vecDevices, RtspDirectoryError* pError);
    /// The names of the directory's devices, in its order.
    std::vector<std::string> DeviceNames() const;

    /// Module 5 (talk) and 16 (talk log); null for any other.
    Plexa::IPlexaFuncBase* GetFuncModule(int32_t nModule) override;

    /// Queues the application's audio (16-bit mono PCM at 8000 Hz, any length); the samples
    /// queued, or RTSP_E_BAD_ARGUMENT.
    int32_t PushAudio(const int16_t* pSamples, size_t nSamples);
    /// PushAudio as an RtspAudioPushFn, with the platform as pPlatform.
    static int32_t AudioPush(void* pPlatform, const int16_t* pSamples, int32_t nSamples);
    /// Where the devices' audio goes (null: nowhere, and it is not decoded).
    void SetAudioSink(RtspAudioSink sink);

    /// Counters of a device of the directory (all 0 for another name).
    RtspDeviceCounters Counters(const std::string& strDevice) const;
    /// Sessions open (started and not yet ended).
    size_t OpenSessions() const;
    /// Samples PushAudio could not queue (the queue was full), since the platform was made.
    uint64_t DroppedAudioSamples() const;

    /// The inside (RtspPlatformImpl.h).
    struct Impl;

private:
    std::unique_ptr<Impl> m_pImpl;
};

}  // namespace Rtsp
