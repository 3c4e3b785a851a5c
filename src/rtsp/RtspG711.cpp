/*
 * Converts blocks of audio between 16-bit samples and G.711 bytes by pushing them through
 * GStreamer elements on the caller's thread. Encode and Decode pick a stage by codec and
 * direction; the stage's Convert fills its input buffer and pushes it, and Chain copies what the
 * element puts out into the caller's memory before the push returns. The output pointer and
 * counters that link the two are guarded by the stage's lock. Init must have returned true before
 * anything is converted.
 */
#include "RtspG711.h"

#include <cstring>

namespace Rtsp {

// One element between a source pad and a sink pad of ours. The input buffer is the stage's own,
// reused from call to call while the element hands it back (it does once it has converted it).
class RtspG711Stage {
public:
    bool Init(const char* pszElement, const char* pszInCaps, size_t nInBytesPerSample, std::string* pWhat) {
        m_nInBytesPerSample = nInBytesPerSample;
        m_pElement = gst_element_factory_make(pszElement, nullptr);
        if (m_pElement == nullptr) {
            *pWhat = std::string("GStreamer element ") + pszElement + " is missing (gstreamer1.0-plugins-good)";
            return false;
        }
        // A new element or pad has a floating reference; sinking it makes it ours, which the
        // unrefs in the destructor rely on.
        gst_object_ref_sink(m_pElement);
        m_pSrc = gst_pad_new("src", GST_PAD_SRC);
        m_pSink = gst_pad_new("sink", GST_PAD_SINK);
        gst_object_ref_sink(m_pSrc);
        gst_object_ref_sink(m_pSink);
        gst_pad_set_chain_function(m_pSink, &RtspG711Stage::Chain);
        // Chain is static and finds its stage through this pointer, so a stage must stay at one
        // address after Init.
        gst_pad_set_element_private(m_pSink, this);
        GstPad* pElementSink = gst_element_get_static_pad(m_pElement, "sink");
        GstPad* pElementSrc = gst_element_get_static_pad(m_pElement, "src");
        const bool bLinked = gst_pad_link(m_pSrc, pElementSink) == GST_PAD_LINK_OK &&
                             gst_pad_link(pElementSrc, m_pSink) == GST_PAD_LINK_OK;
        gst_object_unref(pElementSink);
        gst_object_unref(pElementSrc);
        if (!bLinked) {
            *pWhat = std::string("cannot link GStreamer element ") + pszElement;
            return false;
        }
        // Pads outside any element are not activated by a state change, and an inactive pad
        // refuses data, so this is done by hand before the first event.
        gst_pad_set_active(m_pSrc, TRUE);
        gst_pad_set_active(m_pSink, TRUE);
        if (gst_element_set_state(m_pElement, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) {
            *pWhat = std::string("GStreamer element ") + pszElement + " does not start";
            return false;
        }
        // GStreamer expects stream-start, caps and segment in this order before the first buffer.
        gst_pad_push_event(m_pSrc, gst_event_new_stream_start(pszElement));
        GstCaps* pCaps = gst_caps_from_string(pszInCaps);
        const bool bCaps = gst_pad_push_event(m_pSrc, gst_event_new_caps(pCaps));
        gst_caps_unref(pCaps);
        GstSegment segment;
        gst_segment_init(&segment, GST_FORMAT_TIME);
        gst_pad_push_event(m_pSrc, gst_event_new_segment(&segment));
        if (!bCaps) {
            *pWhat = std::string("GStreamer element ") + pszElement + " refuses its input format";
            return false;
        }
        // Room for the largest block: 4096 samples at 2 bytes are 8192 bytes for an encoder, and
        // 4096 for a decoder.
        m_pInput = gst_buffer_new_allocate(nullptr, RtspG711::kMaxSamples * m_nInBytesPerSample, nullptr);
        return true;
    }

    // The element must be in the NULL state before its last reference goes. The tests let this run
    // after an Init that stopped halfway.
    ~RtspG711Stage() {
        if (m_pElement) gst_element_set_state(m_pElement, GST_STATE_NULL);
        if (m_pInput) gst_buffer_unref(m_pInput);
        if (m_pSrc) gst_object_unref(m_pSrc);
        if (m_pSink) gst_object_unref(m_pSink);
        if (m_pElement) gst_object_unref(m_pElement);
    }

    // Converts nIn input bytes; the output (at most nOutMax bytes) goes to pOut. Returns its size.
    size_t Convert(const void* pIn, size_t nIn, void* pOut, size_t nOutMax) {
        tesk::TeskStdGuard guard(&m_mutex);
        if (m_pElement == nullptr || nIn == 0) return 0;
        GstBuffer* pBuffer = m_pInput;
        if (!gst_buffer_is_writable(pBuffer)) {  // still held by the element: take a new one
            gst_buffer_unref(pBuffer);
            pBuffer = m_pInput = gst_buffer_new_allocate(nullptr, RtspG711::kMaxSamples * m_nInBytesPerSample, nullptr);
        }
        // Sets the size to this block, say 320 bytes for 160 samples; a later block may grow again
        // up to the allocated size. Encode and Decode cap the length so that it fits.
        gst_buffer_set_size(pBuffer, static_cast<gssize>(nIn));
        gst_buffer_fill(pBuffer, 0, pIn, nIn);
        GST_BUFFER_PTS(pBuffer) = GST_CLOCK_TIME_NONE;
        GST_BUFFER_DTS(pBuffer) = GST_CLOCK_TIME_NONE;
        GST_BUFFER_DURATION(pBuffer) = GST_CLOCK_TIME_NONE;
        m_pOut = static_cast<uint8_t*>(pOut);
        m_nOutMax = nOutMax;
        m_nOut = 0;
        gst_buffer_ref(pBuffer);  // ours stays after the push
        // The push consumes one reference. If it fails before Chain is reached, m_nOut is still 0
        // and the caller sees no output.
        gst_pad_push(m_pSrc, pBuffer);
        m_pOut = nullptr;
        return m_nOut;
    }

private:
    static GstFlowReturn Chain(GstPad* pPad, GstObject*, GstBuffer* pBuffer) {
        auto* pSelf = static_cast<RtspG711Stage*>(gst_pad_get_element_private(pPad));
        // Runs inside Convert's push, on its thread, with its lock held.
        if (pSelf->m_pOut != nullptr) {
            const size_t nSize = gst_buffer_get_size(pBuffer);
            const size_t nRoom = pSelf->m_nOutMax - pSelf->m_nOut;
            // Output beyond the caller's memory is cut off, and several output buffers from one
            // push are placed one after the other.
            const size_t nCopy = nSize < nRoom ? nSize : nRoom;
            gst_buffer_extract(pBuffer, 0, pSelf->m_pOut + pSelf->m_nOut, nCopy);
            pSelf->m_nOut += nCopy;
        }
        gst_buffer_unref(pBuffer);
        return GST_FLOW_OK;
    }

    tesk::TeskStdMutex m_mutex;
    GstElement* m_pElement = nullptr;
    GstPad* m_pSrc = nullptr;
    GstPad* m_pSink = nullptr;
    GstBuffer* m_pInput = nullptr;
    size_t m_nInBytesPerSample = 1;
    // Set by Convert for the length of one push (under m_mutex; Chain runs inside it).
    uint8_t* m_pOut = nullptr;
    size_t m_nOutMax = 0;
    size_t m_nOut = 0;
};

RtspG711::RtspG711() = default;

RtspG711::~RtspG711() {
    for (RtspG711Stage*& pStage : m_pStages) {
        delete pStage;
        pStage = nullptr;
    }
}

// The order of the table fixes the indexes used below: 0 and 1 encode, 2 and 3 decode, mu-law
// first. After a failure the destructor frees the stages already built. Call it once per object,
// as it stores new stages without deleting earlier ones.
bool RtspG711::Init(std::string* pWhat) {
    static const char* const kRaw = "audio/x-raw,format=S16LE,layout=interleaved,rate=8000,channels=1";
    struct StageKind {
        const char* element;
        const char* caps;
        size_t inBytes;
    };
    const StageKind kinds[4] = {
        {"mulawenc", kRaw, 2},
        {"alawenc", kRaw, 2},
        {"mulawdec", "audio/x-mulaw,rate=8000,channels=1", 1},
        {"alawdec", "audio/x-alaw,rate=8000,channels=1", 1},
    };
    for (int i = 0; i < 4; ++i) {
        m_pStages[i] = new RtspG711Stage();
        if (!m_pStages[i]->Init(kinds[i].element, kinds[i].caps, kinds[i].inBytes, pWhat)) return false;
    }
    return true;
}

// pOut needs room for one byte per sample. Samples beyond kMaxSamples are dropped, so a longer
// block must be split by the caller, guided by the returned count.
size_t RtspG711::Encode(RtspCodec codec, const int16_t* pSamples, size_t nSamples, uint8_t* pOut) {
    if (nSamples > kMaxSamples) nSamples = kMaxSamples;
    RtspG711Stage* pStage = m_pStages[codec == RtspCodec::PCMA ? 1 : 0];
    return pStage ? pStage->Convert(pSamples, nSamples * 2, pOut, nSamples) : 0;
}

// The stage counts bytes, so its result is halved: 160 bytes in give 320 bytes out, returned as
// 160 samples.
size_t RtspG711::Decode(RtspCodec codec, const uint8_t* pBytes, size_t nBytes, int16_t* pOut) {
    if (nBytes > kMaxSamples) nBytes = kMaxSamples;
    RtspG711Stage* pStage = m_pStages[codec == RtspCodec::PCMA ? 3 : 2];
    return pStage ? pStage->Convert(pBytes, nBytes, pOut, nBytes * 2) / 2 : 0;
}

}  // namespace Rtsp
