// The capture as the start-up wires it: the button, the "Area" entry and the
// Print Screen key all start it; "temp.bmp" lands in the private temporary
// folder and the closing sequence removes it.
#include "capture/capture_fixture.h"

#include "app/startup.h"
#include "support/find_child.h"
#include "support/startup_options.h"

#include <QAction>
#include <QToolButton>

#include <filesystem>

namespace tavorn::test {
namespace {

// Starts the program for each test and waits until its main window is exposed, ready for clicks
// and keys. Starting a capture hides the main window and shows the capture window; Escape reverses
// this.
class CaptureStartupTest : public ::testing::Test {
protected:
    void SetUp() override {
        settings.values.oani = false;
        settings.values.ocapt = false;
        StartupOptions o = testStartupOptions(dir, settings, prompts);
        w = startProgram(o);
        ASSERT_TRUE(w.mainWindow && w.capture);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(w.mainWindow.get()));
    }
    // Runs after a failed test too, when a capture may still be going on; Escape ends it before
    // the windows are destroyed. The pointer is checked because SetUp itself may have failed.
    void TearDown() override {
        if (w.capture && w.capture->capturing()) QTest::keyClick(w.capture.get(), Qt::Key_Escape);
    }
    void waitShown() {
        TAVORN_WAIT_FOR(w.capture->isVisible(), 5000);
        EXPECT_FALSE(w.mainWindow->isVisible());
    }

    TempDir dir;
    FixedSettings settings;
    ScriptedPrompts prompts;
    ProgramWindows w;
};

TEST_F(CaptureStartupTest, ButtonAreaEntryAndPrintScreenStartTheCapture) {
    MainWindow* main = w.mainWindow.get();
    // Each way is a function, so all three go through the same round of start, wait and cancel.
    const std::function<void()> ways[] = {
        [&] { child<QToolButton>(main, QStringLiteral("SpeedButton11"))->click(); },
        [&] { child<QAction>(main, QStringLiteral("Area1"))->trigger(); },
        [&] { QTest::keyClick(main, Qt::Key_Print); },
    };
    for (const auto& way : ways) {
        way();
        waitShown();
        QTest::keyClick(w.capture.get(), Qt::Key_Escape);
        // The next way needs the main window back on the screen, so its return is waited for.
        TAVORN_WAIT_FOR(main->isVisible(), 5000);
    }
}

TEST_F(CaptureStartupTest, TempBmpGoesToThePrivateFolderAndLeavesWithTheProgram) {
    QTest::keyClick(w.mainWindow.get(), Qt::Key_Print);
    waitShown();
    QCursor::setPos(40, 40);
    // The move reaches the capture window through the event loop. The button is pressed only once
    // the window's own point has caught up, and the release below waits likewise.
    TAVORN_WAIT_FOR((w.capture->currentPoint() == CapturePoint{40, 40}), 5000);
    QTest::mousePress(w.capture.get(), Qt::LeftButton, Qt::NoModifier, QPoint(40, 40));
    QCursor::setPos(90, 70);
    TAVORN_WAIT_FOR((w.capture->currentPoint() == CapturePoint{90, 70}), 5000);
    QTest::mouseRelease(w.capture.get(), Qt::LeftButton, Qt::NoModifier, QPoint(90, 70));
    TAVORN_WAIT_FOR(!w.capture->capturing(), 5000);
    const std::string temp = dir.file("temp") + "/temp.bmp";
    EXPECT_TRUE(std::filesystem::exists(temp));
    // The drag ran from x = 40 to x = 90, and 90 - 40 = 50.
    EXPECT_EQ(w.mainWindow->originalPicture().width(), 50);
    w.mainWindow->close();
    // Checked without a wait: the file must be gone by the time close() returns.
    EXPECT_FALSE(std::filesystem::exists(temp));
}

} // namespace
} // namespace tavorn::test
