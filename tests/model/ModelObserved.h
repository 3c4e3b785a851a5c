// What one step shows, as text lines: the model predicts it, the real component produces it,
// and the test compares the two. Lines are compared per list, in order.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "ModelStep.h"
#include "sim/SimPlatform.h"

namespace vmodel {

struct Observed {
    std::vector<std::string> vecResults;   // the call's return value and its outputs
    std::vector<std::string> vecCalls;     // listener callbacks and what the listeners did there, in order
    std::vector<std::string> vecRequests;  // platform requests, in order
    std::vector<std::string> vecState;     // RunStatus, GetTalkCamID, sound-talk results after the step
};

// Where the platform answers from inside a request: the nIndex-th start or stop request that the
// step makes on the application's thread (from 0), answered with this delivery.
struct EarlyPlan {
    int nIndex = -1;
    Early kind = Early::None;
    int32_t nSession = 0;
    int32_t nResult = 0;
};

// Listener callback lines, the same for the model and the component.
std::string StartLine(int nListener, int nRet, const std::string& strCamera, int nSession, int v1, int v2, int v3,
                      int nState);
std::string StopLine(int nListener, int nRet, const std::string& strCamera, int nState);
std::string TimeoutLine(int nListener, int nSession, const std::string& strCamera, int nState);
std::string InterruptedLine(int nListener, int nRet, int nSession, const std::string& strCamera, int nState);
std::string ReactionLine(int nListener, Action action, const std::string& strResult);
// A platform request with the arguments that matter (pointers are not compared).
std::string RequestLine(const Sim::SimRequest& request);

// Empty when equal; otherwise the lists that differ, expected against actual.
std::string CompareObserved(const Observed& expected, const Observed& actual);

}  // namespace vmodel
