/*
 * Checks how triples of f1, f2 and a time delta are keyed, stored and looked up in the text files
 * under Tunory/database. The key of a triple names a file and each pair is one comma-separated
 * line in it, so triples that share a key share a file and a lookup has to compare all three
 * numbers. Paths are relative, so a test that touches files keeps a DatabaseFolder alive while it
 * does. Saving many pairs must leave the bytes that single saves leave, or on failure none, with a
 * journal from which an unfinished save is undone.
 */
#include "songpair.h"

#include "toolkit/strings.h"

#include "support/captured_output.h"
#include "support/database_folder.h"
#include "support/error_message.h"
#include "support/file_size_limit.h"
#include "support/other_user.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <climits>
#include <filesystem>
#include <functional>
#include <iostream>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// (1, 2, 30), (32, 1, 30) and (50, 30, 30), (19, 31, 30) share a key each.
const std::string file28893 = "Tunory/database/28893.txt";
const std::string file29810 = "Tunory/database/29810.txt";

// The cases fit (f1 + 31·f2 + 961·timeDelta) % 100000. For (1, 2, 30) that is 1 + 62 + 28830 =
// 28893, and 32 + 31 + 28830 for (32, 1, 30) is the same. Keys name the stored files, so a changed
// formula would leave existing lines where no lookup finds them.
TEST(HashTimesTest, KeysOfTheTriples) {
    struct Case {
        int f1, f2, timeDelta, key;
    };
    // A C++ remainder takes the sign of the dividend, hence the negative keys. INT_MAX + 31
    // overflows int, so the last case holds only if the sum is formed in a way that wraps, which
    // plain signed addition does not promise.
    const Case cases[] = {
        {0, 0, 30, 28830},      // the smallest key the program forms
        {511, 511, 87, 99959},  // the largest sum below the modulus is its own key
        {511, 511, 88, 920},    // 100920 less the modulus
        {50, 30, 30, 29810},    // 50 + 31·30 ...
        {19, 31, 30, 29810},    // ... equals 19 + 31·31
        {-1, 0, 0, -1},         // a negative sum keeps its sign
        {0, 0, -30, -28830},
        {INT_MAX, 1, 0, -83618},  // the sum wraps to -2147483618 before the remainder
    };
    for (const auto& c : cases) {
        EXPECT_EQ(hashTimes(c.f1, c.f2, c.timeDelta), c.key)
            << c.f1 << ", " << c.f2 << ", " << c.timeDelta;
    }
}

TEST(GetPathTest, NamesTheFileOfTheKeyInDecimal) {
    EXPECT_EQ(getPath(511, 511, 88), "Tunory/database/920.txt");
    EXPECT_EQ(getPath(-1, 0, 0), "Tunory/database/-1.txt");
    EXPECT_EQ(getPath(1, 2, 30), file28893);
}

TEST(SongpairTest, TitleIsSongNameByArtist) {
    EXPECT_EQ(Songpair(1, 2, 30, 40, "X", "Y").getTitle(), "Y by X");
    EXPECT_EQ(Songpair(1, 2, 30, 40, "", "Y").getTitle(), "Y by ");
}

// Fixes the file format byte for byte. The line end goes before a line, not after it, and a new
// file gets none, so a saved file ends in the middle of its last line as far as line ends go.
TEST(SaveTest, WritesTheDatabaseBytes) {
    DatabaseFolder database;
    Songpair(1, 2, 30, 40, "X", "Y").save();
    EXPECT_EQ(contentOf(file28893), "1,2,30,40,X,Y") << "a new file's line has no line end";

    Songpair(32, 1, 30, 50, "X", "Y").save();
    EXPECT_EQ(contentOf(file28893), "1,2,30,40,X,Y\n32,1,30,50,X,Y") << "another triple of the key";

    // The comma inside the artist goes out unescaped, so splitting this line at commas gives seven
    // pieces instead of six.
    Songpair(-1, 0, 0, -5, " A, B", "C ").save();
    EXPECT_EQ(contentOf("Tunory/database/-1.txt"), "-1,0,0,-5, A, B,C ")
        << "signs and names as given";

    // What counts is that the file exists, not that it holds anything. A lookup skips the blank
    // first line this leaves.
    writeFile(file29810, "");
    Songpair(50, 30, 30, 7, "X", "Y").save();
    EXPECT_EQ(contentOf(file29810), "\n50,30,30,7,X,Y")
        << "an existing empty file gets the line end first";
}

TEST(SaveTest, AFailedAppendRaisesAnErrorNamingTheFile) {
    DatabaseFolder database(DatabaseFolder::withoutFolder);
    ASSERT_EQ(messageOf([] { Songpair(1, 2, 30, 40, "X", "Y").save(); }),
              "database file cannot be written: " + file28893 + ": No such file or directory");
    EXPECT_FALSE(fs::exists("Tunory"));
}

// Runs the same pairs from the same starting files through save() one at a time and through
// saveAll() at once. However saveAll orders its writes, the lines within each file must keep the
// order of the pairs.
TEST(SaveAllTest, LeavesTheBytesOfSavingOneByOne) {
    // Keys shared and not, files missing, empty and holding lines, in an interleaved order.
    const Vector<Songpair> pairs = {
        Songpair(1, 2, 30, 40, "a", "s"),     Songpair(50, 30, 30, 41, "a", "s"),
        Songpair(32, 1, 30, 42, "b", "t"),    Songpair(0, 0, 30, 43, "a", "s"),
        Songpair(19, 31, 30, 44, "b", "t"),   Songpair(1, 2, 30, 45, "a", "s"),
        Songpair(511, 511, 88, 46, "c", "u"),
    };
    auto seed = []() {
        writeFile(file29810, "");
        writeFile("Tunory/database/920.txt", "9,9,9,9,old,line\n");
    };

    std::map<std::string, std::string> oneByOne;
    {
        DatabaseFolder database;
        seed();
        for (const Songpair& pair : pairs) pair.save();
        oneByOne = database.files();
    }
    DatabaseFolder database;
    seed();
    saveAll(pairs);
    EXPECT_EQ(database.files(), oneByOne);
    // The seven pairs fall on four keys: 28893, 29810, 28830 and 920. The count also keeps two
    // empty maps from passing as equal.
    EXPECT_EQ(oneByOne.size(), 4u);
}

// saveAll is all or nothing. When one file refuses its append, files already appended to get their
// old content back, files it created disappear, and the journal is gone by the time the caller
// sees the error.
TEST(SaveAllTest, AFailedAppendLeavesEveryFileAsItWasAndNamesTheFile) {
    const std::string longName(40, 'n');
    struct Case {
        const char* what;
        std::function<void()> plant;
        std::string message;
        rlim_t sizeLimit;
    };
    // In the second case 28893.txt starts with 34 bytes and its append needs 53: a line end, 12
    // bytes up to the comma after the artist, and the 40 of longName. That would make 87, so the
    // limit of 60 cuts the write off after 26 bytes.
    const Case cases[] = {
        // A folder where a file belongs: it exists, and appending to it fails.
        {"a folder at the second file", [] { fs::create_directory(file29810); },
         file29810 + ": Is a directory", RLIM_INFINITY},
        // 28893.txt reaches the limit part way through its append, which would leave half a line.
        {"an append cut short", [] {}, file28893 + ": File too large", 60},
    };
    for (const auto& c : cases) {
        DatabaseFolder database;
        writeFile(file28893, "9,9,9,9,old,line\n1,2,30,1,old,line");
        c.plant();
        const Vector<Songpair> pairs = {
            Songpair(0, 0, 30, 43, "a", "s"),       // 28830.txt, created
            Songpair(50, 30, 30, 41, "a", "s"),     // 29810.txt
            Songpair(1, 2, 30, 40, "a", longName),  // 28893.txt, which holds lines
            Songpair(0, 0, 30, 44, "a", "s"),       // 28830.txt again
            Songpair(511, 511, 88, 46, "a", "s"),   // 920.txt, after the failing file
        };
        const auto before = database.files();
        EXPECT_EQ(messageOf([&] {
                      // The limit lives inside the lambda, so it covers saveAll alone and ends as
                      // the error leaves, before the files are compared.
                      FileSizeLimit limit(c.sizeLimit);
                      saveAll(pairs);
                  }),
                  "database file cannot be written: " + c.message)
            << c.what;
        EXPECT_EQ(database.files(), before) << c.what;
        EXPECT_FALSE(fs::exists("Tunory/database.journal")) << c.what;
    }
}

// A journal line holds a key and the length its file had before the save, or -1 if there was no
// file. Undoing cuts 28893.txt back to 17 bytes, the length of "1,2,30,1,old,line", deletes
// 28830.txt and leaves 29810.txt empty.
TEST(SaveAllTest, AJournalLeftByAKilledSaveIsUndoneByTheNextLock) {
    DatabaseFolder database;
    writeFile(file28893, "1,2,30,1,old,line");
    writeFile(file29810, "");
    // As a save killed part way leaves it: its journal, 28893.txt appended to and cut off in the
    // middle of a line, 28830.txt created, 29810.txt not reached yet.
    writeFile("Tunory/database.journal", "28893,17\n28830,-1\n29810,0\n");
    writeFile(file28893, "1,2,30,1,old,line\n1,2,30,40,a,s\n1,2");
    writeFile("Tunory/database/28830.txt", "0,0,30,43,a,s");
    CapturedOutput note(std::cerr);
    {
        // Taking the lock runs the recovery even for a reader, so a lookup does not meet half a
        // save.
        const std::optional<FileLock> reading = lockDatabaseForReading();
        EXPECT_TRUE(reading && reading->held());
    }
    EXPECT_EQ(database.files(), (std::map<std::string, std::string>{
                                    {"28893.txt", "1,2,30,1,old,line"}, {"29810.txt", ""}}));
    EXPECT_FALSE(fs::exists("Tunory/database.journal"));
    EXPECT_EQ(note.text(), "An enrolment that did not finish was undone.\n");

    recoverDatabase();
    EXPECT_EQ(note.text(), "An enrolment that did not finish was undone.\n") << "only once";
}

// A journal line must be exactly two whole numbers. These have one field, three fields, a letter,
// an empty length, a fraction, and a key above 99999, the largest a remainder by 100000 can be.
TEST(SaveAllTest, AJournalLineThatCannotBeReadRaisesTheJournalsMessage) {
    for (const char* journal : {"28893", "28893,17,4", "x,17", "28893,", "28893,1.5", "100000,3"}) {
        DatabaseFolder database;
        writeFile("Tunory/database.journal", journal);
        EXPECT_EQ(messageOf([] { recoverDatabase(); }),
                  "database journal cannot be read: Tunory/database.journal")
            << journal;
    }
}

// Before anything is recorded: what a save would meet later, in the order it meets it. The modes
// refuse the owner too, so the outcome is the same for this user and for the one that root
// becomes.
TEST(CheckDatabaseIsWritableTest, RaisesTheErrorASaveWouldRaiseWithItsReason) {
    const std::string denied = ": Permission denied";
    constexpr int noLockFile = -1;
    struct Case {
        const char* what;
        mode_t home;  // of Tunory/
        mode_t folder;
        int lockFile;  // its mode
        std::string outcome;
    };
    // Each failing case blocks one step and leaves the earlier ones open. With Tunory/ at 0555 a
    // missing lock file cannot be created, so locking fails; with a 0666 lock file already there,
    // locking works and the journal is the first thing refused.
    const Case cases[] = {
        {"writable", 0777, 0777, noLockFile, "writable"},
        {"no lock file, and none can be made", 0555, 0777, noLockFile,
         "cannot lock Tunory/database.lock" + denied},
        {"a lock file that may only be read", 0777, 0777, 0444,
         "cannot lock Tunory/database.lock" + denied},
        {"no place for the journal", 0555, 0777, 0666,
         "database journal cannot be written: Tunory/database.journal" + denied},
        {"a folder that cannot be written", 0777, 0555, noLockFile,
         "database folder cannot be written: Tunory/database/" + denied},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        DatabaseFolder database;
        if (c.lockFile != noLockFile) {
            writeFile("Tunory/database.lock", "");
            fs::permissions("Tunory/database.lock", fs::perms(c.lockFile));
        }
        // The other user has to pass through the current folder to reach Tunory/ at all.
        fs::permissions(fs::current_path(), fs::perms(0755));
        fs::permissions("Tunory", fs::perms(c.home));
        fs::permissions(DatabaseFolder::folder, fs::perms(c.folder));
        const std::string outcome = outcomeAsOtherUser([] {
            checkDatabaseIsWritable();
            return std::string("writable");
        });
        // Put back before DatabaseFolder ends, because an ordinary owner cannot delete entries
        // from a folder at mode 0555.
        fs::permissions("Tunory", fs::perms(0755));
        fs::permissions(DatabaseFolder::folder, fs::perms(0755));
        EXPECT_EQ(outcome, c.outcome);
    }
}

// Lines of up to a few words, and texts across many words, drawn from the bytes that matter.
TEST(NamedLineReaderTest, GivesTheLinesAndNamesThatSplittingGives) {
    std::mt19937 random(2024);
    const char bytes[] = {'a', 'b', ',', ',', '\n'};
    for (int round = 0; round < 3000; ++round) {
        std::string text;
        const std::size_t length = random() % 200;
        for (std::size_t i = 0; i < length; ++i) text += bytes[random() % sizeof bytes];
        SCOPED_TRACE(testing::Message() << "text \"" << text << "\"");

        // What stringSplit and the indexing of its pieces give, up to the first short line.
        const std::string noError = messageOf([] {});
        std::vector<std::string> expected;
        std::string expectedFailure = noError;
        for (const std::string& line : stringSplit(text, "\n")) {
            const Vector<std::string> pieces = stringSplit(line, ",");
            // The artist is indexed first, so a line short of both pieces reports the artist's
            // index, and the reader has to do the same.
            expectedFailure = messageOf([&] {
                static_cast<void>(pieces[artistPiece]);
                static_cast<void>(pieces[songNamePiece]);
            });
            // The reader stops at the line it throws for, so the expected lines end there too.
            if (expectedFailure != noError) break;
            expected.push_back(line + " | " + pieces[artistPiece] + " | " + pieces[songNamePiece]);
        }
        std::vector<std::string> read;
        NamedLineReader reader(text);
        const std::string failure = messageOf([&] {
            while (const auto named = reader.next()) {
                read.push_back(std::string(named->line) + " | " + std::string(named->artist) +
                               " | " + std::string(named->songName));
            }
        });
        ASSERT_EQ(read, expected);
        ASSERT_EQ(failure, expectedFailure);
    }
}

struct Stored {
    int endTime;
    std::string title;
    bool operator==(const Stored&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Stored& s) {
    return out << "{" << s.endTime << ", \"" << s.title << "\"}";
}

// Looks (50, 30, 30) up in a database whose file for the key holds the bytes given.
std::vector<Stored> lookUp(const std::string& file) {
    // The path is relative, so the caller must hold a DatabaseFolder.
    writeFile(file29810, file);
    std::vector<Stored> result;
    const LookupPairs pairs(getVotes(50, 30, 30));
    for (const Songpair* pair : pairs) {
        EXPECT_EQ(pair->getF1(), 50);
        EXPECT_EQ(pair->getF2(), 30);
        EXPECT_EQ(pair->getTimeDelta(), 30);
        result.push_back({pair->getEndTime(), pair->getTitle()});
    }
    return result;
}

// Numbers are compared by value after conversion, so "+50, 030,30" matches (50, 30, 30). Lines of
// another triple are passed over without an error.
TEST(GetVotesTest, ReadsTheMatchingLinesOfTheKeyFile) {
    struct Case {
        const char* what;
        std::string file;
        std::vector<Stored> expected;
    };
    // The names are the fifth and sixth pieces of a line. In "50,30,30,100,A, B,C" these are "A"
    // and " B", and the C is ignored. Lines end at the line feed alone, so a carriage return
    // before it stays as the last byte of the song name.
    const Case cases[] = {
        {"an empty file", "", {}},
        {"line feeds only", "\n\n\n", {}},
        {"another triple of the same key", "19,31,30,100,A,S", {}},
        {"two matches, in file order",
         "50,30,30,100,A,S\n50,30,30,200,B,T",
         {{100, "S by A"}, {200, "T by B"}}},
        {"blank lines and a final line end",
         "\n50,30,30,100,A,S\n\n\n19,31,30,1,B,T\n50,30,30,200,A,S\n",
         {{100, "S by A"}, {200, "S by A"}}},
        {"plus sign, blanks and leading zeros", "+50, 030,30,0300,A,S", {{300, "S by A"}}},
        {"a carriage return stays on the song name",
         "50,30,30,100,A,S\r\n19,31,30,1,B,T\r",
         {{100, "S\r by A"}}},
        {"an artist with a comma", "50,30,30,100,A, B,C", {{100, " B by A"}}},
        {"a seventh piece is ignored", "50,30,30,100,A,S,extra", {{100, "S by A"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        DatabaseFolder database;
        EXPECT_EQ(lookUp(c.file), c.expected) << c.what;
    }
}

// The first three pieces of a line are indexed and converted in turn, match or not, and the first
// step that fails sets the message. So "19,31" fails at index 2 although 19 already rules out a
// match. For a match the end column comes next, then the names.
TEST(GetVotesTest, AMalformedLineRaisesTheFirstFailingTest) {
    const std::string index = "Vector::operator []: index of ";
    struct Case {
        const char* what;
        std::string file;
        std::string message;
    };
    // Empty pieces are dropped before indexing. In "50,30,30,100,,S" the S therefore moves up to
    // the artist's place, index 4, and index 5 is missing. A lone carriage return is not empty, so
    // it is converted as a number and refused.
    const Case cases[] = {
        {"a blank line between carriage-return line ends", "50,30,30,100,A,S\r\n\r\n",
         "stringToInteger: Illegal integer format: \"\r\""},
        {"a letter in a line that cannot match", "19,3x,30,1,A,S",
         "stringToInteger: Illegal integer format: \"3x\""},
        {"a line of commas only", ",,,,", index + "0 is outside of valid range  (empty vector)"},
        {"one number alone", "50", index + "1 is outside of valid range [0]"},
        {"a bad piece is converted before the next is read", "x",
         "stringToInteger: Illegal integer format: \"x\""},
        {"a line of two pieces that cannot match", "19,31",
         index + "2 is outside of valid range [0..1]"},
        {"a match without its end column", "50,30,30",
         index + "3 is outside of valid range [0..2]"},
        {"a match's end column is converted before the names are read", "50,30,30,y",
         "stringToInteger: Illegal integer format: \"y\""},
        {"a match's end column beyond int", "50,30,30,2147483648,A,S",
         "stringToInteger: Illegal integer format: \"2147483648\""},
        {"a match with an empty artist", "50,30,30,100,,S",
         index + "5 is outside of valid range [0..4]"},
        {"a malformed line after matching lines",
         "50,30,30,100,A,S\n50,30,30,200,B,T\n50,30,30,x,C,U",
         "stringToInteger: Illegal integer format: \"x\""},
    };
    for (const auto& c : cases) {
        DatabaseFolder database;
        writeFile(file29810, c.file);
        // The error replaces the whole result, so matches read before the bad line are lost to the
        // caller.
        EXPECT_EQ(messageOf([] { const LookupPairs pairs(getVotes(50, 30, 30)); }), c.message)
            << c.what;
    }
}

// Something other than a regular file at the key's path must raise an error, not pass for a
// missing file, which gives an empty result. The unary plus turns both lambdas into function
// pointers of one type, as the braced list needs.
TEST(GetVotesTest, AKeyFileThatCannotBeReadRaisesTheOpenMessage) {
    // A FIFO would block a read until some writer came, which none ever does.
    for (auto plant :
         {+[] { fs::create_directory(file29810); }, +[] { ::mkfifo(file29810.c_str(), 0666); }}) {
        DatabaseFolder database;
        plant();
        EXPECT_EQ(messageOf([] { const LookupPairs pairs(getVotes(50, 30, 30)); }),
                  "input file not found or cannot be opened: " + file29810);
    }
}

// A key without a file means that nothing was stored under it, so it gives zero matches and no
// error, and looking must not create the file or its folder.
TEST(GetVotesTest, AMissingFileOrFolderGivesNothingAndCreatesNothing) {
    {
        DatabaseFolder database;
        EXPECT_EQ(getVotes(50, 30, 30).size(), 0);
        EXPECT_TRUE(database.files().empty());
    }
    DatabaseFolder database(DatabaseFolder::withoutFolder);
    EXPECT_EQ(getVotes(50, 30, 30).size(), 0);
    EXPECT_FALSE(fs::exists("Tunory"));
}

}  // namespace
