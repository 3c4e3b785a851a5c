// AudioSource: what --audio-in names, as 16-bit mono PCM at 8000 Hz handed out in frames: a
// WAV file played in a loop, or a generated sine tone ("tone:HZ").
//
// Plain values; one thread at a time.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace Console {

class AudioSource {
public:
    static constexpr uint32_t kRate = 8000;

    // Parses "tone:HZ" (1 to 3999 Hz) or reads the WAV file (8000 Hz, 16-bit mono). False with
    // *pError, which names the value and what is wrong with it.
    bool Open(const std::string& strSpec, std::string* pError);
    // The next nCount samples (a WAV file starts again at its end).
    void Next(int16_t* pSample, size_t nCount);
    // "a 440 Hz tone", "the WAV file x.wav (2.500 s, looped)".
    std::string Describe() const;

private:
    std::string m_strSpec;
    double m_dToneHz = 0.0;  // > 0: a tone
    uint64_t m_nPosition = 0;
    std::vector<int16_t> m_lstSample;
};

}  // namespace Console
