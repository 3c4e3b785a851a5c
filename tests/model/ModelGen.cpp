#include "ModelGen.h"

#include <vector>

namespace vmodel {

namespace {

// What generation needs of the model, copied: generators run after the call returns.
struct Facts {
    bool bBound = false;
    int nStatus = 0;
    int32_t nNext = 0;
    std::vector<int32_t> vecKnown;
    std::vector<int32_t> vecOpen;
    bool bDestroyArmed = false;
};

// Uniform in [nMin, nEnd) whatever the size (RapidCheck's inRange narrows the range at small
// sizes, which would starve what comes late in a table); shrinks towards nMin.
rc::Gen<int> Uniform(int nMin, int nEnd) {
    // The size argument is ignored on purpose. nEnd must be greater than nMin: an equal pair would
    // take the remainder by zero.
    return rc::Gen<int>([=](const rc::Random& random, int) {
        // The engine is handed in const and next() changes it, so a copy is advanced; the same
        // random state therefore gives the same number again.
        const int n = nMin + static_cast<int>(rc::Random(random).next() % static_cast<uint64_t>(nEnd - nMin));
        return rc::shrinkable::shrinkRecur(n, [=](int x) { return rc::shrink::towards<int>(x, nMin); });
    });
}

// Picks a group of ids by weight, then an id within it. With open and known sessions present the
// weights add up to 12: 6 for open, 3 for known (open ones may be among them), 2 for the next id
// and 1 for strays. With neither, only the last two groups remain, with a total of 3.
rc::Gen<int32_t> GenSession(const Facts& facts) {
    std::vector<std::pair<std::size_t, rc::Gen<int32_t>>> choices;
    // elementOf cannot generate from an empty container, so a group without ids is left out
    // instead of being given weight 0.
    if (!facts.vecOpen.empty()) choices.push_back({6, rc::gen::elementOf(facts.vecOpen)});
    if (!facts.vecKnown.empty()) choices.push_back({3, rc::gen::elementOf(facts.vecKnown)});
    choices.push_back({2, rc::gen::just(facts.nNext)});  // delivered before it is even issued
    // Ids that should match no session, plus one from the flood range, which GenPush can also hand
    // to a start.
    choices.push_back({1, rc::gen::element<int32_t>(facts.nNext + 1, kNeverIssued, -1, kFloodBase + 10)});
    // weightedOneOf takes an initializer list; pick by hand from the vector.
    std::size_t nTotal = 0;
    for (const auto& choice : choices) nTotal += choice.first;
    // Shrinking lowers the pick index first, so a failing case moves towards the first group in
    // the list, the open sessions when there are some.
    return rc::gen::mapcat(Uniform(0, static_cast<int>(nTotal)), [choices](int nPickIndex) {
        std::size_t nPick = static_cast<std::size_t>(nPickIndex);
        for (const auto& choice : choices) {
            // Walks the cumulative weights. With all four groups, pick 7 is not below 6, becomes
            // 1, and 1 is below 3, so a known session is drawn.
            if (nPick < choice.first) return choice.second;
            nPick -= choice.first;
        }
        // Not reached, since the index is drawn below the total; the lambda still has to return a
        // generator on this path.
        return choices.back().second;
    });
}

// Cameras are indexes 0 to 5; 4 and 5 come up once in 23 draws each.
rc::Gen<int> GenCamera() { return rc::gen::weightedElement<int>({{6, 0}, {5, 1}, {5, 2}, {5, 3}, {1, 4}, {1, 5}}); }
rc::Gen<int32_t> GenState() { return rc::gen::element<int32_t>(-1, 0, 1, 2); }

// Draws one result for a later request of the given kind to return. A value listed twice in
// element counts double, so a failing start is -5 in two of three cases and -20 in the third.
rc::Gen<PushedResult> GenPush(const Facts& facts) {
    // These fixed ids also keep the list from being empty while no session has ended, which
    // elementOf below relies on.
    std::vector<int32_t> vecIds = {kFloodBase + 3, kFloodBase + 4, kFloodBase + 10};
    for (int32_t n : facts.vecKnown) {
        bool bOpen = false;
        for (int32_t o : facts.vecOpen) bOpen = bOpen || o == n;
        if (!bOpen) vecIds.push_back(n);  // a session id given out again once its record is gone
    }
    return rc::gen::weightedOneOf<PushedResult>({
        {4, rc::gen::map(rc::gen::element<int32_t>(-5, -5, -20), [](int32_t n) { return PushedResult{PushKind::StartTalk, n}; })},
        {3, rc::gen::map(rc::gen::elementOf(vecIds), [](int32_t n) { return PushedResult{PushKind::StartTalk, n}; })},
        {5, rc::gen::map(rc::gen::element<int32_t>(-3, -3, 1), [](int32_t n) { return PushedResult{PushKind::StopTalk, n}; })},
        {1, rc::gen::just(PushedResult{PushKind::PauseTalk, -4})},
        {1, rc::gen::just(PushedResult{PushKind::SendTalkLog, -6})},
        {1, rc::gen::just(PushedResult{PushKind::AddCallback, -9})},
        {2, rc::gen::just(PushedResult{PushKind::RemoveCallback, -8})},
        {1, rc::gen::just(PushedResult{PushKind::GetAudioCallback, -6})},
    });
}

// The ops that may carry an early callback: the starts and stops of talks, broadcasts and
// device-to-device talks.
bool HasEarly(Op op) {
    return op == Op::StartTalk || op == Op::StopTalk || op == Op::StartBroadCast || op == Op::StopBroadCast ||
           op == Op::StartDevToDev || op == Op::StopDevToDev;
}

}  // namespace

rc::Gen<Step> GenStep(const VoxlaneModel& model) {
    Facts facts;
    facts.bBound = model.Bound();
    facts.nStatus = model.Status();
    facts.nNext = model.NextSession();
    facts.vecKnown.assign(model.KnownSessions().begin(), model.KnownSessions().end());
    facts.vecOpen = model.OpenSessions();
    facts.bDestroyArmed = model.DestroyArmed();

    return rc::gen::exec([facts] {
        Step step;
        step.op = PickOp(*Uniform(0, OpWeightTotal(facts.bBound)), facts.bBound);
        switch (step.op) {
            case Op::Init: step.a = *rc::gen::weightedElement<int32_t>({{12, 0}, {1, 1}}); break;
            case Op::SetReGet: step.a = *rc::gen::element<int32_t>(1000, 5000, 0, -5); break;
            case Op::SetMedia:
                step.a = *rc::gen::element<int32_t>(0, 1, 2, 3, -1);
                step.b = *rc::gen::element<int32_t>(1, 2);
                step.c = *rc::gen::element<int32_t>(16, 8);
                step.d = *rc::gen::element<int32_t>(8000, 16000);
                break;
            case Op::GetMedia:
            case Op::GetAutoAdjust:
            case Op::GetTalkModule:
            case Op::SetClient: step.a = *rc::gen::weightedElement<int32_t>({{5, 0}, {1, 1}}); break;
            case Op::SetAutoAdjust: step.a = *rc::gen::element<int32_t>(0, 1); break;
            case Op::SetTalkModule: step.a = *rc::gen::element<int32_t>(0, 1, 2, 255); break;
            case Op::StartTalk:
                step.cam1 = *GenCamera();
                step.a = *rc::gen::element<int32_t>(1, 2);
                step.b = *rc::gen::weightedElement<int32_t>({{12, 1}, {1, 0}});
                step.c = *rc::gen::element<int32_t>(0, 1);
                step.d = *GenState();
                break;
            case Op::StopTalk:
                step.cam1 = *GenCamera();
                step.a = *rc::gen::element<int32_t>(1, 4);
                break;
            case Op::PauseTalk:
            case Op::ResumeTalk: step.a = *GenSession(facts); break;
            case Op::AddListen:
            case Op::DeleteListen:
                step.a = *rc::gen::weightedElement<int32_t>({{4, 0}, {4, 1}, {4, 2}, {1, -1}});
                step.b = *GenState();
                break;
            case Op::AddBroadCastCam:
                step.cam1 = *GenCamera();
                step.a = *rc::gen::element<int32_t>(1, 2);
                break;
            case Op::DelBroadCastCam: step.cam1 = *GenCamera(); break;
            case Op::StartBroadCast:
                step.a = *rc::gen::weightedElement<int32_t>({{6, 1}, {1, 0}});
                step.b = *rc::gen::element<int32_t>(0, 1);
                step.c = *GenState();
                break;
            case Op::StartDevToDev:
            case Op::StopDevToDev:
                step.cam1 = *rc::gen::weightedElement<int>({{8, 2}, {2, 0}, {1, 3}, {1, 4}, {1, 5}});
                step.cam2 = *rc::gen::weightedElement<int>({{8, 3}, {2, 1}, {1, 2}, {1, 4}, {1, 5}});
                step.a = *rc::gen::weightedElement<int32_t>({{10, 0}, {1, 1}});
                step.b = *GenState();
                break;
            case Op::UploadTalklog: step.a = *rc::gen::element<int32_t>(8, 0); break;
            case Op::GetSoundResult:
                step.a = *GenSession(facts);
                step.b = *rc::gen::weightedElement<int32_t>({{6, 0}, {1, 1}});
                break;
            case Op::SetModuleAvailable:
                step.a = *rc::gen::element<int32_t>(5, 16);
                step.b = *rc::gen::element<int32_t>(0, 1);
                break;
            case Op::DeliverStart:
                step.a = *GenSession(facts);
                step.b = *rc::gen::weightedElement<int32_t>({{3, 0}, {1, -12}, {1, 7}});
                step.c = *rc::gen::weightedElement<int32_t>({{4, 0}, {1, 1}});
                break;
            case Op::DeliverStop:
                step.a = *GenSession(facts);
                step.b = *rc::gen::weightedElement<int32_t>({{3, 0}, {1, -3}});
                break;
            case Op::DeliverException:
                step.a = *rc::gen::weightedElement<int32_t>({{3, 1}, {1, 0}});
                step.b = *GenSession(facts);
                step.c = *rc::gen::element<int32_t>(-8, 0);
                break;
            case Op::DeliverDisconnect:
                step.a = *GenSession(facts);
                step.b = *rc::gen::element<int32_t>(-9, 0);
                break;
            case Op::DeliverOther:
                step.a = *rc::gen::element<int32_t>(500, 402, 6001, 6009, 6011, 0);
                step.b = *GenSession(facts);
                break;
            case Op::Flood:
                // All late (no start is in flight): the next start, given one of their ids, hears none.
                step.a = kFloodBase;
                step.nPushes = 1;
                step.pushes[0] = PushedResult{PushKind::StartTalk, *rc::gen::element<int32_t>(kFloodBase + 3, kFloodBase + 4)};
                break;
            case Op::AdvanceClock: step.a = *rc::gen::element<int32_t>(10000, 5000, 9999, 1, 20000); break;
            case Op::SetReaction:
                step.a = *Uniform(0, kListeners);
                step.b = static_cast<int32_t>(*rc::gen::weightedElement<ReactOn>(
                    {{3, ReactOn::Start}, {2, ReactOn::Stop}, {1, ReactOn::Timeout}, {2, ReactOn::Interrupted}, {2, ReactOn::Any}}));
                step.c = static_cast<int32_t>(*rc::gen::weightedElement<Action>({
                    {4, Action::StopTalkOwn}, {4, Action::StartTalk}, {2, Action::StartDevToDev}, {2, Action::StopDevToDev},
                    {3, Action::StopBroadCast}, {1, Action::StartBroadCast}, {1, Action::AddBroadCastCam},
                    {1, Action::AddListen}, {1, Action::DeleteListen}, {1, Action::Detach}, {2, Action::GetTalkCamID},
                    {1, Action::RunStatus}, {2, Action::GetSoundResult}, {1, Action::Destroy}, {1, Action::None},
                }));
                step.d = *Uniform(0, 4);
                break;
            default: break;
        }
        if (step.op != Op::Flood) {
            step.nPushes = step.op == Op::Push ? *Uniform(1, kMaxPushes + 1)
                                               : *rc::gen::weightedElement<int>({{14, 0}, {3, 1}, {1, 2}});
            for (int i = 0; i < step.nPushes; ++i) step.pushes[i] = *GenPush(facts);
        }
        // A platform gives the ids of ended sessions out again: a start often gets one, so that
        // late results of the ended session meet the next session of its id.
        const bool bStarts = step.op == Op::StartTalk || step.op == Op::StartBroadCast || step.op == Op::StartDevToDev;
        if (bStarts && step.nPushes < kMaxPushes && *Uniform(0, 3) == 0) {
            std::vector<int32_t> vecEnded;
            for (int32_t n : facts.vecKnown) {
                bool bOpen = false;
                for (int32_t o : facts.vecOpen) bOpen = bOpen || o == n;
                if (!bOpen) vecEnded.push_back(n);
            }
            if (!vecEnded.empty()) {
                // In front of what the step pushed: the step's first start gets it.
                for (int i = step.nPushes; i > 0; --i) step.pushes[i] = step.pushes[i - 1];
                step.pushes[0] = PushedResult{PushKind::StartTalk, *rc::gen::elementOf(vecEnded)};
                ++step.nPushes;
                // The ended session's stop answered late (it was dropped by the watchdog) or again,
                // from inside that start or once it has returned: a talk's one request, a
                // broadcast's last (with one camera listed, the same).
                const bool bOneStart = step.op == Op::StartTalk || step.op == Op::StartBroadCast;
                if (bOneStart && !facts.bDestroyArmed && *Uniform(0, 2) == 0) {
                    step.early = *rc::gen::element(Early::StopResult, Early::StopResultAfter);
                    step.nEarlyResult = *rc::gen::element<int32_t>(0, -3);
                }
            }
        }
        if (step.early == Early::None && HasEarly(step.op) && !facts.bDestroyArmed && *Uniform(0, 5) == 0) {
            step.early = *rc::gen::element(Early::StartOk, Early::StartFailed, Early::StopResult, Early::Exception,
                                           Early::Disconnect, Early::StopResultAfter);
            step.nEarlyResult = step.early == Early::StartFailed ? -12 : *rc::gen::element<int32_t>(0, -3);
        }
        return step;
    });
}

}  // namespace vmodel
