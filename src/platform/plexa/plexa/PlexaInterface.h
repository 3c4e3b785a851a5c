/// \file
/// The platform SDK's entry object and function modules, and the contract a platform keeps.
///
/// Contract of the talk module (IPlexaTalkModule)
/// - AddCallback registers (function, user pointer); the platform then calls the function with
///   its messages, on any of its threads, possibly several at once. The message stays the
///   platform's: the callee copies what it keeps. After RemoveCallback of the same pair has
///   returned, the pair is never called again, even with deliveries in flight on other threads.
///   RemoveCallback must not be called from inside that callback.
/// - StartTalk: 0 or more is the session id, and a start result (402) carrying it in m_sequence
///   follows; negative: refused, nothing follows. StopTalk: 0 or more, and a stop result (403)
///   for that sessionId follows; negative: refused. No result is ever delivered from inside the
///   request call itself.
/// - PauseTalk, ResumeTalk: the platform's result. GetAudioCallback writes the platform's audio
///   callback through the given address and keeps the audio user pointer.
/// - The talk type of StartTalk and StopTalk, the audio type and the media protocol are the
///   platform's numbers; the component passes them as its application gave them.
#pragma once

#include <cstdint>

#include "plexa/PlexaExport.h"
#include "plexa/PlexaMessages.h"

/// The platform SDK layer: its entry object, modules, callback messages and clock.
namespace Plexa {

/// The numbers of the function modules (PlexaInterface::GetFuncModule).
enum : int32_t {
    PLEXA_MODULE_TALK = 5,    ///< the talk module, IPlexaTalkModule
    PLEXA_MODULE_EXTRA = 16,  ///< the extra module, IPlexaExtra_A (talk-log upload)
};

/// The callback a talk module calls with its messages (IPlexaTalkModule::AddCallback): nCbParam
/// the platform's own value, cbMsg the message (the platform's; may be null), pUserData the
/// pointer registered with the function. The result is ignored.
using PlexaCallbackFn = int32_t (*)(int32_t nCbParam, PlexaCBMessage* cbMsg, void* pUserData);

/// The base of every function module.
class PLEXA_API IPlexaFuncBase {
public:
    virtual ~IPlexaFuncBase();
    /// The module's number (PLEXA_MODULE_TALK, PLEXA_MODULE_EXTRA).
    virtual int32_t GetModuleId() const = 0;
};

/// The talk module (number 5): callback registration, the start and stop of talk sessions,
/// pause and resume, the audio callback. Its contract: see this file's description.
class PLEXA_API IPlexaTalkModule : public IPlexaFuncBase {
public:
    ~IPlexaTalkModule() override;
    /// Registers the pair (pfnCallback, pUserData); from then on the platform delivers its
    /// messages to it, on any of its threads. 0 or more registered; negative refused.
    virtual int32_t AddCallback(PlexaCallbackFn pfnCallback, void* pUserData) = 0;
    /// Removes the pair; once it returned the pair is never called again. Not from inside the
    /// callback itself. 0 or more removed; negative refused (the pair may still be called).
    virtual int32_t RemoveCallback(PlexaCallbackFn pfnCallback, void* pUserData) = 0;
    /// Asks for a talk session with the device pszId: nTalkType the platform's talk type, the
    /// audio format (type, bits per sample, samples per second) and media protocol asked for,
    /// foo and pUser the application's audio handler and its user value, the reserved values 0.
    /// 0 or more: the session id, and a start result (StartTalkMsg, 402) for it follows;
    /// negative: refused, nothing follows.
    virtual int32_t StartTalk(const char* pszId, int32_t nTalkType, int32_t nAudioType, int32_t nBitsPerSam,
                              int32_t nSamPerSec, int32_t nMediaProtocol, intptr_t foo, intptr_t pUser,
                              int32_t nReserved1, int32_t nReserved2) = 0;
    /// Asks to stop the session nSessionId with the device pszId. 0 or more: a stop result
    /// (StopTalkMsg, 403) for that session follows; negative: refused, none follows.
    virtual int32_t StopTalk(const char* pszId, int32_t nTalkType, int32_t nSessionId) = 0;
    /// Pauses the session: the platform's result (0 or more accepted, negative refused); no
    /// message follows.
    virtual int32_t PauseTalk(int32_t nSessionId) = 0;
    /// Resumes a paused session: the platform's result, as for PauseTalk.
    virtual int32_t ResumeTalk(int32_t nSessionId) = 0;
    /// The audio callback exchange: writes the platform's audio callback through pAudioCallback
    /// and keeps pAudioUser, the address of a 32-bit value the caller owns until it unbinds (the
    /// component's, IVoxlaneComponent::GetSdkAudioUser). The value written is opaque to the
    /// component: it is the platform SDK's audio entry point, through which the application
    /// feeds captured audio; its signature, its audio format and the threads it may be called
    /// on are the platform SDK's own and are stated by its documentation, not by this layer.
    /// The result is the platform's (ignored by the component).
    virtual int32_t GetAudioCallback(intptr_t* pAudioCallback, int32_t* pAudioUser) = 0;
};

/// The extra module (number 16): the talk-log upload.
class PLEXA_API IPlexaExtra_A : public IPlexaFuncBase {
public:
    ~IPlexaExtra_A() override;
    /// Sends one talk-log record of ten values (the component sends the client's user id, then
    /// the application's nine). The platform's result, passed back by UploadTalklog.
    virtual int32_t SendTalkLog(int32_t n1, int32_t n2, int32_t n3, int32_t n4, int32_t n5, int32_t n6,
                                int32_t n7, int32_t n8, int32_t n9, int32_t n10) = 0;
};

/// The entry object an application hands to the components it binds to the platform.
class PLEXA_API PlexaInterface {
public:
    virtual ~PlexaInterface();
    /// The module with that number, or null.
    virtual IPlexaFuncBase* GetFuncModule(int32_t nModule) = 0;
};

}  // namespace Plexa
