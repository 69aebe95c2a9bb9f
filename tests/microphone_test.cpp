// Recording and playback: the callbacks call by call, and the whole operations through the
// exact file device.
#include "microphone.h"
#include "microphone_stream.h"

#include "support/audio_device.h"
#include "support/captured_output.h"
#include "support/error_message.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace {

// The banner begins with a newline of its own, and the refusal's closing newline belongs to the
// thrown message, so comparisons have to include both.
const std::string banner = "\n=== Now recording ===\n";
const std::string refusal = "Could not allocate record array.\n";

// What one callback call did: how far it moved the record's frameIndex, and what it returned.
struct Call {
    int copied;
    int answer;
};

// Runs the recording callback on 512-frame buffers, frame k of the input holding k + 1, until it
// answers paComplete.
std::vector<Call> recordAll(CaptureRecord& record, bool nullInput) {
    // Before each call the input is refilled with the numbers that follow the last buffer, so call
    // 2 offers 513 to 1024 and a skipped or repeated frame shows as a wrong value. The loop ends
    // only when the callback stops answering paContinue.
    std::vector<Call> calls;
    std::vector<float> input(framesPerBuffer);
    int answer = paContinue;
    for (int offered = 0; answer == paContinue; offered += framesPerBuffer) {
        for (int i = 0; i < framesPerBuffer; ++i) input[i] = static_cast<float>(offered + i + 1);
        const int before = record.frameIndex;
        answer = recordCallback(nullInput ? nullptr : input.data(), nullptr, framesPerBuffer,
                                nullptr, 0, &record);
        calls.push_back({record.frameIndex - before, answer});
    }
    return calls;
}

TEST(RecordCallbackTest, FillsTheRecordBufferByBufferThenCompletes) {
    struct Case {
        const char* name;
        int seconds;
        bool nullInput;
        int calls;
        int lastCopied;
    };
    // 5 seconds are 220500 frames: 430 whole buffers take 220160, and call 431 copies the last
    // 340. 128 seconds fill exactly 11025 buffers, yet the call that fills the record still
    // answers paContinue, so one more call, which copies nothing, has to complete it.
    const Case cases[] = {
        {"5 seconds", 5, false, 431, 340},
        {"128 seconds, whole buffers", 128, false, 128 * sampleRate / framesPerBuffer + 1, 0},
        {"0 seconds", 0, false, 1, 0},
        {"no input buffer", 1, true, 87, sampleRate % framesPerBuffer},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int frameCount = c.seconds * sampleRate;
        // No input frame is -1, so a frame that the callback leaves unwritten fails the check
        // below. A null input must still write zeros and advance.
        std::vector<float> samples(frameCount, -1.0f);
        CaptureRecord record{0, frameCount, samples.data()};

        const std::vector<Call> calls = recordAll(record, c.nullInput);

        ASSERT_EQ(static_cast<int>(calls.size()), c.calls);
        for (std::size_t i = 0; i + 1 < calls.size(); ++i) {
            ASSERT_EQ(calls[i].copied, framesPerBuffer) << "call " << i;
            ASSERT_EQ(calls[i].answer, paContinue) << "call " << i;
        }
        EXPECT_EQ(calls.back().copied, c.lastCopied);
        EXPECT_EQ(calls.back().answer, paComplete);
        EXPECT_EQ(record.frameIndex, frameCount);
        // Floats hold whole numbers exactly up to 16777216, and the longest case ends at 5644800,
        // so exact comparison works.
        for (int k = 0; k < frameCount; ++k) {
            ASSERT_EQ(samples[k], c.nullInput ? 0.0f : static_cast<float>(k + 1)) << "frame " << k;
        }
    }
}

TEST(PlayCallbackTest, PlaysWholeBuffersThenPadsTheLastWithZeros) {
    struct Case {
        const char* name;
        int frameCount;
        std::vector<int> copied;
    };
    // As in recording, a call that fills its buffer answers paContinue even when it uses up the
    // samples: 512 samples take a second call that plays only zeros. With 1000 samples the second
    // call plays 488 and pads 24 frames.
    const Case cases[] = {
        {"1000 samples", 1000, {512, 488}},
        {"512 samples", 512, {512, 0}},
        {"empty", 0, {0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<float> samples(c.frameCount);
        for (int k = 0; k < c.frameCount; ++k) samples[k] = static_cast<float>(k + 1);
        CaptureRecord record{0, c.frameCount, samples.data()};

        for (std::size_t call = 0; call < c.copied.size(); ++call) {
            // The 7s are old contents of the buffer, so padding that was never written cannot pass
            // for zeros.
            std::vector<float> output(framesPerBuffer, 7.0f);
            const int first = record.frameIndex;
            const int answer =
                playCallback(nullptr, output.data(), framesPerBuffer, nullptr, 0, &record);

            const bool last = call + 1 == c.copied.size();
            EXPECT_EQ(answer, last ? paComplete : paContinue) << "call " << call;
            EXPECT_EQ(record.frameIndex - first, c.copied[call]) << "call " << call;
            for (int i = 0; i < framesPerBuffer; ++i) {
                const float expected =
                    i < c.copied[call] ? static_cast<float>(first + i + 1) : 0.0f;
                ASSERT_EQ(output[i], expected) << "call " << call << ", frame " << i;
            }
        }
    }
}

// 12173 seconds are 536829300 frames, or 2147317200 bytes as 4-byte floats, which fits a 32-bit
// int; 12174 seconds would take 2147493600 bytes, past INT_MAX at 2147483647. For the two extreme
// values even the frame count would overflow.
TEST(RecordFrameCountTest, AcceptsUpTo12173SecondsAndRefusesTheRest) {
    EXPECT_EQ(recordFrameCount(0), 0);
    EXPECT_EQ(recordFrameCount(5), 220500);
    EXPECT_EQ(recordFrameCount(12173), 12173 * 44100);
    for (int seconds : {-1, 12174, INT_MAX, INT_MIN}) {
        EXPECT_EQ(messageOf([=] { recordFrameCount(seconds); }), refusal) << seconds;
    }
}

// The first test to use PortAudio in this process when the binary runs whole, so that playback
// has no recording before it to start PortAudio.
TEST(PlaySampleTest, PlaysBeforeAnyRecordingTheSamplesNarrowedToFloatThenThePadding) {
    FileAudioDevice& device = deviceForThisProcess<FileAudioDevice>();
    Vector<double> sample;
    sample.add(0.75);  // not zero, to find the first played frame behind PortAudio's priming
    // Just above the midpoint of two neighbouring floats, so rounding goes up where truncation
    // would give 1. Without the 2^-30 it would be a tie, which rounds to 1 as well.
    sample.add(1.0 + std::ldexp(1.0, -24) + std::ldexp(1.0, -30));  // nearest float is 1 + 2^-23
    sample.add(-0.1);
    for (int i = 3; i < 1000; ++i) sample.add(std::sin(i * 0.01));

    CapturedOutput output;
    playSample(sample);

    EXPECT_EQ(output.text(), "now playing back\n");
    const std::vector<float> speaker = device.speaker();
    std::size_t first = 0;
    while (first < speaker.size() && speaker[first] == 0.0f) ++first;
    // 1000 samples take two buffers of 512. The size is asserted first because the reads below go
    // that far.
    ASSERT_GE(speaker.size(), first + 1024) << "the padded last buffer is missing";
    EXPECT_EQ(speaker[first + 1], 1.0f + std::ldexp(1.0f, -23));
    for (int i = 0; i < 1000; ++i)
        ASSERT_EQ(speaker[first + i], static_cast<float>(sample[i])) << i;
    for (int i = 1000; i < 1024; ++i) ASSERT_EQ(speaker[first + i], 0.0f) << i;
}

// The 0.01 keeps frame 0, where the sine is 0, from being a leading zero that recording would
// drop.
std::vector<float> noise(int frames) {
    std::vector<float> sound;
    for (int k = 0; k < frames; ++k)
        sound.push_back(static_cast<float>(std::sin(k * 0.37) * 0.5 + 0.01));
    return sound;
}

TEST(GetMicrophoneSampleTest, GivesTheDevicesFramesFromTheFirstNonZeroOne) {
    FileAudioDevice& device = deviceForThisProcess<FileAudioDevice>();
    // The three leading zeros are dropped, -0.0 included because it equals 0, while the zero after
    // 0.25 stays. The noise outlasts the 5 seconds recorded, so the result has 220500 - 3 = 220497
    // frames.
    std::vector<float> sound = {0.0f, 0.0f, -0.0f, 0.25f, 0.0f, -0.5f};
    const std::vector<float> rest = noise(6 * sampleRate);
    sound.insert(sound.end(), rest.begin(), rest.end());
    device.setMicrophone(sound, 6);

    CapturedOutput output;
    const Vector<double> sample = getMicrophoneSample(5);

    ASSERT_EQ(sample.size(), 5 * sampleRate - 3);
    EXPECT_EQ(sample[0], 0.25);
    EXPECT_EQ(sample[1], 0.0);
    EXPECT_EQ(sample[2], -0.5);
    for (int i = 0; i < sample.size(); ++i)
        ASSERT_EQ(sample[i], static_cast<double>(sound[i + 3])) << i;

    // The device is faster than real time: the stream may end before the first poll, or after.
    const std::string& text = output.text();
    EXPECT_TRUE(text == banner + "finished recording\n" ||
                text == banner + "time = 1s\nfinished recording\n")
        << text;
    ASSERT_FALSE(output.flushes().empty());
    EXPECT_NE(output.flushes().front(), banner) << "the banner waits for the next flushed line";
}

TEST(GetMicrophoneSampleTest, FollowsTheLeadingZeroRule) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        const char* name;
        std::vector<float> sound;
        int expectedSize;
    };
    // NaN is unequal to zero, so it counts as the start of the sound and nothing is cut. Zeros
    // after the sound are kept: 1000 frames of noise still give a full second, 44100 frames.
    const Case cases[] = {
        {"NaN first frame", {nan, 0.0f, 0.5f}, sampleRate},
        {"all zeros", {0.0f, -0.0f, 0.0f}, 0},
        {"sound shorter than the recording", noise(1000), sampleRate},
    };
    FileAudioDevice& device = deviceForThisProcess<FileAudioDevice>();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        device.setMicrophone(c.sound, 1);
        CapturedOutput quiet;
        const Vector<double> sample = getMicrophoneSample(1);

        ASSERT_EQ(sample.size(), c.expectedSize);
        for (int i = 0; i < sample.size(); ++i) {
            const double expected = i < static_cast<int>(c.sound.size()) ? c.sound[i] : 0.0;
            // NaN does not equal itself, so it needs a check of its own.
            if (std::isnan(expected)) {
                ASSERT_TRUE(std::isnan(sample[i])) << i;
            } else {
                ASSERT_EQ(sample[i], expected) << i;
            }
        }
    }
}

TEST(GetMicrophoneSampleTest, ZeroSecondsPrintsTheBannerAndGivesAnEmptyVector) {
    FileAudioDevice& device = deviceForThisProcess<FileAudioDevice>();
    device.setMicrophone(noise(100), 1);

    CapturedOutput output;
    // The microphone has sound to give, so the empty result comes from the length asked for.
    EXPECT_EQ(getMicrophoneSample(0).size(), 0);
    EXPECT_EQ(output.text(), banner + "finished recording\n");
}

}  // namespace
