/*
 * Checks the path from samples to the spectrogram grid: a window weighs each frame of 1024
 * samples, the frame's spectrum is taken in decibels, and normalize brings these into the range 0
 * to 1. Frames start 512 samples apart, so neighbouring columns share half their samples. Row 511
 * holds bin 0 and the bins rise towards row 0, so bin 100 is found in row 411.
 */
#include "microphone.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>

namespace {

constexpr double tolerance = 0.001;

Vector<double> constant(int n, double value) {
    Vector<double> sample;
    for (int i = 0; i < n; ++i) sample.add(value);
    return sample;
}

// amplitude × sin(2π × bin × t / 1024) for t = 0 to 1023.
Vector<double> sineOnBin(int bin, double amplitude) {
    Vector<double> sample;
    for (int t = 0; t < 1024; ++t)
        sample.add(amplitude * std::sin(2 * std::numbers::pi * bin * t / 1024));
    return sample;
}

// The window is 0.54 - 0.46·cos(2π·i / 1023), symmetric about 511.5, so the peak of 1 lies between
// the points 511 and 512. Over all 1024 points the cosines of one full turn cancel except for one
// extra 1, which gives 0.54·1024 - 0.46 = 552.5.
TEST(WindowHanningTest, WeighsTheFrameFromPointZeroEightUpToJustUnderOne) {
    EXPECT_NEAR(windowHanning(0, 1024), 0.08, 1e-12);
    EXPECT_NEAR(windowHanning(1023, 1024), 0.08, 1e-12);
    for (int middle : {511, 512}) {
        SCOPED_TRACE(testing::Message() << "point " << middle);
        EXPECT_LT(windowHanning(middle, 1024), 1.0);
        EXPECT_GT(windowHanning(middle, 1024), 0.99999);
    }
    double sum = 0;
    for (int i = 0; i < 1024; ++i) sum += windowHanning(i, 1024);
    EXPECT_NEAR(sum, 552.5, 0.05);
}

TEST(WindowHanningTest, TurnsByTheLiteralSixPointTwoEightThreeAfterTheQuotient) {
    // Stored fingerprints depend on these exact bits: 2π, or i × 6.2831853 divided afterwards,
    // gives other doubles.
    const int i = 33;
    // Compared exactly, not with EXPECT_NEAR, since a tolerance would hide the last-bit
    // differences that the two lines below look for.
    EXPECT_EQ(windowHanning(i, 1024), 0.54 - 0.46 * std::cos(6.2831853 * (i / 1023.0)));
    EXPECT_NE(windowHanning(i, 1024), 0.54 - 0.46 * std::cos((6.2831853 * i) / 1023.0));
    EXPECT_NE(windowHanning(i, 1024), 0.54 - 0.46 * std::cos(2 * std::numbers::pi * (i / 1023.0)));
}

TEST(NormalizeTest, ScalesBy96DecibelsAndClampsToTheUnitRange) {
    const double inf = std::numeric_limits<double>::infinity();
    const double cases[][2] = {{48.0, 0.5}, {96.0, 1.0}, {200.0, 1.0}, {0.0, 0.0},
                               {-3.0, 0.0}, {-inf, 0.0}, {inf, 1.0}};
    Grid<double> grid(1, std::size(cases) + 1);
    for (int c = 0; c < static_cast<int>(std::size(cases)); ++c) grid[0][c] = cases[c][0];
    // NaN equals nothing, itself included, so it gets a column and a check of its own. It must
    // come through the clamping as NaN.
    grid[0][std::size(cases)] = std::nan("");
    normalize(grid);
    for (int c = 0; c < static_cast<int>(std::size(cases)); ++c)
        EXPECT_EQ(grid[0][c], cases[c][1]) << cases[c][0];
    EXPECT_TRUE(std::isnan(grid[0][std::size(cases)]));
}

// The number of columns is n / 512 rounded down: 220500 / 512 is 430.66, which gives 430. Fewer
// than 512 samples give a grid with rows but no columns.
TEST(GetSpectrogramTest, HasOneColumnPerWholeHopOf512Samples) {
    const int cases[][2] = {{0, 0}, {511, 0}, {512, 1}, {1023, 1}, {1024, 2}, {220500, 430}};
    for (auto [n, columns] : cases) {
        const Grid<double> spectrogram = getSpectrogram(constant(n, 0.01));
        EXPECT_EQ(spectrogram.numRows(), 512) << n;
        EXPECT_EQ(spectrogram.numCols(), columns) << n;
    }
}

// With 512 samples the single column's frame is only half filled. It must equal, bit for bit, the
// first column of the same samples followed by zeros.
TEST(GetSpectrogramTest, PositionsPastTheEndReadAsSilence) {
    Vector<double> padded = sineOnBin(37, 0.3);
    Vector<double> half;
    for (int i = 0; i < 1024; ++i) {
        if (i < 512)
            half.add(padded[i]);
        else
            padded[i] = 0.0;
    }
    const Grid<double> fromHalf = getSpectrogram(half);
    const Grid<double> fromPadded = getSpectrogram(padded);
    for (int row = 0; row < 512; ++row) EXPECT_EQ(fromHalf[row][0], fromPadded[row][0]) << row;
}

// The window spreads a pure tone into the bins beside it at 0.23 / 0.54 of its height, which is
// 7.4 dB lower, or 0.077 after the division by 96: 0.569 becomes 0.492.
TEST(GetSpectrogramTest, ConstantSignalLightsTheLowestTwoBins) {
    const Grid<double> spectrogram = getSpectrogram(constant(1024, 0.001));
    EXPECT_NEAR(spectrogram[511][0], 0.569, tolerance);  // 54.6 dB
    EXPECT_NEAR(spectrogram[510][0], 0.492, tolerance);  // 47.2 dB
    EXPECT_EQ(spectrogram[509][0], 0.0);
    EXPECT_EQ(spectrogram[508][0], 0.0);
}

TEST(GetSpectrogramTest, SineLightsItsBinAndItsNeighbours) {
    const Grid<double> quiet = getSpectrogram(sineOnBin(100, 0.01));
    EXPECT_NEAR(quiet[411][0], 0.715, tolerance);  // 68.6 dB
    EXPECT_NEAR(quiet[410][0], 0.638, tolerance);
    EXPECT_NEAR(quiet[412][0], 0.638, tolerance);

    // A hundred times the amplitude adds 40 dB. The peak would reach 108.6 dB and its neighbours
    // about 101, so all three are clamped to 1, and leakage two bins away rises above 0.
    const Grid<double> loud = getSpectrogram(sineOnBin(100, 1.0));
    for (int row : {410, 411, 412}) EXPECT_EQ(loud[row][0], 1.0) << row;
    EXPECT_NEAR(loud[409][0], 0.391, tolerance);
    EXPECT_NEAR(loud[413][0], 0.391, tolerance);
}

TEST(GetSpectrogramTest, SilentFrameGivesZeroEverywhere) {
    const Grid<double> spectrogram = getSpectrogram(constant(1536, 0.0));
    for (int row = 0; row < 512; ++row) {
        for (int col = 0; col < 3; ++col)
            ASSERT_EQ(spectrogram[row][col], 0.0) << row << ", " << col;
    }
}

// Each output of the transform sums the whole frame, so one NaN reaches all 512 rows. Column 0
// covers samples 0 to 1023, column 1 covers 512 to 1535, and column 2 starts at 1024.
TEST(GetSpectrogramTest, NanSampleSpoilsEveryColumnWhoseFrameHoldsIt) {
    Vector<double> sample = constant(2048, 0.01);
    sample[600] = std::nan("");  // in the frames of columns 0 and 1 only
    const Grid<double> spectrogram = getSpectrogram(sample);
    for (int row = 0; row < 512; ++row) {
        EXPECT_TRUE(std::isnan(spectrogram[row][0])) << row;
        EXPECT_TRUE(std::isnan(spectrogram[row][1])) << row;
        EXPECT_FALSE(std::isnan(spectrogram[row][2])) << row;
        EXPECT_FALSE(std::isnan(spectrogram[row][3])) << row;
    }
}

TEST(GetSpectrogramTest, SameSamplesGiveTheSameGrid) {
    Vector<double> sample;
    for (int i = 0; i < 5000; ++i) sample.add(0.2 * std::sin(i * 0.05) + 0.1 * std::sin(i * 0.71));
    EXPECT_EQ(getSpectrogram(sample), getSpectrogram(sample));
}

}  // namespace
