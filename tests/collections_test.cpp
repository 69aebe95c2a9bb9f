/*
 * Pins down what callers may rely on in Vector, Grid and HashMap: the exact text of index errors,
 * row and column addressing, and the key order of a map. Each test builds its own containers, so
 * the tests share no state and run in any order. Failing accesses go through messageOf, which
 * turns the raised error into text to compare.
 */
#include "toolkit/collections.h"

#include "support/error_message.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(VectorTest, BadIndexNamesTheIndexAndTheValidRangeInThreeShapes) {
    Vector<std::string> none;
    Vector<std::string> one{"a"};
    Vector<std::string> five{"a", "b", "c", "d", "e"};
    // With no valid index the range is left out, and the two spaces before "(empty vector)" are
    // part of the expected text.
    EXPECT_EQ(messageOf([&] { (void)none[0]; }),
              "Vector::operator []: index of 0 is outside of valid range  (empty vector)");
    EXPECT_EQ(messageOf([&] { (void)one[1]; }),
              "Vector::operator []: index of 1 is outside of valid range [0]");
    EXPECT_EQ(messageOf([&] { (void)five[5]; }),
              "Vector::operator []: index of 5 is outside of valid range [0..4]");
    // The index is signed, so -1 is reported as -1 and not as a huge unsigned number.
    EXPECT_EQ(messageOf([&] { (void)five[-1]; }),
              "Vector::operator []: index of -1 is outside of valid range [0..4]");
    EXPECT_EQ(messageOf([&] { (void)five.get(7); }),
              "Vector::get: index of 7 is outside of valid range [0..4]");
}

TEST(VectorTest, AddAppendsInOrder) {
    Vector<int> values;
    values.add(3);
    values.add(1);
    values.add(2);
    ASSERT_EQ(values.size(), 3);
    EXPECT_EQ(values[0], 3);
    EXPECT_EQ(values.get(2), 2);
}

TEST(GridTest, StartsFilledWithZerosAndAllowsNoColumns) {
    Grid<double> grid(2, 3);
    EXPECT_EQ(grid.numRows(), 2);
    EXPECT_EQ(grid.numCols(), 3);
    EXPECT_EQ(grid[1][2], 0.0);
    Grid<double> empty(512, 0);
    EXPECT_EQ(empty.numRows(), 512);
    EXPECT_EQ(empty.numCols(), 0);
}

TEST(GridTest, CellsAreStoredRowFirst) {
    Grid<double> grid(2, 3);
    // Row 2 does not exist in a 2 by 3 grid, so a set that swapped row and column would raise an
    // error here.
    grid.set(0, 2, 5.0);
    grid[1][0] = 7.0;
    EXPECT_EQ(grid.get(0, 2), 5.0);
    EXPECT_EQ(grid[1][0], 7.0);
    EXPECT_EQ(grid[0][0], 0.0);
}

TEST(GridTest, BadRowOrColumnIsReportedWithItsRange) {
    Grid<double> grid(2, 3);
    EXPECT_EQ(messageOf([&] { (void)grid[2][0]; }),
              "Grid::operator [][]: row index of 2 is outside of valid range [0..1]");
    EXPECT_EQ(messageOf([&] { (void)grid[0][3]; }),
              "Grid::operator [][]: column index of 3 is outside of valid range [0..2]");
    EXPECT_EQ(messageOf([&] { grid.set(-1, 0, 1.0); }),
              "Grid::set: row index of -1 is outside of valid range [0..1]");
    // The single row makes row index 0 valid, so it is the column check that fails.
    Grid<double> noColumns(1, 0);
    EXPECT_EQ(messageOf([&] { (void)noColumns.get(0, 0); }),
              "Grid::get: column index of 0 is outside of valid range  (empty grid row)");
}

TEST(HashMapTest, MissingKeyGivesZeroAndInsertsNothing) {
    HashMap<std::string, int> counts;
    EXPECT_EQ(counts.get("absent"), 0);
    EXPECT_FALSE(counts.containsKey("absent"));
    EXPECT_EQ(counts.size(), 0);
}

TEST(HashMapTest, KeysFollowFirstInsertionAndReplacingKeepsThePlace) {
    HashMap<std::string, int> counts;
    for (const char* key : {"zeta", "alpha", "mid"}) counts.put(key, 1);
    // Replacing a value must not move its key: "zeta" stays first, although it was put last and
    // sorts last.
    counts.put("zeta", 9);
    EXPECT_EQ(counts.keys(), (Vector<std::string>{"zeta", "alpha", "mid"}));
    EXPECT_EQ(counts.get("zeta"), 9);
    EXPECT_TRUE(counts.containsKey("mid"));
}

TEST(HashMapTest, ACopyKeepsTheOrderAndGoesItsOwnWay) {
    HashMap<std::string, int> original;
    for (const char* key : {"b", "a", "c"}) original.put(key, 1);
    HashMap<std::string, int> copy = original;
    // Both maps change after the copy, so shared storage would show up as a 5 or a "d" in the
    // copy.
    original.put("a", 5);
    original.put("d", 1);
    copy.put("e", 2);

    EXPECT_EQ(copy.keys(), (Vector<std::string>{"b", "a", "c", "e"}));
    EXPECT_EQ(copy.get("a"), 1);
    EXPECT_EQ(original.keys(), (Vector<std::string>{"b", "a", "c", "d"}));
    // Assignment replaces the old contents: "e" is gone and "a" becomes 5.
    copy = original;
    EXPECT_EQ(copy.keys(), original.keys());
    EXPECT_EQ(copy.get("a"), 5);
}

}  // namespace
