// A small program on the toolkit's own start-up, run as a child process by the terminal
// console's tests. Its first argument says what it does.
#include "toolkit/console.h"

#include "toolkit/errors.h"
#include "toolkit/shapes.h"
#include "toolkit/strings.h"
#include "toolkit/windows.h"

#include <iostream>
#include <string>

int studentMain() {
    const Vector<std::string> arguments = commandLineArguments();
    const std::string what = arguments.isEmpty() ? "dialogue" : arguments[0];
    if (what == "dialogue") {
        const std::string name = getLine("Name?");
        // On standard error between two pieces of standard output, so that a test sees whether the
        // streams stay apart.
        std::cerr << "careful" << std::endl;
        std::cout << "Hello " << name << std::endl;
        return 0;
    }
    if (what == "arguments") {
        for (const std::string& argument : arguments)
            std::cout << "[" << argument << "]" << std::endl;
        return 0;
    }
    if (what == "crash") {
        std::cout << "before" << std::endl;
        error("disk on fire");
    }
    if (what == "exit") {
        // No line end and no flush: the text may still be in the stream's buffer when exitProgram
        // runs, and a parent that reads "leaving" knows that the exit wrote it out.
        std::cout << "leaving";
        exitProgram(stringToInteger(arguments[1]));
    }
    if (what == "window") {
        auto* window = new GWindow(100, 50);
        window->setTitle("probe");
        auto* dot = new GOval(0, 0, 8, 8);
        dot->setFilled(true);
        window->add(dot, 5, 5);
        window->add(new GImage(4, 4), 20, 20);
        std::cout << (getScreenWidth() > 0 ? "a screen" : "no screen") << std::endl;
        return 0;
    }
    // Any other word must be a number, which becomes the program's result: "7" returns 7.
    return stringToInteger(what);
}
