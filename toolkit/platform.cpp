// The Qt platform of the start-up: the displays that the environment names and whether they can
// be reached, the Qt application on the platform chosen, and what Qt says meanwhile.
#include "toolkit/platform.h"

#include <QApplication>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <optional>
#include <string_view>
#include <vector>

namespace {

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

// Whether the platform in use draws windows but shows them on no screen, whoever chose it: a
// console window there could never be reached.
bool platformShowsNothing() {
    const QString platform = QGuiApplication::platformName();
    return std::any_of(std::begin(invisiblePlatforms), std::end(invisiblePlatforms),
                       [&](const char* invisible) { return platform == invisible; });
}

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

}  // namespace

// Qt's application, with the arguments that it keeps for its life. Qt sees only the program's name
// and the platform, never the program's own arguments. The offscreen platform comes last for a
// window, so that a display that cannot be opened leaves the terminal instead of aborting.
class OwnApplication::QtApplication {
public:
    QtApplication(const std::string& name, ConsoleMode mode) : name(name) {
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

private:
    std::string name;
    std::string platformOption = "-platform";
    std::string platforms;
    std::vector<char*> arguments;
    int count = 0;
    std::optional<QApplication> application;
};

OwnApplication::OwnApplication(const std::string& name, ConsoleMode mode)
    : application(std::make_unique<QtApplication>(name, mode)), mode(mode) {
    if (!platformShowsNothing()) return;
    if (firstNamedDisplay() && !openingReason().empty()) reportMissingDisplay();
    this->mode = ConsoleMode::terminal;
}

OwnApplication::~OwnApplication() = default;

bool displayNamed() {
    return firstNamedDisplay() != nullptr;
}

void takeQtMessages() {
    loggingConfigured = std::getenv("QT_LOGGING_RULES") != nullptr;
    static const QtMessageHandler before = qInstallMessageHandler(takeQtMessage);
    qtOwnHandler = before;
}
