/*
 * Checks, pixel by pixel, the windows that drawNotes and drawGrid open for a grid, and, value by
 * value, the colours of getRGB and randomColorUtil. A window test typically makes sure of an
 * offscreen application, draws a grid through windowOf, which picks out the one new window, and
 * compares the rendered image with the grid. The cell at row r and column c is the pixel x = c, y
 * = r, so the indices swap places between grid and image. The colour tests open no window and do
 * without the fixture.
 */
#include "util.h"

#include "support/captured_output.h"
#include "support/constellation.h"
#include "support/error_message.h"
#include "support/offscreen_application.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <utility>
#include <vector>

namespace {

// The rings of the dots and the results of randomColorUtil are both held to this list. Each
// channel is 0 or 255, so saturated() can bring a ring pixel back to one of these values.
const std::vector<int> dotColors = {0xFF0000, 0x00FF00, 0x0000FF, 0x00FFFF, 0xFFFF00, 0xFF00FF};

class DrawingTest : public ::testing::Test {
protected:
    // Qt needs its application object before the first widget, so it is asked for ahead of each
    // test body.
    void SetUp() override { offscreenApplication(); }

    // Runs the drawing and gives the one window it opened.
    QWidget* windowOf(void (*draw)(const Grid<double>&), const Grid<double>& grid) {
        // Taken before drawing, since the new window is known only by not being in this list.
        const auto before = openWindows();
        draw(grid);
        return newWindowSince(before);
    }
};

// The pixel's colour with each channel pushed to 0 or 255, as 0xRRGGBB.
int saturated(QRgb pixel) {
    // Lets a pixel be somewhat off its pure colour: 0xF02010 becomes 0xFF0000. White stays
    // 0xFFFFFF, which is no dot colour, so a missing ring is still noticed.
    auto channel = [](int value) { return value >= 128 ? 0xFF : 0x00; };
    return channel(qRed(pixel)) << 16 | channel(qGreen(pixel)) << 8 | channel(qBlue(pixel));
}

TEST_F(DrawingTest,
       ConstellationWindowShowsABlackDotRingedInADotColourCentredOnEachPeakOutsideTheMargin) {
    const int rows = 40, cols = 60;
    // With 40 rows and 60 columns, a margin of 4 leaves rows 4 to 35 and columns 4 to 55; the
    // first and last of these are the extreme corners.
    const std::vector<std::pair<int, int>> drawn = {{4, 4}, {20, 30}, {35, 55}};
    // Rows 3 and 36 and columns 3 and 56 are the first ones inside the margin on each side; the
    // last two are corners of the grid.
    const std::vector<std::pair<int, int>> inMargin = {{3, 20},  {20, 3}, {36, 20},
                                                       {20, 56}, {0, 0},  {39, 59}};
    std::vector<std::pair<int, int>> peaks = drawn;
    peaks.insert(peaks.end(), inMargin.begin(), inMargin.end());
    Grid<double> constellation = constellationOf(rows, cols, peaks);
    // Neither the largest double below 1.0 nor NaN counts as a peak. Both cells lie clear of the
    // margin, so only the value can keep a dot away.
    constellation[10][45] = std::nextafter(1.0, 0.0);
    constellation[30][12] = std::numeric_limits<double>::quiet_NaN();

    QWidget* window = windowOf(drawNotes, constellation);
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->windowTitle(), "Tunory");
    const QImage pixels = renderedPixels(window);
    ASSERT_EQ(pixels.size(), QSize(cols, rows));

    for (auto [row, col] : drawn) {
        SCOPED_TRACE(testing::Message() << "dot at " << row << "," << col);
        EXPECT_EQ(pixels.pixel(col, row), black) << "centre of the dot at " << row << "," << col;
        // The box runs from 4 before the centre to 3 after it, so left and top are sampled at -4,
        // right and bottom at +3. For the dot at 4,4 that is x = 0 and x = 7.
        const int ring = saturated(pixels.pixel(col - 4, row));
        EXPECT_NE(std::find(dotColors.begin(), dotColors.end(), ring), dotColors.end())
            << std::hex << ring;
        for (auto [x, y] : {std::pair{col + 3, row}, {col, row - 4}, {col, row + 3}}) {
            EXPECT_EQ(saturated(pixels.pixel(x, y)), ring) << "one colour for the whole ring";
        }
    }
    // Nothing but the dots: every pixel outside their 8 x 8 boxes stays white.
    for (int y = 0; y < rows; ++y) {
        for (int x = 0; x < cols; ++x) {
            bool inBox = false;
            for (auto [row, col] : drawn)
                inBox |= x >= col - 4 && x < col + 4 && y >= row - 4 && y < row + 4;
            if (!inBox) {
                ASSERT_EQ(pixels.pixel(x, y), white) << x << "," << y;
            }
        }
    }
}

TEST_F(DrawingTest, ConstellationWindowsOfSmallOrEmptyGridsHaveNoDots) {
    struct Case {
        int rows, cols, windowWidth;
    };
    // With 8 columns or 8 rows the two margins of 4 meet and leave no cell, although every value
    // is a peak. A grid without columns gets a window 500 wide.
    for (const Case& c : {Case{9, 8, 8}, Case{8, 9, 9}, Case{512, 0, 500}}) {
        SCOPED_TRACE(testing::Message() << c.rows << "x" << c.cols);
        Grid<double> constellation(c.rows, c.cols);
        for (int r = 0; r < c.rows; ++r)
            for (int col = 0; col < c.cols; ++col) constellation[r][col] = 1.0;
        QWidget* window = windowOf(drawNotes, constellation);
        ASSERT_NE(window, nullptr);
        const QImage pixels = renderedPixels(window);
        EXPECT_EQ(pixels.size(), QSize(c.windowWidth, c.rows));
        for (int y = 0; y < pixels.height(); ++y)
            for (int x = 0; x < pixels.width(); ++x)
                ASSERT_EQ(pixels.pixel(x, y), white) << c.rows << "x" << c.cols;
    }
}

// Nine columns less 4 on each side leave column 4 alone, so this is the narrowest grid that can
// show a dot.
TEST_F(DrawingTest, ANineColumnGridExaminesColumnFourOnly) {
    QWidget* window = windowOf(drawNotes, constellationOf(20, 9, {{10, 4}}));
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(renderedPixels(window).pixel(4, 10), black);
}

TEST_F(DrawingTest, GridWindowOfAConstellationIsRedExactlyAtThePeaksAndWhiteElsewhere) {
    const std::vector<std::pair<int, int>> peaks = {{0, 0}, {5, 17}, {11, 23}};
    CapturedOutput output;
    QWidget* window = windowOf(drawGrid, constellationOf(12, 24, peaks));
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->windowTitle(), "Constellation");
    EXPECT_EQ(output.text(), "done\n");
    const QImage pixels = renderedPixels(window);
    ASSERT_EQ(pixels.size(), QSize(24, 12));
    for (int y = 0; y < 12; ++y) {
        for (int x = 0; x < 24; ++x) {
            const bool peak = std::find(peaks.begin(), peaks.end(), std::pair{y, x}) != peaks.end();
            // pixel() includes the alpha byte, so opaque red is 0xFFFF0000 here and not the
            // 0xFF0000 of getRGB.
            ASSERT_EQ(pixels.pixel(x, y), peak ? 0xFFFF0000 : white) << x << "," << y;
        }
    }
}

// The grey is 255 * (1 - value * value), cut to an integer: 0.5 gives 191.25 and so 191, 0.9 gives
// 48.45 and so 48, -1.0 gives 0.
TEST_F(DrawingTest, GridWindowShowsGreyLevelsCellByCell) {
    Grid<double> grid(1, 3);
    grid[0][0] = 0.5;
    grid[0][1] = 0.9;
    grid[0][2] = -1.0;
    CapturedOutput output;
    const QImage pixels = renderedPixels(windowOf(drawGrid, grid));
    EXPECT_EQ(pixels.pixel(0, 0), qRgb(191, 191, 191));
    EXPECT_EQ(pixels.pixel(1, 0), qRgb(48, 48, 48));
    EXPECT_EQ(pixels.pixel(2, 0), black);
}

TEST_F(DrawingTest, AValueOutOfRangeStopsTheGridWindowBeforeItsPicture) {
    Grid<double> grid(6, 7);
    grid[2][3] = 1.5;
    CapturedOutput output;
    // windowOf would lose the window, because drawGrid throws before it returns; the list is
    // therefore taken by hand. The number in the message is the square, 1.5 * 1.5 = 2.25.
    const auto before = openWindows();
    ASSERT_EQ(messageOf([&] { drawGrid(grid); }), "rbg out of range: 2.25");
    QWidget* window = newWindowSince(before);
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->windowTitle(), "Tunory");
    EXPECT_EQ(output.text(), "");
    const QImage pixels = renderedPixels(window);
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 7; ++x) ASSERT_EQ(pixels.pixel(x, y), white);
}

TEST_F(DrawingTest, GridWindowOfAGridWithoutColumnsStillFinishes) {
    CapturedOutput output;
    QWidget* window = windowOf(drawGrid, Grid<double>(512, 0));
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->windowTitle(), "Constellation");
    EXPECT_EQ(window->width(), 500);
    EXPECT_EQ(output.text(), "done\n");
}

TEST(GetRgbTest, GivesTheColourOfEachValue) {
    // The squares make the sign vanish except at the ends: -1.0 is black and 1.0 is red. 0.999
    // leaves 255 * 0.002 = 0.51, which is cut to 0, so black comes before 1.0.
    const std::pair<double, int> table[] = {
        {0.0, 0xFFFFFF}, {0.25, 0xEFEFEF},  {0.5, 0xBFBFBF},  {-0.5, 0xBFBFBF}, {0.75, 0x6F6F6F},
        {0.9, 0x303030}, {0.999, 0x000000}, {-1.0, 0x000000}, {1.0, 0xFF0000},
    };
    for (auto [value, colour] : table) EXPECT_EQ(getRGB(value), colour) << value;
}

TEST(GetRgbTest, ASquareAboveOneOrNanRaisesTheRangeErrorWithTheSquare) {
    // The double next above 1 has a square that prints as 1 but is still refused. NaN compares
    // false with every number, so a bare check for "above 1" would let it through.
    const std::pair<double, std::string> table[] = {
        {1.5, "rbg out of range: 2.25"},
        {-2.0, "rbg out of range: 4"},
        {std::nextafter(1.0, 2.0), "rbg out of range: 1"},
        {std::numeric_limits<double>::quiet_NaN(), "rbg out of range: nan"},
    };
    for (const auto& [value, message] : table)
        EXPECT_EQ(messageOf([&] { getRGB(value); }), message) << value;
}

TEST(RandomColorUtilTest, DrawsEachOfTheSixDotColoursAndNothingElse) {
    std::vector<int> seen(dotColors.size());
    // If the six colours are equally likely, 600 draws miss one of them with a chance of about 6 *
    // (5/6)^600, far below 1 in 10^40.
    for (int i = 0; i < 600; ++i) {
        const auto found = std::find(dotColors.begin(), dotColors.end(), randomColorUtil());
        ASSERT_NE(found, dotColors.end());
        ++seen[static_cast<std::size_t>(found - dotColors.begin())];
    }
    for (int count : seen) EXPECT_GT(count, 0);
}

}  // namespace
