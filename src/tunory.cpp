// This file contains the vote counting and its verdict, then the program's front end: start-up
// and the commands, the welcome, and the recognition loop.
#include "tunory.h"

#include "microphone.h"
#include "songpair.h"
#include "util.h"

#include "toolkit/console.h"
#include "toolkit/strings.h"

#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <optional>
#include <string_view>

// Vote counting and the verdict.

namespace {

// Columns per second of the offsets in vote keys; a little below the true 44100 / 512.
constexpr double offsetColumnsPerSecond = 85.6;

std::string voteKey(const Songpair& stored, int targetCol) {
    constexpr std::string_view secondsBefore = ". ";
    constexpr std::string_view secondsAfter = "s from start.";
    // Computed wide, so that no stored column, however large, overflows the difference.
    const std::int64_t columns = std::int64_t{stored.getEndTime()} - targetCol;
    const std::string seconds =
        integerToString(static_cast<int>(static_cast<double>(columns) / offsetColumnsPerSecond));
    const std::string title = stored.getTitle();
    // Built in one allocation: a recognition forms one key for each of tens of thousands of votes.
    std::string key;
    key.reserve(title.size() + secondsBefore.size() + seconds.size() + secondsAfter.size());
    key.append(title).append(secondsBefore).append(seconds).append(secondsAfter);
    return key;
}

// One vote for each stored pair like the pair of the anchor at (row, col) and its target.
void countVotes(HashMap<std::string, int>& votes, int row, int col, int targetRow, int targetCol) {
    const LookupPairs stored(getVotes(row, targetRow, targetCol - col));
    for (const Songpair* pair : stored) {
        const std::string key = voteKey(*pair, targetCol);
        votes.put(key, votes.get(key) + 1);
    }
}

}  // namespace

void searchWindowForVotes(HashMap<std::string, int>& votes, const Grid<double>& constellation,
                          int row, int col) {
    forEachTarget(constellation, row, col, [&](int targetRow, int targetCol) {
        countVotes(votes, row, col, targetRow, targetCol);
    });
}

namespace {

// A vote key needs more votes than chance gives to be printed or to name the song.
constexpr int voteThreshold = 5;

}  // namespace

void findSong(const Grid<double>& constellation) {
    HashMap<std::string, int> votes;
    {
        // Once around all the lookups: a lock per lookup would cost more than many of them.
        // Without a database folder nothing is stored, and a first enrolment may be making it.
        const std::optional<FileLock> reading = lockDatabaseForReading();
        for (int row = 0; reading && row < constellation.numRows(); ++row) {
            for (int col = 0; col < constellation.numCols(); ++col) {
                if (constellation[row][col] == peakMark)
                    searchWindowForVotes(votes, constellation, row, col);
            }
        }
    }

    std::string bestKey;
    int bestCount = 0;
    for (const std::string& key : votes.keys()) {
        const int count = votes.get(key);
        if (count >= voteThreshold) std::cout << count << "\t" << key << std::endl;
        if (count > bestCount) {
            bestKey = key;
            bestCount = count;
        }
    }
    if (bestCount >= voteThreshold) {
        std::cout << "Song found" << std::endl << bestKey << std::endl;
    } else {
        std::cout << "Song not found!" << std::endl;
    }
}

// The program's front end: start-up and the commands, the welcome, and the recognition loop.

namespace {

void removeAskedSong() {
    const std::string artist = getLine("artist: ");
    const std::string songName = getLine("song name: ");
    removeSong(artist, songName);
}

void recordAndPlay(const std::string& seconds) {
    playSample(getMicrophoneSample(stringToInteger(seconds)));
}

// Every recognition listens this long.
constexpr int recognitionSeconds = 5;

void recordAndDrawGrid() {
    drawGrid(getSpectrogram(getMicrophoneSample(recognitionSeconds)));
}

// Exit status of a command line that names no command.
constexpr int usageStatus = 2;

constexpr char usage[] =
    "Usage: quivel [COMMAND]\n"
    "Without a command, Quivel names the song it hears, once each time Enter is pressed.\n"
    "Commands:\n"
    "  enrol          record a song and store it in the database\n"
    "  remove         take a song out of the database\n"
    "  play SECONDS   record that many seconds and play them back\n"
    "  grid           record five seconds and show their spectrogram\n"
    "  --help         show this text\n";

// Runs the command that the arguments name, or ends the process after the usage text.
void runCommand(const Vector<std::string>& arguments) {
    const std::string& command = arguments[0];
    const int count = arguments.size();
    if (command == "enrol" && count == 1) return recordSong();
    if (command == "remove" && count == 1) return removeAskedSong();
    if (command == "play" && count == 2 && stringIsInteger(arguments[1]))
        return recordAndPlay(arguments[1]);
    if (command == "grid" && count == 1) return recordAndDrawGrid();
    if (command == "--help" && count == 1) {
        std::cout << usage << std::flush;
        exitProgram(0);
    }
    std::cerr << usage << std::flush;
    exitProgram(usageStatus);
}

}  // namespace

int studentMain() {
    const Vector<std::string> arguments = commandLineArguments();
    if (!arguments.isEmpty()) {
        runCommand(arguments);
        return 0;
    }
    // The working directory is where "tunory.png" and the database are looked up.
    std::system("pwd");
    welcome(nullptr, nullptr);
    tunorySongs();
    return 0;
}

namespace {

constexpr double consoleX = 400;
constexpr double consoleY = 100;
constexpr char consoleFont[] = "Arial-40";
// The welcome window is a square of a quarter of the screen's width.
constexpr double welcomeScreenShare = 0.25;
constexpr char welcomeImage[] = "tunory.png";

}  // namespace

void welcome(GWindow*, GImage*) {
    setConsoleLocation(consoleX, consoleY);
    setConsoleFont(consoleFont);
    std::cout << "Welcome!" << std::endl;

    const int side = static_cast<int>(getScreenWidth() * welcomeScreenShare);
    GWindow* window = new GWindow(side, side, true);
    window->setLocation(0, 0);
    window->setTitle(windowTitle);
    GImage* image = new GImage(welcomeImage, 0, 0);
    const double scale = side / image->getWidth();
    image->scale(scale);
    const double windowHeight = window->getHeight();
    const double y = (windowHeight - image->getHeight() * scale) / 2.0;
    window->add(image, 0, y);
}

void tunorySongs() {
    for (;;) {
        getLine("Press enter to Blemzor");
        tunorySong();
        std::cout << std::endl;
    }
}

void tunorySong() {
    const Vector<double> sample = getMicrophoneSample(recognitionSeconds);
    std::cout << "Samples in recording: " << sample.size() << std::endl;
    const Grid<double> spectrogram = getSpectrogram(sample);
    const Grid<double> constellation = makeConstillation(spectrogram);
    drawNotes(constellation);
    std::cout << "Searching for song..." << std::endl;
    findSong(constellation);
}
