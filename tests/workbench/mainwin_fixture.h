#pragma once
// A main window in a temporary folder with scripted prompts and fixed settings.

#include "support/scripted_prompts.h"
#include "support/test_support.h"
#include "support/wait_for.h"
#include "workbench/main_window.h"

#include <QLabel>
#include <QMouseEvent>
#include <QTest>
#include <gtest/gtest.h>

#include <memory>

namespace tavorn::test {

class MainWindowTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    std::string folder() const { return dir.path().string() + "/"; }
    std::string preview() const { return folder() + "preview.jpg"; }
    QString text(const char* labelName) const;
    // Writes a fixture picture into the folder and returns its path.
    QString writeBmp(const std::string& name, const Bitmap& bmp) const;
    QString writeJpeg(const std::string& name, const Bitmap& bmp, int quality) const;

    // Mouse events with explicit buttons, as a real drag delivers them.
    static void press(QWidget* w, QPoint at, Qt::MouseButton b = Qt::LeftButton);
    static void moveTo(QWidget* w, QPoint at, Qt::MouseButtons held = Qt::LeftButton);
    static void release(QWidget* w, QPoint at, Qt::MouseButton b = Qt::LeftButton);
    // Loads bmp (larger than the view draws it), presses the quality knob and
    // moves it three steps down; returns once that generation is shown,
    // reduced to the view. The knob stays pressed.
    void startReducedDrag(const Bitmap& bmp);

    TempDir dir;
    FixedSettings settings;
    ScriptedPrompts prompts;
    std::unique_ptr<MainWindow> win;
};

} // namespace tavorn::test
