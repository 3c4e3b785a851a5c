// The runner's waits and expectations: sleeps, waits for callbacks and sessions, "expect" steps,
// and the failed calls no "expect result" took.
#include "run/Runner.h"

#include <algorithm>

#include "output/ResultText.h"

namespace Console {

// Only a step marked as an expectation moves the held and failed counts and goes out as an Expect
// record. A plain step that held leaves no trace here, and one that failed is printed as a problem
// while the run goes on.
void ConsoleRunner::Expectation(const Step& step, bool bHeld, const std::string& strDetail) {
    ExpectRecord record;
    record.nTimeMs = m_pRecorder->Now();
    record.nLine = step.nLine;
    record.strStep = step.strText;
    record.strFailed = step.strFailed;
    record.bHeld = bHeld;
    // The detail is kept for failures only, so a caller may fill it in before it knows the
    // outcome, as the result and status checks in RunWait do.
    if (!bHeld) record.strDetail = strDetail;
    if (step.bExpect) {
        if (bHeld) {
            ++m_nHeld;
        } else {
            ++m_nFailed;
        }
        m_pOutput->Expect(record);
    } else if (!bHeld) {
        m_pOutput->Problem(record.nTimeMs, (step.nLine > 0 ? "line " + std::to_string(step.nLine) + ": " : "") +
                                               step.strText + ": " + strDetail + " (going on)");
    }
}

// A timeout given on the step wins, 0 included; a negative one means none was given. The default
// then grows with the larger of the devices known so far and the count the step waits for: with 3
// devices and a count of 10 it is worked out for 10.
int64_t ConsoleRunner::TimeoutFor(const Step& step) const {
    if (step.nTimeoutMs >= 0) return step.nTimeoutMs;
    return DefaultTimeoutMs(m_config, std::max<size_t>(m_pRecorder->DeviceCount(), static_cast<size_t>(step.nCount)));
}

std::string ConsoleRunner::TimeoutHint() const {
    return m_config.bCommand ? "; --timeout DUR waits longer" : "; the step's timeout=DUR waits longer";
}

void ConsoleRunner::SettleFailedCall() {
    if (!m_failedCall) return;
    // A copy, because the reset on the next line destroys the step that the message below still
    // needs.
    const Step step = *m_failedCall;
    m_failedCall.reset();
    ++m_nCallsFailed;
    m_pOutput->Problem(m_pRecorder->Now(), Where(step) + step.strText + ": the call failed with " +
                                               ResultText(m_nLastResult.value_or(0)) +
                                               " (an 'expect result' right after it would say it should)");
}

// Returns whether the run goes on: false after a signal, or when the step did not hold and asks to
// abort on failure.
bool ConsoleRunner::RunWait(const Step& step) {
    std::string strDetail;
    bool bHeld = true;
    using Outcome = TalkRecorder::WaitOutcome;
    Outcome outcome = Outcome::Matched;
    switch (step.kind) {
        case StepKind::Sleep:
            outcome = m_pRecorder->Sleep(step.nDurationMs, step.lstFailOn, &strDetail);
            bHeld = outcome == Outcome::Matched;
            // A signal leaves before the failure branch, so that an interrupted sleep is not
            // counted as a failed talk.
            if (outcome == Outcome::Interrupted) break;
            if (!bHeld && !step.bExpect) {
                // A console command's talk ended early: that is a failure of the talk.
                Step failed = step;
                // Marked as an expectation on a copy, so that Expectation adds it to the failed
                // count instead of only printing it.
                failed.bExpect = true;
                Expectation(failed, false, strDetail);
                return !step.bAbortOnFail;
            }
            break;
        case StepKind::WaitEvent:
            outcome =
                m_pRecorder->WaitForEvents(step.nCount, step.lstMatch, step.lstFailOn, TimeoutFor(step), &strDetail);
            bHeld = outcome == Outcome::Matched;
            break;
        case StepKind::WaitSettled:
        case StepKind::WaitEnded:
            outcome = m_pRecorder->WaitSessions(step.kind == StepKind::WaitEnded, TimeoutFor(step), &strDetail);
            bHeld = outcome == Outcome::Matched;
            break;
        case StepKind::ExpectNone: {
            // This looks at what has already come and does not wait. It reads the first matcher
            // only, so the step must carry at least one.
            const size_t nCount = m_pRecorder->CountUntaken(step.lstMatch.front());
            bHeld = nCount == 0;
            if (!bHeld) strDetail = std::to_string(nCount) + " came";
            break;
        }
        case StepKind::ExpectResult:
            // With no earlier call there is no value to compare, and the check fails without
            // reading one.
            bHeld = m_nLastResult && CompareHolds(step.cmp, *m_nLastResult, step.nCompare);
            strDetail = m_nLastResult ? "the call returned " + ResultText(*m_nLastResult)
                                      : "the step before made no call";
            break;
        case StepKind::ExpectStatus: {
            const int64_t nTime = m_pRecorder->Now();
            const int nStatus = m_pComponent->RunStatus();
            // The status call is printed like an operation but leaves m_nLastResult alone, so a
            // later result check still sees the last operation's value.
            Call(nTime, "RunStatus", {}, nStatus);
            bHeld = nStatus == step.nValue;
            strDetail = "RunStatus returned " + std::to_string(nStatus);
            break;
        }
        default:
            return true;
    }
    if (outcome == Outcome::Interrupted) {
        // Neither held nor failed: the operator cut it short.
        ++m_nCancelled;
        m_pOutput->Problem(m_pRecorder->Now(), Where(step) + step.strText + ": cancelled by a signal");
        return false;
    }
    if (step.kind == StepKind::Sleep) return true;
    // The hint is added for a timeout only; a wait that failed for another reason would not be
    // helped by more time.
    if (outcome == Outcome::TimedOut) strDetail += TimeoutHint();
    Expectation(step, bHeld, strDetail);
    return bHeld || !step.bAbortOnFail;
}

}  // namespace Console
