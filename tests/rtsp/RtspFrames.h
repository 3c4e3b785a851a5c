// What a device writes on its RTSP connection once it plays: a frame of interleaved data ('$',
// the channel, the length in two bytes, the packet: RFC 2326 10.12), for the tests' scripted
// streams.
#pragma once

#include <string>

inline std::string Interleaved(int nChannel, const std::string& strData) {
    std::string str = "$";
    str += char(nChannel);
    str += char((strData.size() >> 8) & 0xff);
    str += char(strData.size() & 0xff);
    return str + strData;
}
