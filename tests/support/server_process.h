// A server program that a test runs beside itself, such as a sound server or an X server: found
// on PATH, its output and errors in a log file, stopped by its process id (asked first, then
// forced). It ends with the thread that started it, so that a test that crashes leaves no server
// behind.
#ifndef QUIVEL_TESTS_SERVER_PROCESS_H
#define QUIVEL_TESTS_SERVER_PROCESS_H

#include <sys/types.h>

#include <string>
#include <utility>
#include <vector>

// This process's environment, with each of the variables set to its value, as "NAME=value".
std::vector<std::string> environmentWith(
    const std::vector<std::pair<std::string, std::string>>& variables);

class ServerProcess {
public:
    // Starts the program with the arguments and the environment ("NAME=value" entries). The
    // descriptor `inherited`, unless -1, stays open in the server under its number. Throws
    // std::runtime_error when the program is not installed or cannot be started.
    ServerProcess(const std::string& program, const std::vector<std::string>& arguments,
                  const std::vector<std::string>& environment, std::string logPath,
                  int inherited = -1);
    ~ServerProcess() { stop(); }
    ServerProcess(const ServerProcess&) = delete;
    ServerProcess& operator=(const ServerProcess&) = delete;

    // Whether the server has ended, by itself or by stop().
    bool ended();
    // Ends the server and waits for it; nothing when it has ended already.
    void stop();
    // What the server has written so far.
    std::string log() const;

private:
    pid_t server = -1;
    std::string logPath;
};

#endif
