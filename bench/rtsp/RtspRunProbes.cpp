// The process probes of a run: /proc for threads and resident memory, getrusage for CPU time.
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "RtspRun.h"

namespace rtspbench {

// The kernel's own count, so threads started by libraries are included. -1 when the line is not
// found.
int ThreadCount() {
    std::ifstream in("/proc/self/status");
    std::string strLine;
    while (std::getline(in, strLine)) {
        if (strLine.rfind("Threads:", 0) == 0) return std::stoi(strLine.substr(8));
    }
    return -1;
}

// Each open descriptor is a symbolic link here. The one that reads this directory is counted too.
int OpenFiles() {
    int n = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) n += entry.is_symlink() ? 1 : 0;
    return n;
}

// The second number of statm is the resident size in pages; 0 when it cannot be read.
double ResidentBytes() {
    std::ifstream in("/proc/self/statm");
    long nSize = 0, nResident = 0;
    in >> nSize >> nResident;
    return double(nResident) * double(sysconf(_SC_PAGESIZE));
}

double CpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-6;
}

double SteadyMs() {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

double CpuSecondsOf(const std::vector<int>& vecPids) {
    double dTicks = 0;
    for (int nPid : vecPids) {
        std::ifstream in("/proc/" + std::to_string(nPid) + "/stat");
        std::string strStat;
        std::getline(in, strStat);
        // The name stands in parentheses and may itself hold spaces or parentheses, so the fields
        // are counted from the last one. A process that is gone gives an empty line and is passed
        // over.
        const size_t nEnd = strStat.rfind(')');
        if (nEnd == std::string::npos) continue;
        std::istringstream fields(strStat.substr(nEnd + 2));
        std::string strField;
        // After the name: state is field 3; utime and stime are fields 14 and 15.
        for (int i = 3; i <= 15 && fields >> strField; ++i) {
            if (i >= 14) dTicks += std::atof(strField.c_str());
        }
    }
    // With 100 ticks a second, 250 user and 50 system ticks are 3 s.
    return dTicks / double(sysconf(_SC_CLK_TCK));
}

// Polls every 20 ms, so the result is that coarse; about 0 when all had arrived already.
double WaitArrived(const RunSettings& settings, double dSamples) {
    const double dBegun = SteadyMs();
    while (settings.fnSamplesAtCameras() < dSamples) {
        if (SteadyMs() - dBegun > 10000) return -1;
        usleep(20000);
    }
    return SteadyMs() - dBegun;
}

void PrintPushes(const std::vector<double>& vecPushMs) {
    std::string strLine = "pushes";
    char szValue[32];
    for (double d : vecPushMs) {
        std::snprintf(szValue, sizeof(szValue), " %.3f", d);
        strLine += szValue;
    }
    std::printf("%s\n", strLine.c_str());
    // Flushed so that a driver reading through a pipe gets the line at once.
    std::fflush(stdout);
}

void PrintFigures(const RunFigures& figures) {
    std::string strLine = "result";
    char szValue[64];
    // The map is sorted, so the figures come in order of name.
    for (const auto& entry : figures) {
        std::snprintf(szValue, sizeof(szValue), "%.9g", entry.second);
        strLine += " " + entry.first + "=" + szValue;
    }
    std::printf("%s\n", strLine.c_str());
    std::fflush(stdout);
}

// A second at 8000 Hz. A whole number of hertz fits it exactly, so the tone repeats without a
// jump.
Tone::Tone(double dHz) : vecSamples(8000) {
    for (size_t i = 0; i < vecSamples.size(); ++i) {
        vecSamples[i] = int16_t(8000.0 * std::sin(2.0 * M_PI * dHz * double(i) / 8000.0));
    }
}

// 8000 is 50 times 160, so a frame never runs past the end. The pointer is into vecSamples;
// nothing is allocated in the measured window.
const int16_t* Tone::Next() {
    const int16_t* p = vecSamples.data() + nPos;
    nPos = (nPos + 160) % vecSamples.size();
    return p;
}

}  // namespace rtspbench
