/*
 * Checks how peaks are found in a grid: testCandidate decides for one cell, and makeConstillation
 * marks the peaks of a whole grid. The tests place a few values at exact distances and around the
 * floor of 0.5, so that a limit off by one cell or by the smallest step of a double is noticed.
 */
#include "util.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

Grid<double> filled(int rows, int cols, double value) {
    Grid<double> grid(rows, cols);
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols; ++c) grid[r][c] = value;
    return grid;
}

TEST(TestCandidateTest, PeakFloorIsHalfInclusive) {
    Grid<double> grid = filled(3, 3, 0.1);
    grid[1][1] = 0.5;
    EXPECT_TRUE(testCandidate(grid, 1, 1));
    // The largest double below 0.5, so the floor itself passes and the nearest value under it
    // fails.
    grid[1][1] = std::nextafter(0.5, 0.0);
    EXPECT_FALSE(testCandidate(grid, 1, 1));
}

TEST(TestCandidateTest, ANeighbourEqualToTheCellRejectsIt) {
    Grid<double> grid(30, 30);
    // The two cells are 10 rows and 10 columns apart, the corner of each other's neighbourhood.
    // Being equal, neither is strictly above the other, so neither is a peak.
    grid[12][12] = 1.0;
    grid[22][22] = 1.0;
    EXPECT_FALSE(testCandidate(grid, 12, 12));
    EXPECT_FALSE(testCandidate(grid, 22, 22));
}

TEST(TestCandidateTest, ALargerValueRejectsAtDistanceTenButNotEleven) {
    const int centre = 15;
    const std::pair<int, int> directions[] = {{1, 0}, {-1, 0}, {0, 1}, {0, -1}};
    for (auto [dr, dc] : directions) {
        for (int distance : {10, 11}) {
            // With the centre at 15, distance 11 reaches rows and columns 4 and 26, still inside
            // the 31 by 31 grid.
            Grid<double> grid(31, 31);
            grid[centre][centre] = 0.8;
            grid[centre + dr * distance][centre + dc * distance] = 0.9;
            EXPECT_EQ(testCandidate(grid, centre, centre), distance == 11)
                << "direction (" << dr << ", " << dc << "), distance " << distance;
        }
    }
}

TEST(TestCandidateTest, EdgesClipTheNeighbourhoodToTheGrid) {
    // A larger value at the far side of the clipped neighbourhood still rejects; one further
    // away does not.
    struct Case {
        int row, col, rivalRow, rivalCol;
        bool peak;
    };
    // Each edge has a pair of rivals, 10 and 11 cells away: from row 29, row 19 still rejects the
    // cell and row 18 does not.
    const Case cases[] = {
        {29, 15, 19, 15, false}, {29, 15, 18, 15, true},  // last row: rows
        {15, 29, 15, 19, false}, {15, 29, 15, 18, true},  // last column
        {0, 15, 10, 15, false},  {0, 15, 11, 15, true},   // row 0: rows 0 to 10
        {15, 0, 15, 10, false},  {15, 0, 15, 11, true},   // column 0
    };
    for (const auto& c : cases) {
        Grid<double> grid(30, 30);
        grid[c.row][c.col] = 0.7;
        grid[c.rivalRow][c.rivalCol] = 0.75;
        EXPECT_EQ(testCandidate(grid, c.row, c.col), c.peak)
            << "cell (" << c.row << ", " << c.col << "), rival (" << c.rivalRow << ", "
            << c.rivalCol << ")";
    }
}

TEST(TestCandidateTest, NanNeverRejectsAndIsItselfAPeak) {
    // Every ordered comparison with NaN is false. The expected results therefore need a test that
    // rejects a cell when a comparison holds (below the floor, or a neighbour at least as large),
    // not one that accepts it when a comparison holds.
    Grid<double> grid = filled(5, 5, 0.2);
    grid[2][2] = 0.6;
    grid[2][3] = std::nan("");
    EXPECT_TRUE(testCandidate(grid, 2, 2));
    EXPECT_TRUE(testCandidate(grid, 2, 3));
}

TEST(MakeConstillationTest, SingleCellIsAPeakExactlyFromTheFloor) {
    EXPECT_EQ(makeConstillation(filled(1, 1, 0.5))[0][0], 1.0);
    EXPECT_EQ(makeConstillation(filled(1, 1, 0.49))[0][0], 0.0);
}

TEST(MakeConstillationTest, GridWithoutColumnsKeepsItsShape) {
    Grid<double> peaks = makeConstillation(Grid<double>(512, 0));
    EXPECT_EQ(peaks.numRows(), 512);
    EXPECT_EQ(peaks.numCols(), 0);
}

TEST(MakeConstillationTest, MarksOnlyPeaksWithOneAndLeavesTheInputUnchanged) {
    Grid<double> spectrum(40, 60);
    // The background wave stays below the floor of 0.5, so only the two cells set afterwards can
    // be peaks; they lie 25 rows apart and do not compete.
    for (int r = 0; r < 40; ++r)
        for (int c = 0; c < 60; ++c)
            spectrum[r][c] = 0.3 + 0.2 * std::sin(r * 0.7) * std::cos(c * 0.4);
    spectrum[5][5] = 0.9;
    spectrum[30][40] = 1.0;
    const Grid<double> before = spectrum;

    Grid<double> peaks = makeConstillation(spectrum);

    EXPECT_EQ(spectrum, before);
    int count = 0;
    for (int r = 0; r < 40; ++r) {
        for (int c = 0; c < 60; ++c) {
            ASSERT_TRUE(peaks[r][c] == 0.0 || peaks[r][c] == 1.0);
            count += peaks[r][c] == 1.0;
        }
    }
    EXPECT_EQ(count, 2);
    // The cell held 0.9, so this also shows that a peak is marked with 1.0 and does not keep its
    // value.
    EXPECT_EQ(peaks[5][5], 1.0);
    EXPECT_EQ(peaks[30][40], 1.0);
}

}  // namespace
