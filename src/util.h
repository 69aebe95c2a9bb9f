// Fingerprinting on the constellation of a spectrogram's peaks.
#ifndef QUIVEL_UTIL_H
#define QUIVEL_UTIL_H

#include "toolkit/collections.h"

#include <algorithm>
#include <string>
#include <utility>

// True when the cell is a peak: at least the peak floor, and strictly above every other cell
// within peakRadius rows and columns of it. The cell must lie in the grid.
bool testCandidate(const Grid<double>& grid, int row, int col);

// A grid of the input's size holding 1.0 at every peak and 0.0 elsewhere.
Grid<double> makeConstillation(const Grid<double>& grid);

// A peak pair joins an anchor peak with each peak of its target zone: the rows within
// zoneRowReach of the anchor's and the columns zoneNearestColumn to zoneFarthestColumn to its
// right, clipped to the grid. Enrolment stores the pairs and recognition looks them up, so both
// walk this one zone.
constexpr int zoneRowReach = 30;
constexpr int zoneNearestColumn = 30;
constexpr int zoneFarthestColumn = 90;
// The cell value that marks a peak in a constellation; any other value is no peak.
constexpr double peakMark = 1.0;

// The first and last rows of the target zone of an anchor in `row`, in a grid of `rows` rows.
inline std::pair<int, int> zoneRows(int row, int rows) {
    return {std::max(0, row - zoneRowReach), std::min(rows - 1, row + zoneRowReach)};
}

// The first and last columns of the target zone of an anchor in `col`, in a grid of `cols`
// columns; none (last before first) for an anchor within zoneNearestColumn of the right edge.
inline std::pair<int, int> zoneColumns(int col, int cols) {
    return {col + zoneNearestColumn, std::min(cols - 1, col + zoneFarthestColumn)};
}

// Calls visit(targetRow, targetCol) for every peak of the target zone of the anchor at
// (row, col): rows in ascending order and, within a row, columns in ascending order.
template <typename Visit>
void forEachTarget(const Grid<double>& constellation, int row, int col, Visit&& visit) {
    const auto [firstRow, lastRow] = zoneRows(row, constellation.numRows());
    const auto [firstCol, lastCol] = zoneColumns(col, constellation.numCols());
    for (int targetRow = firstRow; targetRow <= lastRow; ++targetRow) {
        for (int targetCol = firstCol; targetCol <= lastCol; ++targetCol) {
            if (constellation[targetRow][targetCol] == peakMark) visit(targetRow, targetCol);
        }
    }
}

// The columns of each row's peaks, ascending. A walk over every anchor of a long constellation
// reads these instead of every zone cell, which spares it most of its memory traffic.
Vector<Vector<int>> peakColumnsByRow(const Grid<double>& constellation);

// forEachTarget from the peak columns of a constellation of `cols` columns: the same targets, in
// the same order.
template <typename Visit>
void forEachTarget(const Vector<Vector<int>>& peakColumns, int cols, int row, int col, Visit&& visit) {
    const auto [firstRow, lastRow] = zoneRows(row, peakColumns.size());
    const auto [firstCol, lastCol] = zoneColumns(col, cols);
    for (int targetRow = firstRow; targetRow <= lastRow; ++targetRow) {
        const Vector<int>& columns = peakColumns[targetRow];
        for (auto target = std::lower_bound(columns.begin(), columns.end(), firstCol);
             target != columns.end() && *target <= lastCol; ++target) {
            visit(targetRow, *target);
        }
    }
}

// Stores every peak pair of a song's constellation in the database, printing "collect row R"
// before the anchors of each row R are paired.
void collectPairs(const Grid<double>& constellation, std::string artist, std::string songName);

// Stores the pairs of the anchor at (row, col) with the peaks of its target zone.
void searchWindow(const Grid<double>& constellation, int row, int col, std::string artist, std::string songName);

// Takes the song's lines out of every database file, artist and song name compared with A-Z
// folded to a-z, and prints every hundredth key as it goes. Each file that is there is rewritten
// whole by replacement, so a crash part way never leaves a file half-written; a rewrite that
// fails raises "database file cannot be written: " and the path, leaving the later files as
// they were.
void removeSong(std::string artist, std::string songName);

// Enrols a song: asks for its name, its artist and a count of seconds, makes the database folder
// when it is missing, records that long and stores every peak pair of the recording. A name that is empty or holds a comma could not be
// read back from the database, so it is refused and asked for again.
void recordSong();

// The title every window of the program opens with.
inline constexpr char windowTitle[] = "Tunory";

// Windows that show a grid, one pixel per cell: cell (row, column) at the point (column, row).

// Opens a window titled "Tunory" that shows every peak (a cell of exactly 1.0) at least
// dotRadius cells inside the grid's edges as a black dot ringed in a random colour.
void drawNotes(const Grid<double>& constellation);

// Opens a window titled "Tunory", paints the whole grid in grey levels by getRGB, then retitles
// it "Constellation", shows the picture and prints "done". A value getRGB refuses stops it before
// the picture is shown.
void drawGrid(const Grid<double>& grid);

// 0xRRGGBB for a cell: red for exactly 1.0, else a grey from white (0) to black (square 1).
// A value whose square is above 1, or NaN, raises "rbg out of range: " and the square.
int getRGB(double value);

// One of the six dot colours, each equally likely.
int randomColorUtil();

#endif
