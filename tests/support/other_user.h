// Runs part of a test in a forked child that is not root, for the errors that permissions give:
// root, as which CI runs the tests, passes every permission test.
#ifndef QUIVEL_TESTS_OTHER_USER_H
#define QUIVEL_TESTS_OTHER_USER_H

#include "toolkit/errors.h"

#include <sys/wait.h>
#include <unistd.h>

#include <exception>
#include <functional>
#include <string>

// The user that root becomes in the child: nobody.
constexpr uid_t otherUser = 65534;

// What the action gives, or the message of the ErrorException it raises, in a child process that
// runs as otherUser when this process is root, else as this process's user; empty when the child
// could not drop root or report.
inline std::string outcomeAsOtherUser(const std::function<std::string()>& action) {
    int report[2];
    if (::pipe(report) != 0) return "";
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(report[0]);
        if (::getuid() == 0 && (::setgid(otherUser) != 0 || ::setuid(otherUser) != 0)) ::_exit(2);
        std::string outcome;
        // Nothing may leave the child, which would go on with the rest of the tests.
        try {
            outcome = action();
        } catch (const ErrorException& e) {
            outcome = e.getMessage();
        } catch (const std::exception& e) {
            outcome = std::string("exception: ") + e.what();
        }
        if (::write(report[1], outcome.data(), outcome.size()) < 0) ::_exit(3);
        ::_exit(0);
    }
    ::close(report[1]);
    std::string outcome;
    char buffer[256];
    for (ssize_t got; (got = ::read(report[0], buffer, sizeof buffer)) > 0;)
        outcome.append(buffer, static_cast<std::size_t>(got));
    ::close(report[0]);
    // Its exit status is left alone: under valgrind's leak check it reports the copied heap.
    ::waitpid(child, nullptr, 0);
    return outcome;
}

#endif
