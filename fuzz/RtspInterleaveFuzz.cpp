// Fuzz harness for the RTSP platform's interleaved data reader: an arbitrary byte stream from a
// device, handed over in reads of arbitrary sizes with waits between them, read in turns of
// arbitrary frame counts. Checked against a plain walk over the whole stream: the same frames
// (channel and bytes, in order), the same dropped count, the same stop (an RTSP message at a
// frame boundary, or the close), and the stream left exactly at that message's first byte: the
// reader never takes a byte that is not its own, never reads beyond the bytes given, and ends.
// An input's layout (FuzzedDataProvider's): its last byte gives the frames per turn, the one
// before it how many read sizes open the input; the stream is what lies between.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include <fuzzer/FuzzedDataProvider.h>

#include "rtsp/RtspInterleave.h"

namespace {

using Rtsp::RtspByteStream;
using Rtsp::RtspInterleaveReader;

[[noreturn]] void Fail(const char* pszWhat) {
    std::fprintf(stderr, "interleave fuzz: %s\n", pszWhat);
    std::abort();
}

struct Frame {
    uint8_t nChannel;
    std::string strData;
};

// The stream's bytes, given in reads whose sizes come from the input in turn, with a wait
// (nothing there now) between two reads; after the last byte, closed.
class SplitStream : public RtspByteStream {
public:
    SplitStream(const std::string& strBytes, std::vector<uint8_t> vecSizes)
        : m_strBytes(strBytes), m_vecSizes(std::move(vecSizes)) {
        NextRead();
    }
    Io Peek(uint8_t* pByte) override {
        const Io io = Ready();
        if (io == Io::Ok) *pByte = uint8_t(m_strBytes[m_nAt]);
        return io;
    }
    Io Read(uint8_t* pData, size_t nMax, size_t* pnRead) override {
        if (nMax == 0) Fail("a read of nothing");
        const Io io = Ready();
        if (io != Io::Ok) return io;
        const size_t n = std::min(nMax, m_nReadLeft);
        for (size_t i = 0; i < n; ++i) pData[i] = uint8_t(m_strBytes[m_nAt + i]);
        m_nAt += n;
        m_nReadLeft -= n;
        *pnRead = n;
        return Io::Ok;
    }
    size_t At() const { return m_nAt; }

private:
    Io Ready() {
        if (m_nAt >= m_strBytes.size()) return Io::Closed;
        if (m_nReadLeft > 0) return Io::Ok;
        NextRead();
        return Io::WouldBlock;
    }
    void NextRead() {
        const uint8_t nSize = m_vecSizes.empty() ? 255 : m_vecSizes[m_nSize++ % m_vecSizes.size()];
        // Small reads mostly, up to the longest packet and beyond now and then.
        const size_t nBytes = nSize < 200 ? size_t(nSize) + 1 : size_t(nSize - 199) * 1500;
        m_nReadLeft = std::min(nBytes, m_strBytes.size() - m_nAt);
    }
    const std::string& m_strBytes;
    const std::vector<uint8_t> m_vecSizes;
    size_t m_nSize = 0;
    size_t m_nAt = 0;
    size_t m_nReadLeft = 0;
};

class RecordingSink : public Rtsp::RtspFrameSink {
public:
    void OnFrame(uint8_t nChannel, const uint8_t* pData, size_t nSize) override {
        if (nSize > RtspInterleaveReader::kMaxPacket) Fail("a packet beyond the bound");
        vecFrames.push_back(Frame{nChannel, std::string(reinterpret_cast<const char*>(pData), nSize)});
    }
    std::vector<Frame> vecFrames;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize) {
    FuzzedDataProvider provider(pData, nSize);
    const size_t nMaxFrames = provider.ConsumeIntegralInRange<size_t>(1, 64);
    std::vector<uint8_t> vecSizes = provider.ConsumeBytes<uint8_t>(provider.ConsumeIntegralInRange<size_t>(0, 32));
    const std::string strBytes = provider.ConsumeRemainingBytesAsString();

    // The plain walk: frame after frame until a byte other than '$' at a boundary, or the end.
    std::vector<Frame> vecExpected;
    uint64_t nExpectedDropped = 0;
    size_t nAt = 0;
    bool bMessage = false;
    while (nAt < strBytes.size()) {
        if (strBytes[nAt] != '$') {
            bMessage = true;
            break;
        }
        if (strBytes.size() - nAt < 4) break;
        const size_t nLength = (size_t(uint8_t(strBytes[nAt + 2])) << 8) | uint8_t(strBytes[nAt + 3]);
        if (strBytes.size() - nAt - 4 < nLength) break;
        if (nLength <= RtspInterleaveReader::kMaxPacket) {
            vecExpected.push_back(Frame{uint8_t(strBytes[nAt + 1]), strBytes.substr(nAt + 4, nLength)});
        } else {
            ++nExpectedDropped;
        }
        nAt += 4 + nLength;
    }
    const size_t nExpectedAt = bMessage ? nAt : strBytes.size();

    SplitStream stream(strBytes, std::move(vecSizes));
    RecordingSink sink;
    RtspInterleaveReader reader;
    RtspInterleaveReader::Stop stop = RtspInterleaveReader::Stop::WouldBlock;
    // A turn takes a byte, ends at a wait (after which at least one byte is there) or at
    // nMaxFrames frames: it ends within a bounded number of turns.
    size_t nTurns = 0;
    while (stop == RtspInterleaveReader::Stop::WouldBlock || stop == RtspInterleaveReader::Stop::Batch) {
        if (++nTurns > 4 * (strBytes.size() + 2)) Fail("no end");
        const size_t nFramesBefore = sink.vecFrames.size();
        stop = reader.Read(stream, sink, nMaxFrames);
        if (sink.vecFrames.size() - nFramesBefore > nMaxFrames) Fail("more frames in a turn than asked");
    }
    if (stop != (bMessage ? RtspInterleaveReader::Stop::Message : RtspInterleaveReader::Stop::Closed))
        Fail("the wrong stop");
    if (stream.At() != nExpectedAt) Fail("the stream left elsewhere than the message's first byte or its end");
    if (reader.Dropped() != nExpectedDropped) Fail("dropped packets miscounted");
    if (sink.vecFrames.size() != vecExpected.size()) Fail("frames missing or added");
    for (size_t i = 0; i < vecExpected.size(); ++i) {
        if (sink.vecFrames[i].nChannel != vecExpected[i].nChannel || sink.vecFrames[i].strData != vecExpected[i].strData)
            Fail("a frame differs");
    }
    return 0;
}
