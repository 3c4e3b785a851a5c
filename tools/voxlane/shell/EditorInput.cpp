// The shell's line editor on a terminal (Linux, libedit): emacs keys and history; the run's
// output printed above the prompt as it comes, the prompt and the typed text drawn again below.
#include "shell/Inputs.h"

#if defined(VOXLANE_HAVE_LIBEDIT)

#  include <histedit.h>
#  include <poll.h>
#  include <signal.h>
#  include <sys/ioctl.h>
#  include <unistd.h>

#  include <cerrno>
#  include <clocale>
#  include <cwchar>
#  include <string>

#  include "shell/WakePipe.h"

namespace Console {

namespace {

// The keys the editor's own reader hands to libedit for what happened outside the keyboard.
constexpr wchar_t kOutputKey = 0x1d;  // ^]: the run's output waits to be printed
constexpr wchar_t kCancelKey = 0x03;  // ^C (also when the terminal gives it as a key)
constexpr char kPrompt[] = "voxlane> ";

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

    static const char* Prompt(EditLine*) { return kPrompt; }

    // The rows of the prompt and the typed text above the cursor's row: libedit wraps at the
    // terminal's width, so a long line spans several rows (a character libedit shows as ^X
    // takes two columns).
    static int RowsAboveCursor(EditLine* pEditor) {
        int nColumns = 0;
        if (el_get(pEditor, EL_GETTC, "co", &nColumns) != 0 || nColumns <= 0) return 0;
        const LineInfoW* pLine = el_wline(pEditor);
        size_t nWidth = std::char_traits<char>::length(kPrompt);
        for (const wchar_t* pChar = pLine->buffer; pChar < pLine->cursor; ++pChar) {
            const int nChar = wcwidth(*pChar);
            nWidth += nChar < 0 ? 2 : static_cast<size_t>(nChar);
        }
        return static_cast<int>(nWidth / static_cast<size_t>(nColumns));
    }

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

    // Wipes the prompt and the typed text (every row of it, when it wraps), prints what the run
    // said meanwhile, and has libedit draw the prompt and the typed text again below it. libedit
    // is told to forget what it drew (EL_REFRESH) rather than to redisplay (CC_REDISPLAY): that
    // would first clear the rows it believes the line still holds, which are now the output's.
    static unsigned char ShowOutput(EditLine* pEditor, int) {
        EditorInput* pSelf = Self(pEditor);
        const int nRowsAbove = RowsAboveCursor(pEditor);
        std::fputs("\r", pSelf->m_pPromptFile);
        if (nRowsAbove > 0) std::fprintf(pSelf->m_pPromptFile, "\033[%dA", nRowsAbove);
        std::fputs("\033[J", pSelf->m_pPromptFile);
        std::fflush(pSelf->m_pPromptFile);
        pSelf->m_pOutput->Hold({});
        pSelf->m_pOutput->Hold([pSelf] { pSelf->m_wake.Wake(); });
        el_set(pEditor, EL_REFRESH);
        return CC_NORM;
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

}  // namespace

std::unique_ptr<ShellInput> MakeEditorInput(std::FILE* pPromptFile, LineWriter* pOutput,
                                            std::function<int()> fnSignal) {
    return std::make_unique<EditorInput>(pPromptFile, pOutput, std::move(fnSignal));
}

}  // namespace Console

#endif
