#include "Backchannel.h"

#include <gst/gst.h>
#include <gst/rtp/gstrtpbuffer.h>
#include <gst/rtsp-server/rtsp-server.h>


#include "Camera.h"
#include "Device.h"
#include "tesk/TeskStdMutex.h"

namespace testcam {
namespace {

struct Target {
    Camera* camera;
    Device* device;
    bool ownAudio;
};

// Every tap is guarded by this one lock (made before any thread starts): a tap is made on the
// thread that builds its media and used on streaming threads, and GLib's hand-offs between them
// are invisible to ThreadSanitizer. Held for a few instructions per packet.
tesk::TeskStdMutex g_tapMutex;

int g_liveMedia TESK_GUARDED_BY(g_tapMutex) = 0;

void OnMediaGone(gpointer, GObject*) {
    tesk::TeskStdGuard guard(&g_tapMutex);
    --g_liveMedia;
}

// One media's backchannel: a ref for the media and one for each probe and signal handler that
// uses it; freed with the last.
struct Tap {
    Tap(Camera* c, Device* d) : camera(c), device(d) {}
    Camera* const camera TESK_GUARDED_BY(g_tapMutex);
    Device* const device TESK_GUARDED_BY(g_tapMutex);
    int refs TESK_GUARDED_BY(g_tapMutex) = 1;
    bool haveSeq TESK_GUARDED_BY(g_tapMutex) = false;
    uint16_t lastSeq TESK_GUARDED_BY(g_tapMutex) = 0;
};

Tap* NewTap(Camera* camera, Device* device) {
    Tap* tap = new Tap(camera, device);
    tesk::TeskStdGuard publish(&g_tapMutex);
    return tap;
}

Tap* RefTap(Tap* tap) {
    tesk::TeskStdGuard guard(&g_tapMutex);
    ++tap->refs;
    return tap;
}

void ReleaseTapClosure(gpointer data, GClosure*);

void ReleaseTap(gpointer data) {
    Tap* tap = static_cast<Tap*>(data);
    bool last = false;
    {
        tesk::TeskStdGuard guard(&g_tapMutex);
        last = --tap->refs == 0;
    }
    if (last) {
        delete tap;
    }
}

void ReleaseTapClosure(gpointer data, GClosure*) {
    ReleaseTap(data);
}

void CountPacket(Tap& tap, GstBuffer* buffer) {
    GstRTPBuffer rtp = GST_RTP_BUFFER_INIT;
    if (!gst_rtp_buffer_map(buffer, GST_MAP_READ, &rtp)) {
        return;
    }
    const Arrival arrival{gst_rtp_buffer_get_ssrc(&rtp), gst_rtp_buffer_get_seq(&rtp),
                          gst_rtp_buffer_get_timestamp(&rtp), MonotonicUs()};
    const uint16_t seq = arrival.seq;
    gst_rtp_buffer_unmap(&rtp);
    uint64_t lost = 0;
    Camera* camera = nullptr;
    Device* device = nullptr;
    {
        tesk::TeskStdGuard guard(&g_tapMutex);
        camera = tap.camera;
        device = tap.device;
        if (tap.haveSeq) {
            const uint16_t step = static_cast<uint16_t>(seq - tap.lastSeq);
            // A forward jump is a gap; a step back (a late or repeated packet) is none.
            if (step != 0 && step < 0x8000) {
                lost = step - 1u;
                tap.lastSeq = seq;
            }
        } else {
            tap.haveSeq = true;
            tap.lastSeq = seq;
        }
        // Under the tap lock, which the camera's exit takes after the last media is gone: its
        // ordering after this thread's last packet is then visible to ThreadSanitizer.
        camera->Touched();
    }
    device->OnRtpPacket(lost, arrival);
}

GstPadProbeReturn OnRtp(GstPad*, GstPadProbeInfo* info, gpointer data) {
    Tap& tap = *static_cast<Tap*>(data);
    if (info->type & GST_PAD_PROBE_TYPE_BUFFER) {
        CountPacket(tap, GST_PAD_PROBE_INFO_BUFFER(info));
    } else if (info->type & GST_PAD_PROBE_TYPE_BUFFER_LIST) {
        GstBufferList* list = GST_PAD_PROBE_INFO_BUFFER_LIST(info);
        const guint n = gst_buffer_list_length(list);
        for (guint i = 0; i < n; ++i) {
            CountPacket(tap, gst_buffer_list_get(list, i));
        }
    }
    return GST_PAD_PROBE_OK;
}

GstPadProbeReturn OnSamples(GstPad*, GstPadProbeInfo* info, gpointer data) {
    Tap& tap = *static_cast<Tap*>(data);
    GstBuffer* buffer = GST_PAD_PROBE_INFO_BUFFER(info);
    GstMapInfo map;
    if (buffer != nullptr && gst_buffer_map(buffer, &map, GST_MAP_READ)) {
        Camera* camera = nullptr;
        Device* device = nullptr;
        {
            tesk::TeskStdGuard guard(&g_tapMutex);
            camera = tap.camera;
            device = tap.device;
            camera->Touched();  // under the lock, as in CountPacket()
        }
        device->OnSamples(reinterpret_cast<const int16_t*>(map.data), map.size / 2);
        gst_buffer_unmap(buffer, &map);
    }
    return GST_PAD_PROBE_OK;
}

// Packets are counted where they arrive: where they enter the backchannel's RTP session (rtpbin's
// receive pad, one per sender; the device's own track receives no RTP), before the session looks
// at them. The first packet of a new stream is stamped before rtpbin builds the stream's receive
// chain (its jitter buffer and the elements after it): that is the camera's own set-up, not the
// packet's way here, and with many sessions starting at once in one process it held first
// packets for hundreds of milliseconds.
//
// GStreamer 1.22's receive path of the server puts an FEC decoder after the jitter buffer that
// aborts the process on the jitter buffer's packet-lost event (an assertion on its caps): a client
// that left out a sequence number would end the camera. Our jitter buffers send no such events.
void OnNewJitterBuffer(GstElement*, GstElement* jitterBuffer, guint, guint, gpointer) {
    g_object_set(jitterBuffer, "do-lost", FALSE, nullptr);
}

void OnRtpBinPad(GstElement*, GstPad* pad, gpointer data) {
    if (GST_PAD_DIRECTION(pad) != GST_PAD_SINK || !g_str_has_prefix(GST_PAD_NAME(pad), "recv_rtp_sink_")) {
        return;
    }
    gst_pad_add_probe(pad, static_cast<GstPadProbeType>(GST_PAD_PROBE_TYPE_BUFFER | GST_PAD_PROBE_TYPE_BUFFER_LIST),
                      OnRtp, RefTap(static_cast<Tap*>(data)), ReleaseTap);
}

void OnElementAdded(GstBin*, GstBin*, GstElement* element, gpointer data) {
    GstElementFactory* factory = gst_element_get_factory(element);
    if (factory != nullptr && g_str_equal(GST_OBJECT_NAME(factory), "rtpbin")) {
        g_signal_connect(element, "new-jitterbuffer", G_CALLBACK(OnNewJitterBuffer), nullptr);
        g_signal_connect_data(element, "pad-added", G_CALLBACK(OnRtpBinPad), RefTap(static_cast<Tap*>(data)),
                              ReleaseTapClosure, static_cast<GConnectFlags>(0));
    }
}

// Lets the first packet of a device without own audio through (the media starts once each of its
// streams has seen one), drops the others. One streaming thread per pad: the count needs no lock.
GstPadProbeReturn DropAfterFirst(GstPad*, GstPadProbeInfo*, gpointer data) {
    int& passed = *static_cast<int*>(data);
    return passed++ == 0 ? GST_PAD_PROBE_OK : GST_PAD_PROBE_DROP;
}

void FreeCount(gpointer data) {
    delete static_cast<int*>(data);
}

void OnMediaConfigure(GstRTSPMediaFactory*, GstRTSPMedia* media, gpointer data) {
    const Target& target = *static_cast<Target*>(data);
    {
        tesk::TeskStdGuard guard(&g_tapMutex);
        ++g_liveMedia;
    }
    g_object_weak_ref(G_OBJECT(media), OnMediaGone, nullptr);
    GstElement* element = gst_rtsp_media_get_element(media);
    if (element == nullptr) {
        return;
    }
    if (!target.ownAudio) {
        if (GstElement* pay = gst_bin_get_by_name(GST_BIN(element), "pay0")) {
            GstPad* pad = gst_element_get_static_pad(pay, "src");
            gst_pad_add_probe(pad, static_cast<GstPadProbeType>(GST_PAD_PROBE_TYPE_BUFFER | GST_PAD_PROBE_TYPE_BUFFER_LIST),
                              DropAfterFirst, new int(0), FreeCount);
            gst_object_unref(pad);
            gst_object_unref(pay);
        }
    }
    GstElement* depay = gst_bin_get_by_name(GST_BIN(element), "depay_backchannel");
    GstElement* decoder = gst_bin_get_by_name(GST_BIN(element), "bc_dec");
    if (depay != nullptr) {
        Tap* tap = NewTap(target.camera, target.device);
        g_object_set_data_full(G_OBJECT(media), "voxlane-testcam-tap", tap, ReleaseTap);
        if (GstObject* pipeline = gst_object_get_parent(GST_OBJECT(element))) {
            g_signal_connect_data(pipeline, "deep-element-added", G_CALLBACK(OnElementAdded), RefTap(tap),
                                  ReleaseTapClosure, static_cast<GConnectFlags>(0));
            gst_object_unref(pipeline);
        }
        if (decoder != nullptr) {
            GstPad* pcmPad = gst_element_get_static_pad(decoder, "src");
            gst_pad_add_probe(pcmPad, GST_PAD_PROBE_TYPE_BUFFER, OnSamples, RefTap(tap), ReleaseTap);
            gst_object_unref(pcmPad);
        }
    }
    if (decoder != nullptr) {
        gst_object_unref(decoder);
    }
    if (depay != nullptr) {
        gst_object_unref(depay);
    }
    gst_object_unref(element);
}

void FreeTarget(gpointer data, GClosure*) {
    delete static_cast<Target*>(data);
}

}  // namespace

int LiveMedia() {
    tesk::TeskStdGuard guard(&g_tapMutex);
    return g_liveMedia;
}

void WatchBackchannel(GstRTSPMediaFactory* factory, Camera& camera, Device& device, bool ownAudio) {
    g_signal_connect_data(factory, "media-configure", G_CALLBACK(OnMediaConfigure), new Target{&camera, &device, ownAudio},
                          FreeTarget, static_cast<GConnectFlags>(0));
}

}  // namespace testcam
