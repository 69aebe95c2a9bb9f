// Fingerprinting on the constellation of a spectrogram's peaks.
#ifndef QUIVEL_UTIL_H
#define QUIVEL_UTIL_H

#include "toolkit/collections.h"

// True when the cell is a peak: at least the peak floor, and strictly above every other cell
// within peakRadius rows and columns of it. The cell must lie in the grid.
bool testCandidate(const Grid<double>& grid, int row, int col);

// A grid of the input's size holding 1.0 at every peak and 0.0 elsewhere.
Grid<double> makeConstillation(const Grid<double>& grid);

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
