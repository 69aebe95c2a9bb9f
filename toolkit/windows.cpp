// Windows: GWindow, which the program holds on any thread, and Canvas, the widget on the GUI
// thread that shows its objects; every call crosses to the GUI thread and waits there.
#include "toolkit/windows.h"

#include "toolkit/errors.h"
#include "toolkit/gui_thread.h"

#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QScreen>
#include <QTimer>
#include <QWidget>

#include <chrono>
#include <cmath>
#include <memory>
#include <vector>

namespace {

constexpr int defaultWidth = 500;
constexpr int defaultHeight = 300;

// The drawing area's side in pixels; 0 asks for the default.
int sideOf(const char* what, double side, int fallback) {
    if (!(side >= 0))
        error(std::string("GWindow::constructor: ") + what + " " + std::to_string(side) +
              " must not be negative");
    const int pixels = static_cast<int>(std::lround(side));
    return pixels == 0 ? fallback : pixels;
}

}  // namespace

// The window itself: a white area that shows its objects in the order they were added. It keeps
// what it shows in an image, so that an added object is painted once, above what is there; the
// screen follows a little later, so that many adds in a row cost one screen update.
// Lives on the GUI thread; closing it only hides it, so that its GWindow stays usable.
class Canvas : public QWidget, public ObjectHost {
public:
    Canvas(int width, int height) {
        setFixedSize(width, height);
        setAttribute(Qt::WA_OpaquePaintEvent);
        screenUpdate.setSingleShot(true);
        screenUpdate.setInterval(screenUpdateDelay);
        QObject::connect(&screenUpdate, &QTimer::timeout, this, [this] { update(); });
        repaintContent();
    }

    void add(GObject* object, double x, double y) {
        if (object->isShown()) error("GWindow::add: the object is already in a window");
        object->setLocation(x, y);
        objects.emplace_back(object);
        object->showIn(*this);
        QPainter painter(&content);
        object->draw(painter);
        painter.end();
        scheduleScreenUpdate();
    }

    // After a change to an object already shown, which may uncover what lies beneath it.
    void objectChanged() override {
        repaintContent();
        scheduleScreenUpdate();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        if (content.devicePixelRatio() != devicePixelRatioF()) repaintContent();
        QPainter(this).drawImage(0, 0, content);
    }

private:
    // About one frame: adds that follow the first within it are shown with it.
    static constexpr std::chrono::milliseconds screenUpdateDelay{16};

    // Paints every object anew, at the screen's pixel density, so that a HiDPI screen stays sharp.
    void repaintContent() {
        const qreal ratio = devicePixelRatioF();
        content = QImage(size() * ratio, QImage::Format_ARGB32_Premultiplied);
        content.setDevicePixelRatio(ratio);
        content.fill(Qt::white);
        QPainter painter(&content);
        for (const auto& object : objects) object->draw(painter);
    }

    void scheduleScreenUpdate() {
        if (!screenUpdate.isActive()) screenUpdate.start();
    }

    std::vector<std::unique_ptr<GObject>> objects;
    QImage content;
    QTimer screenUpdate;
};

GWindow::GWindow(double width, double height, bool visible)
    : canvas(nullptr),
      width(sideOf("width", width, defaultWidth)),
      height(sideOf("height", height, defaultHeight)) {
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
    runOnGuiThread(
        [&] { canvas->move(static_cast<int>(std::lround(x)), static_cast<int>(std::lround(y))); });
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
