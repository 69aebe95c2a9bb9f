/*
 * Runs a helper server as a child process and ends it again. The constructor finds the program on
 * PATH, prepares its arguments and environment, then forks; the parent returns without waiting for
 * the server to be ready. `server` holds the child's pid until the child is reaped and -1
 * afterwards, which keeps ended() and stop() from touching a pid that the system may have reused.
 */
#include "support/server_process.h"

#include "support/temporary_folder.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

constexpr auto stopLimit = std::chrono::seconds(5);
constexpr auto pollInterval = std::chrono::milliseconds(20);

std::string findOnPath(const std::string& program) {
    const char* path = std::getenv("PATH");
    std::string folders = path ? path : "/usr/bin:/bin";
    std::size_t start = 0;
    // With "/a:/b", of length 5, the pieces start at 0 and 3, then `start` becomes 6 and the
    // search ends. An empty piece leaves the bare program name, looked up in the working
    // directory.
    while (start <= folders.size()) {
        const std::size_t end = std::min(folders.find(':', start), folders.size());
        const std::filesystem::path candidate =
            std::filesystem::path(folders.substr(start, end - start)) / program;
        if (::access(candidate.c_str(), X_OK) == 0) return candidate.string();
        start = end + 1;
    }
    throw std::runtime_error(program + " is not installed");
}

// The pointers lead into the strings' own buffers, so the vector must stay alive and unchanged
// until exec.
std::vector<char*> pointersTo(std::vector<std::string>& strings) {
    std::vector<char*> pointers;
    for (auto& text : strings) pointers.push_back(text.data());
    pointers.push_back(nullptr);
    return pointers;
}

}  // namespace

std::vector<std::string> environmentWith(
    const std::vector<std::pair<std::string, std::string>>& variables) {
    std::vector<std::string> result;
    for (char** entry = environ; *entry; ++entry) {
        const std::string text = *entry;
        const std::string name = text.substr(0, text.find('='));
        // An inherited entry left in would come before the new one, and getenv usually returns the
        // first.
        const bool replaced =
            std::any_of(variables.begin(), variables.end(),
                        [&](const auto& variable) { return variable.first == name; });
        if (!replaced) result.push_back(text);
    }
    for (const auto& [name, value] : variables) result.push_back(name + "=" + value);
    return result;
}

ServerProcess::ServerProcess(const std::string& program, const std::vector<std::string>& arguments,
                             const std::vector<std::string>& environment, std::string logPath,
                             int inherited)
    : logPath(std::move(logPath)) {
    std::vector<std::string> words{findOnPath(program)};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<std::string> variables = environment;
    // Built before the fork, since allocating in the child could block on a lock that another
    // thread held.
    std::vector<char*> argv = pointersTo(words);
    std::vector<char*> envp = pointersTo(variables);
    const char* log = this->logPath.c_str();
    const pid_t parent = ::getpid();

    server = ::fork();
    if (server < 0) throw std::runtime_error("cannot start " + program);
    if (server > 0) return;
    // Only async-signal-safe calls until exec.
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    // The death signal misses a parent that ended before prctl; a changed parent pid reveals that
    // case.
    if (::getppid() != parent) ::_exit(1);
    const int in = ::open("/dev/null", O_RDONLY);
    const int out = ::open(log, O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (in < 0 || out < 0) ::_exit(1);
    ::dup2(in, STDIN_FILENO);
    ::dup2(out, STDOUT_FILENO);
    ::dup2(out, STDERR_FILENO);
    // Clearing close-on-exec lets this descriptor reach the server under the same number.
    if (inherited >= 0 && ::fcntl(inherited, F_SETFD, 0) < 0) ::_exit(1);
    ::execve(argv[0], argv.data(), envp.data());
    ::_exit(127);
}

bool ServerProcess::ended() {
    if (server > 0 && ::waitpid(server, nullptr, WNOHANG) == server) server = -1;
    return server <= 0;
}

void ServerProcess::stop() {
    if (ended()) return;
    ::kill(server, SIGTERM);
    const auto deadline = Clock::now() + stopLimit;
    // Checks every 20 ms for up to 5 seconds, about 250 times, before SIGKILL, which a process
    // cannot ignore.
    while (::waitpid(server, nullptr, WNOHANG) == 0) {
        if (Clock::now() >= deadline) {
            ::kill(server, SIGKILL);
            ::waitpid(server, nullptr, 0);
            break;
        }
        std::this_thread::sleep_for(pollInterval);
    }
    server = -1;
}

std::string ServerProcess::log() const {
    return contentOf(logPath);
}
