// The viewer ViewerWindow under Xvfb: placement, stretching, the picture toggle and
// scrolling to every part of a picture larger than the window.
#include "viewer/viewer_fixture.h"

#include "app/startup.h"
#include "platform/accessibility.h"
#include "platform/qtpicture.h"
#include "support/screenshot.h"
#include "support/startup_options.h"
#include "viewer/compare_view.h"
#include "viewer/viewer_window.h"
#include "workbench/main_commands.h"

#include <QAccessible>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>

#include <filesystem>

namespace tavorn::test {
namespace {

// A picture whose corners have their own colours, so a grab tells which part shows.
Picture cornerPicture(int w, int h) {
    Bitmap b(w, h, 24);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) b.setPixel(x, y, Rgb{40, 40, 40});
    // Red fills the 8x8 block at the top left; blue goes into the one at the bottom right,
    // mirrored through w - 1 - x and h - 1 - y. For 400x300 the blue runs from (392, 292) to (399,
    // 299). Width and height must both be at least 8, or these indices leave the bitmap. The other
    // two corners stay grey.
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) {
            b.setPixel(x, y, Rgb{255, 0, 0});
            b.setPixel(w - 1 - x, h - 1 - y, Rgb{0, 0, 255});
        }
    return Picture::fromBitmap(std::move(b));
}

class ViewerTest : public ViewerWindowTest {
protected:
    void SetUp() override {
        ViewerWindowTest::SetUp();
        // Built without a workbench, which is enough for placing, stretching and scrolling. Tests
        // that press the switch or compare button assign a second viewer, built on a workbench,
        // over this one.
        viewer = std::make_unique<ViewerWindow>(nullptr);
    }
};

TEST(ViewerPlacement, CentringRuleTable) {
    const QSize outer(1032, 776), client(1032, 776);
    // Where the picture fits, its place is half the window less half the picture, each half cut to
    // a whole number: 1032/2 - 400/2 = 316 and 776/2 - 300/2 = 238. For 401x301 the halves are 200
    // and 150, so the place is the same. The bar takes 25 of the 776 rows and leaves 751, which is
    // why a height of 751 still centres (388 - 375 = 13) and 752 does not.
    struct Case { QSize picture; QPoint at; } cases[] = {
        {{400, 300}, {316, 238}},
        {{401, 301}, {316, 238}},   // each half truncated on its own
        {{1, 1}, {516, 388}},
        {{0, 0}, {516, 388}},
        {{1032, 751}, {0, 13}},     // fits below the bar: the rule as it is, partly under the bar
        {{1033, 300}, {0, 238}},    // wider than the window: from its left edge
        {{400, 752}, {316, 25}},    // taller than the room below the bar: right below the bar
        {{3000, 2000}, {0, 25}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(QStringLiteral("%1x%2").arg(c.picture.width()).arg(c.picture.height()).toStdString());
        EXPECT_EQ(ViewerWindow::centredPosition(outer, client, c.picture), c.at);
    }
}

TEST_F(ViewerTest, ShowingCentresHeldPictureAndIsMaximisedBlackAndTitled) {
    const Picture picture = cornerPicture(400, 300);
    // Called directly and not through showAt, which would clear the maximised state checked below.
    viewer->showPicture(&picture, ViewerMode::Workbench);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(viewer.get()));
    EXPECT_EQ(viewer->objectName(), "vis");
    EXPECT_EQ(viewer->windowTitle(), QStringLiteral("Visualização"));
    EXPECT_TRUE(viewer->windowState() & Qt::WindowMaximized);
    EXPECT_EQ(viewer->buttonBar->height(), ViewerWindow::kBarHeight);
    EXPECT_EQ(viewer->stretchButton->text(), "estender");
    EXPECT_TRUE(viewer->stretchButton->font().bold());
    EXPECT_FALSE(viewer->isModal());

    // The maximised state has to go before the resize, since the positions below hold only for a
    // window of exactly 1032x776. The new size arrives through the event loop, hence the wait.
    viewer->setWindowState(Qt::WindowNoState);
    viewer->resize(1032, 776);
    TAVORN_WAIT_FOR(viewer->frameGeometry().size() == QSize(1032, 776), 5000);
    EXPECT_EQ(viewer->pictureView->geometry(), QRect(316, 238, 400, 300));

    const QImage shot = viewer->grab().toImage();
    saveShot(viewer.get(), "viewer-centred.png");
    // The first and the last pixel of the centred picture: 316 + 400 - 1 = 715 across and 238 +
    // 300 - 1 = 537 down. A picture shifted by one pixel or scaled would put the grey fill or the
    // black surround at one of them.
    EXPECT_EQ(shot.pixelColor(316, 238), QColor(255, 0, 0));
    EXPECT_EQ(shot.pixelColor(715, 537), QColor(0, 0, 255));
    EXPECT_EQ(shot.pixelColor(100, 600), QColor(0, 0, 0)); // black around it
}

// A workbench that is no main window: the viewer needs nothing but what the
// workbench interface offers.
class StandInWorkbench : public WorkbenchAccess {
public:
    // Both pictures are 90x60 but differ in content, so only a comparison of pixels, not of sizes,
    // tells which one the viewer took.
    Picture original = cornerPicture(90, 60), generated = Picture::fromBitmap(gradientBitmap(90, 60));
    bool settled = false;
    FixedSettings fixed;
    // Must be set before the viewer can ask for prompts(), which dereferences it unchecked; the
    // test points it at the fixture's scripted prompts.
    ScriptedPrompts* prompts_ = nullptr;
    QWidget widget;

    const Picture& originalPicture() const override { return original; }
    const Picture& generatedPicture() const override { return generated; }
    void settleGeneration() override { settled = true; }
    int quality() const override { return 42; }
    void LoadPicture(const QString&) override {}
    void showOriginal(Picture) override {}
    QSize originalViewSize() const override { return {}; }
    void stretchOriginal() override {}
    const std::string& WorkFolder() const override { return folder; }
    const std::string& DataFolder() const override { return folder; }
    const std::string& SystemTempFolder() const override { return folder; }
    // The interface makes this method const yet returns a pointer to a non-const source, so the
    // const that `fixed` has inside a const method is cast away.
    SettingsSource* settingsSource() const override { return const_cast<FixedSettings*>(&fixed); }
    SettingsValues settings() const override { return fixed.values; }
    Prompts& prompts() const override { return *prompts_; }
    QWidget& mainWidget() override { return widget; }
    void bringToFront() override {}

private:
    std::string folder = "/nonexistent/";
};

TEST_F(ViewerTest, AtualAndComparingTakeThePicturesFromAnyWorkbench) {
    StandInWorkbench bench;
    bench.prompts_ = &prompts;
    viewer = std::make_unique<ViewerWindow>(&bench);
    // QImage's comparison also looks at the pixel format, so both sides are brought to RGB32
    // first; otherwise equal pictures stored differently would count as different.
    auto rgb = [](const Picture& p) { return toQImage(p.bitmap()).convertToFormat(QImage::Format_RGB32); };
    showAt(bench.generated, QSize(800, 600));
    EXPECT_EQ(viewer->pictureView->image().convertToFormat(QImage::Format_RGB32), rgb(bench.generated));
    // The viewer starts on the generated picture, so the first click leads to the original.
    // Comparing is then entered from there and still has to put the original on the left.
    QTest::mouseClick(viewer->switchButton, Qt::LeftButton);
    EXPECT_EQ(viewer->pictureView->image().convertToFormat(QImage::Format_RGB32), rgb(bench.original));
    QTest::mouseClick(viewer->compareButton, Qt::LeftButton);
    ASSERT_TRUE(viewer->comparing());
    EXPECT_TRUE(bench.settled) << "a generation on its way is finished first";
    EXPECT_EQ(viewer->compareView->leftImage(), rgb(bench.original));
    EXPECT_EQ(viewer->compareView->rightImage(), rgb(bench.generated));
    EXPECT_EQ(viewer->compareView->rightLabel(), QStringLiteral("atual (q 42)"));
    // `bench` is local and is destroyed when this body ends, before the fixture's TearDown runs.
    // The viewer was given its address, so it is hidden and released here first.
    viewer->hide();
    viewer.reset();
}

TEST_F(ViewerTest, EstenderFillsBelowTheBarKeepingProportionsAndTwiceRestores) {
    showAt(cornerPicture(400, 300), QSize(1032, 776));
    QTest::mouseClick(viewer->stretchButton, Qt::LeftButton);
    EXPECT_TRUE(viewer->pictureView->stretch());
    // Stretched, the view takes the whole width and what the bar leaves of the height: 776 - 25 =
    // 751. The proportions are kept inside it by drawRect, not by the view's own geometry.
    EXPECT_EQ(viewer->pictureView->geometry(), QRect(0, 25, 1032, 751));
    // 751 high limits it: 1001 x 751 (4:3), centred across.
    EXPECT_EQ(viewer->pictureView->drawRect(), QRect(15, 0, 1001, 751));
    saveShot(viewer.get(), "viewer-stretched.png");
    const QImage shot = viewer->grab().toImage();
    // drawRect counts from the view's corner while the grab counts from the window's, so the
    // view's 25 rows of offset are added. Two pixels further in, the sample lies well inside the
    // red block, which the stretching enlarges about 2.5 times, and clear of its blended edge.
    EXPECT_EQ(shot.pixelColor(15 + 2, 25 + 2), QColor(255, 0, 0));

    // The stretch state survives closing and showing again.
    viewer->close();
    // Shows the picture the viewer still holds after closing. The size is set again because each
    // showing passes through showAt.
    showAgainAt(QSize(1032, 776));
    EXPECT_TRUE(viewer->pictureView->stretch());
    EXPECT_EQ(viewer->pictureView->geometry(), QRect(0, 25, 1032, 751));

    QTest::mouseClick(viewer->stretchButton, Qt::LeftButton);
    EXPECT_FALSE(viewer->pictureView->stretch());
    EXPECT_EQ(viewer->pictureView->geometry(), QRect(316, 238, 400, 300));
}

TEST_F(ViewerTest, LargePictureScrollsToBothCorners) {
    showAt(cornerPicture(3000, 2000), QSize(800, 600));
    EXPECT_EQ(viewer->pictureView->pos(), QPoint(0, 25));
    QScrollBar* h = viewer->client->horizontalScrollBar();
    QScrollBar* v = viewer->client->verticalScrollBar();
    EXPECT_EQ(h->value(), 0);
    EXPECT_EQ(v->value(), 0);
    QImage shot = viewer->grab().toImage();
    EXPECT_EQ(shot.pixelColor(0, 25), QColor(255, 0, 0)) << "top-left corner right below the bar";

    // The maximum is read only now, after the window has its final size, as the scrolling range
    // depends on how much of the 3000x2000 picture fits.
    h->setValue(h->maximum());
    v->setValue(v->maximum());
    QCoreApplication::processEvents();
    // The viewport is what remains beside the scroll bars, so the picture's last pixel lands on
    // the viewport's corner and not on the window's. QRect's right() and bottom() are already the
    // last pixel inside, so no 1 is taken off.
    const QRect port = viewer->client->viewport()->geometry();
    shot = viewer->grab().toImage();
    saveShot(viewer.get(), "viewer-scrolled.png");
    EXPECT_EQ(shot.pixelColor(port.right(), port.bottom()), QColor(0, 0, 255)) << "bottom-right corner reached";
}

TEST_F(ViewerTest, AtualTogglesBetweenGeneratedAndOriginalKeepingThePlace) {
    win->LoadPicture(writeBmp("foto.bmp", gradientBitmap(120, 90)));
    ASSERT_TRUE(win->jpegGenerated());
    viewer = std::make_unique<ViewerWindow>(win.get());
    showAt(win->generatedPicture(), QSize(1032, 776));
    const QImage generated = toQImage(win->generatedPicture().bitmap());
    const QImage original = toQImage(win->originalPicture().bitmap());
    // Guards the steps below: were the JPEG identical to its source, they could not tell a working
    // toggle from one that does nothing.
    ASSERT_NE(generated.convertToFormat(QImage::Format_RGB32), original.convertToFormat(QImage::Format_RGB32));
    EXPECT_EQ(viewer->pictureView->image(), generated);
    const QPoint at = viewer->pictureView->pos();

    // The caption names the picture now on show, not the one a click would bring. Starting from
    // the generated picture, three clicks end on "original", which the check after reopening
    // relies on.
    struct Step { QString caption; const QImage* shown; } steps[] = {
        {QStringLiteral("original"), &original},
        {QStringLiteral("atual"), &generated},
        {QStringLiteral("original"), &original},
    };
    for (const Step& s : steps) {
        QTest::mouseClick(viewer->switchButton, Qt::LeftButton);
        EXPECT_EQ(viewer->switchButton->text(), s.caption);
        EXPECT_EQ(viewer->pictureView->image(), *s.shown);
        EXPECT_EQ(viewer->pictureView->pos(), at);
    }
    // The caption is kept across showings.
    viewer->close();
    showAgainAt(QSize(1032, 776));
    EXPECT_EQ(viewer->switchButton->text(), QStringLiteral("original"));
}

// One call shows a picture in a mode; whatever the other mode left behind
// does not carry over.
TEST_F(ViewerTest, EachModeShowsItsOwnButtonsAndModality) {
    win->LoadPicture(writeBmp("foto.bmp", gradientBitmap(120, 90)));
    viewer = std::make_unique<ViewerWindow>(win.get());
    // 64x48 against the 120x90 of the loaded file, so the size alone shows which picture is up.
    const Picture alone = cornerPicture(64, 48);
    auto checkAlone = [&] {
        EXPECT_TRUE(viewer->isModal());
        // isHidden() reports whether the button itself was hidden, whatever the state of its
        // window, so the answer is about the mode and not about the showing.
        EXPECT_TRUE(viewer->switchButton->isHidden());
        EXPECT_TRUE(viewer->compareButton->isHidden());
        EXPECT_FALSE(viewer->stretchButton->isHidden());
        EXPECT_EQ(viewer->pictureView->image().size(), QSize(64, 48));
    };
    auto checkWorkbench = [&] {
        EXPECT_FALSE(viewer->isModal());
        EXPECT_FALSE(viewer->switchButton->isHidden());
        EXPECT_FALSE(viewer->compareButton->isHidden());
        EXPECT_EQ(viewer->pictureView->image(), toQImage(win->generatedPicture().bitmap()));
    };
    // The modes alternate twice, so each is also shown on a viewer the other has just used.
    // whileShownAlone returns only once the modal showing has ended; the workbench showing does
    // not block and is closed by hand.
    whileShownAlone(alone, checkAlone);
    showAt(win->generatedPicture(), QSize(800, 600));
    checkWorkbench();
    viewer->close();
    whileShownAlone(alone, checkAlone);
    showAt(win->generatedPicture(), QSize(800, 600));
    checkWorkbench();
}

// A screen reader hears each button of the bar under the caption it shows
// now, "original" after the toggle, not the one it had when first shown.
TEST_F(ViewerTest, EachControlIsReadUnderItsOwnRoleAndCurrentCaption) {
    win->LoadPicture(writeBmp("foto.bmp", gradientBitmap(120, 90)));
    viewer = std::make_unique<ViewerWindow>(win.get());
    showAt(win->generatedPicture(), QSize(1032, 776));
    makeAccessible(viewer.get()); // what the program does to every window it shows

    // A widget without an accessible interface yields NoRole and "(none)", so the comparison fails
    // with a readable value and no null pointer is followed.
    auto read = [](QWidget* w) {
        QAccessibleInterface* i = QAccessible::queryAccessibleInterface(w);
        return i ? std::make_pair(i->role(), i->text(QAccessible::Name).toStdString())
                 : std::make_pair(QAccessible::NoRole, std::string("(none)"));
    };
    // An odd number of clicks leaves the button on "original", the name the table below expects of
    // it.
    for (const char* caption : {"original", "atual", "original"}) {
        QTest::mouseClick(viewer->switchButton, Qt::LeftButton);
        ASSERT_EQ(viewer->switchButton->text(), QString::fromLatin1(caption));
        EXPECT_EQ(read(viewer->switchButton), std::make_pair(QAccessible::Button, std::string(caption)));
    }
    // Every control a person operates, each with a role of its kind and a name of its own.
    struct Control { QWidget* widget; QAccessible::Role role; const char* name; } controls[] = {
        {viewer->stretchButton, QAccessible::Button, "estender"},
        {viewer->switchButton, QAccessible::Button, "original"},
        {viewer->compareButton, QAccessible::CheckBox, "comparar"}, // a toggle, as Qt reads one
        {viewer->compareView, QAccessible::Graphic, "Comparação"},
    };
    for (const Control& c : controls) {
        SCOPED_TRACE(c.widget->objectName().toStdString());
        EXPECT_EQ(read(c.widget), std::make_pair(c.role, std::string(c.name)));
    }
    EXPECT_TRUE(unnamedControls(viewer.get()).isEmpty()) << unnamedControls(viewer.get()).join(", ").toStdString();

    // Comparing: the picture tells which side is which.
    QTest::mouseClick(viewer->compareButton, Qt::LeftButton);
    ASSERT_TRUE(viewer->comparing());
    // The accessible name stays fixed while the description tells the sides apart and carries the
    // quality of the generated picture.
    const QString said = QAccessible::queryAccessibleInterface(viewer->compareView)->text(QAccessible::Description);
    EXPECT_TRUE(said.startsWith(QStringLiteral("À esquerda original, à direita atual (q 80)."))) << said.toStdString();
}

// "Visualizar" of the main window, as the start-up wires it.
class ViewerStartupTest : public ::testing::Test {
protected:
    ProgramWindows start() {
        settings.values.oani = false;
        StartupOptions o = testStartupOptions(dir, settings, prompts);
        return startProgram(o);
    }
    // The windows that start() returns live in the test body, so they are gone before these
    // members are destroyed.
    TempDir dir;
    FixedSettings settings;
    ScriptedPrompts prompts;
};

TEST_F(ViewerStartupTest, VisualizarShowsTheGeneratedPictureNotModallyAndNothingWithoutOne) {
    ProgramWindows w = start();
    ASSERT_TRUE(w.viewer);
    // Hidden on purpose: showViewer must bring the button back even when there is no picture and
    // the window itself stays closed.
    w.viewer->switchButton->hide(); // as the explorer leaves it
    w.commands->showViewer();
    EXPECT_FALSE(w.viewer->isVisible()) << "no picture: nothing opens";
    EXPECT_FALSE(w.viewer->switchButton->isHidden()) << "but atual is made visible";

    const std::string file = dir.file("foto.bmp");
    writeFile(file, encodeBmp(gradientBitmap(64, 48)));
    w.mainWindow->LoadPicture(QString::fromStdString(file));
    w.commands->showViewer();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w.viewer.get()));
    EXPECT_FALSE(w.viewer->isModal());
    // The file loaded is a BMP, so "Jpeg" here shows that the viewer was given the generated
    // picture and not the original.
    EXPECT_EQ(PictureKindName(w.viewer->heldPicture()), "Jpeg");
    EXPECT_EQ(w.viewer->pictureView->image(), toQImage(w.mainWindow->generatedPicture().bitmap()));

    // Again while it is open, with another picture: the new one shows.
    writeFile(file, encodeBmp(gradientBitmap(32, 80)));
    w.mainWindow->LoadPicture(QString::fromStdString(file));
    w.commands->showViewer();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w.viewer.get()));
    // The same path was rewritten with a picture of another shape, so 32x80 can only come from the
    // second load.
    EXPECT_EQ(w.viewer->pictureView->image().size(), QSize(32, 80));
    w.viewer->hide();
}

} // namespace
} // namespace tavorn::test
