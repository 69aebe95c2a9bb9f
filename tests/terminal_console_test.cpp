#include "support/child_process.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

const std::string endOfInputReport =
    "A fatal error was reported:\ngetLine: End of input reached while waiting for line.\n";

struct Case {
    const char* name;
    std::vector<std::string> arguments;
    std::string input;
    int status;
    std::string output;
    std::string errors;
};

// Without a display the console is the terminal: output on standard output, error text on
// standard error, lines from standard input (echoed, since it is not a terminal here), and the
// process ends with the program thread.
TEST(TerminalConsoleTest, ProgramsRunOnTheTerminalAndEndWithTheProgramThread) {
    const Case cases[] = {
        {"a dialogue",
         {},
         "Ada Lovelace\nignored\n",
         0,
         "Name? Ada Lovelace\nHello Ada Lovelace\n",
         "careful\n"},
        {"a last line without its end", {}, "Ada", 0, "Name? Ada\nHello Ada\n", "careful\n"},
        {"a line ending in CR LF", {}, "Ada\r\n", 0, "Name? Ada\nHello Ada\n", "careful\n"},
        {"end of input at a prompt", {}, "", 1, "Name? \n", endOfInputReport},
        {"a crash", {"crash"}, "", 1, "before\n", "A fatal error was reported:\ndisk on fire\n"},
        {"the program's own result", {"7"}, "", 7, "", ""},
        {"an exit with output not yet flushed", {"exit", "3"}, "", 3, "leaving", ""},
        {"the arguments as given",
         {"arguments", "two words", "-platform"},
         "",
         0,
         "[arguments]\n[two words]\n[-platform]\n",
         ""},
        {"windows on the offscreen platform, quietly", {"window"}, "", 0, "a screen\n", ""},
    };
    for (const Case& c : cases) {
        const ChildResult result = runWithoutDisplay(TERMINAL_CONSOLE_PROBE, c.arguments, c.input);
        EXPECT_EQ(result.status, c.status) << c.name;
        EXPECT_EQ(result.output, c.output) << c.name;
        EXPECT_EQ(result.errors, c.errors) << c.name;
    }
}

// A Qt platform that shows nothing is no display either, whoever chose it: the same run as
// without one, and not a window that nobody can reach.
TEST(TerminalConsoleTest, APlatformThatShowsNothingGivesTheTerminalWhateverDisplayIsNamed) {
    const std::vector<std::string> settings[] = {
        {"QT_QPA_PLATFORM=offscreen", "DISPLAY=:4711"},
        {"QT_QPA_PLATFORM=minimal", "DISPLAY=:4711"},
        {"QT_QPA_PLATFORM=offscreen", "WAYLAND_DISPLAY=/nonexistent/wayland-0"},
    };
    for (const std::vector<std::string>& variables : settings) {
        SCOPED_TRACE(variables[0] + " " + variables[1]);
        const ChildResult result =
            runWithoutDisplay(TERMINAL_CONSOLE_PROBE, {}, "Ada\n", "", variables);
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(result.output, "Name? Ada\nHello Ada\n");
        EXPECT_EQ(result.errors, "careful\n");
    }
}

}  // namespace
