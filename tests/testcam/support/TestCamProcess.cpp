/*
 * Spawns a camera process with its output on two pipes, gathers that output on a reader thread,
 * and parses the JSON, CSV and WAV files a test examines afterwards. Start() creates the pipes,
 * the child and the thread, then waits on the lines the thread publishes under the mutex. Stop()
 * signals and reaps the child before joining the thread, which ends once both pipes are closed.
 * The file readers are free functions that keep no state and report failures through an error
 * string.
 */
#include "TestCamProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>

extern char** environ;

namespace testcam_support {

std::string TestCamBinary() {
    return VOXLANE_TESTCAM_BINARY;
}

TestCamProcess::~TestCamProcess() {
    // A std::thread destroyed while joinable terminates the program, so the reader has to be
    // joined here even when a test returns early.
    Stop();
}

bool TestCamProcess::Start(const std::vector<std::string>& args, std::string& error, std::chrono::milliseconds timeout,
                           const std::string& binary) {
    // A camera that exited by itself still counts as running here, because m_pid is reset only in
    // Stop(); call that before starting again.
    if (m_pid > 0) {
        error = "already running";
        return false;
    }
    int out[2];
    int err[2];
    // Close-on-exec keeps these descriptors out of other programs the test process executes; an
    // inherited write end would hold the pipe open after the camera's exit. The dup2 copies made
    // below do survive the exec.
    if (pipe2(out, O_CLOEXEC) != 0) {
        error = std::string("pipe: ") + std::strerror(errno);
        return false;
    }
    if (pipe2(err, O_CLOEXEC) != 0) {
        error = std::string("pipe: ") + std::strerror(errno);
        close(out[0]);
        close(out[1]);
        return false;
    }
    std::vector<std::string> argv{binary};
    argv.insert(argv.end(), args.begin(), args.end());
    argv.push_back("--port");
    argv.push_back("0");
    std::vector<char*> cargv;
    // cargv points into the strings of argv, so argv must not change from here until the spawn has
    // returned.
    for (std::string& a : argv) {
        cargv.push_back(a.data());
    }
    cargv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, err[1], 2);
    pid_t pid = -1;
    const int rc = posix_spawn(&pid, binary.c_str(), &actions, nullptr, cargv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent must drop its write ends, or the reader would never see end of file and the join
    // in Stop() would hang.
    close(out[1]);
    close(err[1]);
    // posix_spawn returns the error number itself, hence strerror(rc) and not errno.
    if (rc != 0) {
        close(out[0]);
        close(err[0]);
        error = "cannot start '" + binary + "': " + std::strerror(rc);
        return false;
    }
    m_pid = pid;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Cleared before the reader starts, so that a ready line left from an earlier run cannot
        // match and give its old port.
        m_lines.clear();
        m_partial.clear();
        m_errors.clear();
        m_outputClosed = false;
    }
    // The thread takes the two read ends by value and closes them itself.
    m_reader = std::thread([this, o = out[0], e = err[0]] { ReadOutput(o, e); });

    std::unique_lock<std::mutex> lock(m_mutex);
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    const std::string prefix = "ready port=";
    while (true) {
        for (const std::string& line : m_lines) {
            if (line.compare(0, prefix.size(), prefix) == 0) {
                // For "ready port=40123" the prefix is 11 characters long, so the number is parsed
                // from "40123".
                m_port = std::atoi(line.c_str() + prefix.size());
                return true;
            }
        }
        // The wait releases the mutex so the reader can add lines. The closed flag is tested after
        // the scan under the same lock, so a last line published along with it has already been
        // examined.
        if (m_outputClosed || m_cv.wait_until(lock, deadline) == std::cv_status::timeout) {
            break;
        }
    }
    error = std::string(m_outputClosed ? "the camera ended before it was ready" : "no ready line in time") +
            "; its stderr: " + m_errors;
    // Stop() joins the reader, which needs this mutex to finish; holding it here would deadlock.
    // The message above is built first because it reads m_errors.
    lock.unlock();
    Stop();
    return false;
}

// Both pipes are drained in one loop, so a camera writing a lot to one of them does not block on a
// full pipe while the other is quiet.
void TestCamProcess::ReadOutput(int outFd, int errFd) {
    pollfd fds[2] = {{outFd, POLLIN, 0}, {errFd, POLLIN, 0}};
    int open = 2;
    char buffer[4096];
    while (open > 0) {
        if (poll(fds, 2, -1) < 0) {
            if (errno == EINTR) {
                continue;
            }
            break;
        }
        for (int i = 0; i < 2; ++i) {
            // Any event leads to a read, not just POLLIN: a hang-up is then seen as a read of 0
            // bytes, after the remaining data.
            if (fds[i].fd < 0 || fds[i].revents == 0) {
                continue;
            }
            const ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
            if (n <= 0) {
                if (n < 0 && errno == EINTR) {
                    continue;
                }
                close(fds[i].fd);
                // poll() ignores negative descriptors, so the other pipe can still be waited on
                // alone.
                fds[i].fd = -1;
                --open;
                continue;
            }
            std::lock_guard<std::mutex> lock(m_mutex);
            if (i == 1) {
                m_errors.append(buffer, static_cast<std::size_t>(n));
                continue;
            }
            m_partial.append(buffer, static_cast<std::size_t>(n));
            std::size_t newline;
            // A read may end anywhere in a line. "ready po" followed by "rt=5" with its newline
            // and then "ab" gives the line "ready port=5" and leaves "ab" in m_partial.
            while ((newline = m_partial.find('\n')) != std::string::npos) {
                m_lines.push_back(m_partial.substr(0, newline));
                m_partial.erase(0, newline + 1);
            }
            m_cv.notify_all();
        }
    }
    std::lock_guard<std::mutex> lock(m_mutex);
    // Text after the last newline becomes a line of its own once the output has ended.
    if (!m_partial.empty()) {
        m_lines.push_back(m_partial);
        m_partial.clear();
    }
    m_outputClosed = true;
    m_cv.notify_all();
}

int TestCamProcess::Kill() {
    if (m_pid <= 0) {
        return -1;
    }
    kill(m_pid, SIGKILL);
    // With a zero timeout, Stop() checks once and otherwise goes straight to a blocking wait. A
    // camera ended by SIGKILL yields 128 + 9 = 137; one that had already exited yields its own
    // exit code.
    return Stop(std::chrono::milliseconds(0));
}

int TestCamProcess::Stop(std::chrono::milliseconds timeout) {
    if (m_pid <= 0) {
        return -1;
    }
    kill(m_pid, SIGTERM);
    int status = 0;
    pid_t done = 0;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    // Bounded: a poll of the child's exit every 5 ms until the deadline.
    while ((done = waitpid(m_pid, &status, WNOHANG)) == 0 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // Zero means the child is still running at the deadline. SIGKILL cannot be caught, so the wait
    // that follows needs no time limit.
    if (done == 0) {
        kill(m_pid, SIGKILL);
        done = waitpid(m_pid, &status, 0);
    }
    // Once reaped, the pid may be reused by the system; forgetting it keeps a later Stop() or
    // Kill() from signalling another process.
    m_pid = -1;
    if (m_reader.joinable()) {
        m_reader.join();
    }
    if (done < 0) {
        return -1;
    }
    if (WIFEXITED(status)) {
        return WEXITSTATUS(status);
    }
    return WIFSIGNALED(status) ? 128 + WTERMSIG(status) : -1;
}

std::string TestCamProcess::Url(const std::string& device) const {
    return "rtsp://127.0.0.1:" + std::to_string(m_port) + "/" + device;
}

std::vector<std::string> TestCamProcess::Lines() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_lines;
}

std::string TestCamProcess::ErrorText() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_errors;
}

std::size_t TestCamProcess::CountLines(const std::string& line) const {
    std::lock_guard<std::mutex> lock(m_mutex);
    std::size_t n = 0;
    for (const std::string& l : m_lines) {
        n += l == line ? 1 : 0;
    }
    return n;
}

bool TestCamProcess::WaitForLine(const std::string& line, std::chrono::milliseconds timeout) const {
    std::unique_lock<std::mutex> lock(m_mutex);
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    std::size_t seen = 0;
    while (true) {
        for (; seen < m_lines.size(); ++seen) {
            if (m_lines[seen] == line) {
                return true;
            }
        }
        // Lines may have arrived while the wait had released the mutex, so those from index seen
        // onward are compared once more before giving up.
        if (m_outputClosed || m_cv.wait_until(lock, deadline) == std::cv_status::timeout) {
            for (; seen < m_lines.size(); ++seen) {
                if (m_lines[seen] == line) {
                    return true;
                }
            }
            return false;
        }
    }
}

bool ReadStatus(const std::string& dir, Status& status, std::string& error) {
    std::ifstream in(dir + "/status.json", std::ios::binary);
    if (!in) {
        error = dir + "/status.json: cannot read it";
        return false;
    }
    // The false argument turns off exceptions: malformed or half-written JSON comes back as a
    // discarded value and is reported as an error.
    const nlohmann::json json = nlohmann::json::parse(in, nullptr, false);
    if (json.is_discarded() || !json.is_object() || !json.contains("devices") || !json["devices"].is_object()) {
        error = dir + "/status.json: not a status file";
        return false;
    }
    // Cleared only after the checks above, so a failed read leaves the caller's previous status in
    // place; WaitForStatus() relies on this.
    status.clear();
    for (const auto& item : json["devices"].items()) {
        const nlohmann::json& d = item.value();
        DeviceStatus s;
        // A counter absent from the file reads as 0.
        auto u = [&d](const char* key) { return d.contains(key) ? d[key].get<uint64_t>() : 0; };
        s.connections = u("connections");
        s.openConnections = u("open_connections");
        s.sessions = u("sessions");
        s.openSessions = u("open_sessions");
        s.plays = u("plays");
        s.teardowns = u("teardowns");
        s.rtpPackets = u("rtp_packets");
        s.rtpLost = u("rtp_lost");
        s.samples = u("samples");
        s.firstRtpMs = d.contains("first_rtp_ms") ? d["first_rtp_ms"].get<int64_t>() : 0;
        s.lastRtpMs = d.contains("last_rtp_ms") ? d["last_rtp_ms"].get<int64_t>() : 0;
        status[item.key()] = s;
    }
    return true;
}

bool WaitForStatus(const std::string& dir, const std::function<bool(const Status&)>& done,
                   std::chrono::milliseconds timeout, Status& status) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    std::string error;
    while (true) {
        // A failed read is simply retried, and its error text is dropped. The file is tried before
        // the clock is looked at, so even a zero timeout gets one attempt.
        if (ReadStatus(dir, status, error) && done(status)) {
            return true;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

bool ReadArrivals(const std::string& dir, std::vector<ArrivalLine>& arrivals, std::string& error) {
    std::ifstream in(dir + "/arrivals.csv");
    std::string line;
    if (!in || !std::getline(in, line) || line != "device,ssrc,seq,rtp_timestamp,arrival_us") {
        error = dir + "/arrivals.csv: missing or not the camera's";
        return false;
    }
    arrivals.clear();
    while (std::getline(in, line)) {
        ArrivalLine a;
        char name[128] = {0};
        unsigned ssrc = 0;
        unsigned seq = 0;
        unsigned ts = 0;
        long long us = 0;
        // The width 127 leaves room for the terminator in name. An empty device name or one over
        // 127 characters fails the match and is reported as a bad line.
        if (std::sscanf(line.c_str(), "%127[^,],%u,%u,%u,%lld", name, &ssrc, &seq, &ts, &us) != 5) {
            error = dir + "/arrivals.csv: bad line '" + line + "'";
            return false;
        }
        a.device = name;
        a.ssrc = ssrc;
        a.seq = static_cast<uint16_t>(seq);
        a.rtpTimestamp = ts;
        a.arrivalUs = us;
        arrivals.push_back(a);
    }
    return true;
}

namespace {

// Little-endian value of up to 4 bytes, built from the highest byte down: 40 1F 00 00 (hex) gives
// 0x1F40 = 8000.
uint32_t Le(const unsigned char* p, int bytes) {
    uint32_t v = 0;
    for (int i = bytes - 1; i >= 0; --i) {
        v = (v << 8) | p[i];
    }
    return v;
}

}  // namespace

bool ReadWav(const std::string& path, WavAudio& audio, std::string& error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = path + ": cannot read it";
        return false;
    }
    const std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (bytes.size() < 12 || std::memcmp(bytes.data(), "RIFF", 4) != 0 || std::memcmp(bytes.data() + 8, "WAVE", 4) != 0) {
        error = path + ": not a WAV file";
        return false;
    }
    audio = WavAudio();
    bool haveFormat = false;
    std::size_t at = 12;
    while (at + 8 <= bytes.size()) {
        const uint32_t size = Le(&bytes[at + 4], 4);
        const std::size_t body = at + 8;
        // Just the first 16 bytes of the format chunk are used; a longer one is stepped over by
        // its full size.
        if (std::memcmp(&bytes[at], "fmt ", 4) == 0 && size >= 16 && body + 16 <= bytes.size()) {
            if (Le(&bytes[body], 2) != 1) {
                error = path + ": not PCM";
                return false;
            }
            audio.channels = static_cast<int>(Le(&bytes[body + 2], 2));
            audio.sampleRate = static_cast<int>(Le(&bytes[body + 4], 4));
            audio.bitsPerSample = static_cast<int>(Le(&bytes[body + 14], 2));
            haveFormat = true;
        } else if (std::memcmp(&bytes[at], "data", 4) == 0) {
            if (!haveFormat || audio.bitsPerSample != 16) {
                error = path + ": no 16-bit format before its data";
                return false;
            }
            const std::size_t available = bytes.size() - body;
            // A header may claim more data than the file holds, so the smaller length counts. In
            // the loop below an odd last byte is dropped: 5 bytes give 2 samples.
            const std::size_t length = size < available ? size : available;
            for (std::size_t i = 0; i + 1 < length; i += 2) {
                audio.samples.push_back(static_cast<int16_t>(Le(&bytes[body + i], 2)));
            }
            return true;
        }
        // Chunks are padded to an even length. One at 12 with 5 bytes of content has its body at
        // 20, so the next begins at 20 + 5 + 1 = 26.
        at = body + size + (size & 1);
    }
    error = path + ": no data chunk";
    return false;
}

double EstimateFrequencyHz(const std::vector<int16_t>& samples, int sampleRate) {
    if (samples.size() < 2 || sampleRate <= 0) {
        return 0.0;
    }
    std::size_t crossings = 0;
    for (std::size_t i = 1; i < samples.size(); ++i) {
        // Zero counts as positive: -3, 0, 4 is one crossing, not two.
        crossings += (samples[i - 1] < 0) != (samples[i] < 0) ? 1 : 0;
    }
    const double seconds = static_cast<double>(samples.size()) / sampleRate;
    // Two crossings make one period: 800 crossings in 8000 samples at 8000 Hz last 1 second and
    // give 400 Hz.
    return static_cast<double>(crossings) / 2.0 / seconds;
}

}  // namespace testcam_support
