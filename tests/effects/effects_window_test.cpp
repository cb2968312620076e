// The effects window EffectsWindow, driven through its real controls under Xvfb.
#include "support/accessible_controls.h"
#include "support/main_window_inside.h"
#include "support/find_child.h"
#include "support/screenshot.h"
#include "workbench/mainwin_fixture.h"

#include "effects/effects_controls.h"
#include "effects/effects_pixels.h"
#include "effects/effects_window.h"
#include "effects/filtered_resize.h"
#include "picture/codecs.h"
#include "platform/qtpicture.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QSlider>
#include <QToolButton>

#include <algorithm>
#include <filesystem>

namespace tavorn::test {
namespace {

// Channel offsets turn one flat picture into another flat one, so a whole expected result can be
// written as a single colour.
Bitmap solid(int w, int h, Rgb c) {
    Bitmap b(w, h, 24);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) b.setPixel(x, y, c);
    return b;
}

// Takes its argument by value, so the caller's picture stays as it was and can still serve as the
// reference.
Bitmap inverted(Bitmap b) {
    InvertColors(b);
    return b;
}

// Puts an effects window on top of the main window that MainWindowTest prepares. A test calls
// load() before open(), because the window takes its picture from the main window when it is
// shown; a picture loaded later needs a close() and another open(). Controls are then worked by
// object name and the result is read from workPicture().
class EffectsWindowTest : public MainWindowTest {
protected:
    void SetUp() override {
        MainWindowTest::SetUp();
        // Needs the main window, so it comes after the base SetUp; TearDown undoes the two in the
        // opposite order.
        fx = std::make_unique<EffectsWindow>(*win, prompts);
    }
    void TearDown() override {
        fx.reset();
        MainWindowTest::TearDown();
    }
    // Goes through a real BMP file, so the main window knows a file name, size and type that tests
    // can compare later.
    void load(const Bitmap& bmp) { win->LoadPicture(writeBmp("pic.bmp", bmp)); }
    // A failed assertion in here ends this helper alone; the calling test carries on with a window
    // that may not be exposed.
    void open() {
        fx->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(fx.get()));
    }
    // Leaves by the cancelling button, so whatever was done to the work picture is dropped.
    void close() {
        click("SpeedButton3");
        TAVORN_WAIT_FOR(!fx->isVisible(), 5000);
    }
    template <class T = QWidget> T* control(const char* name) const {
        return child<T>(fx, QString::fromLatin1(name));
    }
    QString labelText(const char* name) const { return control<QLabel>(name)->text(); }
    void click(const char* button) { control<QToolButton>(button)->click(); }
    // The mouse button let go over a track bar (no press: nothing moves).
    void releaseOver(const char* bar) {
        QWidget* w = control(bar);
        QTest::mouseRelease(w, Qt::LeftButton, {}, w->rect().center());
    }
    // Acts on the value alone: labels and linked bars follow it, but the picture is recomputed by
    // releaseOver(), which a test has to call afterwards.
    void setBar(const char* bar, int v) { control<QSlider>(bar)->setValue(v); }
    // Resizes go on after the click that started them has returned, so results may be compared
    // only once busy() is false. It returns straight away if nothing is running.
    void waitIdle() { TAVORN_WAIT_FOR(!fx->busy(), 60000); }
    // Replaces the edit's text by typing, as the user does after selecting all.
    void type(const char* edit, const QString& keys) {
        // Sends single key presses, so the edit's key filter is in play; setText() goes round that
        // filter. With no keys the old text merely stays selected, so this cannot empty an edit.
        auto* e = control<QLineEdit>(edit);
        e->setFocus();
        e->selectAll();
        QTest::keyClicks(e, keys);
    }
    void enter(const char* edit) { QTest::keyClick(control<QLineEdit>(edit), Qt::Key_Return); }

    std::unique_ptr<EffectsWindow> fx;
};

TEST_F(EffectsWindowTest, ShowsTheCaptionAndEveryControlInsideAt1024x768) {
    // 960 x 540, a size that does not fit the view, so the checks at the end meet a reduced
    // picture.
    load(gradientBitmap(3840 / 4, 2160 / 4));
    open();
    EXPECT_EQ(fx->objectName(), QStringLiteral("Fx"));
    EXPECT_EQ(fx->windowTitle(), QStringLiteral("Efeitos (e defeitos) especiais"));
    EXPECT_TRUE(fx->isModal());
    // The window as it opens fits a 1024 x 768 screen with its frame.
    const QSize client = fx->size();
    // Leaves 16 pixels of width and 60 of height for the frame, so the client area may be at most
    // 1008 x 708.
    EXPECT_LE(client.width(), 1024 - 16);
    EXPECT_LE(client.height(), 768 - 60);
    for (const char* name : {"Image1", "Label2", "R", "g", "b", "rl", "gl", "bl", "SpeedButton7", "bmpinvert",
                             "Lefeito", "lcristal", "blur", "Label1", "brilho", "darke", "SpeedButton4",
                             "SpeedButton5", "Lrender", "lmetodo", "efeito", "llen", "tamanho", "laltura",
                             "llargura", "w", "h", "SpeedButton1", "SpeedButton2", "SpeedButton3"}) {
        QWidget* c = control(name);
        ASSERT_NE(c, nullptr);
        EXPECT_TRUE(c->isVisible()) << name;
        // A control's own geometry is relative to its parent, which may be a panel; mapTo gives
        // its place in the window, where it can be compared with the window's rectangle.
        const QRect r(c->mapTo(fx.get(), QPoint(0, 0)), c->size());
        EXPECT_TRUE(fx->rect().contains(r)) << name;
    }
    // The picture gets most of the window.
    EXPECT_GT(control("Image1")->width() * control("Image1")->height(), client.width() * client.height() / 2);
    EXPECT_EQ(labelText("Lrender"), QStringLiteral("Mega Renderização (esticar - encolher)"));
    EXPECT_EQ(control<QCheckBox>("bmpinvert")->text(), QStringLiteral("Inverter cores:"));
    auto* sizes = control<QComboBox>("tamanho");
    QStringList entries;
    for (int i = 0; i < sizes->count(); ++i) entries << sizes->itemText(i);
    EXPECT_EQ(entries, (QStringList{"Não alterar", "2  X", "4  X", "6  X", "10X"}));
    auto* filters = control<QComboBox>("efeito");
    EXPECT_EQ(filters->count(), 7);
    EXPECT_EQ(filters->itemText(5), QStringLiteral("Lanczos3"));
    EXPECT_EQ(control<QSlider>("blur")->minimum(), 2);
    EXPECT_EQ(control<QSlider>("blur")->value(), 50);
    EXPECT_EQ(control<QSlider>("R")->minimum(), -255);
    EXPECT_EQ(control<QSlider>("darke")->maximum(), 255);
    // A large picture is shown whole, reduced, centred.
    auto* view = control<WorkView>("Image1");
    EXPECT_EQ(view->pictureSize(), QSize(960, 540));
    EXPECT_LE(view->shown().width(), view->width());
    EXPECT_LE(view->shown().height(), view->height());
    // Reduced by the tighter of the two ratios, the picture touches the view on at least one pair
    // of sides; a smaller one would waste room.
    EXPECT_TRUE(view->shown().width() == view->width() || view->shown().height() == view->height());

    const QByteArray shots = qgetenv("TAVORN_SCREENSHOTS");
    // Runs only with the variable set to a folder. A missing photo fails the check but the shot is
    // still taken, with the gradient in its place.
    if (!shots.isEmpty()) {
        const std::string photo = matePhoto("abstract/Elephants_3840x2160.jpg");
        EXPECT_EQ(missingPhoto(photo), "");
        if (std::filesystem::exists(photo)) {
            // The window must be closed and opened again to take up the newly loaded photo.
            close();
            win->LoadPicture(QString::fromStdString(photo));
            open();
        }
        // Moves the bar without a release, so the shot has -40 in the labels and the edit over an
        // unchanged picture.
        setBar("darke", -40);
        fx->grab().save(QString::fromLocal8Bit(shots) + QStringLiteral("/effects_window.png"));
    }
}

// Frameless like its siblings: the drawn title moves the window and its glyph closes it.
TEST_F(EffectsWindowTest, TheDrawnTitleDragsTheWindowAndItsGlyphCloses) {
    load(gradientBitmap(320, 240));
    open();
    EXPECT_TRUE(fx->windowFlags() & Qt::FramelessWindowHint);
    QWidget* title = control("titleBar");
    ASSERT_NE(title, nullptr);
    // The drawn title spans the full width and is 20 pixels high; the press points below all lie
    // inside that strip.
    EXPECT_EQ(title->geometry(), QRect(0, 0, fx->width(), 20));
    const QImage shot = fx->grab().toImage();
    saveShot(fx.get(), "effects-framed.png");
    // Samples near the left end, half way down the title.
    EXPECT_EQ(shot.pixelColor(2, 10).blue(), 128) << "the title's gradient starts dark blue";
    EXPECT_EQ(fx->palette().color(QPalette::Window), QColor(Qt::white));

    // The window has to shift by the distance between press and release: the first step by (40,
    // 25), the second by (-50, -5), so both directions are covered on both axes.
    struct Step { QPoint press, to; } steps[] = {{{300, 10}, {340, 35}}, {{200, 5}, {150, 0}}};
    for (const Step& s : steps) {
        const QPoint before = fx->pos();
        QTest::mousePress(title, Qt::LeftButton, {}, s.press);
        QTest::mouseMove(title, s.to);
        QTest::mouseRelease(title, Qt::LeftButton, {}, s.to);
        // The position is compared with the one read before the press, so the steps do not depend
        // on where the window was first placed.
        TAVORN_WAIT_FOR(fx->pos() == before + (s.to - s.press), 5000);
    }

    QWidget* glyph = control("closeGlyph");
    ASSERT_NE(glyph, nullptr);
    QTest::mouseClick(glyph, Qt::LeftButton, {}, glyph->rect().center());
    TAVORN_WAIT_FOR(!fx->isVisible(), 5000);
}

// Each channel is limited on its own. From (10, 200, 30), offsets 100, 100, -50 give 110, 300 cut
// to 255, and -20 raised to 0.
TEST_F(EffectsWindowTest, ChannelOffsetsSaturateOnRelease) {
    struct Case {
        int r, g, b;
        Rgb out;
    } cases[] = {
        {100, 100, -50, {110, 255, 0}},
        {255, 255, 255, {255, 255, 255}},
        {-255, -255, -255, {0, 0, 0}},
        {255, -255, 0, {255, 0, 30}},
    };
    load(solid(5, 3, {10, 200, 30}));
    open();
    for (const Case& c : cases) {
        setBar("R", c.r);
        setBar("g", c.g);
        setBar("b", c.b);
        EXPECT_EQ(labelText("rl"), QString::number(c.r));
        EXPECT_EQ(labelText("bl"), QString::number(c.b));
        // Moving alone does not recompute.
        EXPECT_EQ(fx->workPicture().pixel(0, 0), (Rgb{10, 200, 30})) << c.r;
        // A release over one bar applies all three offsets, whichever bar it is; the test uses a
        // different one each time.
        releaseOver("g");
        EXPECT_EQ(fx->workPicture(), solid(5, 3, c.out)) << c.r << " " << c.g << " " << c.b;
        // Absolute, never cumulative: the same release again gives the same.
        releaseOver("R");
        EXPECT_EQ(fx->workPicture(), solid(5, 3, c.out));
        // With the offsets back at 0 a recompute brings the reference back, and the next case
        // relies on that when it checks that moving alone changes nothing.
        setBar("R", 0), setBar("g", 0), setBar("b", 0);
        releaseOver("b");
        EXPECT_EQ(fx->workPicture(), solid(5, 3, {10, 200, 30}));
    }
    // What is shown is the work picture.
    EXPECT_EQ(fromQImage(control<WorkView>("Image1")->shown()), fx->workPicture());
}

// The brightness bar has no arithmetic of its own here: it copies its value to the three channel
// bars, and the release runs the same recompute. At -40, (100, 30, 250) becomes (60, 0, 210), the
// green stopping at 0.
TEST_F(EffectsWindowTest, BrightnessMovesTheThreeBarsAndDarkensOnRelease) {
    load(solid(4, 4, {100, 30, 250}));
    open();
    setBar("darke", -40);
    for (const char* bar : {"R", "g", "b"}) EXPECT_EQ(control<QSlider>(bar)->value(), -40) << bar;
    for (const char* label : {"rl", "gl", "bl"}) EXPECT_EQ(labelText(label), QStringLiteral("-40"));
    EXPECT_EQ(control<QLineEdit>("brilho")->text(), QStringLiteral("-40"));
    EXPECT_EQ(fx->workPicture().pixel(1, 1), (Rgb{100, 30, 250}));
    releaseOver("darke");
    EXPECT_EQ(fx->workPicture(), solid(4, 4, {60, 0, 210}));
    // A channel moved afterwards overrides its share; brightness moved again replaces all three.
    setBar("g", 20);
    // The 20 set on the green bar just before is overwritten, so the last bar moved decides.
    setBar("darke", 255);
    EXPECT_EQ(control<QSlider>("g")->value(), 255);
    EXPECT_EQ(control<QLineEdit>("brilho")->text(), QStringLiteral("255"));
}

TEST_F(EffectsWindowTest, TypedBrightnessKeysAndEnter) {
    load(solid(3, 3, {50, 50, 50}));
    open();
    auto* brightnessEdit = control<QLineEdit>("brilho");
    auto* brightnessBar = control<QSlider>("darke");
    // 999 is limited by the bar; brightnessEdit is rewritten with the limit.
    type("brilho", "999");
    EXPECT_EQ(brightnessEdit->text(), QStringLiteral("999"));
    enter("brilho");
    // Enter hands the number to the bar, which cuts 999 to its maximum of 255, and the bar's value
    // is then written back into the edit.
    EXPECT_EQ(brightnessBar->value(), 255);
    EXPECT_EQ(brightnessEdit->text(), QStringLiteral("255"));
    // Enter also takes the keyboard focus out of the edit and gives it to no other widget; type()
    // therefore sets the focus anew each time.
    EXPECT_EQ(QApplication::focusWidget(), nullptr);
    EXPECT_EQ(fx->workPicture().pixel(0, 0), (Rgb{50, 50, 50})); // no recompute until a release

    // The cases run in this order on one window: the last one leaves the bar alone, so its
    // expected -56 is the value the case before it set.
    struct Case {
        const char* keys;
        QString text;
        int brightnessBar; // after Enter
    } cases[] = {
        {"a1b2", "12", 12},      // letters are discarded
        {"12345", "1234", 255},  // at most four characters, as "-255"
        {"+7", "+7", 7},
        {"-4x0", "-40", -40},    // after the minus sign only digits
        {"-5-6", "-56", -56},
        {"12-3", "12-", -56},    // not a number: Enter does nothing
    };
    for (const Case& c : cases) {
        type("brilho", QString::fromLatin1(c.keys));
        EXPECT_EQ(brightnessEdit->text(), c.text) << c.keys;
        enter("brilho");
        // The text and the bar are checked apart because they can differ: "12345" is held as 1234
        // until Enter, and the bar then stops at 255.
        EXPECT_EQ(brightnessBar->value(), c.brightnessBar) << c.keys;
    }

    // Backspace is discarded until a minus sign is typed, then it edits.
    brightnessEdit->setText(QStringLiteral("17"));
    brightnessEdit->setFocus();
    // The cursor goes behind the 7, so that Backspace has a digit to remove and an unchanged text
    // proves the key was discarded.
    brightnessEdit->end(false);
    QTest::keyClick(brightnessEdit, Qt::Key_Backspace);
    EXPECT_EQ(brightnessEdit->text(), QStringLiteral("17"));
    type("brilho", QStringLiteral("-45"));
    // From "-45" Backspace leaves "-4", and the 0 typed next makes it "-40".
    QTest::keyClick(brightnessEdit, Qt::Key_Backspace);
    QTest::keyClicks(brightnessEdit, QStringLiteral("0"));
    EXPECT_EQ(brightnessEdit->text(), QStringLiteral("-40"));
    enter("brilho");
    EXPECT_EQ(brightnessBar->value(), -40);

    // Empty, or a sign alone: Enter does nothing and the program goes on.
    for (const char* keys : {"", "-", "+"}) {
        brightnessEdit->setFocus();
        // type() would keep the old text for the empty case, so the edit is cleared by hand.
        brightnessEdit->clear();
        QTest::keyClicks(brightnessEdit, QString::fromLatin1(keys));
        enter("brilho");
        // -40 is what the last successful Enter left in the bar; a text read as 0 would show up
        // here.
        EXPECT_EQ(brightnessBar->value(), -40) << keys;
    }
    // Text that is not a number is passed over in silence, without a message to the user.
    EXPECT_TRUE(prompts.messages.isEmpty());
}

// A negative value typed is applied negative, also over a first one left
// without Enter, and the edit takes every position of the bar, -255 included.
TEST_F(EffectsWindowTest, ANegativeValueTypedIsAppliedNegative) {
    load(solid(3, 2, {50, 100, 250}));
    open();
    auto* brightnessEdit = control<QLineEdit>("brilho");
    struct Case {
        const char* first; // typed and left without Enter ("" for none)
        const char* second;
        int brightnessBar;
        Rgb pixel; // after a release over the bar
    } cases[] = {
        {"-5", "-7", -7, {43, 93, 243}},
        {"-5", "-255", -255, {0, 0, 0}},
        {"", "-255", -255, {0, 0, 0}},
        {"12", "-20", -20, {30, 80, 230}},
        {"-5", "255", 255, {255, 255, 255}},
        {"-5", "-2555", -255, {0, 0, 0}}, // a fifth character does not go in
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.first) + " then " + c.second);
        // Moving the bar rewrites the edit, so each case starts from the text "0" whatever the one
        // before it left there. With an empty first entry that 0 is what gets typed over.
        setBar("darke", 0);
        QTest::mouseClick(brightnessEdit, Qt::LeftButton);
        brightnessEdit->selectAll();
        QTest::keyClicks(brightnessEdit, QString::fromLatin1(c.first));
        // The user selects what is there and types over it.
        QTest::keyClick(brightnessEdit, Qt::Key_End);
        // Selects from the end back to the start with the keyboard, where type() calls
        // selectAll(); the assertion below makes sure the whole text is covered before the second
        // number goes over it.
        QTest::keyClick(brightnessEdit, Qt::Key_Home, Qt::ShiftModifier);
        ASSERT_EQ(brightnessEdit->selectedText(), brightnessEdit->text());
        QTest::keyClicks(brightnessEdit, QString::fromLatin1(c.second));
        // Already right before Enter: in "-2555" the fifth character is refused, which leaves
        // "-255".
        EXPECT_EQ(brightnessEdit->text(), QString::number(c.brightnessBar));
        enter("brilho");
        EXPECT_EQ(control<QSlider>("darke")->value(), c.brightnessBar);
        EXPECT_EQ(brightnessEdit->text(), QString::number(c.brightnessBar));
        releaseOver("darke");
        waitIdle();
        // The colour follows from the bar's value: (50, 100, 250) at -7 is (43, 93, 243), and at
        // -20 it is (30, 80, 230).
        EXPECT_EQ(fx->workPicture(), solid(3, 2, c.pixel));
    }
    EXPECT_TRUE(prompts.messages.isEmpty());
}

// Every control a person operates has a role and a name of its own; the two
// size captions that reset the edits are buttons named after their edit.
TEST_F(EffectsWindowTest, EveryOperableControlHasItsOwnRoleAndName) {
    load(gradientBitmap(40, 30));
    open();
    const std::vector<AccessibleControl> all = operableControls(fx.get());
    const AccessibleControl width = accessibleOf(control("llargura"));
    const AccessibleControl height = accessibleOf(control("laltura"));
    EXPECT_EQ(width.role, QAccessible::Button);
    EXPECT_EQ(height.role, QAccessible::Button);
    EXPECT_EQ(width.name, QStringLiteral("Largura: resetar os valores"));
    EXPECT_EQ(height.name, QStringLiteral("Altura: resetar os valores"));
    // Still the captions a person reads on the screen, with the hint on hover.
    EXPECT_EQ(labelText("llargura"), QStringLiteral("Largura:"));
    EXPECT_EQ(labelText("laltura"), QStringLiteral("Altura:"));
    EXPECT_EQ(control("llargura")->toolTip(), QStringLiteral("Clique para resetar os valores"));
    QStringList seen;
    for (const AccessibleControl& a : all) {
        // Serves as the failure message: object name, role number and spoken name of the control
        // at fault.
        const QString entry = QStringLiteral("%1 (%2) \"%3\"").arg(a.objectName).arg(int(a.role)).arg(a.name);
        seen << entry;
        EXPECT_FALSE(a.name.trimmed().isEmpty()) << entry.toStdString();
        // "Concluir" and "Cancelar" stand in both panels and do the same there.
        const bool twin = a.name == QStringLiteral("Concluir") || a.name == QStringLiteral("Cancelar");
        // Two controls clash only if role and name both agree, so a button and an edit may share a
        // name. Comparing addresses keeps a control from clashing with itself.
        for (const AccessibleControl& other : all)
            if (&other != &a && other.role == a.role && !twin) {
                EXPECT_NE(other.name, a.name) << entry.toStdString();
            }
    }
    // The loop above would pass on an incomplete list; this makes sure that the size captions, the
    // edits and the brightness controls were among those examined.
    for (const char* name : {"llargura", "laltura", "w", "h", "brilho", "darke"})
        EXPECT_TRUE(std::any_of(all.begin(), all.end(), [&](const auto& a) { return a.objectName == name; }))
            << name << " not among " << seen.join(QStringLiteral(", ")).toStdString();
    // -255 is the longest text the channel labels and the brightness edit have to show, so the
    // shot tells whether it fits.
    setBar("darke", -255);
    saveShot(fx.get(), "effects-minus255.png");
}

// Inversion acts on the work picture at once, without a release, whereas a recompute starts from
// the reference and so loses it.
TEST_F(EffectsWindowTest, InversionTwiceIsExactAndARecomputeDropsIt) {
    const Bitmap pic = gradientBitmap(31, 17);
    load(pic);
    open();
    auto* box = control<QCheckBox>("bmpinvert");
    // A real mouse click 6 pixels from the right edge, where a check box must react as well as in
    // its middle.
    QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(box->width() - 6, box->height() / 2));
    EXPECT_TRUE(box->isChecked());
    EXPECT_EQ(fx->workPicture(), inverted(pic));
    box->click();
    EXPECT_FALSE(box->isChecked());
    EXPECT_EQ(fx->workPicture(), pic);
    box->click();
    ASSERT_EQ(fx->workPicture(), inverted(pic));
    releaseOver("R");
    EXPECT_EQ(fx->workPicture(), pic);
    // The recompute drops the inversion but leaves the mark, so the box does not tell whether the
    // picture is inverted at that moment.
    EXPECT_TRUE(box->isChecked());
}

// The reset works on the channel bars and recomputes by itself, with no release needed. The
// brightness bar and its edit keep their value, so afterwards they no longer agree with the
// channels.
TEST_F(EffectsWindowTest, ResetarZeroesTheChannelsOnly) {
    const Bitmap pic = gradientBitmap(12, 9);
    load(pic);
    open();
    setBar("darke", 30);
    // Comes after the brightness, which would otherwise overwrite it: the channels stand at 30,
    // -90 and 30.
    setBar("g", -90);
    releaseOver("g");
    ASSERT_NE(fx->workPicture(), pic);
    click("SpeedButton7");
    for (const char* bar : {"R", "g", "b"}) EXPECT_EQ(control<QSlider>(bar)->value(), 0) << bar;
    EXPECT_EQ(labelText("gl"), QStringLiteral("0"));
    EXPECT_EQ(fx->workPicture(), pic);
    EXPECT_EQ(control<QSlider>("darke")->value(), 30);
    EXPECT_EQ(control<QLineEdit>("brilho")->text(), QStringLiteral("30"));
}

// Bars, filter and check box survive a close, while the size list, the size edits and the picture
// start afresh. Until the first release the picture therefore does not match the bars.
TEST_F(EffectsWindowTest, ReopeningKeepsTheBarsButStartsFromTheOriginal) {
    const Bitmap pic = gradientBitmap(20, 10);
    load(pic);
    open();
    setBar("R", 80);
    releaseOver("R");
    control<QComboBox>("efeito")->setCurrentIndex(4);
    control<QComboBox>("tamanho")->setCurrentIndex(2);
    setBar("blur", 30);
    control<QCheckBox>("bmpinvert")->click();
    close();
    EXPECT_EQ(win->originalPicture().bitmap(), pic);

    open();
    EXPECT_EQ(control<QSlider>("R")->value(), 80);
    EXPECT_EQ(labelText("rl"), QStringLiteral("80"));
    EXPECT_EQ(control<QComboBox>("efeito")->currentIndex(), 4);
    EXPECT_EQ(control<QSlider>("blur")->value(), 30);
    EXPECT_TRUE(control<QCheckBox>("bmpinvert")->isChecked());
    EXPECT_EQ(control<QComboBox>("tamanho")->currentIndex(), 0);
    EXPECT_EQ(control<QLineEdit>("w")->text(), QStringLiteral("20"));
    EXPECT_EQ(control<QLineEdit>("h")->text(), QStringLiteral("10"));
    // Neither the red offset of 80 nor the ticked inversion is applied on opening.
    EXPECT_EQ(fx->workPicture(), pic);
    releaseOver("R");
    Bitmap want = pic;
    // The kept offset takes effect with the first release, but the inversion does not, although
    // its box is still ticked.
    ApplyColorChannels(pic, want, 80, 0, 0);
    EXPECT_EQ(fx->workPicture(), want);
}

TEST_F(EffectsWindowTest, CristalizarShrinksThenFitsTheView) {
    const Bitmap pic = gradientBitmap(640, 480);
    load(pic);
    tavorn::test::child<QAction>(win, QString::fromLatin1("estender1"))->trigger(); // as the command does
    open();
    // "Cristalizar" enlarges to the size of the main window's view of the original, not to that of
    // the view in the effects window.
    const QSize view = inside(win).old->size();
    ASSERT_FALSE(view.isEmpty());
    control<QComboBox>("efeito")->setCurrentIndex(FilterTriangle);
    for (int strength : {100, 2}) {
        setBar("blur", strength);
        releaseOver("blur");
        waitIdle();
        // Both strengths are computed from the untouched picture, so the second pass must not
        // build on the result of the first.
        EXPECT_EQ(fx->workPicture(), Crystallize(pic, strength, view.width(), view.height(), FilterTriangle))
            << strength;
    }
    // At 2 the shrink is 12 x 10 (2 % of 480 is 9, raised to 10): a coarse picture.
    Bitmap viaShrink;
    // Repeats the two steps by hand. 2 % of 640 is 12.8, cut to 12; the second call then resizes
    // the small picture in place to the view's size.
    FilteredResize(12, 10, FilterTriangle, 0, pic, viaShrink);
    FilteredResize(view.width(), view.height(), FilterTriangle, 0, viaShrink);
    EXPECT_EQ(fx->workPicture(), viaShrink);
    // The reference is still the loaded picture, so a later channel release starts from that and
    // not from the blocks.
    EXPECT_EQ(fx->referencePicture(), pic);

    // A failed "Cristalizar" (a view of no size) leaves the picture as it was
    // and tells why, in the resize's own words.
    std::string resizeError;
    // Provokes the same failure directly to get the expected wording, so the test does not repeat
    // the text. viaShrink is compared again below and has to come out of the failed call
    // unchanged.
    try {
        FilteredResize(0, 0, FilterTriangle, 0, viaShrink);
    } catch (const std::exception& e) {
        resizeError = e.what();
    }
    ASSERT_FALSE(resizeError.empty());
    // The view's size is read when the release comes, so shrinking it now makes the next
    // "Cristalizar" ask for 0 x 0.
    inside(win).old->resize(0, 0);
    releaseOver("blur");
    waitIdle();
    EXPECT_EQ(fx->workPicture(), viaShrink);
    EXPECT_EQ(prompts.messages, QStringList{QString::fromStdString(resizeError)});
}

// Both sides are multiplied by the list index plus one, not by the number in the entry's text:
// index 2, shown as "4  X", turns 100 x 50 into 300 x 150.
TEST_F(EffectsWindowTest, SizeListAndLabelsFillTheEdits) {
    load(gradientBitmap(100, 50));
    open();
    auto* sizes = control<QComboBox>("tamanho");
    const std::pair<int, QString> cases[] = {{0, "100x50"}, {1, "200x100"}, {2, "300x150"}, {3, "400x200"},
                                             {4, "500x250"}};
    for (const auto& [index, want] : cases) {
        // Index 0 is already current after opening and setting it again signals no change, so the
        // first case checks what opening put into the edits.
        sizes->setCurrentIndex(index);
        EXPECT_EQ(control<QLineEdit>("w")->text() + "x" + control<QLineEdit>("h")->text(), want);
    }
    EXPECT_EQ(fx->workPicture().width(), 100); // nothing resized yet

    auto* alt = control<HoverLabel>("laltura");
    auto* larg = control<HoverLabel>("llargura");
    EXPECT_EQ(alt->toolTip(), QStringLiteral("Clique para resetar os valores"));
    EXPECT_EQ(alt->cursor().shape(), Qt::PointingHandCursor);
    QTest::mouseMove(alt, alt->rect().center());
    // The hover colour changes when the enter event is handled, hence the wait.
    TAVORN_WAIT_FOR(alt->isRed(), 3000);
    EXPECT_FALSE(larg->isRed());
    QTest::mouseMove(larg, larg->rect().center());
    // Entering one caption must also clear the other, so both states are awaited together.
    TAVORN_WAIT_FOR(larg->isRed() && !alt->isRed(), 3000);
    // The edits hold 500x250 from the last case; a click on one caption resets both of them to the
    // picture's size.
    QTest::mouseClick(larg, Qt::LeftButton, {}, larg->rect().center());
    EXPECT_EQ(control<QLineEdit>("w")->text() + "x" + control<QLineEdit>("h")->text(), QStringLiteral("100x50"));
}

TEST_F(EffectsWindowTest, SizeEditsTakeDigitsAndEnterApplies) {
    load(gradientBitmap(100, 50));
    open();
    // Fills the edits with 300 and 150, the values the rest of the test counts on.
    control<QComboBox>("tamanho")->setCurrentIndex(2);
    auto* w = control<QLineEdit>("w");
    w->setFocus();
    w->end(false);
    // Backspace and the three characters after it are all discarded, so the text is still 300 with
    // the cursor at its end.
    QTest::keyClick(w, Qt::Key_Backspace);
    QTest::keyClicks(w, QStringLiteral("-a."));
    EXPECT_EQ(w->text(), QStringLiteral("300"));
    control<QComboBox>("efeito")->setCurrentIndex(FilterLanczos3);
    // Enter in either edit should start the resize; here the height edit does it while the width
    // was the one typed in.
    enter("h");
    waitIdle();
    Bitmap want;
    FilteredResize(300, 150, FilterLanczos3, 0, gradientBitmap(100, 50), want);
    EXPECT_EQ(fx->workPicture(), want);
    // A resize replaces the work picture alone. The reference keeps its 100 x 50, which decides
    // what a later recompute reads.
    EXPECT_EQ(fx->referencePicture(), gradientBitmap(100, 50));
}

// A recompute keeps the enlarged size but reads the reference pixel for pixel from the top left
// corner, without scaling it. Of the 32 x 20 picture only the first 16 x 10 have a source; the
// rest counts as black.
TEST_F(EffectsWindowTest, EnlargementThenRecomputeFillsTheQuarterFromTheReference) {
    const Bitmap pic = gradientBitmap(16, 10);
    load(pic);
    open();
    control<QComboBox>("tamanho")->setCurrentIndex(1);
    click("SpeedButton1");
    waitIdle();
    ASSERT_EQ(fx->workPicture().width(), 32);
    ASSERT_EQ(fx->workPicture().height(), 20);
    setBar("R", 10);
    setBar("b", -20);
    releaseOver("R");
    const Bitmap& work = fx->workPicture();
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 32; ++x) {
            // Black with the offsets 10, 0 and -20: the red rises to 10 and the blue stops at 0.
            Rgb want{10, 0, 0};
            if (x < 16 && y < 10) {
                const Rgb c = pic.pixel(x, y);
                want = {uint8_t(std::min(c.r + 10, 255)), c.g, uint8_t(std::max(c.b - 20, 0))};
            }
            ASSERT_EQ(work.pixel(x, y), want) << x << "," << y;
        }
}

TEST_F(EffectsWindowTest, AplicarRefusesBadSizesAndKeepsThePicture) {
    const Bitmap pic = gradientBitmap(30, 20);
    load(pic);
    open();
    // The inverted picture differs from the original, so a refusal that reloaded or recomputed the
    // picture would be noticed.
    control<QCheckBox>("bmpinvert")->click();
    // Empty, zero, one above the largest side accepted, and a number that does not fit 32 bits.
    // 30000 itself passes this check, as the last part shows.
    for (const char* bad : {"", "0", "30001", "99999999999"}) {
        // Set directly, as the value is the point here and not the keys the edit lets through.
        control<QLineEdit>("w")->setText(QString::fromLatin1(bad));
        control<QLineEdit>("h")->setText(QStringLiteral("20"));
        // Emptied each time, so that a count of 1 means one message for this attempt.
        prompts.messages.clear();
        click("SpeedButton1");
        waitIdle();
        ASSERT_EQ(prompts.messages.size(), 1) << bad;
        EXPECT_TRUE(prompts.messages[0].startsWith(QStringLiteral("Tamanho inválido"))) << bad;
        EXPECT_EQ(fx->workPicture(), inverted(pic)) << bad;
    }
    // Sides the resize takes one by one but not together: the resize's own message.
    control<QLineEdit>("w")->setText(QStringLiteral("30000"));
    control<QLineEdit>("h")->setText(QStringLiteral("30000"));
    prompts.messages.clear();
    click("SpeedButton1");
    waitIdle();
    // The message comes from the resize and not from the check of the single sides, so its
    // beginning is not compared with "Tamanho inválido".
    ASSERT_EQ(prompts.messages.size(), 1);
    EXPECT_EQ(fx->workPicture(), inverted(pic));
}

// Accepting makes the work picture the main window's original and generates the JPEG for the
// comparison once more, after which size, name and type all describe the new picture.
TEST_F(EffectsWindowTest, ConcluirReplacesTheOriginalAndRedoesTheComparison) {
    const Bitmap pic = gradientBitmap(40, 30);
    load(pic);
    open();
    control<QComboBox>("tamanho")->setCurrentIndex(1);
    control<QComboBox>("efeito")->setCurrentIndex(FilterBox);
    click("SpeedButton1");
    waitIdle();
    control<QCheckBox>("bmpinvert")->click();
    // A copy taken before the click, to compare with what the main window holds once the effects
    // window has closed.
    const Bitmap result = fx->workPicture();
    int regenerated = 0;
    // Counts the signal, so a comparison generated twice would be caught as well as one left out.
    QObject::connect(win.get(), &MainWindow::jpegRegenerated, [&] { ++regenerated; });
    click("SpeedButton4");
    TAVORN_WAIT_FOR(!fx->isVisible(), 5000);
    EXPECT_EQ(win->originalPicture().bitmap(), result);
    EXPECT_EQ(text("olddim"), QStringLiteral("80 x 60"));
    EXPECT_EQ(text("newdim"), QStringLiteral("80 x 60"));
    EXPECT_EQ(text("oldinfoname"), QStringLiteral("alterada.bmp"));
    EXPECT_EQ(text("oldinfotype"), QStringLiteral("Bitmap"));
    EXPECT_EQ(regenerated, 1);
    // The name is shown in the main window, yet no such file remains in the folder after the
    // window has closed.
    EXPECT_FALSE(std::filesystem::exists(folder() + "alterada.bmp"));
    // The comparison is of the new original: the generated JPEG has its size.
    const Bitmap jpeg = decodeJpeg(readFile(preview()));
    EXPECT_EQ(jpeg.width(), 80);
    EXPECT_TRUE(prompts.messages.isEmpty());
}

TEST_F(EffectsWindowTest, ConcluirUntouchedGivesBackTheOriginalsOwnDepth) {
    const Bitmap pic = gradientBitmap(24, 16).convertedTo(8);
    load(pic);
    open();
    // SpeedButton2 accepts just as SpeedButton4 does in the test above; the two belong to
    // different panels.
    click("SpeedButton2");
    TAVORN_WAIT_FOR(!fx->isVisible(), 5000);
    // An untouched picture must not come back as 24 bits merely because it went through the
    // effects window.
    EXPECT_EQ(win->originalPicture().bitmap().bpp(), 8);
    EXPECT_EQ(win->originalPicture().bitmap(), pic);
}

// Cancelling after a finished resize and an inversion leaves the original, its details and the
// generated JPEG as they were.
TEST_F(EffectsWindowTest, CancelarChangesNothing) {
    const Bitmap pic = gradientBitmap(40, 30);
    load(pic);
    // Taken before the window opens; the bytes are compared at the end, so a JPEG replaced by a
    // different one would show.
    const Bytes jpegBefore = readFile(preview());
    const QString bytesBefore = text("oldinfobyte");
    open();
    control<QComboBox>("tamanho")->setCurrentIndex(3);
    click("SpeedButton1");
    waitIdle();
    control<QCheckBox>("bmpinvert")->click();
    click("SpeedButton5");
    TAVORN_WAIT_FOR(!fx->isVisible(), 5000);
    EXPECT_EQ(win->originalPicture().bitmap(), pic);
    EXPECT_EQ(text("olddim"), QStringLiteral("40 x 30"));
    EXPECT_EQ(text("oldinfoname"), QStringLiteral("pic.bmp"));
    EXPECT_EQ(text("oldinfobyte"), bytesBefore);
    EXPECT_EQ(readFile(preview()), jpegBefore);
    EXPECT_FALSE(std::filesystem::exists(folder() + "alterada.bmp"));
}

TEST_F(EffectsWindowTest, PngOriginalWorksLikeAnyOther) {
    const Bitmap pic = gradientBitmap(33, 21);
    const QString path = QString::fromStdString(folder() + "pic.png");
    ASSERT_TRUE(toQImage(pic).save(path)); // Qt writes it, we read it
    win->LoadPicture(path);
    ASSERT_EQ(win->originalPicture().kind(), PictureKind::Png);
    open();
    EXPECT_EQ(fx->workPicture(), pic);
    // Inverts, and the release then brings back the plain picture with the box still ticked. The
    // second click removes the tick but inverts once more, so the accepted picture is the inverted
    // one.
    control<QCheckBox>("bmpinvert")->click();
    releaseOver("R");
    control<QCheckBox>("bmpinvert")->click();
    click("SpeedButton2");
    TAVORN_WAIT_FOR(!fx->isVisible(), 5000);
    EXPECT_EQ(win->originalPicture().bitmap(), inverted(pic));
    // The original was a PNG; once accepted, the picture counts as a bitmap.
    EXPECT_EQ(text("oldinfotype"), QStringLiteral("Bitmap"));
    EXPECT_TRUE(prompts.messages.isEmpty());
}

TEST_F(EffectsWindowTest, FailedConcluirWriteKeepsTheWindowAndThePicture) {
    const Bitmap pic = gradientBitmap(20, 20);
    load(pic);
    open();
    // Makes the work picture differ from the original, so the checks below can tell which of the
    // two was kept.
    control<QCheckBox>("bmpinvert")->click();
    // A folder where the file should go: the write fails.
    std::filesystem::create_directory(folder() + "alterada.bmp");
    click("SpeedButton2");
    waitIdle();
    ASSERT_EQ(prompts.messages.size(), 1);
    // Only the beginning is compared; the rest of the message is left open.
    EXPECT_TRUE(prompts.messages[0].startsWith(QStringLiteral("Não foi possível gravar a imagem alterada")));
    // The work must not be lost with the failed write: the window stays open with the inverted
    // picture, and the main window still has the old one.
    EXPECT_TRUE(fx->isVisible());
    EXPECT_EQ(fx->workPicture(), inverted(pic));
    EXPECT_EQ(win->originalPicture().bitmap(), pic);
    EXPECT_EQ(text("oldinfoname"), QStringLiteral("pic.bmp"));
}

// While a resize runs, other commands are held back and then carried out in the order given: first
// the resize, then the inversion, then the accepting.
TEST_F(EffectsWindowTest, InputDuringALongResizeWaitsAndIsAppliedOnce) {
    const Bitmap pic = gradientBitmap(400, 300);
    load(pic);
    open();
    control<QComboBox>("efeito")->setCurrentIndex(FilterLanczos3);
    // Twelve million pixels with Lanczos3 take long enough for the resize to be still running when
    // the clicks below arrive.
    control<QLineEdit>("w")->setText(QStringLiteral("4000"));
    control<QLineEdit>("h")->setText(QStringLiteral("3000"));
    click("SpeedButton1");
    // The rest of the test means something only if the resize is still going on, so it stops here
    // otherwise.
    ASSERT_TRUE(fx->busy());
    EXPECT_EQ(QApplication::overrideCursor() ? QApplication::overrideCursor()->shape() : Qt::ArrowCursor,
              Qt::WaitCursor);
    // Meanwhile: one inversion, then "Concluir".
    control<QCheckBox>("bmpinvert")->click();
    EXPECT_EQ(fx->workPicture(), pic); // not yet
    click("SpeedButton2");
    // Closing waits for the resize and the held inversion, hence the limit of a minute in place of
    // the usual five seconds.
    TAVORN_WAIT_FOR(!fx->isVisible(), 60000);
    // The wait cursor has to be taken off as often as it was put on; one left over would stay for
    // the whole application.
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    Bitmap want;
    FilteredResize(4000, 3000, FilterLanczos3, 0, pic, want);
    // Inverted after the resize and exactly once: a lost click or a repeated one would both give
    // the uninverted picture.
    InvertColors(want);
    EXPECT_EQ(win->originalPicture().bitmap(), want);
}

TEST_F(EffectsWindowTest, CancelarDuringALongResizeDropsIt) {
    const Bitmap pic = gradientBitmap(400, 300);
    load(pic);
    open();
    control<QLineEdit>("w")->setText(QStringLiteral("4000"));
    control<QLineEdit>("h")->setText(QStringLiteral("3000"));
    click("SpeedButton1");
    control<QCheckBox>("bmpinvert")->click();
    click("SpeedButton3");
    // Unlike accepting, cancelling does not wait for the resize: the window is gone as soon as the
    // click returns.
    EXPECT_FALSE(fx->isVisible());
    // Lets the resize come to its end first, so that a late result would have its chance to do
    // damage before the checks.
    waitIdle();
    EXPECT_EQ(win->originalPicture().bitmap(), pic);
    open();
    // Neither the dropped resize nor the inversion held back behind it may turn up when the window
    // is opened again.
    EXPECT_EQ(fx->workPicture(), pic);
}

} // namespace
} // namespace tavorn::test
