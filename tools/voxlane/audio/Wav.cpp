/*
 * Reads and writes WAV bytes through little-endian helpers, so the result does not depend on the
 * host's byte order. The reader loads the whole file and walks its chunks up to the first data
 * chunk, which must follow a format chunk. The writer puts a 44-byte header down at Open, lets
 * Append add samples behind it and overwrites it in Flush, which Close calls as well. Append and
 * Flush do not report a write error themselves: the first one is kept in m_strError until Close
 * returns it.
 */
#include "audio/Wav.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>

namespace Console {

namespace {

uint32_t Le32(const unsigned char* p) {
    // Each byte is widened before its shift: as an int, p[3] << 24 would overflow from 0x80 up.
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}
uint16_t Le16(const unsigned char* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

void Put32(unsigned char* p, uint32_t n) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<unsigned char>(n >> (8 * i));
}
void Put16(unsigned char* p, uint16_t n) {
    p[0] = static_cast<unsigned char>(n);
    p[1] = static_cast<unsigned char>(n >> 8);
}

}  // namespace

bool ReadWav16Mono(const std::string& strPath, WavAudio* pAudio, std::string* pError) {
    std::ifstream file(strPath, std::ios::binary);
    if (!file) {
        *pError = std::string("cannot be read: ") + std::strerror(errno);
        return false;
    }
    const std::vector<unsigned char> lstByte((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    // The size test comes first, so neither memcmp reads past the end. The RIFF length in bytes 4
    // to 7 is not looked at.
    if (lstByte.size() < 12 || std::memcmp(lstByte.data(), "RIFF", 4) != 0 ||
        std::memcmp(lstByte.data() + 8, "WAVE", 4) != 0) {
        *pError = "not a WAV file (no RIFF/WAVE header)";
        return false;
    }
    bool bFormat = false;
    size_t nPos = 12;
    while (nPos + 8 <= lstByte.size()) {
        const unsigned char* pChunk = lstByte.data() + nPos;
        const uint32_t nSize = Le32(pChunk + 4);
        const size_t nBody = nPos + 8;
        const size_t nAvailable = lstByte.size() - nBody;
        if (std::memcmp(pChunk, "fmt ", 4) == 0) {
            // Both are tested: nSize is what the file claims, nAvailable what it really holds.
            if (nSize < 16 || nAvailable < 16) {
                *pError = "its format chunk is cut short";
                return false;
            }
            const unsigned char* pFmt = lstByte.data() + nBody;
            const uint16_t nTag = Le16(pFmt);
            const uint16_t nChannels = Le16(pFmt + 2);
            const uint16_t nBits = Le16(pFmt + 14);
            if (nTag != 1 || nChannels != 1 || nBits != 16) {
                *pError = "holds " + std::to_string(nChannels) + " channel(s) of " + std::to_string(nBits) +
                          "-bit audio (format " + std::to_string(nTag) + "); 16-bit mono PCM is needed";
                return false;
            }
            pAudio->nRate = Le32(pFmt + 4);
            bFormat = true;
        } else if (std::memcmp(pChunk, "data", 4) == 0) {
            if (!bFormat) {
                *pError = "its data comes before its format";
                return false;
            }
            // A header whose length was never finalised (0 or too long) reads to the end.
            const size_t nData = nSize == 0 || nSize > nAvailable ? nAvailable : nSize;
            // An odd last byte is dropped: 5 bytes give 2 samples.
            pAudio->lstSample.resize(nData / 2);
            for (size_t i = 0; i < pAudio->lstSample.size(); ++i) {
                pAudio->lstSample[i] = static_cast<int16_t>(Le16(lstByte.data() + nBody + 2 * i));
            }
            return true;
        }
        if (nSize > nAvailable) break;
        // Chunks start on even offsets: a body of 5 bytes is followed by one pad byte, so nPos
        // moves on by 8 + 6.
        nPos = nBody + nSize + (nSize & 1);
    }
    *pError = bFormat ? "it has no data chunk" : "it has no format chunk";
    return false;
}

WavWriter::~WavWriter() { Close(); }

bool WavWriter::Open(const std::string& strPath, uint32_t nRate, std::string* pError) {
    // A file still open is finished first, so that its header gets the true length.
    Close();
    m_pFile = std::fopen(strPath.c_str(), "wb");
    if (m_pFile == nullptr) {
        *pError = std::strerror(errno);
        return false;
    }
    m_nRate = nRate;
    m_nSamples = 0;
    m_strError.clear();
    WriteHeader();
    return m_strError.empty();
}

void WavWriter::WriteHeader() {
    unsigned char header[44];
    const uint64_t nBytes = m_nSamples * 2;
    // Capped so that the RIFF length, 36 + nData, still fits 32 bits. For 100 samples nData is 200
    // and the RIFF length 236: the data plus the 44-byte header less its first 8 bytes.
    const uint32_t nData = nBytes > 0xFFFFFFF0u - 36 ? 0xFFFFFFF0u - 36 : static_cast<uint32_t>(nBytes);
    std::memcpy(header, "RIFF", 4);
    Put32(header + 4, 36 + nData);
    std::memcpy(header + 8, "WAVEfmt ", 8);
    Put32(header + 16, 16);
    Put16(header + 20, 1);
    Put16(header + 22, 1);
    Put32(header + 24, m_nRate);
    Put32(header + 28, m_nRate * 2);
    Put16(header + 32, 2);
    Put16(header + 34, 16);
    std::memcpy(header + 36, "data", 4);
    Put32(header + 40, nData);
    // The last seek goes back to the end of the file, so that the next Append adds samples instead
    // of overwriting the first ones.
    if (std::fseek(m_pFile, 0, SEEK_SET) != 0 || std::fwrite(header, 1, sizeof header, m_pFile) != sizeof header ||
        std::fseek(m_pFile, 0, SEEK_END) != 0) {
        if (m_strError.empty()) m_strError = std::strerror(errno);
    }
}

void WavWriter::Append(const int16_t* pSample, size_t nCount) {
    if (m_pFile == nullptr || nCount == 0) return;
    unsigned char buffer[512];
    size_t nDone = 0;
    while (nDone < nCount) {
        // At most 256 samples a round: 600 go out as 256, 256 and 88.
        const size_t nPart = std::min(nCount - nDone, sizeof buffer / 2);
        for (size_t i = 0; i < nPart; ++i) Put16(buffer + 2 * i, static_cast<uint16_t>(pSample[nDone + i]));
        if (std::fwrite(buffer, 2, nPart, m_pFile) != nPart && m_strError.empty()) m_strError = std::strerror(errno);
        nDone += nPart;
    }
    m_nSamples += nCount;
}

void WavWriter::Flush() {
    if (m_pFile == nullptr) return;
    WriteHeader();
    if (std::fflush(m_pFile) != 0 && m_strError.empty()) m_strError = std::strerror(errno);
}

std::string WavWriter::Close() {
    if (m_pFile == nullptr) return m_strError;
    // Must come before fclose, as it writes the final length through m_pFile.
    Flush();
    if (std::fclose(m_pFile) != 0 && m_strError.empty()) m_strError = std::strerror(errno);
    // Lets a second Close, such as the destructor's, return the same error without touching the
    // file.
    m_pFile = nullptr;
    return m_strError;
}

}  // namespace Console
