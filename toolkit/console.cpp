// The start-up behind the toolkit's main, and the console's functions for the program: the session
// of one run, the program thread and its crash report, and getLine with the rest of console.h. The
// Qt platform is chosen in platform.cpp, and the console window itself is in console_window.cpp.
#include "toolkit/console.h"

#include "toolkit/console_window.h"
#include "toolkit/errors.h"
#include "toolkit/gui_thread.h"
#include "toolkit/platform.h"

#include <QApplication>
#include <QEventLoop>

#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <optional>
#include <thread>

namespace {

void flushConsoleOutput() {
    std::cout.flush();
    std::cerr.flush();
    std::fflush(nullptr);
}

// Points a standard stream at a console stream until the binding ends.
class StreamBinding {
public:
    StreamBinding(std::ostream& stream, std::streambuf* buffer)
        : stream(stream), previous(stream.rdbuf(buffer)) {}
    ~StreamBinding() {
        stream.flush();
        stream.rdbuf(previous);
    }
    StreamBinding(const StreamBinding&) = delete;
    StreamBinding& operator=(const StreamBinding&) = delete;

private:
    std::ostream& stream;
    std::streambuf* previous;
};

// One run of the program: its console, its arguments and the event loop that serves it.
struct Session {
    std::string name;
    Vector<std::string> arguments;
    ConsoleWindow* window = nullptr;
    std::optional<ConsoleFeed> feed;
    TypedLines typed;
    QEventLoop loop;
    std::atomic<bool> programEnded = false;
    std::atomic<bool> crashed = false;
};

// Set while startProgram runs; the program thread reads it, the GUI thread owns it.
Session* session = nullptr;

// Only this ends the loop on a terminal, so the loop is still there when it runs.
void endLoop(int status) {
    postToGuiThread([loop = &session->loop, status] { loop->exit(status); });
}

// How the program ended, in the console window's title, and the exit status after a crash report.
constexpr const char* terminatedMark = " [terminated]";
constexpr const char* completedMark = " [completed]";
constexpr int crashStatus = 1;
constexpr const char* crashHeading = "A fatal error was reported:";
// At most 15 characters, the system's limit for a thread's name.
constexpr const char* programThreadName = "Student main()";

// The program thread's last act: in a window the console says how the program ended and stays
// open; on a terminal the process ends.
void finishProgram(int status, const char* mark) {
    flushConsoleOutput();
    session->programEnded = true;
    if (!session->window) {
        endLoop(status);
        return;
    }
    session->feed->setTitle(session->name + mark);
}

void reportCrash(const std::string& message) {
    std::cout.flush();
    if (session->window) session->feed->beginLine();
    session->crashed = true;
    const bool endsLine = !message.empty() && message.back() == '\n';
    std::cerr << crashHeading << '\n' << message << (endsLine ? "" : "\n") << std::flush;
    finishProgram(crashStatus, terminatedMark);
}

void runProgramThread(int (*program)()) {
    pthread_setname_np(pthread_self(), programThreadName);
    try {
        const int status = program();
        finishProgram(status, completedMark);
    } catch (const ErrorException& failure) {
        reportCrash(failure.getMessage());
    } catch (const std::exception& failure) {
        reportCrash(failure.what());
    } catch (...) {
        reportCrash("an exception of unknown type");
    }
}

constexpr const char* closeMessage = "[Program exiting due to window close event]\n";

void makeConsoleWindow(Session& run) {
    run.window = openConsoleWindow(run.name, run.typed, [&run] {
        // On a line of its own, also when the user closes the console at a prompt.
        copyToProcess(stdout,
                      processOutputLineOpen() ? std::string("\n") + closeMessage : closeMessage);
        run.loop.exit(run.crashed ? crashStatus : 0);
    });
}

std::string shownPrompt(const std::string& prompt) {
    if (prompt.empty() || std::isspace(static_cast<unsigned char>(prompt.back()))) return prompt;
    return prompt + " ";
}

std::optional<std::string> readTerminalLine() {
    std::string line;
    if (!std::getline(std::cin, line)) return std::nullopt;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!isatty(STDIN_FILENO)) std::cout << line << '\n' << std::flush;
    return line;
}

std::optional<std::string> readWindowLine() {
    std::optional<std::string> line = session->typed.pop();
    if (line) copyToProcess(stdout, *line + "\n");
    return line;
}

}  // namespace

ConsoleMode defaultConsoleMode() {
    return displayNamed() ? ConsoleMode::window : ConsoleMode::terminal;
}

int startProgram(int argc, char* argv[], int (*program)(), ConsoleMode mode) {
    const std::string name =
        argc > 0 ? std::filesystem::path(argv[0]).filename().string() : "program";
    takeQtMessages();
    std::optional<OwnApplication> application;
    if (!QCoreApplication::instance()) {
        application.emplace(name, mode);
        mode = application->consoleMode();
    }
    QGuiApplication::setQuitOnLastWindowClosed(false);

    Session run;
    run.name = name;
    for (int i = 1; i < argc; ++i) run.arguments.add(argv[i]);

    std::optional<ConsoleStream> outputStream, errorStream;
    std::optional<StreamBinding> outputBinding, errorBinding;
    if (mode == ConsoleMode::window) {
        makeConsoleWindow(run);
        run.feed.emplace(run.window);
        outputStream.emplace(*run.feed, stdout, false);
        errorStream.emplace(*run.feed, stderr, true);
        outputBinding.emplace(std::cout, &*outputStream);
        errorBinding.emplace(std::cerr, &*errorStream);
    }

    session = &run;
    std::thread programThread(runProgramThread, program);
    const int status = run.loop.exec();
    if (!run.programEnded) {
        flushConsoleOutput();
        std::_Exit(status);
    }
    programThread.join();
    session = nullptr;
    errorBinding.reset();
    outputBinding.reset();
    deleteConsoleWindow(run.window);
    return status;
}

namespace {

constexpr const char* endOfInputMessage = "getLine: End of input reached while waiting for line.";

}  // namespace

std::string getLine(const std::string& prompt) {
    std::cout << shownPrompt(prompt) << std::flush;
    const bool inWindow = session && session->window;
    const std::optional<std::string> line = inWindow ? readWindowLine() : readTerminalLine();
    if (!line) {
        if (inWindow) {
            copyToProcess(stdout, "\n");
        } else {
            std::cout << '\n' << std::flush;
        }
        error(endOfInputMessage);
    }
    return *line;
}

void setConsoleLocation(double x, double y) {
    if (!session || !session->window) return;
    runOnGuiThread([&] { moveConsoleWindow(*session->window, x, y); });
}

void setConsoleFont(const std::string& font) {
    const std::size_t dash = font.rfind('-');
    const std::string size = dash == std::string::npos ? "" : font.substr(dash + 1);
    const bool digits =
        !size.empty() && size.size() <= 4 &&
        std::all_of(size.begin(), size.end(), [](unsigned char c) { return std::isdigit(c); });
    if (dash == 0 || !digits || std::stoi(size) == 0) {
        error("setConsoleFont: \"" + font +
              "\" is not a font of the form FAMILY-SIZE, such as \"Arial-12\"");
    }
    if (!session || !session->window) return;
    runOnGuiThread(
        [&] { setConsoleWindowFont(*session->window, font.substr(0, dash), std::stoi(size)); });
}

Vector<std::string> commandLineArguments() {
    return session ? session->arguments : Vector<std::string>();
}

void exitProgram(int status) {
    flushConsoleOutput();
    std::_Exit(status);
}
