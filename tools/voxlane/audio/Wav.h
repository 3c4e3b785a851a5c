// WAV files of 16-bit mono PCM: read whole (ReadWav16Mono), and written as they grow
// (WavWriter: the header is rewritten with the true length at every Flush and at Close, so
// the file is readable while it is written).
//
// Plain values; a WavWriter on one thread at a time (its owner locks around it).
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace Console {

struct WavAudio {
    uint32_t nRate = 0;
    std::vector<int16_t> lstSample;
};

// Reads a RIFF/WAVE file of PCM, 16 bits, one channel. False with *pError (what is wrong, the
// file not named) for a file that cannot be read or holds another format.
bool ReadWav16Mono(const std::string& strPath, WavAudio* pAudio, std::string* pError);

class WavWriter {
public:
    WavWriter() = default;
    ~WavWriter();
    WavWriter(const WavWriter&) = delete;
    WavWriter& operator=(const WavWriter&) = delete;

    // Creates (truncates) the file with an empty header. False with *pError (the system's reason).
    bool Open(const std::string& strPath, uint32_t nRate, std::string* pError);
    bool IsOpen() const { return m_pFile != nullptr; }
    void Append(const int16_t* pSample, size_t nCount);
    // The header with the length so far, and the data on disk.
    void Flush();
    // Flushes and closes; the first write error since Open, "" for none.
    std::string Close();
    uint64_t Samples() const { return m_nSamples; }

private:
    void WriteHeader();

    std::FILE* m_pFile = nullptr;
    uint32_t m_nRate = 8000;
    uint64_t m_nSamples = 0;
    std::string m_strError;
};

}  // namespace Console
