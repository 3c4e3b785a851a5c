/*
 * Turns each record of a run into a JSON object and writes it as one line. Every record method
 * builds its object from the fields that apply, leaves out those that have no meaning for that
 * record, and hands the dumped text to WriteLine. The small helpers above the class methods build
 * the nested parts, mostly for the summary. The line writer is the only state, so records from
 * several threads meet only there.
 */
#include "output/JsonOutput.h"

#include <nlohmann/json.hpp>
#include <unordered_map>

#include "text/Text.h"

namespace Console {

namespace {

using json = nlohmann::ordered_json;

// Seconds of audio per device, in the summary's order of devices: {"cam1": {"sent": 3.0, "received": 2.98}}.
json AudioJson(const SummaryData& summary) {
    // Indexes the platform's counts by name, with pointers into the summary, which outlives the
    // map. For a name that occurs twice, emplace keeps the first entry.
    std::unordered_map<std::string, const DeviceAudio*> mapAudio;
    for (const DeviceAudio& device : summary.lstAudio) mapAudio.emplace(device.strDevice, &device);
    json audio = json::object();
    for (const DeviceStats& stats : summary.lstDevice) {
        auto it = mapAudio.find(stats.strDevice);
        if (it == mapAudio.end()) continue;  // a device the platform does not know
        audio[stats.strDevice] = {{"sent", it->second->dSentSeconds}, {"received", it->second->dReceivedSeconds}};
    }
    return audio;
}

// Integers as numbers, everything else as text.
json Values(const KeyValues& lstValue) {
    // Starts as an object so that an empty list gives {} and not null. A repeated key keeps its
    // last value. The type follows the text and not the key: "5000" becomes the number 5000,
    // "cam1" stays a string.
    json object = json::object();
    for (const auto& kv : lstValue) {
        int64_t nValue = 0;
        if (ParseInt64(kv.second, &nValue)) {
            object[kv.first] = nValue;
        } else {
            object[kv.first] = kv.second;
        }
    }
    return object;
}

// The same fields for a device, the total and the run: null without samples.
json Latency(const LatencyStats& stats) {
    // Zeros here would read as measured latencies of 0 ms, so a script must expect null in place
    // of the object.
    if (stats.nCount == 0) return nullptr;
    return json{{"count", stats.nCount},      {"min", stats.nMinMs},
                {"avg", stats.AverageMs()},   {"p50", stats.PercentileMs(0.5)},
                {"p95", stats.PercentileMs(0.95)}, {"max", stats.nMaxMs}};
}

// Serves both a single device and the run's total, which keeps their fields the same; Summary
// removes the name from the total.
json Stats(const DeviceStats& stats) {
    return json{{"device", stats.strDevice},
                {"started", stats.nStarted},
                {"confirmed", stats.nConfirmed},
                {"refused", stats.nRefused},
                {"failed", stats.nFailed},
                {"timedOut", stats.nTimedOut},
                {"interrupted", stats.nInterrupted},
                {"stopped", stats.nStopped},
                {"stopFailed", stats.nStopFailed},
                {"confirmLatencyMs", Latency(stats.confirm)},
                {"stopLatencyMs", Latency(stats.stop)}};
}

}  // namespace

// The stream stays the caller's: neither this class nor the writer closes it, so it must stay open
// as long as this object is used.
JsonOutput::JsonOutput(std::FILE* pFile) : m_writer(pFile) {}

// The newline goes out in the same Write as the object, so a record from another thread cannot
// land between them.
void JsonOutput::WriteLine(const std::string& strLine) { m_writer.Write(strLine + "\n"); }

void JsonOutput::Header(const RunInfo& info) {
    json object{{"type", "start"},
                {"command", info.strCommand},
                {"timeScale", info.dTimeScale},
                {"seed", info.nSeed},
                {"threads", info.nThreads}};
    // Optional fields are left out rather than written empty, so scripts must test for the key.
    if (!info.strScript.empty()) object["script"] = info.strScript;
    if (info.nRegetMs > 0) object["regetMs"] = info.nRegetMs;
    object["platform"] = info.strPlatform;
    if (info.strPlatform == "rtsp") object["devices"] = {{"file", info.strDevices}, {"count", info.nDevices}};
    // Indent -1 keeps the object on one line, and line breaks inside strings are escaped. With the
    // replace handler, bytes that are not valid UTF-8 become the replacement character; the
    // default handler would throw, and the record would be lost. The other records are dumped the
    // same way.
    WriteLine(object.dump(-1, ' ', false, json::error_handler_t::replace));
}

void JsonOutput::Call(const CallRecord& call) {
    json object{{"type", "call"},
                {"t_ms", call.nTimeMs},
                {"op", call.strOp},
                {"args", Values(call.lstArg)},
                {"result", call.nResult}};
    // "out" appears only for operations that gave values back through parameters.
    if (!call.lstOut.empty()) object["out"] = Values(call.lstOut);
    WriteLine(object.dump(-1, ' ', false, json::error_handler_t::replace));
}

void JsonOutput::Event(const ConsoleEvent& event) {
    json object{{"type", "event"},
                {"t_ms", event.nTimeMs},
                {"callback", EventKindName(event.kind)},
                {"device", event.strDevice}};
    // Which keys an event carries depends on its kind: a stop result has no session, a timeout has
    // no return code, and only a start result describes the audio format.
    if (event.kind != EventKind::StopResult) object["session"] = event.nSession;
    if (event.kind != EventKind::Timeout) object["ret"] = event.nRet;
    if (event.kind == EventKind::StartResult) {
        object["audioType"] = event.nAudioType;
        object["bitsPerSample"] = event.nBitsPerSam;
        object["samplesPerSecond"] = event.nSamPerSec;
    }
    object["state"] = event.nState;
    object["listener"] = event.nListener;
    WriteLine(object.dump(-1, ' ', false, json::error_handler_t::replace));
}

void JsonOutput::Platform(const PlatformNote& note) {
    json object{{"type", "platform"},
                {"t_ms", note.nTimeMs},
                {"what", note.strWhat},
                {"device", note.strDevice},
                {"code", note.nCode}};
    // A note's session is -1 by default, meaning none; session 0 is a real value and is written.
    if (note.nSession >= 0) object["session"] = note.nSession;
    WriteLine(object.dump(-1, ' ', false, json::error_handler_t::replace));
}

void JsonOutput::Expect(const ExpectRecord& expect) {
    json object{{"type", "expect"}, {"t_ms", expect.nTimeMs}, {"step", expect.strStep}, {"held", expect.bHeld}};
    // A line of 0 means the step has no line to name.
    if (expect.nLine > 0) object["line"] = expect.nLine;
    if (!expect.strDetail.empty()) object["detail"] = expect.strDetail;
    WriteLine(object.dump(-1, ' ', false, json::error_handler_t::replace));
}

void JsonOutput::Echo(int64_t nTimeMs, const std::string& strText) {
    WriteLine(json{{"type", "echo"}, {"t_ms", nTimeMs}, {"text", strText}}.dump(-1, ' ', false,
                                                                                json::error_handler_t::replace));
}

void JsonOutput::Problem(int64_t nTimeMs, const std::string& strText) {
    WriteLine(json{{"type", "problem"}, {"t_ms", nTimeMs}, {"text", strText}}.dump(-1, ' ', false,
                                                                                   json::error_handler_t::replace));
}

void JsonOutput::Summary(const SummaryData& summary) {
    // An explicit array, so a run without devices writes [] and not null.
    json lstDevice = json::array();
    for (const DeviceStats& stats : summary.lstDevice) lstDevice.push_back(Stats(stats));
    json total = Stats(summary.total);
    // The total is not a device, so its name field goes; the counts and latencies stay.
    total.erase("device");
    json object{{"type", "summary"},
                {"elapsed_ms", summary.nElapsedMs},
                {"events", summary.nEvents},
                {"devices", lstDevice},
                {"total", total},
                {"expectations", {{"held", summary.nExpectHeld}, {"failed", summary.nExpectFailed}}},
                {"failedCalls", summary.nCallsFailed},
                {"interrupted", summary.bInterrupted},
                {"cancelled", summary.nCancelled},
                {"badLines", summary.nBadLines},
                {"exit", summary.nExit}};
    // The run's latencies, as in "total" (kept here for the scripts that read them here).
    object["confirmLatencyMs"] = Latency(summary.total.confirm);
    object["stopLatencyMs"] = Latency(summary.total.stop);
    // The key is missing when the platform reported no audio. It can also be {} when none of the
    // reported devices is in the summary.
    if (!summary.lstAudio.empty()) object["audio"] = AudioJson(summary);
    WriteLine(object.dump(-1, ' ', false, json::error_handler_t::replace));
}

}  // namespace Console
