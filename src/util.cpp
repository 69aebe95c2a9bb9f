#include "util.h"

#include "songpair.h"

#include "toolkit/files.h"
#include "toolkit/strings.h"

#include <algorithm>
#include <iostream>

namespace {

// Half-width, in rows and in columns, of the square a peak must dominate.
constexpr int peakRadius = 10;
// Quieter cells are never peaks.
constexpr double peakFloor = 0.5;

}  // namespace

bool testCandidate(const Grid<double>& grid, int row, int col) {
    const double value = grid[row][col];
    if (value < peakFloor) return false;

    const int firstRow = std::max(0, row - peakRadius);
    const int lastRow = std::min(grid.numRows() - 1, row + peakRadius);
    const int firstCol = std::max(0, col - peakRadius);
    const int lastCol = std::min(grid.numCols() - 1, col + peakRadius);
    for (int r = firstRow; r <= lastRow; ++r) {
        for (int c = firstCol; c <= lastCol; ++c) {
            // An equal neighbour rejects the cell too; NaN compares false and never rejects.
            if ((r != row || c != col) && grid[r][c] >= value) return false;
        }
    }
    return true;
}

Grid<double> makeConstillation(const Grid<double>& grid) {
    Grid<double> peaks(grid.numRows(), grid.numCols());
    for (int row = 0; row < grid.numRows(); ++row) {
        for (int col = 0; col < grid.numCols(); ++col) {
            peaks[row][col] = testCandidate(grid, row, col) ? 1.0 : 0.0;
        }
    }
    return peaks;
}

namespace {

// Removal reports its progress once per this many keys.
constexpr int removalProgressStep = 100;

// The pair of the anchor at (row, col) with the target at (targetRow, targetCol).
Songpair pairOf(int row, int col, int targetRow, int targetCol, const std::string& artist, const std::string& songName) {
    return Songpair(row, targetRow, targetCol - col, targetCol, artist, songName);
}

}  // namespace

Vector<Vector<int>> peakColumnsByRow(const Grid<double>& constellation) {
    Vector<Vector<int>> peakColumns;
    for (int row = 0; row < constellation.numRows(); ++row) {
        Vector<int> columns;
        for (int col = 0; col < constellation.numCols(); ++col) {
            if (constellation[row][col] == peakMark) columns.add(col);
        }
        peakColumns.add(std::move(columns));
    }
    return peakColumns;
}

void collectPairs(const Grid<double>& constellation, std::string artist, std::string songName) {
    const Vector<Vector<int>> peakColumns = peakColumnsByRow(constellation);
    Vector<Songpair> pairs;
    for (int row = 0; row < constellation.numRows(); ++row) {
        std::cout << "collect row " << row << std::endl;
        for (int col : peakColumns[row]) {
            forEachTarget(peakColumns, constellation.numCols(), row, col, [&](int targetRow, int targetCol) {
                pairs.add(pairOf(row, col, targetRow, targetCol, artist, songName));
            });
        }
    }
    // A song touches tens of thousands of files, and opening one costs far more than forming a
    // line: all of its pairs go out together, with one append per file rather than one per pair.
    saveAll(pairs);
}

void searchWindow(const Grid<double>& constellation, int row, int col, std::string artist, std::string songName) {
    Vector<Songpair> pairs;
    forEachTarget(constellation, row, col, [&](int targetRow, int targetCol) {
        pairs.add(pairOf(row, col, targetRow, targetCol, artist, songName));
    });
    saveAll(pairs);
}

void removeSong(std::string artist, std::string songName) {
    for (int key = 0; key < hashModulus; ++key) {
        if (key % removalProgressStep == 0) std::cout << key << std::endl;
        const std::string path = getKeyPath(key);
        if (!fileExists(path)) continue;

        std::string kept;
        for (const std::string& line : stringSplit(readEntireFile(path), lineSeparator)) {
            const Vector<std::string> pieces = stringSplit(line, fieldSeparator);
            // Both names are read for every line, the artist first: a short line fails on either.
            const bool sameArtist = equalsIgnoreCase(pieces[artistPiece], artist);
            const bool sameSong = equalsIgnoreCase(pieces[songNamePiece], songName);
            if (sameArtist && sameSong) continue;
            if (!kept.empty()) kept += lineSeparator;
            kept += line;
        }
        writeDatabaseFile(path, kept, false);
    }
}
