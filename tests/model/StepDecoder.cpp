/*
 * Turns fuzzer bytes into one Step: an operation weighted by whether the model is bound, then the
 * arguments that operation takes, then forced platform results and perhaps an early answer.
 * Session ids are drawn from the model's current state, so that many steps hit sessions that
 * exist. The order of the draws is the format of a saved input: adding, removing or moving one
 * makes old inputs decode to different steps. The model is not asked here whether it admits the
 * step, so a returned step can be one that Allows refuses.
 */
#include "StepDecoder.h"

#include <vector>

namespace vmodel {

namespace {

// Two draws in six aim at a session that has a record, one at a known id, one at the id the
// platform would give out next, and two at an odd id. If the open or known list is empty, its draw
// falls through to the odd ids, so size() - 1 is not computed on an empty vector.
int32_t Session(FuzzedDataProvider& data, const VoxlaneModel& model) {
    const std::vector<int32_t> vecOpen = model.OpenSessions();
    const std::vector<int32_t> vecKnown(model.KnownSessions().begin(), model.KnownSessions().end());
    switch (data.ConsumeIntegralInRange<int>(0, 5)) {
        case 0:
        case 1:
            if (!vecOpen.empty()) return vecOpen[data.ConsumeIntegralInRange<size_t>(0, vecOpen.size() - 1)];
            break;
        case 2:
            if (!vecKnown.empty()) return vecKnown[data.ConsumeIntegralInRange<size_t>(0, vecKnown.size() - 1)];
            break;
        case 3: return model.NextSession();
        default: break;
    }
    // kFloodBase + 10 is also an id that Push can make the platform give out, so it may name a
    // live record.
    const int32_t kOthers[] = {model.NextSession() + 1, kNeverIssued, -1, kFloodBase + 10};
    return data.PickValueInArray(kOthers);
}

int Camera(FuzzedDataProvider& data) { return data.ConsumeIntegralInRange<int>(0, kCameras - 1); }
// As a listener's state, -1 hears records of whatever state; 0 to 2 hear records of the same state
// (see VoxlaneModel::Tell).
int32_t State(FuzzedDataProvider& data) { return data.ConsumeIntegralInRange<int32_t>(-1, 2); }

PushedResult Push(FuzzedDataProvider& data, const VoxlaneModel& model) {
    PushedResult push;
    push.kind = static_cast<PushKind>(data.ConsumeIntegralInRange<int>(0, static_cast<int>(PushKind::Count) - 1));
    push.nValue = data.PickValueInArray({-5, -3, -8, 0, 1});
    // Half of the forced start results become session ids in place of the small values above. A
    // known id may still be open, and the model does not admit a step that gives it out again.
    if (push.kind == PushKind::StartTalk && data.ConsumeBool()) {
        // A session id given out again, or one at the flood's edge.
        std::vector<int32_t> vecIds = {kFloodBase + 3, kFloodBase + 4, kFloodBase + 10};
        for (int32_t n : model.KnownSessions()) vecIds.push_back(n);
        push.nValue = vecIds[data.ConsumeIntegralInRange<size_t>(0, vecIds.size() - 1)];
    }
    return push;
}

}  // namespace

Step DecodeStep(FuzzedDataProvider& data, const VoxlaneModel& model) {
    Step step;
    // The range and the pick take the same Bound(), so the number drawn stays below the total of
    // the weights it is looked up in.
    step.op = PickOp(data.ConsumeIntegralInRange<int>(0, OpWeightTotal(model.Bound()) - 1), model.Bound());
    switch (step.op) {
        // One value in eight gives the refused form. Once the bytes run out the provider returns
        // the low end of a range, so tests against 0 like this one then take their rare branch.
        case Op::Init: step.a = data.ConsumeIntegralInRange<int>(0, 7) == 0 ? 1 : 0; break;
        case Op::SetReGet: step.a = data.PickValueInArray({1000, 5000, 0, -5}); break;
        case Op::SetMedia:
            step.a = data.ConsumeIntegralInRange<int32_t>(-1, 3);
            step.b = data.PickValueInArray({1, 2});
            step.c = data.PickValueInArray({16, 8});
            step.d = data.PickValueInArray({8000, 16000});
            break;
        case Op::GetMedia:
        case Op::GetAutoAdjust:
        case Op::GetTalkModule:
        case Op::SetClient:
        case Op::SetAutoAdjust: step.a = data.ConsumeBool() ? 1 : 0; break;
        case Op::SetTalkModule: step.a = data.ConsumeIntegral<uint8_t>(); break;
        case Op::StartTalk:
            step.cam1 = Camera(data);
            step.a = data.PickValueInArray({1, 2});
            step.b = data.ConsumeIntegralInRange<int>(0, 7) == 0 ? 0 : 1;
            step.c = data.ConsumeBool() ? 1 : 0;
            step.d = State(data);
            break;
        case Op::StopTalk:
            step.cam1 = Camera(data);
            step.a = data.PickValueInArray({1, 4});
            break;
        case Op::PauseTalk:
        case Op::ResumeTalk: step.a = Session(data, model); break;
        case Op::AddListen:
        case Op::DeleteListen:
            step.a = data.ConsumeIntegralInRange<int32_t>(-1, kListeners - 1);
            step.b = State(data);
            break;
        case Op::AddBroadCastCam:
            step.cam1 = Camera(data);
            step.a = data.PickValueInArray({1, 2});
            break;
        case Op::DelBroadCastCam: step.cam1 = Camera(data); break;
        case Op::StartBroadCast:
            step.a = data.ConsumeIntegralInRange<int>(0, 5) == 0 ? 0 : 1;
            step.b = data.ConsumeBool() ? 1 : 0;
            step.c = State(data);
            break;
        case Op::StartDevToDev:
        case Op::StopDevToDev:
            step.cam1 = Camera(data);
            step.cam2 = Camera(data);
            step.a = data.ConsumeIntegralInRange<int>(0, 9) == 0 ? 1 : 0;
            step.b = State(data);
            break;
        case Op::UploadTalklog: step.a = data.PickValueInArray({8, 0}); break;
        case Op::GetSoundResult:
            step.a = Session(data, model);
            step.b = data.ConsumeIntegralInRange<int>(0, 5) == 0 ? 1 : 0;
            break;
        case Op::SetModuleAvailable:
            step.a = data.PickValueInArray({5, 16});
            step.b = data.ConsumeBool() ? 1 : 0;
            break;
        case Op::DeliverStart:
            step.a = Session(data, model);
            // 0 is listed twice, so half the draws are a successful start; -12 and 7 both fail,
            // since the model takes a nonzero start result as a failure.
            step.b = data.PickValueInArray({0, 0, -12, 7});
            step.c = data.ConsumeBool() ? 1 : 0;
            break;
        case Op::DeliverStop:
            step.a = Session(data, model);
            step.b = data.PickValueInArray({0, -3});
            break;
        case Op::DeliverException:
            step.a = data.PickValueInArray({1, 1, 0});
            step.b = Session(data, model);
            step.c = data.PickValueInArray({-8, 0});
            break;
        case Op::DeliverDisconnect:
            step.a = Session(data, model);
            step.b = data.PickValueInArray({-9, 0});
            break;
        case Op::DeliverOther:
            step.a = data.PickValueInArray({500, 402, 6001, 6005, 6009, 6011, 0});
            step.b = Session(data, model);
            break;
        case Op::Flood:
            step.a = kFloodBase;
            step.nPushes = 1;
            // One forced start id goes with the flood, whose own results are numbered from
            // kFloodBase, so a later start can get an id that lies close to them.
            step.pushes[0] = PushedResult{PushKind::StartTalk, data.ConsumeBool() ? kFloodBase + 3 : kFloodBase + 4};
            break;
        case Op::AdvanceClock: step.a = data.PickValueInArray({10000, 5000, 9999, 1, 20000}); break;
        case Op::SetReaction:
            step.a = data.ConsumeIntegralInRange<int32_t>(0, kListeners - 1);
            step.b = data.ConsumeIntegralInRange<int32_t>(0, static_cast<int>(ReactOn::Count) - 1);
            step.c = data.ConsumeIntegralInRange<int32_t>(0, static_cast<int>(Action::Count) - 1);
            step.d = data.ConsumeIntegralInRange<int32_t>(0, 3);
            break;
        default: break;
    }
    // The flood has already set its own push, which this block would overwrite. A Push step
    // carries at least one forced result; another operation carries one in a sixth of the draws.
    if (step.op != Op::Flood) {
        step.nPushes = step.op == Op::Push ? data.ConsumeIntegralInRange<int>(1, kMaxPushes)
                                           : (data.ConsumeIntegralInRange<int>(0, 5) == 0 ? 1 : 0);
        for (int i = 0; i < step.nPushes; ++i) step.pushes[i] = Push(data, model);
    }
    const bool bCanAnswerEarly = step.op == Op::StartTalk || step.op == Op::StopTalk || step.op == Op::StartBroadCast ||
                                 step.op == Op::StopBroadCast || step.op == Op::StartDevToDev ||
                                 step.op == Op::StopDevToDev;
    if (bCanAnswerEarly && data.ConsumeIntegralInRange<int>(0, 4) == 0) {
        // Early::None is 0 by this range, so the draw starts at 1. The result drawn next is a
        // placeholder for StartOk, which the model turns into 0 whatever it was.
        step.early = static_cast<Early>(data.ConsumeIntegralInRange<int>(1, static_cast<int>(Early::Count) - 1));
        step.nEarlyResult = step.early == Early::StartFailed ? -12 : data.PickValueInArray({0, -3});
    }
    return step;
}

}  // namespace vmodel
