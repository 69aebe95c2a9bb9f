// The Qt application of a test executable, on Qt's offscreen platform: windows are made and
// painted but never shown. Made once, on the first call, by the thread that becomes the GUI thread.
#ifndef QUIVEL_TESTS_OFFSCREEN_APPLICATION_H
#define QUIVEL_TESTS_OFFSCREEN_APPLICATION_H

#include <QApplication>
#include <QImage>
#include <QWidget>

#include <cstdlib>
#include <set>

constexpr QRgb white = 0xFFFFFFFF;
constexpr QRgb black = 0xFF000000;
constexpr QRgb red = 0xFFFF0000;

inline QApplication& offscreenApplication() {
    static int argc = 3;
    static char name[] = "quivel-test";
    static char option[] = "-platform";
    static char platform[] = "offscreen";
    static char* argv[] = {name, option, platform, nullptr};
    static QApplication* application = new QApplication(argc, argv);
    return *application;
}

// Every top-level window there is now, to tell which ones an action opens.
inline std::set<QWidget*> openWindows() {
    const QWidgetList windows = QApplication::topLevelWidgets();
    return {windows.begin(), windows.end()};
}

// The one window opened since `before`, or null when there is not exactly one.
inline QWidget* newWindowSince(const std::set<QWidget*>& before) {
    QWidget* found = nullptr;
    for (QWidget* window : openWindows()) {
        if (before.count(window)) continue;
        if (found) return nullptr;
        found = window;
    }
    return found;
}

// The window's content as painted now, 0xAARRGGBB per pixel.
inline QImage renderedPixels(QWidget* window) {
    return window->grab().toImage().convertToFormat(QImage::Format_ARGB32);
}

// True when each colour channel of the pixel is within `tolerance` of the colour's: an antialiased
// edge blends a little of what lies around it into its pixels.
inline bool looksLike(QRgb pixel, QRgb colour, int tolerance = 48) {
    return std::abs(qRed(pixel) - qRed(colour)) <= tolerance &&
           std::abs(qGreen(pixel) - qGreen(colour)) <= tolerance &&
           std::abs(qBlue(pixel) - qBlue(colour)) <= tolerance && qAlpha(pixel) == 0xFF;
}

#endif
