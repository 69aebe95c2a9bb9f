#include "support/child_process.h"
#include "support/x_server.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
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

// No X server listens at this display; the reason is the warning of Qt's xcb plugin.
const std::string deadDisplay = ":4711";
const std::string deadDisplayReason = "could not connect to display " + deadDisplay;

// A Qt platform that shows nothing is no display either, whoever chose it: the same run as
// without one, and not a window that nobody can reach. Only a display tried first and not opened
// is worth a note.
TEST(PlatformChoiceTest, APlatformThatShowsNothingGivesTheTerminalWhateverDisplayIsNamed) {
    struct Case {
        std::vector<std::string> variables;
        std::string note;
    };
    const Case cases[] = {
        {{"QT_QPA_PLATFORM=offscreen", "DISPLAY=" + deadDisplay}, ""},
        {{"QT_QPA_PLATFORM=minimal", "DISPLAY=" + deadDisplay}, ""},
        {{"QT_QPA_PLATFORM=offscreen", "WAYLAND_DISPLAY=/nonexistent/wayland-0"}, ""},
        {{"QT_QPA_PLATFORM=xcb;offscreen", "DISPLAY=" + deadDisplay},
         "Cannot open the display \"" + deadDisplay + "\" (" + deadDisplayReason +
             "); using the terminal.\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.variables[0] + " " + c.variables[1]);
        const ChildResult result =
            runWithoutDisplay(TERMINAL_CONSOLE_PROBE, {}, "Ada\n", "", c.variables);
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(result.output, "Name? Ada\nHello Ada\n");
        EXPECT_EQ(result.errors, c.note + "careful\n");
    }
}

// Qt's own words would be a fatal note about reinstalling it, and an abort.
TEST(PlatformChoiceTest, APlatformChosenByTheUserThatCannotBeOpenedEndsTheRunWithQtsReason) {
    struct Case {
        std::string platform;
        std::string reason;
    };
    const Case cases[] = {
        {"xcb", deadDisplayReason},
        {"bogus", "Could not find the Qt platform plugin \"bogus\" in \"\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.platform);
        const ChildResult result =
            runWithoutDisplay(TERMINAL_CONSOLE_PROBE, {}, "Ada\n", "",
                              {"QT_QPA_PLATFORM=" + c.platform, "DISPLAY=" + deadDisplay});
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.output, "");
        EXPECT_EQ(result.errors, "Cannot open the Qt platform \"" + c.platform +
                                     "\" that QT_QPA_PLATFORM names (" + c.reason + ").\n");
    }
}

constexpr auto promptLimit = std::chrono::seconds(20);
constexpr auto promptPollInterval = std::chrono::milliseconds(20);

TEST(PlatformChoiceTest, ADisplayLostWhileTheProgramWaitsEndsItWithQtsWordsAndStatusOne) {
    XServer display;
    BackgroundChild probe(TERMINAL_CONSOLE_PROBE, {}, "", std::filesystem::current_path(),
                          {{"DISPLAY", display.display()}});
    const auto giveUp = std::chrono::steady_clock::now() + promptLimit;
    while (probe.outputSoFar() != "Name? " && probe.running() &&
           std::chrono::steady_clock::now() < giveUp)
        std::this_thread::sleep_for(promptPollInterval);
    if (probe.outputSoFar() != "Name? ") {
        probe.kill();
        FAIL() << "the console window never showed the prompt: " << probe.finish().errors;
    }

    display.stop();
    const ChildResult result = probe.finish();
    EXPECT_EQ(result.status, 1);
    EXPECT_TRUE(result.errors.starts_with("The X11 connection broke")) << result.errors;
    EXPECT_EQ(result.errors.find('\n'), result.errors.size() - 1) << "one line: " << result.errors;
}

}  // namespace
