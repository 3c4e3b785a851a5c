// The checks of the console's option values, as CLI11 validators: every number, duration, level
// and list on the command line goes through one of them, so every bad value is told in one
// style, "--NAME 'VALUE': what it needs" (OneStyle turns CLI11's "NAME: message" into it).
//
// Pure functions; the main thread (CLI11 is not shared across threads).
#pragma once

#include <CLI/CLI.hpp>
#include <cstdint>
#include <string>
#include <vector>

namespace Console {

// A whole number from nMin to nMax.
CLI::Validator IntCheck(int64_t nMin, int64_t nMax);
// A duration with its unit (500ms, 3s, 1.5s, 2m).
CLI::Validator DurationCheck();
// A number above 0, at most dMax.
CLI::Validator PositiveCheck(double dMax);
// off, error, trace, all or 0..9.
CLI::Validator LogLevelCheck();
// PROTOCOL,AUDIO_TYPE,BITS,RATE: four integers.
CLI::Validator MediaCheck();

// One of the words given.
CLI::Validator WordCheck(std::vector<std::string> lstWord);

// A CLI11 error text as the console writes it: "--for: '2': ..." becomes "--for '2': ...";
// other texts are left as they are.
std::string OneStyle(const std::string& strMessage);

}  // namespace Console
