// voxlane_simhost.dll: the scripted simulated platform behind the C functions of SimHost.h.
#include "SimHost.h"

#include <cstring>

#include "plexa/PlexaTime.h"
#include "sim/SimPlatform.h"

namespace {

// The cast is unchecked, so pPlatform has to come from VoxlaneSimCreate.
Sim::SimPlatform& Platform(Plexa::PlexaInterface* pPlatform) { return *static_cast<Sim::SimPlatform*>(pPlatform); }

Plexa::PlexaManualClock& Clock() {
    // One clock for the process, made on first use. Platforms that exist side by side share it,
    // and advancing it moves time for each of them.
    static Plexa::PlexaManualClock clock;
    return clock;
}

}  // namespace

Plexa::PlexaInterface* VoxlaneSimCreate() {
    // The clock is installed before the platform is constructed, and VoxlaneSimDestroy does not
    // put the former one back.
    Plexa::PlexaTime::SetClock(&Clock());
    return new Sim::SimPlatform(Sim::SimPlatform::Mode::Scripted);
}

void VoxlaneSimAdvanceClock(int nMilliseconds) { Clock().Advance(nMilliseconds); }

// The platform is deleted in the module that allocated it, so the application's own runtime does
// not touch that memory.
void VoxlaneSimDestroy(Plexa::PlexaInterface* pPlatform) { delete &Platform(pPlatform); }

void VoxlaneSimDeliverStartResult(Plexa::PlexaInterface* pPlatform, int nSessionId, int nRetVal, int nValue1,
                                  int nValue2, int nValue3) {
    Platform(pPlatform).DeliverStartResult(nSessionId, nRetVal, nValue1, nValue2, nValue3);
}

void VoxlaneSimDeliverStopResult(Plexa::PlexaInterface* pPlatform, int nSessionId, int nRetVal) {
    Platform(pPlatform).DeliverStopResult(nSessionId, nRetVal);
}

void VoxlaneSimDeliverRtspDisconnect(Plexa::PlexaInterface* pPlatform, int nSessionId, int nRetVal) {
    Platform(pPlatform).DeliverRtspDisconnect(nSessionId, nRetVal);
}

int VoxlaneSimAudioCallbackValue(Plexa::PlexaInterface* pPlatform) {
    return static_cast<int>(Platform(pPlatform).AudioCallbackValue());
}

int VoxlaneSimRequestCount(Plexa::PlexaInterface* pPlatform, int nKind) {
    // nKind is cast without a range check and relies on the two enums having the same order.
    return static_cast<int>(Platform(pPlatform).Requests(static_cast<Sim::SimRequestKind>(nKind)).size());
}

int VoxlaneSimGetRequest(Plexa::PlexaInterface* pPlatform, int nKind, int nIndex, VoxlaneSimRequest* pRequest) {
    // A local copy, so the bounds check and the read below see the same list.
    const auto requests = Platform(pPlatform).Requests(static_cast<Sim::SimRequestKind>(nKind));
    // Outside the list *pRequest is left as it was, so callers must look at the result first.
    if (nIndex < 0 || static_cast<size_t>(nIndex) >= requests.size()) return 0;
    const Sim::SimRequest& request = requests[static_cast<size_t>(nIndex)];
    *pRequest = VoxlaneSimRequest{};
    // strncpy adds no terminator to an id of 63 bytes or more; the zeroed struct supplies it in
    // szId[63].
    std::strncpy(pRequest->szId, request.id.c_str(), sizeof(pRequest->szId) - 1);
    pRequest->nTalkType = request.talkType;
    pRequest->nAudioType = request.audioType;
    pRequest->nBitsPerSam = request.bitsPerSam;
    pRequest->nSamPerSec = request.samPerSec;
    pRequest->nMediaProtocol = request.mediaProtocol;
    pRequest->nFoo = static_cast<int>(request.foo);
    pRequest->nUser = static_cast<int>(request.user);
    pRequest->nSessionId = request.sessionId;
    // The size is that of the destination, so request.values must hold at least ten ints of the
    // same width.
    std::memcpy(pRequest->nValues, request.values, sizeof(pRequest->nValues));
    return 1;
}

int VoxlaneSimCallbackCount(Plexa::PlexaInterface* pPlatform) {
    return static_cast<int>(Platform(pPlatform).CallbackCount());
}
