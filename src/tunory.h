// The program: start-up, the commands, the recognition loop, and naming the song that a
// recording's constellation comes from.
#ifndef QUIVEL_TUNORY_H
#define QUIVEL_TUNORY_H

#include "toolkit/collections.h"
#include "toolkit/shapes.h"
#include "toolkit/windows.h"

#include <string>

// Counts the votes of every peak pair of the constellation, prints each vote key with at least
// voteThreshold votes as "COUNT\tKEY", then "Song found" and the key with the most votes (the
// first of them in the table's order on a tie), or "Song not found!".
void findSong(const Grid<double>& constellation);

// Adds to the table one vote per stored pair that matches a pair of the anchor at (row, col) with
// a peak of its target zone. A vote key is "TITLE. Ns from start.", N the whole seconds between
// the stored target and the recorded one, truncated toward zero.
void searchWindowForVotes(HashMap<std::string, int>& votes, const Grid<double>& constellation, int row, int col);

// Places the console and greets the user, then opens a window showing "tunory.png" from the
// working directory across its width. Both arguments are unused: the window and the image are
// made here and belong to the toolkit.
void welcome(GWindow* window, GImage* image);

// Runs one recognition each time the user presses Enter, for ever.
void tunorySongs();

// Records five seconds, shows their constellation in a new window and names the song.
void tunorySong();

#endif
