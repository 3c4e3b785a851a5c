// TestCamProcess: runs voxlane-testcam for a test. Start() launches it on a free loopback port
// (--port 0) with the test's arguments and waits, bounded, for its `ready port=N` line; its stdout
// and stderr are collected line by line on a reader thread of the object's own. Stop() sends
// SIGTERM to the camera's own pid, waits (bounded) for its exit, and sends SIGKILL only if it did
// not end in time; the destructor stops it too. Linux only (posix_spawn, pipes, signals).
//
// Threading: one test thread drives the object; Lines(), WaitForLine() and ErrorText() may be
// called from any thread while the camera runs.
//
// Beside it: ReadStatus()/WaitForStatus() read DIR/status.json, ReadWav() reads a recording, and
// EstimateFrequencyHz() gives a tone's frequency by its zero crossings.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "testcam/DeviceCounters.h"

namespace testcam_support {

// The voxlane-testcam binary this build made (its path is compiled in).
std::string TestCamBinary();

class TestCamProcess {
public:
    TestCamProcess() = default;
    ~TestCamProcess();
    TestCamProcess(const TestCamProcess&) = delete;
    TestCamProcess& operator=(const TestCamProcess&) = delete;

    // Starts `binary args... --port 0`; true once `ready port=N` came within `timeout`. On false
    // `error` says why (the camera's stderr included) and the process is stopped.
    bool Start(const std::vector<std::string>& args, std::string& error,
               std::chrono::milliseconds timeout = std::chrono::seconds(10),
               const std::string& binary = TestCamBinary());
    // SIGTERM, then up to `timeout` for the exit, then SIGKILL. Returns the exit code (0: a clean
    // end), 128+signal if a signal ended it, -1 if it was not running.
    int Stop(std::chrono::milliseconds timeout = std::chrono::seconds(5));
    // SIGKILL at once (a camera that dies), then its exit collected: 128+9, or -1 if not running.
    int Kill();

    bool Running() const { return m_pid > 0; }
    pid_t Pid() const { return m_pid; }
    int Port() const { return m_port; }
    // rtsp://127.0.0.1:PORT/NAME
    std::string Url(const std::string& device) const;

    // Every stdout line so far (without its newline), in order.
    std::vector<std::string> Lines() const;
    // Everything written on stderr so far.
    std::string ErrorText() const;
    // True once a stdout line equal to `line` was printed (at any time since the start).
    bool WaitForLine(const std::string& line, std::chrono::milliseconds timeout) const;
    // How many stdout lines equal `line`.
    std::size_t CountLines(const std::string& line) const;

private:
    void ReadOutput(int outFd, int errFd);

    pid_t m_pid = -1;
    int m_port = 0;
    std::thread m_reader;
    mutable std::mutex m_mutex;
    mutable std::condition_variable m_cv;
    std::vector<std::string> m_lines;  // guarded by m_mutex
    std::string m_partial;             // guarded by m_mutex
    std::string m_errors;              // guarded by m_mutex
    bool m_outputClosed = false;       // guarded by m_mutex
};

// One device's line of status.json.
using DeviceStatus = testcam::DeviceCounters;
using Status = std::map<std::string, DeviceStatus>;

// Reads DIR/status.json; false (with `error`) if it is missing or not the camera's format.
bool ReadStatus(const std::string& dir, Status& status, std::string& error);
// Reads DIR/status.json until `done` holds for it or `timeout` passes (checked every 10 ms);
// `status` holds the last one read.
bool WaitForStatus(const std::string& dir, const std::function<bool(const Status&)>& done,
                   std::chrono::milliseconds timeout, Status& status);

// One line of DIR/arrivals.csv (the camera run with --arrivals on): a backchannel RTP packet and
// when it arrived, in microseconds of the system's monotonic clock (std::chrono::steady_clock).
struct ArrivalLine {
    std::string device;
    uint32_t ssrc = 0;
    uint16_t seq = 0;
    uint32_t rtpTimestamp = 0;
    int64_t arrivalUs = 0;
};

// Reads DIR/arrivals.csv (written at each TEARDOWN and at exit); false with `error` if it cannot.
bool ReadArrivals(const std::string& dir, std::vector<ArrivalLine>& arrivals, std::string& error);

struct WavAudio {
    int sampleRate = 0;
    int channels = 0;
    int bitsPerSample = 0;
    std::vector<int16_t> samples;
    double Seconds() const { return sampleRate > 0 ? static_cast<double>(samples.size()) / sampleRate : 0.0; }
};

// Reads a 16-bit PCM WAV file (its fmt and data chunks; the data as long as its header says,
// at most what the file holds). False with `error` if it cannot.
bool ReadWav(const std::string& path, WavAudio& audio, std::string& error);

// A tone's frequency from its zero crossings (a sign change between neighbouring samples counts
// one; a sine of F Hz over T seconds crosses 2*F*T times). 0 for fewer than two samples.
double EstimateFrequencyHz(const std::vector<int16_t>& samples, int sampleRate);

}  // namespace testcam_support
