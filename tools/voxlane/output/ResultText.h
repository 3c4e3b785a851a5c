// The component's result codes by name, for the console's messages.
//
// A pure function; any thread.
#pragma once

#include <cstdint>
#include <string>

namespace Console {

// A result code with the component's name for it when it is one of the component's own codes
// (-7001 to -7004): "-7002 (VOXLANE_E_STATE)"; other codes (-1 is also a platform's code) as
// the bare number.
std::string ResultText(int64_t nResult);

}  // namespace Console
