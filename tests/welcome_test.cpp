/*
 * Checks the window that welcome() opens, by rendering it and sampling pixels. The fixture makes a
 * fresh folder the working directory, and a test decides what welcome() finds by saving tunory.png
 * there or not. The window is found by comparing the open windows before and after the call.
 */
#include "tunory.h"

#include "toolkit/windows.h"

#include "support/captured_output.h"
#include "support/error_message.h"
#include "support/offscreen_application.h"
#include "support/temporary_folder.h"

#include <gtest/gtest.h>

namespace {

class WelcomeTest : public ::testing::Test {
protected:
    void SetUp() override { offscreenApplication(); }

    // The members end in reverse order: the working directory goes back before the folder itself
    // is removed.
    TemporaryFolder folder;
    WorkingDirectory here{folder.path()};
    CapturedOutput output;
};

TEST_F(WelcomeTest, ShowsThePictureAcrossASquareOfAQuarterOfTheScreenCentredVertically) {
    QImage picture(600, 400, QImage::Format_ARGB32);
    picture.fill(red);
    ASSERT_TRUE(picture.save("tunory.png"));

    const auto before = openWindows();
    welcome(nullptr, nullptr);
    QWidget* window = newWindowSince(before);

    EXPECT_EQ(output.text(), "Welcome!\n");
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->windowTitle(), "Tunory");
    const int side = static_cast<int>(getScreenWidth() / 4.0);
    const QImage pixels = renderedPixels(window);
    ASSERT_EQ(pixels.size(), QSize(side, side));
    // Scaled to the width, the picture is side x 2/3 side, with a third of a side over and under
    // it.
    const int middle = side / 2;
    // With a side of 200 the picture covers about rows 33 to 166; the rows tested, 31, 35, 164 and
    // 168, keep clear of the edges, where scaling may blend or round.
    EXPECT_EQ(pixels.pixel(middle, side / 6 - 2), white);
    EXPECT_EQ(pixels.pixel(0, side / 6 + 2), red);
    EXPECT_EQ(pixels.pixel(side - 1, side * 5 / 6 - 2), red);
    EXPECT_EQ(pixels.pixel(middle, side * 5 / 6 + 2), white);
}

TEST_F(WelcomeTest, WithoutThePictureTheWindowStaysEmptyAndTheErrorNamesTheFile) {
    const auto before = openWindows();
    ASSERT_EQ(messageOf([] { welcome(nullptr, nullptr); }),
              "GImage::constructor: unable to load image from: \"tunory.png\"");
    EXPECT_EQ(output.text(), "Welcome!\n");
    // The window is opened and titled before the picture is loaded, so it remains after the error.
    QWidget* window = newWindowSince(before);
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->windowTitle(), "Tunory");
    const QImage pixels = renderedPixels(window);
    EXPECT_EQ(pixels.pixel(pixels.width() / 2, pixels.height() / 2), white);
}

}  // namespace
