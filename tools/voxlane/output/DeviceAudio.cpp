/*
 * Builds two pieces of text for a run on real devices: a heading line and a table of audio
 * seconds. The table joins two lists by device name: the summary's devices fix the rows and their
 * order, and the platform's audio counts fill them in. Nothing is kept between calls.
 */
#include "output/DeviceAudio.h"

#include <algorithm>
#include <cstdio>
#include <unordered_map>

#include "text/Text.h"

namespace Console {

namespace {

std::string Seconds(double dSeconds) {
    char szText[32];
    std::snprintf(szText, sizeof szText, "%.2f", dSeconds);
    return szText;
}

}  // namespace

std::string RealDevicesHeader(const RunInfo& info) {
    return "voxlane " + info.strCommand + (info.strScript.empty() ? "" : " " + info.strScript) + ": RTSP platform, " +
           Plural(info.nDevices, "device", "devices") + " from " + info.strDevices;
}

std::string FormatAudio(const SummaryData& summary) {
    if (summary.lstAudio.empty()) return std::string();
    std::unordered_map<std::string, const DeviceAudio*> mapAudio;
    // The map points into the summary's own list, so it must not outlive this call. If a name
    // occurs twice, the later entry wins.
    for (const DeviceAudio& audio : summary.lstAudio) mapAudio[audio.strDevice] = &audio;
    // At least as wide as the heading "device" (6), and long names widen the column only up to 24.
    size_t nIdWidth = 6;
    for (const DeviceStats& stats : summary.lstDevice) {
        nIdWidth = std::max(nIdWidth, std::min<size_t>(EscapeText(stats.strDevice).size(), 24));
    }
    const std::string strSent = "sent s";
    const std::string strReceived = "received s";
    // Yields nWidth + 1 characters: "3.00" at width 5 gets two spaces. Longer text still keeps one
    // space before it.
    auto right = [](const std::string& strText, size_t nWidth) {
        return strText.size() >= nWidth ? " " + strText : std::string(nWidth - strText.size() + 1, ' ') + strText;
    };
    std::string strText = "\nAudio (seconds of 8000 Hz audio sent to each device and received from it)\n" +
                          Pad("device", nIdWidth + 1) + strSent + " " + strReceived + "\n";
    double dSent = 0.0;
    double dReceived = 0.0;
    // 30 devices are all listed; 31 give 25 rows and "... 6 more devices".
    const size_t nShown = summary.lstDevice.size() > 30 ? 25 : summary.lstDevice.size();
    for (size_t i = 0; i < summary.lstDevice.size(); ++i) {
        const std::string& strDevice = summary.lstDevice[i].strDevice;
        auto it = mapAudio.find(strDevice);
        // A device the platform does not know (not in its directory): "-".
        std::string strOneSent = "-";
        std::string strOneReceived = "-";
        if (it != mapAudio.end()) {
            dSent += it->second->dSentSeconds;
            dReceived += it->second->dReceivedSeconds;
            strOneSent = Seconds(it->second->dSentSeconds);
            strOneReceived = Seconds(it->second->dReceivedSeconds);
        }
        // Skips only the row, after the sums, so the total also covers unlisted devices.
        if (i >= nShown) continue;
        strText += Pad(EscapeText(strDevice), nIdWidth + 1) + right(strOneSent, strSent.size() - 1) +
                   right(strOneReceived, strReceived.size()) + "\n";
    }
    if (nShown < summary.lstDevice.size()) {
        strText += "... " + std::to_string(summary.lstDevice.size() - nShown) + " more devices (--json lists all)\n";
    }
    if (summary.lstDevice.size() != 1) {
        strText += Pad("total", nIdWidth + 1) + right(Seconds(dSent), strSent.size() - 1) +
                   right(Seconds(dReceived), strReceived.size()) + "\n";
    }
    return strText;
}

}  // namespace Console
