/*
 * Gives each window test a visible MainWindow whose three folder arguments are one temporary
 * folder, plus helpers that write pictures there and feed widgets mouse events. The helpers share
 * one static sender that delivers synchronously, so the handler has run when a call returns; work
 * the window queues still has to be waited for.
 */
#include "mainwin_fixture.h"
#include "support/main_window_inside.h"

#include <QApplication>
#include <QSignalSpy>

namespace tavorn::test {

void MainWindowTest::SetUp() {
    settings.values.oani = false; // the scanning line and animations are tested on their own
    win = std::make_unique<MainWindow>(folder(), folder(), folder(), &settings, &prompts);
    win->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(win.get()));
}

void MainWindowTest::TearDown() {
    // TearDown runs even when SetUp failed, so win can still be null.
    if (win) {
        inside(win).warningBlinkTimer->stop();
        win->hide();
    }
    win.reset();
}

QString MainWindowTest::text(const char* labelName) const {
    auto* l = win->findChild<QLabel*>(QString::fromLatin1(labelName));
    // A misspelt name yields this marker, which fails a text comparison but passes a check for
    // non-empty text.
    return l ? l->text() : QStringLiteral("<no label>");
}

QString MainWindowTest::writeBmp(const std::string& name, const Bitmap& bmp) const {
    writeFile(folder() + name, encodeBmp(bmp));
    return QString::fromStdString(folder() + name);
}

QString MainWindowTest::writeJpeg(const std::string& name, const Bitmap& bmp, int quality) const {
    JpegOptions o;
    o.quality = quality;
    o.progressive = false;
    writeFile(folder() + name, encodeJpeg(bmp, o));
    return QString::fromStdString(folder() + name);
}

static void send(QWidget* w, QEvent::Type type, QPoint at, Qt::MouseButton b, Qt::MouseButtons held) {
    // held is the button state after the event: a press includes b, a release has none.
    QMouseEvent e(type, QPointF(at), QPointF(w->mapToGlobal(at)), b, held, Qt::NoModifier);
    QApplication::sendEvent(w, &e);
}

void MainWindowTest::press(QWidget* w, QPoint at, Qt::MouseButton b) { send(w, QEvent::MouseButtonPress, at, b, b); }
void MainWindowTest::moveTo(QWidget* w, QPoint at, Qt::MouseButtons held) {
    send(w, QEvent::MouseMove, at, Qt::NoButton, held);
}
void MainWindowTest::release(QWidget* w, QPoint at, Qt::MouseButton b) {
    send(w, QEvent::MouseButtonRelease, at, b, Qt::NoButton);
}

void MainWindowTest::startReducedDrag(const Bitmap& bmp) {
    win->LoadPicture(writeBmp("arrasto.bmp", bmp));
    // Created after the load, so generations signalled during it are not counted.
    QSignalSpy generated(win.get(), &MainWindow::jpegRegenerated);
    press(inside(win).qualityKnob, {4, 6});
    moveTo(inside(win).qualityKnob, {4 - 3, 6});
    TAVORN_WAIT_FOR(generated.count() > 0 && !win->generationRunning(), 20000);
    ASSERT_TRUE(inside(win).new_->reduced());
}

} // namespace tavorn::test
