#include "output/TextOutput.h"

#include <algorithm>
#include <cmath>

#include "output/ResultText.h"
#include "text/Text.h"

namespace Console {

namespace {

std::string Stamp(int64_t nTimeMs) {
    std::string strTime = FormatSeconds(nTimeMs);
    if (strTime.size() < 9) strTime.insert(0, 9 - strTime.size(), ' ');
    return strTime;
}

std::string Pad(const std::string& strText, size_t nWidth) {
    return strText.size() >= nWidth ? strText + " " : strText + std::string(nWidth - strText.size(), ' ');
}

std::string Join(const KeyValues& lstValue) {
    std::string strText;
    for (const auto& kv : lstValue) {
        if (!strText.empty()) strText += ' ';
        strText += kv.first == "device" || kv.first == "devices" ? kv.second : kv.first + "=" + kv.second;
    }
    return strText;
}

std::string Latency(const LatencyStats& stats) {
    if (stats.nCount == 0) return "-";
    return std::to_string(std::llround(stats.AverageMs())) + "/" + std::to_string(stats.nMaxMs);
}

}  // namespace

TextOutput::TextOutput(std::FILE* pFile, bool bQuiet, bool bVerbose, bool bProgress)
    : m_writer(pFile), m_bQuiet(bQuiet), m_bVerbose(bVerbose), m_bProgress(bProgress) {}

std::string TextOutput::ClearProgress() const {
    if (m_strProgress.empty()) return std::string();
    return "\r" + std::string(m_strProgress.size(), ' ') + "\r";
}

void TextOutput::WriteLine(const std::string& strLine) {
    m_writer.Write(ClearProgress() + EscapeText(strLine) + "\n" + m_strProgress);
}

void TextOutput::Header(const RunInfo& info) {
    if (m_bQuiet) return;
    std::string strLine = "voxlane " + info.strCommand + (info.strScript.empty() ? "" : " " + info.strScript) +
                          ": simulated platform, seed " + std::to_string(info.nSeed) + ", " +
                          std::to_string(info.nThreads) + " platform threads";
    if (info.dTimeScale != 1.0) {
        char szScale[160];
        std::snprintf(szScale, sizeof szScale, ", time scale %g (the platform clock runs %g times faster)",
                      info.dTimeScale, info.dTimeScale);
        strLine += szScale;
    }
    tesk::TeskStdGuard lock(&m_mutex);
    WriteLine(strLine);
    WriteLine("times are platform seconds since the start; > a call of the console, < a listener callback");
}

void TextOutput::Call(const CallRecord& call) {
    if (m_bQuiet) return;
    std::string strLine = Stamp(call.nTimeMs) + "  > " + Pad(call.strOp, 19) + Join(call.lstArg);
    strLine += (call.lstArg.empty() ? "-> " : " -> ") + std::to_string(call.nResult);
    if (!call.lstOut.empty()) strLine += " (" + Join(call.lstOut) + ")";
    tesk::TeskStdGuard lock(&m_mutex);
    WriteLine(strLine);
}

void TextOutput::Event(const ConsoleEvent& event) {
    if (m_bQuiet) return;
    std::string strLine = Stamp(event.nTimeMs) + "  < " + Pad(EventKindName(event.kind), 19) + event.strDevice;
    if (event.kind != EventKind::StopResult) strLine += " session=" + std::to_string(event.nSession);
    // The component's own codes by name (-7004: a stop the platform never answered).
    if (event.kind != EventKind::Timeout) strLine += " ret=" + ResultText(event.nRet);
    if (event.kind == EventKind::StartResult) {
        strLine += " audio=" + std::to_string(event.nAudioType) + "/" + std::to_string(event.nBitsPerSam) + "/" +
                   std::to_string(event.nSamPerSec);
    }
    strLine += " state=" + std::to_string(event.nState);
    if (event.nListener != 1) strLine += "  [listener " + std::to_string(event.nListener) + "]";
    tesk::TeskStdGuard lock(&m_mutex);
    WriteLine(strLine);
}

void TextOutput::Platform(const PlatformNote& note) {
    if (m_bQuiet) return;
    std::string strLine = Stamp(note.nTimeMs) + "  ! platform: " + note.strWhat + " " + note.strDevice;
    if (note.nSession >= 0) strLine += " session=" + std::to_string(note.nSession);
    strLine += " code=" + std::to_string(note.nCode);
    tesk::TeskStdGuard lock(&m_mutex);
    WriteLine(strLine);
}

void TextOutput::Expect(const ExpectRecord& expect) {
    if (expect.bHeld && (!m_bVerbose || m_bQuiet)) return;
    const std::string strWhere = expect.nLine > 0 ? "line " + std::to_string(expect.nLine) + ": " : "";
    std::string strLine = Stamp(expect.nTimeMs);
    if (expect.bHeld) {
        strLine += "    ok " + strWhere + expect.strStep;
    } else {
        strLine +=
            "  X FAILED " + strWhere + expect.strStep + (expect.strDetail.empty() ? "" : ": " + expect.strDetail);
    }
    tesk::TeskStdGuard lock(&m_mutex);
    WriteLine(strLine);
}

void TextOutput::Echo(int64_t nTimeMs, const std::string& strText) {
    (void)nTimeMs;
    if (m_bQuiet) return;
    tesk::TeskStdGuard lock(&m_mutex);
    WriteLine("");
    WriteLine("== " + strText);
}

void TextOutput::Problem(int64_t nTimeMs, const std::string& strText) {
    tesk::TeskStdGuard lock(&m_mutex);
    WriteLine(Stamp(nTimeMs) + "  X " + strText);
}

void TextOutput::Progress(const std::string& strLine) {
    if (!m_bProgress) return;
    tesk::TeskStdGuard lock(&m_mutex);
    const std::string strClear = ClearProgress();
    m_strProgress = strLine;
    m_writer.Write(strClear + m_strProgress);
}

std::string TextOutput::FormatSummary(const SummaryData& summary) {
    static const char* kHeads[] = {"started",     "confirmed", "refused",    "failed", "timed out",
                                   "interrupted", "stopped",   "confirm ms", "stop ms"};
    size_t nIdWidth = 6;
    for (const DeviceStats& stats : summary.lstDevice)
        nIdWidth = std::max(nIdWidth, std::min<size_t>(EscapeText(stats.strDevice).size(), 24));
    auto right = [](const std::string& strText, size_t nWidth) {
        return strText.size() >= nWidth ? " " + strText : std::string(nWidth - strText.size() + 1, ' ') + strText;
    };
    auto row = [&](const DeviceStats& stats, const std::string& strName) {
        const std::string lstCell[] = {
            std::to_string(stats.nStarted), std::to_string(stats.nConfirmed), std::to_string(stats.nRefused),
            std::to_string(stats.nFailed),  std::to_string(stats.nTimedOut),  std::to_string(stats.nInterrupted),
            std::to_string(stats.nStopped), Latency(stats.confirm),           Latency(stats.stop)};
        std::string strLine = Pad(EscapeText(strName), nIdWidth);
        for (size_t i = 0; i < 9; ++i) strLine += right(lstCell[i], std::string(kHeads[i]).size());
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
    const size_t nShown = summary.lstDevice.size() > 30 ? 25 : summary.lstDevice.size();
    for (size_t i = 0; i < nShown; ++i) strText += row(summary.lstDevice[i], summary.lstDevice[i].strDevice);
    if (nShown < summary.lstDevice.size()) {
        strText += "... " + std::to_string(summary.lstDevice.size() - nShown) + " more devices (--json lists all)\n";
    }
    if (summary.lstDevice.size() != 1) strText += row(summary.total, "total");
    if (summary.lstConfirmMs.size() >= 10) {
        strText += "confirm latency: p50 " + std::to_string(Percentile(summary.lstConfirmMs, 0.5)) + " ms, p95 " +
                   std::to_string(Percentile(summary.lstConfirmMs, 0.95)) + " ms, max " +
                   std::to_string(summary.lstConfirmMs.back()) + " ms over " +
                   std::to_string(summary.lstConfirmMs.size()) + " starts\n";
    }
    if (summary.lstStopMs.size() >= 10) {
        strText += "stop latency: p50 " + std::to_string(Percentile(summary.lstStopMs, 0.5)) + " ms, p95 " +
                   std::to_string(Percentile(summary.lstStopMs, 0.95)) + " ms, max " +
                   std::to_string(summary.lstStopMs.back()) + " ms over " + std::to_string(summary.lstStopMs.size()) +
                   " stops\n";
    }
    if (!summary.bCommand && summary.nExpectHeld + summary.nExpectFailed > 0) {
        strText += "expectations: " + std::to_string(summary.nExpectHeld) + " held, " +
                   std::to_string(summary.nExpectFailed) + " failed\n";
    }
    if (summary.nCallsFailed > 0) {
        strText +=
            "failed calls: " + std::to_string(summary.nCallsFailed) + " (no expectation said they should fail)\n";
    }
    if (summary.bInterrupted) {
        strText += "result: interrupted by a signal; what ran was stopped\n";
    } else if (summary.bCommand && summary.nExit != 0) {
        std::string strWhy;
        const std::pair<int64_t, const char*> lstWhy[] = {{summary.total.nRefused, "refused"},
                                                          {summary.total.nFailed, "failed to start"},
                                                          {summary.total.nTimedOut, "timed out"},
                                                          {summary.total.nInterrupted, "interrupted"},
                                                          {summary.total.nStopFailed, "failed to stop"}};
        for (const auto& why : lstWhy) {
            if (why.first > 0) strWhy += (strWhy.empty() ? "" : ", ") + std::to_string(why.first) + " " + why.second;
        }
        strText +=
            "result: the talk failed (" + (strWhy.empty() ? std::string("see the lines marked X") : strWhy) + ")\n";
    } else if (summary.bCommand) {
        strText += "result: every talk worked\n";
    } else {
        strText += summary.nExit == 0 ? "result: every expectation held\n" : "result: FAILED\n";
    }
    return strText;
}

void TextOutput::Summary(const SummaryData& summary) {
    const std::string strText = FormatSummary(summary);
    tesk::TeskStdGuard lock(&m_mutex);
    const std::string strClear = ClearProgress();
    m_strProgress.clear();
    m_writer.Write(strClear + strText);
}

}  // namespace Console
