// Console and start-up: the program's text dialogue, and the thread the program runs on.
// With a display (DISPLAY or WAYLAND_DISPLAY set and not empty) the console is a window of its
// own; without one it is the terminal, and windows are made on Qt's offscreen platform. A display
// that is named but cannot be opened counts as none, after one line on standard error:
// "Cannot open the display "NAME" (Qt's reason); using the terminal.". So, without a word, does a
// Qt platform that shows nothing on a screen (offscreen, minimal), also one that QT_QPA_PLATFORM
// chooses: a console window there could never be reached. A platform that QT_QPA_PLATFORM chooses
// and that cannot be opened ends the process with status 1 after one line, "Cannot open the Qt
// platform "NAME" that QT_QPA_PLATFORM names (Qt's reason).", and so does a display that goes
// away while the program runs, after Qt's words for it.
#ifndef TOOLKIT_CONSOLE_H
#define TOOLKIT_CONSOLE_H

#include "toolkit/collections.h"

#include <string>

// The program's entry, written by the program. The toolkit's main runs it once, on the thread
// "Student main()", while the main thread runs the windows.
int studentMain();

// Where the console shows: in a window of its own, or on the process's standard streams.
enum class ConsoleMode { window, terminal };

// window when a display is there (DISPLAY or WAYLAND_DISPLAY set and not empty), else terminal.
ConsoleMode defaultConsoleMode();

// The start-up behind the toolkit's main: makes the calling thread the GUI thread (reusing a Qt
// application already made there, and the mode as given; one that it makes itself on a platform
// that shows nothing gets the terminal in either mode), opens the console, runs `program` on the
// thread "Student main()" and the event loop here. An exception that leaves `program` gets the
// crash report: "A fatal error was reported:" and its message as error text, the console window's
// title marked "[terminated]"; only that thread ends, every window stays open. After a return
// the title is marked "[completed]".
// Returns the process's exit status: window, once the user closes the console (which writes
// "[Program exiting due to window close event]" on standard output), 1 after a crash report and
// else 0; terminal, once the program thread ends, `program`'s result after a return and 1 after a
// crash report. When the program thread is still running then, the process ends here, with that
// status, after flushing output. The working directory is never changed.
int startProgram(int argc, char* argv[], int (*program)(), ConsoleMode mode = defaultConsoleMode());

// Shows the prompt, with one space added unless it is empty or ends in white space, and waits
// for a line; for the program thread. Gives the line without its end (nor a CR before it).
// End of input (Ctrl-D on an empty line of the console window, end of file on the terminal)
// ends the prompt's line and raises "getLine: End of input reached while waiting for line.".
// Window: output and typed lines are copied to the process's standard output (echo). Terminal:
// a typed line is copied to standard output when standard input is not a terminal, so that a
// transcript shows what was answered.
std::string getLine(const std::string& prompt = "");

// Moves the console window's top-left corner to the screen point; no effect on a terminal.
void setConsoleLocation(double x, double y);

// Sets the console window's text font from "FAMILY-SIZE" (size in points), e.g. "Arial-40";
// any other form raises an error. No effect on a terminal beyond that check.
void setConsoleFont(const std::string& font);

// The arguments the process was started with, after the program's name.
Vector<std::string> commandLineArguments();

// Ends the process with the status, after flushing what was written to the console. From any
// thread; it does not return.
[[noreturn]] void exitProgram(int status);

#endif
