// RtspG711: G.711 encoding and decoding through GStreamer's own elements (mulawenc, alawenc,
// mulawdec, alawdec), one of each for the whole platform, driven without a pipeline: buffers
// are pushed into the element's sink pad from the caller's thread and its output is caught on
// a pad of ours linked to its source pad, all within the call. No element thread runs.
//
// Threading: every member may be called from any thread; each element has its own lock, held
// for one call.
#pragma once

#include <gst/gst.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "rtsp/RtspDirectory.h"
#include "tesk/TeskStdMutex.h"

namespace Rtsp {

class RtspG711Stage;

class RtspG711 {
public:
    static constexpr size_t kMaxSamples = 4096;  // the most one call converts

    RtspG711();
    ~RtspG711();
    RtspG711(const RtspG711&) = delete;
    RtspG711& operator=(const RtspG711&) = delete;

    // False with the reason when an element is missing.
    bool Init(std::string* pWhat);
    // nSamples (at most kMaxSamples) samples into as many bytes; returns the bytes written.
    size_t Encode(RtspCodec codec, const int16_t* pSamples, size_t nSamples, uint8_t* pOut);
    // nBytes (at most kMaxSamples) bytes into as many samples; returns the samples written.
    size_t Decode(RtspCodec codec, const uint8_t* pBytes, size_t nBytes, int16_t* pOut);

private:
    RtspG711Stage* m_pStages[4] = {};  // mulaw enc, alaw enc, mulaw dec, alaw dec
};

}  // namespace Rtsp
