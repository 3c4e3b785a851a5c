// TeskStr: a small owned text, plus the two C-string helpers every user of the library needs.
// Header-only; a TeskStr is a plain value and is not shared between threads without a lock.
#pragma once

#include <cstddef>
#include <cstring>
#include <string>

namespace tesk {

class TeskStr {
public:
    TeskStr() = default;
    TeskStr(const char* psz) : m_str(psz ? psz : "") {}
    TeskStr(std::string str) : m_str(std::move(str)) {}

    const char* c_str() const { return m_str.c_str(); }
    const std::string& str() const { return m_str; }
    std::size_t length() const { return m_str.size(); }
    bool empty() const { return m_str.empty(); }
    void assign(const char* psz) { m_str.assign(psz ? psz : ""); }
    TeskStr& operator=(const char* psz) { assign(psz); return *this; }
    bool operator==(const TeskStr& o) const { return m_str == o.m_str; }
    bool operator!=(const TeskStr& o) const { return m_str != o.m_str; }

    // Byte-wise comparison like ::strcmp (sign of the result only); a null text compares as "".
    static int strcmp(const char* a, const char* b) {
        return std::strcmp(a ? a : "", b ? b : "");
    }

    // Copies src into dst without writing more than `size` bytes; when size > 0 the result is
    // always NUL-terminated (truncated if need be). A null src copies as "". Returns dst.
    static char* strcpy_x(char* dst, std::size_t size, const char* src) {
        if (dst == nullptr || size == 0) return dst;
        if (src == nullptr) src = "";
        std::size_t n = 0;
        while (n + 1 < size && src[n] != '\0') ++n;
        std::memcpy(dst, src, n);
        dst[n] = '\0';
        return dst;
    }

private:
    std::string m_str;
};

}  // namespace tesk
