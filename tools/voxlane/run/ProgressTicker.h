// ProgressTicker: a thread that redraws the live progress line a few times a second, once a
// run has lasted a second or holds many sessions. Only made when the output wants progress (a
// terminal).
//
// Threads: constructor and Stop (or the destructor) on the main thread; the ticker's own thread
// reads the recorder and writes the output. m_mutex guards m_bStop.
#pragma once

#include <condition_variable>
#include <thread>

#include "output/Output.h"
#include "run/Recorder.h"
#include "tesk/TeskStdMutex.h"
#include "tesk/TeskThreadAnnotations.h"

namespace Console {

class ProgressTicker {
public:
    ProgressTicker(TalkRecorder* pRecorder, IConsoleOutput* pOutput);
    ~ProgressTicker();
    ProgressTicker(const ProgressTicker&) = delete;
    ProgressTicker& operator=(const ProgressTicker&) = delete;

    // Ends the thread and clears the line.
    void Stop();

private:
    void Loop();

    TalkRecorder* const m_pRecorder;
    IConsoleOutput* const m_pOutput;
    tesk::TeskStdMutex m_mutex;
    std::condition_variable m_cv;
    bool m_bStop TESK_GUARDED_BY(m_mutex) = false;
    std::thread m_thread;
};

}  // namespace Console
