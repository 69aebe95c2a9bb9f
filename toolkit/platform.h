// The Qt platform of the toolkit's start-up, for the start-up only (programs include
// toolkit/console.h): which display the environment names, the Qt application that the start-up
// makes on a platform chosen for the console, and Qt's messages, kept out of the console.
#ifndef TOOLKIT_PLATFORM_H
#define TOOLKIT_PLATFORM_H

#include "toolkit/console.h"

#include <memory>
#include <string>

// Whether DISPLAY or WAYLAND_DISPLAY is set and not empty.
bool displayNamed();

// From now on, Qt's messages go to standard error only when they are serious, unless Qt's logging
// is configured by hand (QT_LOGGING_RULES); a display that goes away ends the process with status
// 1 after Qt's words for it.
void takeQtMessages();

// The Qt application that the start-up makes when there is none, named `name`, on the platform
// for a console in the mode: the offscreen one for the terminal; for a window, the one that
// QT_QPA_PLATFORM chooses, else the first of the displays that the environment names (X, then a
// Wayland display that can be reached) that opens, else the offscreen one. A platform that
// QT_QPA_PLATFORM chooses and that cannot be opened ends the process with status 1 after one line
// that says why.
class OwnApplication {
public:
    OwnApplication(const std::string& name, ConsoleMode mode);
    ~OwnApplication();
    OwnApplication(const OwnApplication&) = delete;
    OwnApplication& operator=(const OwnApplication&) = delete;

    // The mode the console can have on the platform that Qt opened: the terminal when that shows
    // nothing on a screen, after a note on standard error when it was not the display asked for.
    ConsoleMode consoleMode() const { return mode; }

private:
    class QtApplication;
    std::unique_ptr<QtApplication> application;
    ConsoleMode mode;
};

#endif
