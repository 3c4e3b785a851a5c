// bench_rtsp: a broadcast over real RTSP connections to test cameras on 127.0.0.1, through the
// component bound to the RTSP platform, beside the anchor (one GStreamer pipeline per device,
// encoding its own copy), measured in the same run, in interleaved repetitions. Every run is a
// process of its own (this program again, with --role), so that its threads, memory and CPU
// time are its own; the cameras (voxlane-testcam processes, each started on port 0 and stopped
// by its own pid) serve both and say what arrived. Prints the figures, the goals and whether
// each is met; exits 1 when one is unmet or not measured (--smoke: when one is not measured).
// Linux only.
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <thread>

#include <gst/gst.h>

#include "BenchReport.h"
#include "RtspRun.h"
#include "TestCamProcess.h"

extern char** environ;

namespace {

using namespace rtspbench;

struct Options {
    std::string role;  // empty: the driver
    std::string list;
    std::string cameraPids;  // a,b,c
    std::string statusDirs;  // the cameras' --record folders, comma-separated
    std::string out = "bench-rtsp-results.json";
    std::string delays;  // every packet's delay, appended as CSV ("" none)
    int devices = 1000;
    int cameras = 8;
    int reps = 3;
    double talkSeconds = 4.0;
    bool smoke = false;
};

std::string LoadText() {
    double aLoad[3] = {0, 0, 0};
    getloadavg(aLoad, 3);
    char sz[96];
    std::snprintf(sz, sizeof(sz), "load average %.2f %.2f %.2f", aLoad[0], aLoad[1], aLoad[2]);
    return sz;
}

bool ReadList(const std::string& strPath, std::vector<Device>* pDevices) {
    std::ifstream in(strPath);
    Device device;
    while (in >> device.name >> device.url) pDevices->push_back(device);
    return !pDevices->empty();
}

// Runs this program with --role ROLE; its "result" line's figures (false: it failed).
bool RunChild(const Options& options, const std::string& strRole, RunFigures* pFigures, std::vector<double>* pPushes) {
    int aPipe[2];
    if (pipe(aPipe) != 0) return false;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, aPipe[1], 1);
    posix_spawn_file_actions_addclose(&actions, aPipe[0]);
    std::vector<std::string> vecArgs = {"bench_rtsp", "--role", strRole, "--list", options.list, "--talk",
                                        std::to_string(options.talkSeconds), "--camera-pids", options.cameraPids,
                                        "--status-dirs", options.statusDirs};
    std::vector<char*> vecArgv;
    for (std::string& str : vecArgs) vecArgv.push_back(str.data());
    vecArgv.push_back(nullptr);
    pid_t pid = -1;
    const int nSpawn = posix_spawn(&pid, "/proc/self/exe", &actions, nullptr, vecArgv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(aPipe[1]);
    std::string strOut;
    char szBuffer[4096];
    for (ssize_t n; nSpawn == 0 && (n = read(aPipe[0], szBuffer, sizeof(szBuffer))) > 0;) strOut.append(szBuffer, size_t(n));
    close(aPipe[0]);
    int nStatus = 0;
    if (nSpawn != 0 || waitpid(pid, &nStatus, 0) != pid || !WIFEXITED(nStatus) || WEXITSTATUS(nStatus) != 0) {
        std::fprintf(stderr, "bench_rtsp: the %s run failed\n", strRole.c_str());
        return false;
    }
    std::istringstream lines(strOut);
    std::string strLine;
    while (std::getline(lines, strLine)) {
        if (strLine.rfind("pushes ", 0) == 0) {
            std::istringstream words(strLine.substr(7));
            for (double d; words >> d;) pPushes->push_back(d);
        }
        if (strLine.rfind("result ", 0) != 0) continue;
        std::istringstream words(strLine.substr(7));
        std::string strWord;
        while (words >> strWord) {
            const size_t nEq = strWord.find('=');
            if (nEq != std::string::npos) (*pFigures)[strWord.substr(0, nEq)] = std::atof(strWord.c_str() + nEq + 1);
        }
        return true;
    }
    return false;
}

struct Cameras {
    std::vector<std::unique_ptr<testcam_support::TestCamProcess>> vecProcesses;
    std::vector<std::string> vecDirs;
    std::vector<Device> vecDevices;
    std::vector<size_t> vecCameraOf;  // per device: its camera process
};

// Every device's status, by the directory's name (k<camera>cam<i>); false if a status is unreadable.
bool ReadAll(const Cameras& cameras, std::map<std::string, testcam_support::DeviceStatus>* pStatus) {
    pStatus->clear();
    for (size_t k = 0; k < cameras.vecDirs.size(); ++k) {
        testcam_support::Status status;
        std::string strError;
        if (!testcam_support::ReadStatus(cameras.vecDirs[k], status, strError)) return false;
        for (const auto& entry : status) (*pStatus)["k" + std::to_string(k) + entry.first] = entry.second;
    }
    return true;
}

// Waits (bounded) until nothing is open at the cameras; the status then.
bool WaitClosed(const Cameras& cameras, std::map<std::string, testcam_support::DeviceStatus>* pStatus) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    for (;;) {
        bool bOpen = !ReadAll(cameras, pStatus);
        for (const auto& entry : *pStatus) bOpen = bOpen || entry.second.openSessions > 0 || entry.second.openConnections > 0;
        if (!bOpen) return true;
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

double Percentile(std::vector<double> vec, double dQ) {
    if (vec.empty()) return std::nan("");
    std::sort(vec.begin(), vec.end());
    return vec[std::min(vec.size() - 1, size_t(dQ * double(vec.size())))];
}

// One run measured: the child's figures, and what the cameras saw of it (frames lost, latency
// from the last push to the last packet's arrival, what stayed open).
bool Measure(const Options& options, const Cameras& cameras, const std::string& strRole, int nRep, bench::Report* pReport) {
    std::map<std::string, testcam_support::DeviceStatus> before, after;
    if (!WaitClosed(cameras, &before)) {
        std::fprintf(stderr, "bench_rtsp: sessions still open at the cameras before the %s run\n", strRole.c_str());
    }
    RunFigures figures;
    std::vector<double> vecPushes;
    const std::string strLoad = LoadText();
    const double dBegunMs = SteadyMs();
    if (!RunChild(options, strRole, &figures, &vecPushes)) return false;
    const bool bClosed = WaitClosed(cameras, &after);
    // Each packet's delay: the k-th packet a device received in this run carries the k-th frame.
    // The goal's figures are those of the steady window (the frames from windowSkipSeconds on, the
    // window of the CPU, memory and allocation figures); the whole talk's are shown beside them:
    // its first frames wait behind what the cameras (on this machine) do when a thousand sessions'
    // first packets come at once.
    const size_t nSkip = size_t(RunSettings().windowSkipSeconds * 50);
    std::vector<double> vecLatency, vecLatencyAll;
    std::map<std::string, std::vector<int64_t>> mapArrivals;
    for (size_t k = 0; k < cameras.vecDirs.size(); ++k) {
        std::vector<testcam_support::ArrivalLine> vecLines;
        std::string strError;
        if (!testcam_support::ReadArrivals(cameras.vecDirs[k], vecLines, strError)) continue;
        for (const auto& line : vecLines) {
            if (double(line.arrivalUs) / 1000.0 >= dBegunMs) mapArrivals["k" + std::to_string(k) + line.device].push_back(line.arrivalUs);
        }
    }
    size_t nDevicesTimed = 0;
    for (auto& entry : mapArrivals) {
        std::sort(entry.second.begin(), entry.second.end());
        if (entry.second.size() != vecPushes.size()) continue;  // a frame lost: counted below, not timed
        ++nDevicesTimed;
        for (size_t i = 0; i < vecPushes.size(); ++i) {
            const double dDelay = double(entry.second[i]) / 1000.0 - vecPushes[i];
            vecLatencyAll.push_back(dDelay);
            if (i >= nSkip) vecLatency.push_back(dDelay);
        }
    }
    if (!options.delays.empty()) {
        // role,rep,device,frame,push_ms,arrival_ms: one line per packet of a device that got every frame.
        std::ofstream out(options.delays, std::ios::app);
        for (const auto& entry : mapArrivals) {
            if (entry.second.size() != vecPushes.size()) continue;
            for (size_t i = 0; i < vecPushes.size(); ++i)
                out << strRole << ',' << nRep << ',' << entry.first << ',' << i << ',' << std::fixed << vecPushes[i] << ','
                    << double(entry.second[i]) / 1000.0 << '\n';
        }
    }
    const double dFrames = figures["frames_pushed"];
    double dLost = 0, dRtpLost = 0;
    for (const Device& device : cameras.vecDevices) {
        const auto& b = before[device.name];
        const auto& a = after[device.name];
        const double dReceived = double(a.samples - b.samples) / 160.0;
        dLost += std::max(0.0, dFrames - dReceived);
        dRtpLost += double(a.rtpLost - b.rtpLost);
    }
    const std::string strP = "rtsp." + strRole + ".";
    for (const char* pszName : {"start_ms.1", "stop_ms.1", "start_ms.n", "stop_ms.n", "cpu_seconds_per_device_second",
                                "threads", "resident_added_per_device_bytes", "allocations_per_frame_per_device",
                                "cpu_ms_during_start", "cameras_cpu_ms_during_start", "frames_dropped", "open_sessions_after",
                                "drain_ms", "packets_sent", "cameras_cpu_ms_during_stop", "open_files",
                                "cameras_cores_during_window"}) {
        auto it = figures.find(pszName);
        if (it != figures.end() && it->second >= 0) pReport->Add(strP + pszName, nRep, it->second);
    }
    if (figures.count("threads")) pReport->Add(strP + "threads_per_device", nRep, figures["threads"] / figures["devices"]);
    if (nDevicesTimed == cameras.vecDevices.size()) {
        pReport->Add(strP + "latency_p50_ms", nRep, Percentile(vecLatency, 0.50));
        pReport->Add(strP + "latency_p99_ms", nRep, Percentile(vecLatency, 0.99));
        pReport->Add(strP + "latency_whole_talk_p50_ms", nRep, Percentile(vecLatencyAll, 0.50));
        pReport->Add(strP + "latency_whole_talk_p99_ms", nRep, Percentile(vecLatencyAll, 0.99));
    }
    if (dFrames > 0) pReport->Add(strP + "frames_lost", nRep, dLost);
    pReport->Add(strP + "rtp_lost", nRep, dRtpLost);
    pReport->Add(strP + "left_open_at_cameras", nRep, bClosed ? 0 : 1);
    std::fprintf(stderr, "bench_rtsp: rep %d %s: %zu devices, start %.0f ms, stop %.0f ms, %.0f threads, lost %.0f, %s\n",
                 nRep, strRole.c_str(), cameras.vecDevices.size(), figures["start_ms.n"], figures["stop_ms.n"],
                 figures["threads"], dLost, strLoad.c_str());
    return true;
}

int Drive(Options options) {
    rlimit limit{};
    getrlimit(RLIMIT_NOFILE, &limit);
    const rlim_t nSoft = limit.rlim_cur;
    limit.rlim_cur = limit.rlim_max;
    setrlimit(RLIMIT_NOFILE, &limit);
    std::fprintf(stderr, "bench_rtsp: open files limit %llu (soft, raised from %llu to the hard limit)\n",
                 (unsigned long long)limit.rlim_cur, (unsigned long long)nSoft);
    char szDir[] = "/tmp/bench-rtsp-XXXXXX";
    if (mkdtemp(szDir) == nullptr) return 1;
    const std::string strDir = szDir;
    Cameras cameras;
    const int nPer = (options.devices + options.cameras - 1) / options.cameras;
    for (int k = 0, nLeft = options.devices; k < options.cameras && nLeft > 0; ++k, nLeft -= nPer) {
        const int nCount = std::min(nPer, nLeft);
        cameras.vecDirs.push_back(strDir + "/cam" + std::to_string(k));
        auto pCamera = std::make_unique<testcam_support::TestCamProcess>();
        std::string strError;
        if (!pCamera->Start({"--count", std::to_string(nCount), "--own-audio", "off", "--threads", "4", "--arrivals", "on",
                             "--record", cameras.vecDirs.back()},
                            strError, std::chrono::seconds(30))) {
            std::fprintf(stderr, "bench_rtsp: a test camera did not start: %s\n", strError.c_str());
            return 1;
        }
        for (int i = 1; i <= nCount; ++i) {
            cameras.vecDevices.push_back(Device{"k" + std::to_string(k) + "cam" + std::to_string(i),
                                                pCamera->Url("cam" + std::to_string(i))});
        }
        options.cameraPids += (options.cameraPids.empty() ? "" : ",") + std::to_string(pCamera->Pid());
        options.statusDirs += (options.statusDirs.empty() ? "" : ",") + cameras.vecDirs.back();
        cameras.vecProcesses.push_back(std::move(pCamera));
    }
    options.list = strDir + "/devices.txt";
    {
        std::ofstream list(options.list);
        for (const Device& device : cameras.vecDevices) list << device.name << " " << device.url << "\n";
    }
    std::fprintf(stderr, "bench_rtsp: %zu devices on %zu test camera processes, %d repetitions, %s\n",
                 cameras.vecDevices.size(), cameras.vecProcesses.size(), options.reps, LoadText().c_str());
    bench::Report report(options.reps);
    bool bOk = true;
    for (int nRep = 0; nRep < options.reps && bOk; ++nRep) {
        const bool bPlatformFirst = nRep % 2 == 0;
        bOk = Measure(options, cameras, bPlatformFirst ? "platform" : "anchor", nRep, &report) &&
              Measure(options, cameras, bPlatformFirst ? "anchor" : "platform", nRep, &report);
    }
    for (auto& pCamera : cameras.vecProcesses) pCamera->Stop();
    report.Finish([](const std::string& strName) { return strName.rfind("rtsp.", 0) == 0; });
    std::printf("\nRTSP broadcast on loopback: %zu devices on %zu test camera processes, %d repetitions (%s at the end)\n",
                cameras.vecDevices.size(), cameras.vecProcesses.size(), options.reps, LoadText().c_str());
    report.Print(stdout);
    report.Write(options.out);
    std::filesystem::remove_all(strDir);
    // The smoke run proves the bench runs and measures everything; its few devices say nothing of the goals.
    return bOk && report.GoalsNotMeasured() == 0 && (options.smoke || report.GoalsUnmet() == 0) ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string strArg = argv[i];
        auto value = [&]() -> std::string { return i + 1 < argc ? argv[++i] : ""; };
        if (strArg == "--role") options.role = value();
        else if (strArg == "--list") options.list = value();
        else if (strArg == "--camera-pids") options.cameraPids = value();
        else if (strArg == "--status-dirs") options.statusDirs = value();
        else if (strArg == "--out") options.out = value();
        else if (strArg == "--delays") options.delays = value();
        else if (strArg == "--devices") options.devices = std::atoi(value().c_str());
        else if (strArg == "--cameras") options.cameras = std::atoi(value().c_str());
        else if (strArg == "--reps") options.reps = std::atoi(value().c_str());
        else if (strArg == "--talk") options.talkSeconds = std::atof(value().c_str());
        else if (strArg == "--smoke") {
            options.smoke = true;
            options.devices = 6;
            options.cameras = 2;
            options.reps = 1;
            options.talkSeconds = 2.0;
        } else {
            std::fprintf(stderr,
                         "usage: bench_rtsp [--devices N] [--cameras K] [--reps R] [--talk SECONDS] [--smoke] [--out FILE] [--delays CSV]\n");
            return 2;
        }
    }
    if (options.devices < 1 || options.cameras < 1 || options.reps < 1 || options.talkSeconds < 1.5) {
        std::fprintf(stderr, "bench_rtsp: --devices, --cameras, --reps must be 1 or more, --talk 1.5 or more\n");
        return 2;
    }
    if (options.role.empty()) return Drive(options);
    gst_init(nullptr, nullptr);
    RunSettings settings;
    settings.talkSeconds = options.talkSeconds;
    if (!ReadList(options.list, &settings.devices)) return 1;
    std::istringstream pids(options.cameraPids);
    for (std::string strPid; std::getline(pids, strPid, ',');) settings.cameraPids.push_back(std::atoi(strPid.c_str()));
    std::vector<std::string> vecDirs;
    std::istringstream dirs(options.statusDirs);
    for (std::string strDir; std::getline(dirs, strDir, ',');) vecDirs.push_back(strDir);
    settings.fnSamplesAtCameras = [vecDirs]() {
        double dSamples = 0;
        for (const std::string& strDir : vecDirs) {
            testcam_support::Status status;
            std::string strError;
            if (!testcam_support::ReadStatus(strDir, status, strError)) continue;
            for (const auto& entry : status) dSamples += double(entry.second.samples);
        }
        return dSamples;
    };
    if (options.role == "platform") return RunPlatform(settings);
    if (options.role == "anchor") return RunAnchor(settings);
    return 2;
}
