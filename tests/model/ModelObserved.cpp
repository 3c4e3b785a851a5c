/*
 * Turns callbacks, reactions and platform requests into text lines, and reports where two Observed
 * records differ. Each line builder depends on nothing but its arguments, so equal values give
 * equal text and a difference in one printed field gives a different line. CompareObserved runs
 * CompareList over the four lists in a fixed order and joins what it reports. A format can be
 * changed here without upsetting the comparison as long as both sides build their lines with these
 * functions.
 */
#include "ModelObserved.h"

#include <algorithm>
#include <sstream>

namespace vmodel {

std::string StartLine(int nListener, int nRet, const std::string& strCamera, int nSession, int v1, int v2, int v3,
                      int nState) {
    std::ostringstream os;
    os << "L" << nListener << " OnTalkStartResult(" << nRet << ", " << strCamera << ", " << nSession << ", " << v1 << "/"
       << v2 << "/" << v3 << ", state " << nState << ")";
    return os.str();
}

std::string StopLine(int nListener, int nRet, const std::string& strCamera, int nState) {
    std::ostringstream os;
    os << "L" << nListener << " OnTalkStopResult(" << nRet << ", " << strCamera << ", state " << nState << ")";
    return os.str();
}

std::string TimeoutLine(int nListener, int nSession, const std::string& strCamera, int nState) {
    std::ostringstream os;
    os << "L" << nListener << " OnTalkTimeout(" << nSession << ", " << strCamera << ", state " << nState << ")";
    return os.str();
}

std::string InterruptedLine(int nListener, int nRet, int nSession, const std::string& strCamera, int nState) {
    std::ostringstream os;
    os << "L" << nListener << " OnTalkInterrupted(" << nRet << ", " << nSession << ", " << strCamera << ", state "
       << nState << ")";
    return os.str();
}

// The prefix matches the callback lines, and the wider gap sets the reaction under the callback
// that set it off, for example "L1   -> RunStatus = 0".
std::string ReactionLine(int nListener, Action action, const std::string& strResult) {
    return "L" + std::to_string(nListener) + "   -> " + ActionName(action) + " = " + strResult;
}

std::string RequestLine(const Sim::SimRequest& r) {
    std::ostringstream os;
    os << Sim::SimRequestKindName(r.kind);
    // Quotes keep an empty id, printed as "", apart from a null one, printed as null without
    // quotes.
    const std::string strId = r.idNull ? "null" : "\"" + r.id + "\"";
    switch (r.kind) {
        case Sim::SimRequestKind::GetFuncModule: os << "(" << r.module << ")"; break;
        case Sim::SimRequestKind::StartTalk:
            os << "(" << strId << ", type " << r.talkType << ", " << r.audioType << "/" << r.bitsPerSam << "/"
               << r.samPerSec << ", protocol " << r.mediaProtocol << ", foo " << r.foo << ", user " << r.user << ", "
               << r.reserved1 << ", " << r.reserved2 << ")";
            break;
        case Sim::SimRequestKind::StopTalk:
            os << "(" << strId << ", type " << r.talkType << ", session " << r.sessionId << ")";
            break;
        case Sim::SimRequestKind::PauseTalk:
        case Sim::SimRequestKind::ResumeTalk: os << "(" << r.sessionId << ")"; break;
        case Sim::SimRequestKind::SendTalkLog:
            os << "(";
            for (int i = 0; i < 10; ++i) os << (i ? "," : "") << r.values[i];
            os << ")";
            break;
        // Other kinds print no arguments, just the name above and the result below.
        default: break;
    }
    os << " = " << r.result;
    return os.str();
}

namespace {

void CompareList(const char* pszName, const std::vector<std::string>& expected, const std::vector<std::string>& actual,
                 std::ostringstream& os) {
    if (expected == actual) return;
    // Skips the common start of the lists, counting from 0. With {a, b, c} against {a, x, c} it
    // stops at 1. When one list is the start of the other it stops at the shorter one's size, so
    // {a} against {a, b} also gives 1.
    size_t nFirst = 0;
    while (nFirst < expected.size() && nFirst < actual.size() && expected[nFirst] == actual[nFirst]) ++nFirst;
    os << "  " << pszName << " differ from line " << nFirst << ":\n";
    os << "    expected (model):\n";
    for (const std::string& line : expected) os << "      " << line << "\n";
    if (expected.empty()) os << "      (none)\n";
    os << "    actual (component):\n";
    for (const std::string& line : actual) os << "      " << line << "\n";
    if (actual.empty()) os << "      (none)\n";
}

}  // namespace

std::string CompareObserved(const Observed& expected, const Observed& actual) {
    std::ostringstream os;
    CompareList("results", expected.vecResults, actual.vecResults, os);
    CompareList("listener calls", expected.vecCalls, actual.vecCalls, os);
    CompareList("platform requests", expected.vecRequests, actual.vecRequests, os);
    CompareList("state", expected.vecState, actual.vecState, os);
    return os.str();
}

}  // namespace vmodel
