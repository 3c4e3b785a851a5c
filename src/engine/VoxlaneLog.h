// Log lines of the component: source file name, line, the qualified function name given, the
// empty module tag, a level (4 entry/exit, 6 failures) and a printf-style message.
#pragma once

#include "tesk/TeskPrintLog.h"

// A line below the logger's threshold costs one comparison: its arguments are not even evaluated.
#define VOXLANE_LOG(nLevel, pszFunction, ...)                                                       \
    do {                                                                                            \
        ::tesk::TeskPrintLog& voxlaneLog = ::tesk::TeskPrintLog::instance();                       \
        if (voxlaneLog.IsEnabled(nLevel)) {                                                         \
            voxlaneLog.Log(TESK_FILE_NAME, __LINE__, pszFunction, "", nLevel, __VA_ARGS__);        \
        }                                                                                           \
    } while (0)

namespace Orvo {

enum : int { VOXLANE_LOG_TRACE = 4, VOXLANE_LOG_ERROR = 6 };

// A text argument safe to hand to %s.
inline const char* LogText(const char* psz) { return psz ? psz : "(null)"; }

}  // namespace Orvo
