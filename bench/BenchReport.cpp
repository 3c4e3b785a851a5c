/*
 * Gathers benchmark figures by name, derives ratios and goals from them, and renders the lot as a
 * text table and as JSON. Add and Set fill two maps; Finish reads those maps and appends to the
 * ratio and goal vectors, so it is called once, after the last figure is in. Print and Write
 * change nothing and show whatever has been collected by then. The string names are the only link
 * between the measuring code and the arithmetic here: a ratio whose figure was never recorded
 * comes out as 0, not as an error.
 */
#include "BenchReport.h"

#include <algorithm>
#include <chrono>
#include <ctime>
#include <fstream>
#include <thread>

#include <nlohmann/json.hpp>

#include <stdlib.h>

#include "BenchProbes.h"

namespace bench {

namespace {

// Turns byte counts into the unit of the rss goals: a growth of 524288 bytes is stated as 0.5.
constexpr double kMegabyte = 1024.0 * 1024.0;

// The unit of a repeated figure other than a throughput.
const char* UnitOf(const std::string& strName) {
    // rfind with position 0 can match only at the start of the name, so this is a prefix test.
    if (strName.rfind("allocations_per_camera.", 0) == 0) return "allocations/camera";
    // Names that match neither prefix count as nanoseconds per camera, so a new family of repeated
    // figures with another unit needs its own branch. Throughputs are told apart by the callers
    // before they ask.
    return strName.rfind("reget_pass.", 0) == 0 ? "ns/pass" : "ns/camera";
}
// Middle part of the keys "cycles.<ending>.rss_growth_bytes" that Finish looks up. A failed start
// is absent because its goal is stated in bytes per cycle instead.
const char* const kEndings[] = {"stopped", "exception", "disconnect", "watchdog"};

}  // namespace

// The repetition number is the index, which is what lets PairedRatio match two figures run by run.
// Repetitions may arrive in any order: a first call with nRep 2 leaves {0, 0, value}, and a second
// call for the same repetition overwrites. nRep must not be negative. A vector in the map holds at
// least one value from here on, which the min and max taken elsewhere rely on.
void Report::Add(const std::string& strName, int nRep, double dValue) {
    std::vector<double>& vec = m_mapRepeated[strName];
    if (vec.size() <= static_cast<size_t>(nRep)) vec.resize(static_cast<size_t>(nRep) + 1, 0);
    vec[static_cast<size_t>(nRep)] = dValue;
}

void Report::Set(const std::string& strName, double dValue) { m_mapSingle[strName] = dValue; }

double Report::MedianOf(const std::string& strName) const {
    auto it = m_mapRepeated.find(strName);
    return it != m_mapRepeated.end() ? Median(it->second) : 0;
}

// Divides run by run before taking the median. With tops {30, 40, 10} and bottoms {10, 20, 10} the
// quotients are 3, 2 and 1, so the median is 2 with a spread of 1 to 3, while dividing the two
// medians would give 3.
Report::Ratio Report::PairedRatio(const std::string& strName, const std::string& strTop,
                                  const std::string& strBottom) const {
    Ratio ratio;
    ratio.strName = strName;
    auto itTop = m_mapRepeated.find(strTop);
    auto itBottom = m_mapRepeated.find(strBottom);
    // Either figure missing: the ratio keeps its name and stays 0, so it still appears in the
    // output.
    if (itTop == m_mapRepeated.end() || itBottom == m_mapRepeated.end()) return ratio;
    std::vector<double> vec;
    for (size_t i = 0; i < std::min(itTop->second.size(), itBottom->second.size()); ++i) {
        // A bottom of 0 is a repetition that Add only padded, or one that measured nothing;
        // leaving it out avoids a division by zero. Repetitions that just one side has are ignored
        // by the loop bound.
        if (itBottom->second[i] > 0) vec.push_back(itTop->second[i] / itBottom->second[i]);
    }
    // The minimum and maximum below are dereferenced, which needs at least one quotient.
    if (vec.empty()) return ratio;
    ratio.dMedian = Median(vec);
    ratio.dMin = *std::min_element(vec.begin(), vec.end());
    ratio.dMax = *std::max_element(vec.begin(), vec.end());
    return ratio;
}

// Ratios come first and goals second, because most goals fetch their value from m_vecRatios by
// name.
void Report::Finish(bool bFull) {
    const std::string kT = "throughput.";
    // Throughputs are events per second with the intake on top, so above 1 means the intake is
    // faster.
    m_vecRatios.push_back(PairedRatio("intake_4p_vs_moodycamel", kT + "intake.4p", kT + "moodycamel_heap.4p"));
    m_vecRatios.push_back(PairedRatio("intake_4p_vs_moodycamel_noalloc", kT + "intake.4p", kT + "moodycamel_recycled.4p"));
    m_vecRatios.push_back(PairedRatio("intake_1p_vs_cv", kT + "intake.1p", kT + "cv_heap.1p"));
    m_vecRatios.push_back(PairedRatio("intake_1p_vs_cv_noalloc", kT + "intake.1p", kT + "cv_recycled.1p"));
    m_vecRatios.push_back(PairedRatio("intake_1p_vs_moodycamel_noalloc", kT + "intake.1p", kT + "moodycamel_recycled.1p"));
    m_vecRatios.push_back(PairedRatio("intake_4p_vs_cv", kT + "intake.4p", kT + "cv_heap.4p"));
    m_vecRatios.push_back(PairedRatio("intake_1p_vs_moodycamel_magazine", kT + "intake.1p", kT + "moodycamel_magazine.1p"));
    m_vecRatios.push_back(PairedRatio("intake_4p_vs_moodycamel_magazine", kT + "intake.4p", kT + "moodycamel_magazine.4p"));
    m_vecRatios.push_back(PairedRatio("intake_4p_vs_1p", kT + "intake.4p", kT + "intake.1p"));
    // The broadcast figures are times per camera, so 1 means the total cost grows in step with the
    // number of cameras, and above 1 means each camera got dearer.
    if (bFull) {
        m_vecRatios.push_back(PairedRatio("broadcast_per_camera_100000_vs_10000", "broadcast.100000", "broadcast.10000"));
        m_vecRatios.push_back(PairedRatio("broadcast_per_camera_100_vs_10000", "broadcast.100", "broadcast.10000"));
        m_vecRatios.push_back(
            PairedRatio("broadcast_burst_per_camera_100000_vs_10000", "broadcast_burst.100000", "broadcast_burst.10000"));
        m_vecRatios.push_back(PairedRatio("reget_pass_100000_open_vs_none", "reget_pass.100000", "reget_pass.0"));
        m_vecRatios.push_back(
            PairedRatio("broadcast_100000_reget_1ms_vs_default", "broadcast_reget_1ms.100000", "broadcast.100000"));
    }
    // Uses find because operator[] would insert the missing name, which Print and Write would then
    // list as a measured 0.
    auto single = [this](const std::string& strName) {
        auto it = m_mapSingle.find(strName);
        return it != m_mapSingle.end() ? it->second : 0.0;
    };
    const double dFloorP50 = single("latency.floor_p50_us");
    const double dFloorP99 = single("latency.floor_p99_us");
    // Single figures have no repetitions to pair, so the minimum and maximum equal the value. 21
    // us over a floor of 20 us gives 1.05, just within the p50 goal.
    auto latencyRatio = [](const char* pszName, double dTop, double dBottom) {
        Ratio ratio;
        ratio.strName = pszName;
        ratio.dMedian = ratio.dMin = ratio.dMax = dBottom > 0 ? dTop / dBottom : 0;
        return ratio;
    };
    m_vecRatios.push_back(latencyRatio("latency_p50_vs_cv_floor", single("latency.intake_p50_us"), dFloorP50));
    m_vecRatios.push_back(latencyRatio("latency_p99_vs_cv_floor", single("latency.intake_p99_us"), dFloorP99));

    // Sees only ratios already pushed. An unknown name gives 0, which fails any at-least goal
    // here, so a misspelt name shows up there as a missed goal.
    auto ratioOf = [this](const char* pszName) {
        for (const Ratio& ratio : m_vecRatios) {
            if (ratio.strName == pszName) return ratio.dMedian;
        }
        return 0.0;
    };
    m_vecGoals.push_back(Goal{"intake_4p_vs_moodycamel", ratioOf("intake_4p_vs_moodycamel"), true, 1.5});
    m_vecGoals.push_back(Goal{"intake_4p_vs_moodycamel_noalloc", ratioOf("intake_4p_vs_moodycamel_noalloc"), true, 1.0});
    m_vecGoals.push_back(Goal{"intake_1p_vs_cv", ratioOf("intake_1p_vs_cv"), true, 2.0});
    m_vecGoals.push_back(Goal{"intake_1p_vs_moodycamel_magazine", ratioOf("intake_1p_vs_moodycamel_magazine"), true, 1.0});
    m_vecGoals.push_back(Goal{"intake_4p_vs_moodycamel_magazine", ratioOf("intake_4p_vs_moodycamel_magazine"), true, 1.0});
    // Compares the intake with itself: going from one producer to four may cost at most a tenth of
    // the throughput.
    m_vecGoals.push_back(Goal{"intake_4p_vs_1p", ratioOf("intake_4p_vs_1p"), true, 0.9});
    // At most one allocation per 10000 events.
    m_vecGoals.push_back(Goal{"allocations_per_event", single("allocations.allocations_per_event"), false, 0.0001});
    m_vecGoals.push_back(Goal{"latency_p50_vs_cv_floor", ratioOf("latency_p50_vs_cv_floor"), false, 1.05});
    m_vecGoals.push_back(Goal{"latency_p99_vs_cv_floor", ratioOf("latency_p99_vs_cv_floor"), false, 1.2});
    if (bFull) {
        m_vecGoals.push_back(
            Goal{"broadcast_per_camera_100000_vs_10000", ratioOf("broadcast_per_camera_100000_vs_10000"), false, 1.2});
        m_vecGoals.push_back(Goal{"broadcast_burst_per_camera_100000_vs_10000",
                                  ratioOf("broadcast_burst_per_camera_100000_vs_10000"), false, 1.2});
        // The most any repetition allocated (a broadcast after one of the same size), burst or not.
        double dMostAllocations = 0;
        for (const char* pszName : {"allocations_per_camera.broadcast.100000", "allocations_per_camera.broadcast_burst.100000"}) {
            auto it = m_mapRepeated.find(pszName);
            if (it != m_mapRepeated.end()) dMostAllocations = std::max(dMostAllocations, *std::max_element(it->second.begin(), it->second.end()));
        }
        // For 100000 cameras the bound allows 100 allocations in a whole broadcast. The worst
        // repetition is judged, since a median would hide a single one that allocated.
        m_vecGoals.push_back(Goal{"broadcast_allocations_per_camera", dMostAllocations, false, 0.001});
        m_vecGoals.push_back(Goal{"reget_pass_100000_open_vs_none", ratioOf("reget_pass_100000_open_vs_none"), false, 1.5});
        m_vecGoals.push_back(
            Goal{"broadcast_100000_reget_1ms_vs_default", ratioOf("broadcast_100000_reget_1ms_vs_default"), false, 1.2});
    }
    for (const char* pszWay : kEndings) {
        m_vecGoals.push_back(Goal{std::string("rss_growth_mb.") + pszWay,
                                  single(std::string("cycles.") + pszWay + ".rss_growth_bytes") / kMegabyte, false, 1.0});
    }
    m_vecGoals.push_back(Goal{"bytes_kept_per_failed_start", single("cycles.failed_start.bytes_per_cycle"), false, 16.0});
}

void Report::Print(std::FILE* pOut) const {
    std::fprintf(pOut, "\n%-40s %14s %14s %14s\n", "figure (median of repetitions)", "value", "runs min", "runs max");
    for (const auto& entry : m_mapRepeated) {
        const std::vector<double>& vec = entry.second;
        const bool bRate = entry.first.rfind("throughput.", 0) == 0;
        // Throughputs are stored in events per second and shown in millions: 12500000 prints as
        // 12.500.
        const double dScale = bRate ? 1e-6 : 1.0;
        std::fprintf(pOut, "%-40s %14.3f %14.3f %14.3f  %s\n", entry.first.c_str(), Median(vec) * dScale,
                     *std::min_element(vec.begin(), vec.end()) * dScale, *std::max_element(vec.begin(), vec.end()) * dScale,
                     bRate ? "M events/s" : UnitOf(entry.first));
    }
    for (const auto& entry : m_mapSingle) std::fprintf(pOut, "%-40s %14.3f\n", entry.first.c_str(), entry.second);
    std::fprintf(pOut, "\n%-40s %14s %14s %14s\n", "ratio (median of paired repetitions)", "value", "min", "max");
    for (const Ratio& ratio : m_vecRatios) {
        std::fprintf(pOut, "%-40s %14.3f %14.3f %14.3f\n", ratio.strName.c_str(), ratio.dMedian, ratio.dMin, ratio.dMax);
    }
    std::fprintf(pOut, "\n%-40s %14s %14s %6s\n", "goal", "value", "goal", "met");
    int nMet = 0;
    for (const Goal& goal : m_vecGoals) {
        std::fprintf(pOut, "%-40s %14.5g %11s%-3.5g %6s\n", goal.strName.c_str(), goal.dValue, goal.bAtLeast ? ">= " : "<= ",
                     goal.dBound, goal.Met() ? "yes" : "NO");
        nMet += goal.Met() ? 1 : 0;
    }
    std::fprintf(pOut, "%d of %zu goals met\n", nMet, m_vecGoals.size());
}

bool Report::Write(const std::string& strPath) const {
    // The ordered variant keeps keys in insertion order, so the sections appear in the file as
    // they are written below.
    nlohmann::ordered_json json;
    const std::time_t nNow = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
    char szTime[64];
    std::strftime(szTime, sizeof(szTime), "%Y-%m-%dT%H:%M:%SZ", std::gmtime(&nNow));
    double aLoad[3] = {0, 0, 0};
    getloadavg(aLoad, 3);
    json["when"] = szTime;
    json["machine"] = {{"hardware_threads", std::thread::hardware_concurrency()},
                       {"load_average_at_end", {aLoad[0], aLoad[1], aLoad[2]}},
                       {"compiler", __VERSION__}};
    json["repetitions"] = m_nRepetitions;
    // The section references point into json, and adding another top-level key can move its
    // elements. Each section is therefore filled completely before the next one is created.
    nlohmann::ordered_json& ratios = json["ratios"];
    for (const Ratio& ratio : m_vecRatios) ratios[ratio.strName] = ratio.dMedian;
    nlohmann::ordered_json& goals = json["goals"];
    for (const Goal& goal : m_vecGoals) {
        goals[goal.strName] = {{"value", goal.dValue}, {"bound", goal.dBound}, {"at_least", goal.bAtLeast}, {"met", goal.Met()}};
    }
    nlohmann::ordered_json& spread = json["ratio_spread"];
    for (const Ratio& ratio : m_vecRatios) spread[ratio.strName] = {{"min", ratio.dMin}, {"max", ratio.dMax}};
    nlohmann::ordered_json& figures = json["figures"];
    for (const auto& entry : m_mapRepeated) {
        // Unlike the printed table, throughputs are written unscaled, in events per second.
        figures[entry.first] = {{"median", Median(entry.second)}, {"runs", entry.second},
                                {"unit", entry.first.rfind("throughput.", 0) == 0 ? "events/s" : UnitOf(entry.first)}};
    }
    // Single figures are plain numbers, whereas repeated ones are objects with median, runs and
    // unit; a reader of the JSON has to accept both.
    for (const auto& entry : m_mapSingle) figures[entry.first] = entry.second;
    std::ofstream out(strPath);
    out << json.dump(2) << "\n";
    return static_cast<bool>(out);
}

}  // namespace bench
