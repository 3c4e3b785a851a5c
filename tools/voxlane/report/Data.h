// The report's data: everything the page's script draws (the run, the devices, the summary rows,
// every session and refusal), as JSON in columns rather than objects, so that a run of 200,000
// sessions stays a few megabytes.
//
// A pure function; any thread.
#pragma once

#include <string>

#include "record/RunInfo.h"
#include "record/Summary.h"

namespace Console {

// The data as a JSON text that is safe inside a <script> element.
std::string ReportData(const RunInfo& info, const RunTimeline& timeline, const SummaryData& summary);

}  // namespace Console
