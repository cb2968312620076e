// The effects window as the program wires it: "aplicar efeitos" opens it
// modally over the main window's picture.
#include "workbench/mainwin_fixture.h"

#include "app/startup.h"
#include "effects/effects_window.h"

#include <QApplication>
#include <QTimer>
#include <QToolButton>

#include <filesystem>

namespace tavorn::test {
namespace {

TEST(EffectsStartup, AplicarEfeitosOpensTheWindowModallyOnTheOriginal) {
    TempDir dir;
    std::filesystem::create_directories(dir.path() / "prog");
    std::filesystem::create_directories(dir.path() / "temp");
    const Bitmap pic = gradientBitmap(48, 32);
    const std::string picture = dir.file("pic.bmp");
    writeFile(picture, encodeBmp(pic));
    FixedSettings settings;
    settings.values.oani = false;
    ScriptedPrompts prompts;
    StartupOptions o;
    o.executablePath = dir.file("prog") + "/tavorn-image";
    o.args = {picture};
    o.programFolder = dir.file("prog") + "/";
    o.systemTempFolder = dir.file("temp") + "/";
    o.settings = &settings;
    o.prompts = &prompts;
    o.registryFile = dir.file("registry.ini");
    o.sendToFolder = dir.file("applications");
    ProgramWindows windows = startProgram(o);
    ASSERT_TRUE(windows.mainWindow && windows.effects);
    // Borrowed from windows, which keeps ownership; it is also the timer's context, so the lambda
    // cannot run on a destroyed window.
    TFx* fx = windows.effects.get();

    bool modal = false;
    Bitmap seen;
    // The click below does not return while the modal window is open, so the checks have to be
    // queued beforehand. The window's own event loop runs them, and the last step closes the
    // window, without which the test would hang. The results go into locals and are compared after
    // the click has returned.
    QTimer::singleShot(0, fx, [&] {
        modal = QApplication::activeModalWidget() == fx;
        seen = fx->workPicture();
        fx->findChild<QToolButton*>(QStringLiteral("SpeedButton3"))->click();
    });
    windows.mainWindow->control<QToolButton>(QStringLiteral("JvSpeedButton1"))->click(); // returns on close
    EXPECT_TRUE(modal);
    EXPECT_EQ(seen, pic);
    EXPECT_FALSE(fx->isVisible());
    // Leaving through SpeedButton3 gives nothing back: the main window still holds the picture it
    // was started with.
    EXPECT_EQ(windows.mainWindow->old->picture().bitmap(), pic);
    windows.mainWindow->hide();
}

} // namespace
} // namespace tavorn::test
