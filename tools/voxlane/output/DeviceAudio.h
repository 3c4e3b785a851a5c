// What the output says of a run on real devices: the header's platform line, and the seconds of
// audio sent to and received from each device the run used (the summary's devices, in its
// order), after the summary table.
//
// Pure functions; any thread.
#pragma once

#include <string>

#include "record/RunInfo.h"
#include "record/Summary.h"

namespace Console {

// "voxlane run x.scn: RTSP platform, 12 devices from devices.json".
std::string RealDevicesHeader(const RunInfo& info);
// The audio table; "" when the platform moved no audio (summary.lstAudio empty).
std::string FormatAudio(const SummaryData& summary);

}  // namespace Console
