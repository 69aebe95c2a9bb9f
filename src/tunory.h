// Recognition: naming the song that a recording's constellation comes from.
#ifndef QUIVEL_TUNORY_H
#define QUIVEL_TUNORY_H

#include "toolkit/collections.h"

#include <string>

// Counts the votes of every peak pair of the constellation, prints each vote key with at least
// voteThreshold votes as "COUNT\tKEY", then "Song found" and the key with the most votes (the
// first of them in the table's order on a tie), or "Song not found!".
void findSong(const Grid<double>& constellation);

// Adds to the table one vote per stored pair that matches a pair of the anchor at (row, col) with
// a peak of its target zone. A vote key is "TITLE. Ns from start.", N the whole seconds between
// the stored target and the recorded one, truncated toward zero.
void searchWindowForVotes(HashMap<std::string, int>& votes, const Grid<double>& constellation, int row, int col);

#endif
