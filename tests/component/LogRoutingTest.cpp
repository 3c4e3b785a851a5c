// The component's log routed into the application's own logger through voxlane/VoxlaneLogging.h,
// as an application does it: only the public header, against the shared library.
#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "voxlane/Voxlane.h"
#include "voxlane/VoxlaneLogging.h"

namespace {

// Installs an application-side logger as the component's log sink and checks which lines reach it
// at each level. The fixture makes a component that is never bound to a platform, so a StartTalk
// on it fails and logs on demand. The sink copies each record into a list under a mutex, and the
// tests look at snapshots of that list. Sink and level are set through free functions and not on
// the component, so TearDown has to put both back for the tests that follow.
struct RoutedLine {
    int nLevel;
    std::string strFunction;
    std::string strModule;
    std::string strMessage;
};

// The application's logger: keeps what reaches it.
class AppLogger {
public:
    // Static because the sink is registered as a plain function plus a context pointer; the
    // context brings back the logger that SetUp passed along.
    static void Sink(void* pContext, const Orvo::VoxlaneLogRecord& record) {
        auto* self = static_cast<AppLogger*>(pContext);
        std::lock_guard<std::mutex> lock(self->m_mutex);
        // The record's character pointers become std::string copies here, so a kept line doesn't
        // depend on the record after the sink returns.
        self->m_vecLines.push_back({record.nLevel, record.pszFunction, record.pszModule, record.pszMessage});
    }
    // Returns a copy made under the lock, so a caller can walk it while further lines arrive.
    std::vector<RoutedLine> Lines() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_vecLines;
    }

private:
    std::mutex m_mutex;
    std::vector<RoutedLine> m_vecLines;
};

class LogRouting : public ::testing::Test {
protected:
    void SetUp() override {
        m_nOldLevel = Orvo::GetVoxlaneLogLevel();
        // Set before the component is created, so lines logged during its creation are routed too.
        Orvo::SetVoxlaneLogSink(&AppLogger::Sink, &m_logger);
        m_pComponent = m_instance.CreateVoxlaneInstance();
        ASSERT_NE(m_pComponent, nullptr);
    }
    void TearDown() override {
        // Must happen before m_logger is destroyed with the fixture; a line logged later would
        // otherwise reach a dead logger.
        Orvo::SetVoxlaneLogSink(nullptr, nullptr);
        Orvo::SetVoxlaneLogLevel(m_nOldLevel);
    }
    // A start on an unbound component: an entry line (trace) and a failure line (error).
    void FailAStart() { EXPECT_EQ(m_pComponent->StartTalk("cam1", 1, 1, 0, 0), Orvo::VOXLANE_E_MISSING); }

    AppLogger m_logger;
    Orvo::CVoxlaneInstance m_instance;
    Orvo::IVoxlaneComponent* m_pComponent = nullptr;
    int m_nOldLevel = 0;
};

TEST_F(LogRouting, LinesFromTheLevelUpReachTheApplicationsLogger) {
    struct Case {
        int nLevel;
        bool bTrace;
        bool bError;
    };
    const Case cases[] = {
        {Orvo::VOXLANE_LOG_LEVEL_ALL, true, true},
        {Orvo::VOXLANE_LOG_LEVEL_TRACE, true, true},
        {Orvo::VOXLANE_LOG_LEVEL_ERROR, false, true},
        {Orvo::VOXLANE_LOG_LEVEL_OFF, false, false},
    };
    // The logger is never emptied between cases, so this marks where the current case's lines
    // begin.
    size_t nSeen = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE("level " + std::to_string(c.nLevel));
        Orvo::SetVoxlaneLogLevel(c.nLevel);
        EXPECT_EQ(Orvo::GetVoxlaneLogLevel(), c.nLevel);
        FailAStart();
        const std::vector<RoutedLine> lines = m_logger.Lines();
        bool bTrace = false;
        bool bError = false;
        for (size_t i = nSeen; i < lines.size(); ++i) {
            const RoutedLine& line = lines[i];
            EXPECT_GE(line.nLevel, c.nLevel) << line.strMessage;
            EXPECT_EQ(line.strModule, "");
            // Lines from other functions must still satisfy the level and module checks above, but
            // they don't count as the start's own two lines.
            if (line.strFunction != "Orvo::CVoxlane::StartTalk") continue;
            // rfind with position 0 can match only at the beginning, which makes it a prefix test.
            bTrace |= line.nLevel == Orvo::VOXLANE_LOG_LEVEL_TRACE && line.strMessage.rfind("Enter StartTalk", 0) == 0;
            bError |= line.nLevel == Orvo::VOXLANE_LOG_LEVEL_ERROR && line.strMessage.rfind("StartTalk failed", 0) == 0;
        }
        nSeen = lines.size();
        EXPECT_EQ(bTrace, c.bTrace);
        EXPECT_EQ(bError, c.bError);
    }
}

TEST_F(LogRouting, TheDefaultSinkRestoredTakesTheLinesBack) {
    Orvo::SetVoxlaneLogLevel(Orvo::VOXLANE_LOG_LEVEL_TRACE);
    FailAStart();
    const size_t nRouted = m_logger.Lines().size();
    EXPECT_GE(nRouted, 2u);

    Orvo::SetVoxlaneLogSink(nullptr, nullptr);
    // Set after the sink is removed, so that the next start puts only its failure line on stderr
    // and not its trace line.
    Orvo::SetVoxlaneLogLevel(Orvo::VOXLANE_LOG_LEVEL_ERROR);
    FailAStart();  // its failure line goes to stderr

    EXPECT_EQ(m_logger.Lines().size(), nRouted);
}

}  // namespace
