// The stress test: application threads call every operation with good and bad arguments while
// the live simulated platform answers (refusals, failures, starts never confirmed, exceptions,
// disconnects, stops refused or never answered, latency 0, so results arrive before their
// request returned), a platform thread adds duplicates, results for sessions never given and
// exceptions of every session, the re-get timer runs at its shortest period while threads change
// it, listeners call back in (also with StopBroadCast and the refused AddListen, DeleteListen
// and DetachComponent), a lifecycle thread detaches and binds again, destroys the instance with
// deliveries in flight (also from inside a listener) and starts broadcasts to 10,000 cameras.
//
// Checked while it runs (StressLedger): no listener is called after its DeleteListen or the
// component's DetachComponent returned; every event belongs to a session the platform accepted
// and comes before its end; a session ends at most once. At quiet points (everything stopped,
// the timeouts passed): every session has ended and the run status is 0. At the end: every
// object allocated during the run was freed. A watchdog fails a hang with every thread's stack.
//
// VOXLANE_STRESS_SECONDS sets the length (default 4 s), VOXLANE_STRESS_SEED the seed,
// VOXLANE_STRESS_HANG_SECONDS the watchdog's limit (default 30 s).
#include <chrono>
#include <cstdlib>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "CountingAllocator.h"
#include "StressRun.h"
#include "sim/SimPlatform.h"
#include "tesk/TeskPrintLog.h"
#include "voxlane/Voxlane.h"

namespace {

using Clock = std::chrono::steady_clock;
using vstress::StressRun;

double EnvNumber(const char* pszName, double dDefault) {
    const char* psz = std::getenv(pszName);
    if (psz == nullptr || *psz == '\0') return dDefault;
    const double d = std::atof(psz);
    return d > 0 ? d : dDefault;
}

TEST(Stress, PromisesHoldUnderEveryInterleaving) {
    tesk::TeskPrintLog::instance().SetThreshold(10);  // quiet: the component's error lines are expected here
    const double dSeconds = EnvNumber("VOXLANE_STRESS_SECONDS", 4.0);
    const uint64_t nSeed = static_cast<uint64_t>(EnvNumber("VOXLANE_STRESS_SEED", 1.0));
    const int nHang = static_cast<int>(EnvNumber("VOXLANE_STRESS_HANG_SECONDS", 30.0));

    // A short run first, so that everything made once per process exists before the count.
    {
        // The handle of a refused removal stays for the process, and so does the list of such
        // handles, made with the first.
        Sim::SimPlatform sim;
        Orvo::CVoxlaneInstance instance;
        instance.CreateVoxlaneInstance()->Init(&sim);
        sim.PushResult(Sim::SimRequestKind::RemoveCallback, -8);
        instance.CreateVoxlaneInstance()->DetachComponent();
    }
    { StressRun(0.3, nSeed + 1000, nHang).Run(); }
    // What the test keeps of the run is allocated before the count starts.
    std::string strReport;
    strReport.reserve(4096);
    std::vector<std::string> vecViolations;
    vecViolations.reserve(32);
    const int64_t nBefore = vstress::LiveAllocations();

    uint64_t nViolations = 0, nOrphans = 0;
    {
        StressRun run(dSeconds, nSeed, nHang);
        run.Run();
        strReport.assign(run.Report());
        nViolations = run.m_ledger.ViolationCount();
        for (const std::string& strViolation : run.m_ledger.Violations()) vecViolations.push_back(strViolation);
        nOrphans = run.m_nOrphans.load();
    }
    // A handle the platform kept after a refused removal stays for the process (by design); every
    // other object is freed. A detached teardown thread may still be finishing: its end is awaited.
    const auto deadline = Clock::now() + std::chrono::seconds(10);
    // The violations the test kept were allocated meanwhile.
    const int64_t nKept = static_cast<int64_t>(vecViolations.size());
    int64_t nLeft = vstress::LiveAllocations() - nBefore - static_cast<int64_t>(nOrphans) - nKept;
    while (nLeft != 0 && Clock::now() < deadline) {
        std::this_thread::yield();
        nLeft = vstress::LiveAllocations() - nBefore - static_cast<int64_t>(nOrphans) - nKept;
    }
    std::cout << strReport << "\n";
    for (const std::string& strViolation : vecViolations) ADD_FAILURE() << strViolation;
    EXPECT_EQ(nViolations, 0u) << "seed " << nSeed << ": rerun with VOXLANE_STRESS_SEED=" << nSeed;
    EXPECT_EQ(nLeft, 0) << "objects allocated during the run and never freed";
}

}  // namespace

