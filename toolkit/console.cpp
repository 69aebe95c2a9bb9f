#include "toolkit/console.h"

#include "toolkit/errors.h"
#include "toolkit/gui_thread.h"

#include <QApplication>
#include <QCloseEvent>
#include <QEventLoop>
#include <QFontDatabase>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPointer>
#include <QScreen>
#include <QTextBlock>

#include <pthread.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <iostream>
#include <mutex>
#include <optional>
#include <string_view>
#include <thread>
#include <utility>
#include <variant>
#include <vector>

namespace {

// At most 15 characters, the system's limit for a thread's name.
constexpr const char* programThreadName = "Student main()";
constexpr int consoleWidth = 900;
constexpr int consoleHeight = 500;
constexpr int crashStatus = 1;
constexpr const char* crashHeading = "A fatal error was reported:";
constexpr const char* endOfInputMessage = "getLine: End of input reached while waiting for line.";
constexpr const char* closeMessage = "[Program exiting due to window close event]\n";
constexpr const char* terminatedMark = " [terminated]";
constexpr const char* completedMark = " [completed]";

// Whether the console's copy on standard output stops in the middle of a line.
std::atomic<bool> outputLineOpen = false;

// Writes the text to one of the process's own streams at once.
void copyToProcess(std::FILE* stream, const std::string& text) {
    std::fwrite(text.data(), 1, text.size(), stream);
    std::fflush(stream);
    if (stream == stdout && !text.empty()) outputLineOpen = text.back() != '\n';
}

void flushConsoleOutput() {
    std::cout.flush();
    std::cerr.flush();
    std::fflush(nullptr);
}

// Lines typed into the console window, waiting for getLine; an empty entry is end of input.
class TypedLines {
public:
    void push(std::optional<std::string> line) {
        {
            std::lock_guard lock(mutex);
            lines.push_back(std::move(line));
        }
        ready.notify_one();
    }

    std::optional<std::string> pop() {
        std::unique_lock lock(mutex);
        ready.wait(lock, [this] { return !lines.empty(); });
        std::optional<std::string> line = std::move(lines.front());
        lines.pop_front();
        return line;
    }

private:
    std::mutex mutex;
    std::condition_variable ready;
    std::deque<std::optional<std::string>> lines;
};

// A piece of the program's output, in the colour of its stream.
struct OutputText {
    QString text;
    bool isError;
};

// The console window: the program's output above, and the line being typed at the end. Output
// goes in front of the typed text, so that typing is never split; everything before the typed
// text is read-only.
class ConsoleWindow : public QPlainTextEdit {
public:
    ConsoleWindow(TypedLines& typed, std::function<void()> closed) : typed(typed), closed(std::move(closed)) {
        setObjectName("console");
        setUndoRedoEnabled(false);
        setAcceptDrops(false);
        setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    }

    // Shows the pieces in order in one edit, each run of one colour inserted at once, so that a
    // burst of output costs one layout and one scroll.
    void showText(const std::vector<OutputText>& pieces) {
        QTextCursor cursor(document());
        cursor.setPosition(inputStart);
        cursor.beginEditBlock();
        for (auto piece = pieces.begin(); piece != pieces.end();) {
            QString run;
            const bool isError = piece->isError;
            for (; piece != pieces.end() && piece->isError == isError; ++piece) run += piece->text;
            QTextCharFormat format;
            if (isError) format.setForeground(Qt::red);
            cursor.insertText(run, format);
        }
        cursor.endEditBlock();
        inputStart = cursor.position();
        ensureCursorVisible();
    }

    // Starts a fresh line unless the output already stands at the start of one.
    void beginLine() {
        const QChar before = document()->characterAt(inputStart - 1);
        if (inputStart > 0 && before != QChar::ParagraphSeparator && before != QLatin1Char('\n')) showText({{"\n", false}});
    }

protected:
    void keyPressEvent(QKeyEvent* event) override {
        const int key = event->key();
        if (key == Qt::Key_D && event->modifiers() == Qt::ControlModifier) {
            if (typedText().isEmpty()) endInput();
            return;
        }
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            submit();
            return;
        }
        if (key == Qt::Key_Home && !(event->modifiers() & Qt::ShiftModifier)) {
            QTextCursor cursor = textCursor();
            cursor.setPosition(std::max(inputStart, cursor.block().position()));
            setTextCursor(cursor);
            return;
        }
        // These can reach back past the start of the typed text.
        if (event->matches(QKeySequence::DeleteStartOfWord) || event->matches(QKeySequence::DeleteCompleteLine)) return;
        if (edits(event)) {
            keepCursorInTypedText();
            const QTextCursor cursor = textCursor();
            if (key == Qt::Key_Backspace && !cursor.hasSelection() && cursor.position() == inputStart) return;
            setCurrentCharFormat(QTextCharFormat());
        }
        QPlainTextEdit::keyPressEvent(event);
    }

    void insertFromMimeData(const QMimeData* source) override {
        keepCursorInTypedText();
        setCurrentCharFormat(QTextCharFormat());
        const QStringList lines = source->text().remove(QLatin1Char('\r')).split(QLatin1Char('\n'));
        for (qsizetype i = 0; i < lines.size(); ++i) {
            if (i > 0) submit();
            textCursor().insertText(lines[i]);
        }
    }

    // Only what leaves the transcript as it is: the standard menu could cut or delete in it.
    void contextMenuEvent(QContextMenuEvent* event) override {
        QMenu menu;
        menu.addAction(tr("Copy"), this, &QPlainTextEdit::copy)->setEnabled(textCursor().hasSelection());
        menu.addAction(tr("Select All"), this, &QPlainTextEdit::selectAll);
        menu.exec(event->globalPos());
    }

    void closeEvent(QCloseEvent* event) override {
        event->accept();
        closed();
    }

private:
    static bool edits(QKeyEvent* event) {
        const int key = event->key();
        if (key == Qt::Key_Backspace || key == Qt::Key_Delete || key == Qt::Key_Tab) return true;
        if (event->matches(QKeySequence::Cut) || event->matches(QKeySequence::Paste)) return true;
        return !event->text().isEmpty() && event->text().front().isPrint();
    }

    void keepCursorInTypedText() {
        if (textCursor().selectionStart() >= inputStart) return;
        moveCursor(QTextCursor::End);
    }

    QString typedText() const {
        QTextCursor cursor(document());
        cursor.setPosition(inputStart);
        cursor.movePosition(QTextCursor::End, QTextCursor::KeepAnchor);
        return cursor.selectedText();
    }

    // Ends the typed line: it becomes part of the transcript and goes to getLine.
    void submit() {
        const QString line = typedText();
        endTypedLine();
        typed.push(line.toStdString());
    }

    void endInput() {
        endTypedLine();
        typed.push(std::nullopt);
    }

    void endTypedLine() {
        QTextCursor cursor(document());
        cursor.movePosition(QTextCursor::End);
        cursor.insertText("\n", QTextCharFormat());
        inputStart = cursor.position();
        setTextCursor(cursor);
    }

    TypedLines& typed;
    std::function<void()> closed;
    int inputStart = 0;
};

// What the program thread has for the console window, text of both streams and other work in the
// order it came. The GUI thread takes all there is in one go, so that a burst of flushes costs
// one pass, not one each.
class ConsoleFeed {
public:
    explicit ConsoleFeed(ConsoleWindow* window) : window(window) {}

    void showText(const std::string& text, bool isError) { push({OutputText{QString::fromStdString(text), isError}}); }

    void post(std::function<void(ConsoleWindow&)> work) { push({std::move(work)}); }

private:
    using Entry = std::variant<OutputText, std::function<void(ConsoleWindow&)>>;

    void push(Entry entry) {
        std::lock_guard lock(mutex);
        entries.push_back(std::move(entry));
        if (takePosted) return;
        takePosted = true;
        // The window may be deleted before this runs. It is checked on the GUI thread, where it is
        // deleted, and while it is there so is the feed.
        postToGuiThread([this, shown = QPointer<ConsoleWindow>(window)] {
            if (shown) showAll();
        });
    }

    void showAll() {
        std::vector<Entry> taken;
        {
            std::lock_guard lock(mutex);
            taken.swap(entries);
            takePosted = false;
        }
        std::vector<OutputText> text;
        for (Entry& entry : taken) {
            if (auto* piece = std::get_if<OutputText>(&entry)) {
                text.push_back(std::move(*piece));
                continue;
            }
            if (!text.empty()) window->showText(text);
            text.clear();
            std::get<std::function<void(ConsoleWindow&)>>(entry)(*window);
        }
        if (!text.empty()) window->showText(text);
    }

    ConsoleWindow* window;
    std::mutex mutex;
    std::vector<Entry> entries;
    bool takePosted = false;
};

// What the program writes to one standard stream: shown in the console window at each flush,
// and copied at once to the process's own stream.
class ConsoleStream : public std::streambuf {
public:
    ConsoleStream(ConsoleFeed& feed, std::FILE* copy, bool isError) : feed(feed), copy(copy), isError(isError) {}

protected:
    int_type overflow(int_type c) override {
        if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
        std::lock_guard lock(mutex);
        pending += traits_type::to_char_type(c);
        return c;
    }

    std::streamsize xsputn(const char* text, std::streamsize count) override {
        std::lock_guard lock(mutex);
        pending.append(text, static_cast<std::size_t>(count));
        return count;
    }

    int sync() override {
        std::lock_guard lock(mutex);
        if (pending.empty()) return 0;
        copyToProcess(copy, pending);
        feed.showText(pending, isError);
        pending.clear();
        return 0;
    }

private:
    ConsoleFeed& feed;
    std::FILE* copy;
    bool isError;
    std::mutex mutex;
    std::string pending;
};

// Points a standard stream at a console stream until the binding ends.
class StreamBinding {
public:
    StreamBinding(std::ostream& stream, std::streambuf* buffer) : stream(stream), previous(stream.rdbuf(buffer)) {}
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
};

// Set while startProgram runs; the program thread reads it, the GUI thread owns it.
Session* session = nullptr;

// Carries work to the console window on the GUI thread without waiting for it, after the output
// written before it.
void postToWindow(std::function<void(ConsoleWindow&)> work) {
    session->feed->post(std::move(work));
}

// Only this ends the loop on a terminal, so the loop is still there when it runs.
void endLoop(int status) {
    postToGuiThread([loop = &session->loop, status] { loop->exit(status); });
}

// The program thread's last act: in a window the console says how the program ended and stays
// open; on a terminal the process ends.
void finishProgram(int status, const char* mark) {
    flushConsoleOutput();
    session->programEnded = true;
    if (!session->window) {
        endLoop(status);
        return;
    }
    const QString title = QString::fromStdString(session->name + mark);
    postToWindow([title](ConsoleWindow& window) { window.setWindowTitle(title); });
}

void reportCrash(const std::string& message) {
    std::cout.flush();
    if (session->window) postToWindow([](ConsoleWindow& window) { window.beginLine(); });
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

// Qt's own notes (missing runtime folders, what the offscreen platform cannot do) would land
// in the program's console; only its serious ones are let through, unless Qt's logging is
// configured by hand.
void quietQtMessages(QtMsgType type, const QMessageLogContext&, const QString& message) {
    if (type == QtCriticalMsg || type == QtFatalMsg) std::fprintf(stderr, "%s\n", qPrintable(message));
}

void makeConsoleWindow(Session& run) {
    run.window = new ConsoleWindow(run.typed, [&run] {
        // On a line of its own, also when the user closes the console at a prompt.
        copyToProcess(stdout, outputLineOpen ? std::string("\n") + closeMessage : closeMessage);
        run.loop.exit(0);
    });
    run.window->setWindowTitle(QString::fromStdString(run.name));
    run.window->resize(consoleWidth, consoleHeight);
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    run.window->move(screen.center() - QPoint(consoleWidth / 2, consoleHeight / 2));
    run.window->show();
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

const char* valueOf(const char* variable) {
    const char* value = std::getenv(variable);
    return value && *value ? value : nullptr;
}

// Qt's first warning from a platform while it opens one: why a display could not be opened. The
// plugin loader's own note that follows it says only that the plugin failed.
std::string platformWarning;
QtMessageHandler handlerBefore = nullptr;

void notePlatformWarning(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    const std::string_view category = context.category ? context.category : "";
    const bool fromPlatform = category.starts_with("qt.qpa.") && category != "qt.qpa.plugin";
    if (type == QtWarningMsg && fromPlatform && platformWarning.empty()) platformWarning = message.toStdString();
    handlerBefore(type, context, message);
}

// Why the Wayland display cannot be reached, when it cannot. libwayland writes its own complaint
// to standard error, past Qt's message handler, so such a display is never handed to Qt.
std::string waylandUnreachable;

bool waylandReachable(const std::string& display) {
    std::string socketPath = display;
    if (socketPath.front() != '/') {
        const char* runtimeFolder = valueOf("XDG_RUNTIME_DIR");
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
    const bool connected = probe >= 0 && ::connect(probe, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    const int failure = errno;
    if (probe >= 0) ::close(probe);
    if (!connected) waylandUnreachable = "could not connect to " + socketPath + ": " + std::strerror(failure);
    return connected;
}

bool mayTry(const DisplayVariable& display) {
    const char* value = valueOf(display.variable);
    if (!value) return false;
    return std::string_view(display.platform) != "wayland" || waylandReachable(value);
}

// The Qt application for a start-up that finds none. Qt sees only the program's name and the
// platform, never the program's own arguments. For a console window it tries the displays that
// the environment names and then the offscreen platform, so that a display that cannot be opened
// leaves the terminal instead of aborting; a platform that the user chose is taken as it is.
class OwnApplication {
public:
    OwnApplication(const std::string& name, ConsoleMode mode) : name(name) {
        arguments = {this->name.data()};
        if (mode == ConsoleMode::terminal) platforms = offscreenPlatform;
        if (mode == ConsoleMode::window && !valueOf("QT_QPA_PLATFORM")) {
            for (const DisplayVariable& display : displays)
                if (mayTry(display)) platforms += std::string(display.platform) + ";";
            platforms += offscreenPlatform;
            fallbackPossible = true;
        }
        if (!platforms.empty()) arguments.insert(arguments.end(), {platformOption.data(), platforms.data()});
        count = static_cast<int>(arguments.size());
        arguments.push_back(nullptr);
        handlerBefore = qInstallMessageHandler(notePlatformWarning);
        application.emplace(count, arguments.data());
        qInstallMessageHandler(handlerBefore);
    }

    // Whether no display could be opened, and Qt fell back to the offscreen platform.
    bool fellBack() const { return fallbackPossible && QGuiApplication::platformName() == offscreenPlatform; }

private:
    std::string name;
    std::string platformOption = "-platform";
    std::string platforms;
    bool fallbackPossible = false;
    std::vector<char*> arguments;
    int count = 0;
    std::optional<QApplication> application;
};

// Says on standard error that the console is the terminal for want of a display, naming the
// display tried first and the reason it could not be opened.
void reportMissingDisplay() {
    const char* display = nullptr;
    for (const DisplayVariable& candidate : displays)
        if (!display) display = valueOf(candidate.variable);
    const std::string& why = platformWarning.empty() ? waylandUnreachable : platformWarning;
    const std::string reason = why.empty() ? "" : " (" + why + ")";
    std::fprintf(stderr, "Cannot open the display \"%s\"%s; using the terminal.\n", display, reason.c_str());
}

}  // namespace

ConsoleMode defaultConsoleMode() {
    for (const DisplayVariable& display : displays)
        if (valueOf(display.variable)) return ConsoleMode::window;
    return ConsoleMode::terminal;
}

int startProgram(int argc, char* argv[], int (*program)(), ConsoleMode mode) {
    const std::string name = argc > 0 ? std::filesystem::path(argv[0]).filename().string() : "program";
    if (!std::getenv("QT_LOGGING_RULES")) qInstallMessageHandler(quietQtMessages);
    std::optional<OwnApplication> application;
    if (!QCoreApplication::instance()) {
        application.emplace(name, mode);
        if (application->fellBack()) {
            reportMissingDisplay();
            mode = ConsoleMode::terminal;
        }
    }
    QGuiApplication::setQuitOnLastWindowClosed(false);

    Session run;
    run.name = name;
    for (int i = 1; i < argc; ++i) run.arguments.add(argv[i]);

    std::optional<ConsoleStream> output, errors;
    std::optional<StreamBinding> outputBinding, errorBinding;
    if (mode == ConsoleMode::window) {
        makeConsoleWindow(run);
        run.feed.emplace(run.window);
        output.emplace(*run.feed, stdout, false);
        errors.emplace(*run.feed, stderr, true);
        outputBinding.emplace(std::cout, &*output);
        errorBinding.emplace(std::cerr, &*errors);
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
    delete run.window;
    return status;
}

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
    runOnGuiThread([&] { session->window->move(static_cast<int>(std::lround(x)), static_cast<int>(std::lround(y))); });
}

void setConsoleFont(const std::string& font) {
    const std::size_t dash = font.rfind('-');
    const std::string size = dash == std::string::npos ? "" : font.substr(dash + 1);
    const bool digits = !size.empty() && size.size() <= 4 &&
                        std::all_of(size.begin(), size.end(), [](unsigned char c) { return std::isdigit(c); });
    if (dash == 0 || !digits || std::stoi(size) == 0) {
        error("setConsoleFont: \"" + font + "\" is not a font of the form FAMILY-SIZE, such as \"Arial-12\"");
    }
    if (!session || !session->window) return;
    runOnGuiThread([&] { session->window->setFont(QFont(QString::fromStdString(font.substr(0, dash)), std::stoi(size))); });
}

Vector<std::string> commandLineArguments() {
    return session ? session->arguments : Vector<std::string>();
}

void exitProgram(int status) {
    flushConsoleOutput();
    std::_Exit(status);
}
