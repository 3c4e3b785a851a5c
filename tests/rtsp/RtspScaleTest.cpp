// A broadcast at scale over real connections: test camera processes (voxlane-testcam) on
// 127.0.0.1 serve the devices, the component bound to the RTSP platform broadcasts to all of
// them. A tenth of the devices fail to start (each of the start faults in turn), a twentieth are
// cut mid-broadcast, and one camera process is killed while it talks. Every device's listener
// must hear exactly one end of its session (a failed start result with its fault's code, an
// interruption, or a stop result); nothing may stay open at the surviving cameras
// (connections and sessions in their status) nor at the platform; and no call of the
// application's thread may wait on the network (each returns well before the shortest time-out
// a device could make it wait).
//
// 1,000 devices by default (VOXLANE_RTSP_SCALE_DEVICES sets another count, 200 at the least);
// 200 under the sanitizers, where the cameras run instrumented too. The long stress run (make
// test-long, VOXLANE_RTSP_STRESS_SECONDS) repeats broadcasts for that long and checks that the
// resident memory and the heap in use stay flat.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <malloc.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "TestCamProcess.h"
#include "TestSupport.h"
#include "TestSync.h"
#include "rtsp/RtspPlatform.h"
#include "voxlane/Voxlane.h"

extern char** environ;

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define VOXLANE_TEST_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define VOXLANE_TEST_SANITIZED 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define VOXLANE_TEST_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VOXLANE_TEST_ASAN 1
#endif
#endif
#if VOXLANE_TEST_SANITIZED
// The sanitizers' allocator interface (its header is not installed with every compiler).
extern "C" size_t __sanitizer_get_current_allocated_bytes(void);
#endif

namespace {

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr int kDefaultDevices = 200;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
constexpr int kDefaultDevices = 200;
#else
constexpr int kDefaultDevices = 1000;
#endif
#else
constexpr int kDefaultDevices = 1000;
#endif

using Clock = std::chrono::steady_clock;
constexpr int kHandshakeTimeoutMs = 4000;  // the shortest wait a device can impose on a call
constexpr int kCameraProcesses = 5;

int DeviceCount() {
    const char* psz = std::getenv("VOXLANE_RTSP_SCALE_DEVICES");
    const int n = psz ? std::atoi(psz) : kDefaultDevices;
    return n >= 2 * kCameraProcesses * 20 ? n : 2 * kCameraProcesses * 20;
}

bool WaitUntil(const std::function<bool()>& fnDone, std::chrono::milliseconds timeout) {
    return tesk_test::WaitPolling(fnDone, timeout, std::chrono::milliseconds(20));
}

// The heap in use, in MB: malloc's own count (arenas and mapped blocks), or under a sanitizer,
// whose allocator malloc's count does not see, the sanitizer's count of the bytes allocated.
double HeapInUseMb() {
#if VOXLANE_TEST_SANITIZED
    return double(__sanitizer_get_current_allocated_bytes()) / (1024.0 * 1024.0);
#else
    const struct mallinfo2 info = mallinfo2();
    return double(info.uordblks + info.hblkhd) / (1024.0 * 1024.0);
#endif
}

double ResidentMb() {
    std::ifstream in("/proc/self/statm");
    long nSize = 0, nResident = 0;
    in >> nSize >> nResident;
    return double(nResident) * double(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

// A test camera process whose event lines go to a file, not into this process: the helper's
// TestCamProcess keeps every line it printed (seven per session), which is this test's own memory
// growing with the broadcasts the long run measures. Started on port 0 (its `ready port=N` read
// from the file, bounded), stopped by its own pid: SIGTERM, a bounded wait, SIGKILL last.
class QuietCamera {
public:
    ~QuietCamera() { Stop(); }
    bool Start(std::vector<std::string> vecArgs, const std::string& strOutput, std::string* pError) {
        vecArgs.insert(vecArgs.begin(), testcam_support::TestCamBinary());
        vecArgs.push_back("--port");
        vecArgs.push_back("0");
        std::vector<char*> vecArgv;
        for (std::string& str : vecArgs) vecArgv.push_back(str.data());
        vecArgv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, strOutput.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
        // The camera program's own findings under ThreadSanitizer are its own tests' business
        // (tests/testcam): here a report of its must not end it in the middle of the broadcast.
        std::vector<std::string> vecEnv;
        for (char** p = environ; *p != nullptr; ++p) {
            if (std::strncmp(*p, "TSAN_OPTIONS=", 13) != 0) vecEnv.push_back(*p);
        }
        const char* pszTsan = std::getenv("TSAN_OPTIONS");
        vecEnv.push_back(std::string("TSAN_OPTIONS=") + (pszTsan ? pszTsan : "") + ":report_bugs=0:halt_on_error=0");
        std::vector<char*> vecEnvp;
        for (std::string& str : vecEnv) vecEnvp.push_back(str.data());
        vecEnvp.push_back(nullptr);
        const int nError = posix_spawn(&m_pid, vecArgv[0], &actions, nullptr, vecArgv.data(), vecEnvp.data());
        posix_spawn_file_actions_destroy(&actions);
        if (nError != 0) {
            m_pid = -1;
            *pError = "cannot start " + vecArgs[0];
            return false;
        }
        const bool bReady = WaitUntil(
            [&] {
                std::ifstream in(strOutput);
                std::string strLine;
                while (std::getline(in, strLine)) {
                    if (strLine.rfind("ready port=", 0) == 0) m_nPort = std::atoi(strLine.c_str() + 11);
                }
                return m_nPort > 0;
            },
            std::chrono::seconds(30));
        if (!bReady) {
            *pError = "the camera did not say ready (" + strOutput + ")";
            Stop();
        }
        return bReady;
    }
    std::string Url(const std::string& strName) const {
        return "rtsp://127.0.0.1:" + std::to_string(m_nPort) + "/" + strName;
    }
    bool Running() const { return m_pid > 0; }
    int Kill() { return End(SIGKILL, std::chrono::seconds(10)); }
    int Stop() { return m_pid > 0 ? End(SIGTERM, std::chrono::seconds(10)) : -1; }

private:
    int End(int nSignal, std::chrono::milliseconds timeout) {
        if (m_pid <= 0) return -1;
        ::kill(m_pid, nSignal);
        int nStatus = 0;
        const auto until = Clock::now() + timeout;
        pid_t nDone = 0;
        while ((nDone = ::waitpid(m_pid, &nStatus, WNOHANG)) == 0 && Clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (nDone == 0) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, &nStatus, 0);
        }
        m_pid = -1;
        return WIFEXITED(nStatus) ? WEXITSTATUS(nStatus) : 128 + WTERMSIG(nStatus);
    }
    pid_t m_pid = -1;
    int m_nPort = 0;
};

// What a device is made to do, and how its session must end.
enum class Fate { Talks, FailsToStart, Cut, CameraKilled };

struct Site {
    std::vector<std::unique_ptr<QuietCamera>> vecCameras;
    std::vector<std::string> vecDirs;
    std::vector<Rtsp::RtspDevice> vecDevices;
    std::map<std::string, Fate> mapFate;
    std::map<std::string, int> mapStartCode;  // the start result each device must give
    std::map<std::string, std::string> mapCameraName;  // directory name -> name at its camera
    std::map<std::string, size_t> mapCameraOf;
};

// N devices over kCameraProcesses cameras; the last camera is the one to be killed and has no
// faults of its own. Of the others' devices (four fifths of all), every 8th fails to start (the
// start faults in turn: a tenth of all) and every 16th, offset, is cut 1.5 s after PLAY (a
// twentieth of all).
void MakeSite(int nDevices, const std::string& strRoot, Site* pSite, std::string* pError) {
    struct Fault {
        const char* pszKind;
        int nCode;
    };
    const Fault aStartFaults[] = {{"refuse", Rtsp::RTSP_E_UNREACHABLE},
                                  {"no-backchannel", Rtsp::RTSP_E_NO_BACKCHANNEL},
                                  {"no-common-codec", Rtsp::RTSP_E_NO_CODEC},
                                  {"hang-handshake", Rtsp::RTSP_E_TIMEOUT}};
    const int nPer = nDevices / kCameraProcesses;
    int nIndex = 0, nStartFault = 0;
    for (int k = 0; k < kCameraProcesses; ++k) {
        const bool bDoomed = k == kCameraProcesses - 1;
        const std::string strDir = strRoot + "/cam" + std::to_string(k);
        std::vector<std::string> vecArgs = {"--count", std::to_string(nPer), "--own-audio", "off", "--record", strDir};
        for (int i = 1; i <= nPer; ++i) {
            const std::string strCam = "cam" + std::to_string(i);
            const std::string strName = "k" + std::to_string(k) + strCam;
            Fate fate = bDoomed ? Fate::CameraKilled : Fate::Talks;
            int nCode = 0;
            if (!bDoomed && nIndex % 8 == 0) {
                const Fault& fault = aStartFaults[nStartFault++ % 4];
                vecArgs.push_back("--device");
                vecArgs.push_back(strCam + ",fault=" + fault.pszKind);
                fate = Fate::FailsToStart;
                nCode = fault.nCode;
            } else if (!bDoomed && nIndex % 16 == 4) {
                vecArgs.push_back("--device");
                vecArgs.push_back(strCam + ",fault=close-after:1500");
                fate = Fate::Cut;
            }
            nIndex += bDoomed ? 0 : 1;
            pSite->mapFate[strName] = fate;
            pSite->mapStartCode[strName] = nCode;
            pSite->mapCameraName[strName] = strCam;
            pSite->mapCameraOf[strName] = size_t(k);
        }
        auto pCamera = std::make_unique<QuietCamera>();
        if (!pCamera->Start(vecArgs, strRoot + "/cam" + std::to_string(k) + ".out", pError)) return;
        for (int i = 1; i <= nPer; ++i) {
            Rtsp::RtspDevice device;
            device.name = "k" + std::to_string(k) + "cam" + std::to_string(i);
            device.url = pCamera->Url("cam" + std::to_string(i));
            device.handshakeTimeoutMs = kHandshakeTimeoutMs;
            pSite->vecDevices.push_back(device);
        }
        pSite->vecCameras.push_back(std::move(pCamera));
        pSite->vecDirs.push_back(strDir);
    }
}

// Nothing open at the cameras still running: every device's connections and sessions closed.
bool NothingOpen(const Site& site, std::string* pWhat) {
    for (size_t k = 0; k < site.vecCameras.size(); ++k) {
        if (!site.vecCameras[k]->Running()) continue;
        testcam_support::Status status;
        std::string strError;
        if (!testcam_support::ReadStatus(site.vecDirs[k], status, strError)) {
            *pWhat = strError;
            return false;
        }
        for (const auto& entry : status) {
            if (entry.second.openConnections > 0 || entry.second.openSessions > 0) {
                *pWhat = "camera " + std::to_string(k) + " " + entry.first + ": " +
                         std::to_string(entry.second.openConnections) + " connections, " +
                         std::to_string(entry.second.openSessions) + " sessions open";
                return false;
            }
        }
    }
    return true;
}

// Counts what the component reports and keeps nothing else (the long run's own bookkeeping must
// not grow with the broadcasts it measures).
class CountingListener : public Orvo::IVoxlaneListener {
public:
    int OnTalkStartResult(int retVal, const char*, int, int, int, int, int) override {
        (retVal == 0 ? m_nStarted : m_nFailed)++;
        return 0;
    }
    int OnTalkStopResult(int, const char*, int) override { return End(); }
    int OnTalkTimeout(int, const char*, int) override { return End(); }
    int OnTalkInterrupted(int, int, const char*, int) override { return End(); }
    int End() {
        ++m_nEnded;
        return 0;
    }
    std::atomic<size_t> m_nStarted{0}, m_nFailed{0}, m_nEnded{0};
};

class RtspScaleTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_strRoot = ::testing::TempDir() + "rtsp_scale_" + std::to_string(::getpid());
        ASSERT_EQ(std::system(("mkdir -p '" + m_strRoot + "'").c_str()), 0);
    }
    void TearDown() override {
        if (m_pComponent) m_pComponent->DetachComponent();
        m_platform.reset();
        for (auto& pCamera : m_site.vecCameras) pCamera->Stop();
        std::system(("rm -rf '" + m_strRoot + "'").c_str());
    }
    void Bind(Orvo::IVoxlaneListener* pListener = nullptr) {
        m_platform = std::make_unique<Rtsp::RtspPlatform>();
        std::string strWhat;
        ASSERT_TRUE(m_platform->IsReady(&strWhat)) << strWhat;
        Rtsp::RtspDirectoryError error;
        ASSERT_TRUE(m_platform->SetDirectory(m_site.vecDevices, &error)) << error.Text();
        m_pComponent = m_instance.CreateVoxlaneInstance();
        ASSERT_NE(m_pComponent, nullptr);
        ASSERT_EQ(m_pComponent->Init(m_platform.get()), 0);
        ASSERT_EQ(m_pComponent->AddListen(pListener ? pListener : &m_listener, -1), 0);
    }
    // Times an application call; fails the test when it took as long as a device can make it wait.
    template <typename Fn>
    void Prompt(const char* pszWhat, Fn fn) {
        const auto begun = Clock::now();
        fn();
        const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - begun);
        EXPECT_LT(took.count(), kHandshakeTimeoutMs) << pszWhat << " waited on the network";
        m_maxCallMs = std::max<int64_t>(m_maxCallMs, took.count());
    }
    size_t Count(vtest::EventKind kind) const {
        size_t n = 0;
        for (const auto& event : m_listener.Events()) n += event.kind == kind ? 1 : 0;
        return n;
    }

    std::string m_strRoot;
    Site m_site;
    std::unique_ptr<Rtsp::RtspPlatform> m_platform;
    Orvo::CVoxlaneInstance m_instance;
    Orvo::IVoxlaneComponent* m_pComponent = nullptr;
    vtest::RecordingListener m_listener;
    int64_t m_maxCallMs = 0;
};

TEST_F(RtspScaleTest, BroadcastWithFailuresCutsAndAKilledCameraEndsEverySessionOnce) {
    const int nDevices = DeviceCount();
    std::string strError;
    MakeSite(nDevices, m_strRoot, &m_site, &strError);
    ASSERT_EQ(m_site.vecCameras.size(), size_t(kCameraProcesses)) << strError;
    ASSERT_NO_FATAL_FAILURE(Bind());
    const size_t nAll = m_site.vecDevices.size();
    size_t nFailing = 0, nCut = 0, nKilled = 0;
    for (const auto& entry : m_site.mapFate) {
        nFailing += entry.second == Fate::FailsToStart;
        nCut += entry.second == Fate::Cut;
        nKilled += entry.second == Fate::CameraKilled;
    }
    std::printf("[ devices  ] %zu on %d camera processes: %zu fail to start, %zu cut, %zu on the camera killed\n", nAll,
                kCameraProcesses, nFailing, nCut, nKilled);

    const auto begun = Clock::now();
    Prompt("AddBroadCastCam", [&] {
        for (const auto& device : m_site.vecDevices) ASSERT_EQ(m_pComponent->AddBroadCastCam(device.name.c_str(), 2), 0);
    });
    Prompt("StartBroadCast", [&] { ASSERT_EQ(m_pComponent->StartBroadCast(0x1234, 0, 0), 0); });
    ASSERT_TRUE(WaitUntil([&] { return Count(vtest::EventKind::Start) >= nAll; }, std::chrono::seconds(90)))
        << Count(vtest::EventKind::Start) << " of " << nAll << " start results";
    const double dStartS = std::chrono::duration<double>(Clock::now() - begun).count();

    // The application's audio while the cut devices go, then one camera dies.
    const auto pfnPush = reinterpret_cast<Rtsp::RtspAudioPushFn>(m_pComponent->GetSdkAudioCallback());
    std::vector<int16_t> frame(160, 1000);
    auto talk = [&](int nFrames) {
        auto next = Clock::now();
        for (int i = 0; i < nFrames; ++i) {
            Prompt("push", [&] { pfnPush(m_platform.get(), frame.data(), int32_t(frame.size())); });
            next += std::chrono::milliseconds(20);
            std::this_thread::sleep_until(next);
        }
    };
    talk(50);
    ASSERT_TRUE(WaitUntil([&] { return Count(vtest::EventKind::Interrupted) >= nCut; }, std::chrono::seconds(30)));
    EXPECT_EQ(m_site.vecCameras.back()->Kill(), 128 + 9);
    talk(25);
    ASSERT_TRUE(
        WaitUntil([&] { return Count(vtest::EventKind::Interrupted) >= nCut + nKilled; }, std::chrono::seconds(30)))
        << Count(vtest::EventKind::Interrupted) << " interruptions of " << nCut + nKilled;
    Prompt("StopBroadCast", [&] { ASSERT_EQ(m_pComponent->StopBroadCast(), 0); });
    const size_t nTalking = nAll - nFailing - nCut - nKilled;
    ASSERT_TRUE(WaitUntil([&] { return Count(vtest::EventKind::Stop) >= nTalking; }, std::chrono::seconds(30)))
        << Count(vtest::EventKind::Stop) << " stop results of " << nTalking;

    // Nothing open at the cameras that run, nor at the platform; then no event came late.
    std::string strOpen;
    EXPECT_TRUE(WaitUntil([&] { return NothingOpen(m_site, &strOpen); }, std::chrono::seconds(30))) << strOpen;
    EXPECT_TRUE(WaitUntil([&] { return m_platform->OpenSessions() == 0; }, std::chrono::seconds(10)))
        << m_platform->OpenSessions() << " sessions open at the platform";

    std::map<std::string, std::vector<vtest::ListenerEvent>> mapEvents;
    for (const auto& event : m_listener.Events()) mapEvents[event.cameraid].push_back(event);
    ASSERT_EQ(mapEvents.size(), nAll);
    size_t nWrong = 0;
    for (const auto& entry : mapEvents) {
        const Fate fate = m_site.mapFate[entry.first];
        const std::vector<vtest::ListenerEvent>& vec = entry.second;
        std::string strSeen;
        for (const auto& event : vec) strSeen += std::string(vtest::EventKindName(event.kind)) + "(" + std::to_string(event.retVal) + ") ";
        bool bRight = false;
        switch (fate) {
            case Fate::FailsToStart:
                bRight = vec.size() == 1 && vec[0].kind == vtest::EventKind::Start &&
                         vec[0].retVal == m_site.mapStartCode[entry.first];
                break;
            case Fate::Cut:
            case Fate::CameraKilled:
                // The connection gone: a disconnect when the loop reads its end first, a talk
                // exception when the pacer's next packet finds it reset first (seen under
                // AddressSanitizer); either way one interruption.
                bRight = vec.size() == 2 && vec[0].kind == vtest::EventKind::Start && vec[0].retVal == 0 &&
                         vec[1].kind == vtest::EventKind::Interrupted &&
                         (vec[1].retVal == Rtsp::RTSP_E_CLOSED || vec[1].retVal == Rtsp::RTSP_E_SEND);
                break;
            case Fate::Talks:
                bRight = vec.size() == 2 && vec[0].kind == vtest::EventKind::Start && vec[0].retVal == 0 &&
                         vec[1].kind == vtest::EventKind::Stop && vec[1].retVal == 0;
                break;
        }
        if (!bRight && ++nWrong <= 10) ADD_FAILURE() << entry.first << " heard " << strSeen;
    }
    EXPECT_EQ(nWrong, 0u);
    std::printf("[ measured ] all %zu started or failed in %.2f s; the application's longest call %lld ms\n", nAll, dStartS,
                static_cast<long long>(m_maxCallMs));
}

// make test-long: broadcasts one after another for VOXLANE_RTSP_STRESS_SECONDS (at least six),
// the resident memory and the heap in use after each. Flat: after a warm-up of three broadcasts,
// the heap in use grows by at most 64 bytes per session started, and the resident memory's
// highest in the last third is within 2 MB of its highest in the first (not checked under
// AddressSanitizer, whose quarantine holds freed memory).
TEST_F(RtspScaleTest, RepeatedBroadcastsKeepResidentMemoryFlat) {
    const char* pszSeconds = std::getenv("VOXLANE_RTSP_STRESS_SECONDS");
    if (pszSeconds == nullptr) GTEST_SKIP() << "the long stress run (make test-long) sets VOXLANE_RTSP_STRESS_SECONDS";
    const double dSeconds = std::atof(pszSeconds);
    const int nDevices = std::min(DeviceCount(), 200);
    std::string strError;
    MakeSite(nDevices, m_strRoot, &m_site, &strError);
    ASSERT_EQ(m_site.vecCameras.size(), size_t(kCameraProcesses)) << strError;
    // The killed camera's devices talk here as any other: nothing is killed in this run.
    CountingListener counting;
    ASSERT_NO_FATAL_FAILURE(Bind(&counting));
    const auto pfnPush = reinterpret_cast<Rtsp::RtspAudioPushFn>(m_pComponent->GetSdkAudioCallback());
    std::vector<int16_t> frame(160, 1000);
    std::vector<double> vecResident;
    vecResident.reserve(100000);
    std::vector<double> vecHeap;
    vecHeap.reserve(100000);
    const size_t nAll = m_site.vecDevices.size();
    const auto until = Clock::now() + std::chrono::duration<double>(dSeconds);
    int nBroadcasts = 0;
    while (Clock::now() < until || nBroadcasts < 6) {
        for (const auto& device : m_site.vecDevices) ASSERT_EQ(m_pComponent->AddBroadCastCam(device.name.c_str(), 2), 0);
        ASSERT_EQ(m_pComponent->StartBroadCast(0x1234, 0, 0), 0);
        const size_t nRound = size_t(nBroadcasts + 1);
        ASSERT_TRUE(WaitUntil([&] { return counting.m_nStarted + counting.m_nFailed >= nRound * nAll; },
                              std::chrono::seconds(60)));
        for (int i = 0; i < 10; ++i) {
            pfnPush(m_platform.get(), frame.data(), int32_t(frame.size()));
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        ASSERT_EQ(m_pComponent->StopBroadCast(), 0);
        // Every session of this broadcast ended: an end heard for each that started.
        ASSERT_TRUE(WaitUntil([&] { return counting.m_nEnded >= counting.m_nStarted && m_platform->OpenSessions() == 0; },
                              std::chrono::seconds(60)));
        ASSERT_EQ(counting.m_nFailed, nRound * size_t(nDevices / 10));
        ++nBroadcasts;
        vecResident.push_back(ResidentMb());
        vecHeap.push_back(HeapInUseMb());
    }
    ASSERT_GE(vecResident.size(), 6u);
    const size_t nThird = (vecResident.size() - 3) / 3;
    const double dFirst = *std::max_element(vecResident.begin() + 3, vecResident.begin() + 3 + long(nThird));
    const double dLast = *std::max_element(vecResident.end() - long(nThird), vecResident.end());
    std::string strSeries;
    for (size_t i = 0; i < vecResident.size(); ++i) {
        char sz[48];
        std::snprintf(sz, sizeof(sz), " %.1f/%.1f", vecResident[i], vecHeap[i]);
        strSeries += sz;
    }
    std::printf("[ measured ] %d broadcasts to %zu devices in %.0f s: resident %.1f MB after the warm-up, %.1f MB at the end;"
                " after each, resident/heap in use (MB):%s\n",
                nBroadcasts, m_site.vecDevices.size(), dSeconds, dFirst, dLast, strSeries.c_str());
#if VOXLANE_TEST_ASAN
    // AddressSanitizer keeps freed blocks in its quarantine (256 MB by default) before it reuses
    // them: the resident memory grows until the quarantine is full whatever the program does. The
    // heap in use (below) is what tells a leak here.
    std::printf("[ measured ] the resident memory is not checked under AddressSanitizer (its quarantine)\n");
#else
    EXPECT_LE(dLast - dFirst, 2.0);
#endif
    const double dSessions = double(vecHeap.size() - 3) * double(nAll - size_t(nDevices / 10));
    const double dHeapPerSession = (vecHeap.back() - vecHeap[2]) * 1024.0 * 1024.0 / dSessions;
    std::printf("[ measured ] heap in use grew %.0f bytes per session started after the warm-up\n", dHeapPerSession);
    EXPECT_LE(dHeapPerSession, 64.0);
}

}  // namespace
