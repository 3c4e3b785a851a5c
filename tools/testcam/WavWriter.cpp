/*
 * Streams samples into a WAV file whose length isn't known in advance. Open() writes a 44-byte
 * header for zero samples, Append() adds data behind it and counts the samples, and Finish() goes
 * back to overwrite the header with the sizes reached so far. Close() runs Finish() first, and the
 * destructor and a repeated Open() go through Close().
 */
#include "WavWriter.h"

#include <cstring>

namespace testcam {
namespace {

// Lowest byte first, whatever the host's own order: 8000 is 0x1F40 and gives 40 1F.
void PutLe(unsigned char* out, uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) {
        out[i] = static_cast<unsigned char>(value >> (8 * i));
    }
}

// Two bytes a sample: 8000 samples give 16000 data bytes and a RIFF size of 16036, as that field
// also counts the 36 header bytes behind it.
void Header(unsigned char (&header)[44], uint64_t samples) {
    const uint32_t dataBytes = static_cast<uint32_t>(samples * 2 > 0xFFFFFFF0u ? 0xFFFFFFF0u : samples * 2);
    std::memcpy(header, "RIFF", 4);
    PutLe(header + 4, 36 + dataBytes, 4);
    std::memcpy(header + 8, "WAVEfmt ", 8);
    PutLe(header + 16, 16, 4);      // fmt chunk size
    PutLe(header + 20, 1, 2);       // PCM
    PutLe(header + 22, 1, 2);       // mono
    PutLe(header + 24, 8000, 4);    // sample rate
    PutLe(header + 28, 16000, 4);   // byte rate
    PutLe(header + 32, 2, 2);       // block align
    PutLe(header + 34, 16, 2);      // bits per sample
    std::memcpy(header + 36, "data", 4);
    PutLe(header + 40, dataBytes, 4);
}

}  // namespace

WavWriter::~WavWriter() {
    Close();
}

bool WavWriter::Open(const std::string& path) {
    Close();
    m_pFile = std::fopen(path.c_str(), "w+b");
    if (m_pFile == nullptr) {
        return false;
    }
    m_samples = 0;
    unsigned char header[44];
    Header(header, 0);
    std::fwrite(header, 1, sizeof header, m_pFile);
    std::fflush(m_pFile);
    return true;
}

void WavWriter::Append(const int16_t* samples, std::size_t count) {
    if (m_pFile == nullptr || count == 0) {
        return;
    }
    // WAV is little-endian, as is every host this runs on; write byte by byte elsewhere.
    unsigned char buffer[2 * 512];
    while (count > 0) {
        // 1000 samples go out as blocks of 512 and 488.
        const std::size_t n = count < 512 ? count : 512;
        for (std::size_t i = 0; i < n; ++i) {
            PutLe(buffer + 2 * i, static_cast<uint16_t>(samples[i]), 2);
        }
        std::fwrite(buffer, 2, n, m_pFile);
        samples += n;
        count -= n;
        m_samples += n;
    }
}

void WavWriter::Finish() {
    if (m_pFile == nullptr) {
        return;
    }
    unsigned char header[44];
    Header(header, m_samples);
    std::fflush(m_pFile);
    std::fseek(m_pFile, 0, SEEK_SET);
    std::fwrite(header, 1, sizeof header, m_pFile);
    // Without this the next Append() would overwrite the samples from byte 44 on.
    std::fseek(m_pFile, 0, SEEK_END);
    std::fflush(m_pFile);
}

void WavWriter::Close() {
    if (m_pFile == nullptr) {
        return;
    }
    Finish();
    std::fclose(m_pFile);
    m_pFile = nullptr;
}

}  // namespace testcam
