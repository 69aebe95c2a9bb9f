// This file contains the stored peak pair and its key, the fingerprint database of text files
// that holds the pairs (the line format, saving, the lock and the journal), and the lookup of the
// pairs of one key together with the owner of what it hands out.
//
// The database is the folder "Tunory/database/" in the working directory, one file per pair key
// named KEY.txt. A file holds one line per stored pair, "f1,f2,timeDelta,endTime,artist,songName",
// lines separated by a single "\n" with none after the last. These bytes are read back by every
// version of the program, so they never change.
//
// One writer at a time: an enrolment's save and a removal hold the folder's exclusive lock while
// they write, and a recognition holds the shared one while it looks pairs up. A save first lists
// in a journal beside the folder every file it is about to append to, with its length before, so
// that a save that fails or is killed can be undone to the byte.
#ifndef QUIVEL_SONGPAIR_H
#define QUIVEL_SONGPAIR_H

#include "toolkit/collections.h"
#include "toolkit/files.h"

#include <memory>
#include <string>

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

// The database files: where they are, the line format, saving, the lock and the journal.

// The folder of the database files, relative to the working directory.
inline const std::string databaseFolder = "Tunory/database/";

// The line format. Readers drop the empty pieces between separators, so the artist and the song
// name are pieces 4 and 5 of a line only while neither is empty nor holds a comma.
inline constexpr char lineSeparator[] = "\n";
inline constexpr char fieldSeparator[] = ",";
constexpr int artistPiece = 4;
constexpr int songNamePiece = 5;

// The database file of a key: "Tunory/database/", the key in decimal, ".txt".
std::string getKeyPath(int key);

// True when the name is that of a key's file in the database folder.
bool isKeyFile(const std::string& name);

// The database file that holds the pairs of (f1, f2, timeDelta).
std::string getPath(int f1, int f2, int timeDelta);

// Raises "database file cannot be written: " and the path: how every write to the database that
// fails is reported.
[[noreturn]] void reportUnwritableFile(const std::string& path);

// Replaces a database file whole with the text; a failure raises reportUnwritableFile's error.
void replaceDatabaseFile(const std::string& path, const std::string& text);

// Saves every pair, with one append per database file: each file ends up with the bytes that
// saving the pairs one by one, in the order given, leaves. The files are appended to in the order
// of their first pairs, under the database's exclusive lock. All or nothing: the first append
// that fails raises its error once every file is back as it was, and a save killed part way is
// undone by the next program that opens the database.
void saveAll(const Vector<Songpair>& pairs);

// The database's exclusive lock, once any save that was killed part way is undone; none while
// there is no database folder. A writer that has to wait says so on standard error first.
FolderLock lockDatabaseForWriting();

// The database's shared lock, likewise: no save is then half done while it is held.
FolderLock lockDatabaseForReading();

// Undoes a save that was killed part way, if one was: for a command that uses the database only
// later, as enrolment does after recording (the two locks above recover by themselves).
void recoverDatabase();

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
