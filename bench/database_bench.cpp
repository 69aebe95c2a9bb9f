// The fingerprint database against the file system beneath it: enrolment, lookups, the
// recognition of an excerpt and removal, each beside a floor measured in the same run, the bare
// file reads or writes that it cannot avoid, and reported as the ratio of the two.
//
// Songs are synthetic constellations of three minutes, one peak per column at a random row. The
// database of 100 of them (about 11 million lines in 74,000 files, 480 MB on disk) is built once
// per process, in a temporary folder that is removed at exit; the set-up takes a minute or two.
// Each removal benchmark builds a database of 40 songs of its own.
#include "songpair.h"
#include "tunory.h"
#include "util.h"

#include "toolkit/files.h"

#include "support/constellation.h"
#include "support/database_folder.h"

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int spectrogramRows = 512;
constexpr int columnsPerSecond = 44100 / 512;
constexpr int songColumns = 180 * 44100 / 512;
constexpr int excerptColumns = 5 * 44100 / 512;
constexpr int storedSongs = 100;
// Songs are saved this many at a time while the database is built: one append per file each time.
constexpr int songsPerBuildStep = 10;
constexpr int lookups = 4000;
// The lookups ask for pairs of this many of the stored songs, as many of each.
constexpr int queriedSongs = 10;
// The excerpt recognised: five seconds from this far into one of the stored songs.
constexpr int excerptSong = 37;
constexpr int excerptStartSeconds = 20;

std::string artistOf(int song) {
    return "Artist " + std::to_string(song);
}

std::string nameOf(int song) {
    return "Song " + std::to_string(song);
}

// The constellation of stored song `song`: three minutes, one peak a column.
Grid<double> songConstellation(int song) {
    return scatteredPeaks(static_cast<unsigned>(song) + 1, spectrogramRows, songColumns, 1);
}

// Every (anchor, target) pair of the constellation, in the order that enrolment and recognition
// visit them.
template <typename Visit>
void forEachPair(const Grid<double>& constellation, Visit&& visit) {
    for (int row = 0; row < constellation.numRows(); ++row) {
        for (int col = 0; col < constellation.numCols(); ++col) {
            if (constellation[row][col] != peakMark) continue;
            forEachTarget(constellation, row, col, [&](int targetRow, int targetCol) {
                visit(row, targetRow, targetCol - col, targetCol);
            });
        }
    }
}

// The progress lines (or notes) go nowhere, at the cost of formatting them.
class DiscardedOutput {
public:
    explicit DiscardedOutput(std::ostream& stream = std::cout)
        : stream(stream), previous(stream.rdbuf(&sink)) {}
    ~DiscardedOutput() { stream.rdbuf(previous); }

private:
    struct Sink : std::streambuf {
        int overflow(int c) override { return c; }
        std::streamsize xsputn(const char*, std::streamsize count) override { return count; }
    } sink;
    std::ostream& stream;
    std::streambuf* previous;
};

// The pairs of the songs from `first` up to but not including `last`, as enrolment forms them.
Vector<Songpair> pairsOfSongs(int first, int last) {
    Vector<Songpair> pairs;
    for (int song = first; song < last; ++song) {
        forEachPair(songConstellation(song), [&](int f1, int f2, int timeDelta, int endTime) {
            pairs.add(Songpair(f1, f2, timeDelta, endTime, artistOf(song), nameOf(song)));
        });
    }
    return pairs;
}

// Stores songs 0 to count - 1 in the database of the working directory.
void addStoredSongs(int count) {
    for (int first = 0; first < count; first += songsPerBuildStep)
        saveAll(pairsOfSongs(first, std::min(count, first + songsPerBuildStep)));
}

// The working directory, with the 100 songs in its database, from the first call to the exit.
void useHundredSongs() {
    static const std::unique_ptr<DatabaseFolder> database = [] {
        auto made = std::make_unique<DatabaseFolder>();
        addStoredSongs(storedSongs);
        return made;
    }();
}

// The files an enrolment of the song touches, with their sizes before it; taking each back to
// its size, or away when it was not there, undoes the enrolment.
class Undo {
public:
    explicit Undo(const Grid<double>& song) {
        forEachPair(song, [&](int f1, int f2, int timeDelta, int) {
            const std::string path = getPath(f1, f2, timeDelta);
            if (sizes.count(path)) return;
            std::error_code missing;
            const auto size = fs::file_size(path, missing);
            sizes[path] = missing ? std::nullopt : std::optional<std::uintmax_t>(size);
        });
    }

    // What the enrolment appended to each file.
    std::vector<std::pair<std::string, std::string>> appended() const {
        std::vector<std::pair<std::string, std::string>> texts;
        for (const auto& [path, size] : sizes)
            texts.emplace_back(path, readEntireFile(path).substr(size.value_or(0)));
        return texts;
    }

    void run() const {
        for (const auto& [path, size] : sizes) {
            if (size) {
                fs::resize_file(path, *size);
            } else {
                fs::remove(path);
            }
        }
    }

    int files() const { return static_cast<int>(sizes.size()); }

private:
    std::map<std::string, std::optional<std::uintmax_t>> sizes;
};

// Writes back what earlier steps left dirty, so that no step is timed through another's write-back.
void settle() {
    ::sync();
}

double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Enrols one more song into the database of the working directory (or, with saveOnly, saves its
// pairs formed beforehand: the save phase alone, under the lock and with the journal), then
// appends the same bytes with one write per file, without either, undoing each.
void enrolment(benchmark::State& state, bool saveOnly = false) {
    const int newSong = storedSongs;
    const Grid<double> song = songConstellation(newSong);
    const Undo undo(song);
    Vector<Songpair> formed;
    forEachPair(song, [&](int f1, int f2, int timeDelta, int endTime) {
        formed.add(Songpair(f1, f2, timeDelta, endTime, artistOf(newSong), nameOf(newSong)));
    });
    const int pairs = formed.size();
    DiscardedOutput quiet;
    const auto enrol = [&] {
        if (saveOnly) {
            saveAll(formed);
        } else {
            collectPairs(song, artistOf(newSong), nameOf(newSong));
        }
    };

    enrol();
    const auto appended = undo.appended();
    undo.run();
    settle();

    double enrolling = 0;
    double floor = 0;
    for (auto _ : state) {
        auto start = Clock::now();
        enrol();
        const double took = secondsSince(start);
        enrolling += took;
        state.SetIterationTime(took);
        undo.run();
        settle();

        start = Clock::now();
        for (const auto& [path, text] : appended) writeEntireFile(path, text, true);
        floor += secondsSince(start);
        undo.run();
        settle();
    }
    const double runs = static_cast<double>(state.iterations());
    state.counters["pairs"] = pairs;
    state.counters["files"] = undo.files();
    state.counters["pairs_per_s"] = pairs * runs / enrolling;
    state.counters["floor_pairs_per_s"] = pairs * runs / floor;
    state.counters["ratio"] = enrolling / floor;
}

void BM_EnrolIntoEmptyDatabase(benchmark::State& state) {
    DatabaseFolder empty;
    enrolment(state);
}

// What the lock and the journal (with the sync that makes the appends durable before the journal
// goes) add to the appends: the ratio to the floor, against 1.0 for the bare appends.
void BM_SaveSongIntoEmptyDatabase(benchmark::State& state) {
    DatabaseFolder empty;
    enrolment(state, true);
}

void BM_EnrolIntoHundredSongs(benchmark::State& state) {
    useHundredSongs();
    enrolment(state);
}

// Runs the queries through the lookup and reads their files whole without parsing, by turns.
void lookupsBesideReads(benchmark::State& state, const std::vector<std::string>& paths,
                        const std::function<void()>& lookUp) {
    settle();
    double looking = 0;
    double reading = 0;
    std::size_t bytes = 0;
    for (auto _ : state) {
        auto start = Clock::now();
        lookUp();
        const double took = secondsSince(start);
        looking += took;
        state.SetIterationTime(took);

        start = Clock::now();
        for (const std::string& path : paths) bytes += readEntireFile(path).size();
        reading += secondsSince(start);
    }
    benchmark::DoNotOptimize(bytes);
    const double runs = static_cast<double>(state.iterations());
    state.counters["lookups"] = static_cast<double>(paths.size());
    state.counters["us_per_lookup"] = 1e6 * looking / (runs * static_cast<double>(paths.size()));
    state.counters["floor_us_per_lookup"] =
        1e6 * reading / (runs * static_cast<double>(paths.size()));
    state.counters["ratio"] = looking / reading;
}

void BM_LookupsInHundredSongs(benchmark::State& state) {
    useHundredSongs();
    // Pairs of the stored songs, so that every file exists and holds a match.
    struct Query {
        int f1, f2, timeDelta;
    };
    std::vector<Query> queries;
    std::mt19937 generator(12345);
    for (int song = 0; song < queriedSongs; ++song) {
        std::vector<Query> ofSong;
        forEachPair(songConstellation(song), [&](int f1, int f2, int timeDelta, int) {
            ofSong.push_back({f1, f2, timeDelta});
        });
        std::shuffle(ofSong.begin(), ofSong.end(), generator);
        queries.insert(queries.end(), ofSong.begin(), ofSong.begin() + lookups / queriedSongs);
    }
    std::vector<std::string> paths;
    for (const Query& q : queries) paths.push_back(getPath(q.f1, q.f2, q.timeDelta));

    std::size_t found = 0;
    lookupsBesideReads(state, paths, [&] {
        for (const Query& q : queries) {
            found +=
                static_cast<std::size_t>(LookupPairs(getVotes(q.f1, q.f2, q.timeDelta)).size());
        }
    });
    state.counters["pairs_per_lookup"] =
        static_cast<double>(found) /
        (static_cast<double>(state.iterations()) * static_cast<double>(queries.size()));
}

void BM_FindSongOfExcerpt(benchmark::State& state) {
    useHundredSongs();
    const Grid<double> excerpt = columnsOf(songConstellation(excerptSong),
                                           excerptStartSeconds * columnsPerSecond, excerptColumns);
    std::vector<std::string> paths;
    forEachPair(excerpt, [&](int f1, int f2, int timeDelta, int) {
        paths.push_back(getPath(f1, f2, timeDelta));
    });

    DiscardedOutput quiet;
    lookupsBesideReads(state, paths, [&] { findSong(excerpt); });
}

// A database of removalSongs songs, as many as a user may well have: about 4.4 million lines in
// 72,000 files.
constexpr int removalSongs = 40;

// Removes a song from a database of removalSongs songs (restore puts it back, untimed), then reads
// every file of the database once, the floor: a removal must read them all.
void removal(benchmark::State& state, const std::string& artist, const std::string& songName,
             const std::function<void()>& restore) {
    DatabaseFolder database;
    addStoredSongs(removalSongs);
    std::vector<std::string> paths;
    for (int key = 0; key < hashModulus; ++key) {
        if (fileExists(getKeyPath(key))) paths.push_back(getKeyPath(key));
    }
    DiscardedOutput quiet;
    DiscardedOutput quietNotes(std::cerr);

    double removing = 0;
    double floor = 0;
    std::size_t bytes = 0;
    for (auto _ : state) {
        settle();
        auto start = Clock::now();
        removeSong(artist, songName);
        const double took = secondsSince(start);
        removing += took;
        state.SetIterationTime(took);
        restore();
        settle();

        start = Clock::now();
        for (const std::string& path : paths) bytes += readEntireFile(path).size();
        floor += secondsSince(start);
    }
    benchmark::DoNotOptimize(bytes);
    state.counters["files"] = static_cast<double>(paths.size());
    state.counters["floor_ms"] = 1e3 * floor / static_cast<double>(state.iterations());
    state.counters["ratio"] = removing / floor;
}

void BM_RemoveAbsentSongFromFortySongs(benchmark::State& state) {
    removal(state, "Nobody", "Nothing", [] {});
}

// Song 17 of the forty, put back after each removal: its lines then stand at the ends of their
// files, which a removal reads the same.
void BM_RemoveOneOfFortySongs(benchmark::State& state) {
    constexpr int removed = 17;
    removal(state, artistOf(removed), nameOf(removed),
            [] { saveAll(pairsOfSongs(removed, removed + 1)); });
}

// Each of these takes a second or more, and the 100-song set-up is paid once; a few runs suffice.
BENCHMARK(BM_EnrolIntoEmptyDatabase)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_SaveSongIntoEmptyDatabase)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);
BENCHMARK(BM_EnrolIntoHundredSongs)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_LookupsInHundredSongs)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_FindSongOfExcerpt)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_RemoveAbsentSongFromFortySongs)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);
BENCHMARK(BM_RemoveOneOfFortySongs)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
