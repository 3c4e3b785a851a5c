// LineWriter: whole texts to one stream (stdout, a file), flushed at once, with the first write
// error kept for the end of the run. While held (the shell's prompt is on the screen) the texts
// wait in a queue and the holder is woken to print them above its prompt.
//
// Threads: any thread; m_mutex serialises the writes and guards the queue. The wake function is
// called with m_mutex held and must only signal (write a byte to a pipe).
#pragma once

#include <cstdio>
#include <functional>
#include <string>

#include "tesk/TeskStdMutex.h"
#include "tesk/TeskThreadAnnotations.h"

namespace Console {

class LineWriter {
public:
    explicit LineWriter(std::FILE* pFile) : m_pFile(pFile) {}
    LineWriter(const LineWriter&) = delete;
    LineWriter& operator=(const LineWriter&) = delete;

    // Writes (or, while held, queues) the text as it is and flushes.
    void Write(const std::string& strText);
    // From now on texts are queued and fnWake is called for each; an empty function writes again.
    void Hold(std::function<void()> fnWake);
    // The queued texts, taken out of the queue.
    std::string TakeHeld();
    bool HasHeld() const;
    // The first write error as "No space left on device", empty when every write went through.
    std::string Error() const;
    std::FILE* File() const { return m_pFile; }

private:
    void WriteNow(const std::string& strText) TESK_REQUIRES(m_mutex);

    std::FILE* const m_pFile;
    mutable tesk::TeskStdMutex m_mutex;
    std::function<void()> m_fnWake TESK_GUARDED_BY(m_mutex);
    std::string m_strHeld TESK_GUARDED_BY(m_mutex);
    std::string m_strError TESK_GUARDED_BY(m_mutex);
};

}  // namespace Console
