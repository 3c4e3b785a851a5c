// RtspBackend: the RTSP platform (rtsp/RtspPlatform.h) as the run's platform (run/Backend.h).
// MakeRtspBackend reads and checks the device directory and the devices the run names before
// anything starts. Start makes the platform with that directory and an ObservedPlatform in
// front of it (the requests and deliveries the recorder needs); once the component is bound,
// the audio source is pushed to the platform in real time (audio/AudioFeeder.h); the devices'
// audio goes to DIR/DEVICE.wav when an output folder is given. Audio gives the platform's own
// counts of the seconds sent to and received from each device of the directory.
//
// Secrets: the directory names where passwords are, and nothing here reads, keeps or shows one
// (the platform reads them when it connects).
//
// Threads: as IPlatformBackend; the audio sink runs on the platform's thread and takes only
// the backend's own lock (the WAV files).
#pragma once

#include <map>
#include <memory>
#include <set>
#include <string>

#include "audio/AudioSource.h"
#include "run/Backend.h"

namespace Console {

struct RtspBackendConfig {
    std::string strDevices;   // the directory file
    AudioSource audio;        // what goes to the devices
    std::string strAudioOut;  // "" or the folder for DEVICE.wav
};

// Null with *pError ("FILE:LINE: what", or the device the directory lacks) when the directory is
// refused, a device of pUsed (null: none checked) is not in it, or the output folder cannot be
// made.
std::unique_ptr<IPlatformBackend> MakeRtspBackend(RtspBackendConfig config, const std::set<std::string>* pUsed,
                                                  std::string* pError);

// The file name a device's audio gets in the output folder: its name with every character but
// letters, digits, '-', '_' and '.' as '_' (and no leading '.'), then ".wav".
std::string AudioFileName(const std::string& strDevice);

}  // namespace Console
