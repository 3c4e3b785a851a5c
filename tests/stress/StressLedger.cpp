/*
 * Books each accepted talk session and records a violation for any event that does not fit it.
 * OnRequest enters a session under the id the platform returned and under its camera; OnHeard
 * finds it again and then counts, ends or objects. Sessions are not erased, so late events can
 * still be matched to them, and epoch numbers tell the current component's sessions from earlier
 * ones. Public members take m_mutex, which is not recursive, so the Locked helpers expect it held
 * already.
 */
#include "StressLedger.h"

#include <sstream>

namespace vstress {

namespace {
// Caps the stored texts, not the count: after 25 violations ViolationCount gives 25 and Violations
// 20 strings.
constexpr size_t kKeptViolations = 20;

const char* HeardName(Heard kind) {
    switch (kind) {
        case Heard::StartOk: return "OnTalkStartResult(0)";
        case Heard::StartFailed: return "OnTalkStartResult(failed)";
        case Heard::Stop: return "OnTalkStopResult";
        case Heard::Timeout: return "OnTalkTimeout";
        case Heard::Interrupted: return "OnTalkInterrupted";
    }
    return "?";
}
}  // namespace

void StressLedger::BeginEpoch() {
    std::lock_guard<std::mutex> lock(m_mutex);
    ++m_nEpoch;
    m_bEpochOpen = true;
}

// The epoch number stays as it is until BeginEpoch, so in between only m_bEpochOpen marks these
// sessions' events as late.
void StressLedger::CloseEpoch() {
    std::lock_guard<std::mutex> lock(m_mutex);
    for (auto& entry : m_mapSessions) {
        Session& session = entry.second;
        if (session.nEpoch == m_nEpoch && !session.bEnded) EndLocked(session, session.bSilent ? "silently" : "by detach");
    }
    m_bEpochOpen = false;
    m_cvEnded.notify_all();
}

void StressLedger::OnRequest(const Sim::SimRequest& request) {
    std::lock_guard<std::mutex> lock(m_mutex);
    // A result of 0 or more is the new session's id; a refused start opens nothing.
    if (request.kind == Sim::SimRequestKind::StartTalk && request.result >= 0) {
        if (m_mapSessions.count(request.result) != 0) {
            ViolationLocked("the platform gave session " + std::to_string(request.result) + " twice");
            return;
        }
        Session session;
        session.strCamera = request.id;
        session.nEpoch = m_nEpoch;
        m_mapSessions.emplace(request.result, session);
        // On a duplicate, emplace keeps the first session, so stop results for that camera still
        // go to it.
        if (!m_mapCamera.emplace(request.id, request.result).second) {
            ViolationLocked("the test used camera " + request.id + " for two sessions");
        }
        ++m_counts.nSessions;
    } else if (request.kind == Sim::SimRequestKind::StopTalk && request.result < 0) {
        auto it = m_mapSessions.find(request.sessionId);
        if (it != m_mapSessions.end() && !it->second.bEnded) {
            it->second.bSilent = true;  // the caller was told
            // True only if OnHeard has never run on this thread. On a thread that has delivered
            // callbacks it stays false, and OnHeard goes on accepting the session's events.
            it->second.bGone = m_setCallbackThreads.count(std::this_thread::get_id()) == 0;
        }
    }
}

void StressLedger::MarkSilentEnd(int32_t nSession) {
    std::lock_guard<std::mutex> lock(m_mutex);
    auto it = m_mapSessions.find(nSession);
    if (it != m_mapSessions.end() && !it->second.bEnded) {
        it->second.bSilent = true;
        it->second.bGone = m_setCallbackThreads.count(std::this_thread::get_id()) == 0;
    }
    // Silent sessions no longer count as open, so a waiter in WaitAllEnded may now be done.
    m_cvEnded.notify_all();
}

void StressLedger::OnHeard(Heard kind, int nRet, const char* pszCamera, int nSession) {
    std::lock_guard<std::mutex> lock(m_mutex);
    ++m_counts.nEvents;
    // Noted before the checks below, so a thread counts as a callback thread even if its event is
    // a violation.
    m_setCallbackThreads.insert(std::this_thread::get_id());
    const std::string strCamera = pszCamera != nullptr ? pszCamera : "(null)";
    std::ostringstream what;
    what << HeardName(kind) << "(ret " << nRet << ", camera " << strCamera << ", session " << nSession << ")";
    if (kind == Heard::Stop) {
        auto itCamera = m_mapCamera.find(strCamera);
        if (itCamera == m_mapCamera.end()) {
            ViolationLocked(what.str() + ": a stop result for a camera never started");
            return;
        }
        // The text in what was built earlier and still shows the id as passed in.
        nSession = itCamera->second;
    }
    auto it = m_mapSessions.find(nSession);
    if (it == m_mapSessions.end()) {
        ViolationLocked(what.str() + ": an event for a session the platform never gave");
        return;
    }
    Session& session = it->second;
    if (session.strCamera != strCamera) {
        ViolationLocked(what.str() + ": the session's camera is " + session.strCamera);
        return;
    }
    // Tested before bEnded because CloseEpoch marks its sessions ended; the other order would
    // report these events as coming after an ordinary end.
    if (session.nEpoch != m_nEpoch || !m_bEpochOpen) {
        ViolationLocked(what.str() + ": heard after its component let go of it");
        return;
    }
    if (session.bEnded) {
        ViolationLocked(what.str() + ": heard after the session ended");
        return;
    }
    if (session.bGone) {
        ViolationLocked(what.str() + ": heard after the session ended silently");
        return;
    }
    switch (kind) {
        case Heard::StartOk: ++m_counts.nConfirmed; break;
        case Heard::StartFailed: EndLocked(session, "start failed"); break;
        // Both cases end the session; -7004 only gets its own line in the tally.
        case Heard::Stop: EndLocked(session, nRet == -7004 ? "stop never answered (-7004)" : "stop result"); break;
        case Heard::Timeout: EndLocked(session, "timeout"); break;
        case Heard::Interrupted: EndLocked(session, "interrupted"); break;
    }
}

// Callers check bEnded first, so each session adds one to mapEnds, where pszHow is the key.
void StressLedger::EndLocked(Session& session, const char* pszHow) {
    session.bEnded = true;
    ++m_counts.mapEnds[pszHow];
    m_cvEnded.notify_all();
}

std::vector<std::pair<int32_t, std::string>> StressLedger::Open() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    std::vector<std::pair<int32_t, std::string>> vecOpen;
    for (const auto& entry : m_mapSessions) {
        const Session& session = entry.second;
        if (session.nEpoch == m_nEpoch && !session.bEnded && !session.bSilent) vecOpen.emplace_back(entry.first, session.strCamera);
    }
    return vecOpen;
}

bool StressLedger::WaitAllEnded(std::chrono::steady_clock::time_point deadline) {
    std::unique_lock<std::mutex> lock(m_mutex);
    // The wait releases m_mutex, so events can still be booked. With no open session it returns
    // true at once, even past the deadline.
    return m_cvEnded.wait_until(lock, deadline, [this] {
        for (const auto& entry : m_mapSessions) {
            const Session& session = entry.second;
            if (session.nEpoch == m_nEpoch && !session.bEnded && !session.bSilent) return false;
        }
        return true;
    });
}

void StressLedger::Violation(const std::string& strWhat) {
    std::lock_guard<std::mutex> lock(m_mutex);
    ViolationLocked(strWhat);
}

void StressLedger::ViolationLocked(const std::string& strWhat) {
    ++m_nViolations;
    if (m_vecViolations.size() < kKeptViolations) m_vecViolations.push_back(strWhat);
}

uint64_t StressLedger::ViolationCount() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_nViolations;
}

std::vector<std::string> StressLedger::Violations() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_vecViolations;
}

StressLedger::Counts StressLedger::GetCounts() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_counts;
}

}  // namespace vstress
