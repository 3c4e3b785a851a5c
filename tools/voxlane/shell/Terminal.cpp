/*
 * Asks the platform's C library about the descriptor behind a stdio stream.
 */
#include "shell/Terminal.h"

#if defined(_WIN32)
#  include <io.h>
#else
#  include <unistd.h>
#endif

namespace Console {

bool IsTerminal(std::FILE* pFile) {
#if defined(_WIN32)
    return _isatty(_fileno(pFile)) != 0;
#else
    return isatty(fileno(pFile)) != 0;
#endif
}

}  // namespace Console
