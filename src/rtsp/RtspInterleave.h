// RtspInterleave: the interleaved binary data of an RTSP connection ('$', a channel byte, a
// 16-bit length in network order, then that many bytes of packet: RFC 2326 section 10.12), read
// off the front of the connection's byte stream into a buffer of the reader's own, allocated once
// with it.
//
// It stops where anything other than '$' begins at a frame boundary (an RTSP message) and leaves
// that byte unread, for the RTSP library to read the message; it never reads past the frame it
// is in. A packet longer than kMaxPacket is read and dropped (counted), so the stream stays in
// step; a frame split across reads waits in the reader for the rest. No allocation per packet.
//
// Threading: one thread at a time (the loop's); the frame sink is called on it, inside Read.
#pragma once

#include <cstddef>
#include <cstdint>

namespace Rtsp {

// The connection's input as the reader sees it: never blocking.
class RtspByteStream {
public:
    enum class Io {
        Ok,          // at least one byte
        WouldBlock,  // nothing there now
        Closed,      // the other end closed the connection
        Failed,      // a read error
    };
    virtual ~RtspByteStream() = default;
    // The next byte, left in the stream.
    virtual Io Peek(uint8_t* pByte) = 0;
    // At most nMax (> 0) bytes into pData; *pnRead how many, when Ok.
    virtual Io Read(uint8_t* pData, size_t nMax, size_t* pnRead) = 0;
};

class RtspFrameSink {
public:
    virtual ~RtspFrameSink() = default;
    // One whole packet of a channel; pData is valid during the call only.
    virtual void OnFrame(uint8_t nChannel, const uint8_t* pData, size_t nSize) = 0;
};

class RtspInterleaveReader {
public:
    static constexpr size_t kMaxPacket = 2048;  // the packets this reader delivers, at most

    enum class Stop {
        WouldBlock,  // the stream has nothing more now (a frame may be part read)
        Message,     // at a boundary, the next byte begins an RTSP message (left unread)
        Batch,       // nMaxFrames frames read; more may be there
        Closed,
        Failed,
    };

    // Reads frames until one of the stops, at most nMaxFrames whole frames.
    Stop Read(RtspByteStream& stream, RtspFrameSink& sink, size_t nMaxFrames);

    bool AtBoundary() const { return m_nHeader == 0; }
    uint64_t Dropped() const { return m_nDropped; }  // packets longer than kMaxPacket

private:
    uint8_t m_header[4] = {};
    size_t m_nHeader = 0;  // bytes of the frame's header read so far (0: at a boundary)
    size_t m_nLength = 0;  // the frame's packet length, once its header is whole
    size_t m_nHave = 0;    // bytes of its packet read so far
    uint64_t m_nDropped = 0;
    uint8_t m_packet[kMaxPacket] = {};
};

}  // namespace Rtsp
