// Recording and playback: the callbacks call by call.
#include "microphone_stream.h"

#include "support/error_message.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace {

const std::string refusal = "Could not allocate record array.\n";

struct Call {
    int copied;
    int answer;
};

// Runs the recording callback on 512-frame buffers, frame k of the input holding k + 1, until it
// answers paComplete.
std::vector<Call> recordAll(CaptureRecord& record, bool nullInput) {
    std::vector<Call> calls;
    std::vector<float> input(framesPerBuffer);
    int answer = paContinue;
    for (int offered = 0; answer == paContinue; offered += framesPerBuffer) {
        for (int i = 0; i < framesPerBuffer; ++i) input[i] = static_cast<float>(offered + i + 1);
        const int before = record.frameIndex;
        answer = recordCallback(nullInput ? nullptr : input.data(), nullptr, framesPerBuffer, nullptr, 0, &record);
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
    const Case cases[] = {
        {"5 seconds", 5, false, 431, 340},
        {"128 seconds, whole buffers", 128, false, 128 * sampleRate / framesPerBuffer + 1, 0},
        {"0 seconds", 0, false, 1, 0},
        {"no input buffer", 1, true, 87, sampleRate % framesPerBuffer},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int frameCount = c.seconds * sampleRate;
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
            std::vector<float> output(framesPerBuffer, 7.0f);
            const int first = record.frameIndex;
            const int answer = playCallback(nullptr, output.data(), framesPerBuffer, nullptr, 0, &record);

            const bool last = call + 1 == c.copied.size();
            EXPECT_EQ(answer, last ? paComplete : paContinue) << "call " << call;
            EXPECT_EQ(record.frameIndex - first, c.copied[call]) << "call " << call;
            for (int i = 0; i < framesPerBuffer; ++i) {
                const float expected = i < c.copied[call] ? static_cast<float>(first + i + 1) : 0.0f;
                ASSERT_EQ(output[i], expected) << "call " << call << ", frame " << i;
            }
        }
    }
}

TEST(RecordFrameCountTest, AcceptsUpTo12173SecondsAndRefusesTheRest) {
    EXPECT_EQ(recordFrameCount(0), 0);
    EXPECT_EQ(recordFrameCount(5), 220500);
    EXPECT_EQ(recordFrameCount(12173), 12173 * 44100);
    for (int seconds : {-1, 12174, INT_MAX, INT_MIN}) {
        EXPECT_EQ(messageOf([=] { recordFrameCount(seconds); }), refusal) << seconds;
    }
}

}  // namespace
