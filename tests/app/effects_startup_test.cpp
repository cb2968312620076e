// The effects window as the program wires it: "aplicar efeitos" opens it
// modally over the main window's picture.
#include "support/find_child.h"
#include "support/startup_options.h"
#include "workbench/mainwin_fixture.h"

#include "app/startup.h"
#include "effects/effects_window.h"

#include <QApplication>
#include <QScreen>
#include <QTimer>
#include <QToolButton>

#include <filesystem>

namespace tavorn::test {
namespace {

// Inside the modal window's event loop: a missing button may not throw.
void close(EffectsWindow* fx) {
    if (auto* cancel = findControl<QToolButton>(fx, QStringLiteral("SpeedButton3")))
        cancel->click();
    else
        fx->reject();
}

class EffectsStartup : public ::testing::Test {
protected:
    ProgramWindows start(const std::string& picture) {
        settings.values.oani = false;
        StartupOptions o = testStartupOptions(dir, settings, prompts);
        o.args = {picture};
        return startProgram(o);
    }

    TempDir dir;
    FixedSettings settings;
    ScriptedPrompts prompts;
};

TEST_F(EffectsStartup, AplicarEfeitosOpensTheWindowModallyOnTheOriginal) {
    const Bitmap pic = gradientBitmap(48, 32);
    const std::string picture = dir.file("pic.bmp");
    writeFile(picture, encodeBmp(pic));
    ProgramWindows windows = start(picture);
    ASSERT_TRUE(windows.mainWindow && windows.effects);
    EffectsWindow* fx = windows.effects.get();

    bool modal = false;
    Bitmap seen;
    QTimer::singleShot(0, fx, [&] {
        modal = QApplication::activeModalWidget() == fx;
        seen = fx->workPicture();
        close(fx);
    });
    tavorn::test::child<QToolButton>(windows.mainWindow, QString::fromLatin1("JvSpeedButton1"))->click(); // returns on close
    EXPECT_TRUE(modal);
    EXPECT_EQ(seen, pic);
    EXPECT_FALSE(fx->isVisible());
    EXPECT_EQ(windows.mainWindow->old->picture().bitmap(), pic);
    windows.mainWindow->hide();
}

// The whole screen with the window open over the main window, for a person to
// look at (run under a 1024 x 768 screen to see it fit).
TEST_F(EffectsStartup, ScreenshotOverTheMainWindow) {
    const QByteArray shots = qgetenv("TAVORN_SCREENSHOTS");
    const std::string photo = "/usr/share/backgrounds/mate/abstract/Elephants_3840x2160.jpg";
    if (shots.isEmpty() || !std::filesystem::exists(photo)) GTEST_SKIP() << "TAVORN_SCREENSHOTS not set";
    ProgramWindows windows = start(photo);
    EffectsWindow* fx = windows.effects.get();
    QTimer::singleShot(500, fx, [&] {
        QGuiApplication::primaryScreen()->grabWindow(0).save(QString::fromLocal8Bit(shots) +
                                                             QStringLiteral("/effects_over_main.png"));
        close(fx);
    });
    tavorn::test::child<QToolButton>(windows.mainWindow, QString::fromLatin1("JvSpeedButton1"))->click();
    windows.mainWindow->hide();
}

} // namespace
} // namespace tavorn::test
