// RawRtsp: a bare RTSP client over one TCP connection, for the camera's fault tests: it sends
// requests as text and reads what comes back with deadlines, so that "nothing answered", "closed"
// and "still open" can be told apart. Interleaved data frames ($) are counted and skipped. One
// thread uses an object.
#pragma once

#include <chrono>
#include <map>
#include <string>

namespace testcam_test {

enum class ReadResult { Answer, Closed, Timeout };

struct RtspAnswer {
    int code = 0;
    std::map<std::string, std::string> headers;  // names in lower case
    std::string body;
};

class RawRtsp {
public:
    ~RawRtsp();
    bool Connect(int port);
    // "METHOD url RTSP/1.0" with CSeq, the backchannel requirement and `extra` header lines.
    bool Send(const std::string& method, const std::string& url, const std::string& extra = "");
    ReadResult Read(RtspAnswer& answer, std::chrono::milliseconds timeout);
    // Reads (and drops) until the peer closes or `timeout` passes.
    ReadResult Drain(std::chrono::milliseconds timeout);
    int DataFrames() const { return m_frames; }
    std::chrono::steady_clock::time_point LastData() const { return m_lastData; }

private:
    // More bytes into m_buffer before `deadline`: Answer when some came.
    ReadResult Fill(std::chrono::steady_clock::time_point deadline);
    // Drops complete data frames at the head of m_buffer.
    void SkipFrames();

    int m_fd = -1;
    int m_cseq = 0;
    int m_frames = 0;
    std::chrono::steady_clock::time_point m_lastData{};
    std::string m_buffer;
};

}  // namespace testcam_test
