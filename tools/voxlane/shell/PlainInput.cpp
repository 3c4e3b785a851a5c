// Lines from a pipe or a file (Linux), read with poll, so that a signal wakes the shell while it
// waits for input.
#include "shell/Inputs.h"

#if !defined(_WIN32)

#  include <unistd.h>

#  include <cerrno>

#  include "shell/WakePipe.h"

namespace Console {

namespace {

class PlainInput : public ShellInput {
public:
    explicit PlainInput(std::function<int()> fnSignal) : m_fnSignal(std::move(fnSignal)) {}

    ShellRead Read(std::string* pLine) override {
        // Complete lines already in the buffer go out before the signal is asked for or stdin is
        // read: if one read brings "a\nb\n", the next call gives "b" without waiting.
        for (;;) {
            const size_t nEnd = m_strBuffer.find('\n');
            if (nEnd != std::string::npos) {
                *pLine = m_strBuffer.substr(0, nEnd);
                m_strBuffer.erase(0, nEnd + 1);
                return ShellRead::Line;
            }
            // A last line without a newline still counts: "quit" left at the end is given as a
            // line, and the following call finds the buffer empty and gives End.
            if (m_bEnd) {
                if (m_strBuffer.empty()) return ShellRead::End;
                pLine->swap(m_strBuffer);
                m_strBuffer.clear();
                return ShellRead::Line;
            }
            // Asked before every wait. A wake that comes between this check and the poll leaves a
            // byte in the pipe, so WaitForInput returns false at once and the loop asks again.
            if (m_fnSignal() != 0) return ShellRead::Woken;
            if (!WaitForInput(&m_wake)) continue;
            char buf[4096];
            const ssize_t nRead = read(STDIN_FILENO, buf, sizeof buf);
            if (nRead < 0 && errno == EINTR) continue;
            if (nRead <= 0) {
                m_bEnd = true;
                continue;
            }
            m_strBuffer.append(buf, static_cast<size_t>(nRead));
        }
    }
    void Wake() override { m_wake.Wake(); }

private:
    std::function<int()> m_fnSignal;
    WakePipe m_wake;
    std::string m_strBuffer;
    bool m_bEnd = false;
};

}  // namespace

std::unique_ptr<ShellInput> MakePlainInput(std::function<int()> fnSignal) {
    return std::make_unique<PlainInput>(std::move(fnSignal));
}

}  // namespace Console

#endif
