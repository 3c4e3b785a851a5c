// The console's audio: WAV files written as they grow and read back, what --audio-in takes, and
// the file name a device's audio gets.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "audio/AudioSource.h"
#include "audio/Wav.h"

namespace Console {
namespace {

std::string TempPath(const std::string& strName) {
    return (std::filesystem::temp_directory_path() / ("voxlane-audio-test-" + strName)).string();
}

// The header is right after every Flush, not only at Close: a reader of a growing file gets
// every sample written so far.
TEST(Wav, WrittenFileReadsBackWhileGrowingAndWhenClosed) {
    const std::string strPath = TempPath("grow.wav");
    WavWriter writer;
    std::string strError;
    ASSERT_TRUE(writer.Open(strPath, 8000, &strError)) << strError;
    std::vector<int16_t> lstSample(1000);
    for (size_t i = 0; i < lstSample.size(); ++i) lstSample[i] = static_cast<int16_t>(i * 37 - 18000);
    writer.Append(lstSample.data(), 600);
    writer.Flush();
    // The data chunk's length, as a strict reader takes it.
    {
        std::ifstream file(strPath, std::ios::binary);
        unsigned char header[44] = {};
        file.read(reinterpret_cast<char*>(header), sizeof header);
        EXPECT_EQ(header[40] | header[41] << 8 | header[42] << 16, 1200);
    }
    WavAudio audio;
    ASSERT_TRUE(ReadWav16Mono(strPath, &audio, &strError)) << strError;
    EXPECT_EQ(audio.nRate, 8000u);
    EXPECT_EQ(audio.lstSample, std::vector<int16_t>(lstSample.begin(), lstSample.begin() + 600));
    writer.Append(lstSample.data() + 600, 400);
    EXPECT_EQ(writer.Close(), "");
    ASSERT_TRUE(ReadWav16Mono(strPath, &audio, &strError)) << strError;
    EXPECT_EQ(audio.lstSample, lstSample);
    std::filesystem::remove(strPath);
}

TEST(AudioSource, RefusesWhatItCannotSendWithTheReason) {
    const std::string strStereo = TempPath("stereo.wav");
    {
        // A 44-byte header of 2 channels.
        const unsigned char header[44] = {'R', 'I', 'F', 'F', 36, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' ',
                                          16,  0,   0,   0,   1,  0, 2, 0, 0x40, 0x1f, 0, 0, 0, 0x7d, 0, 0,
                                          4,   0,   16,  0,   'd', 'a', 't', 'a', 0, 0, 0, 0};
        std::ofstream(strStereo, std::ios::binary).write(reinterpret_cast<const char*>(header), sizeof header);
    }
    const std::string strFast = TempPath("16k.wav");
    {
        WavWriter writer;
        std::string strError;
        ASSERT_TRUE(writer.Open(strFast, 16000, &strError));
        const int16_t sample[2] = {1, 2};
        writer.Append(sample, 2);
    }
    const std::string strEmpty = TempPath("empty.wav");
    {
        WavWriter writer;
        std::string strError;
        ASSERT_TRUE(writer.Open(strEmpty, 8000, &strError));
    }
    const std::pair<std::string, std::string> kCases[] = {
        {"tone:0", "a tone needs a frequency from 1 to 3999 Hz"},
        {"tone:4000", "a tone needs a frequency from 1 to 3999 Hz"},
        {"tone:440hz", "a tone needs a frequency"},
        {"tone:", "a tone needs a frequency"},
        {TempPath("missing.wav"), "cannot be read"},
        {strStereo, "holds 2 channel(s) of 16-bit audio"},
        {strFast, "its rate is 16000 Hz; 8000 Hz is needed"},
        {strEmpty, "it holds no audio"},
    };
    for (const auto& c : kCases) {
        AudioSource source;
        std::string strError;
        EXPECT_FALSE(source.Open(c.first, &strError)) << c.first;
        EXPECT_NE(strError.find("--audio-in '" + c.first + "': "), std::string::npos) << strError;
        EXPECT_NE(strError.find(c.second), std::string::npos) << strError;
    }
    for (const std::string& strPath : {strStereo, strFast, strEmpty}) std::filesystem::remove(strPath);
}

// A tone at its frequency (zero crossings over a second) and its level; a WAV file in a loop.
TEST(AudioSource, GivesTheToneAtItsFrequencyAndLoopsAFile) {
    AudioSource tone;
    std::string strError;
    ASSERT_TRUE(tone.Open("tone:440", &strError)) << strError;
    std::vector<int16_t> lstSample(8000);
    // In frames of 160, as the feeder asks: the phase runs on across frames.
    for (size_t i = 0; i < lstSample.size(); i += 160) tone.Next(lstSample.data() + i, 160);
    int nRising = 0;
    int16_t nPeak = 0;
    for (size_t i = 1; i < lstSample.size(); ++i) {
        if (lstSample[i - 1] < 0 && lstSample[i] >= 0) ++nRising;
        nPeak = std::max<int16_t>(nPeak, lstSample[i]);
    }
    EXPECT_NEAR(nRising, 440, 1);
    EXPECT_GT(nPeak, 10000);

    const std::string strPath = TempPath("loop.wav");
    {
        WavWriter writer;
        ASSERT_TRUE(writer.Open(strPath, 8000, &strError));
        const int16_t sample[3] = {10, 20, 30};
        writer.Append(sample, 3);
    }
    AudioSource file;
    ASSERT_TRUE(file.Open(strPath, &strError)) << strError;
    int16_t got[7] = {};
    file.Next(got, 7);
    EXPECT_EQ(std::vector<int16_t>(got, got + 7), (std::vector<int16_t>{10, 20, 30, 10, 20, 30, 10}));
    std::filesystem::remove(strPath);
}

}  // namespace
}  // namespace Console
