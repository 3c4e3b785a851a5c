/*
 * Collects benchmark figures by name, derives ratios and goals from them, and reports the lot as a
 * text table and as JSON. Add and Set file values in two maps while the runs go on. Finish then
 * looks figures up through Repeated and Single and fills the ratio and goal lists, which Print,
 * Write and the goal counters read; before Finish those lists are empty. Figures and goals are
 * tied together by their name strings alone, so a figure stored under another name than the one
 * Finish looks up counts as not measured.
 */
#include "BenchReport.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <ctime>
#include <fstream>
#include <limits>
#include <thread>

#include <nlohmann/json.hpp>

#include <stdlib.h>

#include "BenchProbes.h"

namespace bench {

namespace {

constexpr double kMegabyte = 1024.0 * 1024.0;
// Marks a repetition without a value. NaN compares unequal even to itself, so it has to be looked
// for with std::isnan, not with ==.
constexpr double kNotMeasured = std::numeric_limits<double>::quiet_NaN();

// The unit of a repeated figure other than a throughput.
const char* UnitOf(const std::string& strName) {
    // rfind(prefix, 0) == 0 tests for a prefix without searching the rest of the name. The checks
    // below run in order and the first match wins; a figure that matches none of them, such as
    // rtsp.platform.frames_lost, has an empty unit.
    if (strName.rfind("rtsp.", 0) == 0) {  // bench_rtsp's figures (bench/rtsp/README.md)
        if (strName.find("_ms") != std::string::npos) return "ms";
        if (strName.find("bytes") != std::string::npos) return "bytes/device";
        if (strName.find("cpu_seconds") != std::string::npos) return "CPU s/device/s";
        if (strName.find("cores") != std::string::npos) return "cores";
        return "";
    }
    if (strName.rfind("allocations_per_camera.", 0) == 0) return "allocations/camera";
    if (strName.rfind("allocations_per_broadcast.", 0) == 0) return "allocations/broadcast";
    if (strName.rfind("sparse_cpu.", 0) == 0) return "CPU s/s";
    // The fallback also catches names nobody listed: a new family of figures needs a branch of its
    // own above, or it is shown as ns/camera.
    return strName.rfind("reget_pass.", 0) == 0 ? "ns/pass" : "ns/camera";
}
// The middle part of the figure names cycles.<ending>.rss_growth_bytes, and the last part of the
// goals made from them in Finish.
const char* const kEndings[] = {"stopped", "exception", "disconnect", "watchdog"};

}  // namespace

// The load is sampled here, so the report has to be constructed before the runs for it to show
// what the machine was doing beforehand. If getloadavg fails, the zeros of the member's
// initializer stay.
Report::Report(int nRepetitions) : m_nRepetitions(nRepetitions) { getloadavg(m_aLoadAtStart, 3); }

void Report::Add(const std::string& strName, int nRep, double dValue) {
    // A NaN is dropped before the map is touched, so a figure that never gave a value has no entry
    // at all and is absent from the printed list.
    if (std::isnan(dValue)) return;
    std::vector<double>& vec = m_mapRepeated[strName];
    // Repetitions may arrive in any order or with gaps: a first value for nRep 2 makes three
    // slots, with NaN in 0 and 1 until they are filled. A second value for the same repetition
    // replaces the first.
    if (vec.size() <= static_cast<size_t>(nRep)) vec.resize(static_cast<size_t>(nRep) + 1, kNotMeasured);
    vec[static_cast<size_t>(nRep)] = dValue;
}

void Report::Set(const std::string& strName, double dValue) {
    // A later value replaces an earlier one, but a NaN leaves the earlier one in place.
    if (!std::isnan(dValue)) m_mapSingle[strName] = dValue;
}

bool Report::Repeated(const std::string& strName, std::vector<double>* pValues) const {
    auto it = m_mapRepeated.find(strName);
    // The size test catches missing repetitions at the end, which never grew the vector; the NaN
    // test below catches those in the middle. With 3 repetitions, values for 0 and 1 alone give
    // size 2 and fail here.
    if (it == m_mapRepeated.end() || it->second.size() != static_cast<size_t>(m_nRepetitions)) return false;
    for (double d : it->second) {
        if (std::isnan(d)) return false;
    }
    // Written only on success, so the caller's vector is untouched when this returns false. A null
    // pointer asks just whether the figure is complete.
    if (pValues != nullptr) *pValues = it->second;
    return true;
}

bool Report::Single(const std::string& strName, double* pValue) const {
    auto it = m_mapSingle.find(strName);
    if (it == m_mapSingle.end()) return false;
    *pValue = it->second;
    return true;
}

// Divides repetition by repetition, then takes the median. Tops 6, 9, 8 over bottoms 3, 3, 4 give
// 2, 3, 2: median 2, min 2, max 3, where dividing the two medians would give 2.67. A single
// repetition without a usable bottom leaves the whole ratio unmeasured.
Report::Ratio Report::PairedRatio(const std::string& strName, const std::string& strTop,
                                  const std::string& strBottom) const {
    Ratio ratio;
    ratio.strName = strName;
    std::vector<double> vecTop, vecBottom;
    if (!Repeated(strTop, &vecTop) || !Repeated(strBottom, &vecBottom)) return ratio;
    std::vector<double> vec;
    // One index serves both vectors: Repeated accepted each of them only at exactly m_nRepetitions
    // values.
    for (size_t i = 0; i < vecTop.size(); ++i) {
        // A bottom of 0 (nothing moved, no time taken) makes no ratio: that repetition is not measured.
        if (!(vecBottom[i] > 0)) return ratio;
        vec.push_back(vecTop[i] / vecBottom[i]);
    }
    if (vec.empty()) return ratio;
    ratio.bMeasured = true;
    ratio.dMedian = Median(vec);
    ratio.dMin = *std::min_element(vec.begin(), vec.end());
    ratio.dMax = *std::max_element(vec.begin(), vec.end());
    return ratio;
}

// Appends to the ratio and goal lists without clearing them, so it is to be called once, after the
// last Add or Set. The order of the blocks here is the order of the goals in the table and in the
// JSON.
void Report::Finish(const std::function<bool(const std::string&)>& fnScheduled) {
    auto allScheduled = [&fnScheduled](const std::vector<std::string>& vecFigures) {
        return std::all_of(vecFigures.begin(), vecFigures.end(), fnScheduled);
    };
    // Ratios of paired repeated figures, and goals on them.
    struct Paired {
        const char* pszName;
        std::string strTop, strBottom;
        // When false the ratio is only reported, and the two fields after it are not read.
        bool bGoal;
        // True where more is better, as for throughputs; false where the value is a cost such as
        // time, CPU or memory.
        bool bAtLeast;
        double dBound;
    };
    const std::string kT = "throughput.";
    // Each row divides its second column by its third. In the first row, 30 million events/s over
    // 20 million gives 1.5, which just meets its bound of at least 1.5.
    const Paired aPaired[] = {
        {"intake_4p_vs_moodycamel", kT + "intake.4p", kT + "moodycamel_heap.4p", true, true, 1.5},
        {"intake_4p_vs_moodycamel_noalloc", kT + "intake.4p", kT + "moodycamel_recycled.4p", true, true, 1.0},
        {"intake_1p_vs_cv", kT + "intake.1p", kT + "cv_heap.1p", true, true, 2.0},
        {"intake_1p_vs_cv_noalloc", kT + "intake.1p", kT + "cv_recycled.1p", false, true, 0},
        {"intake_1p_vs_moodycamel_noalloc", kT + "intake.1p", kT + "moodycamel_recycled.1p", false, true, 0},
        {"intake_4p_vs_cv", kT + "intake.4p", kT + "cv_heap.4p", false, true, 0},
        {"intake_1p_vs_moodycamel_magazine", kT + "intake.1p", kT + "moodycamel_magazine.1p", true, true, 1.0},
        {"intake_4p_vs_moodycamel_magazine", kT + "intake.4p", kT + "moodycamel_magazine.4p", true, true, 1.0},
        {"intake_4p_vs_1p", kT + "intake.4p", kT + "intake.1p", true, true, 0.9},
        {"broadcast_per_camera_100000_vs_10000", "broadcast.100000", "broadcast.10000", true, false, 1.2},
        {"broadcast_per_camera_100_vs_10000", "broadcast.100", "broadcast.10000", false, false, 0},
        {"broadcast_burst_per_camera_100000_vs_10000", "broadcast_burst.100000", "broadcast_burst.10000", true, false, 1.2},
        // A pass with 100,000 accepted stops awaiting their answers (each ends at its time-out)
        // against one with nothing filed.
        {"reget_pass_100000_stopping_vs_none", "reget_pass.stopping_100000", "reget_pass.none", true, false, 1.5},
        {"broadcast_100000_reget_1ms_vs_default", "broadcast_reget_1ms.100000", "broadcast.100000", true, false, 1.2},
        // bench_rtsp: 1,000 devices over real connections, the platform against one device and
        // against one GStreamer pipeline per device (bench/rtsp/README.md).
        {"rtsp_broadcast_start_1000_vs_1", "rtsp.platform.start_ms.n", "rtsp.platform.start_ms.1", true, false, 5},
        {"rtsp_broadcast_stop_1000_vs_1", "rtsp.platform.stop_ms.n", "rtsp.platform.stop_ms.1", true, false, 5},
        {"rtsp_fanout_cpu_vs_pipeline_per_device", "rtsp.platform.cpu_seconds_per_device_second",
         "rtsp.anchor.cpu_seconds_per_device_second", true, false, 0.33},
        {"rtsp_memory_per_device_vs_pipeline_per_device", "rtsp.platform.resident_added_per_device_bytes",
         "rtsp.anchor.resident_added_per_device_bytes", true, false, 0.5},
        {"rtsp_audio_latency_p99_vs_pipeline_per_device", "rtsp.platform.latency_p99_ms", "rtsp.anchor.latency_p99_ms",
         true, false, 1.0},
        // The worker's CPU time per second with results 1 ms apart against a plain
        // condition-variable worker's.
        {"sparse_cpu_intake_vs_cv", "sparse_cpu.intake", "sparse_cpu.cv", true, false, 1.5},
    };
    for (const Paired& paired : aPaired) {
        // Both figures must have been scheduled; otherwise the row leaves no trace, neither as a
        // ratio nor as an unmeasured goal.
        if (!allScheduled({paired.strTop, paired.strBottom})) continue;
        const Ratio ratio = PairedRatio(paired.pszName, paired.strTop, paired.strBottom);
        m_vecRatios.push_back(ratio);
        if (paired.bGoal) {
            // An unmeasured ratio still becomes a goal. Its median is then 0, which would satisfy
            // any "at most" bound here, so bMeasured has to travel with it for Met() to refuse it.
            m_vecGoals.push_back(Goal{paired.pszName, ratio.bMeasured, ratio.dMedian, paired.bAtLeast, paired.dBound});
        }
    }

    // The latency against the condition variable's floor (one run, sample by sample interleaved).
    for (const char* pszShare : {"p50", "p99"}) {
        const std::string strIntake = std::string("latency.intake_") + pszShare + "_us";
        const std::string strFloor = std::string("latency.floor_") + pszShare + "_us";
        if (!allScheduled({strIntake, strFloor})) continue;
        Ratio ratio;
        ratio.strName = std::string("latency_") + pszShare + "_vs_cv_floor";
        double dIntake = 0, dFloor = 0, dSamples = 0;
        // The sample count is required too: percentiles stored for a run that took no samples do
        // not make a ratio.
        if (Single(strIntake, &dIntake) && Single(strFloor, &dFloor) && Single("latency.samples", &dSamples) &&
            dSamples > 0 && dFloor > 0) {
            ratio.bMeasured = true;
            // There is one value and so no spread; all three fields are set to keep the printed
            // columns filled.
            ratio.dMedian = ratio.dMin = ratio.dMax = dIntake / dFloor;
        }
        m_vecRatios.push_back(ratio);
        // The tail gets more room than the median: 46 us over a floor of 40 us is 1.15, which
        // misses the 1.05 of p50 but would meet the 1.2 of p99.
        m_vecGoals.push_back(Goal{ratio.strName, ratio.bMeasured, ratio.dMedian, false, std::strcmp(pszShare, "p50") == 0 ? 1.05 : 1.2});
    }

    // Single figures against a bound.
    auto singleGoal = [&](const std::string& strGoal, const std::string& strFigure, double dScale, double dBound) {
        if (!fnScheduled(strFigure)) return;
        double dValue = 0;
        const bool bMeasured = Single(strFigure, &dValue);
        // The scale turns the stored unit into that of the bound, which is always an upper one
        // here. dValue stays 0 when the figure is missing, and bMeasured keeps that from passing.
        m_vecGoals.push_back(Goal{strGoal, bMeasured, dValue * dScale, false, dBound});
    };
    // At most one allocation in ten thousand events.
    singleGoal("allocations_per_event", "allocations.allocations_per_event", 1.0, 0.0001);

    // Repeated figures against a bound: the median of the repetitions.
    auto repeatedGoal = [&](const std::string& strGoal, const std::string& strFigure, double dBound) {
        if (!fnScheduled(strFigure)) return;
        std::vector<double> vec;
        const bool bMeasured = Repeated(strFigure, &vec);
        m_vecGoals.push_back(Goal{strGoal, bMeasured, bMeasured ? Median(vec) : 0.0, false, dBound});
    };
    repeatedGoal("rtsp_threads_per_device", "rtsp.platform.threads_per_device", 0.1);
    repeatedGoal("rtsp_allocations_per_frame", "rtsp.platform.allocations_per_frame_per_device", 0.001);
    // A bound of 0 leaves no tolerance: a median of 0 meets it, 0.5 does not.
    repeatedGoal("rtsp_frames_lost", "rtsp.platform.frames_lost", 0);
    repeatedGoal("rtsp_left_open_at_cameras", "rtsp.platform.left_open_at_cameras", 0);

    // Allocations of a broadcast after a warm-up broadcast of the same size, at each size: the
    // most any repetition allocated, burst or not. Stated per broadcast: the one allocation left is
    // StartBroadCast's copy of its camera list (one vector, whatever the size), which a figure per
    // camera would dilute at 100,000 cameras and show as 0.01 at 100.
    for (const char* pszCameras : {"100", "10000", "100000"}) {
        const std::vector<std::string> vecFigures{std::string("allocations_per_broadcast.broadcast.") + pszCameras,
                                                  std::string("allocations_per_broadcast.broadcast_burst.") + pszCameras};
        if (!allScheduled(vecFigures)) continue;
        bool bMeasured = true;
        double dMost = 0;
        for (const std::string& strFigure : vecFigures) {
            std::vector<double> vec;
            if (!Repeated(strFigure, &vec)) {
                // One incomplete figure makes the whole goal unmeasured, whatever the other one
                // gave.
                bMeasured = false;
                continue;
            }
            // The worst repetition counts, not the median: 1, 1, 1 without burst and 1, 2, 1 with
            // it give 2, which misses the bound of 1.
            dMost = std::max(dMost, *std::max_element(vec.begin(), vec.end()));
        }
        m_vecGoals.push_back(Goal{std::string("broadcast_allocations_per_broadcast.") + pszCameras, bMeasured, dMost, false, 1.0});
    }

    for (const char* pszWay : kEndings) {
        // Stored in bytes, judged in megabytes: a growth of 524,288 bytes becomes 0.5 and meets
        // the bound of 1.
        singleGoal(std::string("rss_growth_mb.") + pszWay, std::string("cycles.") + pszWay + ".rss_growth_bytes",
                   1.0 / kMegabyte, 1.0);
    }
    singleGoal("bytes_kept_per_failed_start", "cycles.failed_start.bytes_per_cycle", 1.0, 16.0);
}

size_t Report::GoalsNotMeasured() const {
    return static_cast<size_t>(std::count_if(m_vecGoals.begin(), m_vecGoals.end(), [](const Goal& g) { return !g.bMeasured; }));
}

size_t Report::GoalsUnmet() const {
    // Leaves out unmeasured goals, for which Met() is false as well, so that no goal is counted
    // both here and in GoalsNotMeasured.
    return static_cast<size_t>(
        std::count_if(m_vecGoals.begin(), m_vecGoals.end(), [](const Goal& g) { return g.bMeasured && !g.Met(); }));
}

void Report::Print(std::FILE* pOut) const {
    double aLoad[3] = {0, 0, 0};
    // Sampled at the time of the call; Write takes its own sample, so the two reports may show
    // slightly different end loads.
    getloadavg(aLoad, 3);
    std::fprintf(pOut, "\nload average at start %.2f %.2f %.2f, at end %.2f %.2f %.2f (%u hardware threads)\n",
                 m_aLoadAtStart[0], m_aLoadAtStart[1], m_aLoadAtStart[2], aLoad[0], aLoad[1], aLoad[2],
                 std::thread::hardware_concurrency());
    std::fprintf(pOut, "\n%-40s %14s %14s %14s\n", "figure (median of repetitions)", "value", "runs min", "runs max");
    for (const auto& entry : m_mapRepeated) {
        std::vector<double> vec;
        if (!Repeated(entry.first, &vec)) {
            std::fprintf(pOut, "%-40s %14s\n", entry.first.c_str(), "not measured");
            continue;
        }
        const bool bRate = entry.first.rfind("throughput.", 0) == 0;
        // Throughputs are stored in events per second and printed in millions: 12,500,000 shows as
        // 12.500. The JSON keeps the stored value.
        const double dScale = bRate ? 1e-6 : 1.0;
        std::fprintf(pOut, "%-40s %14.3f %14.3f %14.3f  %s\n", entry.first.c_str(), Median(vec) * dScale,
                     *std::min_element(vec.begin(), vec.end()) * dScale, *std::max_element(vec.begin(), vec.end()) * dScale,
                     bRate ? "M events/s" : UnitOf(entry.first));
    }
    for (const auto& entry : m_mapSingle) std::fprintf(pOut, "%-40s %14.3f\n", entry.first.c_str(), entry.second);
    std::fprintf(pOut, "\n%-40s %14s %14s %14s\n", "ratio (median of paired repetitions)", "value", "min", "max");
    for (const Ratio& ratio : m_vecRatios) {
        if (!ratio.bMeasured) {
            std::fprintf(pOut, "%-40s %14s\n", ratio.strName.c_str(), "not measured");
            continue;
        }
        std::fprintf(pOut, "%-40s %14.3f %14.3f %14.3f\n", ratio.strName.c_str(), ratio.dMedian, ratio.dMin, ratio.dMax);
    }
    std::fprintf(pOut, "\n%-44s %14s %14s %14s\n", "goal", "value", "goal", "met");
    for (const Goal& goal : m_vecGoals) {
        char szBound[32];
        std::snprintf(szBound, sizeof(szBound), "%s%.5g", goal.bAtLeast ? ">= " : "<= ", goal.dBound);
        if (goal.bMeasured) {
            std::fprintf(pOut, "%-44s %14.5g %14s %14s\n", goal.strName.c_str(), goal.dValue, szBound, goal.Met() ? "yes" : "NO");
        } else {
            std::fprintf(pOut, "%-44s %14s %14s %14s\n", goal.strName.c_str(), "-", szBound, "NOT MEASURED");
        }
    }
    // The goals met are what remains after the two other groups; as these do not overlap, the
    // unsigned subtraction cannot wrap.
    std::fprintf(pOut, "%zu of %zu goals met (%zu not met, %zu not measured)\n",
                 m_vecGoals.size() - GoalsUnmet() - GoalsNotMeasured(), m_vecGoals.size(), GoalsUnmet(), GoalsNotMeasured());
}

bool Report::Write(const std::string& strPath) const {
    // The ordered variant keeps keys in the order of insertion, where the default json type would
    // sort them.
    nlohmann::ordered_json json;
    const std::time_t nNow = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
    char szTime[64];
    // gmtime yields UTC, which the literal Z in the format states.
    std::strftime(szTime, sizeof(szTime), "%Y-%m-%dT%H:%M:%SZ", std::gmtime(&nNow));
    double aLoad[3] = {0, 0, 0};
    getloadavg(aLoad, 3);
    json["when"] = szTime;
    json["machine"] = {{"hardware_threads", std::thread::hardware_concurrency()},
                       {"load_average_at_start", {m_aLoadAtStart[0], m_aLoadAtStart[1], m_aLoadAtStart[2]}},
                       {"load_average_at_end", {aLoad[0], aLoad[1], aLoad[2]}},
                       {"compiler", __VERSION__}};
    json["repetitions"] = m_nRepetitions;
    nlohmann::ordered_json& ratios = json["ratios"];
    for (const Ratio& ratio : m_vecRatios) {
        ratios[ratio.strName] = ratio.bMeasured ? nlohmann::ordered_json(ratio.dMedian) : nlohmann::ordered_json(nullptr);
    }
    // An ordered_json object keeps its members in a vector, so adding a key to json can invalidate
    // references to earlier ones. Each section is therefore filled completely before the next one
    // is created.
    nlohmann::ordered_json& goals = json["goals"];
    for (const Goal& goal : m_vecGoals) {
        // The value is null when not measured, so that a reader cannot take the placeholder 0 for
        // a result.
        goals[goal.strName] = {{"value", goal.bMeasured ? nlohmann::ordered_json(goal.dValue) : nlohmann::ordered_json(nullptr)},
                               {"bound", goal.dBound},
                               {"at_least", goal.bAtLeast},
                               {"measured", goal.bMeasured},
                               {"met", goal.Met()}};
    }
    nlohmann::ordered_json& spread = json["ratio_spread"];
    for (const Ratio& ratio : m_vecRatios) {
        if (ratio.bMeasured) spread[ratio.strName] = {{"min", ratio.dMin}, {"max", ratio.dMax}};
    }
    nlohmann::ordered_json& figures = json["figures"];
    for (const auto& entry : m_mapRepeated) {
        std::vector<double> vec;
        const bool bMeasured = Repeated(entry.first, &vec);
        nlohmann::ordered_json runs = nlohmann::ordered_json::array();
        // An incomplete figure keeps the runs it has, with null for a gap, while its median is
        // null.
        for (double d : entry.second) runs.push_back(std::isnan(d) ? nlohmann::ordered_json(nullptr) : nlohmann::ordered_json(d));
        figures[entry.first] = {{"median", bMeasured ? nlohmann::ordered_json(Median(vec)) : nlohmann::ordered_json(nullptr)},
                                {"runs", runs},
                                {"unit", entry.first.rfind("throughput.", 0) == 0 ? "events/s" : UnitOf(entry.first)}};
    }
    // Single figures are plain numbers, unlike the objects above; a reader of the JSON has to
    // expect both forms under "figures".
    for (const auto& entry : m_mapSingle) figures[entry.first] = entry.second;
    std::ofstream out(strPath);
    out << json.dump(2) << "\n";
    // A path that cannot be opened, for instance in a directory that does not exist, sets the
    // stream's fail bit and gives false here, not an exception.
    return static_cast<bool>(out);
}

}  // namespace bench
