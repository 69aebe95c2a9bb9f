// Runs a program as a child process without a display, its standard input from a text, in the
// working directory given (else this process's), with the environment's variables as
// "NAME=VALUE" on top (a display among them), and gives back its exit status and what it wrote.
#ifndef QUIVEL_TESTS_CHILD_PROCESS_H
#define QUIVEL_TESTS_CHILD_PROCESS_H

#include <sys/wait.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "temporary_folder.h"

struct ChildResult {
    int status = -1;
    std::string output;
    std::string errors;
};

inline std::string shellQuoted(const std::string& text) {
    std::string quoted = "'";
    for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

inline ChildResult runWithoutDisplay(const std::string& program, const std::vector<std::string>& arguments,
                                     const std::string& input, const std::string& workingDirectory = "",
                                     const std::vector<std::string>& environment = {}) {
    TemporaryFolder folder;
    std::ofstream(folder / "in", std::ios::binary) << input;
    std::string command = workingDirectory.empty() ? "" : "cd " + shellQuoted(workingDirectory) + " && ";
    command += "env -u DISPLAY -u WAYLAND_DISPLAY";
    for (const std::string& variable : environment) command += " " + shellQuoted(variable);
    command += " " + shellQuoted(program);
    for (const std::string& argument : arguments) command += " " + shellQuoted(argument);
    command += " <" + shellQuoted(folder / "in") + " >" + shellQuoted(folder / "out") + " 2>" + shellQuoted(folder / "err");
    const int waitStatus = std::system(command.c_str());
    ChildResult result;
    result.status = WIFEXITED(waitStatus) ? WEXITSTATUS(waitStatus) : -1;
    result.output = contentOf(folder / "out");
    result.errors = contentOf(folder / "err");
    return result;
}

#endif
