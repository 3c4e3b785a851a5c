/*
 * Parses '$' frames as a resumable state machine: Read fills the 4-byte header, then the packet,
 * then hands it to the sink and starts again. Progress is kept in the reader's fields, so a
 * WouldBlock in mid-frame loses nothing and the next Read goes on from the same byte.
 */
#include "RtspInterleave.h"

namespace Rtsp {

namespace {

RtspInterleaveReader::Stop StopOf(RtspByteStream::Io io) {
    switch (io) {
        case RtspByteStream::Io::Closed: return RtspInterleaveReader::Stop::Closed;
        case RtspByteStream::Io::Failed: return RtspInterleaveReader::Stop::Failed;
        default: return RtspInterleaveReader::Stop::WouldBlock;
    }
}

}  // namespace

RtspInterleaveReader::Stop RtspInterleaveReader::Read(RtspByteStream& stream, RtspFrameSink& sink,
                                                      size_t nMaxFrames) {
    size_t nFrames = 0;
    for (;;) {
        if (m_nHeader == 0) {
            // Checked at a boundary only, so a part-read frame is finished first. Dropped frames
            // count towards the limit too.
            if (nFrames >= nMaxFrames) return Stop::Batch;
            uint8_t nFirst = 0;
            const RtspByteStream::Io io = stream.Peek(&nFirst);
            if (io != RtspByteStream::Io::Ok) return StopOf(io);
            if (nFirst != '$') return Stop::Message;
        }
        while (m_nHeader < sizeof(m_header)) {
            size_t nRead = 0;
            const RtspByteStream::Io io = stream.Read(m_header + m_nHeader, sizeof(m_header) - m_nHeader, &nRead);
            if (io != RtspByteStream::Io::Ok) return StopOf(io);
            if (nRead == 0 || nRead > sizeof(m_header) - m_nHeader) return Stop::Failed;
            m_nHeader += nRead;
            if (m_nHeader == sizeof(m_header)) {
                // High byte first: 0x05 0xDC gives 5 * 256 + 220 = 1500. A length of 0 skips the
                // packet loop and delivers an empty packet.
                m_nLength = (size_t(m_header[2]) << 8) | m_header[3];
                m_nHave = 0;
            }
        }
        const bool bKeep = m_nLength <= kMaxPacket;
        while (m_nHave < m_nLength) {
            // A packet too long for the buffer goes through its start and is dropped.
            const size_t nLeft = m_nLength - m_nHave;
            uint8_t* pInto = bKeep ? m_packet + m_nHave : m_packet;
            // For a 5000-byte packet the limits are 2048, 2048 and 904 if each read is filled, all
            // written at the buffer's start.
            const size_t nMax = bKeep || nLeft < kMaxPacket ? nLeft : kMaxPacket;
            size_t nRead = 0;
            const RtspByteStream::Io io = stream.Read(pInto, nMax, &nRead);
            if (io != RtspByteStream::Io::Ok) return StopOf(io);
            if (nRead == 0 || nRead > nMax) return Stop::Failed;
            m_nHave += nRead;
        }
        // Only the count is cleared; m_header[1] still holds the channel for OnFrame.
        m_nHeader = 0;
        ++nFrames;
        if (bKeep) {
            sink.OnFrame(m_header[1], m_packet, m_nLength);
        } else {
            ++m_nDropped;
        }
    }
}

}  // namespace Rtsp
