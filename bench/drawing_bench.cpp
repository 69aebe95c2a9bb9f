// The constellation window on Qt's offscreen platform: drawNotes of a synthetic constellation
// as dense as five seconds of music, called from a program thread as the recognition calls it,
// until it returns, beside a floor measured in the same run: the same dots painted once onto an
// image. Reported for 360 and 1,440 dots, to show that the cost grows with the dots.
#include "util.h"

#include "support/offscreen_application.h"

#include <benchmark/benchmark.h>

#include <QEventLoop>
#include <QPainter>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <map>
#include <random>
#include <thread>
#include <utility>

namespace {

using Clock = std::chrono::steady_clock;

constexpr unsigned constellationSeed = 7;
constexpr int spectrogramRows = 512;
// Five seconds of music give about this many peaks in this many columns.
constexpr int dotsPerExcerpt = 360;
constexpr int excerptColumns = 5 * 44100 / 512;
// Two peaks lie more than this many rows or columns apart.
constexpr int peakRadius = 10;
// The dots' box and outline, as the constellation window draws them.
constexpr int dotSide = 8;
constexpr double outlineWidth = 1.0;
constexpr int pollMilliseconds = 1;

// A constellation of that many excerpts side by side, its peaks at random cells, each more than
// peakRadius rows or columns from the others.
Grid<double> syntheticConstellation(int excerpts) {
    Grid<double> grid(spectrogramRows, excerpts * excerptColumns);
    std::mt19937 random(constellationSeed);
    std::uniform_int_distribution<int> row(0, grid.numRows() - 1), col(0, grid.numCols() - 1);
    auto isolated = [&](int r, int c) {
        for (int nr = std::max(0, r - peakRadius);
             nr <= std::min(grid.numRows() - 1, r + peakRadius); ++nr)
            for (int nc = std::max(0, c - peakRadius);
                 nc <= std::min(grid.numCols() - 1, c + peakRadius); ++nc)
                if (grid[nr][nc] == 1.0) return false;
        return true;
    };
    for (int placed = 0; placed < excerpts * dotsPerExcerpt;) {
        const int r = row(random), c = col(random);
        if (!isolated(r, c)) continue;
        grid[r][c] = 1.0;
        ++placed;
    }
    return grid;
}

const Grid<double>& constellationOf(int excerpts) {
    static std::map<int, Grid<double>> made;
    auto found = made.find(excerpts);
    if (found == made.end()) found = made.emplace(excerpts, syntheticConstellation(excerpts)).first;
    return found->second;
}

int dotsOf(const Grid<double>& constellation) {
    int dots = 0;
    for (int row = 0; row < constellation.numRows(); ++row)
        for (int col = 0; col < constellation.numCols(); ++col)
            dots += constellation[row][col] == 1.0;
    return dots;
}

// Runs the work on a thread of its own while this thread, the GUI thread, serves the windows.
double secondsOnProgramThread(const std::function<void()>& work) {
    std::atomic<bool> done = false;
    double took = 0;
    std::thread program([&] {
        const auto start = Clock::now();
        work();
        took = std::chrono::duration<double>(Clock::now() - start).count();
        done = true;
    });
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (done) loop.quit();
    });
    poll.start(pollMilliseconds);
    loop.exec();
    program.join();
    return took;
}

void closeWindows() {
    for (QWidget* window : QApplication::topLevelWidgets()) delete window;
}

void drawNotesBench(benchmark::State& state) {
    offscreenApplication();
    const Grid<double>& constellation = constellationOf(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        state.SetIterationTime(secondsOnProgramThread([&] { drawNotes(constellation); }));
        state.PauseTiming();
        closeWindows();
        state.ResumeTiming();
    }
    state.counters["dots"] = dotsOf(constellation);
}

void drawNotesFloor(benchmark::State& state) {
    offscreenApplication();
    const Grid<double>& constellation = constellationOf(static_cast<int>(state.range(0)));
    const int rows = constellation.numRows();
    const int cols = constellation.numCols();
    for (auto _ : state) {
        QImage image(cols, rows, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::white);
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setBrush(Qt::black);
        for (int col = 0; col < cols; ++col) {
            for (int row = 0; row < rows; ++row) {
                if (constellation[row][col] != 1.0) continue;
                painter.setPen(QPen(Qt::red, outlineWidth));
                const double inset = outlineWidth / 2;
                painter.drawEllipse(QRectF(col - dotSide / 2 + inset, row - dotSide / 2 + inset,
                                           dotSide - outlineWidth, dotSide - outlineWidth));
            }
        }
        painter.end();
        benchmark::DoNotOptimize(image.constBits());
    }
    state.counters["dots"] = dotsOf(constellation);
}

}  // namespace

BENCHMARK(drawNotesBench)->Arg(1)->Arg(4)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(drawNotesFloor)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond);
