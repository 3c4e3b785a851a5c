// The platform SDK's entry object and function modules.
//
// Contract of the talk module
// - AddCallback registers (function, user pointer); the platform then calls the function with
//   its messages, on any of its threads, possibly several at once. The message stays the
//   platform's: the callee copies what it keeps. After RemoveCallback of the same pair has
//   returned, the pair is never called again, even with deliveries in flight on other threads.
//   RemoveCallback must not be called from inside that callback.
// - StartTalk: 0 or more is the session id, and a start result (402) carrying it in m_sequence
//   follows; negative: refused, nothing follows. StopTalk: 0 or more, and a stop result (403)
//   for that sessionId follows; negative: refused. No result is ever delivered from inside the
//   request call itself.
// - PauseTalk, ResumeTalk: the platform's result. GetAudioCallback writes the platform's audio
//   callback through the given address and keeps the audio user pointer.
#pragma once

#include <cstdint>

#include "plexa/PlexaExport.h"
#include "plexa/PlexaMessages.h"

namespace Plexa {

enum : int32_t {
    PLEXA_MODULE_TALK = 5,
    PLEXA_MODULE_EXTRA = 16,
};

using PlexaCallbackFn = int32_t (*)(int32_t nCbParam, PlexaCBMessage* cbMsg, void* pUserData);

class PLEXA_API IPlexaFuncBase {
public:
    virtual ~IPlexaFuncBase();
    virtual int32_t GetModuleId() const = 0;
};

class PLEXA_API IPlexaTalkModule : public IPlexaFuncBase {
public:
    ~IPlexaTalkModule() override;
    virtual int32_t AddCallback(PlexaCallbackFn pfnCallback, void* pUserData) = 0;
    virtual int32_t RemoveCallback(PlexaCallbackFn pfnCallback, void* pUserData) = 0;
    virtual int32_t StartTalk(const char* pszId, int32_t nTalkType, int32_t nAudioType, int32_t nBitsPerSam,
                              int32_t nSamPerSec, int32_t nMediaProtocol, intptr_t foo, intptr_t pUser,
                              int32_t nReserved1, int32_t nReserved2) = 0;
    virtual int32_t StopTalk(const char* pszId, int32_t nTalkType, int32_t nSessionId) = 0;
    virtual int32_t PauseTalk(int32_t nSessionId) = 0;
    virtual int32_t ResumeTalk(int32_t nSessionId) = 0;
    virtual int32_t GetAudioCallback(intptr_t* pAudioCallback, int32_t* pAudioUser) = 0;
};

class PLEXA_API IPlexaExtra_A : public IPlexaFuncBase {
public:
    ~IPlexaExtra_A() override;
    virtual int32_t SendTalkLog(int32_t n1, int32_t n2, int32_t n3, int32_t n4, int32_t n5, int32_t n6,
                                int32_t n7, int32_t n8, int32_t n9, int32_t n10) = 0;
};

// The entry object an application hands to the components it binds to the platform.
class PLEXA_API PlexaInterface {
public:
    virtual ~PlexaInterface();
    // The module with that number, or null.
    virtual IPlexaFuncBase* GetFuncModule(int32_t nModule) = 0;
};

}  // namespace Plexa
