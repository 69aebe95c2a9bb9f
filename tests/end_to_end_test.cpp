#include "microphone.h"
#include "util.h"

#include "support/audio_device.h"
#include "support/captured_output.h"
#include "support/child_process.h"
#include "support/database_folder.h"
#include "support/synthetic_song.h"
#include "support/temporary_folder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>

namespace {

namespace fs = std::filesystem;

struct Song {
    std::string name;
    std::string artist;
    unsigned seed;
    int seconds;

    std::vector<float> sound() const { return syntheticSong(seed, seconds); }
    std::string at(int second) const { return name + " by " + artist + ". " + std::to_string(second) + "s from start."; }
};

const Song alpha{"Alpha Song", "The Testers", 1, 60};
const Song beta{"Beta", "Others", 2, 40};
const Song neverEnrolled{"Gamma", "Nobody", 3, 30};

// Every database file by name, with its bytes; none while there is no database folder.
std::map<std::string, std::string> databaseFiles(const fs::path& library) {
    const fs::path folder = library / DatabaseFolder::folder;
    return fs::exists(folder) ? filesIn(folder) : std::map<std::string, std::string>();
}

// Fails unless the pieces stand in the text in this order.
void expectInOrder(const std::string& text, const std::vector<std::string>& pieces) {
    std::size_t from = 0;
    for (const std::string& piece : pieces) {
        const std::size_t found = text.find(piece, from);
        ASSERT_NE(found, std::string::npos) << "missing, in order: \"" << piece << "\"\nin:\n" << text;
        from = found + piece.size();
    }
}

// The program in a working folder of its own, with the welcome image and the file sound device.
class Quivel {
public:
    Quivel() {
        fs::copy_file(fs::path(QUIVEL_PROGRAM).parent_path() / "tunory.png", folder.path() / "tunory.png");
        microphone.useInThisProcess();
    }

    ChildResult run(const std::vector<std::string>& arguments, const std::string& input,
                    const std::vector<float>& heard = {}, int seconds = 6) {
        microphone.setMicrophone(heard, seconds);
        return runWithoutDisplay(QUIVEL_PROGRAM, arguments, input, folder.path().string());
    }

    ChildResult enrol(const Song& song) {
        return run({"enrol"}, song.name + "\n" + song.artist + "\n" + std::to_string(song.seconds) + "\n",
                   song.sound(), song.seconds + 1);
    }

    // One recognition of the sound, then the end of input.
    ChildResult recognise(const std::vector<float>& heard) { return run({}, "\n", heard); }

    const fs::path& path() const { return folder.path(); }

private:
    TemporaryFolder folder;
    FileAudioDevice microphone;
};

TEST(EndToEndTest, EnrolledSongIsRecognisedFromAnExcerptWithItsOffset) {
    Quivel quivel;
    const ChildResult enrolment = quivel.enrol(alpha);
    ASSERT_EQ(enrolment.status, 0) << enrolment.errors;

    const ChildResult result = quivel.recognise(excerpt(alpha.sound(), 20, 5));
    expectInOrder(result.output, {quivel.path().string() + "\n", "Welcome!\n", "Press enter to Blemzor \n",
                                  "\n=== Now recording ===\n", "finished recording\n",
                                  "Samples in recording: 220500\n", "Searching for song...\n",
                                  "\t" + alpha.at(20) + "\n", "Song found\n" + alpha.at(20) + "\n\n",
                                  "Press enter to Blemzor \n"});
    EXPECT_EQ(result.errors, "A fatal error was reported:\ngetLine: End of input reached while waiting for line.\n");
    EXPECT_EQ(result.status, 1);
}

TEST(EndToEndTest, SongsNotEnrolledAndSilenceAreNotFound) {
    Quivel quivel;
    ASSERT_EQ(quivel.enrol(alpha).status, 0);

    const ChildResult other = quivel.recognise(excerpt(neverEnrolled.sound(), 10, 5));
    expectInOrder(other.output, {"Samples in recording: 220500\n", "Searching for song...\n", "Song not found!\n\n"});
    const ChildResult silence = quivel.recognise({});
    expectInOrder(silence.output, {"Samples in recording: 0\n", "Searching for song...\n", "Song not found!\n\n"});
}

TEST(EndToEndTest, WithoutTheWelcomeImageTheProgramStopsBeforeThePrompt) {
    Quivel quivel;
    fs::remove(quivel.path() / "tunory.png");
    const ChildResult result = quivel.recognise({});
    EXPECT_NE(result.output.find("Welcome!\n"), std::string::npos) << result.output;
    EXPECT_EQ(result.output.find("Press enter"), std::string::npos) << result.output;
    EXPECT_NE(result.errors.find("GImage::constructor: unable to load image from: \"tunory.png\""), std::string::npos)
        << result.errors;
    EXPECT_EQ(result.status, 1);
}

TEST(EndToEndTest, EnrolmentAsksInOrderAndRefusesNamesTheDatabaseCannotHold) {
    Quivel quivel;
    const ChildResult result = quivel.run({"enrol"}, "A,B\n\nAlpha\nBeta\n0\n");
    expectInOrder(result.output, {"song name: A,B\n", "A name must not be empty", "song name: \n",
                                  "A name must not be empty", "song name: Alpha\n", "artist: Beta\n",
                                  "seconds: 0\n", "\n=== Now recording ===\n", "finished recording\n",
                                  "Making spectogram...\n", "Making constellation...\n", "Saving to database...\n",
                                  "collect row 0\n", "collect row 511\n"});
    EXPECT_EQ(result.status, 0) << result.errors;
    EXPECT_TRUE(databaseFiles(quivel.path()).empty());
}

TEST(EndToEndTest, EnrolmentRefusesABadCountBeforeRecordingOrWriting) {
    const std::pair<std::string, std::string> cases[] = {
        {"12a", "stringToInteger: Illegal integer format: \"12a\""},
        {"", "stringToInteger: Illegal integer format: \"\""},
        {"-1", "Could not allocate record array.\n"},
        {"12174", "Could not allocate record array.\n"},
    };
    for (const auto& [count, message] : cases) {
        SCOPED_TRACE("count \"" + count + "\"");
        Quivel quivel;
        const ChildResult result = quivel.run({"enrol"}, "Alpha\nBeta\n" + count + "\n");
        EXPECT_EQ(result.status, 1) << "count \"" << count << "\"";
        EXPECT_NE(result.errors.find(message), std::string::npos) << result.errors;
        EXPECT_EQ(result.output.find("Now recording"), std::string::npos) << result.output;
        EXPECT_TRUE(databaseFiles(quivel.path()).empty());
    }
}

TEST(EndToEndTest, EnrolmentStoresExactlyThePairsOfTheRecording) {
    Quivel quivel;
    const std::vector<float> sound = excerpt(beta.sound(), 0, 3);
    ASSERT_EQ(quivel.run({"enrol"}, "Beta\nOthers\n3\n", sound, 4).status, 0);

    // The same sound through the same steps in this process.
    TemporaryFolder expected;
    {
        WorkingDirectory here(expected.path());
        fs::create_directories(DatabaseFolder::folder);
        CapturedOutput progress;
        collectPairs(makeConstillation(getSpectrogram(asRecorded(sound))), "Others", "Beta");
    }
    const auto files = databaseFiles(quivel.path());
    EXPECT_FALSE(files.empty());
    EXPECT_EQ(files, databaseFiles(expected.path()));
}

TEST(EndToEndTest, RemovedSongIsNoLongerFoundWhileAnotherStillIs) {
    Quivel quivel;
    ASSERT_EQ(quivel.enrol(alpha).status, 0);
    ASSERT_EQ(quivel.enrol(beta).status, 0);

    const ChildResult removal = quivel.run({"remove"}, "the testers\nALPHA SONG\n");
    ASSERT_EQ(removal.status, 0) << removal.errors;
    expectInOrder(removal.output, {"artist: the testers\n", "song name: ALPHA SONG\n", "0\n100\n", "99900\n"});

    EXPECT_NE(quivel.recognise(excerpt(alpha.sound(), 20, 5)).output.find("Song not found!\n"), std::string::npos);
    EXPECT_NE(quivel.recognise(excerpt(beta.sound(), 10, 5)).output.find("Song found\n" + beta.at(10) + "\n"),
              std::string::npos);
}

TEST(EndToEndTest, CommandLineOtherThanACommandShowsTheUsage) {
    Quivel quivel;
    const ChildResult help = quivel.run({"--help"}, "");
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.output.find("Usage: quivel"), std::string::npos);
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{"bogus"}, {"enrol", "extra"}, {"play"}}) {
        SCOPED_TRACE(arguments[0]);
        const ChildResult wrong = quivel.run(arguments, "");
        EXPECT_EQ(wrong.status, 2) << arguments[0];
        EXPECT_NE(wrong.errors.find("Usage: quivel"), std::string::npos);
        EXPECT_EQ(wrong.output, "");
    }
}

}  // namespace
