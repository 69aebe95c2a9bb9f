// Fingerprinting on the constellation of a spectrogram's peaks.
#ifndef QUIVEL_UTIL_H
#define QUIVEL_UTIL_H

#include "toolkit/collections.h"

// True when the cell is a peak: at least the peak floor, and strictly above every other cell
// within peakRadius rows and columns of it. The cell must lie in the grid.
bool testCandidate(const Grid<double>& grid, int row, int col);

// A grid of the input's size holding 1.0 at every peak and 0.0 elsewhere.
Grid<double> makeConstillation(const Grid<double>& grid);

#endif
