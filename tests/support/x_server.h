// An X server of the test's own (Xvfb, a virtual screen), on a display number that it picks
// itself among the free ones, so that a test can show a program a live display and take it away.
#ifndef QUIVEL_TESTS_X_SERVER_H
#define QUIVEL_TESTS_X_SERVER_H

#include "support/server_process.h"
#include "support/temporary_folder.h"

#include <optional>
#include <string>

class XServer {
public:
    // Starts the server and waits until it takes connections; throws std::runtime_error with the
    // server's log when it does not.
    XServer();

    // The display's name, such as ":1", for the variable DISPLAY.
    const std::string& display() const { return name; }
    // Ends the server: every program on its display loses it.
    void stop() { server->stop(); }

private:
    TemporaryFolder folder;
    std::optional<ServerProcess> server;
    std::string name;
};

#endif
