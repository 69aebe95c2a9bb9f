/*
 * Checks windows and the objects in them by the pixels they show. Most tests open a GWindow
 * through the fixture's open(), which also finds the QWidget behind it, then draw through the
 * toolkit and read the result with renderedPixels. Where antialiasing may shift a colour,
 * looksLike takes the place of an exact comparison. The last test calls the toolkit from a second
 * thread, so it has to keep the Qt event loop running until that thread is done.
 */
#include "toolkit/windows.h"

#include "toolkit/errors.h"
#include "toolkit/shapes.h"

#include "support/error_message.h"
#include "support/offscreen_application.h"
#include "support/temporary_folder.h"

#include <gtest/gtest.h>

#include <QEventLoop>
#include <QGuiApplication>
#include <QScreen>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <fstream>
#include <functional>
#include <iterator>
#include <thread>
#include <vector>

namespace {

class WindowsTest : public ::testing::Test {
protected:
    void SetUp() override { offscreenApplication(); }

    // Makes a window through `make` and gives it with the Qt window it opened.
    std::pair<GWindow*, QWidget*> open(const std::function<GWindow*()>& make) {
        // The list has to be taken before make runs, since the new widget is the one that is
        // missing from it.
        const auto before = openWindows();
        GWindow* window = make();
        return {window, newWindowSince(before)};
    }
};

// A blank image of one colour.
GImage* solid(int width, int height, QRgb argb) {
    auto* image = new GImage(width, height);
    for (int x = 0; x < width; ++x)
        for (int y = 0; y < height; ++y) image->setPixel(x, y, static_cast<int>(argb));
    return image;
}

TEST_F(WindowsTest, AWindowIsAWhiteDrawingAreaOfItsSizeAndZeroTakesTheDefaults) {
    struct Case {
        double width, height;
        int shownWidth, shownHeight;
    };
    // Each side takes its default by itself: 0 x 512 becomes 500 x 512, and 64 x 0 becomes 64 x
    // 300.
    for (const Case& c : {Case{120, 80, 120, 80}, Case{0, 0, 500, 300}, Case{0, 512, 500, 512},
                          Case{64, 0, 64, 300}}) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height);
        auto [window, widget] = open([&] { return new GWindow(c.width, c.height); });
        ASSERT_NE(widget, nullptr);
        EXPECT_TRUE(widget->isVisible());
        EXPECT_EQ(window->getWidth(), c.shownWidth);
        EXPECT_EQ(window->getHeight(), c.shownHeight);
        const QImage pixels = renderedPixels(widget);
        ASSERT_EQ(pixels.size(), QSize(c.shownWidth, c.shownHeight));
        for (int y = 0; y < pixels.height(); ++y)
            for (int x = 0; x < pixels.width(); ++x)
                ASSERT_EQ(pixels.pixel(x, y), white) << x << "," << y;
        delete window;
    }
}

TEST_F(WindowsTest, AnInvisibleWindowIsNotShownAndTitleAndLocationReachTheWindow) {
    auto [window, widget] = open([] { return new GWindow(50, 40, false); });
    ASSERT_NE(widget, nullptr);
    EXPECT_FALSE(widget->isVisible());
    window->setTitle("Tunory");
    window->setLocation(30, 20);
    EXPECT_EQ(widget->windowTitle(), "Tunory");
    EXPECT_EQ(widget->pos(), QPoint(30, 20));
}

TEST_F(WindowsTest, AddPutsTheTopLeftCornerAtThePointAndLaterObjectsAbove) {
    auto [window, widget] = open([] { return new GWindow(40, 30); });
    // Red covers x 5 to 14 and y 4 to 13, blue x 10 to 19 and y 9 to 18. They share (10, 9) to
    // (14, 13), so blue at both of those points shows the order, and the white points lie just
    // outside.
    window->add(solid(10, 10, 0xFFFF0000), 5, 4);
    window->add(solid(10, 10, 0xFF0000FF), 10, 9);
    const QImage pixels = renderedPixels(widget);
    EXPECT_EQ(pixels.pixel(4, 4), white);
    EXPECT_EQ(pixels.pixel(5, 3), white);
    EXPECT_EQ(pixels.pixel(5, 4), 0xFFFF0000);
    EXPECT_EQ(pixels.pixel(9, 8), 0xFFFF0000);
    EXPECT_EQ(pixels.pixel(10, 9), 0xFF0000FF) << "the later object is drawn above";
    EXPECT_EQ(pixels.pixel(14, 13), 0xFF0000FF);
    EXPECT_EQ(pixels.pixel(19, 18), 0xFF0000FF);
    EXPECT_EQ(pixels.pixel(20, 19), white);
}

TEST_F(WindowsTest, AnObjectBelongsToOneWindowOnly) {
    GWindow first(20, 20), second(20, 20);
    GImage* image = solid(2, 2, black);
    first.add(image, 0, 0);
    ASSERT_EQ(messageOf([&] { second.add(image, 5, 5); }),
              "GWindow::add: the object is already in a window");
    // Still 0, not 5: the second window refuses the object before it moves it.
    EXPECT_EQ(image->getX(), 0);
}

TEST_F(WindowsTest, AScaledImageKeepsItsTopLeftCornerAndItsOwnSize) {
    auto [window, widget] = open([] { return new GWindow(40, 40); });
    GImage* image = solid(2, 3, black);
    // Scaling changes the drawing and not the reported size, so 2 x 3 still holds below while the
    // window shows x 5 to 10 and y 6 to 14.
    image->scale(3);
    EXPECT_EQ(image->getWidth(), 2);
    EXPECT_EQ(image->getHeight(), 3);
    window->add(image, 5, 6);
    const QImage pixels = renderedPixels(widget);
    EXPECT_EQ(pixels.pixel(5, 6), black);
    EXPECT_EQ(pixels.pixel(10, 14), black) << "2 x 3 drawn as 6 x 9";
    EXPECT_EQ(pixels.pixel(11, 14), white);
    EXPECT_EQ(pixels.pixel(10, 15), white);
    EXPECT_EQ(pixels.pixel(4, 6), white);
}

TEST_F(WindowsTest, AnOvalFillsItsBoxWithABlackInsideAndAOnePixelOutline) {
    auto [window, widget] = open([] { return new GWindow(60, 30); });
    auto* filled = new GOval(0, 0, 20, 20);
    filled->setFilled(true);
    // This sets the outline alone: the inside stays black though the outline is green. The colour
    // comes without alpha bits and is shown opaque.
    filled->setColor(0x00FF00);
    auto* outline = new GOval(0, 0, 20, 20);
    outline->setColor(0x0000FF);
    window->add(filled, 5, 5);
    window->add(outline, 35, 5);
    const QImage pixels = renderedPixels(widget);
    EXPECT_EQ(pixels.pixel(15, 15), black) << "filled in the default fill colour";
    EXPECT_EQ(pixels.pixel(45, 15), white) << "not filled";
    EXPECT_TRUE(looksLike(pixels.pixel(5, 15), 0xFF00FF00)) << "outline at the box's left edge";
    EXPECT_TRUE(looksLike(pixels.pixel(35, 15), 0xFF0000FF));
    EXPECT_TRUE(looksLike(pixels.pixel(45, 5), 0xFF0000FF)) << "outline at the box's top edge";
    EXPECT_TRUE(looksLike(pixels.pixel(6, 15), black)) << "the outline is one pixel wide";
    EXPECT_EQ(pixels.pixel(4, 15), white) << "nothing outside the box";
    EXPECT_EQ(pixels.pixel(5, 5), white) << "the box's corner lies outside the ellipse";
}

// Small overlapping ovals, added one by one, so that each one's antialiased edge lies over
// those before it; the oval at `recoloured` is outlined in `colour`, the others in their own.
std::vector<GOval*> addOverlappingOvals(GWindow& window, std::size_t recoloured, int colour) {
    // A step of 4 under a side of 7 makes neighbours in a row overlap by 3 pixels, and odd rows
    // are shifted by one. The last oval ends at x 124 and y 51, within the 130 x 60 windows of the
    // test.
    constexpr int columns = 30, rows = 12, step = 4, side = 7;
    const int colours[] = {0xFF0000, 0x00FF00, 0x0000FF, 0x00FFFF, 0xFFFF00, 0xFF00FF};
    std::vector<GOval*> ovals;
    for (int row = 0; row < rows; ++row) {
        for (int column = 0; column < columns; ++column) {
            auto* oval = new GOval(0, 0, side, side);
            oval->setFilled((row + column) % 3 == 0);
            // The list's size is the index of the oval being made, which joins the list only
            // afterwards.
            oval->setColor(ovals.size() == recoloured ? colour
                                                      : colours[ovals.size() % std::size(colours)]);
            window.add(oval, column * step + row % 2, row * step);
            ovals.push_back(oval);
        }
    }
    return ovals;
}

TEST_F(WindowsTest, ObjectsAddedOneByOneShowTheSamePixelsAsPaintingThemAllAtOnce) {
    constexpr std::size_t beneath = 40;
    constexpr int newColour = 0x123456;
    auto [oneByOne, oneByOneWidget] = open([] { return new GWindow(130, 60); });
    auto [allAtOnce, allAtOnceWidget] = open([] { return new GWindow(130, 60); });
    auto [bornRecoloured, bornRecolouredWidget] = open([] { return new GWindow(130, 60); });
    std::vector<GOval*> shown = addOverlappingOvals(*oneByOne, beneath, 0xFF0000);
    // A change to an object already shown paints the window anew, every object at once.
    addOverlappingOvals(*allAtOnce, beneath, 0xFF0000).front()->setFilled(true);
    addOverlappingOvals(*bornRecoloured, beneath, newColour);

    const QImage before = renderedPixels(oneByOneWidget);
    // The first oval is filled from the start, as (0 + 0) % 3 is 0, so setFilled(true) on it gives
    // it no new look and only has the window painted anew. Equal images then mean that adding
    // objects singly blends their edges as a full painting does.
    EXPECT_EQ(before, renderedPixels(allAtOnceWidget));
    // Oval 40 is in row 1, column 10, with later ovals over its right and lower edges. Painting
    // the new colour on top would cover those and leave traces of the old antialiased edge; the
    // window made with the new colour from the start shows the pixels expected.
    shown[beneath]->setColor(newColour);
    const QImage after = renderedPixels(oneByOneWidget);
    EXPECT_NE(after, before);
    EXPECT_EQ(after, renderedPixels(bornRecolouredWidget))
        << "the old outline is gone and those above stay above";
    delete oneByOne;
    delete allAtOnce;
    delete bornRecoloured;
}

TEST_F(WindowsTest, ImagePixelsAreStoredUnchangedAndBoundsAreTested) {
    GImage image(3, 2);
    EXPECT_EQ(image.getPixel(2, 1), 0);
    // The top bit is set and the alpha is only about half, so a store that multiplied the colour
    // by its alpha would give other bits back.
    image.setPixel(2, 1, static_cast<int>(0x80123456u));
    EXPECT_EQ(static_cast<unsigned>(image.getPixel(2, 1)), 0x80123456u);
    // 3 and 2 are the first column and row past the end, as the indices run from 0 to 2 and from 0
    // to 1.
    for (auto [x, y] : {std::pair{3, 0}, {0, 2}, {-1, 0}}) {
        EXPECT_THROW(image.setPixel(x, y, 0), ErrorException) << x << "," << y;
    }
}

TEST_F(WindowsTest, AnImageLoadsFromAFileAndAnUnreadableOneRaisesTheLoadError) {
    TemporaryFolder folder;
    QImage picture(4, 3, QImage::Format_ARGB32);
    picture.fill(0xFF336699);
    picture.setPixel(3, 2, 0xFFFF0000);
    ASSERT_TRUE(picture.save(QString::fromStdString(folder / "picture.png")));
    std::ofstream(folder / "text.png") << "not a picture";

    GImage loaded(folder / "picture.png", 7, 8);
    EXPECT_EQ(loaded.getWidth(), 4);
    EXPECT_EQ(loaded.getHeight(), 3);
    EXPECT_EQ(loaded.getX(), 7);
    EXPECT_EQ(static_cast<unsigned>(loaded.getPixel(0, 0)), 0xFF336699u);
    EXPECT_EQ(static_cast<unsigned>(loaded.getPixel(3, 2)), 0xFFFF0000u);

    // Three ways to fail with one message: no such file, a file that holds text, and a folder.
    for (const std::string& name :
         {folder / "missing.png", folder / "text.png", folder.path().string()}) {
        ASSERT_EQ(messageOf([&] { GImage unreadable(name); }),
                  "GImage::constructor: unable to load image from: \"" + name + "\"")
            << name;
    }
}

TEST_F(WindowsTest, ClosingOneWindowLeavesTheOthersOpen) {
    auto [first, firstWidget] = open([] { return new GWindow(20, 20); });
    auto [second, secondWidget] = open([] { return new GWindow(20, 20); });
    firstWidget->close();
    EXPECT_FALSE(firstWidget->isVisible());
    EXPECT_TRUE(secondWidget->isVisible());
    // Closing hides the widget but does not destroy it, so the GWindow can still reach it.
    first->setTitle("still usable");
    EXPECT_EQ(firstWidget->windowTitle(), "still usable");
}

TEST_F(WindowsTest, TheScreenWidthIsThePrimaryScreensAvailableWidth) {
    EXPECT_EQ(getScreenWidth(), QGuiApplication::primaryScreen()->availableGeometry().width());
    EXPECT_GT(getScreenWidth(), 0);
}

TEST_F(WindowsTest, WindowWorkFromAnotherThreadRunsOnTheGuiThreadWhileTheCallerWaits) {
    const auto before = openWindows();
    std::atomic<bool> done = false;
    bool sawWindowAtOnce = false;
    QThread* widgetThread = nullptr;
    // The toolkit calls in here wait for the GUI thread, so that thread must not go straight to
    // join(): each would then wait for the other for ever. It runs the event loop below first.
    std::thread program([&] {
        auto* window = new GWindow(30, 30);
        window->setTitle("from the program thread");
        window->add(solid(5, 5, 0xFFFF0000), 10, 10);
        // Each call has run by the time it returns, so the window is there and titled now.
        QWidget* widget = nullptr;
        for (QWidget* candidate : QApplication::topLevelWidgets())
            if (candidate->windowTitle() == "from the program thread") widget = candidate;
        // Noted here and tested after join(), when this thread no longer writes; the plain
        // variables need no lock for that.
        sawWindowAtOnce = widget != nullptr;
        if (widget) widgetThread = widget->thread();
        done = true;
    });
    QEventLoop loop;
    QTimer poll;
    // The timer fires on the GUI thread every 5 ms, so quit() is called on a loop already running;
    // a quit before exec() would be lost.
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (done) loop.quit();
    });
    poll.start(5);
    loop.exec();
    program.join();

    EXPECT_TRUE(sawWindowAtOnce);
    EXPECT_EQ(widgetThread, QApplication::instance()->thread());
    QWidget* widget = newWindowSince(before);
    ASSERT_NE(widget, nullptr);
    EXPECT_EQ(renderedPixels(widget).pixel(12, 12), 0xFFFF0000);
}

}  // namespace
