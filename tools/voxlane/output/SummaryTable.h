// The summary table as text: a row per device (the first 25 when there are more than 30) and the
// total, the latency percentiles, the expectations and the run's result line.
//
// A pure function; any thread.
#pragma once

#include <string>

#include "record/Summary.h"

namespace Console {

std::string FormatSummary(const SummaryData& summary);

}  // namespace Console
