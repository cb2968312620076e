#pragma once
// A screen-filling window with a known pattern under a main window in a
// temporary folder, and a capture overlay over both. The pointer is moved for
// real (the overlay reads it from the X server), buttons and keys are Qt Test
// events on the overlay.

#include "capture/capture_overlay.h"
#include "workbench/mainwin_fixture.h"

#include <QCursor>
#include <QImage>
#include <QSignalSpy>
#include <QWidget>

#include <memory>
#include <vector>

namespace tavorn::test {

// The colour the pattern window shows at (x, y): unique on screens up to 4096 pixels.
inline QRgb patternAt(int x, int y) { return qRgb(x & 255, y & 255, ((x >> 8) << 4) | (y >> 8)); }

class PatternWindow : public QWidget {
public:
    PatternWindow();
    // Repaints the whole window in one colour from now on (0: the pattern again).
    void fillWith(QRgb colour);

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QImage pattern_;
    QRgb fill_ = 0;
};

class CaptureTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    std::string folder() const { return dir.path().string() + "/"; }
    // A capture with the settings as they are now; waits until the overlay is painted.
    void startCapture();
    // Moves the real pointer and waits for the overlay's tracking to see it.
    void pointTo(QPoint p);
    void pressAt(QPoint p, Qt::MouseButton b = Qt::LeftButton);
    void releaseAt(QPoint p, Qt::MouseButton b = Qt::LeftButton);
    // Ends a selection and waits for the capture to end.
    void finishAt(QPoint p);
    // The screen's pixels as they are shown now.
    static QImage screenNow();
    // The pattern's pixels over r.
    static QImage patternPart(QRect r);

    TempDir dir;
    FixedSettings settings;
    ScriptedPrompts prompts;
    std::unique_ptr<PatternWindow> pattern;
    std::unique_ptr<MainWindow> win;
    CaptureOptions options;
    std::unique_ptr<CaptureOverlay> capture;
};

} // namespace tavorn::test
