// The start-up behind the toolkit's main, and the console's functions for the program: the choice
// of platform and display, the session of one run, the program thread and its crash report, and
// getLine with the rest of console.h. The console window itself is in console_window.cpp.
#include "toolkit/console.h"

#include "toolkit/console_window.h"
#include "toolkit/errors.h"
#include "toolkit/gui_thread.h"

#include <QApplication>
#include <QEventLoop>

#include <pthread.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <iterator>
#include <optional>
#include <string_view>
#include <thread>
#include <vector>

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

// A display that the environment can name, and Qt's platform for it; tried in this order, X
// first as Qt itself does here.
struct DisplayVariable {
    const char* variable;
    const char* platform;
};
constexpr DisplayVariable displays[] = {{"DISPLAY", "xcb"}, {"WAYLAND_DISPLAY", "wayland"}};
constexpr const char* offscreenPlatform = "offscreen";
constexpr const char* invisiblePlatforms[] = {offscreenPlatform, "minimal"};

const char* environmentValue(const char* variable) {
    const char* value = std::getenv(variable);
    return value && *value ? value : nullptr;
}

// The first display that the environment names, or none.
const DisplayVariable* firstNamedDisplay() {
    for (const DisplayVariable& display : displays)
        if (environmentValue(display.variable)) return &display;
    return nullptr;
}

// Set while Qt opens the platform of an application that the start-up makes.
bool openingPlatform = false;

// Why Qt could not open a platform, from what it says while it opens one: a platform's first
// warning or any serious message, else the plugin loader's warning, which says only that a plugin
// is missing or failed.
std::string platformReason;
std::string loaderReason;

void notePlatformReason(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (type != QtWarningMsg && type != QtCriticalMsg) return;
    const std::string_view category = context.category ? context.category : "";
    std::string& reason = category == "qt.qpa.plugin" ? loaderReason : platformReason;
    const bool fromPlatform = category.starts_with("qt.qpa.") || type == QtCriticalMsg;
    if (reason.empty() && fromPlatform) reason = message.toStdString();
}

// Why the Wayland display cannot be reached, when it cannot. libwayland writes its own complaint
// to standard error, past Qt's message handler, so such a display is never handed to Qt.
std::string waylandUnreachable;

bool waylandReachable(const std::string& display) {
    std::string socketPath = display;
    if (socketPath.front() != '/') {
        const char* runtimeFolder = environmentValue("XDG_RUNTIME_DIR");
        if (!runtimeFolder) {
            waylandUnreachable = "XDG_RUNTIME_DIR is not set";
            return false;
        }
        socketPath = std::string(runtimeFolder) + "/" + socketPath;
    }
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (socketPath.size() >= sizeof address.sun_path) {
        waylandUnreachable = "the socket path " + socketPath + " is too long";
        return false;
    }
    socketPath.copy(address.sun_path, socketPath.size());
    const int probe = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const bool connected =
        probe >= 0 &&
        ::connect(probe, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    const int failure = errno;
    if (probe >= 0) ::close(probe);
    if (!connected)
        waylandUnreachable = "could not connect to " + socketPath + ": " + std::strerror(failure);
    return connected;
}

bool mayTry(const DisplayVariable& display) {
    const char* value = environmentValue(display.variable);
    if (!value) return false;
    return std::string_view(display.platform) != "wayland" || waylandReachable(value);
}

// The Qt application for a start-up that finds none. Qt sees only the program's name and the
// platform, never the program's own arguments. For a console window it tries the displays that
// the environment names and then the offscreen platform, so that a display that cannot be opened
// leaves the terminal instead of aborting; a platform that QT_QPA_PLATFORM chooses is taken as it
// is, and when it cannot be opened the process ends.
class OwnApplication {
public:
    OwnApplication(const std::string& name, ConsoleMode mode) : name(name) {
        arguments = {this->name.data()};
        if (mode == ConsoleMode::terminal || !environmentValue("QT_QPA_PLATFORM")) {
            if (mode == ConsoleMode::window)
                for (const DisplayVariable& display : displays)
                    if (mayTry(display)) platforms += std::string(display.platform) + ";";
            platforms += offscreenPlatform;
            arguments.insert(arguments.end(), {platformOption.data(), platforms.data()});
        }
        count = static_cast<int>(arguments.size());
        arguments.push_back(nullptr);
        openingPlatform = true;
        application.emplace(count, arguments.data());
        openingPlatform = false;
    }

    // Whether the platform in use draws windows but shows them on no screen, whoever chose it: a
    // console window there could never be reached.
    bool showsNothing() const {
        const QString platform = QGuiApplication::platformName();
        return std::any_of(std::begin(invisiblePlatforms), std::end(invisiblePlatforms),
                           [&](const char* invisible) { return platform == invisible; });
    }

private:
    std::string name;
    std::string platformOption = "-platform";
    std::string platforms;
    std::vector<char*> arguments;
    int count = 0;
    std::optional<QApplication> application;
};

// Why a display or a platform could not be opened, or nothing when all went well.
const std::string& openingReason() {
    if (!platformReason.empty()) return platformReason;
    return loaderReason.empty() ? waylandUnreachable : loaderReason;
}

// Says on standard error that the console is the terminal for want of a display, naming the
// display named first and the reason it could not be opened.
void reportMissingDisplay() {
    const char* display = environmentValue(firstNamedDisplay()->variable);
    std::fprintf(stderr, "Cannot open the display \"%s\" (%s); using the terminal.\n", display,
                 openingReason().c_str());
}

// The process's exit status when its platform cannot be opened or its display goes away, as Qt's
// own for a lost display.
constexpr int displayFailureStatus = 1;

// Qt would abort after a fatal message that says nothing of the reason and much of reinstalling.
[[noreturn]] void reportUnopenedPlatform(const QString& message) {
    const std::string reason =
        openingReason().empty() ? message.section('\n', 0, 0).toStdString() : openingReason();
    const char* choice = environmentValue("QT_QPA_PLATFORM");
    std::fprintf(stderr, "Cannot open the Qt platform \"%s\" that QT_QPA_PLATFORM names (%s).\n",
                 choice ? choice : "", reason.c_str());
    std::_Exit(displayFailureStatus);
}

// Qt's words when the connection to the display breaks, on X and on Wayland. It ends the process
// at once after them.
bool saysDisplayIsLost(const QString& message) {
    return message.startsWith("The X11 connection broke") ||
           message.startsWith("The Wayland connection");
}

// Ends the process here rather than in Qt's exit(), which would destroy the toolkit's statics
// while the program thread may still use them.
[[noreturn]] void reportLostDisplay(const QString& message) {
    std::fprintf(stderr, "%s\n", qPrintable(message));
    std::fflush(nullptr);
    std::_Exit(displayFailureStatus);
}

// Qt's own notes (missing runtime folders, what the offscreen platform cannot do) would land in
// the program's console; only its serious ones are let through, unless Qt's logging is
// configured by hand, and Qt's last words: why a platform could not be opened, and that the
// display went away. What Qt says while it opens a platform is held back for the reason.
bool loggingConfigured = false;
QtMessageHandler qtOwnHandler = nullptr;

void takeQtMessage(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (openingPlatform) {
        notePlatformReason(type, context, message);
        if (type == QtFatalMsg) reportUnopenedPlatform(message);
    }
    if (type == QtWarningMsg && saysDisplayIsLost(message)) reportLostDisplay(message);
    if (loggingConfigured) {
        qtOwnHandler(type, context, message);
    } else if (!openingPlatform && (type == QtCriticalMsg || type == QtFatalMsg)) {
        std::fprintf(stderr, "%s\n", qPrintable(message));
    }
}

void takeQtMessages() {
    loggingConfigured = std::getenv("QT_LOGGING_RULES") != nullptr;
    static const QtMessageHandler before = qInstallMessageHandler(takeQtMessage);
    qtOwnHandler = before;
}

}  // namespace

ConsoleMode defaultConsoleMode() {
    return firstNamedDisplay() ? ConsoleMode::window : ConsoleMode::terminal;
}

int startProgram(int argc, char* argv[], int (*program)(), ConsoleMode mode) {
    const std::string name =
        argc > 0 ? std::filesystem::path(argv[0]).filename().string() : "program";
    takeQtMessages();
    std::optional<OwnApplication> application;
    if (!QCoreApplication::instance()) {
        application.emplace(name, mode);
        if (application->showsNothing()) {
            if (firstNamedDisplay() && !openingReason().empty()) reportMissingDisplay();
            mode = ConsoleMode::terminal;
        }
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
