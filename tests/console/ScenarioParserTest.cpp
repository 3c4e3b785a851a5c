// The scenario language and the command line's small parsers: what each step line becomes, and
// that every bad line is refused with a message naming what was wrong.
#include <gtest/gtest.h>

#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "scenario/DeviceBehaviorRule.h"
#include "scenario/Parser.h"
#include "text/Text.h"

namespace Console {
namespace {

// Feeds step lines, whole scenario texts, durations, device ranges and behaviour rules to the
// parsers, and checks both what they store and what they refuse. Parse is the short way in for
// lines that must succeed: it reports a refusal or an empty line through EXPECT, so the caller
// still gets a Step and goes on to its own checks. Nothing is run here; the parsed values are
// inspected directly, except that a behaviour rule is also applied to a simulated device's
// settings.
Step Parse(const std::string& strLine) {
    Step step;
    bool bEmpty = false;
    std::string strError;
    EXPECT_TRUE(ParseStep(strLine, 7, &step, &bEmpty, &strError)) << strLine << ": " << strError;
    EXPECT_FALSE(bEmpty) << strLine;
    return step;
}

TEST(ScenarioParser, StepsCarryTheirArguments) {
    struct Case {
        const char* szLine;
        StepKind kind;
        std::function<void(const Step&)> check;
    };
    // Each check looks only at the fields its own line is about; the loop below compares kind and
    // line number for every row. The echo row shows where a note begins: the # inside cam#1 stays,
    // the one after a space starts the note.
    const std::vector<Case> lstCase = {
        {"talk start cam1 type=2 state=-1", StepKind::TalkStart,
         [](const Step& s) {
             EXPECT_EQ(s.lstDevice, std::vector<std::string>{"cam1"});
             EXPECT_EQ(s.nType, 2);
             EXPECT_EQ(s.nState, -1);
         }},
        {"talk pause 12", StepKind::TalkPause, [](const Step& s) { EXPECT_EQ(s.lstDevice.at(0), "12"); }},
        {"broadcast start cam08..cam10 extra state=4", StepKind::BroadcastStart,
         [](const Step& s) {
             // A range includes both ends and keeps the zero padding of its first number, so
             // cam08..cam10 gives cam08, cam09, cam10. Single names may follow it, and the written
             // order is kept.
             EXPECT_EQ(s.lstDevice, (std::vector<std::string>{"cam08", "cam09", "cam10", "extra"}));
             EXPECT_EQ(s.nState, 4);
         }},
        {"d2d start door1 desk1 state=2", StepKind::D2dStart,
         [](const Step& s) {
             // Order matters: the talk device comes first, the local device second.
             EXPECT_EQ(s.lstDevice, (std::vector<std::string>{"door1", "desk1"}));
         }},
        {"wait 1.5s", StepKind::Sleep, [](const Step& s) { EXPECT_EQ(s.nDurationMs, 1500); }},
        {"wait 3 OnTalkStartResult * ret=0 timeout=5s", StepKind::WaitEvent,
         [](const Step& s) {
             // wait and expect share StepKind::WaitEvent; this flag is what tells them apart.
             EXPECT_FALSE(s.bExpect);
             EXPECT_EQ(s.nCount, 3);
             EXPECT_EQ(s.nTimeoutMs, 5000);
             // ASSERT leaves only this lambda, which is enough to keep lstMatch[0] from being read
             // in an empty vector.
             ASSERT_EQ(s.lstMatch.size(), 1u);
             EXPECT_EQ(s.lstMatch[0].strDevice, "");
             EXPECT_EQ(s.lstMatch[0].nRet, 0);
         }},
        {"expect timeout cam7 or interrupted cam7 listener=any", StepKind::WaitEvent,
         [](const Step& s) {
             EXPECT_TRUE(s.bExpect);
             // Each "or" opens another alternative with its own event, device and listener.
             ASSERT_EQ(s.lstMatch.size(), 2u);
             EXPECT_EQ(s.lstMatch[0].kind, EventKind::Timeout);
             // Without a listener option the match is for listener 1. The listener=any written
             // after the second alternative becomes 0 there and does not reach back to this one.
             EXPECT_EQ(s.lstMatch[0].nListener, 1);
             EXPECT_EQ(s.lstMatch[1].kind, EventKind::Interrupted);
             EXPECT_EQ(s.lstMatch[1].nListener, 0);
         }},
        {"expect none OnTalkStopResult cam3", StepKind::ExpectNone,
         [](const Step& s) { EXPECT_EQ(s.lstMatch.at(0).strDevice, "cam3"); }},
        {"expect result >= -5", StepKind::ExpectResult,
         [](const Step& s) {
             EXPECT_EQ(s.cmp, Compare::Ge);
             EXPECT_EQ(s.nCompare, -5);
         }},
        {"expect status 2", StepKind::ExpectStatus, [](const Step& s) { EXPECT_EQ(s.nValue, 2); }},
        {"expect ended timeout=1s", StepKind::WaitEnded, [](const Step& s) { EXPECT_EQ(s.nTimeoutMs, 1000); }},
        {"device * latency=2s never-confirm", StepKind::Device,
         [](const Step& s) {
             EXPECT_EQ(s.lstDevice.at(0), "*");
             EXPECT_EQ(s.patch.nConfirmLatencyMs, 2000);
             // A bare word and a key=value item can stand in one line and fill the same patch.
             EXPECT_EQ(s.patch.bNeverConfirm, true);
         }},
        {"media 1 2 8 16000  # wide band", StepKind::Media,
         [](const Step& s) {
             // The numbers fill nMedia in written order from index 0: "1 2 8 16000" puts 2 at
             // index 1 and 16000 at index 3.
             EXPECT_EQ(s.nMedia[1], 2);
             EXPECT_EQ(s.nMedia[3], 16000);
         }},
        {"echo A cam#1 talk  # a note", StepKind::Echo, [](const Step& s) { EXPECT_EQ(s.strEcho, "A cam#1 talk"); }},
    };
    for (const Case& c : lstCase) {
        // The checks do not name their input, so the trace adds the step line to whatever fails
        // inside them.
        SCOPED_TRACE(c.szLine);
        const Step step = Parse(c.szLine);
        EXPECT_EQ(step.kind, c.kind);
        // 7 is the line number Parse hands to ParseStep.
        EXPECT_EQ(step.nLine, 7);
        c.check(step);
    }
}

TEST(ScenarioParser, BadLinesNameWhatIsWrong) {
    // Each refused line stands beside a fragment of its message. Only the fragment has to appear,
    // so the rest of a usage text can change without touching this table.
    const std::vector<std::pair<const char*, const char*>> lstCase = {
        {"tlak start cam1", "unknown step 'tlak'"},
        {"talk begin cam1", "usage: talk start|stop"},
        {"talk start", "usage: talk start CAMERA"},
        {"talk start cam1 cam2", "usage: talk start CAMERA"},
        {"talk start cam1 type=x", "type='x' is not an integer"},
        {"talk start cam1 colour=red", "unknown option 'colour' (allowed: type, state)"},
        {"talk stop cam1 type=1 type=2", "option 'type' given twice"},
        {"broadcast start cam9..cam2", "runs backwards"},
        {"d2d start door1", "usage: d2d start TALK_DEVICE LOCAL_DEVICE"},
        {"d2d start door1 door1", "a device cannot talk with itself ('door1' on both sides)"},
        {"wait 2", "'2': not a duration (give its unit: 500ms, 3s, 1.5s or 2m)"},
        {"wait", "usage: wait"},
        {"wait OnTalkStartedResult cam1", "unknown event 'OnTalkStartedResult'"},
        {"wait OnTalkStartResult cam1 or", "an empty event around 'or'"},
        {"expect 0 OnTalkStopResult", "count must be 1 or more"},
        {"expect result soon", "usage: expect result [OP]N"},
        {"expect none OnTalkTimeout timeout=1s", "takes no timeout"},
        {"expect OnTalkTimeout cam1 timeout=later", "timeout needs a duration"},
        {"device cam1 refuse=5", "refuse needs a negative code"},
        {"device cam1 latency=fast", "latency needs a duration"},
        {"device cam1 loud", "unknown device behaviour 'loud'"},
        {"device cam1", "usage: device"},
        {"time-scale 0", "usage: time-scale X"},
        {"media 1 1 16", "usage: media"},
    };
    for (const auto& c : lstCase) {
        Step step;
        bool bEmpty = false;
        // Fresh for each line, so that the message of the line before cannot satisfy the search.
        std::string strError;
        EXPECT_FALSE(ParseStep(c.first, 1, &step, &bEmpty, &strError)) << c.first;
        EXPECT_NE(strError.find(c.second), std::string::npos) << c.first << " gave: " << strError;
    }
}

TEST(ScenarioParser, FilesKeepSetupApartAndReportTheLine) {
    std::istringstream good("# a comment\n\ntime-scale 20\nseed 9\nlisten-state 3\ntalk start cam1\n  \nwait 1s\n");
    Script script;
    std::string strError;
    ASSERT_TRUE(ParseScenario(good, "good.scn", &script, &strError)) << strError;
    EXPECT_EQ(script.dTimeScale, 20.0);
    EXPECT_EQ(script.nSeed, 9u);
    EXPECT_EQ(script.nListenState, 3);
    // The three setup lines went into the script's own fields; only talk and wait became steps.
    ASSERT_EQ(script.steps.size(), 2u);
    // Lines that give no step still count. The comment, the blank line and three setup lines are 1
    // to 5, so talk is on 6; the line of spaces is 7 and wait is on 8.
    EXPECT_EQ(script.steps[0].nLine, 6);
    EXPECT_EQ(script.steps[1].nLine, 8);

    std::istringstream late("talk start cam1\nseed 4\n");
    EXPECT_FALSE(ParseScenario(late, "late.scn", &script, &strError));
    EXPECT_EQ(strError, "late.scn:2: 'seed 4' must come before the first other step");

    std::istringstream bad("talk start cam1\n\nwait 2 parsecs\n");
    EXPECT_FALSE(ParseScenario(bad, "bad.scn", &script, &strError));
    // rfind from position 0 tests for a prefix, so only the file name and line are fixed here, not
    // the wording after them.
    EXPECT_EQ(strError.rfind("bad.scn:3: ", 0), 0u) << strError;
}

TEST(ConsoleText, DurationsAndRanges) {
    const std::vector<std::pair<const char*, int64_t>> lstGood = {
        {"250ms", 250}, {"3s", 3000}, {"1.5s", 1500}, {".5s", 500}, {"2m", 120000}, {"0s", 0}};
    for (const auto& c : lstGood) {
        // Starts at -1 so that "0s" passes only if the parser really wrote 0.
        int64_t nMs = -1;
        EXPECT_TRUE(ParseDuration(c.first, &nMs)) << c.first;
        EXPECT_EQ(nMs, c.second) << c.first;
    }
    // A bare number is refused: "--for 2" must not quietly mean 2 ms.
    for (const char* szBad : {"", "2", "0", "s", "-1s", "1.2.3s", "3x", "1e3", "ms"}) {
        int64_t nMs = 0;
        EXPECT_FALSE(ParseDuration(szBad, &nMs)) << szBad;
    }

    std::vector<std::string> lstId;
    std::string strError;
    ASSERT_TRUE(ExpandDeviceRange("cam98..cam101", &lstId, &strError));
    // The range counts by number, not by text, so it crosses from two digits to three.
    EXPECT_EQ(lstId, (std::vector<std::string>{"cam98", "cam99", "cam100", "cam101"}));
    // In turn: different prefixes, a first name without a number, and a range that runs backwards.
    for (const char* szBad : {"cam1..door3", "cam..cam3", "cam3..cam1"}) {
        EXPECT_FALSE(ExpandDeviceRange(szBad, &lstId, &strError)) << szBad;
    }
}

TEST(DeviceBehavior, ItemsApplyInOrderOverTheBase) {
    DeviceBehaviorRule rule;
    std::string strError;
    // The device ends at the colon. Items after it may be separated by commas or by spaces, as
    // before "reset".
    ASSERT_TRUE(ParseDeviceRule("cam3:latency=1s,never-confirm reset,result=-12,exception-at=2s", &rule, &strError))
        << strError;
    EXPECT_EQ(rule.strDevice, "cam3");
    Sim::SimDeviceBehavior behavior;
    // A base value the rule never mentions, there to show that "reset" clears it too: 99 becomes 0
    // below.
    behavior.jitterMs = 99;
    rule.patch.ApplyTo(&behavior);
    // "reset" dropped what came before it and the base: only the later items remain.
    EXPECT_EQ(behavior.confirmLatencyMs, Sim::SimDeviceBehavior().confirmLatencyMs);
    EXPECT_FALSE(behavior.neverConfirm);
    EXPECT_EQ(behavior.jitterMs, 0);
    EXPECT_EQ(behavior.startResult, -12);
    EXPECT_EQ(behavior.exceptionAtMs, 2000);

    // A device without a colon is refused, and so is one with nothing after the colon. The message
    // checked below belongs to the second case.
    EXPECT_FALSE(ParseDeviceRule("cam3", &rule, &strError));
    EXPECT_FALSE(ParseDeviceRule("cam3:", &rule, &strError));
    EXPECT_NE(strError.find("no device behaviour given"), std::string::npos) << strError;
}

}  // namespace
}  // namespace Console
