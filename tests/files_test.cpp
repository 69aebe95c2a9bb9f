/*
 * Tries the file functions on real files, each test in temporary folders of its own, and looks
 * both at what they return and at what is left on disk. Reading, looking and locking raise an
 * error with a message; writing, renaming and syncing give false or an empty name and leave the
 * reason in errno. Where a function works through a temporary file, the number of entries in the
 * folder shows that none stayed behind. Tests of permissions act as another user when root runs
 * them, because permissions do not stop root.
 */
#include "toolkit/files.h"

#include "support/error_message.h"
#include "support/other_user.h"
#include "support/temporary_folder.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <thread>

namespace {

namespace fs = std::filesystem;

TEST(FileExistsTest, SeesFilesAndFolders) {
    TemporaryFolder folder;
    EXPECT_TRUE(fileExists(folder.path().string()));
    EXPECT_FALSE(fileExists(folder / "missing.txt"));
    std::ofstream(folder / "here.txt") << "x";
    EXPECT_TRUE(fileExists(folder / "here.txt"));
}

TEST(FileExistsTest, IsFalseOnlyForWhatIsAbsentAndRaisesForAFailureToLook) {
    TemporaryFolder folder;
    std::ofstream(folder / "here.txt") << "x";
    // A file in the middle of a path gives another system error than a missing name, but it too
    // means that nothing is there. For lengths, -1 stands for absent, as 0 is the length of an
    // empty file.
    EXPECT_FALSE(fileExists(folder / "here.txt/below")) << "a file on the path";
    EXPECT_EQ(fileLength(folder / "here.txt"), 1);
    EXPECT_EQ(fileLength(folder / "missing.txt"), -1);
    // A loop of links fails to resolve even for root, which passes every permission.
    fs::create_symlink(folder / "b", folder / "a");
    fs::create_symlink(folder / "a", folder / "b");
    // The plus turns each lambda into a plain function pointer. Without it the two would have
    // different types and could not share one list.
    for (auto look : {+[](const std::string& path) { fileExists(path); },
                      +[](const std::string& path) { fileLength(path); }}) {
        EXPECT_EQ(messageOf([&] { look(folder / "a"); }),
                  "cannot look for " + folder / "a" + ": Too many levels of symbolic links");
    }
}

TEST(ReadEntireFileTest, GivesEveryByteUnchanged) {
    TemporaryFolder folder;
    // The length is given because the text contains a zero byte: built from the pointer alone, the
    // string would end after three of its six bytes.
    const std::string bytes("a\r\n\0b\n", 6);
    std::ofstream(folder / "f.txt", std::ios::binary) << bytes;
    EXPECT_EQ(readEntireFile(folder / "f.txt"), bytes);
}

TEST(ReadEntireFileTest, MissingFileOrFolderRaisesTheOpenMessage) {
    TemporaryFolder folder;
    ::mkfifo((folder / "fifo").c_str(), 0666);
    // The FIFO and the device would wait for a writer, or never end.
    for (const std::string& path : {folder / "missing.txt", folder.path().string(), folder / "fifo",
                                    std::string("/dev/zero")}) {
        EXPECT_EQ(messageOf([&] { readEntireFile(path); }),
                  "input file not found or cannot be opened: " + path)
            << path;
    }
}

TEST(WriteEntireFileTest, AppendCreatesThenAddsAtTheEnd) {
    TemporaryFolder folder;
    const std::string path = folder / "1.txt";
    EXPECT_TRUE(writeEntireFile(path, "first", true));
    // The newline belongs to the text of the caller; appending adds none by itself.
    EXPECT_TRUE(writeEntireFile(path, "\nsecond", true));
    EXPECT_EQ(contentOf(path), "first\nsecond");
}

TEST(WriteEntireFileTest, AppendRefusesAFifoWithoutWaitingForAReader) {
    TemporaryFolder folder;
    ::mkfifo((folder / "fifo").c_str(), 0666);
    // An ordinary open for writing waits until someone reads the FIFO, so a wrong implementation
    // would hang here and not merely fail.
    EXPECT_FALSE(writeEntireFile(folder / "fifo", "line", true));
}

TEST(WriteEntireFileTest, ReplaceLeavesExactlyTheTextAndNoTemporaryFile) {
    TemporaryFolder folder;
    const std::string path = folder / "1.txt";
    // Longer than "new", so that a rest of the old text would show if the file were overwritten in
    // place.
    std::ofstream(path) << "old content that is longer";
    EXPECT_TRUE(writeEntireFile(path, "new", false));
    EXPECT_EQ(contentOf(path), "new");
    EXPECT_TRUE(writeEntireFile(path, "", false));
    EXPECT_EQ(contentOf(path), "");
    EXPECT_EQ(entriesIn(folder.path()), 1);
}

TEST(WriteEntireFileTest, MissingFolderGivesFalseAndCreatesNothing) {
    TemporaryFolder folder;
    for (bool append : {true, false}) {
        SCOPED_TRACE(append ? "appending" : "replacing");
        // Both ways of writing must fail here, and neither may make the missing folder on the way.
        EXPECT_FALSE(writeEntireFile(folder / "absent/1.txt", "line", append));
        EXPECT_FALSE(fs::exists(folder / "absent"));
    }
    EXPECT_EQ(entriesIn(folder.path()), 0);
}

TEST(WriteEntireFileTest, DurableReplaceLeavesExactlyTheText) {
    TemporaryFolder folder;
    const std::string path = folder / "1.txt";
    std::ofstream(path) << "old";
    EXPECT_TRUE(writeEntireFileDurably(path, "new"));
    EXPECT_EQ(contentOf(path), "new");
    EXPECT_EQ(entriesIn(folder.path()), 1);
    EXPECT_FALSE(writeEntireFileDurably(folder / "absent/1.txt", "new"));
}

TEST(FileOfTemporaryTest, KnowsTheNamesThatReplaceGivesOnly) {
    // The form is a file name, ".tmp.", digits, a dot and digits. The empty answer means "not a
    // temporary file": a number is missing, is no number or is one too many, or no name stands in
    // front.
    const std::pair<std::string, std::string> cases[] = {
        {"7.txt.tmp.123.0", "7.txt"},
        {"-7.txt.tmp.1.22", "-7.txt"},
        {"7.txt", ""},
        {"7.txt.tmp.123", ""},
        {"7.txt.tmp.1.x", ""},
        {"7.txt.tmp..0", ""},
        {".tmp.1.2", ""},
        {"7.txt.tmp.1.2.3", ""},
    };
    for (const auto& [name, file] : cases) EXPECT_EQ(fileOfTemporary(name), file) << name;
}

TEST(TruncateAndDeleteTest, CutOnlyWhatIsLongerAndDeleteWhatIsThere) {
    TemporaryFolder folder;
    const std::string path = folder / "1.txt";
    std::ofstream(path) << "0123456789";
    EXPECT_TRUE(truncateFile(path, 4));
    EXPECT_EQ(contentOf(path), "0123");
    // The length is an upper bound. The file has 4 bytes by now, so a bound of 8 changes nothing
    // and still counts as success.
    EXPECT_TRUE(truncateFile(path, 8)) << "never lengthened";
    EXPECT_EQ(contentOf(path), "0123");
    EXPECT_TRUE(truncateFile(folder.path().string(), 0)) << "a folder is left alone";
    EXPECT_TRUE(deleteFile(path));
    EXPECT_TRUE(deleteFile(path)) << "nothing there any more";
    EXPECT_FALSE(fs::exists(path));
}

TEST(ListDirectoryTest, NamesEveryEntryOrRaises) {
    TemporaryFolder folder;
    std::ofstream(folder / "a") << "x";
    fs::create_directory(folder / "b");
    Vector<std::string> names = listDirectory(folder.path().string());
    // A folder lists its entries in no fixed order, so they are sorted before the comparison.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (Vector<std::string>{"a", "b"}));
    EXPECT_THROW(listDirectory(folder / "missing"), ErrorException);
}

TEST(FileLockTest, AnExclusiveLockWaitsForTheOtherHolderAndSaysSoOnce) {
    TemporaryFolder folder;
    const std::string path = folder / "lock";
    std::atomic<int> waits{0};
    std::atomic<bool> second{false};
    // Kept in an optional so that reset() can release the lock at a chosen moment, while the
    // writer is waiting for it.
    std::optional<FileLock> first(std::in_place, path, false, [] {});
    {
        FileLock shared(path, false, [&] { ++waits; });
        EXPECT_EQ(waits, 0) << "shared locks do not exclude each other";
    }
    // The constructor blocks until the lock is granted, so it needs a thread of its own. Its
    // callback raises waits, which tells this thread that the writer has reached the wait.
    std::thread writer([&] {
        FileLock exclusive(path, true, [&] { ++waits; });
        second = exclusive.held();
    });
    // A lock that does not exclude would let the writer through without waiting at all.
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (waits == 0 && std::chrono::steady_clock::now() < giveUp) std::this_thread::yield();
    // EXPECT and not ASSERT up to the join: leaving the test here would destroy a thread that was
    // not joined, which ends the whole test program.
    EXPECT_EQ(waits, 1) << "the exclusive lock did not wait for the shared one";
    EXPECT_FALSE(second);
    // Must come before the join, as the writer cannot finish while the shared lock is held.
    first.reset();
    writer.join();
    EXPECT_TRUE(second);
    EXPECT_EQ(waits, 1);
    EXPECT_EQ(contentOf(path), "") << "the lock file is made, and stays empty";
}

TEST(FileLockTest, ASharedLockOnAFileThatMayOnlyBeReadHoldsItOrNothing) {
    TemporaryFolder folder;
    // The modes are set outright, so that the outcome does not hang on the umask.
    fs::permissions(folder.path(), fs::perms(0755));
    const std::string readable = folder / "readable";
    std::ofstream(readable) << "";
    fs::permissions(readable, fs::perms(0644));
    const std::string outcome = outcomeAsOtherUser([&] {
        // Each lock is a temporary that is released at the end of its statement, so this one is
        // gone when canLockExclusively asks about the same file.
        const bool held = FileLock(readable, false, [] {}).held();
        const bool absentHeld = FileLock(folder / "absent", false, [] {}).held();
        const bool mayLock = canLockExclusively(readable);
        return std::string(held ? "held" : "not held") + ", " + (absentHeld ? "held" : "not held") +
               ", " + (mayLock ? "may lock" : "may not lock");
    });
    // Under root the lambda ran as a user who may read the file but not write to the folder: the
    // shared lock is held, and the absent file gives no lock, no file and no error. Otherwise it
    // ran as the owner, who can do all three.
    if (::getuid() == 0) {
        EXPECT_EQ(outcome, "held, not held, may not lock");
        EXPECT_FALSE(fs::exists(folder / "absent"));
    } else {
        EXPECT_EQ(outcome, "held, held, may lock") << "the folder is this user's own";
    }
}

TEST(FileLockTest, ALockThatCannotBeTakenRaisesWithTheReason) {
    TemporaryFolder folder;
    fs::create_directory(folder / "folder");
    const std::pair<std::string, std::string> cases[] = {
        {folder / "missing/lock", "No such file or directory"},
        {folder / "folder", "Is a directory"},
    };
    for (const auto& [path, reason] : cases) {
        for (bool exclusive : {true, false}) {
            EXPECT_EQ(messageOf([&] { FileLock(path, exclusive, [] {}); }),
                      "cannot lock " + path + ": " + reason);
        }
        EXPECT_FALSE(canLockExclusively(path));
        // The reason is left in errno, so it is read before another call can change it.
        EXPECT_EQ(std::strerror(errno), reason);
    }
    // Asking is not without effect: the lock file is made if it is absent.
    EXPECT_TRUE(canLockExclusively(folder / "lock"));
    EXPECT_TRUE(fs::exists(folder / "lock"));
}

TEST(WriteTemporaryBesideTest, WritesBesideTheFileWhichRenameThenReplaces) {
    TemporaryFolder folder;
    const std::string path = folder / "1.txt";
    std::ofstream(path) << "old";
    // Not a usual default mode, so finding it on the temporary file shows that it was taken from
    // the file to be replaced.
    fs::permissions(path, fs::perms(0640));
    // Writing and replacing are separate steps. Until the rename the old text stands under its
    // name; after it the new one does, and the temporary name is gone.
    const std::string temporary = writeTemporaryBeside(path, "new");
    ASSERT_FALSE(temporary.empty());
    EXPECT_EQ(fs::path(temporary).parent_path(), folder.path());
    EXPECT_EQ(fileOfTemporary(fs::path(temporary).filename().string()), "1.txt");
    EXPECT_EQ(contentOf(path), "old") << "not touched yet";
    EXPECT_EQ(contentOf(temporary), "new");
    EXPECT_EQ(fs::status(temporary).permissions(), fs::perms(0640));
    EXPECT_TRUE(renameFile(temporary, path));
    EXPECT_EQ(contentOf(path), "new");
    EXPECT_EQ(entriesIn(folder.path()), 1);
}

// A failure says why through errno, and leaves nothing behind.
TEST(FileFailureTest, GivesFalseWithTheReasonAndNoTemporaryFile) {
    TemporaryFolder folder;
    fs::create_directory(folder / "folder");
    ::mkfifo((folder / "fifo").c_str(), 0666);
    const std::string missing = folder / "missing/1.txt";
    struct Case {
        const char* what;
        std::function<bool()> write;
        int reason;
    };
    // ENXIO is what a non-blocking open for writing gives on a FIFO that nobody reads.
    // writeTemporaryBeside returns a name, empty on failure, so its case turns that into the bool
    // which the others return directly.
    const Case cases[] = {
        {"append to a folder", [&] { return writeEntireFile(folder / "folder", "x", true); },
         EISDIR},
        {"append to a FIFO", [&] { return writeEntireFile(folder / "fifo", "x", true); }, ENXIO},
        {"replace in a missing folder", [&] { return writeEntireFile(missing, "x"); }, ENOENT},
        {"temporary in a missing folder",
         [&] { return !writeTemporaryBeside(missing, "x").empty(); }, ENOENT},
        {"rename of a missing file", [&] { return renameFile(missing, folder / "2.txt"); }, ENOENT},
        {"sync of a missing folder", [&] { return syncFolder(folder / "missing"); }, ENOENT},
        {"write test of a missing folder", [&] { return folderIsWritable(folder / "missing"); },
         ENOENT},
        {"folders below a file", [&] { return createFolders(folder / "fifo/below"); }, ENOTDIR},
    };
    for (const auto& c : cases) {
        // Cleared for each case, since several expect ENOENT in a row and one that set nothing
        // could pass on the value of its predecessor.
        errno = 0;
        EXPECT_FALSE(c.write()) << c.what;
        EXPECT_EQ(errno, c.reason) << c.what << ": " << std::strerror(errno);
    }
    // Only the folder and the FIFO from the start of the test.
    EXPECT_EQ(entriesIn(folder.path()), 2);
    EXPECT_TRUE(folderIsWritable(folder.path().string()));
}

TEST(WriteEntireFileTest, ReplaceThatCannotRenameKeepsTheOldContent) {
    TemporaryFolder folder;
    // A non-empty folder stands where the file should go, so the rename over it fails.
    const std::string path = folder / "1.txt";
    fs::create_directory(path);
    std::ofstream(folder / "1.txt/kept") << "old";
    EXPECT_FALSE(writeEntireFile(path, "new", false));
    EXPECT_EQ(contentOf(folder / "1.txt/kept"), "old");
    // The one entry is the folder that stood in the way, so the temporary file was removed again
    // after the failed rename.
    EXPECT_EQ(entriesIn(folder.path()), 1);
}

}  // namespace
