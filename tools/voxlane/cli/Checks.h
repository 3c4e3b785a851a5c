// The checks of the console's values (options and the command's ids): each says what a value
// needs, so that every bad value is told in one style, "NAME 'VALUE': what it needs"
// (cli/Options.h words it).
//
// Pure functions; any thread.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace Console {

// Empty when the value is good, else what it needs ("needs an integer from 1 to 64").
using ValueCheck = std::function<std::string(const std::string&)>;

// A whole number from nMin to nMax.
ValueCheck IntValue(int64_t nMin, int64_t nMax);
// A duration with its unit (500ms, 3s, 1.5s, 2m).
ValueCheck DurationValue();
// A number above 0, at most dMax.
ValueCheck PositiveValue(double dMax);
// off, error, trace, all or 0..9.
ValueCheck LogLevelValue();
// PROTOCOL,AUDIO_TYPE,BITS,RATE: four integers.
ValueCheck MediaValue();
// A device id: not empty.
ValueCheck IdValue();
// A file name: not empty.
ValueCheck FileValue();
// One of the words given ("use sim or rtsp").
ValueCheck WordValue(std::vector<std::string> lstWord);

}  // namespace Console
