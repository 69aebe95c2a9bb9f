/*
 * Checks recognition from stored lines to printed verdict. A test writes lines, or enrols a song
 * with collectPairs, in a DatabaseFolder, then runs findSong or searchWindowForVotes on a
 * constellation and compares the votes or the captured text. Peaks, file and lines have to agree:
 * the pair of rows 10 and 10, 30 columns apart, is looked up under getPath(10, 10, 30), so lines
 * written elsewhere would give it no vote.
 */
#include "tunory.h"

#include "songpair.h"
#include "util.h"

#include "toolkit/errors.h"
#include "toolkit/strings.h"

#include "support/captured_output.h"
#include "support/constellation.h"
#include "support/database_folder.h"
#include "support/other_user.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <string>

namespace {

namespace fs = std::filesystem;

// One pair: anchor (10, 0) with the target (10, 30); stored lines of that triple vote for it.
Grid<double> onePairConstellation() {
    return constellationOf(20, 100, {{10, 0}, {10, 30}});
}

// `count` stored lines of the pair, their target column `d` after the query's.
std::string storedLines(int count, int d, const std::string& artist, const std::string& songName) {
    // A line starts with its line break instead of ending in one, so the results of two calls can
    // be joined into one file's content. The fourth field holds the target's column in the song:
    // the query's target is at 30, so d = 86 writes 116.
    std::string lines;
    for (int i = 0; i < count; ++i) {
        lines += "\n10,10,30," + integerToString(30 + d) + "," + artist + "," + songName;
    }
    return lines;
}

std::string recognise(const Grid<double>& constellation) {
    CapturedOutput output;
    findSong(constellation);
    return output.text();
}

TEST(SearchWindowForVotesTest, TruncatesTheOffsetTowardZero) {
    // The cases pin down the columns per second: 171 still gives 1, so there are more than 85.5,
    // and 428 gives 5, so there are at most 85.6. A rate of 86 would fail, as 428 / 86 is 4.98.
    // The negative cases rule out rounding down, which would turn -85 into -1 and -86 into -2.
    const std::pair<int, int> cases[] = {{0, 0},   {85, 0},  {-85, 0}, {86, 1},   {-86, -1},
                                         {171, 1}, {172, 2}, {428, 5}, {-428, -5}};
    for (auto [d, seconds] : cases) {
        DatabaseFolder database;
        writeFile(getPath(10, 10, 30), storedLines(1, d, "Beta", "Alpha"));
        HashMap<std::string, int> votes;
        searchWindowForVotes(votes, onePairConstellation(), 10, 0);
        const std::string key = "Alpha by Beta. " + integerToString(seconds) + "s from start.";
        EXPECT_EQ(votes.keys(), Vector<std::string>{key}) << "d = " << d;
        EXPECT_EQ(votes.get(key), 1) << "d = " << d;
    }
}

TEST(FindSongTest, PrintsTheKeysOfFiveVotesOrMoreAndTheVerdict) {
    const std::string alpha = "Alpha by Beta. 0s from start.";
    const std::string zulu = "Zulu by Beta. 0s from start.";
    struct Case {
        const char* what;
        std::string stored;
        std::string expected;
    };
    // Keys are printed in the order of their first votes, not by count or name: the 5 votes at 2s
    // come before the 6 at 0s, and Zulu before Alpha. In the last case neither song reaches five
    // alone, but "A by B" by "C" and "A" by "B by C" spell the same key, so 3 + 3 make 6.
    const Case cases[] = {
        {"four votes", storedLines(4, 0, "Beta", "Alpha"), "Song not found!\n"},
        {"five votes", storedLines(5, 0, "Beta", "Alpha"),
         "5\t" + alpha + "\nSong found\n" + alpha + "\n"},
        {"a tie goes to the key first voted for",
         storedLines(5, 0, "Beta", "Zulu") + storedLines(5, 0, "Beta", "Alpha"),
         "5\t" + zulu + "\n5\t" + alpha + "\nSong found\n" + zulu + "\n"},
        {"the most votes win over the first key",
         storedLines(5, 200, "Beta", "Alpha") + storedLines(6, 0, "Beta", "Alpha") +
             storedLines(4, 0, "Beta", "Zulu"),
         "5\tAlpha by Beta. 2s from start.\n6\t" + alpha + "\nSong found\n" + alpha + "\n"},
        {"equal titles share their keys",
         storedLines(3, 0, "C", "A by B") + storedLines(3, 0, "B by C", "A"),
         "6\tA by B by C. 0s from start.\nSong found\nA by B by C. 0s from start.\n"},
    };
    for (const auto& c : cases) {
        DatabaseFolder database;
        writeFile(getPath(10, 10, 30), c.stored);
        EXPECT_EQ(recognise(onePairConstellation()), c.expected) << c.what;
    }
}

TEST(FindSongTest, NoPairGivesSongNotFound) {
    DatabaseFolder database;
    const std::pair<const char*, Grid<double>> cases[] = {
        {"no columns", Grid<double>(512, 0)},
        {"no peak", Grid<double>(20, 100)},
        {"one peak", constellationOf(20, 100, {{10, 0}})}};
    for (const auto& [what, grid] : cases) EXPECT_EQ(recognise(grid), "Song not found!\n") << what;
}

TEST(FindSongTest, AMalformedLineEndsTheRecognitionBeforeAnyLine) {
    DatabaseFolder database;
    Grid<double> grid = onePairConstellation();
    grid[15][60] = peakMark;  // looked up after (10, 30), as (10, 15, 60)
    // These five votes would be enough for a verdict, so the empty output shows that nothing is
    // printed until the later lookup has been made too.
    writeFile(getPath(10, 10, 30), storedLines(5, 0, "Beta", "Alpha"));
    writeFile(getPath(10, 15, 60), "10,15,60,x,Beta,Alpha");
    CapturedOutput output;
    EXPECT_THROW(findSong(grid), ErrorException);
    EXPECT_EQ(output.text(), "");
}

// A database that may only be read is recognised from; one whose folder cannot be searched or read
// is an error, every key unknown rather than absent.
TEST(FindSongTest, ADatabaseReadOnlyIsReadAndOneThatCannotBeSearchedIsAnError) {
    const std::string alpha = "Alpha by Beta. 0s from start.";
    const std::string found = "verdict: 5\t" + alpha + "\nSong found\n" + alpha + "\n";
    struct Case {
        const char* what;
        mode_t mode;
        bool lockFile;
        std::string outcome;
    };
    // 0555 allows reading and searching but no writing; 0644 lets the owner list the names but,
    // without the search bit, no file inside can be reached.
    const Case cases[] = {
        {"read only, never locked", 0555, false, found},
        {"read only, with a lock file", 0555, true, found},
        {"not searchable", 0000, false,
         "cannot look for " + getPath(10, 10, 30) + ": Permission denied"},
        {"not searchable, readable", 0644, false,
         "cannot look for " + getPath(10, 10, 30) + ": Permission denied"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        DatabaseFolder database;
        writeFile(getPath(10, 10, 30), storedLines(5, 0, "Beta", "Alpha"));
        if (c.lockFile) writeFile("Tunory/database.lock", "");
        // The other user must be able to pass through the working directory; otherwise the failure
        // would come from there and not from the mode under test.
        fs::permissions(fs::current_path(), fs::perms(0755));
        fs::permissions(DatabaseFolder::folder, fs::perms(c.mode));
        const std::string outcome =
            outcomeAsOtherUser([] { return "verdict: " + recognise(onePairConstellation()); });
        fs::permissions(DatabaseFolder::folder, fs::perms(0755));
        EXPECT_EQ(outcome, c.outcome);
    }
}

// The count printed for the key, or 0.
int countOf(const std::string& output, const std::string& key) {
    for (const std::string& line : stringSplit(output, "\n")) {
        const auto tab = line.find('\t');
        // A line with a count has a tab, so the key's second appearance, under the verdict, is
        // passed over.
        if (tab != std::string::npos && line.substr(tab + 1) == key)
            return stringToInteger(line.substr(0, tab));
    }
    return 0;
}

TEST(FindSongTest, NamesAnEnrolledSongAndWhereTheExcerptBegins) {
    DatabaseFolder database;
    const Grid<double> song = scatteredPeaks(7, 100, 600, 4);
    // The song from column 172 to its end: from two seconds in.
    const Grid<double> excerpt = columnsOf(song, 172, song.numCols() - 172);
    const std::string key = "Alpha by Beta. 2s from start.";
    {
        CapturedOutput quiet;
        collectPairs(song, "Beta", "Alpha");
    }
    const std::string once = recognise(excerpt);
    EXPECT_TRUE(once.ends_with("Song found\n" + key + "\n")) << once;

    {
        CapturedOutput quiet;
        collectPairs(song, "Beta", "Alpha");
    }
    // Enrolling again adds a second set of lines instead of replacing the first, so the pairs that
    // vote for the key do so twice.
    EXPECT_EQ(countOf(recognise(excerpt), key), 2 * countOf(once, key)) << "enrolled twice";
}

}  // namespace
