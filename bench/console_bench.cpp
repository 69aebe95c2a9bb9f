// The console window on Qt's offscreen platform: 400 count lines of a recognition, each written
// and flushed by the program thread, until the console has shown them all, beside a floor
// measured in the same run: the same text set once on a text widget of the same size and font.
// The font is the program's, "Arial-40".
#include "toolkit/console.h"
#include "toolkit/gui_thread.h"

#include "support/offscreen_application.h"

#include <benchmark/benchmark.h>

#include <QFont>
#include <QPlainTextEdit>
#include <QTimer>

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <iostream>
#include <string>

namespace {

using Clock = std::chrono::steady_clock;

constexpr int countLines = 400;
constexpr int consoleWidth = 900;
constexpr int consoleHeight = 500;
constexpr int pollMilliseconds = 1;
constexpr const char* fontFamily = "Arial";
constexpr int fontSize = 40;

std::string countLine(int i) {
    return std::to_string(10 + i % 50) + "\tArtist " + std::to_string(i) + "\tSong " +
           std::to_string(i);
}

QWidget* console() {
    for (QWidget* window : QApplication::topLevelWidgets())
        if (window->objectName() == "console") return window;
    return nullptr;
}

// Sends the process's standard output to /dev/null while it lives, so that the console's copy of
// the lines stays out of the report.
class SilencedOutput {
public:
    SilencedOutput() : saved(dup(STDOUT_FILENO)) {
        std::fflush(stdout);
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, STDOUT_FILENO);
        close(null);
    }
    ~SilencedOutput() {
        std::fflush(stdout);
        dup2(saved, STDOUT_FILENO);
        close(saved);
    }
    SilencedOutput(const SilencedOutput&) = delete;
    SilencedOutput& operator=(const SilencedOutput&) = delete;

private:
    int saved;
};

double took = 0;

int writeCountLines() {
    setConsoleFont(std::string(fontFamily) + "-" + std::to_string(fontSize));
    const auto start = Clock::now();
    for (int i = 0; i < countLines; ++i) std::cout << countLine(i) << std::endl;
    // Queued after the lines, so it runs once they are in; the repaint shows them.
    runOnGuiThread([] { console()->repaint(); });
    took = std::chrono::duration<double>(Clock::now() - start).count();
    return 0;
}

void consoleBench(benchmark::State& state) {
    offscreenApplication();
    char name[] = "console_bench";
    char* argv[] = {name, nullptr};
    for (auto _ : state) {
        SilencedOutput silenced;
        QTimer closeWhenDone;
        QObject::connect(&closeWhenDone, &QTimer::timeout, [] {
            QWidget* window = console();
            if (window && window->windowTitle().endsWith("[completed]")) window->close();
        });
        closeWhenDone.start(pollMilliseconds);
        startProgram(1, argv, writeCountLines, ConsoleMode::window);
        state.SetIterationTime(took);
    }
}

void consoleFloor(benchmark::State& state) {
    offscreenApplication();
    QString text;
    for (int i = 0; i < countLines; ++i) text += QString::fromStdString(countLine(i)) + '\n';
    for (auto _ : state) {
        QPlainTextEdit edit;
        edit.setFont(QFont(fontFamily, fontSize));
        edit.resize(consoleWidth, consoleHeight);
        edit.show();
        const auto start = Clock::now();
        edit.setPlainText(text);
        edit.moveCursor(QTextCursor::End);
        edit.ensureCursorVisible();
        edit.repaint();
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
    }
}

}  // namespace

BENCHMARK(consoleBench)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(consoleFloor)->UseManualTime()->Unit(benchmark::kMillisecond);
