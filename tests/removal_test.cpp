/*
 * Checks removeSong, which takes the lines of one song out of the database files with keys 0 to
 * 99999. Its changes are meant to happen together or not at all: new texts are staged in temporary
 * files beside the old ones, a journal names them, and renames put them in place. After a removal
 * is killed, the next database lock reads the journal and either finishes the renames or discards
 * the staged files. Paths are relative, so each test first prepares its own working folder.
 */
#include "util.h"

#include "support/captured_output.h"
#include "support/database_folder.h"
#include "support/error_message.h"
#include "support/file_size_limit.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <ctime>
#include <filesystem>
#include <iostream>
#include <map>
#include <optional>
#include <string>

namespace {

namespace fs = std::filesystem;

std::string file(int key) {
    return "Tunory/database/" + std::to_string(key) + ".txt";
}

// Hides the progress numbers on standard output; notes on std::cerr still pass through, for a test
// to capture.
void removeQuietly(const std::string& artist, const std::string& songName) {
    CapturedOutput quiet;
    removeSong(artist, songName);
}

TEST(RemoveSongTest, KeepsEveryOtherLineInOrderInEachFileOfTheKeyRange) {
    DatabaseFolder database;
    // A line goes only when artist and song both match, in whatever case: the third goes, while
    // another song by Abba and a Song by Other stay. The kept lines are joined by newlines, with
    // none at the end.
    writeFile(
        file(0),
        "1,2,30,40,Abba,Song\n1,2,30,41,Other,Tune\n3,4,30,50,ABBA,SONG\n3,4,30,51,Abba,Different\n"
        "3,4,30,52,Other,Song");
    writeFile(file(99999), "1,2,30,40,abba,song");
    // Holds no line of the song but is rewritten all the same, since dropping its blank lines
    // changes its text.
    writeFile(file(500), "\n1,2,30,40,A,B\n\n\n1,2,30,41,C,D\n");
    // One past the last key, so even a matching line stays.
    writeFile(file(100000), "1,2,30,40,Abba,Song\n");
    removeQuietly("abba", "song");
    EXPECT_EQ(database.files(),
              (std::map<std::string, std::string>{
                  {"0.txt", "1,2,30,41,Other,Tune\n3,4,30,51,Abba,Different\n3,4,30,52,Other,Song"},
                  {"99999.txt", ""},                            // emptied, and kept
                  {"500.txt", "1,2,30,40,A,B\n1,2,30,41,C,D"},  // rewritten without blank lines
                  {"100000.txt", "1,2,30,40,Abba,Song\n"},      // no key of the walk
              }));
}

TEST(RemoveSongTest, FoldsTheCaseOfAToZOnly) {
    struct Case {
        const char* stored;
        const char* given;
        bool removed;
    };
    // The first three refused pairs would match if the bit 0x20 were ignored in every byte: the
    // accented letters end in 0x89 and 0xA9, and the last pair of signs is 0x40 and 0x60. Spaces
    // are compared as they stand.
    const Case cases[] = {
        {"MiXeD", "mIxEd", true},
        {"\xC3\x89mile", "\xC3\xA9mile", false},  // É and é differ outside A-Z
        {"[x]", "{x}", false},                    // 0x5B and 0x7B differ by the case bit
        {"@x", "`x", false},
        {"a b", "a  b", false},
    };
    for (const auto& c : cases) {
        DatabaseFolder database;
        const std::string line = std::string("1,2,30,40,") + c.stored + "," + c.stored;
        writeFile(file(7), line);
        removeQuietly(c.given, c.given);
        EXPECT_EQ(contentOf(file(7)), c.removed ? "" : line) << c.stored << " / " << c.given;
    }
}

TEST(RemoveSongTest, WorksOnTheDatabaseInTheWorkingDirectory) {
    TemporaryFolder root;
    fs::create_directories(root.path() / "Tunory/database");
    // This database lies below the other one, so a removal that also searched parent folders would
    // change both.
    fs::create_directories(root.path() / "work/Tunory/database");
    const std::string line = "1,2,30,40,A,S";
    writeFile(root.path() / "Tunory/database/7.txt", line);
    writeFile(root.path() / "work/Tunory/database/7.txt", line);
    {
        WorkingDirectory here(root.path() / "work");
        removeQuietly("A", "S");
    }
    EXPECT_EQ(contentOf(root.path() / "work/Tunory/database/7.txt"), "");
    EXPECT_EQ(contentOf(root.path() / "Tunory/database/7.txt"), line)
        << "the folder above is another database";
}

TEST(RemoveSongTest, SaysSoWhenItTakesOutNothing) {
    const auto expectNote = [](const std::string& note) {
        CapturedOutput captured(std::cerr);
        removeQuietly("A", "S");
        EXPECT_EQ(captured.text(), note);
    };
    {
        SCOPED_TRACE("no line of the song");
        DatabaseFolder database;
        // Each line matches only one of the two names, and a removal needs both on the same line.
        writeFile(file(7), "1,2,30,40,A,Other\n1,2,30,40,B,S");
        expectNote("Nothing removed: no song \"S\" by \"A\" in the database.\n");
    }
    {
        SCOPED_TRACE("no database folder");
        DatabaseFolder database(DatabaseFolder::withoutFolder);
        expectNote(
            "Nothing removed: there is no database (Tunory/database/) in the working folder.\n");
    }
    {
        SCOPED_TRACE("a removal that took a line out");
        DatabaseFolder database;
        writeFile(file(7), "1,2,30,40,A,S");
        expectNote("");
    }
}

TEST(RemoveSongTest, DeletesTheTemporaryFilesOfAKilledRemovalAndNothingElse) {
    DatabaseFolder database;
    writeFile(file(7), "1,2,30,40,B,T");
    // The first three names have a key, .txt.tmp and two numbers, and go even though this removal
    // takes no line out. The key must look as an int prints: -3 passes, 007 does not.
    for (const char* name : {"7.txt.tmp.4242.0", "100.txt.tmp.1.17", "-3.txt.tmp.9.9",
                             "7.txt.tmp.x", "notes.txt.tmp.1.2", "007.txt.tmp.1.2"}) {
        writeFile(std::string(DatabaseFolder::folder) + "/" + name, "half");
    }
    removeQuietly("A", "S");
    EXPECT_EQ(database.files(), (std::map<std::string, std::string>{{"7.txt", "1,2,30,40,B,T"},
                                                                    {"7.txt.tmp.x", "half"},
                                                                    {"notes.txt.tmp.1.2", "half"},
                                                                    {"007.txt.tmp.1.2", "half"}}));
}

TEST(RemoveSongTest, PrintsEveryHundredthKeyAlsoWithoutAFolder) {
    DatabaseFolder database(DatabaseFolder::withoutFolder);
    std::string expected;
    // 1000 lines, from 0 to 99900.
    for (int key = 0; key < 100000; key += 100) expected += std::to_string(key) + "\n";
    CapturedOutput output;
    removeSong("A", "S");
    EXPECT_EQ(output.text(), expected);
    EXPECT_FALSE(fs::exists("Tunory"));
}

TEST(RemoveSongTest, AFailureLeavesEveryFileAsItWasAndNoTemporaryFile) {
    // 10 + 100 + 2 = 112 bytes, more than the 50 the second case allows. This line is kept when
    // the one before it is removed, so the new text cannot be written.
    const std::string bigLine = "1,2,30,41," + std::string(100, 'B') + ",S";
    struct Case {
        const char* what;
        std::string failing;  // the content of 2.txt
        std::string message;
        rlim_t sizeLimit;
    };
    // The empty artist vanishes when the line is split: five fields remain, at indexes 0 to 4, and
    // reading the song name at index 5 throws.
    const Case cases[] = {
        {"a line without its song name", "1,2,30,40,,S",
         "Vector::operator []: index of 5 is outside of valid range [0..4]", RLIM_INFINITY},
        {"a rewrite that cannot be written, as on a full disk", "1,2,30,40,A,S\n" + bigLine,
         "database file cannot be written: " + file(2) + ": File too large", 50},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        DatabaseFolder database;
        // Files 1 and 3 hold the song on either side of the failing key, so in rising or falling
        // order a good file is handled before the failure and has to stay unchanged.
        writeFile(file(1), "1,2,30,40,A,S\n");
        writeFile(file(2), c.failing);
        writeFile(file(3), "1,2,30,40,A,S\n");
        const auto before = database.files();
        EXPECT_EQ(messageOf([&] {
                      FileSizeLimit limit(c.sizeLimit);
                      removeQuietly("A", "S");
                  }),
                  c.message);
        EXPECT_EQ(database.files(), before);
        // The journal lies outside the folder that files() lists, so it needs its own check.
        EXPECT_FALSE(fs::exists("Tunory/removal.journal"));
    }
}

// What identifies a file's bytes on the disk: a rewrite changes the first, a write the second.
std::pair<ino_t, std::timespec> identityOf(const std::string& path) {
    struct stat info {};
    ::stat(path.c_str(), &info);
    return {info.st_ino, info.st_mtim};
}

bool sameIdentity(const std::pair<ino_t, std::timespec>& a,
                  const std::pair<ino_t, std::timespec>& b) {
    // timespec has no equality operator, so its two fields are compared.
    return a.first == b.first && a.second.tv_sec == b.second.tv_sec &&
           a.second.tv_nsec == b.second.tv_nsec;
}

TEST(RemoveSongTest, TouchesOnlyTheFilesThatHoldLinesOfTheSong) {
    DatabaseFolder database;
    writeFile(file(1), "1,2,30,40,A,S\n1,2,30,41,B,T\n5,6,30,7,B,Tune\n1,2,30,42,A,S");
    writeFile(file(2), "1,2,30,40,B,T\n1,2,30,41,A,Other");
    writeFile(file(3), "1,2,30,40,A,S");
    writeFile(file(4), "");
    const auto before = database.files();
    std::map<int, std::pair<ino_t, std::timespec>> identities;
    // Taken before any removal, because equal contents alone would not reveal a file that was
    // rewritten with the same text.
    for (int key : {1, 2, 3, 4}) identities[key] = identityOf(file(key));

    {
        SCOPED_TRACE("a song that is not there");
        // Lines in 1.txt and 3.txt have this song name but another artist.
        removeQuietly("Nobody", "S");
        EXPECT_EQ(database.files(), before);
        for (int key : {1, 2, 3, 4})
            EXPECT_TRUE(sameIdentity(identityOf(file(key)), identities[key])) << key;
    }
    SCOPED_TRACE("a song that is there");
    removeQuietly("a", "s");
    EXPECT_EQ(database.files(),
              (std::map<std::string, std::string>{{"1.txt", "1,2,30,41,B,T\n5,6,30,7,B,Tune"},
                                                  {"2.txt", before.at("2.txt")},
                                                  {"3.txt", ""},
                                                  {"4.txt", ""}}));
    for (int key : {2, 4}) EXPECT_TRUE(sameIdentity(identityOf(file(key)), identities[key])) << key;
    EXPECT_FALSE(fs::exists("Tunory/removal.journal"));
}

// As a removal killed part way leaves the folder: its journal, and the new texts of 1.txt and
// 2.txt staged beside them.
class KilledRemovalTest : public ::testing::Test {
protected:
    // The database member is constructed before SetUp runs, so these writes land in its folder.
    // The old texts of 1.txt and 2.txt still hold the song; 3.txt does not, and has nothing
    // staged.
    void SetUp() override {
        writeFile(file(1), "1,2,30,40,A,S\n1,2,30,41,B,T");
        writeFile(file(2), "1,2,30,40,A,S");
        writeFile(file(3), "1,2,30,40,B,T");
        writeFile(staged(1), "1,2,30,41,B,T");
        writeFile(staged(2), "");
    }
    static std::string staged(int key) { return file(key) + ".tmp.4242." + std::to_string(key); }
    static std::string stagedName(int key) { return fs::path(staged(key)).filename().string(); }

    // Takes the shared lock, as a recognition does, and gives what it said.
    static std::string lockAsARecognition() {
        CapturedOutput note(std::cerr);
        // Taking the lock is what repairs the folder. The lock object ends with this function, so
        // a second call takes the lock afresh.
        const std::optional<FileLock> reading = lockDatabaseForReading();
        return note.text();
    }

    DatabaseFolder database;
};

TEST_F(KilledRemovalTest, AfterItsJournalIsCompleteTheNextLockFinishesIt) {
    // With both names the journal is complete. The staged file of 2.txt is renamed away below, so
    // finishing has to accept a listed file that is already gone.
    writeFile("Tunory/removal.journal", stagedName(1) + "\n" + stagedName(2) + "\n");
    // Killed after the first rename.
    fs::rename(staged(2), file(2));
    EXPECT_EQ(lockAsARecognition(), "A removal that did not finish was finished.\n");
    EXPECT_EQ(database.files(),
              (std::map<std::string, std::string>{
                  {"1.txt", "1,2,30,41,B,T"}, {"2.txt", ""}, {"3.txt", "1,2,30,40,B,T"}}));
    EXPECT_FALSE(fs::exists("Tunory/removal.journal"));
    EXPECT_EQ(lockAsARecognition(), "") << "only once";
}

TEST_F(KilledRemovalTest, BeforeItsJournalIsCompleteTheNextLockLeavesEveryFileAsItWas) {
    // An empty journal names nothing to finish, so the old texts stand and both staged files are
    // deleted.
    writeFile("Tunory/removal.journal", "");
    const auto before = database.files();
    EXPECT_EQ(lockAsARecognition(), "A removal that did not finish was undone.\n");
    auto expected = before;
    expected.erase(stagedName(1));
    expected.erase(stagedName(2));
    EXPECT_EQ(database.files(), expected);
    EXPECT_FALSE(fs::exists("Tunory/removal.journal"));
}

TEST_F(KilledRemovalTest, AJournalLineThatCannotBeReadRaisesTheJournalsMessage) {
    // In turn: no temporary part, one number instead of two, no key, and a key with leading zeros.
    // Such a journal raises an error; it is not taken for an unfinished one and undone.
    for (const char* journal : {"1.txt", "1.txt.tmp.4242", "notes.tmp.1.2", "007.txt.tmp.1.2"}) {
        writeFile("Tunory/removal.journal", journal);
        EXPECT_EQ(messageOf([] { lockAsARecognition(); }),
                  "database journal cannot be read: Tunory/removal.journal")
            << journal;
    }
}

}  // namespace
