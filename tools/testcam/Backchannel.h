// What a device's backchannel receives: for each new media of the factory, probes on its
// backchannel branch count the RTP packets and their sequence gaps (after the depayloader's
// caps filter) and hand the decoded samples to the device (after the decoder). The probes run on
// GStreamer's streaming threads; each media has its own sequence state. Without `ownAudio` the
// device's own packets are dropped after its payloader.
#pragma once

typedef struct _GstRTSPMediaFactory GstRTSPMediaFactory;

namespace testcam {

class Camera;
class Device;

void WatchBackchannel(GstRTSPMediaFactory* factory, Camera& camera, Device& device, bool ownAudio);

// Media of any factory watched above not yet finalised (any thread).
int LiveMedia();

}  // namespace testcam
