// The start-up creates the download and About windows and the main window's
// commands open them.
#include "support/find_child.h"
#include "support/startup_options.h"
#include "workbench/mainwin_fixture.h"

#include "about/about_window.h"
#include "app/startup.h"
#include "download/download_window.h"
#include "workbench/main_commands.h"

#include <QApplication>
#include <QTimer>
#include <QToolButton>

#include <filesystem>

namespace tavorn::test {
namespace {

class WindowsWiringTest : public ::testing::Test {
protected:
    void SetUp() override {
        settings.values.oani = false;
        StartupOptions o = testStartupOptions(dir, settings, prompts);
        windows = startProgram(o);
        // A fatal failure in SetUp makes Google Test skip the test body, so the tests may use the
        // main window without checking it.
        ASSERT_TRUE(windows.mainWindow);
    }

    // Runs `open` (which shows the About window modally) and closes it with "Ok".
    bool aboutOpenedBy(const std::function<void()>& open) {
        bool seen = false;
        // Queued before open(), because a modal window keeps open() from returning: the timer
        // fires inside the window's own event loop. If no About window is the active modal one,
        // nothing is clicked and `seen` stays false.
        QTimer::singleShot(0, [&] {
            if (auto* s = qobject_cast<AboutWindow*>(QApplication::activeModalWidget())) {
                // Noted before the click, which hides the window. The comparison makes sure it is
                // the window created at start-up and not a second one.
                seen = s == windows.about.get() && s->isVisible();
                QTest::mouseClick(s->findChild<QWidget*>(QStringLiteral("sair")), Qt::LeftButton);
            }
        });
        open();
        return seen && !windows.about->isVisible();
    }

    TempDir dir;
    FixedSettings settings;
    ScriptedPrompts prompts;
    // Declared last and so destroyed first, while the settings, prompts and folder handed to
    // start-up still exist.
    ProgramWindows windows;
};

TEST_F(WindowsWiringTest, ImagemDaInternetShowsTheDownloadWindowNotModally) {
    ASSERT_TRUE(windows.download);
    // Start-up creates the window but leaves it hidden until the command is triggered.
    EXPECT_FALSE(windows.download->isVisible());
    tavorn::test::child<QAction>(windows.mainWindow, QString::fromLatin1("ImagemdaInternet1"))->trigger();
    EXPECT_TRUE(windows.download->isVisible());
    EXPECT_FALSE(windows.download->isModal());
    // The download folder lies below the program folder, with a closing slash.
    EXPECT_EQ(windows.download->downloadFolder().toStdString(), dir.file("prog") + "/Download/");
    windows.download->close();
}

TEST_F(WindowsWiringTest, TheProgramEndsWithTheMainWindowWhileTheDownloadWindowIsOpen) {
    tavorn::test::child<QAction>(windows.mainWindow, QString::fromLatin1("ImagemdaInternet1"))->trigger();
    // The download window must really be on screen: Qt's default of quitting with the last closed
    // window can't end the loop then, so closing the main window has to do it.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(windows.download.get()));
    // The message loop ends by itself (0), or the guard ends it (1).
    QTimer::singleShot(0, windows.mainWindow.get(), [&] { windows.mainWindow->close(); });
    // Without this guard a loop that doesn't end would hang the whole run. As a local it goes away
    // with the test and can't end a later loop.
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, qApp, [] { QCoreApplication::exit(1); });
    guard.start(10000);
    EXPECT_EQ(QApplication::exec(), 0);
    windows.download->close();
}

TEST_F(WindowsWiringTest, TheInformationButtonAndTheSobreEntryShowTheAboutWindowModally) {
    ASSERT_TRUE(windows.about);
    auto* button = tavorn::test::child<QToolButton>(windows.mainWindow, QString::fromLatin1("SpeedButton15"));
    // Both routes must open the same window, so the second one also shows that it can be opened
    // again after "Ok".
    EXPECT_TRUE(aboutOpenedBy([&] { button->click(); }));
    auto* entry = tavorn::test::child<QAction>(windows.mainWindow, QString::fromLatin1("sobre1"));
    EXPECT_TRUE(aboutOpenedBy([&] { entry->trigger(); }));
}

} // namespace
} // namespace tavorn::test
