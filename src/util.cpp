// This file contains the constellation and the pairing of its peaks, storing and removing songs,
// the enrolment dialogue, and the grid windows with their colours, in the order of util.h.
#include "util.h"

#include "microphone.h"
#include "songpair.h"

#include "toolkit/console.h"
#include "toolkit/errors.h"
#include "toolkit/files.h"
#include "toolkit/random.h"
#include "toolkit/shapes.h"
#include "toolkit/strings.h"
#include "toolkit/windows.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <iostream>
#include <memory>
#include <optional>
#include <string_view>

// The constellation and its target zone.

namespace {

// Half-width, in rows and in columns, of the square a peak must dominate.
constexpr int peakRadius = 10;
// Quieter cells are never peaks.
constexpr double peakFloor = 0.5;

}  // namespace

bool testCandidate(const Grid<double>& grid, int row, int col) {
    const double value = grid[row][col];
    if (value < peakFloor) return false;

    const int firstRow = std::max(0, row - peakRadius);
    const int lastRow = std::min(grid.numRows() - 1, row + peakRadius);
    const int firstCol = std::max(0, col - peakRadius);
    const int lastCol = std::min(grid.numCols() - 1, col + peakRadius);
    for (int r = firstRow; r <= lastRow; ++r) {
        for (int c = firstCol; c <= lastCol; ++c) {
            // An equal neighbour rejects the cell too; NaN compares false and never rejects.
            if ((r != row || c != col) && grid[r][c] >= value) return false;
        }
    }
    return true;
}

Grid<double> makeConstillation(const Grid<double>& grid) {
    Grid<double> peaks(grid.numRows(), grid.numCols());
    for (int row = 0; row < grid.numRows(); ++row) {
        for (int col = 0; col < grid.numCols(); ++col) {
            peaks[row][col] = testCandidate(grid, row, col) ? peakMark : 0.0;
        }
    }
    return peaks;
}

// Storing and removing songs.

void collectPairs(const Grid<double>& constellation, std::string artist, std::string songName) {
    Vector<Songpair> pairs;
    for (int row = 0; row < constellation.numRows(); ++row) {
        std::cout << "collect row " << row << std::endl;
        for (int col = 0; col < constellation.numCols(); ++col) {
            if (constellation[row][col] != peakMark) continue;
            for (Songpair& pair : searchWindow(constellation, row, col, artist, songName))
                pairs.add(std::move(pair));
        }
    }
    // A silent or empty recording stores nothing, which the user would otherwise not know.
    if (pairs.isEmpty()) {
        std::cerr << "Nothing stored: the recording holds no pair of peaks." << std::endl;
        return;
    }
    // A song touches tens of thousands of files, and opening one costs far more than forming a
    // line: all of its pairs go out together, with one append per file rather than one per pair.
    saveAll(pairs);
}

Vector<Songpair> searchWindow(const Grid<double>& constellation, int row, int col,
                              const std::string& artist, const std::string& songName) {
    Vector<Songpair> pairs;
    forEachTarget(constellation, row, col, [&](int targetRow, int targetCol) {
        pairs.add(Songpair(row, targetRow, targetCol - col, targetCol, artist, songName));
    });
    return pairs;
}

namespace {

// Removal reports its progress once per this many keys.
constexpr int removalProgressStep = 100;

// The file's text without the song's lines (artist and song name compared with A-Z folded), blank
// lines and a line end after the last, counting the lines taken out in `removed`; nothing when
// that is the text as it stands. Nothing is copied while the text stays as it is, which most
// files do.
std::optional<std::string> keptLines(const std::string& text, const std::string& artist,
                                     const std::string& songName, int& removed) {
    std::optional<std::string> kept;
    // While nothing is kept apart, the kept text is the text up to keptEnd.
    std::size_t keptEnd = 0;
    NamedLineReader lines(text);
    while (const std::optional<NamedLine> named = lines.next()) {
        // Both names are compared for every line, the artist first.
        const bool sameArtist = equalsIgnoreCase(named->artist, artist);
        const bool sameSong = equalsIgnoreCase(named->songName, songName);
        const bool keep = !(sameArtist && sameSong);
        if (!keep) ++removed;

        const std::size_t start = static_cast<std::size_t>(named->line.data() - text.data());
        // Blank lines or a line end before this line are dropped too.
        const bool follows = start == (keptEnd == 0 ? 0 : keptEnd + 1);
        if (!kept && keep && follows) {
            keptEnd = start + named->line.size();
            continue;
        }
        if (!kept) kept = text.substr(0, keptEnd);
        if (!keep) continue;
        if (!kept->empty()) *kept += lineSeparator;
        *kept += named->line;
    }
    // A line end after the last line.
    if (!kept && keptEnd != text.size()) kept = text.substr(0, keptEnd);
    return kept;
}

}  // namespace

void removeSong(std::string artist, std::string songName) {
    const std::optional<FileLock> lock = lockDatabaseForWriting();
    std::optional<DatabaseRewrite> rewrite;
    if (lock) rewrite.emplace(*lock);
    int removed = 0;
    for (int key = 0; key < hashModulus; ++key) {
        if (key % removalProgressStep == 0) std::cout << key << std::endl;
        if (!rewrite || !rewrite->hasFile(key)) continue;
        const std::optional<std::string> text = readEntireFileIfExists(getKeyPath(key));
        if (!text) continue;
        // A file that its rewrite would leave byte for byte as it is stays untouched.
        if (const auto kept = keptLines(*text, artist, songName, removed))
            rewrite->stage(key, *kept);
    }
    if (rewrite) rewrite->commit();
    if (!lock) {
        std::cerr << "Nothing removed: there is no database (" << databaseFolder
                  << ") in the working folder." << std::endl;
    } else if (removed == 0) {
        std::cerr << "Nothing removed: no song \"" << songName << "\" by \"" << artist
                  << "\" in the database." << std::endl;
    }
}

// The enrolment dialogue.

namespace {

// Asks until the answer can stand as one field of a database line: not empty and without the
// field separator, which would split it.
std::string askForName(const std::string& prompt) {
    for (;;) {
        std::string answer = getLine(prompt);
        if (!answer.empty() && answer.find(fieldSeparator) == std::string::npos) return answer;
        std::cout << "A name must not be empty or contain \"" << fieldSeparator
                  << "\"; please type it again." << std::endl;
    }
}

}  // namespace

void recordSong() {
    recoverDatabase();
    const std::string songName = askForName("song name: ");
    const std::string artist = askForName("artist: ");
    const int seconds = stringToInteger(getLine("seconds: "));
    if (!createFolders(databaseFolder)) {
        error("Could not create the database folder " + databaseFolder + ": " +
              std::strerror(errno));
    }
    // Minutes of recording are not to be lost to a database that cannot store them.
    checkDatabaseIsWritable();

    const Vector<double> sample = getMicrophoneSample(seconds);
    std::cout << "Making spectogram..." << std::endl;
    const Grid<double> spectrogram = getSpectrogram(sample);
    std::cout << "Making constellation..." << std::endl;
    const Grid<double> constellation = makeConstillation(spectrogram);
    std::cout << "Saving to database..." << std::endl;
    collectPairs(constellation, artist, songName);
}

// The grid windows and their colours.

namespace {

// A visible window titled windowTitle whose drawing area has a pixel for each cell of the grid.
// The toolkit keeps it open until the user closes it.
GWindow* openGridWindow(const Grid<double>& grid) {
    GWindow* window = new GWindow(grid.numCols(), grid.numRows(), true);
    window->setTitle(windowTitle);
    return window;
}

// Half the side of a dot, and the margin along each edge where no dot is drawn.
constexpr int dotRadius = 4;

}  // namespace

void drawNotes(const Grid<double>& constellation) {
    GWindow* window = openGridWindow(constellation);
    const int cols = constellation.numCols();
    const int rows = constellation.numRows();
    for (int col = dotRadius; col < cols - dotRadius; ++col) {
        for (int row = dotRadius; row < rows - dotRadius; ++row) {
            if (constellation[row][col] != peakMark) continue;
            auto dot = std::make_unique<GOval>(0, 0, 2 * dotRadius, 2 * dotRadius);
            dot->setFilled(true);
            dot->setColor(randomColorUtil());
            window->add(dot.release(), col - dotRadius, row - dotRadius);
        }
    }
}

namespace {

constexpr unsigned opaqueAlpha = 0xFF000000u;
constexpr const char* paintedGridTitle = "Constellation";

}  // namespace

void drawGrid(const Grid<double>& grid) {
    GWindow* window = openGridWindow(grid);
    const int cols = grid.numCols();
    const int rows = grid.numRows();
    // Painted whole before it is shown, so that the window is drawn once.
    auto image = std::make_unique<GImage>(cols, rows);
    for (int x = 0; x < cols; ++x) {
        for (int y = 0; y < rows; ++y) {
            image->setPixel(
                x, y, static_cast<int>(opaqueAlpha | static_cast<unsigned>(getRGB(grid[y][x]))));
        }
    }
    window->setTitle(paintedGridTitle);
    window->add(image.release(), 0, 0);
    std::cout << "done" << std::endl;
}

namespace {

constexpr int peakColor = 0xFF0000;
// Copies a grey level into the red, green and blue bytes at once.
constexpr double greyToRgb = 65793.0;
constexpr double greyLevels = 255.0;
constexpr double largestRgb = 0xFFFFFF;

}  // namespace

int getRGB(double value) {
    if (value == peakMark) return peakColor;
    const double square = value * value;
    const double level = std::floor((1.0 - square) * greyLevels);
    const double product = level * greyToRgb;
    // NaN fails both comparisons, so the test is written to let only good values through.
    if (!(product >= 0 && product <= largestRgb))
        error("rbg out of range: " + realToString(square));
    return static_cast<int>(product);
}

namespace {

constexpr int dotColors[] = {0xFF0000, 0x00FF00, 0x0000FF, 0x00FFFF, 0xFFFF00, 0xFF00FF};

}  // namespace

int randomColorUtil() {
    return dotColors[randomInteger(0, static_cast<int>(std::size(dotColors)) - 1)];
}
