// voxlane-testcam: ONVIF test cameras on loopback (README.md here).
#include <gst/gst.h>
#include <signal.h>
#include <sys/resource.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "Camera.h"
#include "Options.h"

namespace {

bool ReadPassword(const std::string& path, std::string& password) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return false;
    }
    std::getline(in, password);
    while (!password.empty() && (password.back() == '\r' || password.back() == '\n')) {
        password.pop_back();
    }
    return true;
}

// Every connection and recording holds a descriptor: allow as many as the system lets us.
void RaiseDescriptorLimit() {
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
        limit.rlim_cur = limit.rlim_max;
        setrlimit(RLIMIT_NOFILE, &limit);
    }
}

}  // namespace

int main(int argc, char** argv) {
    testcam::Options options;
    std::string error;
    std::string usage;
    if (!testcam::ParseOptions(argc, argv, options, error, usage)) {
        if (error.empty()) {
            std::fputs(usage.c_str(), stdout);
            return 0;
        }
        std::fprintf(stderr, "voxlane-testcam: %s\n%s", error.c_str(), usage.c_str());
        return 2;
    }
    std::string password;
    if (!options.passwordFile.empty() && !ReadPassword(options.passwordFile, password)) {
        std::fprintf(stderr, "voxlane-testcam: --password-file '%s': cannot read it\n", options.passwordFile.c_str());
        return 2;
    }
    signal(SIGPIPE, SIG_IGN);
    RaiseDescriptorLimit();
    gst_init(nullptr, nullptr);
    // The camera lives until the process ends, never destroyed: a GStreamer thread may still be
    // finishing one of our callbacks as main returns (Run() has closed every connection and
    // written everything by then).
    static testcam::Camera* const camera = new testcam::Camera(std::move(options), std::move(password));
    int rc = 0;
    if (!camera->Start(error)) {
        std::fprintf(stderr, "voxlane-testcam: %s\n", error.c_str());
        rc = 1;
    } else {
        camera->Run();
    }
    return rc;
}
