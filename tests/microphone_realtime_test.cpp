// Recording in real time, through a sound server that delivers 44100 frames a second.
#include "microphone.h"

#include "support/audio_device.h"
#include "support/captured_output.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

TEST(GetMicrophoneSampleRealTimeTest, TwoSecondsPrintOneLineASecondAndNoMore) {
    RealTimeAudioDevice& device = deviceForThisProcess<RealTimeAudioDevice>();
    std::vector<float> tone;
    for (int k = 0; k < 3 * deviceFramesPerSecond; ++k)
        tone.push_back(static_cast<float>(0.25 * std::sin(k * 0.06)));
    device.play(tone);

    CapturedOutput output;
    const Vector<double> sample = getMicrophoneSample(2);

    // A third poll, when the stream outlasts the second, prints no line.
    EXPECT_EQ(output.text(), "\n=== Now recording ===\ntime = 1s\ntime = 2s\nfinished recording\n");
    EXPECT_GT(sample.size(), 0);
    EXPECT_LE(sample.size(), 2 * deviceFramesPerSecond);
}

}  // namespace
