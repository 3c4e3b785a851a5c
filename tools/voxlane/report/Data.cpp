/*
 * Packs a run's setup, timeline and summary into one JSON text for the report page. Each device
 * name is stored once in a list, and sessions and refusals refer to it by index. Their fields lie
 * in parallel arrays, where the same position in each array belongs to the same record. Looking up
 * an index can still add a device, so the list goes into the result only after all sessions and
 * refusals have been walked. The finished text is escaped last.
 */
#include "report/Data.h"

#include <nlohmann/json.hpp>
#include <unordered_map>

namespace Console {

namespace {

using json = nlohmann::ordered_json;

json Latency(const LatencyStats& stats) {
    // Null tells the reader that there were no samples, which an average of 0 would hide.
    if (stats.nCount == 0) return nullptr;
    return json::array({stats.AverageMs(), stats.nMaxMs});
}

// One row of the summary: the counts in the table's order, then the two latencies.
json StatsRow(const DeviceStats& stats) {
    return json::array({stats.nStarted, stats.nConfirmed, stats.nRefused, stats.nFailed, stats.nTimedOut,
                        stats.nInterrupted, stats.nStopped, stats.nStopFailed, Latency(stats.confirm),
                        Latency(stats.stop)});
}

}  // namespace

std::string ReportData(const RunInfo& info, const RunTimeline& timeline, const SummaryData& summary) {
    // Columns rather than objects: a run of 200,000 sessions stays a few megabytes.
    std::unordered_map<std::string, size_t> mapIndex;
    json lstDevice = json::array();
    for (const DeviceStats& stats : summary.lstDevice) {
        // The size before the push is the index the device is about to get: 0 for the first, 1 for
        // the second.
        mapIndex.emplace(stats.strDevice, lstDevice.size());
        lstDevice.push_back(stats.strDevice);
    }
    // A device that the summary lacks is appended behind the summary's own. The stats rows
    // therefore match the first entries of the device list by position, and the list may be longer
    // than the rows.
    auto indexOf = [&](const std::string& strDevice) {
        auto it = mapIndex.find(strDevice);
        if (it != mapIndex.end()) return it->second;
        mapIndex.emplace(strDevice, lstDevice.size());
        lstDevice.push_back(strDevice);
        return lstDevice.size() - 1;
    };
    json lstStats = json::array();
    for (const DeviceStats& stats : summary.lstDevice) lstStats.push_back(StatsRow(stats));

    json d = json::array(), n = json::array(), s = json::array(), r = json::array(), c = json::array();
    json p = json::array(), e = json::array(), k = json::array(), x = json::array();
    // Every pass must push exactly one value to each of the nine arrays, unknown times as their
    // -1; leaving one out would shift all later sessions in that column.
    for (const SessionRecord& session : timeline.lstSession) {
        d.push_back(indexOf(session.strDevice));
        n.push_back(session.nSession);
        s.push_back(session.nStartMs);
        r.push_back(session.nResultMs);
        c.push_back(session.nResult);
        p.push_back(session.nStopMs);
        e.push_back(session.nEndMs);
        // Written as the enumerator's position, from 0 for Open to 6 for Interrupted. Reordering
        // SessionEnd changes the numbers the page receives.
        k.push_back(static_cast<int>(session.end));
        x.push_back(session.nEndCode);
    }
    json rd = json::array(), rt = json::array(), rc = json::array();
    for (const RefusalRecord& refusal : timeline.lstRefusal) {
        rd.push_back(indexOf(refusal.strDevice));
        rt.push_back(refusal.nTimeMs);
        rc.push_back(refusal.nCode);
    }
    json run{{"command", info.strCommand},
             {"script", info.strScript},
             {"timeScale", info.dTimeScale},
             {"seed", info.nSeed},
             {"threads", info.nThreads},
             {"regetMs", info.nRegetMs},
             {"elapsedMs", summary.nElapsedMs},
             {"events", summary.nEvents},
             {"byCommand", summary.bCommand},
             {"expectHeld", summary.nExpectHeld},
             {"expectFailed", summary.nExpectFailed},
             {"failedCalls", summary.nCallsFailed},
             {"interrupted", summary.bInterrupted},
             {"exit", summary.nExit},
             {"platform", info.strPlatform}};
    if (info.strPlatform == "rtsp") run["devicesFile"] = info.strDevices;
    json data{{"run", run},
              {"devices", lstDevice},
              {"stats", lstStats},
              {"total", StatsRow(summary.total)},
              {"sessions", {{"d", d}, {"n", n}, {"s", s}, {"r", r}, {"c", c}, {"p", p}, {"e", e}, {"k", k}, {"x", x}}},
              {"refusals", {{"d", rd}, {"t", rt}, {"c", rc}}}};
    // Without audio figures, both audio keys are absent rather than empty.
    if (!summary.lstAudio.empty()) {
        // Per device of the list above, [seconds sent, seconds received] (null for one the platform does not know).
        std::unordered_map<std::string, const DeviceAudio*> mapAudio;
        // The map holds pointers into summary.lstAudio, which stays unchanged for the whole call.
        for (const DeviceAudio& audio : summary.lstAudio) mapAudio.emplace(audio.strDevice, &audio);
        json lstAudio = json::array();
        double dSent = 0.0, dReceived = 0.0;
        // Walking the device list rather than lstAudio keeps entry i here in step with device i,
        // including devices appended by indexOf. The totals add up only the devices in that list.
        for (const json& device : lstDevice) {
            auto it = mapAudio.find(device.get<std::string>());
            if (it == mapAudio.end()) {
                lstAudio.push_back(nullptr);
                continue;
            }
            lstAudio.push_back(json::array({it->second->dSentSeconds, it->second->dReceivedSeconds}));
            dSent += it->second->dSentSeconds;
            dReceived += it->second->dReceivedSeconds;
        }
        data["audio"] = lstAudio;
        data["audioTotal"] = json::array({dSent, dReceived});
    }
    // The -1 asks for compact output without line breaks. With the replace handler, invalid UTF-8
    // in a name becomes the replacement character; the default handler would throw.
    std::string strData = data.dump(-1, ' ', false, json::error_handler_t::replace);
    // Inside <script> the text must not close the element: "</" becomes "<\/" (the same JSON).
    std::string strSafe;
    strSafe.reserve(strData.size());
    // This pair of characters can occur in JSON only inside a string, where an escaped slash reads
    // back as a plain one. The extra ++i steps over the slash that has already been written.
    for (size_t i = 0; i < strData.size(); ++i) {
        if (strData[i] == '<' && i + 1 < strData.size() && strData[i + 1] == '/') {
            strSafe += "<\\/";
            ++i;
        } else {
            strSafe += strData[i];
        }
    }
    return strSafe;
}

}  // namespace Console
