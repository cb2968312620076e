// The effects window as the program wires it: "aplicar efeitos" opens it
// modally over the main window's picture.
#include "support/find_child.h"
#include "support/startup_options.h"
#include "workbench/mainwin_fixture.h"

#include "app/startup.h"
#include "effects/effects_controls.h"
#include "effects/effects_window.h"

#include <QApplication>
#include <QScreen>
#include <QTimer>
#include <QToolButton>

#include <filesystem>

namespace tavorn::test {
namespace {

// Inside the modal window's event loop: a missing button may not throw.
void closeEffects(EffectsWindow* fx) {
    if (auto* cancel = findControl<QToolButton>(fx, QStringLiteral("SpeedButton3")))
        cancel->click();
    else
        fx->close();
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
        closeEffects(fx);
    });
    tavorn::test::child<QToolButton>(windows.mainWindow, QString::fromLatin1("JvSpeedButton1"))->click(); // returns on close
    EXPECT_TRUE(modal);
    EXPECT_EQ(seen, pic);
    EXPECT_FALSE(fx->isVisible());
    EXPECT_EQ(windows.mainWindow->originalPicture().bitmap(), pic);
    windows.mainWindow->hide();
}

// Where the screen differs from the work view's image drawn at `at`, on a grid
// of points across it; "" when it shows it exactly.
std::string screenDiffers(const QImage& screen, const QImage& shown, QPoint at) {
    for (int gy = 0; gy < 8; ++gy)
        for (int gx = 0; gx < 8; ++gx) {
            const QPoint p((shown.width() - 1) * gx / 7, (shown.height() - 1) * gy / 7);
            const QPoint s = at + p;
            if (!screen.rect().contains(s)) return "point " + std::to_string(s.x()) + "," + std::to_string(s.y()) + " off the screen";
            if (QColor(screen.pixel(s)) != QColor(shown.pixel(p)))
                return "at " + std::to_string(s.x()) + "," + std::to_string(s.y()) + " the screen shows " +
                       QColor(screen.pixel(s)).name().toStdString() + " instead of " +
                       QColor(shown.pixel(p)).name().toStdString();
        }
    return "";
}

// A large photo: the window opens on the screen over the main window, and the
// screen shows the photo reduced whole in its work view. The screen is saved
// for a person to look at when TAVORN_SCREENSHOTS names a folder (run under a
// 1024 x 768 screen to see it fit).
TEST_F(EffectsStartup, OverTheMainWindowTheScreenShowsThePhotoWhole) {
    const std::string photo = matePhoto("abstract/Elephants_3840x2160.jpg");
    ASSERT_EQ(missingPhoto(photo), "");
    ProgramWindows windows = start(photo);
    ASSERT_TRUE(windows.mainWindow && windows.effects);
    ASSERT_EQ(windows.mainWindow->originalPicture().width(), 3840);
    EffectsWindow* fx = windows.effects.get();

    QRect frame, available;
    QSize shownSize, viewSize;
    bool mainShown = false;
    std::string differs = "the window never showed its picture";
    QTimer::singleShot(0, fx, [&] {
        auto* view = findControl<WorkView>(fx, QStringLiteral("Image1"));
        QScreen* screen = QGuiApplication::primaryScreen();
        if (view && screen && QTest::qWaitForWindowExposed(fx) &&
            QTest::qWaitFor([&] { return !fx->busy() && !view->shown().isNull(); }, 20000)) {
            const QImage shown = view->shown();
            const QPoint at = view->mapToGlobal(
                QPoint((view->width() - shown.width()) / 2, (view->height() - shown.height()) / 2));
            QImage grabbed;
            (void)QTest::qWaitFor( // `differs` tells the outcome
                [&] {
                    grabbed = screen->grabWindow(0).toImage();
                    differs = screenDiffers(grabbed, shown, at);
                    return differs.empty();
                },
                5000);
            frame = fx->frameGeometry();
            available = screen->availableGeometry();
            shownSize = shown.size();
            viewSize = view->size();
            mainShown = windows.mainWindow->isVisible();
            const QByteArray shots = qgetenv("TAVORN_SCREENSHOTS");
            if (!shots.isEmpty()) grabbed.save(QString::fromLocal8Bit(shots) + QStringLiteral("/effects_over_main.png"));
        }
        closeEffects(fx);
    });
    child<QToolButton>(windows.mainWindow, QStringLiteral("JvSpeedButton1"))->click(); // returns on close
    EXPECT_EQ(differs, "");
    EXPECT_TRUE(available.contains(frame)) << "the window leaves the screen";
    EXPECT_TRUE(mainShown);
    // The photo whole, as large as the view allows, its shape kept (16:9).
    EXPECT_TRUE(shownSize.width() == viewSize.width() || shownSize.height() == viewSize.height());
    EXPECT_LE(shownSize.width(), viewSize.width());
    EXPECT_LE(shownSize.height(), viewSize.height());
    EXPECT_NEAR(shownSize.width() * 2160.0 / 3840.0, shownSize.height(), 1.0);
    windows.mainWindow->hide();
}

} // namespace
} // namespace tavorn::test
