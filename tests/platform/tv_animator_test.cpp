/*
 * Checks the step rectangles of an opening animation as pure numbers, then plays opening and
 * closing on a real widget. The geometry test walks openStep() from index 0 to openStepCount() - 1
 * and compares each rectangle with the one before it. The widget tests look at visibility and mask
 * right after each call, so playOpen() and playClose() must have reached their end state by the
 * time they return. Screen pixels are compared only on the xcb platform.
 */
#include "platform/tv_animator.h"

#include <QGuiApplication>
#include <QPixmap>
#include <QRect>
#include <QScreen>
#include <QTest>
#include <QWidget>
#include <gtest/gtest.h>

#include <functional>

using namespace tavorn;

namespace {

// Waits on a condition while events are served; false after a generous limit.
bool waitUntil(const std::function<bool()>& done) { return QTest::qWaitFor(done, 5000); }

} // namespace

TEST(TelevisionAnimator, StepsWidenALineThenOpenItToTheFullWindow) {
    struct Size { int w, h; };
    // The small sizes hit the limits: 17x3 is one pixel wider than the largest first step, 2x300
    // leaves almost nothing to widen, and 1x1 must come out full even if there is just one step.
    for (Size s : {Size{640, 480}, Size{101, 57}, Size{17, 3}, Size{1, 1}, Size{2, 300}}) {
        const int n = TelevisionAnimator::openStepCount(s.w, s.h);
        ASSERT_GT(n, 0);
        const QRect full(0, 0, s.w, s.h);
        QRect first = TelevisionAnimator::openStep(s.w, s.h, 0);
        EXPECT_LE(first.height(), 2);
        EXPECT_LE(first.width(), 16);
        EXPECT_TRUE(first.contains(QPoint(s.w / 2, s.h / 2))) << s.w << "x" << s.h;
        QRect prev = first;
        bool opening = false; // the line first reaches full width, then grows in height
        for (int i = 1; i < n; ++i) {
            QRect r = TelevisionAnimator::openStep(s.w, s.h, i);
            EXPECT_TRUE(r.contains(prev)) << i;
            // Together with the containment check this makes the rectangles grow strictly, so no
            // step is spent without a visible change.
            EXPECT_NE(r, prev) << i;
            if (r.height() > prev.height()) {
                EXPECT_EQ(prev.width(), s.w) << "opens before it is full width, step " << i;
                EXPECT_LE(r.height() - prev.height(), 4);
                opening = true;
            } else {
                EXPECT_FALSE(opening);
                EXPECT_LE(r.width() - prev.width(), 16);
            }
            prev = r;
        }
        EXPECT_EQ(prev, full) << s.w << "x" << s.h;
    }
    EXPECT_EQ(TelevisionAnimator::openStepCount(0, 100), 0);
    // 640 wide: 8 px per side reaches 320 after 40 steps; 480 high: 1 + 2k reaches 240 after 120 steps.
    EXPECT_EQ(TelevisionAnimator::openStepCount(640, 480), 40 + 120);
    // Centre (320, 240) less 8 and 1 gives the corner (312, 239). Step 39 reaches 8 * 40 = 320 per
    // side, so step 40 is the first to open: 1 + 2 = 3 rows per side, from y = 237, 6 high.
    EXPECT_EQ(TelevisionAnimator::openStep(640, 480, 0), QRect(312, 239, 16, 2));
    EXPECT_EQ(TelevisionAnimator::openStep(640, 480, 40), QRect(0, 237, 640, 6));
}

TEST(TelevisionAnimator, OpenShowsAHiddenWidgetAndCloseHidesItsPixels) {
    QWidget w;
    w.setWindowFlag(Qt::FramelessWindowHint);
    w.setAutoFillBackground(true);
    QPalette pal = w.palette();
    pal.setColor(QPalette::Window, QColor(255, 0, 0));
    w.setPalette(pal);
    w.setGeometry(100, 100, 200, 120);

    TelevisionAnimator::playOpen(&w, 0);
    EXPECT_TRUE(w.isVisible());
    EXPECT_TRUE(w.mask().isEmpty()); // no mask left: the whole window shows

    QScreen* screen = QGuiApplication::primaryScreen();
    // centreIsRed dereferences screen, so it may run only when this is true. It reads the widget's
    // centre in screen coordinates: 100 + 200 / 2 = 200 and 100 + 120 / 2 = 160.
    const bool realScreen = QGuiApplication::platformName() == QLatin1String("xcb") && screen;
    auto centreIsRed = [&] {
        QImage img = screen->grabWindow(0, 200, 160, 1, 1).toImage();
        return !img.isNull() && img.pixelColor(0, 0) == QColor(255, 0, 0);
    };
    if (realScreen) EXPECT_TRUE(waitUntil(centreIsRed)) << "the opened window never showed on the screen";

    TelevisionAnimator::playClose(&w, 0);
    EXPECT_FALSE(w.mask().intersects(w.rect()));
    if (realScreen) EXPECT_TRUE(waitUntil([&] { return !centreIsRed(); })) << "the closed window stayed on the screen";

    // Reopening after a close shows the window again.
    TelevisionAnimator::playOpen(&w, 0);
    EXPECT_TRUE(w.mask().isEmpty());
    if (realScreen) EXPECT_TRUE(waitUntil(centreIsRed)) << "the reopened window never showed on the screen";
}

TEST(TelevisionAnimator, NullAndHiddenWidgetsAreSafe) {
    TelevisionAnimator::playOpen(nullptr);
    TelevisionAnimator::playClose(nullptr);
    QWidget hidden;
    TelevisionAnimator::playClose(&hidden, 0);
    EXPECT_FALSE(hidden.isVisible());
}
