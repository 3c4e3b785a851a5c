/*
 * Speaks RTSP as plain text over a loopback TCP socket and parses replies out of one byte buffer.
 * Connect has to succeed first, since it makes the socket the other calls use. Fill appends
 * whatever recv delivers, SkipFrames strips complete '$' frames from the head, and Read and Drain
 * alternate the two until a reply is whole, the peer closes or the deadline passes. Bytes that
 * follow a reply stay in the buffer for the next Read.
 */
#include "RawRtsp.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>

namespace testcam_test {

RawRtsp::~RawRtsp() {
    if (m_fd >= 0) {
        close(m_fd);
    }
}

bool RawRtsp::Connect(int port) {
    m_fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return m_fd >= 0 && connect(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
}

bool RawRtsp::Send(const std::string& method, const std::string& url, const std::string& extra) {
    // `extra` must be whole header lines ending in CRLF; the last "\r\n" here is the blank line
    // that ends the request.
    const std::string request = method + " " + url + " RTSP/1.0\r\nCSeq: " + std::to_string(++m_cseq) +
                                "\r\nRequire: www.onvif.org/ver20/backchannel\r\n" + extra + "\r\n";
    // MSG_NOSIGNAL turns a write to a closed peer into an error instead of a SIGPIPE that would
    // end the test process. A partial send counts as failure.
    return send(m_fd, request.data(), request.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(request.size());
}

ReadResult RawRtsp::Fill(std::chrono::steady_clock::time_point deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
        return ReadResult::Timeout;
    }
    pollfd pfd{m_fd, POLLIN, 0};
    if (poll(&pfd, 1, static_cast<int>(left.count())) <= 0) {
        return ReadResult::Timeout;
    }
    char chunk[8192];
    const ssize_t n = recv(m_fd, chunk, sizeof chunk, 0);
    // Zero is the peer's orderly end, a negative value an error such as a reset; both count as
    // closed.
    if (n <= 0) {
        return ReadResult::Closed;
    }
    m_buffer.append(chunk, static_cast<std::size_t>(n));
    return ReadResult::Answer;
}

void RawRtsp::SkipFrames() {
    while (m_buffer.size() >= 4 && m_buffer[0] == '$') {
        // Byte 1 is the channel, bytes 2 and 3 the payload length, high byte first: 0x00 0xAC
        // gives 172, so 176 bytes go. The casts keep bytes above 0x7F from turning negative.
        const std::size_t length = (static_cast<unsigned char>(m_buffer[2]) << 8) | static_cast<unsigned char>(m_buffer[3]);
        if (m_buffer.size() < 4 + length) {
            return;
        }
        m_buffer.erase(0, 4 + length);
        ++m_frames;
        m_lastData = std::chrono::steady_clock::now();
    }
}

ReadResult RawRtsp::Read(RtspAnswer& answer, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (true) {
        SkipFrames();
        // An incomplete frame keeps its '$' at the head, so nothing is parsed until Fill has
        // brought the rest.
        if (!m_buffer.empty() && m_buffer[0] != '$') {
            const std::size_t end = m_buffer.find("\r\n\r\n");
            if (end != std::string::npos) {
                answer = RtspAnswer();
                std::size_t lineEnd = m_buffer.find("\r\n");
                const std::string status = m_buffer.substr(0, lineEnd);
                // In "RTSP/1.0 200 OK" the code starts at index 9; a shorter status line gives 0.
                answer.code = status.size() > 12 ? std::atoi(status.c_str() + 9) : 0;
                std::size_t at = lineEnd + 2;
                while (at < end) {
                    lineEnd = m_buffer.find("\r\n", at);
                    const std::string line = m_buffer.substr(at, lineEnd - at);
                    const std::size_t colon = line.find(':');
                    if (colon != std::string::npos) {
                        std::string name = line.substr(0, colon);
                        std::transform(name.begin(), name.end(), name.begin(),
                                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
                        std::string value = line.substr(colon + 1);
                        value.erase(0, value.find_first_not_of(' '));
                        answer.headers[name] = value;
                    }
                    at = lineEnd + 2;
                }
                const std::size_t length =
                    answer.headers.count("content-length") ? std::strtoul(answer.headers["content-length"].c_str(), nullptr, 10) : 0;
                // While the body is incomplete nothing is erased, and the headers are parsed again
                // after the next Fill.
                if (m_buffer.size() >= end + 4 + length) {
                    answer.body = m_buffer.substr(end + 4, length);
                    m_buffer.erase(0, end + 4 + length);
                    return ReadResult::Answer;
                }
            }
        }
        const ReadResult more = Fill(deadline);
        if (more != ReadResult::Answer) {
            return more;
        }
    }
}

ReadResult RawRtsp::Drain(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (true) {
        SkipFrames();
        if (!m_buffer.empty() && m_buffer[0] != '$') {
            m_buffer.clear();  // an answer nobody waits for
        }
        const ReadResult more = Fill(deadline);
        if (more != ReadResult::Answer) {
            return more;
        }
    }
}

}  // namespace testcam_test
