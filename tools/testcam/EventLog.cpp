/*
 * Each line is built whole, then written and flushed under one lock, so lines from several threads
 * don't mix on stdout.
 */
#include "EventLog.h"

#include <cstdio>

namespace testcam {

void EventLog::Ready(int port) {
    Line("ready port=" + std::to_string(port) + "\n");
}

void EventLog::Event(const std::string& device, const char* kind) {
    Line("event " + device + " " + kind + "\n");
}

void EventLog::Line(const std::string& line) {
    tesk::TeskStdGuard guard(&m_mutex);
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fflush(stdout);
}

}  // namespace testcam
