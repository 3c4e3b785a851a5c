// SimTestRecorder: a platform callback that copies what it receives, with the thread and the
// platform clock of each call, and lets the test wait for a number of calls.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "plexa/PlexaMessages.h"
#include "plexa/PlexaTime.h"

namespace SimTest {

// The text of a fixed-size field, up to its first NUL (or the whole field).
inline std::string FieldText(const char* pszField, size_t nSize) {
    // The bound is tested before the character is read, so a field filled to its last byte without
    // a NUL is not read past: a size of 4 holding "abcd" gives "abcd".
    size_t n = 0;
    while (n < nSize && pszField[n] != '\0') ++n;
    return std::string(pszField, n);
}

// One call of the callback, held by value so that it stays readable once the message is gone.
// Fields that the message's class does not carry keep their defaults, so look at strClass before
// reading nSessionId or nScope.
struct Received {
    bool bNull = false;
    int32_t nCbParam = 0;
    int32_t nCmd = 0;
    int32_t nSequence = 0;
    int32_t nRetVal = 0;
    int32_t nSessionId = 0;  // 403, 406, 83
    int32_t nScope = 0;      // 406
    // In a "start" record, in this order: m_nAudioType, m_nBitsPerSam, m_nSamPerSec.
    int32_t nValues[3] = {};  // 402
    std::string strDevice;   // 406
    std::string strDescription;
    std::string strClass;    // "plain", "start", "stop", "exception", "disconnect"
    std::thread::id thread;
    int64_t nClock = 0;      // PlexaTime::GetTime() during the call
};

class Recorder {
public:
    // pUserData must point to a Recorder that outlives every call the platform can still make.
    static int32_t Callback(int32_t nCbParam, Plexa::PlexaCBMessage* pMsg, void* pUserData) {
        static_cast<Recorder*>(pUserData)->Take(nCbParam, pMsg);
        return 0;
    }

    // Waits for at least nCount records, so there may be more on return. False means that 20
    // seconds passed without them; a count of 0 returns true at once.
    bool WaitCount(size_t nCount) {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_cv.wait_for(lock, std::chrono::seconds(20), [&] { return m_vecReceived.size() >= nCount; });
    }
    std::vector<Received> Messages() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_vecReceived;
    }
    size_t Count() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_vecReceived.size();
    }

private:
    void Take(int32_t nCbParam, Plexa::PlexaCBMessage* pMsg) {
        Received received;
        received.nCbParam = nCbParam;
        // Thread and clock are read before the lock is taken, so a wait for m_mutex does not shift
        // them. Records are stored in the order the lock is won, so nClock need not rise along the
        // vector when calls overlap.
        received.thread = std::this_thread::get_id();
        received.nClock = Plexa::PlexaTime::GetTime();
        received.bNull = pMsg == nullptr;
        if (pMsg != nullptr) {
            received.nCmd = pMsg->m_cmd;
            received.nSequence = pMsg->m_sequence;
            received.nRetVal = pMsg->m_retVal;
            // A message of none of the classes tested below stays "plain"; a null message skips
            // this block and leaves strClass empty.
            received.strClass = "plain";
            if (auto* pStart = dynamic_cast<Plexa::StartTalkMsg*>(pMsg)) {
                received.strClass = "start";
                received.nValues[0] = pStart->m_nAudioType;
                received.nValues[1] = pStart->m_nBitsPerSam;
                received.nValues[2] = pStart->m_nSamPerSec;
            } else if (auto* pStop = dynamic_cast<Plexa::StopTalkMsg*>(pMsg)) {
                received.strClass = "stop";
                received.nSessionId = pStop->sessionId;
            } else if (auto* pExc = dynamic_cast<Plexa::TalkExpctionMsg*>(pMsg)) {
                received.strClass = "exception";
                received.nScope = pExc->m_nScope;
                received.nSessionId = pExc->sessionId;
                received.strDevice = FieldText(pExc->m_szDevice, sizeof(pExc->m_szDevice));
                received.strDescription = FieldText(pExc->m_szDescription, sizeof(pExc->m_szDescription));
            } else if (auto* pCut = dynamic_cast<Plexa::VideoRtspDisconnectMsg*>(pMsg)) {
                received.strClass = "disconnect";
                received.nSessionId = pCut->sessionId;
            }
        }
        std::lock_guard<std::mutex> lock(m_mutex);
        m_vecReceived.push_back(received);
        m_cv.notify_all();
    }

    std::mutex m_mutex;
    std::condition_variable m_cv;
    std::vector<Received> m_vecReceived;
};

}  // namespace SimTest
