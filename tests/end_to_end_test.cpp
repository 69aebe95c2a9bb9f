/*
 * Runs the built program as a child process and judges it by its output, error text, exit status
 * and the files it leaves. Quivel gives a scenario its own working folder and sound device; songs
 * are synthesised from a seed, so a test can enrol one and later play an excerpt of it. A typical
 * test enrols, keeps a copy of the database files if it needs one, runs the next command and
 * compares. Some tests start children in the background to overlap or kill them, and others repeat
 * the program's steps in this process to learn what it should store or look up.
 */
#include "microphone.h"
#include "songpair.h"
#include "util.h"

#include "toolkit/strings.h"

#include "support/audio_device.h"
#include "support/captured_output.h"
#include "support/child_process.h"
#include "support/database_folder.h"
#include "support/other_user.h"
#include "support/synthetic_song.h"
#include "support/temporary_folder.h"
#include "support/x_server.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <sstream>

namespace {

namespace fs = std::filesystem;

// A song together with the answers that the prompts want. sound() makes the samples anew at each
// call, so an excerpt fits the enrolled song only as long as the same seed and length give the
// same samples.
struct Song {
    std::string name;
    std::string artist;
    unsigned seed;
    int seconds;

    std::vector<float> sound() const { return syntheticSong(seed, seconds); }
    // The program's wording of a match, such as "Alpha Song by The Testers. 20s from start." for
    // alpha at 20.
    std::string at(int second) const {
        return name + " by " + artist + ". " + std::to_string(second) + "s from start.";
    }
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
    // The search resumes behind each piece found, so a text listed twice must occur twice, like
    // the prompt before and after a recognition. ASSERT leaves only this function; the calling
    // test goes on after a failure.
    std::size_t from = 0;
    for (const std::string& piece : pieces) {
        const std::size_t found = text.find(piece, from);
        ASSERT_NE(found, std::string::npos) << "missing, in order: \"" << piece << "\"\nin:\n"
                                            << text;
        from = found + piece.size();
    }
}

// The program in a working folder of its own, with the welcome image and the file sound device.
class Quivel {
public:
    Quivel() {
        // A recognition stops with an error before its first prompt if the image is not in the
        // working folder.
        fs::copy_file(fs::path(QUIVEL_PROGRAM).parent_path() / "tunory.png",
                      folder.path() / "tunory.png");
        // run() hands the child no microphone variables, so the device is set up for this process.
        // Background passes the variables of its own device instead.
        microphone.useInThisProcess();
    }

    ChildResult run(const std::vector<std::string>& arguments, const std::string& input,
                    const std::vector<float>& heard = {}, int seconds = 6) {
        // Set before every start, so that a run without a sound does not hear the one of an
        // earlier run.
        microphone.setMicrophone(heard, seconds);
        return runWithoutDisplay(QUIVEL_PROGRAM, arguments, input, folder.path().string(),
                                 environment);
    }

    // One answer a line, in the order of the prompts: name, artist, seconds. The remove command
    // asks for the artist first.
    static std::string enrolmentAnswers(const Song& song) {
        return song.name + "\n" + song.artist + "\n" + std::to_string(song.seconds) + "\n";
    }

    // The device is given one second more than the recording asks for, 61 for the 60 of alpha.
    ChildResult enrol(const Song& song) {
        return run({"enrol"}, enrolmentAnswers(song), song.sound(), song.seconds + 1);
    }

    // One recognition of the sound, then the end of input.
    ChildResult recognise(const std::vector<float>& heard) { return run({}, "\n", heard); }

    // An enrolment that runs beside this process, on a microphone of its own.
    class Background {
    public:
        Background(const Quivel& quivel, const Song& song) : child(start(quivel, song)) {}
        BackgroundChild& get() { return *child; }

    private:
        // Called while the members are still being initialised. That works because microphone is
        // declared before child and so exists already; the child is also destroyed first, while
        // its device still stands. Swapping the two declarations would break both.
        std::unique_ptr<BackgroundChild> start(const Quivel& quivel, const Song& song) {
            microphone.setMicrophone(song.sound(), song.seconds + 1);
            return std::make_unique<BackgroundChild>(
                QUIVEL_PROGRAM, std::vector<std::string>{"enrol"}, enrolmentAnswers(song),
                quivel.path().string(), microphone.variables());
        }
        FileAudioDevice microphone;
        std::unique_ptr<BackgroundChild> child;
    };

    const fs::path& path() const { return folder.path(); }

    // Variables set for each run, as "NAME=VALUE".
    std::vector<std::string> environment;

private:
    TemporaryFolder folder;
    FileAudioDevice microphone;
};

TEST(EndToEndTest, EnrolledSongIsRecognisedFromAnExcerptWithItsOffset) {
    Quivel quivel;
    const ChildResult enrolment = quivel.enrol(alpha);
    ASSERT_EQ(enrolment.status, 0) << enrolment.errors;

    // Five seconds from second 20 of the song: 5 * 44100 = 220500 samples, and 20 is the offset to
    // be reported.
    const ChildResult result = quivel.recognise(excerpt(alpha.sound(), 20, 5));
    expectInOrder(
        result.output,
        {quivel.path().string() + "\n", "Welcome!\n", "Press enter to Blemzor \n",
         "\n=== Now recording ===\n", "finished recording\n", "Samples in recording: 220500\n",
         "Searching for song...\n", "\t" + alpha.at(20) + "\n",
         "Song found\n" + alpha.at(20) + "\n\n", "Press enter to Blemzor \n"});
    // The input ends after the one recognition, which the program reports as fatal. A recognition
    // that found its song therefore still ends with status 1, and the other tests must not ask for
    // 0.
    EXPECT_EQ(
        result.errors,
        "A fatal error was reported:\ngetLine: End of input reached while waiting for line.\n");
    EXPECT_EQ(result.status, 1);
}

TEST(EndToEndTest, SongsNotEnrolledAndSilenceAreNotFound) {
    Quivel quivel;
    ASSERT_EQ(quivel.enrol(alpha).status, 0);

    // All 220500 samples arrive, so the miss comes from the search and not from a failed capture.
    // Silence yields 0 samples and has to end as an ordinary miss too.
    const ChildResult other = quivel.recognise(excerpt(neverEnrolled.sound(), 10, 5));
    expectInOrder(other.output, {"Samples in recording: 220500\n", "Searching for song...\n",
                                 "Song not found!\n\n"});
    const ChildResult silence = quivel.recognise({});
    expectInOrder(silence.output,
                  {"Samples in recording: 0\n", "Searching for song...\n", "Song not found!\n\n"});
}

TEST(EndToEndTest, WithoutTheWelcomeImageTheProgramStopsBeforeThePrompt) {
    Quivel quivel;
    // Taken away again after the constructor has copied it. The greeting still appears, which
    // places the stop between greeting and prompt.
    fs::remove(quivel.path() / "tunory.png");
    const ChildResult result = quivel.recognise({});
    EXPECT_NE(result.output.find("Welcome!\n"), std::string::npos) << result.output;
    EXPECT_EQ(result.output.find("Press enter"), std::string::npos) << result.output;
    EXPECT_NE(result.errors.find("GImage::constructor: unable to load image from: \"tunory.png\""),
              std::string::npos)
        << result.errors;
    EXPECT_EQ(result.status, 1);
}

TEST(EndToEndTest, EnrolmentAsksInOrderAndRefusesNamesTheDatabaseCannotHold) {
    Quivel quivel;
    // A stored line is split at commas into six fields, so a comma in a name would upset it. "A,B"
    // and the empty name get the same message and the question again. Zero seconds then go through
    // all the steps, rows 0 to 511 included, without storing anything.
    const ChildResult result = quivel.run({"enrol"}, "A,B\n\nAlpha\nBeta\n0\n");
    expectInOrder(result.output,
                  {"song name: A,B\n", "A name must not be empty", "song name: \n",
                   "A name must not be empty", "song name: Alpha\n", "artist: Beta\n",
                   "seconds: 0\n", "\n=== Now recording ===\n", "finished recording\n",
                   "Making spectogram...\n", "Making constellation...\n", "Saving to database...\n",
                   "collect row 0\n", "collect row 511\n"});
    EXPECT_EQ(result.status, 0) << result.errors;
    EXPECT_TRUE(databaseFiles(quivel.path()).empty());
}

TEST(EndToEndTest, AnEnrolmentThatStoresNothingSaysSo) {
    // No column to pair, and a muted microphone's all-zero samples.
    for (const std::string seconds : {"0", "2"}) {
        SCOPED_TRACE(seconds + " seconds");
        Quivel quivel;
        const ChildResult result =
            quivel.run({"enrol"}, "Quiet\nNobody\n" + seconds + "\n", std::vector<float>(), 3);
        expectInOrder(result.output, {"Saving to database...\n", "collect row 511\n"});
        // The note goes to the error stream while the status stays 0: storing nothing is reported
        // but does not count as a failure.
        EXPECT_EQ(result.errors, "Nothing stored: the recording holds no pair of peaks.\n");
        EXPECT_EQ(result.status, 0);
        EXPECT_TRUE(databaseFiles(quivel.path()).empty());
    }
}

// The modes refuse the owner too, so that the outcome is the same for this user and for the one
// that root becomes.
TEST(EndToEndTest, AnEnrolmentIntoADatabaseItCannotWriteFailsBeforeRecording) {
    Quivel quivel;
    fs::create_directories(quivel.path() / DatabaseFolder::folder);
    // The other user must be able to enter the working folder to reach Tunory. Only Tunory itself
    // refuses writing, so that the lock file cannot be made in it.
    fs::permissions(quivel.path(), fs::perms(0755));
    fs::permissions(quivel.path() / "Tunory", fs::perms(0555));
    // The child's own temporary files, where that user may make them.
    const fs::path scratch = quivel.path() / "scratch";
    fs::create_directory(scratch);
    fs::permissions(scratch, fs::perms::all);
    const std::string outcome = outcomeAsOtherUser([&] {
        ::setenv("TMPDIR", scratch.c_str(), 1);
        // No microphone: it is not to be reached.
        const ChildResult result = runWithoutDisplay(QUIVEL_PROGRAM, {"enrol"}, "Alpha\nBeta\n20\n",
                                                     quivel.path().string());
        // The errors go before the output, which is why the fatal message is expected ahead of the
        // "seconds: 20" line although the question was asked earlier.
        return "status " + std::to_string(result.status) + "\n" + result.errors + result.output;
    });
    // Write permission has to come back, or an owner other than root could not remove the entries
    // of Tunory when the temporary folder is cleared.
    fs::permissions(quivel.path() / "Tunory", fs::perms(0755));
    expectInOrder(outcome, {"status 1\n",
                            "A fatal error was reported:\ncannot lock Tunory/database.lock: "
                            "Permission denied\n",
                            "seconds: 20\n"});
    EXPECT_EQ(outcome.find("Now recording"), std::string::npos) << outcome;
}

TEST(EndToEndTest, EnrolmentRefusesABadCountBeforeRecordingOrWriting) {
    // The first two are no integers and fail in the conversion; -1 and 12174 convert and are then
    // refused by the capture.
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
    // The answer of 3 seconds equals the length of the excerpt, so the program and the steps below
    // work on the same samples.
    ASSERT_EQ(quivel.run({"enrol"}, "Beta\nOthers\n3\n", sound, 4).status, 0);

    // The same sound through the same steps in this process.
    TemporaryFolder expected;
    {
        // collectPairs writes below the current folder, so this process moves there for the length
        // of the block. The database folder must be made first, and the progress lines are kept
        // out of the test's own output.
        WorkingDirectory here(expected.path());
        fs::create_directories(DatabaseFolder::folder);
        CapturedOutput progress;
        // The artist comes before the song name here, the reverse of the enrolment's questions.
        collectPairs(makeConstillation(getSpectrogram(asRecorded(sound))), "Others", "Beta");
    }
    const auto files = databaseFiles(quivel.path());
    // Two empty maps would be equal as well, so the comparison means something only if files were
    // stored.
    EXPECT_FALSE(files.empty());
    EXPECT_EQ(files, databaseFiles(expected.path()));
}

TEST(EndToEndTest, RemovedSongIsNoLongerFoundWhileAnotherStillIs) {
    Quivel quivel;
    ASSERT_EQ(quivel.enrol(alpha).status, 0);
    ASSERT_EQ(quivel.enrol(beta).status, 0);

    // Artist and name are typed in another case than at the enrolment, and must still match. The
    // numbers are progress in steps of 100, checked at the start and at 99900.
    const ChildResult removal = quivel.run({"remove"}, "the testers\nALPHA SONG\n");
    ASSERT_EQ(removal.status, 0) << removal.errors;
    expectInOrder(removal.output,
                  {"artist: the testers\n", "song name: ALPHA SONG\n", "0\n100\n", "99900\n"});

    // Both searches follow the removal. The miss alone would also come from a removal that emptied
    // the database; finding beta rules that out.
    EXPECT_NE(quivel.recognise(excerpt(alpha.sound(), 20, 5)).output.find("Song not found!\n"),
              std::string::npos);
    EXPECT_NE(quivel.recognise(excerpt(beta.sound(), 10, 5))
                  .output.find("Song found\n" + beta.at(10) + "\n"),
              std::string::npos);
}

TEST(EndToEndTest, PlayRefusesACountThatTheCaptureRefuses) {
    // Both are integers, so they pass the check of the command line, which would end with status
    // 2, and fail in the capture with status 1.
    for (const std::string count : {"-1", "12174"}) {
        const ChildResult result = Quivel().run({"play", count}, "");
        EXPECT_EQ(result.status, 1) << count;
        EXPECT_NE(result.errors.find("Could not allocate record array.\n"), std::string::npos)
            << result.errors;
    }
}

// No X server listens at this display. The reason in brackets is the warning of Qt's xcb plugin.
const std::string unreachableDisplay = ":4711";
const std::string missingDisplayNote = "Cannot open the display \"" + unreachableDisplay +
                                       "\" (could not connect to display " + unreachableDisplay +
                                       "); using the terminal.\n";

TEST(EndToEndTest, ADisplayThatCannotBeOpenedLeavesTheTerminalWithANote) {
    Quivel quivel;
    ASSERT_EQ(quivel.enrol(alpha).status, 0);
    // Set after the enrolment because it holds for every later run of this Quivel.
    quivel.environment = {"DISPLAY=" + unreachableDisplay};

    const ChildResult help = quivel.run({"--help"}, "");
    EXPECT_EQ(help.status, 0);
    EXPECT_TRUE(help.output.starts_with("Usage: quivel")) << help.output;
    EXPECT_EQ(help.errors, missingDisplayNote);

    const ChildResult recognition = quivel.recognise(excerpt(alpha.sound(), 20, 5));
    expectInOrder(recognition.output,
                  {"Welcome!\n", "Press enter to Blemzor \n", "Searching for song...\n",
                   "Song found\n" + alpha.at(20) + "\n"});
    // Only the beginning is compared, since the report of the end of input follows the note.
    EXPECT_TRUE(recognition.errors.starts_with(missingDisplayNote)) << recognition.errors;
}

TEST(EndToEndTest, AWaylandDisplayThatCannotBeReachedLeavesTheTerminalWithOnlyTheNote) {
    Quivel quivel;
    // A path in the test's own folder where nothing was created, so the reason is certain to be
    // "No such file or directory".
    const std::string socket = (quivel.path() / "no-compositor").string();
    quivel.environment = {"WAYLAND_DISPLAY=" + socket};

    const ChildResult help = quivel.run({"--help"}, "");
    EXPECT_EQ(help.status, 0);
    EXPECT_TRUE(help.output.starts_with("Usage: quivel")) << help.output;
    EXPECT_EQ(help.errors, "Cannot open the display \"" + socket + "\" (could not connect to " +
                               socket + ": No such file or directory); using the terminal.\n");
}

// The output without the capture's lines of seconds passed, which the file device, faster than
// real time, prints or not as the machine goes.
std::string withoutElapsedTime(const std::string& output) {
    std::istringstream lines(output);
    std::string kept;
    // getline strips the newline and the append puts it back, so a last line without one gains it.
    // Both sides of a comparison must therefore pass through here.
    for (std::string line; std::getline(lines, line);)
        if (!line.starts_with("time = ")) kept += line + "\n";
    return kept;
}

TEST(EndToEndTest, OnAPlatformThatShowsNothingTheRecognitionIsTheSameWhateverTheDisplay) {
    Quivel quivel;
    ASSERT_EQ(quivel.enrol(alpha).status, 0);
    const std::vector<float> heard = excerpt(alpha.sound(), 20, 5);
    // The reference for both rounds below. Its match is checked first, as two equal failures would
    // compare just as well.
    const ChildResult withoutDisplay = quivel.recognise(heard);
    expectInOrder(withoutDisplay.output,
                  {"Press enter to Blemzor \n", "Song found\n" + alpha.at(20) + "\n"});

    // Must outlive the loop, so that the first round meets a display that really answers.
    const XServer live;
    for (const std::string& display : {live.display(), unreachableDisplay}) {
        SCOPED_TRACE(display);
        // With the offscreen platform even the unreachable display must bring no note: the errors
        // have to equal those of the run without a display.
        quivel.environment = {"DISPLAY=" + display, "QT_QPA_PLATFORM=offscreen"};
        const ChildResult result = quivel.recognise(heard);
        EXPECT_EQ(result.status, withoutDisplay.status);
        EXPECT_EQ(withoutElapsedTime(result.output), withoutElapsedTime(withoutDisplay.output));
        EXPECT_EQ(result.errors, withoutDisplay.errors);
    }
}

// Each file's lines, sorted: what two enrolments store whatever order their appends take.
std::map<std::string, std::multiset<std::string>> sortedLines(const fs::path& library) {
    // A multiset and not a set, so that a line stored twice differs from the same line stored
    // once.
    std::map<std::string, std::multiset<std::string>> lines;
    for (const auto& [name, bytes] : databaseFiles(library)) {
        for (const std::string& line : stringSplit(bytes, "\n")) lines[name].insert(line);
    }
    return lines;
}

TEST(EndToEndTest, TwoEnrolmentsAtOnceStoreWhatTheyStoreOneAfterTheOther) {
    Quivel together;
    {
        // Both are started before either is waited for, otherwise nothing would overlap. They
        // share the working folder but not the microphone.
        Quivel::Background first(together, alpha);
        Quivel::Background second(together, beta);
        for (Quivel::Background* enrolment : {&first, &second}) {
            const ChildResult result = enrolment->get().finish();
            EXPECT_EQ(result.status, 0) << result.errors;
        }
    }
    Quivel inTurn;
    ASSERT_EQ(inTurn.enrol(alpha).status, 0);
    ASSERT_EQ(inTurn.enrol(beta).status, 0);

    const auto lines = sortedLines(together.path());
    EXPECT_EQ(lines, sortedLines(inTurn.path()));
    // Two appends that ran into each other could leave a line with too few or too many fields. A
    // whole one has six, like "1,2,30,40,Gone,Song".
    for (const auto& [name, fileLines] : lines) {
        for (const std::string& line : fileLines)
            ASSERT_EQ(stringSplit(line, ",").size(), 6) << name << ": " << line;
    }
}

TEST(EndToEndTest, AnEnrolmentKilledWhileSavingIsUndoneByTheNextCommand) {
    // Enrolled beforehand so that there is an earlier state to return to, and not just an empty
    // folder.
    const Song base{"Base", "Before", 4, 10};
    // None of these alters the database by itself: a recognition of silence, the removal of an
    // unknown song and an enrolment of 0 seconds. The files can thus be compared with those from
    // before the killed enrolment.
    const std::pair<std::vector<std::string>, std::string> commands[] = {
        {{}, "\n"}, {{"remove"}, "Nobody\nNothing\n"}, {{"enrol"}, "Empty\nSong\n0\n"}};
    for (const auto& [arguments, input] : commands) {
        Quivel quivel;
        ASSERT_EQ(quivel.enrol(base).status, 0);
        const auto before = databaseFiles(quivel.path());
        const fs::path journal = quivel.path() / "Tunory/database.journal";
        const fs::path folder = quivel.path() / DatabaseFolder::folder;
        {
            Quivel::Background enrolment(quivel, alpha);
            // The journal is there from just before the first append to just after the sync that
            // follows the last, and the first appends make new files: killed then, the save is
            // part way.
            while (enrolment.get().running() &&
                   !(fs::exists(journal) && entriesIn(folder) > static_cast<int>(before.size()))) {}
            enrolment.get().kill();
            // A killed child has the status -1. Any other status means that the save ended before
            // the wait caught it, and there would be nothing to undo.
            ASSERT_EQ(enrolment.get().finish().status, -1)
                << "the enrolment ended before it was killed";
        }
        ASSERT_TRUE(fs::exists(journal));
        ASSERT_NE(databaseFiles(quivel.path()), before) << "killed before its first append";
        const ChildResult next = quivel.run(arguments, input);
        EXPECT_NE(next.errors.find("An enrolment that did not finish was undone.\n"),
                  std::string::npos)
            << next.errors;
        EXPECT_EQ(databaseFiles(quivel.path()), before)
            << (arguments.empty() ? "recognition" : arguments[0]);
        EXPECT_FALSE(fs::exists(journal));
    }
}

// A database of many files, each holding a line of the song that a removal takes out, so that the
// removal runs long enough to be killed at each of its steps.
constexpr int plantedFiles = 5000;
// Artist before name, as in "gone" and "song" typed to the removal below. There is no newline at
// the end, and the line that stays must stand without one too.
const std::string plantedLines = "1,2,30,40,Gone,Song\n1,2,30,41,Kept,Tune";

void plantDatabase(const fs::path& library) {
    fs::create_directories(library / DatabaseFolder::folder);
    for (int key = 0; key < plantedFiles; ++key)
        writeFile(library / DatabaseFolder::folder / (std::to_string(key) + ".txt"), plantedLines);
}

// Each file, as the planted database or with the song gone.
std::map<std::string, std::string> plantedDatabase(const std::string& lines) {
    std::map<std::string, std::string> files;
    // The keys are bare file names, "0.txt" to "4999.txt", so the map can be compared directly
    // with that of databaseFiles.
    for (int key = 0; key < plantedFiles; ++key) files[std::to_string(key) + ".txt"] = lines;
    return files;
}

TEST(EndToEndTest, ARemovalKilledPartWayIsFinishedOrUndoneByTheNextCommand) {
    const fs::path journalName = "Tunory/removal.journal";
    struct Phase {
        const char* what;
        // Whether the removal has come far enough to be killed.
        std::function<bool(const fs::path& library)> reached;
        // What the next command must report, and what each planted file must hold after it.
        std::string note;
        std::string linesAfter;
    };
    // The two moments expect opposite outcomes. In the first, more than 100 entries beyond the
    // 5000 planted files show that new texts are being written, and the removal is to be undone.
    // In the second the journal has content, and the removal is to be finished.
    const Phase phases[] = {
        {"killed while writing the new texts",
         [&](const fs::path& library) {
             return fs::exists(library / journalName) &&
                    entriesIn(library / DatabaseFolder::folder) > plantedFiles + 100;
         },
         "A removal that did not finish was undone.\n", plantedLines},
        {"killed after its journal was complete",
         [&](const fs::path& library) {
             // For an absent file file_size gives the largest possible value and not 0, so the
             // size alone would pass too early. The call sets the error code and must therefore
             // stay to the left of its check.
             std::error_code absent;
             return fs::file_size(library / journalName, absent) > 0 && !absent;
         },
         "A removal that did not finish was finished.\n", "1,2,30,41,Kept,Tune"},
    };
    const std::pair<std::vector<std::string>, std::string> commands[] = {
        {{}, "\n"}, {{"remove"}, "Nobody\nNothing\n"}, {{"enrol"}, "Empty\nSong\n0\n"}};
    for (const Phase& phase : phases) {
        // Two moments by three commands make six rounds, each with a new database, since every
        // round uses its own up.
        for (const auto& [arguments, input] : commands) {
            SCOPED_TRACE(std::string(phase.what) + ", then " +
                         (arguments.empty() ? "a recognition" : arguments[0]));
            Quivel quivel;
            plantDatabase(quivel.path());
            {
                BackgroundChild removal(QUIVEL_PROGRAM, {"remove"}, "gone\nsong\n",
                                        quivel.path().string(), {});
                // Polls without a pause, as a sleep could miss the moment. If the removal ends by
                // itself the loop ends too, and the status check reports it instead of the test
                // hanging.
                while (removal.running() && !phase.reached(quivel.path())) {}
                removal.kill();
                ASSERT_EQ(removal.finish().status, -1) << "the removal ended before it was killed";
            }
            ASSERT_TRUE(fs::exists(quivel.path() / journalName));
            const ChildResult next = quivel.run(arguments, input);
            EXPECT_NE(next.errors.find(phase.note), std::string::npos) << next.errors;
            EXPECT_TRUE(databaseFiles(quivel.path()) == plantedDatabase(phase.linesAfter))
                << "files other than the song's lines changed, or temporary files are left";
            EXPECT_FALSE(fs::exists(quivel.path() / journalName));
        }
    }
}

TEST(EndToEndTest, AFifoAtAKeyEndsTheRecognitionWithAReportNamingIt) {
    Quivel quivel;
    const std::vector<float> heard = excerpt(alpha.sound(), 20, 5);
    // The same steps on the same samples as in the program give the same peaks, and so a file name
    // that it will ask for.
    const Grid<double> constellation = makeConstillation(getSpectrogram(asRecorded(heard)));
    // Any pair of the recording will do: it is looked up sooner or later.
    std::string path;
    // Both loops stop as soon as a path is set. A peak without targets leaves it empty and the
    // search goes on; of several targets the last one stays.
    for (int row = 0; row < constellation.numRows() && path.empty(); ++row) {
        for (int col = 0; col < constellation.numCols() && path.empty(); ++col) {
            if (constellation[row][col] != peakMark) continue;
            forEachTarget(constellation, row, col, [&](int targetRow, int targetCol) {
                path = getPath(row, targetRow, targetCol - col);
            });
        }
    }
    ASSERT_FALSE(path.empty());
    fs::create_directories(quivel.path() / DatabaseFolder::folder);
    // The path is relative, so the FIFO is made below the working folder while the report names
    // the path alone. Opening a FIFO to read would normally wait for a writer; the recognition has
    // to end with an error instead.
    ASSERT_EQ(::mkfifo((quivel.path() / path).c_str(), 0666), 0);

    const ChildResult result = quivel.recognise(heard);
    EXPECT_EQ(
        result.errors,
        "A fatal error was reported:\ninput file not found or cannot be opened: " + path + "\n");
    EXPECT_EQ(result.output.find("Song not found!"), std::string::npos);
    EXPECT_EQ(result.status, 1);
}

TEST(EndToEndTest, CommandLineOtherThanACommandShowsTheUsage) {
    Quivel quivel;
    const ChildResult help = quivel.run({"--help"}, "");
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.output.find("Usage: quivel"), std::string::npos);
    // An unknown command, an argument too many, one missing, and two counts that are not integers.
    // The usage then goes to the error stream with status 2, whereas --help puts it on the output
    // with status 0.
    for (const std::vector<std::string>& arguments : {std::vector<std::string>{"bogus"},
                                                      {"enrol", "extra"},
                                                      {"play"},
                                                      {"play", "x"},
                                                      {"play", "1.5"}}) {
        SCOPED_TRACE(arguments[0]);
        const ChildResult wrong = quivel.run(arguments, "");
        EXPECT_EQ(wrong.status, 2) << arguments[0];
        EXPECT_NE(wrong.errors.find("Usage: quivel"), std::string::npos);
        EXPECT_EQ(wrong.output, "");
    }
}

}  // namespace
