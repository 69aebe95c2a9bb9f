#include "toolkit/files.h"

#include "support/error_message.h"
#include "support/temporary_folder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace {

namespace fs = std::filesystem;

int entriesIn(const fs::path& folder) {
    return static_cast<int>(std::distance(fs::directory_iterator(folder), fs::directory_iterator()));
}

TEST(FileExistsTest, SeesFilesAndFolders) {
    TemporaryFolder folder;
    EXPECT_TRUE(fileExists(folder.path().string()));
    EXPECT_FALSE(fileExists(folder / "missing.txt"));
    std::ofstream(folder / "here.txt") << "x";
    EXPECT_TRUE(fileExists(folder / "here.txt"));
}

TEST(ReadEntireFileTest, GivesEveryByteUnchanged) {
    TemporaryFolder folder;
    const std::string bytes("a\r\n\0b\n", 6);
    std::ofstream(folder / "f.txt", std::ios::binary) << bytes;
    EXPECT_EQ(readEntireFile(folder / "f.txt"), bytes);
}

TEST(ReadEntireFileTest, MissingFileOrFolderRaisesTheOpenMessage) {
    TemporaryFolder folder;
    for (const std::string& path : {folder / "missing.txt", folder.path().string()}) {
        EXPECT_EQ(messageOf([&] { readEntireFile(path); }), "input file not found or cannot be opened: " + path)
            << path;
    }
}

TEST(WriteEntireFileTest, AppendCreatesThenAddsAtTheEnd) {
    TemporaryFolder folder;
    const std::string path = folder / "1.txt";
    EXPECT_TRUE(writeEntireFile(path, "first", true));
    EXPECT_TRUE(writeEntireFile(path, "\nsecond", true));
    EXPECT_EQ(contentOf(path), "first\nsecond");
}

TEST(WriteEntireFileTest, ReplaceLeavesExactlyTheTextAndNoTemporaryFile) {
    TemporaryFolder folder;
    const std::string path = folder / "1.txt";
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
        EXPECT_FALSE(writeEntireFile(folder / "absent/1.txt", "line", append));
        EXPECT_FALSE(fs::exists(folder / "absent"));
    }
    EXPECT_EQ(entriesIn(folder.path()), 0);
}

TEST(WriteEntireFileTest, ReplaceThatCannotRenameKeepsTheOldContent) {
    TemporaryFolder folder;
    // A non-empty folder stands where the file should go, so the rename over it fails.
    const std::string path = folder / "1.txt";
    fs::create_directory(path);
    std::ofstream(folder / "1.txt/kept") << "old";
    EXPECT_FALSE(writeEntireFile(path, "new", false));
    EXPECT_EQ(contentOf(folder / "1.txt/kept"), "old");
    EXPECT_EQ(entriesIn(folder.path()), 1);
}

}  // namespace
