// The device directory: a SAX pass over the JSON text that keeps the line of every device and
// field (nlohmann's DOM keeps no positions, and would let a repeated key replace the first one
// silently), then the checks every entry must pass.
#include "rtsp/RtspDirectory.h"

#include <gst/rtsp/gstrtspurl.h>

#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>
#include <streambuf>

#include <nlohmann/json.hpp>

namespace Rtsp {

std::string RtspDirectoryError::Text() const {
    std::string strText = file.empty() ? std::string("directory") : file;
    if (line > 0) strText += ":" + std::to_string(line);
    return strText + ": " + what;
}

namespace {

// A read buffer over the text that tells how far the parser has read.
class PositionBuf : public std::streambuf {
public:
    // The whole text is made the get area at once, so the offset in Position() counts from the
    // start of the text; a buffer that refilled itself would lose that. setg takes non-const
    // pointers, hence the cast; no put area is set. The text must outlive the buffer, which keeps
    // pointers into it.
    explicit PositionBuf(const std::string& strText) {
        char* p = const_cast<char*>(strText.data());
        setg(p, p, p + strText.size());
    }
    size_t Position() const { return static_cast<size_t>(gptr() - eback()); }
};

// rfind with start position 0 can match at the very beginning and nowhere else, so a long string
// is not scanned.
bool StartsWith(const std::string& str, const char* pszPrefix) { return str.rfind(pszPrefix, 0) == 0; }
bool CheckUrl(const std::string& strUrl, std::string* pWhat);

// Receives the parser's events and builds the device list. m_nDepth says where the parser stands:
// 0 outside, 1 among the device names, 2 among one device's fields. A key opens a device or
// remembers a field name, and Value then stores what follows. Any handler that returns false stops
// the parse, so the first error ends it.
class DirectorySax : public nlohmann::json_sax<nlohmann::json> {
public:
    DirectorySax(const std::string& strText, const PositionBuf& buf, const std::string& strFile,
                 std::vector<RtspDevice>* pDevices)
        : m_strText(strText), m_buf(buf), m_strFile(strFile), m_pDevices(pDevices) {}

    RtspDirectoryError m_error;
    bool m_bFailed = false;

    // No field accepts Kind::Null, so a null is refused with the field's own type message and does
    // not stand for "use the default".
    bool null() override { return Value(Kind::Null, "", 0, false); }
    bool boolean(bool b) override { return Value(Kind::Bool, "", 0, b); }
    bool number_integer(number_integer_t n) override { return Value(Kind::Int, "", n, false); }
    // Every limit used with needInt lies far below 2147483648, so larger numbers are cut to that
    // value: 18446744073709551615 becomes 2147483648 and gets the range message. A plain
    // conversion to int64_t would have turned it into -1.
    bool number_unsigned(number_unsigned_t n) override {
        return Value(Kind::Int, "", n > 0x7fffffffu ? int64_t(0x80000000) : int64_t(n), false);
    }
    // A number written with a fraction or exponent arrives here, so 5000.0 is refused for an
    // integer field although its value is whole.
    bool number_float(number_float_t, const string_t&) override { return Value(Kind::Float, "", 0, false); }
    bool string(string_t& s) override { return Value(Kind::String, s, 0, false); }
    bool binary(binary_t&) override { return Value(Kind::Null, "", 0, false); }
    // Two levels of objects are allowed, the directory and its devices. A third could only be the
    // value of a field, and no field takes an object.
    bool start_object(std::size_t) override {
        if (m_nDepth == 0) {
            m_nDepth = 1;
            return true;
        }
        if (m_nDepth == 1) {
            m_nDepth = 2;
            return true;
        }
        return Fail(m_nFieldLine, "field \"" + m_strField + "\" must not be an object");
    }
    bool end_object() override {
        --m_nDepth;
        return true;
    }
    // An array is wrong at every depth; the depth just selects the message and the line. As this
    // always returns false, end_array has nothing to undo.
    bool start_array(std::size_t) override {
        if (m_nDepth == 0) return Fail(Line(), "the directory must be an object of devices");
        if (m_nDepth == 1) return Fail(m_nDeviceLine, "device \"" + m_strDevice + "\" must be an object");
        return Fail(m_nFieldLine, "field \"" + m_strField + "\" must not be an array");
    }
    bool end_array() override { return true; }
    bool key(string_t& k) override {
        if (m_nDepth == 1) {
            m_strDevice = k;
            m_nDeviceLine = Line();
            // The parser reports a repeated key like any other, so the set is what finds it. The
            // error carries the line of the second entry.
            if (!m_setNames.insert(k).second) return Fail(m_nDeviceLine, "device \"" + k + "\" is listed twice");
            RtspDevice device;
            device.name = k;
            device.line = m_nDeviceLine;
            // The device is added before its fields are read, because Value writes them into
            // m_pDevices->back(). A device that fails later leaves a partial entry, which is why
            // ParseRtspDirectory fills a local list first.
            m_pDevices->push_back(device);
            // Field names must differ within one device only, so the set starts afresh with each
            // device.
            m_setFields.clear();
            return true;
        }
        m_strField = k;
        m_nFieldLine = Line();
        if (!m_setFields.insert(k).second)
            return Fail(m_nFieldLine, "device \"" + m_strDevice + "\": field \"" + k + "\" is given twice");
        return true;
    }
    bool parse_error(std::size_t nPosition, const std::string&, const nlohmann::detail::exception& e) override {
        std::string strWhat = e.what();
        // "[json.exception.parse_error.101] parse error at line 1, column 2: syntax error ..." ->
        // the part after the position, which names the token expected.
        const size_t nColon = strWhat.find(": ");
        if (nColon != std::string::npos) strWhat = strWhat.substr(nColon + 2);
        return Fail(LineAt(nPosition > 0 ? nPosition - 1 : 0), "not valid JSON: " + strWhat);
    }

private:
    enum class Kind { Null, Bool, Int, Float, String };

    // Stores one scalar in the field named by the last key. The caller passes the value's kind
    // with its text, number or flag, and the arguments that do not belong to that kind are
    // placeholders, so kind must be checked before s, n or b is used.
    bool Value(Kind kind, const std::string& s, int64_t n, bool b) {
        if (m_nDepth == 0) return Fail(Line(), "the directory must be an object of devices");
        if (m_nDepth == 1) return Fail(m_nDeviceLine, "device \"" + m_strDevice + "\" must be an object");
        RtspDevice& device = m_pDevices->back();
        const std::string strWhere = "device \"" + m_strDevice + "\": field \"" + m_strField + "\" ";
        auto needString = [&](std::string* pOut) {
            if (kind != Kind::String) return Fail(m_nFieldLine, strWhere + "must be a string");
            *pOut = s;
            return true;
        };
        // The range is checked on the 64-bit value before the cast, so nothing is cut off
        // silently, and a refused number leaves the device's field as it was.
        auto needInt = [&](int32_t* pOut, int64_t nMin, int64_t nMax) {
            if (kind != Kind::Int) return Fail(m_nFieldLine, strWhere + "must be an integer");
            if (n < nMin || n > nMax)
                return Fail(m_nFieldLine, strWhere + "must be " + std::to_string(nMin) + ".." + std::to_string(nMax));
            *pOut = static_cast<int32_t>(n);
            return true;
        };
        if (m_strField == "url") {
            // Checked here and not later, so that the error carries the field's own line.
            if (!needString(&device.url)) return false;
            std::string strWhat;
            if (!CheckUrl(device.url, &strWhat)) return Fail(m_nFieldLine, "device \"" + m_strDevice + "\": " + strWhat);
            return true;
        }
        if (m_strField == "user") return needString(&device.user);
        if (m_strField == "password_env") return needString(&device.passwordEnv);
        if (m_strField == "password_file") return needString(&device.passwordFile);
        // The message names the device but leaves out the value, so a password written here by
        // mistake does not travel on into the error text.
        if (m_strField == "password")
            return Fail(m_nFieldLine, "device \"" + m_strDevice +
                                          "\": a password is never written in the directory; use password_env "
                                          "or password_file");
        if (m_strField == "codec") {
            std::string strCodec;
            if (!needString(&strCodec)) return false;
            if (strCodec == "PCMU") {
                device.codec = RtspCodec::PCMU;
            } else if (strCodec == "PCMA") {
                device.codec = RtspCodec::PCMA;
            } else {
                return Fail(m_nFieldLine, strWhere + "must be \"PCMU\" or \"PCMA\"");
            }
            return true;
        }
        if (m_strField == "transport") {
            std::string strTransport;
            if (!needString(&strTransport)) return false;
            if (strTransport == "tcp") {
                device.transport = RtspTransport::Tcp;
            } else if (strTransport == "udp") {
                device.transport = RtspTransport::Udp;
            } else {
                return Fail(m_nFieldLine, strWhere + "must be \"tcp\" or \"udp\"");
            }
            return true;
        }
        if (m_strField == "handshake_timeout_ms") return needInt(&device.handshakeTimeoutMs, 1, 600000);
        if (m_strField == "keepalive_ms") return needInt(&device.keepaliveMs, 10, 600000);
        if (m_strField == "tls_verify") {
            if (kind != Kind::Bool) return Fail(m_nFieldLine, strWhere + "must be true or false");
            device.tlsVerify = b;
            return true;
        }
        // An unknown name is an error and not skipped: a misspelt "keepalive_sm" would otherwise
        // leave the default in force without a word.
        return Fail(m_nFieldLine, "device \"" + m_strDevice + "\": unknown field \"" + m_strField + "\"");
    }

    int32_t LineAt(size_t nPosition) const {
        int32_t nLine = 1;
        for (size_t i = 0; i < nPosition && i < m_strText.size(); ++i) {
            if (m_strText[i] == '\n') ++nLine;
        }
        return nLine;
    }
    // The line of the token just read (the reader stands just past it).
    int32_t Line() const {
        const size_t nPos = m_buf.Position();
        return LineAt(nPos > 0 ? nPos - 1 : 0);
    }
    // Keeps the first error and ignores later ones, so the cause is not overwritten by something
    // that follows from it. It always returns false, so that a handler can return its result
    // directly and stop the parser.
    bool Fail(int32_t nLine, const std::string& strWhat) {
        if (!m_bFailed) {
            m_bFailed = true;
            m_error.file = m_strFile;
            m_error.line = nLine;
            m_error.what = strWhat;
        }
        return false;
    }

    // These three are references to the caller's objects, which must live until the parse is over.
    const std::string& m_strText;
    const PositionBuf& m_buf;
    const std::string& m_strFile;
    std::vector<RtspDevice>* m_pDevices;
    int m_nDepth = 0;
    std::string m_strDevice;
    int32_t m_nDeviceLine = 0;
    std::string m_strField;
    int32_t m_nFieldLine = 0;
    std::set<std::string> m_setNames;
    std::set<std::string> m_setFields;
};

// Tells in *pWhat why a URL is refused; the callers put the device's name before it. It runs when
// the field is read and again in CheckRtspDevices, where it also catches a device that gave no url
// field at all.
bool CheckUrl(const std::string& strUrl, std::string* pWhat) {
    if (strUrl.empty()) {
        *pWhat = "has no url";
        return false;
    }
    if (!StartsWith(strUrl, "rtsp://") && !StartsWith(strUrl, "rtsps://")) {
        *pWhat = "url must begin with rtsp:// or rtsps://";
        return false;
    }
    const size_t nStart = strUrl.find("://") + 3;
    const size_t nEnd = strUrl.find('/', nStart);
    const std::string strAuthority = strUrl.substr(nStart, nEnd == std::string::npos ? std::string::npos : nEnd - nStart);
    if (strAuthority.find('@') != std::string::npos) {
        *pWhat = "url holds user information; give the user as \"user\" and the password through password_env or "
                 "password_file";
        return false;
    }
    GstRTSPUrl* pUrl = nullptr;
    if (gst_rtsp_url_parse(strUrl.c_str(), &pUrl) != GST_RTSP_OK || pUrl == nullptr || pUrl->host == nullptr ||
        pUrl->host[0] == '\0') {
        if (pUrl) gst_rtsp_url_free(pUrl);
        *pWhat = "url is not a valid RTSP URL";
        return false;
    }
    gst_rtsp_url_free(pUrl);
    return true;
}

}  // namespace

// A device without a user needs no password: the result is true with an empty one.
// CheckRtspDevices calls this to test the source when the directory is loaded, and LoopBegin calls
// it again for each session, so a changed file is picked up by the next talk.
bool ReadRtspPassword(const RtspDevice& device, std::string* pPassword, std::string* pWhat) {
    pPassword->clear();
    if (device.user.empty()) return true;
    if (!device.passwordEnv.empty()) {
        const char* psz = std::getenv(device.passwordEnv.c_str());
        // A variable that is set but empty counts as not set, so a blank password is reported here
        // and not as a refusal by the device.
        if (psz == nullptr || psz[0] == '\0') {
            *pWhat = "environment variable " + device.passwordEnv + " (password_env) is not set";
            return false;
        }
        *pPassword = psz;
        return true;
    }
    std::ifstream in(device.passwordFile, std::ios::binary);
    if (!in) {
        *pWhat = "password_file " + device.passwordFile + " cannot be read";
        return false;
    }
    std::string strLine;
    // Only the first line counts, and a carriage return left by a Windows line end is dropped,
    // since it would otherwise become part of the password.
    std::getline(in, strLine);
    if (!strLine.empty() && strLine.back() == '\r') strLine.pop_back();
    if (strLine.empty()) {
        *pWhat = "password_file " + device.passwordFile + " is empty";
        return false;
    }
    *pPassword = strLine;
    return true;
}

// Checks a finished list and stops at the first fault. It repeats the parser's checks on names,
// URLs and ranges, so a list that was built without the parser is held to the same rules. Errors
// carry the device's line, as field lines are not kept.
bool CheckRtspDevices(const std::vector<RtspDevice>& vecDevices, const std::string& strFile,
                      RtspDirectoryError* pError) {
    std::set<std::string> setNames;
    for (const RtspDevice& device : vecDevices) {
        auto fail = [&](const std::string& strWhat) {
            pError->file = strFile;
            pError->line = device.line;
            pError->what = "device \"" + device.name + "\": " + strWhat;
            return false;
        };
        if (device.name.empty()) return fail("a device needs a name");
        if (!setNames.insert(device.name).second) return fail("is listed twice");
        std::string strWhat;
        if (!CheckUrl(device.url, &strWhat)) return fail(strWhat);
        if (device.codec != RtspCodec::PCMU && device.codec != RtspCodec::PCMA) return fail("codec is not known");
        if (device.transport != RtspTransport::Tcp && device.transport != RtspTransport::Udp)
            return fail("transport is not known");
        if (device.handshakeTimeoutMs < 1 || device.handshakeTimeoutMs > 600000)
            return fail("handshake_timeout_ms must be 1..600000");
        // 0 is accepted here though the directory's own field starts at 10: it means no interval
        // was given, and LoopPlaying then uses half the session timeout.
        if (device.keepaliveMs != 0 && (device.keepaliveMs < 10 || device.keepaliveMs > 600000))
            return fail("keepalive_ms must be 10..600000");
        if (!device.tlsVerify && !StartsWith(device.url, "rtsps://"))
            return fail("tls_verify applies only to an rtsps:// url");
        const bool bEnv = !device.passwordEnv.empty();
        const bool bFile = !device.passwordFile.empty();
        if (device.user.empty()) {
            if (bEnv || bFile) return fail("a password source is given but no user");
            continue;
        }
        // Equal flags mean both sources or neither. Refusing both leaves no question of which one
        // wins, and neither would leave the user without a password.
        if (bEnv == bFile) return fail("a user needs exactly one of password_env and password_file");
        std::string strPassword;
        if (!ReadRtspPassword(device, &strPassword, &strWhat)) return fail(strWhat);
    }
    return true;
}

bool ParseRtspDirectory(const std::string& strText, const std::string& strFile, std::vector<RtspDevice>* pDevices,
                        RtspDirectoryError* pError) {
    std::vector<RtspDevice> vecDevices;
    PositionBuf buf(strText);
    std::istream in(&buf);
    DirectorySax sax(strText, buf, strFile, &vecDevices);
    // The last argument makes text after the closing brace an error. The parser pulls characters
    // through buf, whose position the handler asks for, so both must be the same object.
    const bool bParsed = nlohmann::json::sax_parse(in, &sax, nlohmann::json::input_format_t::json, true);
    if (!bParsed || sax.m_bFailed) {
        *pError = sax.m_error;
        // A parse that failed without any handler recording a reason still gets a message.
        if (!sax.m_bFailed) {
            pError->file = strFile;
            pError->what = "not a valid directory";
        }
        return false;
    }
    if (!CheckRtspDevices(vecDevices, strFile, pError)) return false;
    *pDevices = std::move(vecDevices);
    return true;
}

// Reads the file whole, because line numbers are found by going back over the text. An empty file
// gives an empty text, which the parser then refuses as not valid JSON.
bool LoadRtspDirectory(const std::string& strPath, std::vector<RtspDevice>* pDevices, RtspDirectoryError* pError) {
    std::ifstream in(strPath, std::ios::binary);
    if (!in) {
        pError->file = strPath;
        pError->line = 0;
        pError->what = "cannot be read";
        return false;
    }
    std::ostringstream text;
    text << in.rdbuf();
    return ParseRtspDirectory(text.str(), strPath, pDevices, pError);
}

std::string RedactRtspUrl(const std::string& strUrl) {
    const size_t nScheme = strUrl.find("://");
    if (nScheme == std::string::npos) return strUrl;
    const size_t nStart = nScheme + 3;
    size_t nEnd = strUrl.find_first_of("/?#", nStart);
    if (nEnd == std::string::npos) nEnd = strUrl.size();
    // The last '@' before the end of the host part is taken, so a password that itself holds an
    // '@' is masked in full.
    const size_t nAt = strUrl.rfind('@', nEnd - 1);
    if (nAt == std::string::npos || nAt < nStart) return strUrl;
    return strUrl.substr(0, nStart) + "***" + strUrl.substr(nAt);
}

}  // namespace Rtsp
