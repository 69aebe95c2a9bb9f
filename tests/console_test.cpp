/*
 * Runs small programs under startProgram with the console in a window and checks what the window
 * shows, what reaches standard output and standard error, and the exit status. The program runs on
 * its own thread while a timer on the GUI thread plays the user, one step at a time, each step
 * waiting for the console to show a given text or title. The last step closes the console, which
 * lets startProgram return. Programs are plain functions without captures, so they hand results to
 * the tests through variables at namespace scope, read once the run is over.
 */
#include "toolkit/console.h"

#include "toolkit/errors.h"
#include "toolkit/windows.h"

#include "support/captured_descriptors.h"
#include "support/error_message.h"
#include "support/offscreen_application.h"

#include <gtest/gtest.h>

#include <QFontInfo>
#include <QGuiApplication>
#include <QInputMethodEvent>
#include <QPlainTextEdit>
#include <QScreen>
#include <QTest>
#include <QTextBlock>
#include <QThread>
#include <QTimer>

#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using Console = QPlainTextEdit;

// One move of the user at the console window: once `ready` holds, `act` runs.
struct Step {
    // Asked again at every tick until it holds, so it must only look at the console and not change
    // it.
    std::function<bool(Console&)> ready;
    std::function<void(Console&)> act;
};

struct ProgramRun {
    // Stays -1 until startProgram has returned a status.
    int status = -1;
    std::string output;
    std::string errors;
};

// Both times are in milliseconds. The patience of 20 seconds covers a whole run, not each step,
// because the deadline is started once.
constexpr int stepInterval = 2;
constexpr int patience = 20000;

// Gives null while no console is visible, which callers must expect: the timer may tick before the
// window opens. Windows opened by the program are top-level too, so the object name picks out the
// console.
Console* findConsole() {
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (window->objectName() == "console" && window->isVisible())
            return qobject_cast<Console*>(window);
    }
    return nullptr;
}

// Runs the program with the console in a window (on the offscreen platform) while the steps
// play the user, and gives what the process would have ended with and written.
ProgramRun runWithConsoleWindow(int (*program)(), std::vector<Step> steps,
                                std::vector<std::string> arguments = {}) {
    offscreenApplication();
    CapturedDescriptors captured;
    // Index of the step to play next. The timers hold it and the other locals by reference, which
    // works because startProgram blocks this function until the run is over.
    std::size_t next = 0;
    QTimer user;
    QObject::connect(&user, &QTimer::timeout, [&] {
        Console* console = findConsole();
        // A tick does nothing without a console, after the last step, or before the step is ready;
        // the next tick tries again.
        if (!console || next == steps.size() || !steps[next].ready(*console)) return;
        // The index moves on before the action runs, so a tick handled during the action cannot
        // play the same step twice.
        steps[next++].act(*console);
    });
    QTimer deadline;
    deadline.setSingleShot(true);
    QObject::connect(&deadline, &QTimer::timeout, [&] {
        // The capture ends before the report is printed, so that the report does not end up in the
        // captured text.
        captured.finish();
        Console* console = findConsole();
        // Steps are counted from 1 here. A number one above the count of steps means that all were
        // played and the run still did not end.
        std::fprintf(stderr, "The console never reached step %zu; it shows:\n%s\n", next + 1,
                     console ? qPrintable(console->toPlainText()) : "(no console)");
        // Leaves at once, without destructors or exit handlers, since the program thread may still
        // be blocked waiting for a line.
        std::_Exit(EXIT_FAILURE);
    });
    user.start(stepInterval);
    deadline.start(patience);

    arguments.insert(arguments.begin(), "console_test");
    // The pointers lead into the strings of arguments, so they are taken only after the program
    // name is inserted; a later insertion could move the strings and leave the pointers dangling.
    // The closing null follows the convention of main and is not counted in the argument count.
    std::vector<char*> argv;
    for (std::string& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    ProgramRun run;
    run.status =
        startProgram(static_cast<int>(arguments.size()), argv.data(), program, ConsoleMode::window);
    captured.finish();
    run.output = captured.output();
    run.errors = captured.errors();
    return run;
}

std::string textOf(Console& console) {
    return console.toPlainText().toStdString();
}

// Matching only the end of the text keeps an earlier prompt from satisfying a later step. The
// ending is captured by value because the returned function outlives the argument.
auto shows(const std::string& ending) {
    return [ending](Console& console) { return textOf(console).ends_with(ending); };
}

auto titleEnds(const std::string& mark) {
    return [mark](Console& console) { return console.windowTitle().toStdString().ends_with(mark); };
}

// Returns an action rather than typing at once; a step that does more than type one line calls the
// result itself, as in typeLine("one")(console).
auto typeLine(const std::string& line) {
    return [line](Console& console) {
        QTest::keyClicks(&console, QString::fromStdString(line));
        QTest::keyClick(&console, Qt::Key_Return);
    };
}

void endInput(Console& console) {
    QTest::keyClick(&console, Qt::Key_D, Qt::ControlModifier);
}

// The step that ends every run: the user closes the console once the program thread is over.
Step closeWhenTitled(
    const std::string& mark, std::function<void(Console&)> check = [](Console&) {}) {
    // The check comes before the close, while the window is still visible. The title mark shows
    // that the program is over, so the text no longer grows.
    return {titleEnds(mark), [check](Console& console) {
                check(console);
                console.close();
            }};
}

// Whether the text at the document position is shown in the error colour.
bool isErrorText(Console& console, const std::string& text) {
    const int at = console.toPlainText().indexOf(QString::fromStdString(text));
    // Text that is not shown counts as not being error text, so a test expecting false does not
    // prove that the text is there.
    if (at < 0) return false;
    QTextCursor cursor(console.document());
    // QTextCursor::charFormat describes the character before the cursor, hence the step of one:
    // for text at position 0 the cursor goes to 1. Only the first character of the text is
    // examined.
    cursor.setPosition(at + 1);
    return cursor.charFormat().foreground().color() == Qt::red;
}

// Expected on standard output after the console is closed, so it is added to the expected output
// but not to the text the window is checked for.
const std::string closeMessage = "[Program exiting due to window close event]\n";
const std::string endOfInputReport =
    "A fatal error was reported:\ngetLine: End of input reached while waiting for line.\n";

// Lines read by the program thread. Each test that uses it clears it before the run and reads it
// after runWithConsoleWindow has returned, when the program is over.
std::vector<std::string> answers;

TEST(ConsoleWindowTest, PromptsGetOneSpaceUnlessEmptyOrEndingInWhiteSpaceAndTypedLinesAreEchoed) {
    answers.clear();
    auto program = [] {
        // "Name?" gains a space, "Age: " and "Tab\t" already end in white space, and the empty
        // prompt stays empty, so its empty answer leaves a blank line in the transcript.
        for (const char* prompt : {"Name?", "Age: ", "Tab\t", ""})
            answers.push_back(getLine(prompt));
        std::cout << "Hello " << answers[0] << std::endl;
        return 0;
    };
    const std::string transcript = "Name? Ada Lovelace\nAge: 36\nTab\tx\n\nHello Ada Lovelace\n";
    // Each step waits for the echo of the previous answer as well as the new prompt, so its keys
    // go to the intended getLine.
    const ProgramRun run = runWithConsoleWindow(
        program,
        {
            {shows("Name? "), typeLine("Ada Lovelace")},
            {shows("Lovelace\nAge: "), typeLine("36")},
            {shows("36\nTab\t"), typeLine("x")},
            {shows("x\n"), typeLine("")},
            closeWhenTitled("[completed]",
                            [&](Console& console) { EXPECT_EQ(textOf(console), transcript); }),
        });
    EXPECT_EQ(answers, (std::vector<std::string>{"Ada Lovelace", "36", "x", ""}));
    EXPECT_EQ(run.status, 0);
    // Standard output receives the prompts and the echoed answers too, not just what the program
    // prints.
    EXPECT_EQ(run.output, transcript + closeMessage);
    EXPECT_EQ(run.errors, "");
}

TEST(ConsoleWindowTest, TheTypedLineCanBeEditedButNotThePromptBeforeIt) {
    answers.clear();
    auto program = [] {
        answers.push_back(getLine("Edit:"));
        return 0;
    };
    const ProgramRun run = runWithConsoleWindow(
        program, {
                     {shows("Edit: "),
                      [](Console& console) {
                          QTest::keyClicks(&console, "Adz");
                          QTest::keyClick(&console, Qt::Key_Backspace);
                          QTest::keyClicks(&console, "a");
                          // Six presses against the three letters of "Ada": the last three must do
                          // nothing, or they would take "t: " off the prompt.
                          for (int i = 0; i < 6; ++i) QTest::keyClick(&console, Qt::Key_Backspace);
                          QTest::keyClicks(&console, "Bob");
                          // Home has to stop at the start of the typed line, after the prompt, for
                          // "Sir " to land in front of "Bob".
                          QTest::keyClick(&console, Qt::Key_Home);
                          QTest::keyClicks(&console, "Sir ");
                          // With the cursor at the start of the document, a typed character must
                          // still join the end of the line, giving "Sir Bob!".
                          console.moveCursor(QTextCursor::Start);
                          QTest::keyClicks(&console, "!");
                          QTest::keyClick(&console, Qt::Key_Return);
                      }},
                     closeWhenTitled(
                         "[completed]",
                         [](Console& console) { EXPECT_EQ(textOf(console), "Edit: Sir Bob!\n"); }),
                 });
    EXPECT_EQ(answers, std::vector<std::string>{"Sir Bob!"});
    EXPECT_EQ(run.output, "Edit: Sir Bob!\n" + closeMessage);
}

TEST(ConsoleWindowTest, OutputArrivingWhileALineIsTypedGoesInFrontOfIt) {
    answers.clear();
    auto program = [] {
        answers.push_back(getLine("first"));
        std::cout << "between" << std::endl;
        answers.push_back(getLine("second"));
        return 0;
    };
    runWithConsoleWindow(program, {
                                      {shows("first "),
                                       [](Console& console) {
                                           // Return lets the program go on, and "par" is typed
                                           // ahead before the second getLine prompts. The next
                                           // step is ready only once "between" and the prompt have
                                           // been put in front of it, showing "second par"; the
                                           // final "t" completes "part".
                                           typeLine("one")(console);
                                           QTest::keyClicks(&console, "par");
                                       }},
                                      {shows("second par"), typeLine("t")},
                                      closeWhenTitled("[completed]",
                                                      [](Console& console) {
                                                          EXPECT_EQ(
                                                              textOf(console),
                                                              "first one\nbetween\nsecond part\n");
                                                      }),
                                  });
    EXPECT_EQ(answers, (std::vector<std::string>{"one", "part"}));
}

// Text from an input method (a dead key, IBus, Fcitx) comes as one event: what it shows while
// composing, what it commits, and what of the text around the cursor it replaces.
void sendInputMethodText(Console& console, const QString& composing, const QString& committed,
                         int replaceFrom = 0, int replaceLength = 0) {
    // The event carries the text being composed, which is not yet part of the line, and the
    // committed text. The replaced range is counted from the cursor, so a negative start reaches
    // back. Sending is synchronous, so the event can live on the stack.
    QInputMethodEvent event(composing, {});
    event.setCommitString(committed, replaceFrom, replaceLength);
    QCoreApplication::sendEvent(&console, &event);
}

TEST(ConsoleWindowTest, TextFromAnInputMethodGoesToTheEndOfTheTypedLineWhereverTheCursorStands) {
    struct Case {
        const char* name;
        std::function<void(Console&)> input;
    };
    // Each case must end with the same line, "Ada", and an untouched prompt, so one pair of
    // expectations serves them all.
    const Case cases[] = {
        {"committed with the cursor in the transcript",
         [](Console& console) {
             QTest::keyClicks(&console, "Ad");
             console.moveCursor(QTextCursor::Start);
             sendInputMethodText(console, "", "a");
         }},
        {"composed with the cursor in the transcript, then committed",
         [](Console& console) {
             QTest::keyClicks(&console, "Ad");
             console.moveCursor(QTextCursor::Start);
             sendInputMethodText(console, "a", "");
             // The second event ends the composition and commits its letter; if the composed "a"
             // had been kept as well, the line would read "Adaa".
             sendInputMethodText(console, "", "a");
         }},
        {"replacing more than the typed line",
         [](Console& console) {
             QTest::keyClicks(&console, "Ad");
             // "Name? Ad" is eight characters long, so the range reaches back to the start of the
             // document. Only "Ad" may be replaced; the prompt has to survive.
             sendInputMethodText(console, "", "Ada", -8, 8);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        answers.clear();
        auto program = [] {
            answers.push_back(getLine("Name?"));
            return 0;
        };
        std::string transcript;
        runWithConsoleWindow(program, {{shows("Name? "),
                                        [&](Console& console) {
                                            c.input(console);
                                            QTest::keyClick(&console, Qt::Key_Return);
                                        }},
                                       closeWhenTitled("[completed]", [&](Console& console) {
                                           transcript = textOf(console);
                                       })});
        EXPECT_EQ(transcript, "Name? Ada\n");
        EXPECT_EQ(answers, std::vector<std::string>{"Ada"});
    }
}

// Stays false when getLine does not return to the program at the end of input.
bool reachedAfterEndOfInput;

TEST(ConsoleWindowTest, CtrlDOnAnEmptyLineEndsTheInputWithTheCrashReport) {
    reachedAfterEndOfInput = false;
    auto program = [] {
        getLine("Name?");
        reachedAfterEndOfInput = true;
        return 0;
    };
    const ProgramRun run = runWithConsoleWindow(
        program, {
                     {shows("Name? "),
                      [](Console& console) {
                          QTest::keyClicks(&console, "ab");
                          endInput(console);  // not on an empty line: nothing happens
                          // Two presses empty the line again, so that the second Ctrl+D meets the
                          // condition for ending the input.
                          QTest::keyClick(&console, Qt::Key_Backspace);
                          QTest::keyClick(&console, Qt::Key_Backspace);
                          endInput(console);
                      }},
                     closeWhenTitled("[terminated]",
                                     [](Console& console) {
                                         // The unfinished prompt line is ended first, so the
                                         // report starts on a line of its own. The window shows
                                         // both streams together, while the captured text below
                                         // keeps them apart.
                                         EXPECT_EQ(textOf(console), "Name? \n" + endOfInputReport);
                                         EXPECT_TRUE(isErrorText(console, "A fatal error"));
                                     }),
                 });
    EXPECT_FALSE(reachedAfterEndOfInput);
    EXPECT_EQ(run.status, 1) << "as on the terminal";
    EXPECT_EQ(run.output, "Name? \n" + closeMessage);
    EXPECT_EQ(run.errors, endOfInputReport);
}

// Set by the check on the GUI thread, after the program thread has ended and before the console is
// closed.
bool windowStillShown;

TEST(ConsoleWindowTest, AnExceptionLeavingTheProgramIsReportedAndEndsOnlyTheProgramThread) {
    struct Case {
        int (*program)();
        std::string message;
    };
    // The same ending is expected whether the program calls error or throws a standard exception.
    // Both cases leave "partial" without a newline, to see that the report does not run on from
    // it.
    const Case cases[] = {
        {[]() -> int {
             (new GWindow(50, 50))->setTitle("left open");
             std::cout << "partial";
             error("disk on fire");
         },
         "disk on fire"},
        {[]() -> int {
             (new GWindow(50, 50))->setTitle("left open");
             std::cout << "partial";
             throw std::runtime_error("plain exception");
         },
         "plain exception"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        windowStillShown = false;
        const std::string report = "A fatal error was reported:\n" + c.message + "\n";
        const ProgramRun run = runWithConsoleWindow(
            c.program,
            {
                closeWhenTitled("console_test [terminated]",
                                [&](Console& console) {
                                    EXPECT_EQ(textOf(console), "partial\n" + report);
                                    EXPECT_TRUE(isErrorText(console, c.message));
                                    EXPECT_FALSE(isErrorText(console, "partial"));
                                    // Other top-level windows exist as well, the console among
                                    // them, so one visible match is enough.
                                    for (QWidget* window : QApplication::topLevelWidgets())
                                        windowStillShown |= window->windowTitle() == "left open" &&
                                                            window->isVisible();
                                }),
            });
        EXPECT_TRUE(windowStillShown);
        EXPECT_EQ(run.status, 1) << "as on the terminal";
        EXPECT_EQ(run.output, "partial\n" + closeMessage)
            << "the exit message on a line of its own";
        EXPECT_EQ(run.errors, report);
    }
}

TEST(ConsoleWindowTest, ErrorTextIsRedAndGoesToStandardErrorWhileOtherOutputStaysOutOfTheConsole) {
    auto program = [] {
        std::cout << "normal" << std::endl;
        std::cerr << "warning" << std::endl;
        // The child process writes straight to the standard output descriptor. That text is
        // captured with the run's output but bypasses std::cout, so the console does not show it.
        std::system("echo elsewhere");
        return 0;
    };
    const ProgramRun run = runWithConsoleWindow(
        program, {
                     closeWhenTitled("[completed]",
                                     [](Console& console) {
                                         EXPECT_EQ(textOf(console), "normal\nwarning\n");
                                         EXPECT_TRUE(isErrorText(console, "warning"));
                                         EXPECT_FALSE(isErrorText(console, "normal"));
                                     }),
                 });
    EXPECT_EQ(run.output, "normal\nelsewhere\n" + closeMessage);
    EXPECT_EQ(run.errors, "warning\n");
}

constexpr int burstLines = 2000;
// Every this many lines of the burst, one is error text.
constexpr int burstErrorEvery = 7;

std::string burstLine(int i) {
    return (i % burstErrorEvery == 0 ? "error " : "count ") + std::to_string(i);
}

TEST(ConsoleWindowTest, ABurstOfLinesIsShownWholeInOrderWithItsErrorLinesRed) {
    auto program = [] {
        // Switching between the two streams tests that their order is kept across them, not only
        // within each. Of the 2000 lines, 286 go to std::cerr.
        for (int i = 0; i < burstLines; ++i)
            (i % burstErrorEvery == 0 ? std::cerr : std::cout) << burstLine(i) << std::endl;
        return 0;
    };
    std::string expected, expectedErrors;
    for (int i = 0; i < burstLines; ++i) {
        expected += burstLine(i) + "\n";
        if (i % burstErrorEvery == 0) expectedErrors += burstLine(i) + "\n";
    }
    const ProgramRun run = runWithConsoleWindow(
        program,
        {
            closeWhenTitled("[completed]",
                            [&](Console& console) {
                                // A mismatch leaves only this lambda, before the loop walks blocks
                                // that may be missing; closeWhenTitled still closes the console,
                                // so the run ends.
                                ASSERT_EQ(textOf(console), expected);
                                int line = 0;
                                // Each line is one text block. Counting to burstLines leaves out
                                // the empty block after the final newline.
                                for (QTextBlock block = console.document()->begin();
                                     line < burstLines; block = block.next(), ++line) {
                                    QTextCursor cursor(block);
                                    // The format is read from the character before the cursor, so
                                    // the cursor must stand at the end of the line to report that
                                    // line's own colour.
                                    cursor.movePosition(QTextCursor::EndOfBlock);
                                    const bool red =
                                        cursor.charFormat().foreground().color() == Qt::red;
                                    ASSERT_EQ(red, line % burstErrorEvery == 0) << burstLine(line);
                                }
                            }),
        });
    EXPECT_EQ(run.errors, expectedErrors) << "each stream's copy is whole too";
}

std::string programThreadName;
bool programOnGuiThread;
Vector<std::string> programArguments;

TEST(ConsoleWindowTest, TheProgramRunsOnItsOwnThreadNamedStudentMainWithTheArguments) {
    auto program = [] {
        // Linux limits a thread name to 15 characters and a terminating null; "Student main()"
        // takes 14.
        char name[16] = {};
        pthread_getname_np(pthread_self(), name, sizeof name);
        programThreadName = name;
        programOnGuiThread = QThread::currentThread() == QApplication::instance()->thread();
        programArguments = commandLineArguments();
        return 0;
    };
    runWithConsoleWindow(program, {closeWhenTitled("[completed]")}, {"alpha", "two words"});
    EXPECT_EQ(programThreadName, "Student main()");
    EXPECT_FALSE(programOnGuiThread);
    // The program name that runWithConsoleWindow puts first is not among the arguments.
    EXPECT_EQ(programArguments, (Vector<std::string>{"alpha", "two words"}));
    EXPECT_EQ(commandLineArguments(), Vector<std::string>()) << "only while the program runs";
}

bool badFontRefused;

TEST(ConsoleWindowTest, TheConsoleOpensCentredAt900By500AndMovesAndChangesFontOnRequest) {
    badFontRefused = false;
    auto program = [] {
        // Holds the program until the first step has measured the freshly opened window; its empty
        // answer then lets the move and the font change go ahead.
        getLine("ready?");
        setConsoleLocation(400, 100);
        setConsoleFont("Arial-40");
        // A font without a size must raise an error, as messageOf gives "(no error)" when nothing
        // is raised.
        badFontRefused = messageOf([] { setConsoleFont("Arial"); }) != "(no error)";
        return 0;
    };
    runWithConsoleWindow(
        program,
        {
            {shows("ready? "),
             [](Console& console) {
                 EXPECT_EQ(console.size(), QSize(900, 500));
                 const QPoint screenCentre =
                     QGuiApplication::primaryScreen()->availableGeometry().center();
                 // The small tolerance allows for rounding when a centre falls between two pixels.
                 EXPECT_LE((console.geometry().center() - screenCentre).manhattanLength(), 2);
                 typeLine("")(console);
             }},
            closeWhenTitled("[completed]",
                            [](Console& console) {
                                EXPECT_EQ(console.pos(), QPoint(400, 100));
                                EXPECT_EQ(console.font().pointSize(), 40);
                                // QFontInfo tells which font is really used, whereas font() only
                                // repeats the request.
                                EXPECT_EQ(QFontInfo(console.font()).family(), "Liberation Sans")
                                    << "a face with Arial's metrics";
                            }),
        });
    EXPECT_TRUE(badFontRefused);
}

}  // namespace
