// The report of bench_rtsp: the figures of every repetition (platform.* and anchor.*), the goals
// (each the median over the repetitions of a per-repetition value), the table and the JSON.
// As make bench's other report: a figure is measured only when every repetition gave it, a goal
// whose figures are not all measured is "not measured", and a goal not measured is not met.
//
// Threads: one thread (the driver).
#pragma once

#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace rtspbench {

class Report {
public:
    Report(int nRepetitions, int nDevices) : m_nRepetitions(nRepetitions), m_nDevices(nDevices) {}

    void Add(const std::string& strName, int nRep, double dValue);
    void SetLoad(const std::string& strLoad) { m_strLoad = strLoad; }
    void Finish();
    void Print(std::FILE* pOut) const;
    bool Write(const std::string& strPath) const;
    bool AllMet() const;
    bool AllMeasured() const;

private:
    struct Goal {
        std::string strName;
        bool bMeasured = false;
        double dValue = 0;
        double dBound = 0;  // the value must be <= it
        std::string strBeside;
        bool Met() const { return bMeasured && dValue <= dBound; }
    };
    // The values of every repetition (false: not measured in each).
    bool Repeated(const std::string& strName, std::vector<double>* pValues) const;
    // The median over repetitions of fn(repetition); false when a figure it needs is missing.
    Goal Make(const std::string& strName, double dBound, const std::vector<std::string>& vecFigures,
              double (*fn)(const std::vector<double>&));

    int m_nRepetitions;
    int m_nDevices;
    std::string m_strLoad;
    std::map<std::string, std::vector<double>> m_mapRepeated;  // NaN: a repetition that gave none
    std::vector<Goal> m_vecGoals;
};

}  // namespace rtspbench
