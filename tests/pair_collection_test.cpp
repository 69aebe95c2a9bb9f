/*
 * Checks how peaks in a constellation grid become stored pairs. searchWindow joins one anchor peak
 * with the peaks 30 to 90 columns to its right and at most 30 rows away; collectPairs does this
 * across the grid and appends the lines to the database files. A line holds anchor row, target
 * row, column distance, target column, artist and song. Storing works on relative paths, so a
 * DatabaseFolder is set up before collectPairs is called.
 */
#include "songpair.h"
#include "util.h"

#include "toolkit/strings.h"

#include "support/captured_output.h"
#include "support/constellation.h"
#include "support/database_folder.h"
#include "support/error_message.h"

#include <gtest/gtest.h>

#include <cmath>
#include <iostream>
#include <random>
#include <set>
#include <string>
#include <utility>

namespace {

// Every stored line of the database, whatever its file.
std::multiset<std::string> storedLines(const DatabaseFolder& database) {
    // A multiset, so that a pair stored twice is not mistaken for one stored once.
    std::multiset<std::string> lines;
    for (const auto& [name, bytes] : database.files()) {
        for (const std::string& line : stringSplit(bytes, "\n")) lines.insert(line);
    }
    return lines;
}

// The database lines of the pairs, in order.
std::vector<std::string> linesOf(const Vector<Songpair>& pairs) {
    std::vector<std::string> lines;
    for (const Songpair& pair : pairs) lines.push_back(pair.databaseLine());
    return lines;
}

TEST(SearchWindowTest, PairsTheAnchorWithTheZoneBoundsIncludedInZoneOrder) {
    // Anchor (50, 0): rows 20 to 80, columns 30 to 90.
    Grid<double> grid = constellationOf(
        100, 120, {{50, 29}, {50, 30}, {50, 90}, {50, 91}, {19, 45}, {20, 45}, {80, 45}, {81, 45}});
    // The largest double below peakMark, well inside the zone: a cell that almost reaches the mark
    // is no peak.
    grid[60][60] = std::nextafter(peakMark, 0.0);
    EXPECT_EQ(linesOf(searchWindow(grid, 50, 0, "a", "s")),
              (std::vector<std::string>{"50,20,45,45,a,s", "50,50,30,30,a,s", "50,50,90,90,a,s",
                                        "50,80,45,45,a,s"}));
}

// The expected lines go by rising target row, not by the order in which the peaks are listed:
// anchor row 39 gives row 9 before row 39.
TEST(SearchWindowTest, ClipsTheZoneToTheGridsRows) {
    struct Case {
        int anchorRow;
        PeakCells peaks;
        std::vector<std::string> expected;
    };
    // A grid of 40 rows: the first row reaches row 30, the last row (39) back to row 9.
    const Case cases[] = {
        {0, {{0, 40}, {30, 40}, {31, 40}}, {"0,0,40,40,a,s", "0,30,40,40,a,s"}},
        {39, {{39, 40}, {9, 40}, {8, 40}}, {"39,9,40,40,a,s", "39,39,40,40,a,s"}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(
            linesOf(searchWindow(constellationOf(40, 100, c.peaks), c.anchorRow, 0, "a", "s")),
            c.expected)
            << "anchor row " << c.anchorRow;
    }
}

TEST(CollectPairsTest, PrintsEveryRowAndStoresNothingWithoutPeaksAndSaysSo) {
    // A grid without columns has no cell to visit, but its three rows are still walked and
    // announced.
    for (const Grid<double>& grid : {Grid<double>(3, 200), Grid<double>(3, 0)}) {
        SCOPED_TRACE(testing::Message() << grid.numCols() << " columns");
        DatabaseFolder database;
        CapturedOutput output;
        CapturedOutput notes(std::cerr);
        collectPairs(grid, "a", "s");
        EXPECT_EQ(output.text(), "collect row 0\ncollect row 1\ncollect row 2\n");
        EXPECT_EQ(notes.text(), "Nothing stored: the recording holds no pair of peaks.\n");
        EXPECT_TRUE(database.files().empty());
    }
}

TEST(CollectPairsTest, AnchorsInTheLastThirtyColumnsHaveNoTarget) {
    DatabaseFolder database;
    CapturedOutput quiet;
    // A target is at least 30 columns on: the anchor in column 69 just reaches column 99, the last
    // one, while the anchor in column 70 would need column 100.
    collectPairs(constellationOf(20, 100, {{5, 69}, {6, 70}, {5, 99}}), "a", "s");
    EXPECT_EQ(storedLines(database), (std::multiset<std::string>{"5,5,30,99,a,s"}));
}

TEST(CollectPairsTest, AppendsInAnchorRowOrderAfterWhatTheFileHeldAndAgainOnASecondEnrolment) {
    DatabaseFolder database;
    const std::string shared = "Tunory/database/29810.txt";
    // The text has no newline at its end, so the append has to put one before its own line. A file
    // that is new gets no such newline.
    writeFile(shared, "19,31,30,999,Old,Song");
    // (19, 31, 30) and (50, 30, 30) share a file; the row-19 anchor stands further right.
    const Grid<double> grid = constellationOf(60, 100, {{19, 20}, {31, 50}, {50, 0}, {30, 30}});
    // A walk column by column would meet the anchor at (50, 0) before the one at (19, 20) and swap
    // these lines.
    const std::string once = "\n19,31,30,50,a,s\n50,30,30,30,a,s";
    CapturedOutput quiet;

    collectPairs(grid, "a", "s");
    EXPECT_EQ(contentOf(shared), "19,31,30,999,Old,Song" + once);
    EXPECT_EQ(contentOf(getPath(50, 31, 50)), "50,31,50,50,a,s")
        << "the row-50 anchor's other target";
    EXPECT_EQ(database.files().size(), 2u);

    collectPairs(grid, "a", "s");
    EXPECT_EQ(contentOf(shared), "19,31,30,999,Old,Song" + once + once);
    EXPECT_EQ(contentOf(getPath(50, 31, 50)), "50,31,50,50,a,s\n50,31,50,50,a,s");
}

TEST(CollectPairsTest, LeavesTheBytesThatSavingEachAnchorsPairsInTurnLeaves) {
    std::mt19937 generator(3);
    std::bernoulli_distribution isPeak(0.01);
    Grid<double> grid(70, 200);
    for (int row = 0; row < grid.numRows(); ++row) {
        for (int col = 0; col < grid.numCols(); ++col)
            grid[row][col] = isPeak(generator) ? peakMark : 0.0;
    }
    CapturedOutput quiet;

    std::map<std::string, std::string> pairByPair;
    {
        // The block ends this database before the next one is made, so the two runs do not mix.
        DatabaseFolder database;
        for (int row = 0; row < grid.numRows(); ++row) {
            for (int col = 0; col < grid.numCols(); ++col) {
                if (grid[row][col] != peakMark) continue;
                for (const Songpair& pair : searchWindow(grid, row, col, "a", "s")) pair.save();
            }
        }
        pairByPair = database.files();
    }
    DatabaseFolder database;
    collectPairs(grid, "a", "s");
    EXPECT_EQ(database.files(), pairByPair);
    // Keeps the comparison from passing on almost nothing; the grid is expected to hold about 70 *
    // 200 * 0.01 = 140 peaks.
    EXPECT_GT(pairByPair.size(), 100u);
}

TEST(CollectPairsTest, AFailedAppendRaisesAnErrorNamingTheFile) {
    DatabaseFolder database(DatabaseFolder::withoutFolder);
    CapturedOutput quiet;
    EXPECT_EQ(
        messageOf([] {
            // One anchor with one target 30 columns on, so just one path can appear in the
            // message.
            collectPairs(constellationOf(10, 100, {{1, 0}, {2, 30}}), "a", "s");
        }),
        "database file cannot be written: " + getPath(1, 2, 30) + ": No such file or directory");
}

}  // namespace
