// One step of a talk script, and a whole script: what a scenario file, a shell line or a
// console command (talk, broadcast, d2d) asks the runner to do.
//
// Plain values; any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "record/Event.h"
#include "scenario/DeviceBehaviorRule.h"

namespace Console {

enum class StepKind {
    // Setup: only before the first other step of a file.
    TimeScale,    // time-scale X
    Seed,         // seed N
    Threads,      // threads N
    ListenState,  // listen-state N: the callback state of the console's own listener
    // Settings, at any point.
    Device,  // device ID|* ITEMS...
    Reget,   // reget MS: SetReGetStreamTime
    Media,   // media PROTOCOL AUDIO BITS RATE: SetDefaultMediaTran
    Listen,  // listen STATE: one more listener
    // Talk operations.
    TalkStart,       // talk start ID [type=N] [state=N]
    TalkStop,        // talk stop ID [type=N]
    TalkPause,       // talk pause ID|SESSION
    TalkResume,      // talk resume ID|SESSION
    BroadcastStart,  // broadcast start ID... [type=N] [state=N]
    BroadcastStop,   // broadcast stop
    D2dStart,        // d2d start TALK_DEVICE LOCAL_DEVICE [state=N]
    D2dStop,         // d2d stop TALK_DEVICE LOCAL_DEVICE
    // Waiting and checking.
    Sleep,         // wait DUR
    WaitEvent,     // wait|expect [N] PATTERN [or PATTERN]... [timeout=DUR]
    WaitSettled,   // wait|expect settled: every accepted start has its outcome
    WaitEnded,     // wait|expect ended: every session has ended
    ExpectNone,    // expect none PATTERN: no such event has come (and not been matched)
    ExpectResult,  // expect result [OP]N: the last operation's result
    ExpectStatus,  // expect status N: RunStatus()
    Echo,          // echo TEXT
};

enum class Compare { Eq, Ne, Lt, Le, Gt, Ge };
const char* CompareText(Compare cmp);
bool CompareHolds(Compare cmp, int64_t nLeft, int64_t nRight);

struct Step {
    StepKind kind = StepKind::Echo;
    int nLine = 0;              // in its file; 0 for steps the console made itself
    std::string strText;        // the step as written
    std::string strFailed;      // a console command's words for its failing ("the start of cam1 was not
                                // confirmed"); empty: the step as written marked FAILED
    bool bExpect = false;       // an expectation: when it does not hold, the run fails
    bool bAbortOnFail = false;  // a failure ends the run (console commands)

    std::vector<std::string> lstDevice;  // the ids the operation names (pause/resume: id or session)
    int32_t nType = 1;                   // talk type of talk start/stop and broadcast cameras
    int32_t nState = 0;                  // callback state of the sessions started
    int64_t nValue = 0;                  // seed, threads, listen-state, reget, listen, status
    double dValue = 0.0;                 // time-scale
    int32_t nMedia[4] = {1, 1, 16, 8000};
    BehaviorPatch patch;  // device

    int64_t nDurationMs = 0;              // sleep
    int64_t nTimeoutMs = -1;              // waits; -1: the run's default
    int nCount = 1;                       // events to wait for
    std::vector<EventMatcher> lstMatch;   // any of these satisfies the wait
    std::vector<EventMatcher> lstFailOn;  // any of these ends the wait (or sleep) as a failure
    Compare cmp = Compare::Eq;            // expect result
    int64_t nCompare = 0;
    std::string strEcho;
};

// A whole script with the setup values its file gave.
struct Script {
    std::string strName;
    std::optional<double> dTimeScale;
    std::optional<uint64_t> nSeed;
    std::optional<unsigned> nThreads;
    std::optional<int32_t> nListenState;
    std::vector<Step> steps;
};

}  // namespace Console
