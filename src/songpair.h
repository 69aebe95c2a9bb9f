// This file contains the stored peak pair and its key, the fingerprint database of text files
// that holds the pairs (the line format and its reading, saving, the lock, the journals and a
// removal's rewrite), and the lookup of the pairs of one key together with the owner of what it
// hands out.
//
// The database is the folder "Tunory/database/" in the working directory, one file per pair key
// named KEY.txt. A file holds one line per stored pair, "f1,f2,timeDelta,endTime,artist,songName",
// lines separated by a single "\n" with none after the last. These bytes are read back by every
// version of the program, so they never change.
//
// One writer at a time: an enrolment's save and a removal hold the database's exclusive lock while
// they write, and a recognition holds the shared one while it looks pairs up; the lock is taken
// through the file "Tunory/database.lock". A save first lists in a journal beside the folder
// every file it is about to append to, with its length before, so that a save that fails or is
// killed can be undone to the byte. A removal writes the new texts beside the old files first,
// and lists them in a journal of its own before it renames them, so that a removal killed then can
// be finished.
#ifndef QUIVEL_SONGPAIR_H
#define QUIVEL_SONGPAIR_H

#include "toolkit/collections.h"
#include "toolkit/files.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The pair and its key.

// Keys lie strictly between -hashModulus and hashModulus; the pairs that the program forms give
// 0 and up.
constexpr int hashModulus = 100000;

// (f1 + 31·f2 + 961·timeDelta) wrapped to 32 bits, then its remainder by hashModulus, toward zero.
int hashTimes(int f1, int f2, int timeDelta);

// One stored pair of peaks of a song: anchor row f1, target row f2, their column difference and
// the target's column (endTime).
class Songpair {
public:
    Songpair(int f1, int f2, int timeDelta, int endTime, std::string artist, std::string songName);

    int getF1() const;
    int getF2() const;
    int getTimeDelta() const;
    int getEndTime() const;

    // "SONGNAME by ARTIST".
    std::string getTitle() const;

    // The pair's database line, without a line end.
    std::string databaseLine() const;

    // Appends the line to the pair's database file, after a "\n" when the file is already there.
    void save() const;

private:
    int f1;
    int f2;
    int timeDelta;
    int endTime;
    std::string artist;
    std::string songName;
};

// The database files: where they are, the line format, saving, the lock, the journals and
// rewriting.

// The folder of the database files, relative to the working directory.
inline const std::string databaseFolder = "Tunory/database/";

// The line format. Readers drop the empty pieces between separators, so the artist and the song
// name are pieces 4 and 5 of a line only while neither is empty nor holds a comma.
inline constexpr char lineSeparator[] = "\n";
inline constexpr char fieldSeparator[] = ",";
constexpr int artistPiece = 4;
constexpr int songNamePiece = 5;

// A stored line's pieces, read in place from the first on: the non-empty pieces between commas
// that stringSplit gives, without a string for each. A piece that is not there raises the
// toolkit's index error of the line's split, as indexing that split would.
class StoredLine {
public:
    explicit StoredLine(std::string_view line) : line(line) {}

    // The next piece, read as stringToInteger reads it.
    int nextNumber();

    // The piece of that index, at or after the next one, as it stands. The pieces before it are
    // passed over unread.
    std::string_view piece(int index);

private:
    void skipSeparators();
    std::optional<std::string_view> nextPiece();
    std::string_view present(const std::optional<std::string_view>& piece) const;

    std::string_view line;
    std::size_t position = 0;
    int index = 0;  // of the next piece
};

// A line of a database file, with the pieces that name its song.
struct NamedLine {
    std::string_view line;
    std::string_view artist;
    std::string_view songName;
};

// The non-empty lines of a database file's text with their names, in order, the text read once:
// a removal reads every line of the database. A line without its artist or song name raises the
// toolkit's index error of its split when it is reached, as indexing that split would.
class NamedLineReader {
public:
    explicit NamedLineReader(std::string_view text);

    // The next line; nothing after the last.
    std::optional<NamedLine> next();

private:
    std::string_view text;
    // A bit for each byte of the text that is a separator, and for each that ends a line.
    std::vector<std::uint64_t> separators;
    std::vector<std::uint64_t> lineEnds;
    // Where the next line begins, and the separators not yet read: `unread` of the word of that
    // index, and all of the words after it.
    std::size_t nextLine = 0;
    std::size_t word = 0;
    std::uint64_t unread = 0;
};

// The database file of a key: "Tunory/database/", the key in decimal, ".txt".
std::string getKeyPath(int key);

// True when the name is that of a key's file in the database folder.
bool isKeyFile(const std::string& name);

// The database file that holds the pairs of (f1, f2, timeDelta).
std::string getPath(int f1, int f2, int timeDelta);

// Saves every pair, with one append per database file: each file ends up with the bytes that
// saving the pairs one by one, in the order given, leaves. The files are appended to in the order
// of their first pairs, under the database's exclusive lock. All or nothing: a save that fails
// raises its error once every file is back as it was, and one killed part way is undone by the
// next program that locks the database. A failed append raises "database file cannot be written:
// ", the path and the reason.
void saveAll(const Vector<Songpair>& pairs);

// Raises at once the error that saving into the database folder would raise later because the
// database cannot be written: its lock, its journal's folder or the folder itself refused. For
// enrolment, before it records.
void checkDatabaseIsWritable();

// The database's exclusive lock, once an enrolment or a removal killed part way is set right;
// none while there is no database folder. A writer that has to wait says so on standard error
// first.
std::optional<FileLock> lockDatabaseForWriting();

// The database's shared lock, likewise: no write is then half done while it is held. A database
// that this process may only read, and that has no lock file, is read without a lock: no writer
// has taken one there yet.
std::optional<FileLock> lockDatabaseForReading();

// Sets right an enrolment or a removal killed part way, if one was: for a command that uses the
// database only later, as enrolment does after recording (the two locks above do it by
// themselves).
void recoverDatabase();

// A removal's rewrite of database files, all or nothing, under the exclusive lock. Each file's new
// text goes to a temporary file beside it as it is staged; commit puts them all on the disk, lists
// them in the removal's journal, and only then renames them over the old files. Killed or failing
// before the journal is written, the rewrite leaves every file as it was and, after the next lock,
// no temporary file; after it, the next lock finishes the renames.
class DatabaseRewrite {
public:
    // Deletes the temporary files that a removal killed part way left, and notes which keys have
    // a file.
    explicit DatabaseRewrite(const FileLock& exclusiveLock);
    // Unless committed: deletes what was staged, and the journal.
    ~DatabaseRewrite();
    DatabaseRewrite(const DatabaseRewrite&) = delete;
    DatabaseRewrite& operator=(const DatabaseRewrite&) = delete;

    // The key's file is to hold exactly the text; it stays as it is until commit. A failure
    // raises "database file cannot be written: ", the path and the reason.
    void stage(int key, const std::string& text);

    // Every staged file takes its new text; a failure raises its error.
    void commit();

    // Whether the folder had an entry for the key's file when the rewrite began: under the
    // exclusive lock, nothing adds or takes away one but the rewrite itself.
    bool hasFile(int key) const;

private:
    std::vector<bool> filed;
    // The staged temporary files, by name in the database folder.
    std::vector<std::string> staged;
    bool journalled = false;
    bool committed = false;
};

// The lookup.

// Every stored pair with exactly these three numbers, in file order; empty when the key has no
// file. The caller owns the objects, and hands them to a LookupPairs at once. A malformed line or
// an unreadable file raises the toolkit's error and leaves no object behind.
Vector<Songpair*> getVotes(int f1, int f2, int timeDelta);

// The one owner of the pairs that a lookup hands out: it deletes every object it holds when it
// goes out of scope, also when the code that reads them throws.
class LookupPairs {
public:
    LookupPairs() = default;
    explicit LookupPairs(Vector<Songpair*> pairs);
    ~LookupPairs();
    LookupPairs(const LookupPairs&) = delete;
    LookupPairs& operator=(const LookupPairs&) = delete;

    // Takes the object over; when adding it fails, the object is deleted all the same.
    void add(std::unique_ptr<Songpair> pair);

    // Hands every object over to the caller, leaving this owner empty.
    Vector<Songpair*> release();

    int size() const { return pairs.size(); }
    auto begin() const { return pairs.begin(); }
    auto end() const { return pairs.end(); }

private:
    Vector<Songpair*> pairs;
};

#endif
