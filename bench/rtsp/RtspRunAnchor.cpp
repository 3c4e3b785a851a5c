// The anchor's run: the way a broadcast is wired by hand with GStreamer's own elements, one
// pipeline per device, each encoding its own copy of the application's audio:
//
//   rtspsrc location=URL backchannel=onvif protocols=tcp latency=0   (the device's own track: fakesink)
//   appsrc (the application's PCM) ! mulawenc ! rtppcmupay ! appsink  -> push-backchannel-sample
//
// One main loop thread serves every pipeline's bus, as an application's would. The same figures
// as the platform's run, over the same devices: started (every device's PLAY answered and its
// backchannel selected), steady window, stopped (every pipeline set to NULL, which sends
// TEARDOWN).
#include <gst/app/gstappsink.h>
#include <gst/app/gstappsrc.h>
#include <gst/gst.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include "RtspRun.h"

namespace rtspbench {

namespace {

using Clock = std::chrono::steady_clock;

// One device's pipeline and what its callbacks have learned of it. GStreamer's threads and the
// main loop thread write the atomics while the bench's thread polls them. The callbacks hold a raw
// pointer to this struct, so it must stay at one address until Free has run; hence the unique_ptr.
struct Pipeline {
    GstElement* pipeline = nullptr;
    GstElement* src = nullptr;
    GstElement* appsrc = nullptr;
    GstElement* appsink = nullptr;
    // -1 until OnSelectStream finds the backchannel; then the stream number that OnPayloaded
    // pushes to.
    std::atomic<int> backchannel{-1};
    std::atomic<bool> flowing{false};  // PLAY answered
    std::atomic<int> errors{0};
};

// rtspsrc asks this for each stream of the session description. The attribute a-sendonly in a
// stream's caps marks the one that takes audio towards the device. TRUE selects the stream, so the
// device's own track is set up as well.
gboolean OnSelectStream(GstElement*, guint num, GstCaps* caps, gpointer data) {
    auto* p = static_cast<Pipeline*>(data);
    if (gst_structure_has_field(gst_caps_get_structure(caps, 0), "a-sendonly")) p->backchannel = int(num);
    return TRUE;
}

// rtspsrc's pads appear only once its streams are known, so the sink is made here and not in the
// launch line. An unlinked pad would make the source fail with not-linked.
void OnPadAdded(GstElement*, GstPad* pad, gpointer data) {
    auto* p = static_cast<Pipeline*>(data);
    GstElement* sink = gst_element_factory_make("fakesink", nullptr);
    g_object_set(sink, "sync", FALSE, nullptr);
    gst_bin_add(GST_BIN(p->pipeline), sink);
    // An element added to a running bin starts in the NULL state and would take no data until it
    // follows its parent.
    gst_element_sync_state_with_parent(sink);
    GstPad* sinkPad = gst_element_get_static_pad(sink, "sink");
    gst_pad_link(pad, sinkPad);
    gst_object_unref(sinkPad);
}

// Joins the two halves of the pipeline, which have no pad link between them: each RTP packet from
// appsink is handed to rtspsrc by signal. Runs on the streaming thread of the appsrc branch.
GstFlowReturn OnPayloaded(GstAppSink* sink, gpointer data) {
    auto* p = static_cast<Pipeline*>(data);
    GstSample* sample = gst_app_sink_pull_sample(sink);
    // A pull gives null when the sink has stopped or reached its end; there is nothing to send
    // then.
    if (sample == nullptr) return GST_FLOW_OK;
    GstFlowReturn ret = GST_FLOW_OK;
    g_signal_emit_by_name(p->src, "push-backchannel-sample", guint(p->backchannel.load()), sample, &ret);  // takes it
    return GST_FLOW_OK;
}

// Runs on the main loop thread. Returning TRUE keeps the watch installed.
gboolean OnBus(GstBus*, GstMessage* message, gpointer data) {
    auto* p = static_cast<Pipeline*>(data);
    if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_ERROR) p->errors++;
    if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_PROGRESS) {
        // rtspsrc's "Sent PLAY request": the device answered PLAY.
        GstProgressType type;
        gchar* pszCode = nullptr;
        gst_message_parse_progress(message, &type, &pszCode, nullptr);
        // Progress on the same request is also posted while it is under way; only COMPLETE means
        // that it was answered.
        if (type == GST_PROGRESS_TYPE_COMPLETE && pszCode != nullptr && g_str_equal(pszCode, "request")) p->flowing = true;
        g_free(pszCode);
    }
    return TRUE;
}

// Builds a pipeline that is not yet started; the caller sets it to PLAYING. Null when the launch
// line could not be parsed.
std::unique_ptr<Pipeline> Make(const Device& device) {
    auto p = std::make_unique<Pipeline>();
    const std::string strLaunch =
        "rtspsrc name=src backchannel=onvif protocols=tcp latency=0 location=" + device.url +
        " appsrc name=in is-live=true format=time do-timestamp=true "
        "caps=audio/x-raw,format=S16LE,rate=8000,channels=1,layout=interleaved"
        " ! mulawenc ! rtppcmupay ! appsink name=out sync=false";
    GError* pError = nullptr;
    p->pipeline = gst_parse_launch(strLaunch.c_str(), &pError);
    if (p->pipeline == nullptr) {
        std::fprintf(stderr, "bench_rtsp: anchor pipeline: %s\n", pError ? pError->message : "?");
        if (pError) g_error_free(pError);
        return nullptr;
    }
    // Each lookup by name gives a reference of its own, which Free releases.
    p->src = gst_bin_get_by_name(GST_BIN(p->pipeline), "src");
    p->appsrc = gst_bin_get_by_name(GST_BIN(p->pipeline), "in");
    p->appsink = gst_bin_get_by_name(GST_BIN(p->pipeline), "out");
    // Connected before the pipeline starts, since rtspsrc emits both signals during its handshake.
    g_signal_connect(p->src, "select-stream", G_CALLBACK(OnSelectStream), p.get());
    g_signal_connect(p->src, "pad-added", G_CALLBACK(OnPadAdded), p.get());
    GstAppSinkCallbacks callbacks{};
    callbacks.new_sample = OnPayloaded;
    // The sink copies the callbacks, so the local struct may go; p must outlive the sink's
    // streaming.
    gst_app_sink_set_callbacks(GST_APP_SINK(p->appsink), &callbacks, p.get(), nullptr);
    GstBus* pBus = gst_element_get_bus(p->pipeline);
    gst_bus_add_watch(pBus, OnBus, p.get());
    gst_object_unref(pBus);
    return p;
}

// NULL comes first: it ends the streaming threads, so OnPayloaded can no longer use p. The element
// references are dropped after that, the pipeline's own last.
void Free(Pipeline& p) {
    gst_element_set_state(p.pipeline, GST_STATE_NULL);
    GstBus* pBus = gst_element_get_bus(p.pipeline);
    gst_bus_remove_watch(pBus);
    gst_object_unref(pBus);
    gst_object_unref(p.src);
    gst_object_unref(p.appsrc);
    gst_object_unref(p.appsink);
    gst_object_unref(p.pipeline);
}

// Every pipeline playing: its PLAY answered and its backchannel known (false: not in time).
bool WaitStarted(const std::vector<std::unique_ptr<Pipeline>>& vec, std::chrono::milliseconds timeout) {
    // One deadline serves all the pipelines. They are waited for in turn, but since they start
    // side by side the total is about the slowest one's time, to the 2 ms of the poll. An error
    // ends the wait when its pipeline's turn comes, if that one has not started by then.
    const auto until = Clock::now() + timeout;
    for (const auto& p : vec) {
        while (!(p->flowing && p->backchannel >= 0)) {
            if (Clock::now() > until || p->errors > 0) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }
    return true;
}

}  // namespace

int RunAnchor(const RunSettings& settings) {
    RunFigures figures;
    const size_t nDevices = settings.devices.size();
    GMainLoop* pLoop = g_main_loop_new(nullptr, FALSE);
    // Must run before the first WaitStarted: OnBus sets flowing, and it is called only from this
    // loop.
    std::thread loop([pLoop] { g_main_loop_run(pLoop); });
    const std::chrono::milliseconds timeout(settings.handshakeTimeoutMs + 30000);

    // Warm: one pipeline to the first device (plugins loaded), then gone.
    {
        std::vector<std::unique_ptr<Pipeline>> vecWarm;
        vecWarm.push_back(Make(settings.devices[0]));
        if (!vecWarm[0]) return 1;
        gst_element_set_state(vecWarm[0]->pipeline, GST_STATE_PLAYING);
        // The outcome is not needed: this round only takes one-time costs out of the figures
        // below.
        WaitStarted(vecWarm, timeout);
        Free(*vecWarm[0]);
    }
    // Gives the warm pipeline's threads time to end before the baselines are read.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const double dThreadsBefore = ThreadCount();
    const double dResidentBefore = ResidentBytes();

    // Read before any pipeline is built, so parsing and element creation count as part of the
    // start.
    const double dCamerasCpu0 = CpuSecondsOf(settings.cameraPids);
    const double dStartCpu0 = CpuSeconds();
    const auto begun = Clock::now();
    std::vector<std::unique_ptr<Pipeline>> vec;
    // No pipeline waits for the one before it, so the handshakes overlap.
    for (const Device& device : settings.devices) {
        vec.push_back(Make(device));
        if (!vec.back()) return 1;
        gst_element_set_state(vec.back()->pipeline, GST_STATE_PLAYING);
    }
    const bool bStarted = WaitStarted(vec, timeout);
    figures["cameras_cpu_ms_during_start"] = (CpuSecondsOf(settings.cameraPids) - dCamerasCpu0) * 1000.0;
    figures["cpu_ms_during_start"] = (CpuSeconds() - dStartCpu0) * 1000.0;
    figures["start_ms.n"] = bStarted ? std::chrono::duration<double, std::milli>(Clock::now() - begun).count() : -1;

    const double dSamples0 = settings.fnSamplesAtCameras();
    Tone tone(440.0);
    std::vector<double> vecPushMs;
    // 50 frames of 20 ms make a second: 4.0 s of talk gives 200 frames, and a skip of 1.0 s opens
    // the window at frame 50.
    const int nFrames = int(settings.talkSeconds * 50);
    const int nSkip = int(settings.windowSkipSeconds * 50);
    double dCpu0 = 0, dAlloc0 = 0, dWall0 = 0, dWindowCamerasCpu0 = 0;
    auto next = Clock::now();
    // Without a full start nothing is pushed and the window's figures are left out of the result.
    for (int i = 0; bStarted && i < nFrames; ++i) {
        if (i == nSkip) {
            dCpu0 = CpuSeconds();
            dWindowCamerasCpu0 = CpuSecondsOf(settings.cameraPids);
            dAlloc0 = double(Allocations());
            dWall0 = SteadyMs();
        }
        // Sleeps to an absolute time, so a late frame does not delay those after it and the rate
        // stays at 50 a second.
        std::this_thread::sleep_until(next);
        vecPushMs.push_back(SteadyMs());
        const int16_t* pFrame = tone.Next();
        for (const auto& p : vec) {
            // Each device its own copy, as its own pipeline takes it.
            GstBuffer* pBuffer = gst_buffer_new_allocate(nullptr, 320, nullptr);
            // 320 bytes are 160 samples of 16 bits, 20 ms at 8000 Hz.
            gst_buffer_fill(pBuffer, 0, pFrame, 320);
            // appsrc takes over the buffer, so it is not released here.
            gst_app_src_push_buffer(GST_APP_SRC(p->appsrc), pBuffer);
        }
        next += std::chrono::milliseconds(20);
        if (i == nFrames - 1) {
            const double dCpu = CpuSeconds() - dCpu0;
            const double dAllocations = double(Allocations()) - dAlloc0;
            const double dSeconds = (SteadyMs() - dWall0) / 1000.0;
            const int nWindowFrames = nFrames - 1 - nSkip;
            // CPU time per second of audio to one device: 0.24 s used over 3 s with 8 devices
            // gives 0.01.
            figures["cpu_seconds_per_device_second"] = dCpu / (double(nDevices) * dSeconds);
            figures["allocations_per_frame_per_device"] = dAllocations / (double(nWindowFrames) * double(nDevices));
            figures["threads"] = ThreadCount();
                figures["open_files"] = OpenFiles();
                // CPU seconds over wall seconds: the number of cores the cameras kept busy on
                // average.
                figures["cameras_cores_during_window"] = (CpuSecondsOf(settings.cameraPids) - dWindowCamerasCpu0) / dSeconds;
            figures["resident_added_per_device_bytes"] = (ResidentBytes() - dResidentBefore) / double(nDevices);
        }
    }
    figures["frames_pushed"] = bStarted ? nFrames : 0;
    // What the cameras should hold in all: 200 frames to 4 devices add 200 * 160 * 4 = 128000
    // samples to the count before the talk.
    figures["drain_ms"] = WaitArrived(settings, dSamples0 + double(nFrames) * 160.0 * double(nDevices));
    int nErrors = 0;
    // Summed before the teardown, so errors posted while stopping do not count.
    for (const auto& p : vec) nErrors += p->errors;
    figures["errors"] = nErrors;
    const auto stopped = Clock::now();
    // One after another, so the stop time is the sum over the pipelines.
    for (const auto& p : vec) Free(*p);
    figures["stop_ms.n"] = std::chrono::duration<double, std::milli>(Clock::now() - stopped).count();
    figures["threads_before"] = dThreadsBefore;
    figures["devices"] = double(nDevices);
    PrintPushes(vecPushMs);
    PrintFigures(figures);
    // The loop ends only after every bus watch is removed; it is joined before its last reference
    // goes.
    g_main_loop_quit(pLoop);
    loop.join();
    g_main_loop_unref(pLoop);
    return 0;
}

}  // namespace rtspbench
