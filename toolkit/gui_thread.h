// The toolkit's own plumbing, not for the program: how work reaches the GUI thread.
//
// Three threads take part in a run:
// - the GUI thread, the process's main thread, runs Qt's event loop, the console window and every
//   drawing window; only it touches a widget;
// - the program thread, "Student main()", runs the program; what it asks of a window, it asks
//   through the functions below;
// - PortAudio's audio thread runs only the program's stream callbacks, and never touches the
//   toolkit.
// Who may wait on whom: the program thread waits on the GUI thread (runOnGuiThread, and getLine
// for a typed line); the GUI thread never waits on the program thread, and hands it typed lines
// without waiting; the audio thread waits on nobody.
#ifndef TOOLKIT_GUI_THREAD_H
#define TOOLKIT_GUI_THREAD_H

#include <functional>

// Runs the work on the GUI thread and waits for it; on that thread itself, at once. An exception
// from the work reaches the caller. Raises an error when the toolkit has not started.
void runOnGuiThread(const std::function<void()>& work);

// Hands the work to the GUI thread's event loop and returns at once, from any thread, that one
// too. Work posted from one thread runs in the order it was posted, and, from the program thread,
// before a runOnGuiThread that follows it. What the work reaches must still be there when it runs,
// or be checked for there. Raises an error when the toolkit has not started.
void postToGuiThread(std::function<void()> work);

#endif
