// Constellations made by hand, for tests and benchmarks that start after the spectrogram: peaks
// at the cells given, or one peak a column at a random row, and a run of columns cut from one.
#ifndef QUIVEL_TESTS_CONSTELLATION_H
#define QUIVEL_TESTS_CONSTELLATION_H

#include "util.h"

#include "toolkit/collections.h"

#include <random>
#include <utility>
#include <vector>

// The (row, column) cells of a constellation's peaks.
using PeakCells = std::vector<std::pair<int, int>>;

// A rows x cols constellation with a peak at each cell given and nothing elsewhere.
inline Grid<double> constellationOf(int rows, int cols, const PeakCells& peaks) {
    Grid<double> grid(rows, cols);
    for (auto [row, col] : peaks) grid[row][col] = peakMark;
    return grid;
}

// A peak in every `columnStep`-th column from column 0, each at a random row; the same seed gives
// the same constellation.
inline Grid<double> scatteredPeaks(unsigned seed, int rows, int cols, int columnStep) {
    std::mt19937 generator(seed);
    std::uniform_int_distribution<int> row(0, rows - 1);
    Grid<double> grid(rows, cols);
    for (int col = 0; col < cols; col += columnStep) grid[row(generator)][col] = peakMark;
    return grid;
}

// The `count` columns of the constellation from column `first`: what an excerpt of its song gives.
inline Grid<double> columnsOf(const Grid<double>& constellation, int first, int count) {
    Grid<double> part(constellation.numRows(), count);
    for (int row = 0; row < part.numRows(); ++row) {
        for (int col = 0; col < count; ++col) part[row][col] = constellation[row][first + col];
    }
    return part;
}

#endif
