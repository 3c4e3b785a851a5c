// An in-process ONVIF test camera for the RTSP platform's tests: GStreamer's RTSP server with
// the ONVIF backchannel on 127.0.0.1 (a port the system chooses), on a GMainContext thread of
// its own. Each device serves a tone of its own in its codec and records what its backchannel
// receives, decoded; faults per device. Also a listener that accepts and never answers, and a
// port where nothing listens.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace rtsptest {

struct CameraDevice {
    std::string name;
    std::string codec = "PCMU";  // its own audio and its backchannel
    int toneHz = 440;
    bool noBackchannel = false;   // the SDP offers no send-only track
    bool noCommonCodec = false;   // the backchannel takes only L16
    int closeAfterMs = -1;        // the connection closed this long after PLAY
    bool keepaliveError = false;  // keep-alives answered with 500
};

struct CameraStats {
    int connections = 0;
    int closes = 0;
    int plays = 0;
    int teardowns = 0;
    std::vector<int16_t> samples;  // what the backchannel received, decoded
};

class TestCamera {
public:
    TestCamera();
    ~TestCamera();  // stops the server

    void AddDevice(const CameraDevice& device);
    void SetAuth(const std::string& strUser, const std::string& strPassword);
    // Serves rtsps:// only, with this certificate and key (PEM files).
    void SetTls(const std::string& strCertFile, const std::string& strKeyFile);
    // Starts serving; the port.
    int Start();
    int Port() const { return m_nPort; }
    std::string Url(const std::string& strName) const;
    CameraStats Stats(const std::string& strName) const;

    struct Impl;

private:
    // Shared with every signal handler of the server, its clients and its media, which may still
    // run on the server's own threads after the camera is gone.
    std::shared_ptr<Impl> m_pImpl;
    int m_nPort = 0;
};

// A TCP listener on 127.0.0.1 that never accepts (connections wait in its backlog, unanswered).
class SilentListener {
public:
    SilentListener();
    ~SilentListener();
    int Port() const { return m_nPort; }

private:
    int m_nFd = -1;
    int m_nPort = 0;
};

// Ends the RTSP server's thread pool (once every camera is gone, before gst_deinit).
void ShutDownServers();

// A self-signed certificate for 127.0.0.1 and its key, made by openssl in strDir; false when
// openssl is missing or fails.
bool MakeSelfSignedCertificate(const std::string& strDir, std::string* pCertFile, std::string* pKeyFile);

// A loopback port nothing listens on (bound once, then closed).
int ClosedPort();

// Frequency by zero crossings and length in seconds of 8000 Hz samples (after skipping nSkip).
double ToneFrequency(const std::vector<int16_t>& samples, size_t nSkip = 0);
double RmsLevel(const std::vector<int16_t>& samples);

}  // namespace rtsptest
