// RunInfo: how a run was set up (its command, its script and the platform's settings), for the
// output's header and the report.
//
// Plain values; any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace Console {

struct RunInfo {
    std::string strCommand;  // talk, broadcast, d2d, run, shell
    std::string strScript;   // the scenario file, if any
    double dTimeScale = 1.0;
    uint64_t nSeed = 1;
    unsigned nThreads = 2;
    int32_t nRegetMs = 0;  // the re-get period set; 0: the component's default
    std::string strPlatform = "sim";  // sim, or rtsp (real devices)
    std::string strDevices;           // rtsp: the device directory
    size_t nDevices = 0;              // rtsp: the devices it holds
};

}  // namespace Console
