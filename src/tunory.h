// This file contains the vote counting that names the song a recording's constellation comes
// from, and the program's front end: start-up, the commands, the welcome and the recognition loop.
// studentMain, which the toolkit's main runs on the program thread, is defined here too.
#ifndef QUIVEL_TUNORY_H
#define QUIVEL_TUNORY_H

#include "toolkit/collections.h"
#include "toolkit/shapes.h"
#include "toolkit/windows.h"

#include <string>

// Vote counting and the verdict.

// Counts the votes of every peak pair of the constellation, prints each vote key with at least
// voteThreshold votes as "COUNT\tKEY", then "Song found" and the key with the most votes (the
// first of them in the table's order on a tie), or "Song not found!".
void findSong(const Grid<double>& constellation);

// Adds to the table one vote per stored pair that matches a pair of the anchor at (row, col) with
// a peak of its target zone. A vote key is "TITLE. Ns from start.", N the whole seconds between
// the stored target and the recorded one, truncated toward zero.
void searchWindowForVotes(HashMap<std::string, int>& votes, const Grid<double>& constellation,
                          int row, int col);

// The program's front end: the welcome and the recognition loop.

// Places the console and greets the user, then opens a window showing "tunory.png" from the
// working directory across its width. Both arguments are unused: the window and the image are
// made here and belong to the toolkit.
void welcome(GWindow* window, GImage* image);

// Runs one recognition each time the user presses Enter, for ever.
void tunorySongs();

// Records five seconds, shows their constellation in a new window and names the song.
void tunorySong();

#endif
