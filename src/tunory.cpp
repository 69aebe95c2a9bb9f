#include "tunory.h"

#include "songpair.h"
#include "util.h"

#include "toolkit/strings.h"

#include <cstdint>
#include <iostream>
#include <utility>

namespace {

// A vote key needs more votes than chance gives to be printed or to name the song.
constexpr int voteThreshold = 5;
// Columns per second of the offsets in vote keys; a little below the true 44100 / 512.
constexpr double offsetColumnsPerSecond = 85.6;

// Owns the pairs of one lookup from the moment it returns, and deletes them when it goes out of
// scope, also when counting their votes throws.
class LookupResult {
public:
    explicit LookupResult(Vector<Songpair*> pairs) : pairs(std::move(pairs)) {}
    ~LookupResult() {
        for (Songpair* pair : pairs) delete pair;
    }
    LookupResult(const LookupResult&) = delete;
    LookupResult& operator=(const LookupResult&) = delete;

    const Vector<Songpair*>& get() const { return pairs; }

private:
    Vector<Songpair*> pairs;
};

std::string voteKey(const Songpair& stored, int targetCol) {
    // Computed wide, so that no stored column, however large, overflows the difference.
    const std::int64_t columns = std::int64_t{stored.getEndTime()} - targetCol;
    const int seconds = static_cast<int>(static_cast<double>(columns) / offsetColumnsPerSecond);
    // Built in place: a recognition forms one key for each of tens of thousands of votes.
    std::string key = stored.getTitle();
    key += ". ";
    key += integerToString(seconds);
    key += "s from start.";
    return key;
}

// One vote for each stored pair like the pair of the anchor at (row, col) and its target.
void countVotes(HashMap<std::string, int>& votes, int row, int col, int targetRow, int targetCol) {
    const LookupResult stored(getVotes(row, targetRow, targetCol - col));
    for (const Songpair* pair : stored.get()) {
        const std::string key = voteKey(*pair, targetCol);
        votes.put(key, votes.get(key) + 1);
    }
}

}  // namespace

void searchWindowForVotes(HashMap<std::string, int>& votes, const Grid<double>& constellation, int row, int col) {
    forEachTarget(constellation, row, col, [&](int targetRow, int targetCol) {
        countVotes(votes, row, col, targetRow, targetCol);
    });
}

void findSong(const Grid<double>& constellation) {
    // The votes of every anchor in turn, as searchWindowForVotes counts them, from the peak lists.
    const Vector<Vector<int>> peakColumns = peakColumnsByRow(constellation);
    HashMap<std::string, int> votes;
    for (int row = 0; row < constellation.numRows(); ++row) {
        for (int col : peakColumns[row]) {
            forEachTarget(peakColumns, constellation.numCols(), row, col, [&](int targetRow, int targetCol) {
                countVotes(votes, row, col, targetRow, targetCol);
            });
        }
    }

    std::string bestKey;
    int bestCount = 0;
    for (const std::string& key : votes.keys()) {
        const int count = votes.get(key);
        if (count >= voteThreshold) std::cout << count << "\t" << key << std::endl;
        if (count > bestCount) {
            bestKey = key;
            bestCount = count;
        }
    }
    if (bestCount >= voteThreshold) {
        std::cout << "Song found" << std::endl << bestKey << std::endl;
    } else {
        std::cout << "Song not found!" << std::endl;
    }
}
