// The console window, for the toolkit's start-up only (programs include toolkit/console.h): the
// widget that shows the program's output and takes its typed lines, the feed that carries output
// to it from the program thread, the stream buffers that write into the feed, and the echo of
// all of it on the process's own streams.
#ifndef TOOLKIT_CONSOLE_WINDOW_H
#define TOOLKIT_CONSOLE_WINDOW_H

#include <condition_variable>
#include <cstdio>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <streambuf>
#include <string>
#include <variant>
#include <vector>

// Writes the text to one of the process's own streams at once.
void copyToProcess(std::FILE* stream, const std::string& text);
// Whether what copyToProcess wrote last on standard output stops in the middle of a line.
bool processOutputLineOpen();

// Lines typed into the console window, waiting for getLine; an empty entry is end of input.
class TypedLines {
public:
    void push(std::optional<std::string> line);
    // Waits for the next line.
    std::optional<std::string> pop();

private:
    std::mutex mutex;
    std::condition_variable ready;
    std::deque<std::optional<std::string>> lines;
};

// The widget, which lives on the GUI thread.
class ConsoleWindow;

// On the GUI thread: shows the console window, 900 x 500 and centred on the screen, with the title.
// Typed lines go to `typed`; `closed` runs when the user closes the window.
ConsoleWindow* openConsoleWindow(const std::string& title, TypedLines& typed,
                                 std::function<void()> closed);
// On the GUI thread: moves its top-left corner to the screen point.
void moveConsoleWindow(ConsoleWindow& window, double x, double y);
// On the GUI thread: sets its text font.
void setConsoleWindowFont(ConsoleWindow& window, const std::string& family, int points);
// On the GUI thread: closes and deletes it; work the feed posted for it and not yet run is dropped.
void deleteConsoleWindow(ConsoleWindow* window);

// A piece of the program's output, in the colour of its stream.
struct OutputText {
    std::string text;
    bool isError;
};

// What the program thread has for the console window, text of both streams and other work in the
// order it came, without waiting. The GUI thread takes all there is in one go, so that a burst of
// flushes costs one pass, not one each.
class ConsoleFeed {
public:
    explicit ConsoleFeed(ConsoleWindow* window) : window(window) {}

    void showText(const std::string& text, bool isError);
    void setTitle(const std::string& title);
    // Starts a fresh line unless the output already stands at the start of one.
    void beginLine();

private:
    using Entry = std::variant<OutputText, std::function<void(ConsoleWindow&)>>;

    void push(Entry entry);
    void showAll();

    ConsoleWindow* window;
    std::mutex mutex;
    std::vector<Entry> entries;
    bool takePosted = false;
};

// What the program writes to one standard stream: shown in the console window at each flush,
// and copied at once to the process's own stream.
class ConsoleStream : public std::streambuf {
public:
    ConsoleStream(ConsoleFeed& feed, std::FILE* copy, bool isError)
        : feed(feed), copy(copy), isError(isError) {}

protected:
    int_type overflow(int_type c) override;
    std::streamsize xsputn(const char* text, std::streamsize count) override;
    int sync() override;

private:
    ConsoleFeed& feed;
    std::FILE* copy;
    bool isError;
    std::mutex mutex;
    std::string pending;
};

#endif
