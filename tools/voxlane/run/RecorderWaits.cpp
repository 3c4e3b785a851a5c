// The recorder's waits: for callbacks, for the sessions' outcomes, and sleeps; each ends early
// on an interrupt.
#include "run/Recorder.h"

#include <algorithm>
#include <chrono>

#include "text/Text.h"

namespace Console {

namespace {

using Clock = std::chrono::steady_clock;

}  // namespace

// Scans the recorded callbacks from the first, including those that came before the call, and
// sleeps when it has seen them all. nScan and lstFound outlive each sleep, so a callback is
// examined once per call. The deadline is set before locking, so time spent waiting for the mutex
// counts too.
TalkRecorder::WaitOutcome TalkRecorder::WaitForEvents(int nCount, const std::vector<EventMatcher>& lstMatch,
                                                      const std::vector<EventMatcher>& lstFailOn, int64_t nTimeoutMs,
                                                      std::string* pDetail) {
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(RealMs(nTimeoutMs));
    tesk::TeskStdLock lock(&m_mutex);
    std::vector<size_t> lstFound;
    size_t nScan = 0;
    for (;;) {
        if (m_bInterrupted) {
            *pDetail = "interrupted";
            return WaitOutcome::Interrupted;
        }
        for (; nScan < m_lstEvent.size(); ++nScan) {
            if (m_lstTaken[nScan]) continue;
            const ConsoleEvent& event = m_lstEvent[nScan];
            const bool bMatch =
                std::any_of(lstMatch.begin(), lstMatch.end(), [&](const EventMatcher& m) { return m.Matches(event); });
            // A callback that fits both lists counts as a match, since lstFailOn is tried only for
            // those that did not match.
            if (bMatch) {
                lstFound.push_back(nScan);
                if (static_cast<int>(lstFound.size()) == nCount) {
                    // Callbacks are marked only when the full count is there. If 2 are wanted and
                    // 1 came before a timeout, failure or interrupt, that one stays free for a
                    // later wait.
                    for (size_t nIndex : lstFound) m_lstTaken[nIndex] = true;
                    return WaitOutcome::Matched;
                }
                continue;
            }
            const bool bFail = std::any_of(lstFailOn.begin(), lstFailOn.end(),
                                           [&](const EventMatcher& m) { return m.Matches(event); });
            if (bFail) {
                *pDetail = std::string(EventKindName(event.kind)) + " " + event.strDevice + " came at " +
                           FormatSeconds(event.nTimeMs) +
                           (event.kind == EventKind::Timeout ? "" : " with ret=" + std::to_string(event.nRet));
                // The failing callback is not marked as taken, so a later wait with the same
                // lstFailOn meets it again.
                return WaitOutcome::FailedOn;
            }
        }
        // Tested after the scan, so a timeout of 0 still matches callbacks that are already
        // recorded.
        if (Clock::now() >= deadline) {
            *pDetail =
                (nCount > 1 ? "only " + std::to_string(lstFound.size()) + " of " + std::to_string(nCount) + " came"
                            : std::string("did not come")) +
                " within " + FormatSeconds(nTimeoutMs);
            return WaitOutcome::TimedOut;
        }
        // The result is not needed: after a signal, a timeout or a spurious wake, the loop tests
        // everything again.
        lock.WaitUntil(m_cv, deadline);
    }
}

// Like WaitForEvents, it looks at untaken callbacks from the start of the run, so one that came
// before the sleep can end it at once. It takes none. The end is fixed in platform time, so early
// wakes do not lengthen the sleep.
TalkRecorder::WaitOutcome TalkRecorder::Sleep(int64_t nMs, const std::vector<EventMatcher>& lstFailOn,
                                              std::string* pDetail) {
    const int64_t nTarget = Now() + nMs;
    tesk::TeskStdLock lock(&m_mutex);
    size_t nScan = 0;
    for (;;) {
        if (m_bInterrupted) {
            *pDetail = "interrupted";
            return WaitOutcome::Interrupted;
        }
        for (; nScan < m_lstEvent.size(); ++nScan) {
            const ConsoleEvent& event = m_lstEvent[nScan];
            if (m_lstTaken[nScan]) continue;
            for (const EventMatcher& matcher : lstFailOn) {
                if (!matcher.Matches(event)) continue;
                *pDetail = std::string(EventKindName(event.kind)) + " " + event.strDevice + " came at " +
                           FormatSeconds(event.nTimeMs);
                return WaitOutcome::FailedOn;
            }
        }
        const int64_t nLeft = nTarget - Now();
        // Matched here means that the sleep ran its full time. With nMs at 0 the callbacks are
        // still checked once.
        if (nLeft <= 0) return WaitOutcome::Matched;
        // What is left is worked out anew on each pass: 250 platform ms at scale 4 is 62.5, so it
        // waits up to 63 real ms.
        lock.WaitFor(m_cv, std::chrono::milliseconds(std::max<int64_t>(1, RealMs(nLeft))));
    }
}

size_t TalkRecorder::SessionsIn(bool bEnded) const { return bEnded ? m_nNotEnded : m_nPending; }

// Relies on the counters kept by Track, CountEvent and EndSession instead of walking the sessions
// on each wake. With no sessions at all the count is zero and it returns Matched at once.
TalkRecorder::WaitOutcome TalkRecorder::WaitSessions(bool bEnded, int64_t nTimeoutMs, std::string* pDetail) {
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(RealMs(nTimeoutMs));
    tesk::TeskStdLock lock(&m_mutex);
    lock.WaitUntil(m_cv, deadline,
                   [&]() TESK_REQUIRES(m_mutex) { return m_bInterrupted || SessionsIn(bEnded) == 0; });
    // Tested before the interrupt, so a finished run gives Matched even if it was interrupted.
    // WaitForEvents and Sleep test the interrupt first.
    if (SessionsIn(bEnded) == 0) return WaitOutcome::Matched;
    if (m_bInterrupted) {
        *pDetail = "interrupted";
        return WaitOutcome::Interrupted;
    }
    std::string strDevices;
    size_t nListed = 0;
    for (const auto& entry : m_mapSession) {
        const bool bOpen = bEnded ? entry.second.phase != Phase::Ended : entry.second.phase == Phase::Pending;
        if (!bOpen) continue;
        // Names at most five but counts all: with 7 open sessions, five names and ", ..." follow
        // the count of 7. A device with two open sessions is named twice.
        if (nListed++ < 5) strDevices += (strDevices.empty() ? "" : ", ") + entry.second.strDevice;
    }
    if (nListed > 5) strDevices += ", ...";
    *pDetail = Plural(nListed, "session", "sessions") + (bEnded ? " still open" : " still waiting for a start result") +
               " after " + FormatSeconds(nTimeoutMs) + " (" + strDevices + ")";
    return WaitOutcome::TimedOut;
}

// The flag is set under the mutex, so a wait that has just tested it cannot fall asleep and miss
// the signal. It stays set, so later waits also end at once.
void TalkRecorder::Interrupt() {
    {
        tesk::TeskStdGuard lock(&m_mutex);
        m_bInterrupted = true;
    }
    m_cv.notify_all();
}

// No signal is needed, as no wait sleeps until the flag is cleared.
void TalkRecorder::ClearInterrupt() {
    tesk::TeskStdGuard lock(&m_mutex);
    m_bInterrupted = false;
}

bool TalkRecorder::IsInterrupted() const {
    tesk::TeskStdGuard lock(&m_mutex);
    return m_bInterrupted;
}

// Marks nothing, so it can be repeated. It includes callbacks that an unsuccessful wait looked at,
// and those of every listener.
size_t TalkRecorder::CountUntaken(const EventMatcher& matcher) const {
    tesk::TeskStdGuard lock(&m_mutex);
    size_t nCount = 0;
    for (size_t i = 0; i < m_lstEvent.size(); ++i) {
        if (!m_lstTaken[i] && matcher.Matches(m_lstEvent[i])) ++nCount;
    }
    return nCount;
}

}  // namespace Console
