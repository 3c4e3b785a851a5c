/*
 * Turns a spec string into samples, either computed from a sine or copied from a WAV file held in
 * memory. Open decides which: m_dToneHz above 0 selects the tone in Next and Describe, 0 the WAV
 * samples. Next advances m_nPosition, a running sample number for a tone and an index into
 * m_lstSample for a WAV file, and needs an Open that succeeded.
 */
#include "audio/AudioSource.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <utility>

#include "audio/Wav.h"

namespace Console {

bool AudioSource::Open(const std::string& strSpec, std::string* pError) {
    m_strSpec = strSpec;
    m_nPosition = 0;
    m_dToneHz = 0.0;
    m_lstSample.clear();
    if (strSpec.compare(0, 5, "tone:") == 0) {
        const std::string strHz = strSpec.substr(5);
        char* pEnd = nullptr;
        const double dHz = strHz.empty() ? 0.0 : std::strtod(strHz.c_str(), &pEnd);
        // The range test is negated as a whole so that "nan", which strtod accepts, fails too;
        // "440x" fails because pEnd stops at the x.
        if (strHz.empty() || pEnd == nullptr || *pEnd != '\0' || !(dHz >= 1.0 && dHz < kRate / 2.0)) {
            *pError = "--audio-in '" + strSpec + "': a tone needs a frequency from 1 to 3999 Hz, as in tone:440";
            return false;
        }
        m_dToneHz = dHz;
        return true;
    }
    WavAudio audio;
    std::string strWhy;
    if (!ReadWav16Mono(strSpec, &audio, &strWhy)) {
        *pError = "--audio-in '" + strSpec + "': " + strWhy + "; give a WAV file of 8000 Hz 16-bit mono, or tone:HZ";
        return false;
    }
    if (audio.nRate != kRate) {
        *pError = "--audio-in '" + strSpec + "': its rate is " + std::to_string(audio.nRate) + " Hz; 8000 Hz is needed";
        return false;
    }
    // Next reads a sample before it tests for the end, so an empty list must not get through.
    if (audio.lstSample.empty()) {
        *pError = "--audio-in '" + strSpec + "': it holds no audio";
        return false;
    }
    m_lstSample = std::move(audio.lstSample);
    return true;
}

void AudioSource::Next(int16_t* pSample, size_t nCount) {
    if (m_dToneHz > 0.0) {
        constexpr double kTwoPi = 6.283185307179586;
        for (size_t i = 0; i < nCount; ++i) {
            // The phase from the sample's number, so that no error adds up over a long run.
            const double dPhase = std::fmod(static_cast<double>(m_nPosition + i) * m_dToneHz / kRate, 1.0);
            // At 440 Hz sample 5 has phase 5 * 440 / 8000 = 0.275, which gives about 11852; the
            // peak of 12000 stays well within int16_t.
            pSample[i] = static_cast<int16_t>(std::lround(12000.0 * std::sin(kTwoPi * dPhase)));
        }
        m_nPosition += nCount;
        return;
    }
    for (size_t i = 0; i < nCount; ++i) {
        pSample[i] = m_lstSample[m_nPosition];
        if (++m_nPosition == m_lstSample.size()) m_nPosition = 0;
    }
}

std::string AudioSource::Describe() const {
    if (m_dToneHz > 0.0) {
        char szTone[48];
        std::snprintf(szTone, sizeof szTone, "a %g Hz tone", m_dToneHz);
        return szTone;
    }
    char szLength[32];
    std::snprintf(szLength, sizeof szLength, "%.3f s", static_cast<double>(m_lstSample.size()) / kRate);
    return "the WAV file " + m_strSpec + " (" + szLength + ", looped)";
}

}  // namespace Console
