/*
 * Puts a window with a known pattern over the whole screen, a main window on top of it and a
 * capture overlay ready to start, so that tests can compare captured pixels with computed ones.
 * The helpers move the real pointer and wait until the overlay has followed before they send a
 * button event. startCapture() comes first, then a press, moves and finishAt(). TearDown() cancels
 * a capture still running and takes the windows down in reverse order.
 */
#include "capture_fixture.h"
#include "support/main_window_inside.h"

#include <QGuiApplication>
#include <QPainter>
#include <QScreen>

namespace tavorn::test {

PatternWindow::PatternWindow() : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint) {
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    pattern_ = QImage(screen.size(), QImage::Format_RGB32);
    for (int y = 0; y < pattern_.height(); ++y) {
        // Format_RGB32 keeps each pixel as one 32-bit QRgb, so a row can be written directly.
        auto* row = reinterpret_cast<QRgb*>(pattern_.scanLine(y));
        for (int x = 0; x < pattern_.width(); ++x) row[x] = patternAt(x, y);
    }
    // The paint event covers every pixel, so Qt needn't clear the background first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setGeometry(screen);
}

// repaint() draws before it returns, where update() would wait for the event loop. 0 can mean
// "pattern" because qRgb() sets alpha to 255, so even black isn't 0.
void PatternWindow::fillWith(QRgb colour) {
    fill_ = colour;
    repaint();
}

void PatternWindow::paintEvent(QPaintEvent*) {
    QPainter p(this);
    if (fill_)
        p.fillRect(rect(), QColor::fromRgb(fill_));
    else
        p.drawImage(0, 0, pattern_);
}

void CaptureTest::SetUp() {
    settings.values.oani = false;
    settings.values.ocapt = false;
    pattern = std::make_unique<PatternWindow>();
    pattern->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(pattern.get()));
    win = std::make_unique<MainWindow>(folder(), folder(), folder(), &settings, &prompts);
    // Clear of the areas the tests drag over.
    win->move(600, 500);
    win->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(win.get()));
    capture = std::make_unique<CaptureOverlay>(*win, options);
}

// SetUp() can stop halfway, hence the null checks. The overlay was built on a reference to the
// main window and has to go before it.
void CaptureTest::TearDown() {
    if (capture && capture->capturing()) QTest::keyClick(capture.get(), Qt::Key_Escape);
    capture.reset();
    if (win) inside(win).warningBlinkTimer->stop();
    win.reset();
    pattern.reset();
}

void CaptureTest::startCapture() {
    bool shown = false;
    // Connected before the command so that an early signal isn't missed.
    const auto c = QObject::connect(capture.get(), &CaptureOverlay::overlayShown, [&shown] { shown = true; });
    capture->startCapture();
    (void)QTest::qWaitFor([&] { return shown || !capture->capturing(); }, 5000);
    // The lambda refers to a local variable, and a failing ASSERT returns at once, so the
    // connection is cut first.
    QObject::disconnect(c);
    ASSERT_TRUE(shown);
    ASSERT_TRUE(capture->isVisible());
}

void CaptureTest::pointTo(QPoint p) {
    // Both values are read before the pointer moves. If it already stands at `p`, no repaint need
    // follow, so none is waited for.
    const bool moves = !(capture->currentPoint() == CapturePoint{p.x(), p.y()});
    const int painted = capture->snapshotView->paintCount();
    QCursor::setPos(p);
    TAVORN_WAIT_FOR((capture->currentPoint() == CapturePoint{p.x(), p.y()}), 5000);
    // And on the screen: the strips the move uncovered are repainted.
    if (moves) {
        TAVORN_WAIT_FOR(capture->snapshotView->paintCount() > painted, 5000);
    }
}

void CaptureTest::pressAt(QPoint p, Qt::MouseButton b) {
    // The overlay goes by the point it tracks, not by the position in the button event, so the
    // pointer has to arrive first.
    pointTo(p);
    QTest::mousePress(capture.get(), b, Qt::NoModifier, p);
}

void CaptureTest::releaseAt(QPoint p, Qt::MouseButton b) {
    pointTo(p);
    QTest::mouseRelease(capture.get(), b, Qt::NoModifier, p);
}

void CaptureTest::finishAt(QPoint p) {
    releaseAt(p);
    TAVORN_WAIT_FOR(!capture->capturing(), 5000);
}

QImage CaptureTest::screenNow() {
    return QGuiApplication::primaryScreen()->grabWindow(0).toImage().convertToFormat(QImage::Format_RGB32);
}

// For a rectangle at (300, 250) the first pixel is patternAt(300, 250) = qRgb(44, 250, 16).
QImage CaptureTest::patternPart(QRect r) {
    QImage out(r.size(), QImage::Format_RGB32);
    for (int y = 0; y < r.height(); ++y)
        for (int x = 0; x < r.width(); ++x) out.setPixel(x, y, patternAt(r.left() + x, r.top() + y));
    return out;
}

} // namespace tavorn::test
