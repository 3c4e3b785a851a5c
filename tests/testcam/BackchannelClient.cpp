#include "BackchannelClient.h"

#include <gst/app/gstappsink.h>
#include <gst/gst.h>

#include <algorithm>
#include <chrono>
#include <mutex>

namespace testcam_test {
namespace {

// One talk's state, used on GStreamer's threads. GLib's hand-offs to them are invisible to
// ThreadSanitizer (and its pooled threads outlive a talk), so every field is read and written
// under this one lock, made before any thread starts.
std::mutex g_mutex;

struct Client {
    GstElement* pipeline = nullptr;
    int backchannelStream = -1;
    std::vector<int16_t> received;
};

gboolean OnSelectStream(GstElement*, guint num, GstCaps* caps, gpointer data) {
    Client& client = *static_cast<Client*>(data);
    const GstStructure* s = gst_caps_get_structure(caps, 0);
    if (gst_structure_has_field(s, "a-sendonly")) {
        std::lock_guard<std::mutex> lock(g_mutex);
        client.backchannelStream = static_cast<int>(num);
    }
    return TRUE;
}

GstFlowReturn OnReceived(GstAppSink* sink, gpointer data) {
    Client& client = *static_cast<Client*>(data);
    GstSample* sample = gst_app_sink_pull_sample(sink);
    if (sample == nullptr) {
        return GST_FLOW_OK;
    }
    GstBuffer* buffer = gst_sample_get_buffer(sample);
    GstMapInfo map;
    if (buffer != nullptr && gst_buffer_map(buffer, &map, GST_MAP_READ)) {
        const int16_t* samples = reinterpret_cast<const int16_t*>(map.data);
        std::lock_guard<std::mutex> lock(g_mutex);
        client.received.insert(client.received.end(), samples, samples + map.size / 2);
        gst_buffer_unmap(buffer, &map);
    }
    gst_sample_unref(sample);
    return GST_FLOW_OK;
}

void OnPadAdded(GstElement*, GstPad* pad, gpointer data) {
    Client& client = *static_cast<Client*>(data);
    GstElement* pipeline = nullptr;
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        pipeline = client.pipeline;
    }
    GstCaps* caps = gst_pad_get_current_caps(pad);
    if (caps == nullptr) {
        caps = gst_pad_query_caps(pad, nullptr);
    }
    const GstStructure* s = gst_caps_get_structure(caps, 0);
    const gchar* encoding = gst_structure_get_string(s, "encoding-name");
    const bool alaw = encoding != nullptr && g_str_equal(encoding, "PCMA");
    const bool g711 = encoding != nullptr && (alaw || g_str_equal(encoding, "PCMU"));
    gst_caps_unref(caps);
    GstElement* bin = nullptr;
    if (g711) {
        bin = gst_parse_bin_from_description(alaw ? "rtppcmadepay ! alawdec ! appsink name=rx sync=false"
                                                  : "rtppcmudepay ! mulawdec ! appsink name=rx sync=false",
                                             TRUE, nullptr);
    } else {
        bin = gst_parse_bin_from_description("fakesink sync=false", TRUE, nullptr);
    }
    if (bin == nullptr) {
        return;
    }
    gst_bin_add(GST_BIN(pipeline), bin);
    if (GstElement* rx = gst_bin_get_by_name(GST_BIN(bin), "rx")) {
        GstAppSinkCallbacks callbacks{};
        callbacks.new_sample = OnReceived;
        gst_app_sink_set_callbacks(GST_APP_SINK(rx), &callbacks, &client, nullptr);
        gst_object_unref(rx);
    }
    gst_element_sync_state_with_parent(bin);
    GstPad* sinkPad = gst_element_get_static_pad(bin, "sink");
    gst_pad_link(pad, sinkPad);
    gst_object_unref(sinkPad);
}

std::string BusError(GstBus* bus) {
    std::string text;
    while (GstMessage* message = gst_bus_pop_filtered(bus, GST_MESSAGE_ERROR)) {
        GError* error = nullptr;
        gst_message_parse_error(message, &error, nullptr);
        if (text.empty() && error != nullptr) {
            text = error->message;
        }
        if (error != nullptr) {
            g_error_free(error);
        }
        gst_message_unref(message);
    }
    return text;
}

}  // namespace

TalkResult Talk(const TalkSettings& settings) {
    TalkResult result;
    Client client;
    GstElement* pipeline = gst_pipeline_new(nullptr);
    GstElement* src = gst_element_factory_make("rtspsrc", nullptr);
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        client.pipeline = pipeline;
    }
    // TCP only: rtspsrc binds its UDP ports on every address, and tests listen on loopback only.
    g_object_set(src, "location", settings.url.c_str(), "protocols", 4 /* tcp */, "backchannel", 1 /* onvif */,
                 "latency", 0, "tcp-timeout", static_cast<guint64>(settings.timeoutMs) * 1000, nullptr);
    if (!settings.user.empty()) {
        g_object_set(src, "user-id", settings.user.c_str(), "user-pw", settings.password.c_str(), nullptr);
    }
    g_signal_connect(src, "select-stream", G_CALLBACK(OnSelectStream), &client);
    g_signal_connect(src, "pad-added", G_CALLBACK(OnPadAdded), &client);
    gst_bin_add(GST_BIN(pipeline), src);

    // The tone, payloaded as the device expects, taken from an appsink and pushed as RTP.
    const bool alaw = settings.codec == "PCMA";
    const std::string toneLaunch = "audiotestsrc wave=sine volume=0.5 samplesperbuffer=160 num-buffers=" +
                                   std::to_string(settings.toneMs / 20) + " freq=" + std::to_string(settings.toneHz) +
                                   " ! audio/x-raw,format=S16LE,rate=8000,channels=1 ! " +
                                   (alaw ? "alawenc ! rtppcmapay" : "mulawenc ! rtppcmupay") +
                                   " ! appsink name=tx sync=true emit-signals=false";
    GstElement* tone = gst_parse_launch(toneLaunch.c_str(), nullptr);
    GstElement* tx = gst_bin_get_by_name(GST_BIN(tone), "tx");

    GstBus* bus = gst_element_get_bus(pipeline);
    gst_element_set_state(pipeline, GST_STATE_PLAYING);
    const auto start = std::chrono::steady_clock::now();
    auto elapsedMs = [&] {
        return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
    };
    // Playing once the device's own audio arrives (rtspsrc is live: its state says nothing of the
    // handshake); an error or the bound ends the wait.
    while (elapsedMs() < settings.timeoutMs) {
        {
            std::lock_guard<std::mutex> lock(g_mutex);
            if (!client.received.empty()) {
                result.connected = true;
                break;
            }
        }
        if (GstMessage* m = gst_bus_timed_pop_filtered(bus, 10 * GST_MSECOND, GST_MESSAGE_ERROR)) {
            GError* error = nullptr;
            gst_message_parse_error(m, &error, nullptr);
            result.error = error ? error->message : "error";
            if (error) {
                g_error_free(error);
            }
            gst_message_unref(m);
            break;
        }
    }
    int stream = -1;
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        stream = client.backchannelStream;
    }
    result.backchannel = stream >= 0;
    if (result.connected && result.backchannel) {
        gst_element_set_state(tone, GST_STATE_PLAYING);
        int packet = 0;
        while (elapsedMs() < settings.timeoutMs) {
            GstSample* sample = gst_app_sink_try_pull_sample(GST_APP_SINK(tx), 50 * GST_MSECOND);
            if (sample == nullptr) {
                if (gst_app_sink_is_eos(GST_APP_SINK(tx))) {
                    break;
                }
                continue;
            }
            const int index = packet++;
            if (std::find(settings.skip.begin(), settings.skip.end(), index) != settings.skip.end()) {
                gst_sample_unref(sample);
                continue;
            }
            GstFlowReturn ret = GST_FLOW_OK;
            // The signal takes the sample.
            g_signal_emit_by_name(src, "push-backchannel-sample", static_cast<guint>(stream), sample, &ret);
            ++result.pushed;
        }
    }
    if (result.connected) {
        const long long until = elapsedMs() + settings.holdMs;
        while (elapsedMs() < until && elapsedMs() < settings.timeoutMs) {
            g_usleep(10 * 1000);
        }
    }
    if (result.error.empty()) {
        result.error = BusError(bus);
    }
    gst_element_set_state(tone, GST_STATE_NULL);
    gst_element_set_state(pipeline, GST_STATE_NULL);
    gst_object_unref(bus);
    gst_object_unref(tx);
    gst_object_unref(tone);
    gst_object_unref(pipeline);
    std::lock_guard<std::mutex> lock(g_mutex);
    result.received = std::move(client.received);
    return result;
}

}  // namespace testcam_test
