// The results of make bench: figures of repeated runs (one value per repetition) and single
// figures, the ratios the goals are stated in, the table printed, the JSON written.
//
// A ratio of two repeated figures is taken repetition by repetition (the two ran next to each
// other, under the same load) and the median of those is reported, with the spread of all of them.
//
// Nothing missing passes: a figure is measured only once a run gave it (a repeated one: in every
// repetition); a ratio or a goal whose figures are not all measured is "not measured", and a goal
// not measured is not met. A goal is reported only when the run was to measure every figure it
// needs (Finish's fnScheduled), so that a run of some figures (--only) shows just their goals.
//
// Threads: one thread (the benchmark's driver).
#pragma once

#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace bench {

class Report {
public:
    explicit Report(int nRepetitions);

    void Add(const std::string& strName, int nRep, double dValue);
    void Set(const std::string& strName, double dValue);
    // Works out the ratios and the goals of the figures fnScheduled(name) says the run was to measure.
    void Finish(const std::function<bool(const std::string&)>& fnScheduled);
    void Print(std::FILE* pOut) const;
    bool Write(const std::string& strPath) const;

    // Goals reported, and of them those not measured and those measured but not met.
    size_t Goals() const { return m_vecGoals.size(); }
    size_t GoalsNotMeasured() const;
    size_t GoalsUnmet() const;

private:
    struct Ratio {
        std::string strName;
        bool bMeasured = false;
        double dMedian = 0;
        double dMin = 0;
        double dMax = 0;
    };
    struct Goal {
        std::string strName;
        bool bMeasured;
        double dValue;
        bool bAtLeast;  // the value must be >= dBound; otherwise <=
        double dBound;
        bool Met() const { return bMeasured && (bAtLeast ? dValue >= dBound : dValue <= dBound); }
    };
    bool Repeated(const std::string& strName, std::vector<double>* pValues) const;
    bool Single(const std::string& strName, double* pValue) const;
    Ratio PairedRatio(const std::string& strName, const std::string& strTop, const std::string& strBottom) const;

    int m_nRepetitions;
    std::map<std::string, std::vector<double>> m_mapRepeated;  // NaN: a repetition that gave none
    std::map<std::string, double> m_mapSingle;
    std::vector<Ratio> m_vecRatios;
    std::vector<Goal> m_vecGoals;
    double m_aLoadAtStart[3] = {0, 0, 0};
};

}  // namespace bench
