#include "TalkMessages.h"

#include <cstring>
#include <new>

#include "tesk/TeskStr.h"

namespace Orvo {

using Plexa::PlexaCBMessage;

namespace {

// Leaves m_cmd out: each caller sets it, as the rules differ on where it comes from.
void CopyBase(PlexaCBMessage& dst, const PlexaCBMessage& src) {
    dst.m_nReserved = src.m_nReserved;
    dst.m_sequence = src.m_sequence;
    dst.m_retVal = src.m_retVal;
}

// A bounded copy into a whole text field: what follows the text is zero, as in a fresh message.
template <size_t nSize>
void CopyText(char (&dst)[nSize], const char (&src)[nSize]) {
    // Matters for recycled messages: copying "cam" over "gate-12" without this would leave "-12"
    // behind the terminator.
    std::memset(dst, 0, nSize);
    tesk::TeskStr::strcpy_x(dst, nSize, src);
}

// T is the copy's class and TSource the platform's; the pair selects the CopyPlatformFields
// overload. Returns null when memory runs out.
template <class T, class TSource>
PlexaCBMessage* NewCopy(const TSource& src) {
    auto* p = new (std::nothrow) T();
    if (p != nullptr) CopyPlatformFields(*p, src);
    return p;
}

// Keeps the base fields only; whatever a derived source adds is lost.
PlexaCBMessage* CopyPlain(const PlexaCBMessage& src) {
    auto* p = new (std::nothrow) PlexaCBMessage();
    if (p == nullptr) return nullptr;
    p->m_cmd = src.m_cmd;
    CopyBase(*p, src);
    return p;
}

// The number alone is not trusted: the cast checks the real class. A stop message arriving under
// the start number fails it and ends in CopyPlain, without its session id. A failed allocation
// returns null and does not fall back.
PlexaCBMessage* CopyByCommand(int32_t nType, const PlexaCBMessage& src) {
    switch (nType) {
        case Plexa::PLEXA_CMD_START_TALK:
            if (auto* p = dynamic_cast<const Plexa::StartTalkMsg*>(&src)) return NewCopy<Plexa::StartTalkMsg>(*p);
            break;
        case Plexa::PLEXA_CMD_STOP_TALK:
            if (auto* p = dynamic_cast<const Plexa::StopTalkMsg*>(&src)) return NewCopy<Plexa::StopTalkMsg>(*p);
            break;
        case Plexa::PLEXA_CMD_TALK_EXCEPTION:
            if (auto* p = dynamic_cast<const Plexa::TalkExpctionMsg*>(&src)) return NewCopy<Plexa::TalkExpctionMsg>(*p);
            break;
        case Plexa::PLEXA_CMD_RTSP_DISCONNECT:
            if (auto* p = dynamic_cast<const Plexa::SessionNotfiyMsg*>(&src)) {
                return NewCopy<Plexa::VideoRtspDisconnectMsg>(*p);
            }
            break;
        default:
            break;
    }
    return CopyPlain(src);
}

}  // namespace

void CopyPlatformFields(Plexa::StartTalkMsg& dst, const Plexa::StartTalkMsg& src) {
    dst.m_cmd = Plexa::PLEXA_CMD_START_TALK;
    CopyBase(dst, src);
    dst.m_nTalkType = src.m_nTalkType;
    dst.m_nAudioType = src.m_nAudioType;
    dst.m_nBitsPerSam = src.m_nBitsPerSam;
    dst.m_nSamPerSec = src.m_nSamPerSec;
}

void CopyPlatformFields(Plexa::StopTalkMsg& dst, const Plexa::StopTalkMsg& src) {
    dst.m_cmd = Plexa::PLEXA_CMD_STOP_TALK;
    CopyBase(dst, src);
    dst.sessionId = src.sessionId;
}

void CopyPlatformFields(Plexa::TalkExpctionMsg& dst, const Plexa::TalkExpctionMsg& src) {
    dst.m_cmd = Plexa::PLEXA_CMD_TALK_EXCEPTION;
    CopyBase(dst, src);
    dst.m_nScope = src.m_nScope;
    dst.sessionId = src.sessionId;
    dst.m_nErrorCode = src.m_nErrorCode;
    CopyText(dst.m_szDevice, src.m_szDevice);
    CopyText(dst.m_szDescription, src.m_szDescription);
}

// Keeps the source's command number, where the other three rules write a fixed one.
void CopyPlatformFields(Plexa::VideoRtspDisconnectMsg& dst, const Plexa::SessionNotfiyMsg& src) {
    dst.m_cmd = src.m_cmd;
    CopyBase(dst, src);
    dst.sessionId = src.sessionId;
    dst.m_nReason = src.m_nReason;
}

// pCopy points into the derived object, whose members are not constructed yet at this point: the
// address may be stored but not read through.
TalkCallbackInfo::TalkCallbackInfo(int32_t nType, PlexaCBMessage* pCopy, EmbeddedCopy) noexcept
    : TeskMessage(nType), m_nCbParam(0), m_pCBMessage(pCopy), m_pQueue(nullptr) {}

// m_pCBMessage is null both for a null source and when the copy could not be allocated, so readers
// must check it.
TalkCallbackInfo::TalkCallbackInfo(int32_t nType, const PlexaCBMessage* pSource)
    : TeskMessage(nType),
      m_nCbParam(0),
      m_pCBMessage(pSource ? CopyByCommand(nType, *pSource) : nullptr),
      m_pQueue(nullptr) {}

// For an embedded copy the pointer is null by now and the delete does nothing.
TalkCallbackInfo::~TalkCallbackInfo() {
    delete m_pCBMessage;
    m_pCBMessage = nullptr;
}

// MakeConnectInfo overwrites these values for new and recycled records alike, so a field added
// here needs setting there too.
TalkConnectInfo::TalkConnectInfo()
    : TeskMessage(VOXLANE_MSG_TALK_CONNECT),
      m_nSessionId(0),
      m_nStreamType(0),
      m_nMediaProtocol(0),
      m_nAudioType(1),
      m_nCallbackState(-1),
      m_nStartTime(0),
      m_nFoo(0),
      m_nUser(0),
      m_bConfirmed(0),
      m_bDevToDev(0),
      m_bStopping(0),
      m_nActivity(0),
      m_nStopTime(0),
      m_bDueIndexed(0),
      m_nDueFrom(0) {}

TalkConnectInfo::~TalkConnectInfo() = default;

}  // namespace Orvo
