// The shapes: GObject's position, size and look and how a change reaches the place that shows
// it, then the oval and the picture, each painting itself with Qt.
#include "toolkit/shapes.h"

#include "toolkit/errors.h"
#include "toolkit/gui_thread.h"

#include <QImage>
#include <QPainter>

#include <algorithm>
#include <string>

namespace {

// The outline is one pixel wide and lies inside the object's box.
constexpr double outlineWidth = 1.0;
constexpr int fillColor = 0x000000;

// Alpha is forced to 255 whatever the top byte of `rgb` holds, so 0x0000FF gives a solid blue.
QColor opaque(int rgb) {
    return QColor::fromRgb(0xFF000000u | static_cast<QRgb>(rgb));
}

}  // namespace

GObject::GObject(double x, double y, double width, double height)
    : x(x), y(y), width(width), height(height) {}

double GObject::getX() const {
    return x;
}

double GObject::getY() const {
    return y;
}

void GObject::setLocation(double newX, double newY) {
    change([&] {
        x = newX;
        y = newY;
    });
}

double GObject::getWidth() const {
    return width;
}

double GObject::getHeight() const {
    return height;
}

void GObject::scale(double factor) {
    // Factors accumulate by multiplication: 2 and then 0.5 brings the drawn size back to the
    // object's own.
    change([&] { scaleFactor *= factor; });
}

void GObject::setColor(int rgb) {
    change([&] { color = rgb; });
}

void GObject::setFilled(bool newFilled) {
    change([&] { filled = newFilled; });
}

void GObject::showIn(ObjectHost& newHost) {
    host = &newHost;
}

bool GObject::isShown() const {
    return host != nullptr;
}

// Saving and restoring keeps one shape's pen, brush and render hints from reaching the next, since
// Canvas paints all its objects with a single painter.
void GObject::draw(QPainter& painter) const {
    painter.save();
    paint(painter);
    painter.restore();
}

// Bypasses `change`, so no host hears of it; the GImage constructors call it, before a host can be
// attached.
void GObject::setSize(double newWidth, double newHeight) {
    width = newWidth;
    height = newHeight;
}

void GObject::change(const std::function<void()>& edit) {
    // Canvas::add relies on this branch: it sets the location before calling showIn, so placing a
    // new object does not repaint the whole content.
    if (!host) {
        edit();
        return;
    }
    // The edit and the notice run as one step on the thread that also paints. Capturing by
    // reference works because the caller waits until both are done.
    runOnGuiThread([&] {
        edit();
        host->objectChanged();
    });
}

double GObject::drawnWidth() const {
    return width * scaleFactor;
}

double GObject::drawnHeight() const {
    return height * scaleFactor;
}

GOval::GOval(double x, double y, double width, double height) : GObject(x, y, width, height) {}

void GOval::paint(QPainter& painter) const {
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(opaque(color), outlineWidth));
    painter.setBrush(filled ? QBrush(opaque(fillColor)) : QBrush(Qt::NoBrush));
    // The pen is centred on its path, so half its width is kept free on each side: a box from 0 to
    // 10 gets an ellipse from 0.5 to 9.5, whose stroke ends at 0 and 10.
    const double inset = outlineWidth / 2;
    painter.drawEllipse(QRectF(getX() + inset, getY() + inset, drawnWidth() - outlineWidth,
                               drawnHeight() - outlineWidth));
}

GImage::GImage(const std::string& file, double x, double y) : GObject(x, y, 0, 0) {
    // Converting a null image gives a null image, so the one check below covers a failed load too.
    const QImage picture =
        QImage(QString::fromStdString(file)).convertToFormat(QImage::Format_ARGB32);
    if (picture.isNull()) error("GImage::constructor: unable to load image from: \"" + file + "\"");
    columns = picture.width();
    rows = picture.height();
    pixels.resize(static_cast<std::size_t>(columns) * static_cast<std::size_t>(rows));
    for (int row = 0; row < rows; ++row) {
        const auto* line = reinterpret_cast<const std::uint32_t*>(picture.constScanLine(row));
        std::copy(line, line + columns,
                  pixels.begin() + static_cast<std::ptrdiff_t>(row) * columns);
    }
    setSize(columns, rows);
}

GImage::GImage(double width, double height) : GObject(0, 0, 0, 0) {
    if (width < 0 || height < 0) {
        error("GImage::constructor: size " + std::to_string(width) + " x " +
              std::to_string(height) + " must not be negative");
    }
    // The fraction is cut off, and the object's size follows the whole numbers: 2.9 gives 2
    // columns, 0.5 gives none.
    columns = static_cast<int>(width);
    rows = static_cast<int>(height);
    pixels.assign(static_cast<std::size_t>(columns) * static_cast<std::size_t>(rows), 0);
    setSize(columns, rows);
}

int GImage::getPixel(int x, int y) const {
    // Opaque pixels come back negative, as the top bit is set: 0xFF000000 reads as -16777216.
    return static_cast<int>(pixels[pixelIndex("getPixel", x, y)]);
}

void GImage::setPixel(int x, int y, int argb) {
    // Checked before `change`, so a bad position raises the error on the caller's thread.
    const std::size_t index = pixelIndex("setPixel", x, y);
    change([&] { pixels[index] = static_cast<std::uint32_t>(argb); });
}

std::size_t GImage::pixelIndex(const char* member, int x, int y) const {
    if (x < 0 || x >= columns || y < 0 || y >= rows) {
        error(std::string("GImage::") + member + ": (" + std::to_string(x) + ", " +
              std::to_string(y) + ") is outside the image of " + std::to_string(columns) + " x " +
              std::to_string(rows));
    }
    // Rows lie one after another: with 5 columns, (3, 2) is at 2 * 5 + 3 = 13.
    return static_cast<std::size_t>(y) * static_cast<std::size_t>(columns) +
           static_cast<std::size_t>(x);
}

void GImage::paint(QPainter& painter) const {
    if (pixels.empty()) return;
    // This QImage only borrows the buffer, without copying it, so `pixels` must stay unchanged
    // while it is drawn.
    const QImage picture(reinterpret_cast<const uchar*>(pixels.data()), columns, rows, columns * 4,
                         QImage::Format_ARGB32);
    // Smoothing is on only when the drawn size differs from the pixel grid.
    const bool scaled = drawnWidth() != columns || drawnHeight() != rows;
    painter.setRenderHint(QPainter::SmoothPixmapTransform, scaled);
    painter.drawImage(QRectF(getX(), getY(), drawnWidth(), drawnHeight()), picture);
}
