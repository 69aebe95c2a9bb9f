#include "toolkit/windows.h"

#include "toolkit/errors.h"
#include "toolkit/gui_thread.h"

#include <QGuiApplication>
#include <QPainter>
#include <QScreen>
#include <QWidget>

#include <cmath>
#include <memory>
#include <vector>

namespace {

constexpr int defaultWidth = 500;
constexpr int defaultHeight = 300;

// The drawing area's side in pixels; 0 asks for the default.
int sideOf(const char* what, double side, int fallback) {
    if (!(side >= 0)) error(std::string("GWindow::constructor: ") + what + " " + std::to_string(side) + " must not be negative");
    const int pixels = static_cast<int>(std::lround(side));
    return pixels == 0 ? fallback : pixels;
}

}  // namespace

// The window itself: a white area that paints its objects in the order they were added.
// Lives on the GUI thread; closing it only hides it, so that its GWindow stays usable.
class Canvas : public QWidget {
public:
    Canvas(int width, int height) {
        setFixedSize(width, height);
        setAttribute(Qt::WA_OpaquePaintEvent);
    }

    void add(GObject* object, double x, double y) {
        if (object->canvas) error("GWindow::add: the object is already in a window");
        object->setLocation(x, y);
        objects.emplace_back(object);
        object->canvas = this;
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.fillRect(rect(), Qt::white);
        for (const auto& object : objects) {
            painter.save();
            object->paint(painter);
            painter.restore();
        }
    }

private:
    std::vector<std::unique_ptr<GObject>> objects;
};

void GObject::change(const std::function<void()>& edit) {
    if (!canvas) {
        edit();
        return;
    }
    runOnGuiThread([&] {
        edit();
        canvas->update();
    });
}

GWindow::GWindow(double width, double height, bool visible)
    : canvas(nullptr), width(sideOf("width", width, defaultWidth)), height(sideOf("height", height, defaultHeight)) {
    runOnGuiThread([&] {
        canvas = new Canvas(this->width, this->height);
        if (visible) canvas->show();
    });
}

GWindow::~GWindow() {
    runOnGuiThread([&] { delete canvas; });
}

void GWindow::setTitle(const std::string& title) {
    runOnGuiThread([&] { canvas->setWindowTitle(QString::fromStdString(title)); });
}

void GWindow::setLocation(double x, double y) {
    runOnGuiThread([&] { canvas->move(static_cast<int>(std::lround(x)), static_cast<int>(std::lround(y))); });
}

double GWindow::getWidth() const {
    return width;
}

double GWindow::getHeight() const {
    return height;
}

void GWindow::add(GObject* object, double x, double y) {
    if (!object) error("GWindow::add: no object to add");
    runOnGuiThread([&] { canvas->add(object, x, y); });
}

double getScreenWidth() {
    double width = 0;
    runOnGuiThread([&] { width = QGuiApplication::primaryScreen()->availableGeometry().width(); });
    return width;
}
