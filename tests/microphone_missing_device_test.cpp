// Recording and playback on a machine whose sound server is not running.
#include "microphone.h"

#include "support/audio_device.h"
#include "support/captured_output.h"
#include "support/error_message.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(MissingDeviceTest, RefusedCountsOfSecondsComeBeforeAnyOutputOrDevice) {
    deviceForThisProcess<MissingAudioDevice>();
    for (int seconds : {-1, 12174}) {
        CapturedOutput output;
        EXPECT_EQ(messageOf([&] { getMicrophoneSample(seconds); }),
                  "Could not allocate record array.\n")
            << seconds;
        EXPECT_EQ(output.text(), "") << seconds;
    }
}

// The first test to start PortAudio in this process when the binary runs whole: the sound
// libraries speak while PortAudio looks for devices.
TEST(MissingDeviceTest, RecordingSaysThereIsNoInputDeviceAndTheLibrariesStayQuiet) {
    deviceForThisProcess<MissingAudioDevice>();
    if (machineHasSoundCard()) GTEST_SKIP() << "this machine's sound card is always a device";

    CapturedOutput output;
    testing::internal::CaptureStderr();
    const std::string message = messageOf([] { getMicrophoneSample(1); });
    const std::string libraries = testing::internal::GetCapturedStderr();

    EXPECT_EQ(message, "No default input device.");
    EXPECT_EQ(output.text(), "");
    EXPECT_EQ(libraries, "");
}

TEST(MissingDeviceTest, PlaybackSaysThereIsNoOutputDevice) {
    deviceForThisProcess<MissingAudioDevice>();
    if (machineHasSoundCard()) GTEST_SKIP() << "this machine's sound card is always a device";

    CapturedOutput output;
    EXPECT_EQ(messageOf([] { playSample({0.5, 0.25}); }), "No default output device.");
    EXPECT_EQ(output.text(), "");
}

}  // namespace
