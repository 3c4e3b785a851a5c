// The model-based test: RapidCheck runs random sequences of steps (every operation with good and
// bad arguments, every platform delivery, re-get passes, listeners that call back in) against
// the real component on the scripted platform and against VoxlaneModel, and compares everything
// observable after each step. A failure is shrunk to a shortest sequence, printed with the seed.
//
// VOXLANE_MODEL_SEQUENCES sets how many sequences run (default below); RC_PARAMS is RapidCheck's
// own (seed=..., max_size=..., reproduce=...).
#include <cstdlib>
#include <iostream>
#include <map>
#include <sstream>
#include <memory>
#include <string>

#include <gtest/gtest.h>
#include <rapidcheck.h>
#include <rapidcheck/detail/TestListenerAdapter.h>
#include <rapidcheck/state.h>

#include "ModelGen.h"
#include "ModelSut.h"
#include "VoxlaneModel.h"

namespace {

using vmodel::ModelSut;
using vmodel::Step;
using vmodel::VoxlaneModel;

constexpr int kDefaultSequences = 300;

// How often each command ran, and in which state of the component (unbound, 0, 1, 2).
struct Coverage {
    std::map<vmodel::Op, std::map<int, long>> mapRuns;
    long nSteps = 0;
    long nSequences = 0;
};
Coverage& TheCoverage() {
    static Coverage coverage;
    return coverage;
}

class StepCommand : public rc::state::Command<VoxlaneModel, ModelSut> {
public:
    explicit StepCommand(const Step& step) : m_step(step) {}

    void checkPreconditions(const VoxlaneModel& model) const override { RC_PRE(model.Allows(m_step)); }
    void apply(VoxlaneModel& model) const override { model.Run(m_step, nullptr, nullptr); }
    void run(const VoxlaneModel& before, ModelSut& sut) const override {
        VoxlaneModel model = before;
        vmodel::Observed expected;
        vmodel::EarlyPlan early;
        model.Run(m_step, &expected, &early);
        const vmodel::Observed actual = sut.Run(m_step, early, model.KnownSessions(), before.ReGetPeriod());
        ++TheCoverage().mapRuns[m_step.op][before.Bound() ? before.Status() : -1];
        ++TheCoverage().nSteps;
        const std::string strDiff = vmodel::CompareObserved(expected, actual);
        if (!strDiff.empty()) RC_FAIL("after " + vmodel::Describe(m_step) + ":\n" + strDiff);
    }
    void show(std::ostream& os) const override { os << vmodel::Describe(m_step); }

private:
    Step m_step;
};

int Sequences() {
    const char* psz = std::getenv("VOXLANE_MODEL_SEQUENCES");
    if (psz != nullptr && std::atoi(psz) > 0) return std::atoi(psz);
    return kDefaultSequences;
}

TEST(Model, ComponentBehavesAsItsModel) {
    rc::detail::TestParams params = rc::detail::configuration().testParams;
    const char* pszParams = std::getenv("RC_PARAMS");
    if (pszParams == nullptr || std::string(pszParams).find("max_success") == std::string::npos) {
        params.maxSuccess = Sequences();
    }
    rc::detail::TestMetadata metadata;
    metadata.id = "Model/ComponentBehavesAsItsModel";
    metadata.description = "the component behaves as its model";
    rc::detail::TestListenerAdapter listener;

    const auto property = [] {
        ++TheCoverage().nSequences;
        ModelSut sut;
        rc::state::check(VoxlaneModel(), sut, [](const VoxlaneModel& model) {
            return rc::gen::map(vmodel::GenStep(model), [](const Step& step) {
                return std::shared_ptr<const rc::state::Command<VoxlaneModel, ModelSut>>(std::make_shared<StepCommand>(step));
            });
        });
    };
    const rc::detail::TestResult result = rc::detail::checkProperty(rc::detail::toProperty(property), metadata, params,
                                                                    listener, rc::detail::configuration().reproduce);
    const Coverage& coverage = TheCoverage();
    std::cout << "model test: seed " << params.seed << ", " << coverage.nSequences << " sequences (shrinking included), "
              << coverage.nSteps << " steps\n";
    std::cout << "  steps per command, by state before it (unbound / 0 / 1 / 2):\n";
    for (const auto& entry : coverage.mapRuns) {
        auto count = [&](int n) {
            auto it = entry.second.find(n);
            return it != entry.second.end() ? it->second : 0L;
        };
        std::cout << "    " << vmodel::OpName(entry.first) << ": " << count(-1) << " / " << count(0) << " / " << count(1)
                  << " / " << count(2) << "\n";
    }
    if (!result.template is<rc::detail::SuccessResult>()) {
        std::ostringstream os;
        rc::detail::printResultMessage(result, os);
        FAIL() << os.str() << "\nseed " << params.seed << ": rerun with RC_PARAMS=\"seed=" << params.seed << "\"";
    }
    // Every command ran.
    for (int n = 0; n < static_cast<int>(vmodel::Op::Count); ++n) {
        EXPECT_NE(coverage.mapRuns.count(static_cast<vmodel::Op>(n)), 0u) << vmodel::OpName(static_cast<vmodel::Op>(n));
    }
}

}  // namespace
