// This file contains the pair key and the Songpair class, the database files (the line format and
// its reading, the journalled save, the lock, the journalled rewrite of a removal, and the
// setting right of a write killed part way), and the lookup of one key's pairs with their owner,
// LookupPairs.
#include "songpair.h"

#include "toolkit/errors.h"
#include "toolkit/files.h"
#include "toolkit/strings.h"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <memory>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

// The database files: where they are, the line format, saving, the lock, the journals and
// rewriting.

namespace {

const std::string databaseSuffix = ".txt";

// Lines are read by scanning for the separators as single characters.
static_assert(sizeof lineSeparator == 2 && sizeof fieldSeparator == 2);
constexpr char pieceSeparator = fieldSeparator[0];

}  // namespace

int StoredLine::nextNumber() {
    // Plain decimal digits, which every stored number is, are read in place; anything else goes
    // through stringToInteger, for its rules and its message.
    skipSeparators();
    const char* first = line.data() + position;
    const char* last = line.data() + line.size();
    int value = 0;
    const auto [end, failure] = std::from_chars(first, last, value);
    if (failure == std::errc() && (end == last || *end == pieceSeparator)) {
        position += static_cast<std::size_t>(end - first);
        ++index;
        return value;
    }
    return stringToInteger(std::string(present(nextPiece())));
}

std::string_view StoredLine::piece(int wanted) {
    while (index < wanted) nextPiece();
    return present(nextPiece());
}

void StoredLine::skipSeparators() {
    while (position < line.size() && line[position] == pieceSeparator) ++position;
}

std::optional<std::string_view> StoredLine::nextPiece() {
    skipSeparators();
    ++index;
    if (position == line.size()) return std::nullopt;
    const std::size_t start = position;
    while (position < line.size() && line[position] != pieceSeparator) ++position;
    return line.substr(start, position - start);
}

std::string_view StoredLine::present(const std::optional<std::string_view>& piece) const {
    if (piece) return *piece;
    // A missing piece is asked of the line's own split, whose index test raises the toolkit's
    // message with the line's range.
    stringSplit(std::string(line), fieldSeparator)[index - 1];
    return {};
}

namespace {

using Word = std::uint64_t;
constexpr std::size_t bytesPerWord = sizeof(Word);
constexpr std::size_t bitsPerWord = 8 * bytesPerWord;
constexpr Word eachByte = 0x0101010101010101u;

// The bytes from there, the first in the lowest byte of the word; past the count, zeros.
Word wordAt(const char* bytes, std::size_t count) {
    Word word = 0;
    if (count >= bytesPerWord) {
        std::memcpy(&word, bytes, bytesPerWord);
    } else {
        std::memcpy(&word, bytes, count);
    }
    if constexpr (std::endian::native == std::endian::big) word = __builtin_bswap64(word);
    return word;
}

// The top bit of each byte of the word that equals the character, and no other bit. The sum
// cannot carry from one byte into the next.
Word bitsOf(Word word, char character) {
    constexpr Word lowBits = 0x7F * eachByte;
    const Word differences = word ^ (eachByte * static_cast<unsigned char>(character));
    return ~(((differences & lowBits) + lowBits) | differences | lowBits);
}

// The top bits of the eight bytes, as the eight low bits: the multiplication moves the bit of
// byte i to bit 56 + i, and nothing it adds below carries that far.
Word packed(Word topBits) {
    return ((topBits >> 7) * 0x0102040810204080u) >> 56;
}

}  // namespace

NamedLineReader::NamedLineReader(std::string_view text)
    : text(text),
      separators((text.size() + bitsPerWord - 1) / bitsPerWord),
      lineEnds(separators.size()) {
    // A bit per byte, so that next() passes from separator to separator.
    std::size_t at = 0;
#if defined(__SSE2__)
    // Sixteen bytes at a time where the processor compares them at once: three times as fast.
    constexpr std::size_t bytesPerVector = 16;
    const __m128i lineEnd = _mm_set1_epi8(lineSeparator[0]);
    const __m128i separator = _mm_set1_epi8(pieceSeparator);
    for (; at + bytesPerVector <= text.size(); at += bytesPerVector) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + at));
        const __m128i ends = _mm_cmpeq_epi8(bytes, lineEnd);
        const __m128i both = _mm_or_si128(ends, _mm_cmpeq_epi8(bytes, separator));
        const std::size_t shift = at % bitsPerWord;
        lineEnds[at / bitsPerWord] |= Word{static_cast<unsigned>(_mm_movemask_epi8(ends))} << shift;
        separators[at / bitsPerWord] |= Word{static_cast<unsigned>(_mm_movemask_epi8(both))}
                                        << shift;
    }
#endif
    // Eight bytes at a time.
    for (; at < text.size(); at += bytesPerWord) {
        const Word word = wordAt(text.data() + at, text.size() - at);
        const Word ends = bitsOf(word, lineSeparator[0]);
        const std::size_t shift = at % bitsPerWord;
        lineEnds[at / bitsPerWord] |= packed(ends) << shift;
        separators[at / bitsPerWord] |= packed(ends | bitsOf(word, pieceSeparator)) << shift;
    }
    if (!separators.empty()) unread = separators.front();
}

std::optional<NamedLine> NamedLineReader::next() {
    // In locals, which the compiler keeps in registers through the loop.
    const std::size_t size = text.size();
    const std::size_t words = separators.size();
    std::size_t at = nextLine;
    std::size_t current = word;
    Word bits = unread;
    for (;;) {
        const std::size_t lineStart = at;
        if (lineStart >= size) return std::nullopt;
        // The bounds of the pieces up to the last one that counts, songNamePiece; a piece that
        // turns out empty is written over by the next.
        std::size_t starts[songNamePiece + 2];
        std::size_t ends[songNamePiece + 2];
        std::size_t pieceStart = lineStart;
        int pieces = 0;
        const auto endPiece = [&](std::size_t end) {
            const int slot = std::min(pieces, songNamePiece + 1);
            starts[slot] = pieceStart;
            ends[slot] = end;
            pieces += end > pieceStart;
            pieceStart = end + 1;
        };
        bool lineEnded = false;
        while (!lineEnded) {
            if (bits == 0) {
                if (current + 1 >= words) break;
                bits = separators[++current];
                continue;
            }
            const Word lowest = bits & -bits;
            bits ^= lowest;
            at = current * bitsPerWord + static_cast<std::size_t>(std::countr_zero(lowest));
            endPiece(at);
            lineEnded = (lineEnds[current] & lowest) != 0;
        }
        if (!lineEnded) {
            at = size;
            endPiece(at);
        }
        const std::string_view line = text.substr(lineStart, at - lineStart);
        ++at;
        if (line.empty()) continue;
        nextLine = at;
        word = current;
        unread = bits;
        if (pieces <= songNamePiece) {
            // Raises the error that indexing the line's split raises.
            StoredLine missing(line);
            missing.piece(artistPiece);
            missing.piece(songNamePiece);
        }
        const auto piece = [&](int index) {
            return text.substr(starts[index], ends[index] - starts[index]);
        };
        return NamedLine{line, piece(artistPiece), piece(songNamePiece)};
    }
}

std::string getKeyPath(int key) {
    return databaseFolder + integerToString(key) + databaseSuffix;
}

bool isKeyFile(const std::string& name) {
    if (!name.ends_with(databaseSuffix)) return false;
    const std::string_view number(name.data(), name.size() - databaseSuffix.size());
    int key = 0;
    const auto [end, failure] = std::from_chars(number.data(), number.data() + number.size(), key);
    if (failure != std::errc() || end != number.data() + number.size()) return false;
    // Only the key as getKeyPath writes it: no leading zeros, no "-0". Written without a string,
    // since a removal asks this of every name in the folder.
    char written[16];
    const auto [writtenEnd, unwritten] = std::to_chars(std::begin(written), std::end(written), key);
    return -hashModulus < key && key < hashModulus && unwritten == std::errc() &&
           std::string_view(written, static_cast<std::size_t>(writtenEnd - written)) == number;
}

std::string getPath(int f1, int f2, int timeDelta) {
    return getKeyPath(hashTimes(f1, f2, timeDelta));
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
const std::string databaseHome = std::filesystem::path(databaseFolder).parent_path().string();
const std::string homeFolder = std::filesystem::path(databaseHome).parent_path().string() + "/";
const std::string lockPath = databaseHome + ".lock";
// An enrolment's journal: a line for each file the save appends to, the key and the file's length
// before the save, or createdFile for a file that the save creates.
const std::string journalPath = databaseHome + ".journal";
constexpr long long createdFile = noFileLength;
// A removal's journal: empty while it stages its files, then the names of the staged temporary
// files, a line each.
const std::string removalJournalPath = homeFolder + "removal.journal";

// The message of a write to the database that failed: what failed, the path, and errno's reason.
std::string failure(const std::string& what, const std::string& path, int reason) {
    return what + path + ": " + std::strerror(reason);
}

const std::string unwritableFile = "database file cannot be written: ";
const std::string unwritableJournal = "database journal cannot be written: ";
const std::string undeletableJournal = "database journal cannot be deleted: ";
const std::string notOnDisk = "database cannot be written to disk: ";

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

[[noreturn]] void reportUnreadableJournal(const std::string& path) {
    error("database journal cannot be read: " + path);
}

// A number of an enrolment's journal: digits, with "-" before a negative one, and nothing else.
long long numberInJournal(const std::string& piece) {
    long long number = 0;
    const char* last = piece.data() + piece.size();
    const auto [end, failure] = std::from_chars(piece.data(), last, number);
    if (failure != std::errc() || end != last) reportUnreadableJournal(journalPath);
    return number;
}

std::vector<PendingFile> filesOfJournal(const std::string& journal) {
    std::vector<PendingFile> files;
    for (const std::string& line : stringSplit(journal, lineSeparator)) {
        const Vector<std::string> pieces = stringSplit(line, fieldSeparator);
        if (pieces.size() != 2) reportUnreadableJournal(journalPath);
        const long long key = numberInJournal(pieces[0]);
        if (key <= -hashModulus || key >= hashModulus) reportUnreadableJournal(journalPath);
        files.push_back({static_cast<int>(key), numberInJournal(pieces[1]), ""});
    }
    return files;
}

// Takes each file back to its length before the save, deleting those the save created, and puts
// that on the disk; safe to run again when it is cut short. False, with errno's reason, when a
// file could not be set back.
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

// Sets back the files that a failing save touched, then raises the message. What cannot be set
// back now stays in the journal, for the next lock to undo.
[[noreturn]] void abandonSave(const std::vector<PendingFile>& touched, const std::string& message) {
    // A journal that cannot be deleted is undone again by the next lock, which changes nothing.
    if (rollBack(touched)) deleteFile(journalPath);
    error(message);
}

void deleteJournal(const std::string& path) {
    if (!deleteFile(path)) error(failure(undeletableJournal, path, errno));
}

// What a journal's own write left when it was killed before the rename: no write is running
// while the exclusive lock is held.
void deleteJournalTemporaries() {
    const std::string journals[] = {std::filesystem::path(journalPath).filename().string(),
                                    std::filesystem::path(removalJournalPath).filename().string()};
    for (const std::string& name : listDirectory(homeFolder)) {
        const std::string journal = fileOfTemporary(name);
        if (std::find(std::begin(journals), std::end(journals), journal) != std::end(journals))
            deleteFile(homeFolder + name);
    }
}

void undoEnrolment() {
    if (!rollBack(filesOfJournal(readEntireFile(journalPath)))) {
        error(failure("database cannot be set back to before an enrolment that did not finish: ",
                      databaseFolder, errno));
    }
    deleteJournal(journalPath);
    std::cerr << "An enrolment that did not finish was undone." << std::endl;
}

// Deletes what a removal killed part way had staged: no removal is running while the exclusive
// lock is held. Gives, from the same listing, which of the keys from 0 up have a file.
std::vector<bool> deleteRemovalTemporaries() {
    std::vector<bool> filed(hashModulus, false);
    for (const std::string& name : listDirectory(databaseFolder)) {
        if (isKeyFile(fileOfTemporary(name))) {
            const std::string path = databaseFolder + name;
            if (!deleteFile(path)) error(failure(unwritableFile, path, errno));
        } else if (isKeyFile(name) && name.front() != '-') {
            filed[static_cast<std::size_t>(std::stoi(name))] = true;
        }
    }
    return filed;
}

std::vector<std::string> stagedInJournal(const std::string& journal) {
    std::vector<std::string> staged;
    for (const std::string& name : stringSplit(journal, lineSeparator)) {
        if (!isKeyFile(fileOfTemporary(name))) reportUnreadableJournal(removalJournalPath);
        staged.push_back(name);
    }
    return staged;
}

// Renames each staged file that is still there over its key's file; safe to run again when it is
// cut short.
void renameStaged(const std::vector<std::string>& staged) {
    for (const std::string& name : staged) {
        const std::string temporary = databaseFolder + name;
        const std::string path = databaseFolder + fileOfTemporary(name);
        if (fileExists(temporary) && !renameFile(temporary, path))
            error(failure(unwritableFile, path, errno));
    }
}

// A removal whose journal is complete is finished; one killed before has staged nothing that
// counts, and leaves every file as it was.
void finishRemoval() {
    const std::vector<std::string> staged = stagedInJournal(readEntireFile(removalJournalPath));
    renameStaged(staged);
    if (!syncFolder(databaseFolder)) error(failure(notOnDisk, databaseFolder, errno));
    deleteRemovalTemporaries();
    deleteJournal(removalJournalPath);
    std::cerr << (staged.empty() ? "A removal that did not finish was undone."
                                 : "A removal that did not finish was finished.")
              << std::endl;
}

bool unfinishedWriteIsThere() {
    return fileExists(journalPath) || fileExists(removalJournalPath);
}

// Under the exclusive lock, so that the journals there belong to no running write.
void setRightUnfinishedWrites() {
    deleteJournalTemporaries();
    if (fileExists(journalPath)) undoEnrolment();
    if (fileExists(removalJournalPath)) finishRemoval();
}

FileLock lockDatabase(bool exclusive) {
    return FileLock(lockPath, exclusive, [] {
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

// Said when the work is done and only putting it on the disk failed: a retry would do it twice.
void noteNotOnDisk(const std::string& done, int reason) {
    std::cerr << "The song is " << done << ", but may not be on disk yet: " << std::strerror(reason)
              << std::endl;
}

}  // namespace

void saveAll(const Vector<Songpair>& pairs) {
    if (pairs.isEmpty()) return;
    const std::optional<FileLock> lock = lockDatabaseForWriting();
    if (!lock) {
        const Songpair& first = pairs[0];
        error(failure(unwritableFile, getPath(first.getF1(), first.getF2(), first.getTimeDelta()),
                      ENOENT));
    }
    const std::vector<PendingFile> files = pendingFiles(pairs);

    if (!writeEntireFileDurably(journalPath, journalOf(files)))
        error(failure(unwritableJournal, journalPath, errno));
    for (std::size_t i = 0; i < files.size(); ++i) {
        const std::string path = getKeyPath(files[i].key);
        if (writeEntireFile(path, files[i].text, true)) continue;
        // The append that failed may have written part of its text, so it is undone too.
        abandonSave({files.begin(), files.begin() + static_cast<std::ptrdiff_t>(i) + 1},
                    failure(unwritableFile, path, errno));
    }
    // Every append on the disk before the journal goes: one sync for the whole file system, since
    // one per file would cost more than the appends.
    if (!syncFileSystem(databaseFolder))
        abandonSave(files, failure(notOnDisk, databaseFolder, errno));
    if (!deleteFile(journalPath))
        abandonSave(files, failure(undeletableJournal, journalPath, errno));
    // So that a power cut just after a finished save does not find the journal and undo it.
    if (!syncFileSystem(databaseFolder)) noteNotOnDisk("stored", errno);
}

void checkDatabaseIsWritable() {
    // In the order in which a save meets them.
    if (!canLockExclusively(lockPath)) error(failure("cannot lock ", lockPath, errno));
    if (!folderIsWritable(homeFolder)) error(failure(unwritableJournal, journalPath, errno));
    if (!folderIsWritable(databaseFolder))
        error(failure("database folder cannot be written: ", databaseFolder, errno));
}

std::optional<FileLock> lockDatabaseForWriting() {
    if (!fileExists(databaseFolder)) return std::nullopt;
    FileLock lock = lockDatabase(true);
    setRightUnfinishedWrites();
    return lock;
}

std::optional<FileLock> lockDatabaseForReading() {
    for (;;) {
        if (!fileExists(databaseFolder)) return std::nullopt;
        FileLock lock = lockDatabase(false);
        // A journal seen under the shared lock is a killed write's: no running write holds the
        // lock.
        if (!unfinishedWriteIsThere()) return lock;
        lock = FileLock();
        // Sets it right, and lets go of the exclusive lock at once.
        lockDatabaseForWriting();
    }
}

void recoverDatabase() {
    if (unfinishedWriteIsThere()) lockDatabaseForWriting();
}

// One listing serves both: a lookup of each of the hundred thousand keys would cost more.
DatabaseRewrite::DatabaseRewrite(const FileLock&) : filed(deleteRemovalTemporaries()) {}

bool DatabaseRewrite::hasFile(int key) const {
    return key >= 0 && key < hashModulus && filed[static_cast<std::size_t>(key)];
}

DatabaseRewrite::~DatabaseRewrite() {
    if (committed) return;
    bool deletedAll = true;
    for (const std::string& name : staged)
        deletedAll = deleteFile(databaseFolder + name) && deletedAll;
    // What cannot be deleted now is deleted by the next lock, while the journal is there.
    if (journalled && deletedAll) deleteFile(removalJournalPath);
}

void DatabaseRewrite::stage(int key, const std::string& text) {
    // Written before the first temporary file, so that the next lock deletes them all should the
    // removal be killed from here on.
    if (!journalled) {
        if (!writeEntireFileDurably(removalJournalPath, ""))
            error(failure(unwritableJournal, removalJournalPath, errno));
        journalled = true;
    }
    const std::string path = getKeyPath(key);
    const std::string temporary = writeTemporaryBeside(path, text);
    if (temporary.empty()) error(failure(unwritableFile, path, errno));
    staged.push_back(temporary.substr(databaseFolder.size()));
}

void DatabaseRewrite::commit() {
    if (staged.empty()) return;
    // Every new text on the disk before the journal names it: one sync for the whole file system.
    if (!syncFileSystem(databaseFolder)) error(failure(notOnDisk, databaseFolder, errno));
    std::string journal;
    for (const std::string& name : staged) journal += name + lineSeparator;
    if (!writeEntireFileDurably(removalJournalPath, journal))
        error(failure(unwritableJournal, removalJournalPath, errno));
    // From here on the removal is done, or finished by the next lock.
    committed = true;
    renameStaged(staged);
    // The journal stays until the renames are on the disk.
    if (!syncFolder(databaseFolder) || !deleteFile(removalJournalPath))
        noteNotOnDisk("removed", errno);
}

// The lookup.

Vector<Songpair*> getVotes(int f1, int f2, int timeDelta) {
    const std::optional<std::string> file = readEntireFileIfExists(getPath(f1, f2, timeDelta));
    if (!file) return {};
    const std::string& text = *file;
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
        std::string artist(pieces.piece(artistPiece));
        std::string songName(pieces.piece(songNamePiece));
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
