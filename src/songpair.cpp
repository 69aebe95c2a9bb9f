// This file contains the pair key and the Songpair class, the database files (the line format,
// the journalled save, the folder's lock and the recovery of a save killed part way), and the
// lookup of one key's pairs with their owner, LookupPairs.
#include "songpair.h"

#include "toolkit/errors.h"
#include "toolkit/files.h"
#include "toolkit/strings.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <filesystem>
#include <iostream>
#include <memory>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

// The pair and its key.

namespace {

constexpr int hashBase = 31;

}  // namespace

int hashTimes(int f1, int f2, int timeDelta) {
    // Unsigned arithmetic wraps modulo 2^32 where signed overflow would be undefined.
    const auto base = static_cast<std::uint32_t>(hashBase);
    const std::uint32_t sum = static_cast<std::uint32_t>(f1) +
                              base * static_cast<std::uint32_t>(f2) +
                              base * base * static_cast<std::uint32_t>(timeDelta);
    return static_cast<std::int32_t>(sum) % hashModulus;
}

Songpair::Songpair(int f1, int f2, int timeDelta, int endTime, std::string artist,
                   std::string songName)
    : f1(f1),
      f2(f2),
      timeDelta(timeDelta),
      endTime(endTime),
      artist(std::move(artist)),
      songName(std::move(songName)) {}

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

// The database files: where they are, the line format, saving, the lock and the journal.

namespace {

const std::string databaseSuffix = ".txt";

}  // namespace

std::string getKeyPath(int key) {
    return databaseFolder + integerToString(key) + databaseSuffix;
}

bool isKeyFile(const std::string& name) {
    const std::size_t suffix = name.size() - std::min(name.size(), databaseSuffix.size());
    int key = 0;
    const auto [end, failure] = std::from_chars(name.data(), name.data() + suffix, key);
    return failure == std::errc() && end == name.data() + suffix && -hashModulus < key &&
           key < hashModulus && getKeyPath(key) == databaseFolder + name;
}

std::string getPath(int f1, int f2, int timeDelta) {
    return getKeyPath(hashTimes(f1, f2, timeDelta));
}

void reportUnwritableFile(const std::string& path) {
    error("database file cannot be written: " + path);
}

void replaceDatabaseFile(const std::string& path, const std::string& text) {
    if (!writeEntireFile(path, text)) reportUnwritableFile(path);
}

std::string Songpair::databaseLine() const {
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

namespace {

// Beside the folder rather than in it, whose files are named by their keys.
const std::string journalPath = databaseFolder.substr(0, databaseFolder.size() - 1) + ".journal";
// A journal line: the key, then the file's length before the save, or createdFile for a file that
// the save creates: it had none.
constexpr long long createdFile = noFileLength;

// A database file that a save appends to.
struct PendingFile {
    int key;
    long long lengthBefore;  // createdFile when the save creates it
    std::string text;
};

std::string journalOf(const std::vector<PendingFile>& files) {
    std::string journal;
    for (const PendingFile& file : files) {
        journal += integerToString(file.key) + fieldSeparator + std::to_string(file.lengthBefore) +
                   lineSeparator;
    }
    return journal;
}

long long lengthInJournal(const std::string& piece) {
    long long length = 0;
    const char* last = piece.data() + piece.size();
    const auto [end, failure] = std::from_chars(piece.data(), last, length);
    if (failure != std::errc() || end != last)
        error("database journal cannot be read: " + journalPath);
    return length;
}

std::vector<PendingFile> filesOfJournal(const std::string& journal) {
    std::vector<PendingFile> files;
    for (const std::string& line : stringSplit(journal, lineSeparator)) {
        const Vector<std::string> pieces = stringSplit(line, fieldSeparator);
        files.push_back({stringToInteger(pieces[0]), lengthInJournal(pieces[1]), ""});
    }
    return files;
}

void syncDatabase() {
    if (!syncFileSystem(databaseFolder))
        error("database cannot be written to disk: " + databaseFolder);
}

void deleteJournal() {
    if (!deleteFile(journalPath)) error("database journal cannot be deleted: " + journalPath);
}

// Takes each file back to its length before the save, deleting those the save created, and puts
// that on the disk; safe to run again when it is cut short. False when a file could not be set
// back.
bool rollBack(const std::vector<PendingFile>& files) {
    for (const PendingFile& file : files) {
        const std::string path = getKeyPath(file.key);
        const bool undone = file.lengthBefore == createdFile
                                ? deleteFile(path)
                                : truncateFile(path, file.lengthBefore);
        if (!undone) return false;
    }
    return syncFileSystem(databaseFolder);
}

// What a journal's own write left when it was killed before the rename: no save is running while
// the exclusive lock is held.
void deleteJournalTemporaries() {
    const std::filesystem::path journal(journalPath);
    const std::string folder = journal.parent_path().string() + "/";
    for (const std::string& name : listDirectory(folder)) {
        if (fileOfTemporary(name) == journal.filename().string()) deleteFile(folder + name);
    }
}

// Under the exclusive lock, so that the journal there belongs to no running save.
void recoverHolding(const FolderLock& lock) {
    if (!lock.held()) return;
    deleteJournalTemporaries();
    if (!fileExists(journalPath)) return;
    if (!rollBack(filesOfJournal(readEntireFile(journalPath)))) {
        error("database cannot be set back to before an enrolment that did not finish: " +
              databaseFolder);
    }
    deleteJournal();
    std::cerr << "An enrolment that did not finish was undone." << std::endl;
}

FolderLock lockDatabase(bool exclusive) {
    return FolderLock(databaseFolder, exclusive, [] {
        std::cerr << "Waiting for another Quivel to finish with the database..." << std::endl;
    });
}

// The files the pairs go to, in the order of their first pairs, each with the text to append.
std::vector<PendingFile> pendingFiles(const Vector<Songpair>& pairs) {
    std::vector<PendingFile> files;
    std::unordered_map<int, std::size_t> fileOfKey;
    for (const Songpair& pair : pairs) {
        const int key = hashTimes(pair.getF1(), pair.getF2(), pair.getTimeDelta());
        auto [slot, firstOfItsFile] = fileOfKey.try_emplace(key, files.size());
        if (firstOfItsFile) {
            const long long length = fileLength(getKeyPath(key));
            // Existence alone decides: an empty file that is there still gets the separator.
            files.push_back({key, length, length == createdFile ? "" : lineSeparator});
        } else {
            files[slot->second].text += lineSeparator;
        }
        files[slot->second].text += pair.databaseLine();
    }
    return files;
}

}  // namespace

void saveAll(const Vector<Songpair>& pairs) {
    if (pairs.isEmpty()) return;
    const FolderLock lock = lockDatabaseForWriting();
    const std::vector<PendingFile> files = pendingFiles(pairs);
    if (!lock.held()) reportUnwritableFile(getKeyPath(files.front().key));

    if (!writeEntireFileDurably(journalPath, journalOf(files))) {
        error("database journal cannot be written: " + journalPath);
    }
    for (std::size_t i = 0; i < files.size(); ++i) {
        const std::string path = getKeyPath(files[i].key);
        if (writeEntireFile(path, files[i].text, true)) continue;
        // The append that failed may have written part of its text, so it is undone too. What
        // cannot be undone now stays in the journal, for the next start to undo.
        if (rollBack({files.begin(), files.begin() + static_cast<std::ptrdiff_t>(i) + 1})) {
            deleteJournal();
        }
        reportUnwritableFile(path);
    }
    // Every append on the disk before the journal goes: one sync for the whole file system, since
    // one per file would cost more than the appends.
    syncDatabase();
    deleteJournal();
    // So that a power cut just after a finished save does not find the journal and undo it.
    syncDatabase();
}

FolderLock lockDatabaseForWriting() {
    FolderLock lock = lockDatabase(true);
    recoverHolding(lock);
    return lock;
}

FolderLock lockDatabaseForReading() {
    for (;;) {
        FolderLock lock = lockDatabase(false);
        // A journal seen under the shared lock is a killed save's: no running save holds the lock.
        if (!lock.held() || !fileExists(journalPath)) return lock;
        lock = FolderLock();
        // Recovers, and lets go of the exclusive lock at once.
        lockDatabaseForWriting();
    }
}

void recoverDatabase() {
    if (fileExists(journalPath)) lockDatabaseForWriting();
}

// The lookup.

namespace {

// The lookup scans for the separators as single characters.
static_assert(sizeof lineSeparator == 2 && sizeof fieldSeparator == 2);

// The non-empty comma-separated pieces of a stored line, read one after the other in place: the
// pieces that stringSplit gives, without a string for each. A lookup passes over hundreds of
// other triples' lines, and stops reading each after its third piece.
class StoredLine {
public:
    explicit StoredLine(std::string_view line) : line(line) {}

    // The next piece as stringToInteger reads it. Plain decimal digits, which every stored
    // number is, are read in place; anything else goes through stringToInteger, for its rules
    // and its message.
    int nextNumber() {
        skipSeparators();
        const char* first = line.data() + position;
        const char* last = line.data() + line.size();
        int value = 0;
        const auto [end, failure] = std::from_chars(first, last, value);
        if (failure == std::errc() && (end == last || *end == separator)) {
            position += static_cast<std::size_t>(end - first);
            ++index;
            return value;
        }
        return stringToInteger(textOf(nextPiece()));
    }

    // The next piece as it stands.
    std::string nextText() { return textOf(nextPiece()); }

private:
    void skipSeparators() {
        while (position < line.size() && line[position] == separator) ++position;
    }

    std::optional<std::string_view> nextPiece() {
        skipSeparators();
        ++index;
        if (position == line.size()) return std::nullopt;
        const std::size_t start = position;
        while (position < line.size() && line[position] != separator) ++position;
        return line.substr(start, position - start);
    }

    // A missing piece is asked of the line's own split, whose index test raises the toolkit's
    // message with the line's range.
    std::string textOf(const std::optional<std::string_view>& piece) const {
        if (piece) return std::string(*piece);
        return stringSplit(std::string(line), fieldSeparator)[index - 1];
    }

    static constexpr char separator = fieldSeparator[0];
    std::string_view line;
    std::size_t position = 0;
    int index = 0;  // of the piece after the last one read
};

}  // namespace

Vector<Songpair*> getVotes(int f1, int f2, int timeDelta) {
    const std::string path = getPath(f1, f2, timeDelta);
    if (!fileExists(path)) return {};

    const std::string text = readEntireFile(path);
    // Until it is returned, an error part way deletes what was made.
    LookupPairs made;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = std::min(text.find(lineSeparator[0], start), text.size());
        const std::string_view line = std::string_view(text).substr(start, end - start);
        start = end + 1;
        // Blank lines, and line ends at the start or the end of the file, hold no line.
        if (line.empty()) continue;

        StoredLine pieces(line);
        // Every line's first three pieces are tested, one after the other, before any comparison.
        const int storedF1 = pieces.nextNumber();
        const int storedF2 = pieces.nextNumber();
        const int storedTimeDelta = pieces.nextNumber();
        if (storedF1 != f1 || storedF2 != f2 || storedTimeDelta != timeDelta) continue;

        const int endTime = pieces.nextNumber();
        std::string artist = pieces.nextText();
        std::string songName = pieces.nextText();
        made.add(std::make_unique<Songpair>(f1, f2, timeDelta, endTime, std::move(artist),
                                            std::move(songName)));
    }
    return made.release();
}

LookupPairs::LookupPairs(Vector<Songpair*> pairs) : pairs(std::move(pairs)) {}

LookupPairs::~LookupPairs() {
    for (Songpair* pair : pairs) delete pair;
}

void LookupPairs::add(std::unique_ptr<Songpair> pair) {
    pairs.add(pair.get());
    pair.release();
}

Vector<Songpair*> LookupPairs::release() {
    return std::exchange(pairs, Vector<Songpair*>());
}
