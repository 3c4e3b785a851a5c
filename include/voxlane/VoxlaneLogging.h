/// \file
/// Routing the component's log into the application's own logger.
///
/// The component logs through the base library's process-wide logger (tesk::TeskPrintLog), as do
/// the platform layer and the simulated platform: by default to stderr, levels 6 and above. These
/// inline functions are the supported way to change that; they need the base library, which
/// Voxlane::voxlane (and pkg-config's voxlane) links anyway.
///
///   void ToMyLogger(void* pContext, const Orvo::VoxlaneLogRecord& record) {
///       static_cast<MyLogger*>(pContext)->Write(record.nLevel, record.pszFunction, record.pszMessage);
///   }
///   Orvo::SetVoxlaneLogSink(&ToMyLogger, &myLogger);
///   Orvo::SetVoxlaneLogLevel(Orvo::VOXLANE_LOG_LEVEL_ERROR);
///
/// The sink:
/// - is called on whichever thread logs (application threads, the component's worker, platform
///   threads), one whole line at a time, with the logger's lock held: lines never interleave, and
///   after SetVoxlaneLogSink returns the previous sink is not running and never called again;
/// - must not log through the component's logger itself, nor block waiting for a thread that
///   may be logging;
/// - gets the record only for the call: the texts are not valid after it returns.
/// Fields of VoxlaneLogRecord: nTimeMs (wall clock, ms since 1970), nThreadId (a small number per
/// thread), pszFile and nLine (the source), pszFunction (the qualified function, for example
/// "Orvo::CVoxlane::StartTalk"), pszModule (empty for the component), nLevel, pszMessage.
///
/// Threads: every function may be called from any thread, at any time (also before the component
/// exists). The setting is process-wide: one sink and one level for every component.
#pragma once

#include <climits>

#include "tesk/TeskPrintLog.h"

namespace Orvo {

/// One log line, as the sink gets it (fields: see the file's description above).
using VoxlaneLogRecord = ::tesk::TeskLogRecord;
/// The sink: `void (*)(void* pContext, const VoxlaneLogRecord& record)`.
using VoxlaneLogSink = ::tesk::TeskLogSink;

/// The levels the component logs at, and the thresholds around them: a line is passed on when
/// its level is at least the threshold.
enum VoxlaneLogLevel : int {
    VOXLANE_LOG_LEVEL_ALL = 0,
    VOXLANE_LOG_LEVEL_TRACE = 4,  ///< entry and exit of the operations ("Enter StartTalk,...")
    VOXLANE_LOG_LEVEL_ERROR = 6,  ///< failures and refusals ("StartTalk failed,reason: ..."), the default
    VOXLANE_LOG_LEVEL_OFF = INT_MAX,
};

/// Hands every line to pfnSink with pContext; null restores the default (stderr). pContext must
/// stay valid while the sink is installed.
inline void SetVoxlaneLogSink(VoxlaneLogSink pfnSink, void* pContext) {
    ::tesk::TeskPrintLog::instance().SetSink(pfnSink, pContext);
}

/// Lines below nLevel are dropped before they are formatted (cheap).
inline void SetVoxlaneLogLevel(int nLevel) { ::tesk::TeskPrintLog::instance().SetThreshold(nLevel); }

/// The threshold SetVoxlaneLogLevel set (VOXLANE_LOG_LEVEL_ERROR by default).
inline int GetVoxlaneLogLevel() { return ::tesk::TeskPrintLog::instance().GetThreshold(); }

}  // namespace Orvo
