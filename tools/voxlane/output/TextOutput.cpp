/*
 * Formats what happens in a run as lines of text and keeps a progress line below them. Methods
 * such as Call and Event build their text first and take m_mutex only to write it, so threads wait
 * for each other briefly and lines do not mix. WriteLine wipes the progress line, writes the new
 * line and draws the progress again from m_strProgress, the state these methods share. Summary
 * empties that state, so nothing is redrawn below the final table.
 */
#include "output/TextOutput.h"

#include "output/DeviceAudio.h"

#include "output/LiveLine.h"
#include "output/ResultText.h"
#include "output/SummaryTable.h"
#include "text/Text.h"

namespace Console {

namespace {

// Right-aligns the time in 9 characters so that the markers after it line up. A longer time is
// kept whole and pushes its line to the right; the test also keeps the unsigned 9 - size from
// wrapping.
std::string Stamp(int64_t nTimeMs) {
    std::string strTime = FormatSeconds(nTimeMs);
    if (strTime.size() < 9) strTime.insert(0, 9 - strTime.size(), ' ');
    return strTime;
}

// Device names stand without their key: device "cam1" and ms "500" give "cam1 ms=500".
std::string Join(const KeyValues& lstValue) {
    std::string strText;
    for (const auto& kv : lstValue) {
        if (!strText.empty()) strText += ' ';
        strText += kv.first == "device" || kv.first == "devices" ? kv.second : kv.first + "=" + kv.second;
    }
    return strText;
}

}  // namespace

TextOutput::TextOutput(std::FILE* pFile, bool bQuiet, bool bVerbose, bool bProgress)
    : m_writer(pFile), m_bQuiet(bQuiet), m_bVerbose(bVerbose), m_bProgress(bProgress) {}

std::string TextOutput::ClearProgress() const {
    // Returns to the start of the line, covers the old text with as many spaces as it has
    // characters, and returns again so that the next text starts at the left edge.
    if (m_strProgress.empty()) return std::string();
    return "\r" + std::string(m_strProgress.size(), ' ') + "\r";
}

void TextOutput::WriteLine(const std::string& strLine) {
    // The newline is added after EscapeText, which would otherwise escape it as a control
    // character. Wipe, line and redraw go out in one Write.
    m_writer.Write(ClearProgress() + EscapeText(strLine) + "\n" + m_strProgress);
}

void TextOutput::Header(const RunInfo& info) {
    if (m_bQuiet) return;
    std::string strLine = "voxlane " + info.strCommand + (info.strScript.empty() ? "" : " " + info.strScript) +
                          ": simulated platform, seed " + std::to_string(info.nSeed) + ", " +
                          std::to_string(info.nThreads) + " platform threads";
    // This replaces the whole text built above, so the time scale has to be appended afterwards to
    // appear in both variants.
    if (info.strPlatform == "rtsp") strLine = RealDevicesHeader(info);
    if (info.dTimeScale != 1.0) {
        char szScale[160];
        std::snprintf(szScale, sizeof szScale, ", time scale %g (the platform clock runs %g times faster)",
                      info.dTimeScale, info.dTimeScale);
        strLine += szScale;
    }
    tesk::TeskStdGuard lock(&m_mutex);
    // Both lines are written under one lock, so no callback's line can land between them.
    WriteLine(strLine);
    WriteLine(std::string(info.strPlatform == "rtsp" ? "times are seconds" : "times are platform seconds") +
              " since the start; > a call of the console, < a listener callback");
}

void TextOutput::Call(const CallRecord& call) {
    if (m_bQuiet) return;
    std::string strLine = Stamp(call.nTimeMs) + "  > " + Pad(call.strOp, 19) + Join(call.lstArg);
    // Join leaves no space at its end, so the arrow brings its own; without arguments, the padding
    // after the operation's name serves instead.
    strLine += (call.lstArg.empty() ? "-> " : " -> ") + std::to_string(call.nResult);
    if (!call.lstOut.empty()) strLine += " (" + Join(call.lstOut) + ")";
    tesk::TeskStdGuard lock(&m_mutex);
    WriteLine(strLine);
}

void TextOutput::Event(const ConsoleEvent& event) {
    if (m_bQuiet) return;
    std::string strLine = Stamp(event.nTimeMs) + "  < " + Pad(EventKindName(event.kind), 19) + event.strDevice;
    // Fields the callback does not carry are left out: a stop result would show session=-1, and a
    // timeout would show ret=0, which reads like success.
    if (event.kind != EventKind::StopResult) strLine += " session=" + std::to_string(event.nSession);
    // The component's own codes by name (-7004: a stop the platform never answered).
    if (event.kind != EventKind::Timeout) strLine += " ret=" + ResultText(event.nRet);
    if (event.kind == EventKind::StartResult) {
        strLine += " audio=" + std::to_string(event.nAudioType) + "/" + std::to_string(event.nBitsPerSam) + "/" +
                   std::to_string(event.nSamPerSec);
    }
    strLine += " state=" + std::to_string(event.nState);
    // A stop result and an interruption carry the state the listener was added with, not the
    // session's (-1: a listener of every session).
    if (event.kind == EventKind::StopResult || event.kind == EventKind::Interrupted) strLine += " (the listener's)";
    // Only listeners added besides the console's own, number 1, are marked.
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
    // A failed expectation is printed even in quiet mode; a held one needs verbose and not quiet.
    if (expect.bHeld && (!m_bVerbose || m_bQuiet)) return;
    const std::string strWhere = expect.nLine > 0 ? "line " + std::to_string(expect.nLine) + ": " : "";
    std::string strLine = Stamp(expect.nTimeMs);
    if (expect.bHeld) {
        strLine += "    ok " + strWhere + expect.strStep;
    } else {
        const std::string strWhat = expect.strFailed.empty() ? "FAILED " + strWhere + expect.strStep : expect.strFailed;
        strLine += "  X " + strWhat + (expect.strDetail.empty() ? "" : ": " + expect.strDetail);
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
    // There is no quiet check here: problems are shown in every mode.
    tesk::TeskStdGuard lock(&m_mutex);
    WriteLine(Stamp(nTimeMs) + "  X " + strText);
}

void TextOutput::Progress(const std::string& strLine) {
    if (!m_bProgress) return;
    tesk::TeskStdGuard lock(&m_mutex);
    // The wipe must be built before m_strProgress changes, because it is measured on the old text.
    // If 8 characters gave way to 4 without it, the last 4 would stay on the screen.
    const std::string strClear = ClearProgress();
    m_strProgress = strLine;
    m_writer.Write(strClear + m_strProgress);
    NoteLiveLine(m_writer.File(), m_strProgress.size());
}

void TextOutput::Summary(const SummaryData& summary) {
    const std::string strText = FormatAudio(summary) + FormatSummary(summary);
    tesk::TeskStdGuard lock(&m_mutex);
    const std::string strClear = ClearProgress();
    m_strProgress.clear();
    // Written directly rather than through WriteLine, whose escaping would also hit the newlines
    // within the table.
    m_writer.Write(strClear + strText);
    NoteLiveLine(m_writer.File(), 0);
}

}  // namespace Console
