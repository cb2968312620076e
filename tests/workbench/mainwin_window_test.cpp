// The main window's own behaviour: knob, fine entry, title bar, zoom,
// display options, keys and menus.
#include "support/find_child.h"
#include "support/main_window_inside.h"
#include "mainwin_fixture.h"
#include "support/screenshot.h"

#include <QCheckBox>
#include <QEnterEvent>
#include <QLineEdit>
#include <QImageWriter>
#include <QScreen>
#include <QSignalSpy>
#include <QToolButton>

#include <filesystem>
#include <sys/resource.h>

namespace tavorn::test {
namespace {

QAction* entry(MainWindow* w, const char* name) { return need<QAction>(w, name); }
QToolButton* button(MainWindow* w, const char* name) { return need<QToolButton>(w, name); }
ImageControl* image(MainWindow* w, const char* name) { return need<ImageControl>(w, name); }

// Delivers only the event; the real pointer stays where it is, so no matching Leave follows and
// tests send their own.
void enter(QWidget* w) {
    QEnterEvent e(QPointF(1, 1), QPointF(1, 1), QPointF(w->mapToGlobal(QPoint(1, 1))));
    QApplication::sendEvent(w, &e);
}

// Positions are local to the knob, so each move is measured from the press at x = 4. An overshoot
// of 300 px either way must stop at kKnobMax or kKnobMin, which read as quality 100 and 0.
TEST_F(MainWindowTest, KnobStopsAtBothEnds) {
    win->LoadPicture(writeBmp("a.bmp", gradientBitmap(64, 48)));
    auto* q = need<PercentBar>(win.get(), "qprogress");
    press(inside(win).qualityKnob, {4, 6});
    moveTo(inside(win).qualityKnob, {4 + 300, 6});
    EXPECT_EQ(inside(win).qualityKnob->x(), MainWindow::kKnobMax);
    EXPECT_EQ(q->value(), 100);
    moveTo(inside(win).qualityKnob, {4 - 300, 6});
    EXPECT_EQ(inside(win).qualityKnob->x(), MainWindow::kKnobMin);
    EXPECT_EQ(q->value(), 0);
    // Released at the grab point, so the release itself adds no movement and the quality stays at
    // 0.
    release(inside(win).qualityKnob, {4, 6});
    EXPECT_EQ(win->quality(), 0);
    EXPECT_EQ(text("infoq"), QStringLiteral("0 %"));
}

TEST_F(MainWindowTest, FineEntryHoldsTypedValuesAtOneHundred) {
    Bitmap bmp = gradientBitmap(64, 48);
    win->LoadPicture(writeBmp("a.bmp", bmp));
    auto* fineQuality = need<QLineEdit>(win.get(), "fino");
    QTest::mouseClick(need<PercentBar>(win.get(), "qprogress"), Qt::LeftButton);
    ASSERT_TRUE(fineQuality->isVisible());
    EXPECT_EQ(fineQuality->text(), QStringLiteral("80"));
    fineQuality->selectAll();
    // The x is not taken, leaving 25; Backspace removes nothing, so the 0 makes 250. Typing may
    // therefore pass 100, and only Return brings the value down.
    QTest::keyClicks(fineQuality, QStringLiteral("2x5"));
    QTest::keyClick(fineQuality, Qt::Key_Backspace);
    QTest::keyClicks(fineQuality, QStringLiteral("0"));
    EXPECT_EQ(fineQuality->text(), QStringLiteral("250"));
    QTest::keyClick(fineQuality, Qt::Key_Return);
    EXPECT_EQ(fineQuality->text(), QStringLiteral("100"));
    EXPECT_FALSE(fineQuality->isVisible());
    EXPECT_EQ(inside(win).qualityKnob->x(), MainWindow::kKnobMax);
    EXPECT_EQ(text("infoq"), QStringLiteral("100 %"));
    JpegOptions o;
    o.quality = 100;
    // The bytes match only while the defaults of JpegOptions agree with the settings the window
    // encodes with. Nothing is waited for, so Return must have written the file before it returns.
    EXPECT_EQ(readFile(preview()), encodeJpeg(bmp, o));
}

TEST_F(MainWindowTest, EnterInEmptyFineEntryKeepsItOpen) {
    win->LoadPicture(writeBmp("a.bmp", gradientBitmap(64, 48)));
    auto* fineQuality = need<QLineEdit>(win.get(), "fino");
    QTest::mouseClick(need<PercentBar>(win.get(), "qprogress"), Qt::LeftButton);
    fineQuality->selectAll();
    // Delete empties the selected text; Backspace would not do here, as the expected 250 in the
    // test above shows.
    QTest::keyClick(fineQuality, Qt::Key_Delete);
    ASSERT_TRUE(fineQuality->text().isEmpty());
    QTest::keyClick(fineQuality, Qt::Key_Return);
    EXPECT_TRUE(fineQuality->isVisible());
    EXPECT_TRUE(prompts.messages.isEmpty());
    // An empty entry is neither zero nor an error: the quality keeps its starting 80, no message
    // appears, and the box waits for a number.
    EXPECT_EQ(win->quality(), 80);
}

// Without a picture there is nothing to regenerate, so the click must not open the fine entry.
TEST_F(MainWindowTest, QualityBarDoesNothingBeforeAPicture) {
    QTest::mouseClick(need<PercentBar>(win.get(), "qprogress"), Qt::LeftButton);
    EXPECT_FALSE(need<QLineEdit>(win.get(), "fino")->isVisible());
}

TEST_F(MainWindowTest, TitleBarDropIsKeptOnScreenOnlyWithAjust) {
    const QSize screen = win->screen()->geometry().size();
    auto* form = image(win.get(), "form");
    for (bool ajust : {true, false}) {
        settings.values.ajust = ajust;
        win->move(100, 100);
        // A window manager may apply a move later, so the drag starts only once the position has
        // really changed.
        TAVORN_WAIT_EQ(win->pos(), QPoint(100, 100));
        press(form, {10, 10});
        // On a screen 1920 wide with the window 622 wide, dx is 1920 - 100 - 622 + 200 = 1398. The
        // drop lands at x = 1498, with the right edge at 2120; ajust pulls it back to 1298, where
        // the edge meets 1920.
        const int dx = screen.width() - 100 - win->width() + 200; // 200 px past the right edge
        moveTo(form, {10 + dx, 10});
        release(form, {10 + dx, 10});
        const int expected = ajust ? screen.width() - win->width() : screen.width() - win->width() + 200;
        TAVORN_WAIT_EQ(win->x(), expected);
        // The drag is purely horizontal, so the vertical position must survive the correction too.
        EXPECT_EQ(win->y(), 100);
    }
}

TEST_F(MainWindowTest, HeldZoomButtonRepeatsAndTheReleaseAddsOneStep) {
    win->LoadPicture(writeBmp("a.bmp", gradientBitmap(320, 240)));
    const QRect g0 = inside(win).old->geometry();
    QSignalSpy ticks(inside(win).zoomInRepeat, &QTimer::timeout);
    EXPECT_EQ(inside(win).zoomInRepeat->interval(), 150);
    auto* zoomInButton = button(win.get(), "lupamais");
    QTest::mousePress(zoomInButton, Qt::LeftButton);
    // Waits for timer ticks instead of a fixed time, so a slow machine changes the number of steps
    // but not the result.
    TAVORN_WAIT_FOR(ticks.count() >= 3, 5000);
    QTest::mouseRelease(zoomInButton, Qt::LeftButton);
    EXPECT_FALSE(inside(win).zoomInRepeat->isActive());
    // Read after the release, when the timer is stopped and the count is final. The extra one is
    // the step of the release: 3 ticks make 4 steps, so the view is 320 wider, 240 taller and 160
    // further left.
    const int steps = ticks.count() + 1;
    EXPECT_EQ(inside(win).old->width(), g0.width() + steps * 80);
    EXPECT_EQ(inside(win).old->height(), g0.height() + steps * 60);
    // Moving left by half of the added width keeps the horizontal centre in place.
    EXPECT_EQ(inside(win).old->x(), g0.x() - steps * 40);
    EXPECT_EQ(inside(win).new_->pos(), inside(win).old->pos());
}

TEST_F(MainWindowTest, ZoomOutWithoutStretchOnlyMovesHalfAStep) {
    win->LoadPicture(writeBmp("a.bmp", gradientBitmap(320, 240)));
    entry(win.get(), "estender1")->trigger(); // unchecked: natural size, stretch off
    ASSERT_FALSE(inside(win).old->stretch());
    const QRect g = inside(win).old->geometry();
    EXPECT_EQ(g.size(), QSize(320, 240));
    QTest::mouseClick(button(win.get(), "lupamenos"), Qt::LeftButton);
    // A full step is 80 by 60. With stretch off the size stays 320 by 240 and only the shift that
    // would keep the centre remains, 40 right and 30 down.
    EXPECT_EQ(inside(win).old->geometry(), g.translated(40, 30));
    EXPECT_EQ(inside(win).new_->pos(), inside(win).old->pos());
}

TEST_F(MainWindowTest, EstenderTwiceRestoresTheViews) {
    win->LoadPicture(writeBmp("a.bmp", gradientBitmap(320, 240)));
    const QRect g = inside(win).old->geometry();
    ASSERT_TRUE(inside(win).old->stretch());
    entry(win.get(), "estender1")->trigger();
    entry(win.get(), "estender1")->trigger();
    EXPECT_TRUE(entry(win.get(), "estender1")->isChecked());
    // Only the size is compared with the start; positions are checked after centralizar1 is
    // switched off.
    EXPECT_EQ(inside(win).old->size(), g.size());
    EXPECT_TRUE(inside(win).old->stretch());
    EXPECT_TRUE(inside(win).new_->stretch());
    // "centralizar" off puts both views in the corner.
    entry(win.get(), "centralizar1")->trigger();
    EXPECT_EQ(inside(win).old->pos(), QPoint(0, 0));
    EXPECT_EQ(inside(win).new_->pos(), QPoint(0, 0));
    entry(win.get(), "proporcional1")->trigger();
    EXPECT_TRUE(inside(win).old->proportional());
    EXPECT_TRUE(inside(win).new_->proportional());
}

TEST_F(MainWindowTest, PanningMovesBothViews) {
    win->LoadPicture(writeBmp("a.bmp", gradientBitmap(320, 240)));
    // Each view is compared with its own start, so the test does not depend on the two beginning
    // at the same place.
    const QPoint o = inside(win).old->pos(), n = inside(win).new_->pos();
    press(inside(win).old, {50, 50});
    moveTo(inside(win).old, {60, 45});
    release(inside(win).old, {60, 45});
    EXPECT_EQ(inside(win).old->pos(), o + QPoint(10, -5));
    EXPECT_EQ(inside(win).new_->pos(), n + QPoint(10, -5));
    // An override cursor applies to the whole application, so one pushed for the drag must be
    // popped by the release or it would stay over every window.
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

// An extra Shift must block the shortcut, so the modifiers have to be compared for equality and
// not just tested for Ctrl. The count going from 0 to 1 shows that the first key did nothing.
TEST_F(MainWindowTest, CtrlAOpensOnlyWithExactlyCtrl) {
    QSignalSpy opened(entry(win.get(), "abrir1"), &QAction::triggered);
    QTest::keyClick(win.get(), Qt::Key_A, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(opened.count(), 0);
    QTest::keyClick(win.get(), Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(opened.count(), 1);
    QSignalSpy capture(button(win.get(), "SpeedButton11"), &QToolButton::clicked);
    // Print needs no modifier; the next test shows that it also acts while Ctrl is held.
    QTest::keyClick(win.get(), Qt::Key_Print);
    EXPECT_EQ(capture.count(), 1);
}

TEST_F(MainWindowTest, ReleasesThatOverlapAreEachActedOn) {
    // Two keys held together: their releases arrive with no press between
    // them and, built on the same stack, at the same address.
    QSignalSpy opened(entry(win.get(), "abrir1"), &QAction::triggered);
    QSignalSpy capture(button(win.get(), "SpeedButton11"), &QToolButton::clicked);
    QTest::keyPress(win.get(), Qt::Key_A, Qt::ControlModifier);
    QTest::keyPress(win.get(), Qt::Key_Print, Qt::ControlModifier);
    // A filter that recognises an already handled release by the event's address, or that resets
    // only on a press, would drop the second of these two.
    QTest::keyRelease(win.get(), Qt::Key_A, Qt::ControlModifier);
    QTest::keyRelease(win.get(), Qt::Key_Print, Qt::ControlModifier);
    // Exactly 1 for each rules out a lost release as well as one acted on twice.
    EXPECT_EQ(opened.count(), 1);
    EXPECT_EQ(capture.count(), 1);
}

TEST_F(MainWindowTest, HandCursorComesFromTheProgramFolder) {
    // The program folder is the fixture's folder; the current folder is elsewhere.
    QImage arrow(32, 32, QImage::Format_ARGB32);
    arrow.fill(Qt::transparent);
    // Draws a black slanted line, 20 rows high, so that the cursor is not wholly transparent.
    for (int i = 0; i < 20; ++i) arrow.setPixel(i / 2, i, qRgb(0, 0, 0));
    const QString cur = QString::fromStdString(folder() + "mao.cur");
    // Where Qt has no writer for cur, the ico format is written under the same file name.
    QImageWriter writer(cur, QImageWriter::supportedImageFormats().contains("cur") ? "cur" : "ico");
    ASSERT_TRUE(writer.write(arrow)) << writer.errorString().toStdString();
    const std::filesystem::path elsewhere = dir.path() / "elsewhere";
    std::filesystem::create_directories(elsewhere);
    const std::filesystem::path before = std::filesystem::current_path();
    // A relative lookup of mao.cur would now search a folder that does not have it, so only a path
    // built from the program folder can succeed.
    std::filesystem::current_path(elsewhere);
    QToolButton* b = button(win.get(), "SpeedButton9");
    enter(b);
    // The current folder belongs to the whole process. It is put back before the check, so that
    // later tests do not inherit a folder that is deleted with the fixture.
    std::filesystem::current_path(before);
    // A bitmap shape means the file was loaded; without mao.cur the button gets Qt's pointing
    // hand, as HoverHighlightAndHandCursor expects.
    EXPECT_EQ(b->cursor().shape(), Qt::BitmapCursor);
}

#if !defined(__SANITIZE_ADDRESS__)
// The limit is set in a child because it would otherwise stay in force for the tests that follow.
// At even one byte a pixel, 12000 by 10000 needs 120,000,000 bytes, well past the 64 MiB of
// headroom. Exit code 0 needs all three: setPicture returns false, the display image is null and
// the picture itself is kept. AddressSanitizer reserves a huge address range of its own, which
// does not go with such a limit.
TEST(PictureViewMemory, AnImageThatCannotBeAllocatedIsReportedNotWrittenThrough) {
    // The threadsafe style runs the test binary afresh for the child instead of going on from a
    // fork of a process that may have threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // In a child with a small address space: the picture fits, its copy for
    // the screen does not.
    EXPECT_EXIT(
        {
            Bitmap big(12000, 10000, 8);
            rlimit lim{};
            getrlimit(RLIMIT_AS, &lim);
            long pages = 0;
            if (FILE* f = std::fopen("/proc/self/statm", "r")) {
                // The first field of statm is the total address space in pages. It is read after
                // big is allocated, so the picture is inside the limit and only later allocations
                // draw on the headroom.
                if (std::fscanf(f, "%ld", &pages) != 1) pages = 0;
                std::fclose(f);
            }
            lim.rlim_cur = rlim_t(pages) * 4096 + (64u << 20);
            setrlimit(RLIMIT_AS, &lim);
            PictureView view(QStringLiteral("old"), nullptr);
            const bool shown = view.setPicture(Picture::fromBitmap(std::move(big)));
            std::exit(!shown && view.displayImage().isNull() && view.picture().width() == 12000 ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}
#endif

// A line edit normally takes Ctrl+A as "select all", so the window has to get the key before the
// focused control does.
TEST_F(MainWindowTest, CtrlAOpensWhicheverControlHasTheFocus) {
    win->LoadPicture(writeBmp("a.bmp", gradientBitmap(32, 32)));
    QTest::mouseClick(need<PercentBar>(win.get(), "qprogress"), Qt::LeftButton);
    auto* fineQuality = need<QLineEdit>(win.get(), "fino");
    ASSERT_TRUE(fineQuality->isVisible());
    QSignalSpy opened(entry(win.get(), "abrir1"), &QAction::triggered);
    for (QWidget* target :
         {static_cast<QWidget*>(fineQuality), static_cast<QWidget*>(need<QCheckBox>(win.get(), "bw"))}) {
        target->setFocus();
        QTest::keyClick(target, Qt::Key_A, Qt::ControlModifier);
    }
    // One opening for each of the two targets; a key handled both by the control's path and by the
    // window's would give more.
    EXPECT_EQ(opened.count(), 2);
}

TEST_F(MainWindowTest, DraggedKnobAndQualityReadOutsAgree) {
    settings.values.autoviz = true;
    win->LoadPicture(writeBmp("a.bmp", gradientBitmap(320, 240)));
    QString sizeBefore = text("newinfobyte"), compressionBefore = text("infoc");
    // The press is at x = 4 on the knob, so the moves below ask for shifts of 26, -54 and 8 px,
    // each from where the knob then stands.
    press(inside(win).qualityKnob, {4, 6});
    for (int x : {30, -50, 12}) {
        moveTo(inside(win).qualityKnob, {x, 6});
        // Before the queued generation runs: what is shown must belong together.
        const int q = win->quality();
        EXPECT_EQ(need<PercentBar>(win.get(), "qprogress")->value(), q);
        EXPECT_EQ(text("infoq"), QStringLiteral("%1 %").arg(q));
        EXPECT_EQ(text("newinfobyte"), sizeBefore) << "the size waits for its generation";
        EXPECT_EQ(text("infoc"), compressionBefore);
        // Until here the size and the compression still describe the previous JPEG. Once the
        // queued generation has run, the new texts become the baseline for the next move.
        QCoreApplication::processEvents(); // the generation: size and compression together
        sizeBefore = text("newinfobyte");
        compressionBefore = text("infoc");
    }
    release(inside(win).qualityKnob, {12, 6});
}

TEST_F(MainWindowTest, TransparentAreasOfTheOriginalShowOverACheckerboard) {
    // Left half opaque black, right half fully transparent (black underneath).
    QImage png(64, 64, QImage::Format_ARGB32);
    // Both halves have black colour values and differ only in alpha, so anything light in the view
    // can only come from what is painted behind the picture.
    png.fill(qRgba(0, 0, 0, 0));
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 32; ++x) png.setPixel(x, y, qRgba(0, 0, 0, 255));
    const QString path = QString::fromStdString(folder() + "t.png");
    ASSERT_TRUE(png.save(path));
    win->LoadPicture(path);
    ASSERT_TRUE(win->jpegGenerated());
    const QImage shown = inside(win).old->grab().toImage();
    const QRect r = inside(win).old->drawRect();
    // A quarter of the way across is the middle of the opaque half; three quarters, used below, is
    // the middle of the transparent one. Working from drawRect keeps this true at whatever size
    // the view draws the picture.
    const QColor opaque = shown.pixelColor(r.left() + r.width() / 4, r.center().y());
    EXPECT_LT(opaque.lightness(), 40);
    int light = 0;
    // Samples every third row of one column, leaving out the edges. Several light hits are enough,
    // because a checkerboard column also crosses its darker squares.
    for (int y = r.top() + 2; y < r.bottom() - 2; y += 3)
        light += shown.pixelColor(r.left() + r.width() * 3 / 4, y).lightness() > 200;
    EXPECT_GT(light, 5) << "the transparent half shows the light checkerboard";
    shown.save(QString::fromStdString(folder() + "checkerboard-view.png"));
    // The JPEG is made from the picture's own pixels: black there.
    const QImage jpeg(QString::fromStdString(preview()));
    ASSERT_FALSE(jpeg.isNull());
    // Column 48 lies in the transparent half, columns 32 to 63. A light pixel here would mean that
    // the checkerboard had leaked from the view into the encoded file.
    EXPECT_LT(QColor(jpeg.pixel(48, 32)).lightness(), 40);
}

TEST_F(MainWindowTest, TitleButtonHighlightEndsWhenThePointerLeavesTheWindow) {
    auto* closeButton = image(win.get(), "xfechar");
    // Hiding xfechar is what shows the highlight, so in this test an invisible control means
    // "highlighted" and a visible one means "back to normal".
    moveTo(closeButton, {3, 3}, Qt::NoButton);
    ASSERT_FALSE(closeButton->isVisible());
    enter(image(win.get(), "xfechar2"));
    QEvent leave(QEvent::Leave); // upward off the window: no other control is entered
    QApplication::sendEvent(win.get(), &leave);
    EXPECT_TRUE(closeButton->isVisible());
    moveTo(closeButton, {3, 3}, Qt::NoButton);
    // Hiding the window need not bring a Leave event, so this path has to end the highlight as
    // well.
    win->hide();
    win->show();
    EXPECT_TRUE(closeButton->isVisible());
}

TEST_F(MainWindowTest, ScanningLineTicksAtTheOrdinaryTimerRate) {
    // About 64 ticks a second: one pass down the picture takes seconds, not a blur.
    EXPECT_GE(inside(win).indicatorTimer->interval(), 15);
    // 1000 ms / 64 is 15.625 ms, so 15 to 17 ms allows for rounding to whole milliseconds.
    EXPECT_LE(inside(win).indicatorTimer->interval(), 17);
}

TEST_F(MainWindowTest, ImageMenuDisablesPictureEntriesWithoutAPicture) {
    const char* pictureEntries[] = {"editar1",      "visualizar1",  "aplicarefeitos1",
                                    "exportar1",    "tamanhoalvo1", "compararformatos1"};
    // Puts the check mark deliberately out of step with the view. setChecked does not emit
    // triggered, so the stretch is unchanged, and opening the menu must read the mark back from
    // the view.
    entry(win.get(), "estender1")->setChecked(false);
    inside(win).pictureMenu->popup(win->mapToGlobal(QPoint(100, 200)));
    for (const char* name : pictureEntries) EXPECT_FALSE(entry(win.get(), name)->isEnabled()) << name;
    ASSERT_TRUE(QTest::qWaitForWindowExposed(inside(win).pictureMenu));
    saveShot(inside(win).pictureMenu, "menu-imagem-sem-imagem.png");
    for (const char* name : {"abrir1", "opes1", "plugins1"}) EXPECT_TRUE(entry(win.get(), name)->isEnabled()) << name;
    EXPECT_TRUE(entry(win.get(), "estender1")->isChecked()); // the view is stretched
    // The menu is closed and opened again after the load, because the entries are brought up to
    // date for an opening.
    inside(win).pictureMenu->hide();
    win->LoadPicture(writeBmp("a.bmp", gradientBitmap(32, 32)));
    inside(win).pictureMenu->popup(win->mapToGlobal(QPoint(100, 200)));
    for (const char* name : pictureEntries) EXPECT_TRUE(entry(win.get(), name)->isEnabled()) << name;
    inside(win).pictureMenu->hide();
}

TEST_F(MainWindowTest, MenusAndStripCarryTheirNamesAndTexts) {
    const std::pair<const char*, const char*> entries[] = {
        {"Novo1", "Novo"}, {"Novaimagem1", "&Abrir..."}, {"Salvar1", "Salvar"}, {"Bitmap1", "Bitmap"},
        {"Png1", "Png"}, {"Pcx1", "Pcx"}, {"Gif1", "Gif"}, {"Sair1", "Sair"}, {"Area1", "Area"},
        {"ImagemdaInternet1", "Imagem da Internet"}, {"abrir1", "Abrir"}, {"editar1", "Editar"},
        {"visualizar1", "Visualizar"}, {"aplicarefeitos1", "Aplicar efeitos"}, {"exportar1", "Exportar"},
        {"opes1", "Opções"}, {"plugins1", "Plugins"}, {"Dicas1", "Web Site"}, {"Contato1", "Contato"},
        {"sobre1", "Sobre"}, {"centralizar1", "centralizar"}, {"estender1", "estender"},
        {"proporcional1", "proporcional"}};
    // The captions are compared as UTF-8 because of texts such as "Opções", and with the & that
    // marks a mnemonic. Other tests find actions by these object names, so renaming one breaks
    // them too.
    for (const auto& [name, caption] : entries) {
        QAction* a = entry(win.get(), name);
        ASSERT_NE(a, nullptr) << name;
        EXPECT_EQ(a->text(), QString::fromUtf8(caption)) << name;
    }
    // The shortcut is shown on Novaimagem1, while the key tests watch abrir1 for the action that
    // Ctrl+A triggers.
    EXPECT_EQ(entry(win.get(), "Novaimagem1")->shortcut(), QKeySequence(QStringLiteral("Ctrl+A")));
    for (const char* name : {"SpeedButton9", "SpeedButton10", "SpeedButton11", "SpeedButton12", "SpeedButton13",
                             "SpeedButton14", "SpeedButton1", "SpeedButton15", "JvSpeedButton1"}) {
        QToolButton* b = button(win.get(), name);
        ASSERT_NE(b, nullptr) << name;
        EXPECT_EQ(b->size(), QSize(50, 50)) << name;
    }
    EXPECT_EQ(button(win.get(), "SpeedButton9")->toolTip(), QStringLiteral("Abrir imagem"));
    EXPECT_TRUE(button(win.get(), "SpeedButton12")->toolTip().isEmpty());
    // The tests in mainwin_program_test.cpp work out where to click from a window of 622 by 424
    // centred on the desktop, so a change of size has to be made there too.
    EXPECT_EQ(win->size(), QSize(622, 424));
    EXPECT_EQ(win->windowTitle(), QStringLiteral("Tavorn Image"));
}

TEST_F(MainWindowTest, HoverHighlightAndHandCursor) {
    auto* closeButton = image(win.get(), "xfechar");
    moveTo(closeButton, {3, 3}, Qt::NoButton);
    EXPECT_FALSE(closeButton->isVisible());
    enter(image(win.get(), "xfechar2")); // a long hint keeps the highlight
    EXPECT_FALSE(closeButton->isVisible());
    // Entering another control is not enough to end the highlight; the length of that control's
    // hint decides.
    enter(image(win.get(), "form")); // the title bar's one-letter hint restores it
    EXPECT_TRUE(closeButton->isVisible());
    QToolButton* b = button(win.get(), "SpeedButton13");
    enter(b);
    // The fixture's folder has no mao.cur in this test, so the standard hand is used.
    EXPECT_EQ(b->cursor().shape(), Qt::PointingHandCursor);
}

TEST_F(MainWindowTest, ClosingStopsTheWarningAndRemovesTheTemporaryFiles) {
    win->LoadPicture(writeBmp("a.bmp", gradientBitmap(64, 48)));
    writeFile(folder() + "temp.bmp", Bytes{1, 2, 3});
    // Makes sure the preview exists first; otherwise the -1 below, the size given for an absent
    // file, would prove nothing about its removal.
    ASSERT_GT(FileSizeOf(preview()), 0);
    win->close();
    EXPECT_FALSE(inside(win).warningBlinkTimer->isActive());
    EXPECT_EQ(FileSizeOf(preview()), -1);
    // A normal close removes the capture, whereas FailedGenerationIsLoggedAndEndsTheProgram
    // expects it to remain when the closing sequence is skipped.
    EXPECT_EQ(FileSizeOf(folder() + "temp.bmp"), -1);
    EXPECT_TRUE(win->originalPicture().empty());
}

TEST_F(MainWindowTest, ClosingStopsEveryTimer) {
    // The fixture turns this off; it is set before the load so that the indicator timer is running
    // when the window closes.
    settings.values.oani = true;
    win->LoadPicture(writeBmp("a.bmp", gradientBitmap(64, 48)));
    ASSERT_TRUE(inside(win).indicatorTimer->isActive());
    // The button is never released, so only the closing itself can stop the repeat timer.
    QTest::mousePress(button(win.get(), "lupamais"), Qt::LeftButton);
    ASSERT_TRUE(inside(win).zoomInRepeat->isActive());
    win->close();
    // The two asserts above prove that the indicator and zoom-in timers were running; the other
    // two are only required to be idle after the close.
    for (QTimer* t : {inside(win).warningBlinkTimer, inside(win).indicatorTimer, inside(win).zoomInRepeat, inside(win).zoomOutRepeat})
        EXPECT_FALSE(t->isActive()) << t->objectName().toStdString();
}

} // namespace
} // namespace tavorn::test
