#include "songpair.h"

#include "toolkit/errors.h"
#include "toolkit/files.h"
#include "toolkit/strings.h"

#include <cstdint>
#include <memory>
#include <unordered_map>
#include <utility>
#include <vector>

namespace {

constexpr int hashBase = 31;
const std::string databaseSuffix = ".txt";

// Hands the objects over to the caller only once all of them are made: until then the holder
// deletes them, so an error part way leaves nothing behind.
Vector<Songpair*> releaseToCaller(std::vector<std::unique_ptr<Songpair>>& made) {
    Vector<Songpair*> result;
    for (const auto& pair : made) result.add(pair.get());
    for (auto& pair : made) pair.release();
    return result;
}

}  // namespace

int hashTimes(int f1, int f2, int timeDelta) {
    // Unsigned arithmetic wraps modulo 2^32 where signed overflow would be undefined.
    const auto base = static_cast<std::uint32_t>(hashBase);
    const std::uint32_t sum = static_cast<std::uint32_t>(f1) + base * static_cast<std::uint32_t>(f2) +
                              base * base * static_cast<std::uint32_t>(timeDelta);
    return static_cast<std::int32_t>(sum) % hashModulus;
}

std::string getKeyPath(int key) {
    return databaseFolder + integerToString(key) + databaseSuffix;
}

std::string getPath(int f1, int f2, int timeDelta) {
    return getKeyPath(hashTimes(f1, f2, timeDelta));
}

void writeDatabaseFile(const std::string& path, const std::string& text, bool append) {
    if (!writeEntireFile(path, text, append)) error("database file cannot be written: " + path);
}

Songpair::Songpair(int f1, int f2, int timeDelta, int endTime, std::string artist, std::string songName)
    : f1(f1), f2(f2), timeDelta(timeDelta), endTime(endTime), artist(std::move(artist)), songName(std::move(songName)) {}

int Songpair::getF1() const {
    return f1;
}

int Songpair::getF2() const {
    return f2;
}

int Songpair::getTimeDelta() const {
    return timeDelta;
}

int Songpair::getEndTime() const {
    return endTime;
}

std::string Songpair::getTitle() const {
    return songName + " by " + artist;
}

std::string Songpair::getLine() const {
    // Appended in place: enrolment forms a line for each of a song's hundred thousand pairs.
    std::string line;
    for (int number : {f1, f2, timeDelta, endTime}) {
        line += integerToString(number);
        line += fieldSeparator;
    }
    line += artist;
    line += fieldSeparator;
    line += songName;
    return line;
}

void Songpair::save() const {
    saveAll({*this});
}

void saveAll(const Vector<Songpair>& pairs) {
    struct PendingFile {
        std::string path;
        std::string text;
    };
    // In the order of each file's first pair, so that a failure leaves every earlier pair stored.
    std::vector<PendingFile> files;
    std::unordered_map<int, std::size_t> fileOfKey;
    for (const Songpair& pair : pairs) {
        const int key = hashTimes(pair.getF1(), pair.getF2(), pair.getTimeDelta());
        auto [slot, firstOfItsFile] = fileOfKey.try_emplace(key, files.size());
        if (firstOfItsFile) {
            std::string path = getKeyPath(key);
            // Existence alone decides: an empty file that is there still gets the separator.
            std::string text = fileExists(path) ? lineSeparator : "";
            files.push_back({std::move(path), std::move(text)});
        } else {
            files[slot->second].text += lineSeparator;
        }
        files[slot->second].text += pair.getLine();
    }
    for (const PendingFile& file : files) writeDatabaseFile(file.path, file.text, true);
}

Vector<Songpair*> getVotes(int f1, int f2, int timeDelta) {
    const std::string path = getPath(f1, f2, timeDelta);
    if (!fileExists(path)) return {};

    std::vector<std::unique_ptr<Songpair>> made;
    for (const std::string& line : stringSplit(readEntireFile(path), lineSeparator)) {
        // Every line's first three pieces are tested, one after the other, before any comparison.
        const Vector<std::string> pieces = stringSplit(line, fieldSeparator);
        const int storedF1 = stringToInteger(pieces[0]);
        const int storedF2 = stringToInteger(pieces[1]);
        const int storedTimeDelta = stringToInteger(pieces[2]);
        if (storedF1 != f1 || storedF2 != f2 || storedTimeDelta != timeDelta) continue;

        const int endTime = stringToInteger(pieces[endTimePiece]);
        const std::string& artist = pieces[artistPiece];
        const std::string& songName = pieces[songNamePiece];
        made.push_back(std::make_unique<Songpair>(f1, f2, timeDelta, endTime, artist, songName));
    }
    return releaseToCaller(made);
}
