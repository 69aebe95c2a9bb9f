// Shapes: what a window draws, the oval and the picture, and what every shape has in common.
// Coordinates and sizes are in pixels, y growing downward; colours are 0xRRGGBB, always opaque.
// An object is handed to a window by GWindow::add and belongs to it from then on. Shapes know
// nothing of windows: the place that shows an object attaches itself, and hears of each change.
#ifndef TOOLKIT_SHAPES_H
#define TOOLKIT_SHAPES_H

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class QPainter;

// The place that shows objects, such as a window's drawing area. It lives on the GUI thread and
// is told there after each change to an object it shows, so that it can show the change.
class ObjectHost {
public:
    virtual void objectChanged() = 0;

protected:
    ~ObjectHost() = default;
};

// Position, size and look that every shape has.
class GObject {
public:
    virtual ~GObject() = default;
    GObject(const GObject&) = delete;
    GObject& operator=(const GObject&) = delete;

    // The top-left corner of the object's box.
    double getX() const;
    double getY() const;
    void setLocation(double x, double y);

    // The object's own size, which `scale` leaves unchanged.
    double getWidth() const;
    double getHeight() const;

    // Multiplies the drawn size; the top-left corner stays where it is.
    void scale(double factor);

    // The colour of the outline, opaque black at first.
    void setColor(int rgb);
    // Whether the shape's inside is painted in its fill colour, opaque black.
    void setFilled(bool filled);

    // For the place that shows the object. From then on each change runs on the GUI thread, the
    // caller waiting, and the host hears of it; before, a change applies at once.
    void showIn(ObjectHost& host);
    bool isShown() const;
    // Paints the object as it stands, leaving the painter's state as it was; on the GUI thread.
    void draw(QPainter& painter) const;

protected:
    GObject(double x, double y, double width, double height);

    void setSize(double newWidth, double newHeight);
    // Applies a change: at once, or on the GUI thread with the host told once the object is shown.
    void change(const std::function<void()>& edit);

    // The box the object is drawn in, scale applied.
    double drawnWidth() const;
    double drawnHeight() const;

    int color = 0x000000;
    bool filled = false;

private:
    virtual void paint(QPainter& painter) const = 0;

    double x, y, width, height;
    double scaleFactor = 1.0;
    ObjectHost* host = nullptr;
};

// The ellipse inscribed in its box, antialiased: a one-pixel outline in the colour, and the
// inside in the fill colour when filled.
class GOval : public GObject {
public:
    GOval(double x, double y, double width, double height);

private:
    void paint(QPainter& painter) const override;
};

// A picture of 0xAARRGGBB pixels, (0, 0) at its top-left.
class GImage : public GObject {
public:
    // The picture in the file (PNG, JPEG, GIF, BMP, ...), at (x, y). A file that cannot be read as
    // a picture raises "GImage::constructor: unable to load image from: " and the name in
    // double quotes.
    explicit GImage(const std::string& file, double x = 0, double y = 0);
    // A blank picture of the size, every pixel transparent (0x00000000), at (0, 0).
    GImage(double width, double height);

    // The pixel's value, stored unchanged. Outside the picture raises an error.
    int getPixel(int x, int y) const;
    void setPixel(int x, int y, int argb);

private:
    void paint(QPainter& painter) const override;
    std::size_t pixelIndex(const char* member, int x, int y) const;

    int columns = 0;
    int rows = 0;
    std::vector<std::uint32_t> pixels;
};

#endif
