/*
 * Turns the collected figures of a run into the block of text printed at its end. FormatSummary
 * appends its parts in a fixed order: title, header, device rows, total, then the lines that apply
 * only to some runs, and last a single result line. Header and rows line up because both take
 * their widths from kHeads and nIdWidth. The percentiles are read from the samples as they lie, so
 * the caller must have sorted the total's latencies first.
 */
#include "output/SummaryTable.h"

#include <algorithm>
#include <cmath>

#include "text/Text.h"

namespace Console {

namespace {

// Samples of 100, 101 and 130 ms average 110.33 and give "110/130". Without samples the cell is
// "-", so a missing latency is not mistaken for 0 ms.
std::string Latency(const LatencyStats& stats) {
    if (stats.nCount == 0) return "-";
    return std::to_string(std::llround(stats.AverageMs())) + "/" + std::to_string(stats.nMaxMs);
}

}  // namespace

std::string FormatSummary(const SummaryData& summary) {
    static const char* kHeads[] = {"started", "confirmed",   "refused",    "failed", "timed out", "interrupted",
                                   "stopped", "stop failed", "confirm ms", "stop ms"};
    constexpr size_t kColumns = sizeof kHeads / sizeof kHeads[0];
    // Six is the length of "device", so the heading fits above shorter ids. Widths are measured on
    // the escaped id because that is what the row prints, and the cap of 24 keeps one long id from
    // widening every row.
    size_t nIdWidth = 6;
    for (const DeviceStats& stats : summary.lstDevice)
        nIdWidth = std::max(nIdWidth, std::min<size_t>(EscapeText(stats.strDevice).size(), 24));
    // The extra space separates the columns even when a text fills or exceeds its width. For "12"
    // under "started" (7 wide) it writes 7 - 2 + 1 = 6 spaces, 8 characters in all, as many as the
    // heading with its space. The size test comes first because the unsigned subtraction would
    // wrap for a longer text.
    auto right = [](const std::string& strText, size_t nWidth) {
        return strText.size() >= nWidth ? " " + strText : std::string(nWidth - strText.size() + 1, ' ') + strText;
    };
    auto row = [&](const DeviceStats& stats, const std::string& strName) {
        // Cells are matched to headings by index, and the loop below runs to the length of kHeads.
        // A new column therefore needs an entry at the same place in both arrays, or the loop
        // reads past the end of this one.
        const std::string lstCell[] = {
            std::to_string(stats.nStarted), std::to_string(stats.nConfirmed), std::to_string(stats.nRefused),
            std::to_string(stats.nFailed),  std::to_string(stats.nTimedOut),  std::to_string(stats.nInterrupted),
            std::to_string(stats.nStopped), std::to_string(stats.nStopFailed), Latency(stats.confirm),
            Latency(stats.stop)};
        std::string strLine = Pad(EscapeText(strName), nIdWidth);
        for (size_t i = 0; i < kColumns; ++i) strLine += right(lstCell[i], std::string(kHeads[i]).size());
        return strLine + "\n";
    };

    std::string strText = std::string(summary.bInterrupted ? "\nSummary (interrupted)" : "\nSummary") + " after " +
                          FormatSeconds(summary.nElapsedMs) + " of platform time (" +
                          std::to_string(summary.nEvents) +
                          (summary.nEvents == 1 ? " listener callback" : " listener callbacks") +
                          "; latencies avg/max in ms)\n";
    std::string strHead = Pad("device", nIdWidth);
    for (const char* szHead : kHeads) strHead += std::string(" ") + szHead;
    strText += strHead + "\n";
    // Thirty devices are all shown; 31 give 25 rows and a note of 6 more, so the note never stands
    // in for just a row or two.
    const size_t nShown = summary.lstDevice.size() > 30 ? 25 : summary.lstDevice.size();
    for (size_t i = 0; i < nShown; ++i) strText += row(summary.lstDevice[i], summary.lstDevice[i].strDevice);
    if (nShown < summary.lstDevice.size()) {
        strText += "... " + std::to_string(summary.lstDevice.size() - nShown) + " more devices (--json lists all)\n";
    }
    // With exactly one device the total would only repeat its row. With none, the total is the
    // only row.
    if (summary.lstDevice.size() != 1) strText += row(summary.total, "total");
    const LatencyStats& confirm = summary.total.confirm;
    // With ten samples p50 is the 5th smallest and p95 the 10th, which is already the maximum;
    // fewer samples get no percentile line.
    if (confirm.nCount >= 10) {
        strText += "confirm latency: p50 " + std::to_string(confirm.PercentileMs(0.5)) + " ms, p95 " +
                   std::to_string(confirm.PercentileMs(0.95)) + " ms, max " + std::to_string(confirm.nMaxMs) +
                   " ms over " + std::to_string(confirm.nCount) + " confirmations\n";
    }
    const LatencyStats& stop = summary.total.stop;
    if (stop.nCount >= 10) {
        strText += "stop latency: p50 " + std::to_string(stop.PercentileMs(0.5)) + " ms, p95 " +
                   std::to_string(stop.PercentileMs(0.95)) + " ms, max " + std::to_string(stop.nMaxMs) + " ms over " +
                   std::to_string(stop.nCount) + " stops\n";
    }
    if (!summary.bCommand && summary.nExpectHeld + summary.nExpectFailed > 0) {
        strText += "expectations: " + std::to_string(summary.nExpectHeld) + " held, " +
                   std::to_string(summary.nExpectFailed) + " failed\n";
    }
    if (summary.nCallsFailed > 0) {
        strText +=
            "failed calls: " + std::to_string(summary.nCallsFailed) + " (no expectation said they should fail)\n";
    }
    if (summary.nBadLines > 0) strText += "bad lines: " + std::to_string(summary.nBadLines) + " (not run)\n";
    if (summary.nCancelled > 0 && !summary.bInterrupted) {
        strText += "cancelled: " + Plural(static_cast<size_t>(summary.nCancelled), "step", "steps") +
                   " (^C: neither held nor failed)\n";
    }
    // What the command ran, for its verdict.
    const std::string strWhat = summary.strCommand == "broadcast" ? "the broadcast"
                                : summary.strCommand == "d2d"     ? "the device-to-device talk"
                                                                  : "the talk";
    // The order of these branches decides the verdict. Both kinds of interruption come before the
    // look at nExit, so a run that was cut short is reported as interrupted, not as failed or
    // passed.
    if (summary.bInterrupted) {
        strText += "result: interrupted by a signal; what ran was stopped\n";
    } else if (summary.nCancelled > 0) {
        strText += "result: interrupted; a step was cancelled, so the run was not checked whole\n";
    } else if (summary.bCommand && summary.nExit != 0) {
        std::string strWhy;
        const std::pair<int64_t, const char*> lstWhy[] = {{summary.total.nRefused, "refused"},
                                                          {summary.total.nFailed, "failed to start"},
                                                          {summary.total.nTimedOut, "timed out"},
                                                          {summary.total.nInterrupted, "interrupted"},
                                                          {summary.total.nStopFailed, "failed to stop"}};
        // Two refusals and one timeout give "2 refused, 1 timed out". If every count is zero
        // although the exit code is not, the text points to the lines marked X instead.
        for (const auto& why : lstWhy) {
            if (why.first > 0) strWhy += (strWhy.empty() ? "" : ", ") + std::to_string(why.first) + " " + why.second;
        }
        strText += "result: " + strWhat + " failed (" +
                   (strWhy.empty() ? std::string("see the lines marked X") : strWhy) + ")\n";
    } else if (summary.bCommand) {
        strText += summary.strCommand == "talk" ? "result: the talk worked\n" : "result: every talk worked\n";
    } else if (summary.nExit != 0) {
        strText += summary.nBadLines > 0 ? "result: FAILED (bad usage)\n" : "result: FAILED\n";
    } else if (summary.nExpectHeld == 0) {
        // Reached only with exit code 0; a run that checked nothing must not claim that its
        // expectations held.
        strText += "result: no expectations to check; every call worked\n";
    } else {
        strText += "result: every expectation held\n";
    }
    return strText;
}

}  // namespace Console
