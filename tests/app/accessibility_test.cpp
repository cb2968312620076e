// Every window of the program, walked as a screen reader walks it: each
// control a person can operate has a name, edits are named by their labels,
// and the values people read (quality, compression) are exposed.
#include "support/find_child.h"
#include "support/startup_options.h"
#include "workbench/mainwin_fixture.h"

#include "about/about_window.h"
#include "app/startup.h"
#include "capture/capture_overlay.h"
#include "download/download_window.h"
#include "effects/effects_window.h"
#include "explorer/explorer_window.h"
#include "export/export_window.h"
#include "platform/accessibility.h"
#include "settings/settings_window.h"
#include "viewer/viewer_window.h"
#include "workbench/main_window.h"

#include <QAccessible>
#include <QApplication>
#include <QLineEdit>

#include <filesystem>

namespace tavorn::test {
namespace {

// Starts the whole program for each test, in a temporary folder with fixed settings and scripted
// prompts. The windows are declared last and so destroyed first, while the folder, settings and
// prompts they were started with still exist.
class AccessibilityTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Must be set before the options are built and the program starts.
        settings.values.oani = false;
        StartupOptions o = testStartupOptions(dir, settings, prompts);
        windows = startProgram(o);
        // A fatal failure here makes gtest skip the test body, so the tests may use the main
        // window without checking it.
        ASSERT_TRUE(windows.mainWindow);
    }

    TempDir dir;
    FixedSettings settings;
    ScriptedPrompts prompts;
    ProgramWindows windows;
};

TEST_F(AccessibilityTest, EveryOperableControlOfEveryWindowHasAName) {
    // The names only label the failure messages. A new window of the program has to be added here
    // to be walked.
    const std::vector<std::pair<const char*, QWidget*>> all = {
        {"main", windows.mainWindow.get()}, {"config", windows.config.get()},
        {"capform", windows.capture.get()}, {"vis", windows.viewer.get()},
        {"thumber", windows.explorer.get()}, {"Fx", windows.effects.get()},
        {"preview", windows.exportWindow.get()}, {"downloader", windows.download.get()},
        {"sobre", windows.about.get()}};
    for (const auto& [name, window] : all) {
        // Stops the test at a missing window, since the calls below use the pointer.
        ASSERT_NE(window, nullptr) << name;
        makeAccessible(window);
        // All the unnamed controls of a window are collected first, so one failure lists them
        // together.
        const QStringList unnamed = unnamedControls(window);
        EXPECT_TRUE(unnamed.isEmpty()) << name << ": " << unnamed.join(QStringLiteral(", ")).toStdString();
    }
}

TEST_F(AccessibilityTest, QualityAndCompressionAreReadAsValuesAndTheQualityEntryByItsName) {
    MainWindow* w = windows.mainWindow.get();
    makeAccessible(w);
    for (const char* bar : {"qprogress", "cprogress"}) {
        QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(need<QWidget>(w, bar));
        // A widget without a value has no value interface. Stopping here keeps the reading of
        // "qprogress" below from using a null pointer.
        ASSERT_TRUE(iface && iface->valueInterface()) << bar;
        EXPECT_FALSE(iface->text(QAccessible::Name).isEmpty()) << bar;
    }
    QAccessibleInterface* q = QAccessible::queryAccessibleInterface(need<QWidget>(w, "qprogress"));
    // Compared with the window's own quality, so the test does not depend on a particular default.
    EXPECT_EQ(q->valueInterface()->currentValue().toInt(), w->quality());
    QAccessibleInterface* fineQuality = QAccessible::queryAccessibleInterface(need<QLineEdit>(w, "fino"));
    EXPECT_EQ(fineQuality->text(QAccessible::Name), QStringLiteral("Nível de qualidade"));
}

} // namespace
} // namespace tavorn::test
