// Runs a program as a child process, its standard input from a text, in the working directory
// given (else this process's), with the environment's variables as "NAME=VALUE" on top, and gives
// back its exit status and what it wrote. A child inherits the tests' environment, which holds no
// display and no Qt settings and names a runtime folder of the tests' own (test_main.cpp); the
// test adds what it means the child to have.
#ifndef QUIVEL_TESTS_CHILD_PROCESS_H
#define QUIVEL_TESTS_CHILD_PROCESS_H

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <utility>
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

inline ChildResult runWithoutDisplay(const std::string& program,
                                     const std::vector<std::string>& arguments,
                                     const std::string& input,
                                     const std::string& workingDirectory = "",
                                     const std::vector<std::string>& environment = {}) {
    TemporaryFolder folder;
    std::ofstream(folder / "in", std::ios::binary) << input;
    std::string command =
        workingDirectory.empty() ? "" : "cd " + shellQuoted(workingDirectory) + " && ";
    command += "env";
    for (const std::string& variable : environment) command += " " + shellQuoted(variable);
    command += " " + shellQuoted(program);
    for (const std::string& argument : arguments) command += " " + shellQuoted(argument);
    command += " <" + shellQuoted(folder / "in") + " >" + shellQuoted(folder / "out") + " 2>" +
               shellQuoted(folder / "err");
    const int waitStatus = std::system(command.c_str());
    ChildResult result;
    result.status = WIFEXITED(waitStatus) ? WEXITSTATUS(waitStatus) : -1;
    result.output = contentOf(folder / "out");
    result.errors = contentOf(folder / "err");
    return result;
}

// The program started at once, with the variables added to this process's environment; finish()
// waits for it. Several can run at the same time.
class BackgroundChild {
public:
    BackgroundChild(const std::string& program, const std::vector<std::string>& arguments,
                    const std::string& input, const std::string& workingDirectory,
                    const std::vector<std::pair<std::string, std::string>>& variables) {
        std::ofstream(folder / "in", std::ios::binary) << input;
        std::vector<std::string> words{program};
        words.insert(words.end(), arguments.begin(), arguments.end());
        child = ::fork();
        if (child < 0) {
            reaped = true;
            waitStatus = -1;
        }
        if (child != 0) return;
        for (const auto& [name, value] : variables) ::setenv(name.c_str(), value.c_str(), 1);
        const std::pair<const char*, int> streams[] = {{"in", 0}, {"out", 1}, {"err", 2}};
        for (const auto& [name, fd] : streams) {
            const int file = ::open((folder / name).c_str(),
                                    fd == 0 ? O_RDONLY : O_WRONLY | O_CREAT | O_TRUNC, 0666);
            if (file < 0 || ::dup2(file, fd) < 0) ::_exit(127);
        }
        std::vector<char*> argv;
        for (std::string& word : words) argv.push_back(word.data());
        argv.push_back(nullptr);
        if (::chdir(workingDirectory.c_str()) == 0) ::execv(program.c_str(), argv.data());
        ::_exit(127);
    }
    ~BackgroundChild() {
        if (child > 0) finish();
    }
    BackgroundChild(const BackgroundChild&) = delete;
    BackgroundChild& operator=(const BackgroundChild&) = delete;

    // What it has written on standard output so far.
    std::string outputSoFar() const { return contentOf(folder / "out"); }
    // True while the program runs.
    bool running() const {
        if (!reaped && ::waitpid(child, &waitStatus, WNOHANG) == child) reaped = true;
        return !reaped;
    }
    // Once reaped, the pid may belong to another process already.
    void kill() const {
        if (running()) ::kill(child, SIGKILL);
    }

    // Waits for the end; the status is -1 when a signal ended the program.
    ChildResult finish() {
        if (!reaped && ::waitpid(child, &waitStatus, 0) < 0) waitStatus = -1;
        reaped = true;
        child = -1;
        ChildResult result;
        result.status = WIFEXITED(waitStatus) ? WEXITSTATUS(waitStatus) : -1;
        result.output = contentOf(folder / "out");
        result.errors = contentOf(folder / "err");
        return result;
    }

private:
    TemporaryFolder folder;
    pid_t child = -1;
    mutable bool reaped = false;
    mutable int waitStatus = 0;
};

#endif
