// Test helpers: a listener that records every callback and lets a test wait for them, a log
// capture, a client component, and a fixture that binds a component to the scripted platform.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "plexa/PlexaTime.h"
#include "sim/SimPlatform.h"
#include "tesk/TeskMessageQueue.h"
#include "tesk/TeskPrintLog.h"
#include "tesk/TeskTimer.h"
#include "voxlane/Voxlane.h"

namespace vtest {

enum class EventKind { Start, Stop, Timeout, Interrupted };
const char* EventKindName(EventKind kind);

struct ListenerEvent {
    EventKind kind = EventKind::Start;
    const void* listener = nullptr;
    int retVal = 0;
    std::string cameraid;
    int sessionId = 0;
    int value1 = 0, value2 = 0, value3 = 0;
    int callbackstate = 0;
};

// Shared, ordered record of the callbacks of several listeners.
class EventLog {
public:
    void Add(const ListenerEvent& event);
    std::vector<ListenerEvent> Events() const;
    size_t Size() const;
    // Waits until at least nCount events were recorded (fails the test after a generous timeout).
    bool WaitFor(size_t nCount, std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;

private:
    mutable std::mutex m_mutex;
    mutable std::condition_variable m_cv;
    std::vector<ListenerEvent> m_vecEvents;
};

class RecordingListener : public Orvo::IVoxlaneListener {
public:
    explicit RecordingListener(EventLog* pLog = nullptr) : m_pShared(pLog) {}

    int OnTalkStartResult(int retVal, const char* cameraid, int sessionId, int v1, int v2, int v3, int state) override;
    int OnTalkStopResult(int retVal, const char* cameraid, int state) override;
    int OnTalkReserved(int, const char*, int) override;
    int OnTalkTimeout(int sessionId, const char* cameraid, int state) override;
    int OnTalkInterrupted(int retVal, int sessionId, const char* cameraid, int state) override;

    EventLog& Log() { return m_log; }
    std::vector<ListenerEvent> Events() const { return m_log.Events(); }
    // Called inside each callback, on the worker thread, after the event is recorded.
    std::function<void(const ListenerEvent&)> m_onEvent;
    bool m_bReservedCalled = false;

private:
    void Record(ListenerEvent event);
    EventLog m_log;
    EventLog* m_pShared;
};

struct LogLine {
    std::string file;
    int line = 0;
    std::string function;
    std::string module;
    int level = 0;
    std::string message;
};

// Captures every log line of the process (all levels) while it lives.
class LogCapture {
public:
    LogCapture();
    ~LogCapture();
    std::vector<LogLine> Lines() const;
    // Lines whose message equals the text exactly.
    std::vector<LogLine> Find(const std::string& strMessage) const;
    bool Has(const std::string& strMessage, int nLevel) const;
    void Clear();

private:
    static void Sink(void* pContext, const tesk::TeskLogRecord& record);
    mutable std::mutex m_mutex;
    std::vector<LogLine> m_vecLines;
    int m_nOldThreshold;
};

class FakeClient : public Orvo::IClientComponent {
public:
    int GetClientInfo(Orvo::ClientInfo* pClientInfo) override {
        ++m_nCalls;
        pClientInfo->nUserId = m_nUserId;
        return 0;
    }
    int m_nUserId = 42;
    int m_nCalls = 0;
};

// Waits until the component's worker has handled everything pushed so far.
inline void Settle() { tesk::TeskMessageQueue::WaitAllIdle(); }

// A component bound to the scripted platform, with one listener added for every session.
class ComponentTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    // Starts a talk and files its record (the worker has handled it when this returns).
    int StartFiledTalk(const char* szCamera, int nCallbackState = 0, int nStreamType = 1);

    Sim::SimPlatform m_sim{Sim::SimPlatform::Mode::Scripted};
    Orvo::CVoxlaneInstance m_instance;
    Orvo::IVoxlaneComponent* m_pComponent = nullptr;
    RecordingListener m_listener;
    static constexpr intptr_t kFoo = 0x1234;
    static constexpr intptr_t kUser = 0x5678;
};

// The same with manual time on both sides: the timer manager's (tesk::TeskManualTime, from 0) and
// the platform clock's (m_clock, from 100000).
class ManualTimeComponentTest : public ComponentTest {
protected:
    void SetUp() override;
    void TearDown() override;

    Plexa::PlexaManualClock m_clock{100000};
};

}  // namespace vtest
