// Fuzz harness for sequences of interface calls and platform deliveries: the bytes are decoded
// into model-test steps (every operation with good and bad arguments, every delivery, early
// answers, refused requests and removals, re-get passes, listeners that call back in or destroy
// the instance), run against the real component on the scripted platform and against the
// model, and compared after every step. Any difference (a lost or invented callback, a wrong
// request, a stuck status, ...) prints the sequence so far and aborts.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include <fuzzer/FuzzedDataProvider.h>

#include "ModelObserved.h"
#include "ModelSut.h"
#include "StepDecoder.h"
#include "VoxlaneModel.h"
#include "tesk/TeskMessageQueue.h"
#if defined(VOXLANE_BUILDING)  // the engine compiled in (the libFuzzer build), not the shared library
#include "engine/CVoxlaneCallbackHandle.h"
#endif

namespace {
constexpr int kMaxSteps = 32;  // a longer sequence rarely finds more than a shorter one

void RunSequence(const uint8_t* pData, size_t nSize, bool bInline) {
    FuzzedDataProvider data(pData, nSize);
    vmodel::ModelSut sut(bInline);
    vmodel::VoxlaneModel model;
    std::vector<vmodel::Step> vecSteps;  // described only when the component differs
    for (int i = 0; i < kMaxSteps && data.remaining_bytes() > 0; ++i) {
        const vmodel::Step step = vmodel::DecodeStep(data, model);
        if (!model.Admissible(step)) continue;
        const int32_t nReGetPeriod = static_cast<int32_t>(model.ReGetPeriod());
        vmodel::Observed expected;
        vmodel::EarlyPlan early;
        model.Run(step, &expected, &early);  // in place: no copy of the model per step
        const vmodel::Observed actual = sut.Run(step, early, model.KnownSessions(), nReGetPeriod);
        vecSteps.push_back(step);
        const std::string strDiff = vmodel::CompareObserved(expected, actual);
        if (!strDiff.empty()) {
            std::fprintf(stderr, "\nThe component differs from its model after this sequence:\n");
            for (const vmodel::Step& done : vecSteps) std::fprintf(stderr, "  %s\n", vmodel::Describe(done).c_str());
            std::fprintf(stderr, "%s", strDiff.c_str());
            std::abort();
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize) {
    // No thread hand-off: the component's queue is drained on this thread after each step, and
    // the platform delivers on it (ModelSut, inline).
    static const bool s_bInline = (tesk::TeskMessageQueue::SetInlineDispatch(true), true);
    RunSequence(pData, nSize, s_bInline);
#if defined(VOXLANE_BUILDING)
    // The platform is gone with the SUT: the callback handles it kept after a refused removal
    // can be called no more. Freed here, each input ends with as many frees as allocations
    // (libFuzzer scans for leaks after an input that does not).
    Orvo::CVoxlaneCallbackHandle::FreeOrphans();
#endif
    return 0;
}
