// The toolkit's own plumbing, not for the program: the windows' work belongs to the GUI thread.
#ifndef TOOLKIT_GUI_THREAD_H
#define TOOLKIT_GUI_THREAD_H

#include <functional>

// Runs the work on the GUI thread and waits for it; on that thread itself, at once. An exception
// from the work reaches the caller. Raises an error when the toolkit has not started.
void runOnGuiThread(const std::function<void()>& work);

#endif
