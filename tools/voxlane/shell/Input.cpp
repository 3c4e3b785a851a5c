#include "shell/Input.h"

#include <iostream>

#if !defined(_WIN32)
#  include <fcntl.h>
#  include <poll.h>
#  include <sys/ioctl.h>
#  include <signal.h>
#  include <unistd.h>

#  include <cerrno>
#  include <clocale>
#  include <cwchar>
#endif
#if defined(VOXLANE_HAVE_LIBEDIT)
#  include <histedit.h>
#endif

namespace Console {

namespace {

#if !defined(_WIN32)

// A pipe whose read end a poll watches: Wake writes a byte from any thread.
class WakePipe {
public:
    WakePipe() {
        if (pipe(m_nFd) != 0) return;
        for (int nFd : m_nFd) {
            fcntl(nFd, F_SETFL, fcntl(nFd, F_GETFL) | O_NONBLOCK);
            fcntl(nFd, F_SETFD, FD_CLOEXEC);
        }
    }
    ~WakePipe() {
        for (int nFd : m_nFd) {
            if (nFd >= 0) close(nFd);
        }
    }
    WakePipe(const WakePipe&) = delete;
    WakePipe& operator=(const WakePipe&) = delete;

    int ReadEnd() const { return m_nFd[0]; }
    void Wake() {
        const char c = 1;
        const ssize_t nWritten = write(m_nFd[1], &c, 1);  // a full pipe is awake already
        (void)nWritten;
    }
    void Drain() {
        char buf[64];
        while (read(m_nFd[0], buf, sizeof buf) > 0) {
        }
    }

private:
    int m_nFd[2] = {-1, -1};
};

// Waits until stdin can be read (true) or the pipe woke it (false).
bool WaitForInput(WakePipe* pWake) {
    for (;;) {
        struct pollfd lstFd[2] = {{STDIN_FILENO, POLLIN, 0}, {pWake->ReadEnd(), POLLIN, 0}};
        const int nReady = poll(lstFd, 2, -1);
        if (nReady < 0) {
            if (errno == EINTR) continue;
            return true;  // let the read report it
        }
        if ((lstFd[1].revents & POLLIN) != 0) {
            pWake->Drain();
            return false;
        }
        if (lstFd[0].revents != 0) return true;
    }
}

// Lines from a pipe or a file.
class PlainInput : public ShellInput {
public:
    explicit PlainInput(std::function<int()> fnSignal) : m_fnSignal(std::move(fnSignal)) {}

    ShellRead Read(std::string* pLine) override {
        for (;;) {
            const size_t nEnd = m_strBuffer.find('\n');
            if (nEnd != std::string::npos) {
                *pLine = m_strBuffer.substr(0, nEnd);
                m_strBuffer.erase(0, nEnd + 1);
                return ShellRead::Line;
            }
            if (m_bEnd) {
                if (m_strBuffer.empty()) return ShellRead::End;
                pLine->swap(m_strBuffer);
                m_strBuffer.clear();
                return ShellRead::Line;
            }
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

#  if defined(VOXLANE_HAVE_LIBEDIT)

// The keys the editor's own reader hands to libedit for what happened outside the keyboard.
constexpr wchar_t kOutputKey = 0x1d;  // ^]: the run's output waits to be printed
constexpr wchar_t kCancelKey = 0x03;  // ^C (also when the terminal gives it as a key)

class EditorInput : public ShellInput {
public:
    EditorInput(std::FILE* pPromptFile, LineWriter* pOutput, std::function<int()> fnSignal)
        : m_pPromptFile(pPromptFile), m_pOutput(pOutput), m_fnSignal(std::move(fnSignal)) {
        std::setlocale(LC_CTYPE, "");
        HistEvent event;
        m_pHistory = history_init();
        history(m_pHistory, &event, H_SETSIZE, 500);
        history(m_pHistory, &event, H_SETUNIQUE, 1);
        m_pEditor = el_init("voxlane", stdin, pPromptFile, pPromptFile);
        el_set(m_pEditor, EL_CLIENTDATA, this);
        el_set(m_pEditor, EL_EDITOR, "emacs");
        el_set(m_pEditor, EL_PROMPT, &EditorInput::Prompt);
        el_set(m_pEditor, EL_HIST, history, m_pHistory);
        el_set(m_pEditor, EL_GETCFN, &EditorInput::GetChar);
        // Wide names: libedit keeps copies of narrow ones that it never frees.
        el_wset(m_pEditor, EL_ADDFN, L"voxlane-output", L"Print the run's output above the prompt",
                &EditorInput::ShowOutput);
        el_wset(m_pEditor, EL_ADDFN, L"voxlane-cancel", L"Drop the typed text", &EditorInput::CancelLine);
        el_set(m_pEditor, EL_BIND, "^]", "voxlane-output", nullptr);
        el_set(m_pEditor, EL_BIND, "^C", "voxlane-cancel", nullptr);
    }
    ~EditorInput() override {
        el_end(m_pEditor);
        history_end(m_pHistory);
    }

    ShellRead Read(std::string* pLine) override {
        m_bCancelled = false;
        if (m_pOutput != nullptr) m_pOutput->Hold([this] { m_wake.Wake(); });
        int nCount = 0;
        const char* szLine = el_gets(m_pEditor, &nCount);
        if (m_pOutput != nullptr) m_pOutput->Hold({});  // writes what came meanwhile
        if (m_bCancelled) return ShellRead::Cancelled;
        if (szLine == nullptr || nCount <= 0) {
            if (m_fnSignal() != 0) return ShellRead::Woken;
            std::fputc('\n', m_pPromptFile);
            std::fflush(m_pPromptFile);
            return ShellRead::End;
        }
        *pLine = szLine;
        while (!pLine->empty() && (pLine->back() == '\n' || pLine->back() == '\r')) pLine->pop_back();
        if (pLine->find_first_not_of(" \t") != std::string::npos) {
            HistEvent event;
            history(m_pHistory, &event, H_ENTER, pLine->c_str());
        }
        return ShellRead::Line;
    }
    void Wake() override { m_wake.Wake(); }

private:
    static EditorInput* Self(EditLine* pEditor) {
        void* pSelf = nullptr;
        el_get(pEditor, EL_CLIENTDATA, &pSelf);
        return static_cast<EditorInput*>(pSelf);
    }

    static const char* Prompt(EditLine*) { return "voxlane> "; }

    // libedit's reader: the keyboard, or one of our keys when the output or a signal waits.
    static int GetChar(EditLine* pEditor, wchar_t* pChar) {
        EditorInput* pSelf = Self(pEditor);
        for (;;) {
            const int nSignal = pSelf->m_fnSignal();
            if (nSignal == SIGINT) {
                *pChar = kCancelKey;
                return 1;
            }
            if (nSignal != 0) return 0;  // SIGTERM: the shell ends
            if (pSelf->m_pOutput != nullptr && pSelf->m_pOutput->HasHeld()) {
                *pChar = kOutputKey;
                return 1;
            }
            if (!WaitForInput(&pSelf->m_wake)) continue;
            // Read only what the terminal holds: a ^C makes it drop pending input that poll may
            // have announced, and a read would then block with the signal waiting behind it.
            // Readable with nothing held is an end of input (a ^D typed while a step ran).
            int nPending = 0;
            if (ioctl(STDIN_FILENO, FIONREAD, &nPending) == 0 && nPending == 0) {
                struct pollfd again = {STDIN_FILENO, POLLIN, 0};
                if (poll(&again, 1, 0) <= 0) continue;
                return 0;
            }
            char c = 0;
            const ssize_t nRead = read(STDIN_FILENO, &c, 1);
            if (nRead < 0 && errno == EINTR) continue;
            if (nRead < 0) return -1;
            if (nRead == 0) return 0;
            wchar_t wc = 0;
            const size_t nDone = std::mbrtowc(&wc, &c, 1, &pSelf->m_mbState);
            if (nDone == static_cast<size_t>(-2)) continue;  // more bytes of one character to come
            if (nDone == static_cast<size_t>(-1)) {
                pSelf->m_mbState = std::mbstate_t();
                wc = L'?';
            }
            *pChar = wc;
            return 1;
        }
    }

    // Wipes the prompt line, prints what the run said meanwhile, and has libedit draw the
    // prompt and the typed text again below it.
    static unsigned char ShowOutput(EditLine* pEditor, int) {
        EditorInput* pSelf = Self(pEditor);
        std::fputs("\r\033[K", pSelf->m_pPromptFile);
        std::fflush(pSelf->m_pPromptFile);
        pSelf->m_pOutput->Hold({});
        pSelf->m_pOutput->Hold([pSelf] { pSelf->m_wake.Wake(); });
        return CC_REDISPLAY;
    }

    static unsigned char CancelLine(EditLine* pEditor, int) {
        EditorInput* pSelf = Self(pEditor);
        pSelf->m_bCancelled = true;
        std::fputs("^C\r\n", pSelf->m_pPromptFile);
        return CC_NEWLINE;
    }

    std::FILE* const m_pPromptFile;
    LineWriter* const m_pOutput;
    std::function<int()> m_fnSignal;
    WakePipe m_wake;
    EditLine* m_pEditor = nullptr;
    History* m_pHistory = nullptr;
    std::mbstate_t m_mbState{};
    bool m_bCancelled = false;
};

#  endif  // VOXLANE_HAVE_LIBEDIT

#else  // _WIN32

class StreamInput : public ShellInput {
public:
    ShellRead Read(std::string* pLine) override {
        return std::getline(std::cin, *pLine) ? ShellRead::Line : ShellRead::End;
    }
    void Wake() override {}
};

#endif

}  // namespace

std::unique_ptr<ShellInput> ShellInput::Make(bool bEditor, std::FILE* pPromptFile, LineWriter* pOutput,
                                             std::function<int()> fnSignal) {
#if defined(_WIN32)
    (void)bEditor;
    (void)pPromptFile;
    (void)pOutput;
    (void)fnSignal;
    return std::make_unique<StreamInput>();
#else
#  if defined(VOXLANE_HAVE_LIBEDIT)
    if (bEditor) return std::make_unique<EditorInput>(pPromptFile, pOutput, std::move(fnSignal));
#  else
    (void)bEditor;
    (void)pPromptFile;
    (void)pOutput;
#  endif
    return std::make_unique<PlainInput>(std::move(fnSignal));
#endif
}

}  // namespace Console
