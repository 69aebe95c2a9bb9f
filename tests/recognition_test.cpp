/*
 * Enrols a synthetic song and checks what findSong prints for short excerpts. Enrolment and
 * recognition turn sound into a constellation by the same steps, and collectPairs must have filled
 * the database before findSong can name the song.
 */
#include "microphone.h"
#include "tunory.h"
#include "util.h"

#include "support/captured_output.h"
#include "support/database_folder.h"
#include "support/synthetic_song.h"

#include <gtest/gtest.h>

namespace {

Grid<double> constellationHeardIn(const std::vector<float>& sound) {
    return makeConstillation(getSpectrogram(asRecorded(sound)));
}

// What the recognition prints for the sound.
std::string verdictFor(const std::vector<float>& sound) {
    // Built before the capture starts, so that only findSong's own output is compared.
    const Grid<double> constellation = constellationHeardIn(sound);
    CapturedOutput output;
    findSong(constellation);
    return output.text();
}

TEST(RecognitionTest, AnExcerptOfAnEnrolledSongIsNamedWithItsOffsetAndAnotherSongIsNot) {
    DatabaseFolder database;
    const std::vector<float> song = syntheticSong(1, 60);
    {
        CapturedOutput progress;
        collectPairs(constellationHeardIn(song), "ARTIST", "NAME");
    }

    const std::string found = verdictFor(excerpt(song, 20, 5));
    EXPECT_NE(found.find("\tNAME by ARTIST. 20s from start.\n"), std::string::npos) << found;
    EXPECT_NE(found.find("Song found\nNAME by ARTIST. 20s from start.\n"), std::string::npos)
        << found;

    // Compared whole, so no candidate line for the enrolled song may appear either.
    EXPECT_EQ(verdictFor(excerpt(syntheticSong(2, 30), 10, 5)), "Song not found!\n");
}

}  // namespace
