// EventLog: the camera's stdout. One line per event, `event NAME KIND`, written whole and flushed
// at once (any thread); `ready port=N` once, when listening.
#pragma once

#include <string>

#include "tesk/TeskStdMutex.h"

namespace testcam {

class EventLog {
public:
    void Ready(int port);
    void Event(const std::string& device, const char* kind);

private:
    void Line(const std::string& line);
    tesk::TeskStdMutex m_mutex;
};

}  // namespace testcam
