/*
 * Gathers named figures, one value per repetition, and turns them into goals with an upper bound,
 * printed as tables and written as JSON. Add fills the map of figures that the rest reads; a NaN
 * there stands for a repetition without a value. Finish then builds the goals through Make, which
 * accepts a figure only if Repeated finds a value for every repetition. AllMet, AllMeasured, Print
 * and Write read the goal list, so they belong after Finish, and Finish after the last Add.
 */
#include "RtspBenchReport.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <ctime>
#include <fstream>
#include <limits>

#include <nlohmann/json.hpp>

namespace rtspbench {

namespace {
// Takes its own copy to sort, so the caller's values stay in repetition order. An even count
// averages the middle two: 4, 1, 3, 2 gives 2.5. The input must hold at least one value and no
// NaN, which would break the sort's ordering.
double MedianOf(std::vector<double> vec) {
    std::sort(vec.begin(), vec.end());
    const size_t n = vec.size();
    return n % 2 ? vec[n / 2] : (vec[n / 2 - 1] + vec[n / 2]) / 2;
}
// NaN for a zero divisor makes Make give the goal up as not measured, rather than report an
// infinite ratio.
double Ratio(const std::vector<double>& v) { return v[1] > 0 ? v[0] / v[1] : std::nan(""); }
double Value(const std::vector<double>& v) { return v[0]; }
}  // namespace

// Repetitions count from 0, and a second value for the same name and repetition replaces the
// first.
void Report::Add(const std::string& strName, int nRep, double dValue) {
    // Returning before the map is touched means that a figure with nothing but NaN gets no entry
    // at all.
    if (std::isnan(dValue)) return;
    std::vector<double>& vec = m_mapRepeated[strName];
    // Fills skipped repetitions with NaN: a first value for repetition 2 gives NaN, NaN, value.
    if (vec.size() <= size_t(nRep)) vec.resize(size_t(nRep) + 1, std::numeric_limits<double>::quiet_NaN());
    vec[size_t(nRep)] = dValue;
}

// All or nothing: a missing last repetition shows as a wrong size, an earlier gap as a NaN. On
// false, *pValues is left as it was.
bool Report::Repeated(const std::string& strName, std::vector<double>* pValues) const {
    auto it = m_mapRepeated.find(strName);
    if (it == m_mapRepeated.end() || it->second.size() != size_t(m_nRepetitions)) return false;
    for (double d : it->second) {
        if (std::isnan(d)) return false;
    }
    *pValues = it->second;
    return true;
}

// Applies fn within each repetition and takes the median of the results, so that figures measured
// close together are compared. Starts of 400, 900, 500 against 100, 300, 100 give ratios 4, 3, 5
// and the value 4, whereas dividing the medians would give 5.
Report::Goal Report::Make(const std::string& strName, double dBound, const std::vector<std::string>& vecFigures,
                          double (*fn)(const std::vector<double>&)) {
    Goal goal;
    goal.strName = strName;
    goal.dBound = dBound;
    std::vector<std::vector<double>> vecValues(vecFigures.size());
    for (size_t i = 0; i < vecFigures.size(); ++i) {
        // The goal still goes back with its name and bound, so an unmeasured one keeps its row in
        // the report.
        if (!Repeated(vecFigures[i], &vecValues[i])) return goal;
    }
    std::vector<double> vecPerRep;
    for (int nRep = 0; nRep < m_nRepetitions; ++nRep) {
        std::vector<double> vecArgs;
        // Arguments follow the order of vecFigures, so Ratio divides the first named figure by the
        // second.
        for (const auto& vec : vecValues) vecArgs.push_back(vec[size_t(nRep)]);
        const double d = fn(vecArgs);
        if (std::isnan(d)) return goal;
        vecPerRep.push_back(d);
    }
    goal.bMeasured = true;
    goal.dValue = MedianOf(vecPerRep);
    return goal;
}

// Appends to m_vecGoals without clearing it, so a second call would list every goal twice.
void Report::Finish() {
    // Median of one figure for the text beside a goal. The format must take exactly one double. As
    // each figure gets its own median here, the two numbers shown need not divide to the goal's
    // value.
    auto beside = [this](const std::string& strName, const char* pszFormat) {
        std::vector<double> vec;
        char sz[128] = "not measured";
        if (Repeated(strName, &vec)) std::snprintf(sz, sizeof(sz), pszFormat, MedianOf(vec));
        return std::string(sz);
    };
    const std::string strN = std::to_string(m_nDevices);
    Goal goal = Make("rtsp_broadcast_start_" + strN + "_vs_1", 5, {"platform.start_ms.n", "platform.start_ms.1"}, Ratio);
    // Has to follow Make, whose result replaces the whole goal, including the previous one's text.
    goal.strBeside = beside("platform.start_ms.n", "%.0f ms") + " against " + beside("platform.start_ms.1", "%.1f ms") +
                     "; anchor " + beside("anchor.start_ms.n", "%.0f ms");
    m_vecGoals.push_back(goal);
    goal = Make("rtsp_broadcast_stop_" + strN + "_vs_1", 5, {"platform.stop_ms.n", "platform.stop_ms.1"}, Ratio);
    goal.strBeside = beside("platform.stop_ms.n", "%.0f ms") + " against " + beside("platform.stop_ms.1", "%.1f ms") +
                     "; anchor " + beside("anchor.stop_ms.n", "%.0f ms");
    m_vecGoals.push_back(goal);
    goal = Make("rtsp_fanout_cpu_vs_pipeline_per_device", 0.33,
                {"platform.cpu_seconds_per_device_second", "anchor.cpu_seconds_per_device_second"}, Ratio);
    goal.strBeside = beside("platform.cpu_seconds_per_device_second", "%.3g") + " against " +
                     beside("anchor.cpu_seconds_per_device_second", "%.3g") + " CPU s per device and audio second";
    m_vecGoals.push_back(goal);
    // An absolute bound, unlike the ratios: 100 threads for 1000 devices would just reach 0.1. The
    // anchor is shown for comparison only and cannot make this goal unmeasured.
    goal = Make("rtsp_threads_per_device", 0.1, {"platform.threads_per_device"}, Value);
    goal.strBeside = beside("platform.threads", "%.0f threads") + "; anchor " + beside("anchor.threads_per_device", "%.2f") +
                     " per device, " + beside("anchor.threads", "%.0f threads");
    m_vecGoals.push_back(goal);
    goal = Make("rtsp_memory_per_device_vs_pipeline_per_device", 0.5,
                {"platform.resident_added_per_device_bytes", "anchor.resident_added_per_device_bytes"}, Ratio);
    goal.strBeside = beside("platform.resident_added_per_device_bytes", "%.0f") + " against " +
                     beside("anchor.resident_added_per_device_bytes", "%.0f") + " bytes per device";
    m_vecGoals.push_back(goal);
    goal = Make("rtsp_audio_latency_p99_vs_pipeline_per_device", 1.0, {"platform.latency_p99_ms", "anchor.latency_p99_ms"},
                Ratio);
    goal.strBeside = "p50/p99 " + beside("platform.latency_p50_ms", "%.1f") + "/" + beside("platform.latency_p99_ms", "%.1f") +
                     " ms; anchor " + beside("anchor.latency_p50_ms", "%.1f") + "/" + beside("anchor.latency_p99_ms", "%.1f") +
                     " ms";
    m_vecGoals.push_back(goal);
    goal = Make("rtsp_allocations_per_frame", 0.001, {"platform.allocations_per_frame_per_device"}, Value);
    goal.strBeside = "per device; anchor " + beside("anchor.allocations_per_frame_per_device", "%.1f");
    m_vecGoals.push_back(goal);
    // The zero bound applies to the median: losses of 0, 0 and 3 give 0, and the 3 shows up as the
    // figure's "runs max" in Print.
    goal = Make("rtsp_frames_lost", 0, {"platform.frames_lost"}, Value);
    goal.strBeside = "RTP sequence gaps " + beside("platform.rtp_lost", "%.0f") + "; anchor lost " +
                     beside("anchor.frames_lost", "%.0f");
    m_vecGoals.push_back(goal);
    goal = Make("rtsp_left_open_at_cameras", 0, {"platform.left_open_at_cameras"}, Value);
    goal.strBeside = "connections or sessions open at a camera after the run";
    m_vecGoals.push_back(goal);
}

// True for an empty goal list, so the answer means something only after Finish; the same holds for
// AllMeasured.
bool Report::AllMet() const {
    return std::all_of(m_vecGoals.begin(), m_vecGoals.end(), [](const Goal& goal) { return goal.Met(); });
}

bool Report::AllMeasured() const {
    return std::all_of(m_vecGoals.begin(), m_vecGoals.end(), [](const Goal& goal) { return goal.bMeasured; });
}

void Report::Print(std::FILE* pOut) const {
    std::fprintf(pOut, "\nRTSP broadcast on loopback, %d devices, %d repetitions (%s at the end)\n", m_nDevices,
                 m_nRepetitions, m_strLoad.c_str());
    std::fprintf(pOut, "%-48s %14s %14s %14s\n", "figure (median of repetitions)", "value", "runs min", "runs max");
    for (const auto& entry : m_mapRepeated) {
        std::vector<double> vec;
        // One missing repetition hides the whole figure here; Write still puts out the values that
        // exist.
        if (!Repeated(entry.first, &vec)) {
            std::fprintf(pOut, "%-48s %14s\n", entry.first.c_str(), "not measured");
            continue;
        }
        std::fprintf(pOut, "%-48s %14.4g %14.4g %14.4g\n", entry.first.c_str(), MedianOf(vec),
                     *std::min_element(vec.begin(), vec.end()), *std::max_element(vec.begin(), vec.end()));
    }
    std::fprintf(pOut, "\n%-48s %14s %8s %6s\n", "goal", "value", "goal", "met");
    int nMet = 0;
    for (const Goal& goal : m_vecGoals) {
        char szValue[32] = "not measured";
        if (goal.bMeasured) std::snprintf(szValue, sizeof(szValue), "%.4g", goal.dValue);
        std::fprintf(pOut, "%-48s %14s  <= %-5.4g %6s  %s\n", goal.strName.c_str(), szValue, goal.dBound,
                     goal.Met() ? "yes" : "NO", goal.strBeside.c_str());
        nMet += goal.Met() ? 1 : 0;
    }
    std::fprintf(pOut, "%d of %zu goals met\n", nMet, m_vecGoals.size());
}

// Returns false if the file could not be opened.
bool Report::Write(const std::string& strPath) const {
    nlohmann::ordered_json json;
    const std::time_t nNow = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
    char szTime[64];
    std::strftime(szTime, sizeof(szTime), "%Y-%m-%dT%H:%M:%SZ", std::gmtime(&nNow));
    json["when"] = szTime;
    json["machine"] = m_strLoad;
    json["devices"] = m_nDevices;
    json["repetitions"] = m_nRepetitions;
    for (const Goal& goal : m_vecGoals) {
        // An unmeasured goal is written with value 0, so a reader must look at "measured" before
        // using the value.
        json["goals"][goal.strName] = {{"measured", goal.bMeasured}, {"value", goal.bMeasured ? goal.dValue : 0},
                                       {"bound", goal.dBound}, {"met", goal.Met()}, {"beside", goal.strBeside}};
    }
    for (const auto& entry : m_mapRepeated) {
        nlohmann::ordered_json runs = nlohmann::ordered_json::array();
        // A gap becomes null, which keeps each value at the index of its repetition. The array is
        // shorter than "repetitions" when the last ones are missing.
        for (double d : entry.second) runs.push_back(std::isnan(d) ? nlohmann::ordered_json() : nlohmann::ordered_json(d));
        json["figures"][entry.first] = runs;
    }
    std::ofstream out(strPath);
    out << json.dump(2) << "\n";
    return bool(out);
}

}  // namespace rtspbench
