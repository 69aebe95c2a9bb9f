// This file contains the constellation of a spectrogram's peaks and the target zone that pairs
// them, storing a song's pairs in the database and removing a song from it, the enrolment
// dialogue, and the windows that show a grid, with their colours.
#ifndef QUIVEL_UTIL_H
#define QUIVEL_UTIL_H

#include "songpair.h"

#include "toolkit/collections.h"

#include <algorithm>
#include <string>

// The constellation and its target zone.

// True when the cell is a peak: at least the peak floor, and strictly above every other cell
// within peakRadius rows and columns of it. The cell must lie in the grid.
bool testCandidate(const Grid<double>& grid, int row, int col);

// The cell value that marks a peak in a constellation; any other value is no peak.
constexpr double peakMark = 1.0;

// A grid of the input's size holding 1.0 at every peak and 0.0 elsewhere.
Grid<double> makeConstillation(const Grid<double>& grid);

// A peak pair joins an anchor peak with each peak of its target zone: the rows within
// zoneRowReach of the anchor's and the columns zoneNearestColumn to zoneFarthestColumn to its
// right, clipped to the grid. Enrolment stores the pairs and recognition looks them up, so both
// walk this one zone.
constexpr int zoneRowReach = 30;
constexpr int zoneNearestColumn = 30;
constexpr int zoneFarthestColumn = 90;

// Calls visit(targetRow, targetCol) for every peak of the target zone of the anchor at
// (row, col): rows in ascending order and, within a row, columns in ascending order.
template <typename Visit>
void forEachTarget(const Grid<double>& constellation, int row, int col, Visit&& visit) {
    const int firstRow = std::max(0, row - zoneRowReach);
    const int lastRow = std::min(constellation.numRows() - 1, row + zoneRowReach);
    const int lastCol = std::min(constellation.numCols() - 1, col + zoneFarthestColumn);
    for (int targetRow = firstRow; targetRow <= lastRow; ++targetRow) {
        const auto cells = constellation[targetRow];
        for (int targetCol = col + zoneNearestColumn; targetCol <= lastCol; ++targetCol) {
            if (cells[targetCol] == peakMark) visit(targetRow, targetCol);
        }
    }
}

// Storing and removing songs.

// Stores every peak pair of a song's constellation in the database, printing "collect row R"
// before the anchors of each row R are paired; says so on standard error when there is no pair to
// store.
void collectPairs(const Grid<double>& constellation, std::string artist, std::string songName);

// The pairs of the anchor at (row, col) with the peaks of its target zone, in the zone's order.
Vector<Songpair> searchWindow(const Grid<double>& constellation, int row, int col,
                              const std::string& artist, const std::string& songName);

// Takes the song's lines out of every database file, artist and song name compared with A-Z
// folded to a-z, and prints every hundredth key as it goes. All or nothing, under the database's
// exclusive lock: a failure raises its error ("database file cannot be written: ", the path and
// the reason, for one) with every file as it was, and a removal killed part way is undone or
// finished by the next program that locks the database. A file that its rewrite would leave as it
// is stays untouched. When it takes out no line, or there is no database folder, it says so on
// standard error.
void removeSong(std::string artist, std::string songName);

// The enrolment dialogue.

// Enrols a song: sets right a write to the database that was killed part way, if any; asks for
// its name, its artist and a count of seconds, makes the database folder when it is missing and
// makes sure the database can be written, records that long and stores every peak pair of the
// recording. A name that is empty or holds a comma could not be read back from the database, so
// it is refused and asked for again.
void recordSong();

// The grid windows and their colours. A window shows a grid one pixel per cell: cell (row,
// column) at the point (column, row).

// The title every window of the program opens with.
inline constexpr char windowTitle[] = "Tunory";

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
