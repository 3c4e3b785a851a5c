// The results of make bench: figures of repeated runs (one value per repetition) and single
// figures, the ratios the goals are stated in, the table printed, the JSON written.
//
// A ratio of two repeated figures is taken repetition by repetition (the two ran next to each
// other, under the same load) and the median of those is reported, with the spread of all of them.
#pragma once

#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace bench {

class Report {
public:
    explicit Report(int nRepetitions) : m_nRepetitions(nRepetitions) {}

    void Add(const std::string& strName, int nRep, double dValue);
    void Set(const std::string& strName, double dValue);
    // Works out the ratios and the goals; bFull: the broadcast sizes of a full run were measured.
    void Finish(bool bFull);
    void Print(std::FILE* pOut) const;
    bool Write(const std::string& strPath) const;

private:
    struct Ratio {
        std::string strName;
        double dMedian = 0;
        double dMin = 0;
        double dMax = 0;
    };
    struct Goal {
        std::string strName;
        double dValue;
        bool bAtLeast;  // the value must be >= dBound; otherwise <=
        double dBound;
        bool Met() const { return bAtLeast ? dValue >= dBound : dValue <= dBound; }
    };
    double MedianOf(const std::string& strName) const;
    Ratio PairedRatio(const std::string& strName, const std::string& strTop, const std::string& strBottom) const;

    int m_nRepetitions;
    std::map<std::string, std::vector<double>> m_mapRepeated;
    std::map<std::string, double> m_mapSingle;
    std::vector<Ratio> m_vecRatios;
    std::vector<Goal> m_vecGoals;
};

}  // namespace bench
