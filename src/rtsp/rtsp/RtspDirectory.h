/// \file
/// The device directory of the RTSP platform: which devices exist, where they are and how to log
/// in to them. Loaded from a JSON file (an object whose keys are the device names) or given as
/// entries; either way every entry is checked before the platform uses any of it, and a bad one
/// is refused with the file, the line and what is wrong.
///
/// Secrets: an entry names where its password is (password_env: an environment variable;
/// password_file: a file holding it), never the password itself; a URL with user information in
/// it is refused. No error text ever quotes a password, a URL's user information or the content
/// of a password file.
///
/// Threading: the functions are pure (they read the environment and password files); call them
/// from any thread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "rtsp/RtspExport.h"

/// The RTSP platform.
namespace Rtsp {

/// The G.711 codecs, by their RTP payload types.
enum class RtspCodec : int32_t {
    PCMU = 0,  ///< mu-law
    PCMA = 8,  ///< A-law
};
/// How RTP travels.
enum class RtspTransport : int32_t {
    Tcp,  ///< interleaved in the RTSP connection
    Udp,  ///< RTP/RTCP port pairs
};

/// One device. Fields as in the directory file; defaults as a missing field gets them.
struct RtspDevice {
    std::string name;                  ///< the id text StartTalk takes
    std::string url;                   ///< "url": rtsp:// or rtsps://, no user information
    std::string user;                  ///< "user": empty for a device without authentication
    std::string passwordEnv;           ///< "password_env": the variable holding the password
    std::string passwordFile;          ///< "password_file": the file holding it (first line)
    RtspCodec codec = RtspCodec::PCMU; ///< "codec": the preferred one, "PCMU" or "PCMA"
    RtspTransport transport = RtspTransport::Tcp;  ///< "transport": "tcp" (interleaved) or "udp"
    int32_t handshakeTimeoutMs = 5000; ///< "handshake_timeout_ms": 1..600000
    int32_t keepaliveMs = 0;           ///< "keepalive_ms": 10..600000, at most this apart (0: half the session's timeout)
    bool tlsVerify = true;             ///< "tls_verify": false turns certificate checks off, for this rtsps:// device only
    int32_t line = 0;                  ///< where the entry starts in its file (0: given by the API)
};

/// Why a directory was refused.
struct RTSP_API RtspDirectoryError {
    std::string file;  ///< the directory file ("" for entries given through the API)
    int32_t line = 0;  ///< the line of the bad entry or field (0: none)
    std::string what;  ///< what is wrong (never a secret)
    /// "FILE:LINE: WHAT" (LINE left out when 0; "directory" for FILE when there is none).
    std::string Text() const;
};

/// Parses the text of a directory file named strFile (the name is only for errors). On success
/// the devices in file order, checked as CheckRtspDevices does; false and *pError otherwise.
RTSP_API bool ParseRtspDirectory(const std::string& strText, const std::string& strFile,
                                 std::vector<RtspDevice>* pDevices, RtspDirectoryError* pError);
/// Reads and parses a directory file.
RTSP_API bool LoadRtspDirectory(const std::string& strPath, std::vector<RtspDevice>* pDevices,
                                RtspDirectoryError* pError);
/// Checks entries: names unique and non-empty, URL scheme, host and no user information, codec
/// and transport known, times in range, a user with exactly one password source that exists
/// (variable set, file readable). strFile names the source in errors ("" for the API).
RTSP_API bool CheckRtspDevices(const std::vector<RtspDevice>& vecDevices, const std::string& strFile,
                               RtspDirectoryError* pError);
/// The password of a checked device, read from its source now ("" for a device with no user).
RTSP_API bool ReadRtspPassword(const RtspDevice& device, std::string* pPassword, std::string* pWhat);
/// A URL fit for logs: any user information replaced by "***".
RTSP_API std::string RedactRtspUrl(const std::string& strUrl);

}  // namespace Rtsp
