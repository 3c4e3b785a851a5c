/*
 * Each callback becomes a ListenerEvent that goes to the listener's own log, then to a shared log
 * if there is one, then to the test's hook. LogCapture does the like for log records, through the
 * process-wide logger's sink. The fixtures set a component up against the simulated platform and
 * detach it again; the manual-time one puts its clocks in place around that, so the component
 * never runs without them.
 */
#include "TestSupport.h"

namespace vtest {

const char* EventKindName(EventKind kind) {
    switch (kind) {
        case EventKind::Start: return "start";
        case EventKind::Stop: return "stop";
        case EventKind::Timeout: return "timeout";
        case EventKind::Interrupted: return "interrupted";
    }
    // Reached only by a value outside the enumerators; without a default case, compilers can warn
    // about one left out.
    return "?";
}

void EventLog::Add(const ListenerEvent& event) {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_vecEvents.push_back(event);
    }
    // Notified after unlocking, so a woken waiter need not block on the mutex at once.
    m_cv.notify_all();
}

std::vector<ListenerEvent> EventLog::Events() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    // A copy, so the caller can walk it while callbacks go on adding.
    return m_vecEvents;
}

size_t EventLog::Size() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_vecEvents.size();
}

bool EventLog::WaitFor(size_t nCount, std::chrono::milliseconds timeout) const {
    std::unique_lock<std::mutex> lock(m_mutex);
    // Counts from the start of the log: with two events recorded, waiting for 2 returns at once. A
    // timeout only returns false, so the caller must check the result.
    return m_cv.wait_for(lock, timeout, [&] { return m_vecEvents.size() >= nCount; });
}

void RecordingListener::Record(ListenerEvent event) {
    event.listener = this;
    m_log.Add(event);
    if (m_pShared) m_pShared->Add(event);
    // Runs last and with no log lock held, so the hook finds its event recorded and may read the
    // logs itself.
    if (m_onEvent) m_onEvent(event);
}

int RecordingListener::OnTalkStartResult(int retVal, const char* cameraid, int sessionId, int v1, int v2, int v3,
                                         int state) {
    // The camera id is copied into a std::string, so it must not be null; Record fills in the
    // listener.
    Record({EventKind::Start, nullptr, retVal, cameraid, sessionId, v1, v2, v3, state});
    return 0;
}

int RecordingListener::OnTalkStopResult(int retVal, const char* cameraid, int state) {
    // This callback carries no session or values, so those fields are 0.
    Record({EventKind::Stop, nullptr, retVal, cameraid, 0, 0, 0, 0, state});
    return 0;
}

int RecordingListener::OnTalkReserved(int, const char*, int) {
    m_bReservedCalled = true;
    return 0;
}

int RecordingListener::OnTalkTimeout(int sessionId, const char* cameraid, int state) {
    Record({EventKind::Timeout, nullptr, 0, cameraid, sessionId, 0, 0, 0, state});
    return 0;
}

int RecordingListener::OnTalkInterrupted(int retVal, int sessionId, const char* cameraid, int state) {
    Record({EventKind::Interrupted, nullptr, retVal, cameraid, sessionId, 0, 0, 0, state});
    return 0;
}

LogCapture::LogCapture() : m_nOldThreshold(tesk::TeskPrintLog::instance().GetThreshold()) {
    // The logger has one sink, so captures must not overlap: the end of either one removes the
    // sink for both.
    tesk::TeskPrintLog::instance().SetSink(&LogCapture::Sink, this);
    tesk::TeskPrintLog::instance().SetThreshold(0);
}

LogCapture::~LogCapture() {
    tesk::TeskPrintLog::instance().SetSink(nullptr, nullptr);
    tesk::TeskPrintLog::instance().SetThreshold(m_nOldThreshold);
}

void LogCapture::Sink(void* pContext, const tesk::TeskLogRecord& record) {
    auto* self = static_cast<LogCapture*>(pContext);
    std::lock_guard<std::mutex> lock(self->m_mutex);
    // Null texts become empty, since a std::string cannot be built from a null pointer.
    self->m_vecLines.push_back({record.pszFile ? record.pszFile : "", record.nLine,
                                record.pszFunction ? record.pszFunction : "", record.pszModule ? record.pszModule : "",
                                record.nLevel, record.pszMessage ? record.pszMessage : ""});
}

std::vector<LogLine> LogCapture::Lines() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_vecLines;
}

std::vector<LogLine> LogCapture::Find(const std::string& strMessage) const {
    std::vector<LogLine> vecFound;
    // Works on the copy from Lines, so the mutex is not held while comparing.
    for (const LogLine& line : Lines()) {
        if (line.message == strMessage) vecFound.push_back(line);
    }
    return vecFound;
}

bool LogCapture::Has(const std::string& strMessage, int nLevel) const {
    for (const LogLine& line : Find(strMessage)) {
        if (line.level == nLevel) return true;
    }
    return false;
}

void LogCapture::Clear() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_vecLines.clear();
}

void ComponentTest::SetUp() {
    m_pComponent = m_instance.CreateVoxlaneInstance();
    ASSERT_NE(m_pComponent, nullptr);
    ASSERT_EQ(m_pComponent->Init(&m_sim), 0);
    ASSERT_EQ(m_pComponent->AddListen(&m_listener, -1), 0);
    // Drops the requests recorded during set-up, so a test sees only its own.
    m_sim.ClearRequests();
}

void ComponentTest::TearDown() {
    // TearDown also runs after a failed SetUp, when the pointer may be null. Detaching here
    // matters because m_listener is destroyed before m_instance.
    if (m_pComponent) m_pComponent->DetachComponent();
}

int ComponentTest::StartFiledTalk(const char* szCamera, int nCallbackState, int nStreamType) {
    const int nSession = m_pComponent->StartTalk(szCamera, nStreamType, kFoo, kUser, nCallbackState);
    Settle();
    return nSession;
}

void ManualTimeComponentTest::SetUp() {
    // Both clocks are in place before the component is created, so nothing in it starts on real
    // time.
    tesk::TeskManualTime::Install(0);
    Plexa::PlexaTime::SetClock(&m_clock);
    ComponentTest::SetUp();
}

void ManualTimeComponentTest::TearDown() {
    // The hook goes first: it may refer to locals of the finished test body, and detaching may
    // still send requests.
    m_sim.SetRequestHook(nullptr);
    ComponentTest::TearDown();
    // Removed only after the detach, but before m_clock is destroyed with the fixture.
    Plexa::PlexaTime::SetClock(nullptr);
    tesk::TeskManualTime::Uninstall();
}

}  // namespace vtest
