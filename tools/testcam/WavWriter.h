// WavWriter: one 16-bit mono 8000 Hz WAV file written as samples arrive. The header's sizes are
// rewritten by Finish() (the file stays open and can go on growing) and by Close(). Not
// thread-safe: its owner serialises the calls.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

namespace testcam {

class WavWriter {
public:
    WavWriter() = default;
    ~WavWriter();
    WavWriter(const WavWriter&) = delete;
    WavWriter& operator=(const WavWriter&) = delete;

    // Creates (truncates) the file and writes a header for no samples. False if it cannot.
    bool Open(const std::string& path);
    bool IsOpen() const { return m_pFile != nullptr; }
    void Append(const int16_t* samples, std::size_t count);
    // The header's sizes as they are now, and the data flushed to the file.
    void Finish();
    void Close();
    uint64_t Samples() const { return m_samples; }

private:
    std::FILE* m_pFile = nullptr;
    uint64_t m_samples = 0;
};

}  // namespace testcam
