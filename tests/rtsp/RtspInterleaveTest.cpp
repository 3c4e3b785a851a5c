// The interleaved data reader over a scripted stream: what arrives in one read, what a read
// splits, what follows a frame (another, an RTSP message), lengths beyond its bound, a close in
// the middle. Each case gives the stream's reads and what must come out: the frames, how it
// stops, and where the stream stands when it stops (an RTSP message's first byte never read).
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "RtspFrames.h"
#include "RtspInterleave.h"

namespace {

using Rtsp::RtspByteStream;
using Rtsp::RtspInterleaveReader;

// The reads a connection gives, one after the other: each read takes at most what is left of
// the current one; between two, "nothing there now" once. After the last: closed.
class ScriptedStream : public RtspByteStream {
public:
    explicit ScriptedStream(std::vector<std::string> vecReads) : m_vecReads(std::move(vecReads)) {}
    Io Peek(uint8_t* pByte) override {
        const Io io = Next();
        if (io == Io::Ok) *pByte = uint8_t(m_vecReads[m_nRead][m_nAt]);
        return io;
    }
    Io Read(uint8_t* pData, size_t nMax, size_t* pnRead) override {
        const Io io = Next();
        if (io != Io::Ok) return io;
        const std::string& strRead = m_vecReads[m_nRead];
        const size_t n = std::min(nMax, strRead.size() - m_nAt);
        std::copy(strRead.begin() + long(m_nAt), strRead.begin() + long(m_nAt + n), pData);
        m_nAt += n;
        m_nConsumed += n;
        *pnRead = n;
        return Io::Ok;
    }
    size_t Consumed() const { return m_nConsumed; }

private:
    Io Next() {
        if (m_nRead < m_vecReads.size() && m_nAt < m_vecReads[m_nRead].size()) return Io::Ok;
        if (m_nRead >= m_vecReads.size()) return Io::Closed;
        ++m_nRead;  // this read is used up: the next comes after a wait
        m_nAt = 0;
        return m_nRead < m_vecReads.size() ? Io::WouldBlock : Io::Closed;
    }
    std::vector<std::string> m_vecReads;
    size_t m_nRead = 0;
    size_t m_nAt = 0;
    size_t m_nConsumed = 0;
};

struct Frame {
    int nChannel;
    std::string strData;
    bool operator==(const Frame& other) const { return nChannel == other.nChannel && strData == other.strData; }
};

class RecordingSink : public Rtsp::RtspFrameSink {
public:
    void OnFrame(uint8_t nChannel, const uint8_t* pData, size_t nSize) override {
        vecFrames.push_back(Frame{nChannel, std::string(reinterpret_cast<const char*>(pData), nSize)});
    }
    std::vector<Frame> vecFrames;
};

// Every byte a read of its own.
std::vector<std::string> Bytewise(const std::string& str) {
    std::vector<std::string> vec;
    for (char c : str) vec.emplace_back(1, c);
    return vec;
}

const std::string kAnswer = "RTSP/1.0 200 OK\r\nCSeq: 7\r\nSession: 12345678\r\n\r\n";
const std::string kRtp(172, 'r');   // an RTP packet of 20 ms of G.711
const std::string kRtcp(80, 'c');   // a receiver report with its description
const std::string kLongest(RtspInterleaveReader::kMaxPacket, 'l');
const std::string kTooLong(RtspInterleaveReader::kMaxPacket + 1, 't');

struct Case {
    const char* pszName;
    std::vector<std::string> vecReads;
    std::vector<Frame> vecFrames;
    RtspInterleaveReader::Stop stop;
    size_t nConsumed;  // where the stream stands at the stop
    uint64_t nDropped;
};

TEST(RtspInterleave, ReadsFramesAndStopsWhereAMessageBegins) {
    using Stop = RtspInterleaveReader::Stop;
    const std::string strTwo = Interleaved(2, kRtp) + Interleaved(3, kRtcp);
    const std::vector<Case> vecCases = {
        {"one frame in one read", {Interleaved(2, kRtp)}, {{2, kRtp}}, Stop::Closed, 176, 0},
        {"two frames in one read", {strTwo}, {{2, kRtp}, {3, kRtcp}}, Stop::Closed, strTwo.size(), 0},
        {"every byte a read", Bytewise(strTwo), {{2, kRtp}, {3, kRtcp}}, Stop::Closed, strTwo.size(), 0},
        {"split in the header, then in the packet",
         {"$\x02", std::string(1, '\0'), std::string("\xac") + kRtp.substr(0, 100), kRtp.substr(100)},
         {{2, kRtp}}, Stop::Closed, 176, 0},
        {"a frame and an answer in one read", {Interleaved(2, kRtp) + kAnswer}, {{2, kRtp}}, Stop::Message, 176, 0},
        {"an answer first", {kAnswer + Interleaved(2, kRtp)}, {}, Stop::Message, 0, 0},
        {"the answer after a wait", {Interleaved(3, kRtcp), kAnswer}, {{3, kRtcp}}, Stop::Message, 84, 0},
        {"a channel not set up comes with its number", {Interleaved(7, "x")}, {{7, "x"}}, Stop::Closed, 5, 0},
        {"an empty packet", {Interleaved(2, "") + Interleaved(2, "y")}, {{2, ""}, {2, "y"}}, Stop::Closed, 9, 0},
        {"the longest packet kept", {Interleaved(2, kLongest)}, {{2, kLongest}}, Stop::Closed, kLongest.size() + 4, 0},
        {"a longer one dropped, the next still read", {Interleaved(2, kTooLong) + Interleaved(2, "z")}, {{2, "z"}},
         Stop::Closed, kTooLong.size() + 9, 1},
        {"the longest length there is, split", {Interleaved(2, std::string(65535, 'm')).substr(0, 30000),
                                               Interleaved(2, std::string(65535, 'm')).substr(30000) + kAnswer},
         {}, Stop::Message, 65539, 1},
        {"closed in the middle of a frame", {Interleaved(2, kRtp).substr(0, 50)}, {}, Stop::Closed, 50, 0},
    };
    for (const Case& c : vecCases) {
        ScriptedStream stream(c.vecReads);
        RecordingSink sink;
        RtspInterleaveReader reader;
        Stop stop = Stop::WouldBlock;
        for (int nTurn = 0; nTurn < 100000 && (stop == Stop::WouldBlock || stop == Stop::Batch); ++nTurn)
            stop = reader.Read(stream, sink, 64);
        EXPECT_EQ(sink.vecFrames, c.vecFrames) << c.pszName;
        EXPECT_EQ(stop, c.stop) << c.pszName;
        EXPECT_EQ(stream.Consumed(), c.nConsumed) << c.pszName;
        EXPECT_EQ(reader.Dropped(), c.nDropped) << c.pszName;
    }
}

TEST(RtspInterleave, ATurnReadsAtMostItsFramesAndTheNextGoesOn) {
    std::string strMany;
    for (int i = 0; i < 70; ++i) strMany += Interleaved(2, std::string(1, char('a' + i % 26)));
    ScriptedStream stream({strMany + kAnswer});
    RecordingSink sink;
    RtspInterleaveReader reader;
    EXPECT_EQ(reader.Read(stream, sink, 64), RtspInterleaveReader::Stop::Batch);
    EXPECT_EQ(sink.vecFrames.size(), 64u);
    EXPECT_EQ(reader.Read(stream, sink, 64), RtspInterleaveReader::Stop::Message);
    ASSERT_EQ(sink.vecFrames.size(), 70u);
    EXPECT_EQ(sink.vecFrames[69].strData, std::string(1, char('a' + 69 % 26)));
    EXPECT_EQ(stream.Consumed(), strMany.size());
}

}  // namespace
