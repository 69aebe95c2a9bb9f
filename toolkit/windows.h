// Windows: drawing areas on the screen, made and changed from any thread. Each call from
// another thread runs on the GUI thread while the caller waits.
#ifndef TOOLKIT_WINDOWS_H
#define TOOLKIT_WINDOWS_H

#include "toolkit/shapes.h"

#include <string>

class Canvas;

// A window whose drawing area is white and shows the objects added to it, each above those
// added before it. Closing it closes only this window.
class GWindow {
public:
    // A drawing area of the size; a width of 0 becomes 500 and a height of 0 becomes 300.
    explicit GWindow(double width = 0, double height = 0, bool visible = true);
    // Closes the window and deletes the objects in it.
    ~GWindow();
    GWindow(const GWindow&) = delete;
    GWindow& operator=(const GWindow&) = delete;

    void setTitle(const std::string& title);
    // Moves the window's top-left corner to the screen point.
    void setLocation(double x, double y);

    // The size of the drawing area.
    double getWidth() const;
    double getHeight() const;

    // Puts the object's top-left corner at (x, y) and draws it above everything added before.
    // The window owns the object from then on; an object already in a window raises an error.
    void add(GObject* object, double x, double y);

private:
    Canvas* canvas;
    int width;
    int height;
};

// The width of the primary screen's available area, in pixels.
double getScreenWidth();

#endif
