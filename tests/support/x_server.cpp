/*
 * Runs Xvfb and learns through a pipe which display number it took. The server gets the write end,
 * and readDisplayNumber waits on the read end. The constructor closes its own write end in
 * between, so that a server that dies shows as end of file, not as a ten-second wait.
 */
#include "support/x_server.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>

namespace {

using Clock = std::chrono::steady_clock;

constexpr auto startLimit = std::chrono::seconds(10);

// The display number that the server writes to the pipe, a line, once it takes connections; empty
// when it ends or the time runs out first.
std::string readDisplayNumber(int pipe) {
    const auto deadline = Clock::now() + startLimit;
    std::string number;
    while (number.empty() || number.back() != '\n') {
        // What is left of one deadline, so that bytes that trickle in cannot stretch the limit:
        // after 4 of the 10 seconds, poll gets 6000 ms.
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        pollfd ready{pipe, POLLIN, 0};
        if (left.count() <= 0 || ::poll(&ready, 1, static_cast<int>(left.count())) <= 0) return "";
        char c;
        if (::read(pipe, &c, 1) != 1) return "";
        number += c;
    }
    number.pop_back();
    return number;
}

}  // namespace

XServer::XServer() {
    int pipe[2];
    // Close-on-exec keeps the read end out of the server; the write end alone is passed on.
    if (::pipe2(pipe, O_CLOEXEC) != 0) throw std::runtime_error("cannot make a pipe for Xvfb");
    try {
        server.emplace("Xvfb",
                       std::vector<std::string>{"-displayfd", std::to_string(pipe[1]), "-nolisten",
                                                "tcp", "-noreset"},
                       environmentWith({}), folder / "server.log", pipe[1]);
    } catch (...) {
        ::close(pipe[0]);
        ::close(pipe[1]);
        throw;
    }
    ::close(pipe[1]);
    const std::string number = readDisplayNumber(pipe[0]);
    ::close(pipe[0]);
    if (number.empty()) throw std::runtime_error("Xvfb did not come up in time:\n" + server->log());
    name = ":" + number;
}
