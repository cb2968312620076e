// The settings window driven for real: its file, its controls, its side effects.
#include "support/find_child.h"
#include "support/scripted_prompts.h"
#include "platform/send_to.h"
#include "settings/settings_window.h"
#include "settings/settings_record.h"
#include "support/test_support.h"
#include "platform/prompts.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QDir>
#include <QEnterEvent>
#include <QFile>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QScreen>
#include <QTimer>
#include <QTest>

#include <fstream>
#include <iterator>

// Xlib's macros (None, Bool) clash with gtest and Qt: included last.
#if TAVORN_HAVE_XTEST
#include "support/fake_x_input.h"
#endif

using namespace tavorn;

namespace {

// A file that cannot be opened gives an empty vector, so a missing file shows up as a wrong size
// in the caller's check. The stream buffer iterator keeps whitespace bytes, which formatted
// reading would skip.
std::vector<uint8_t> readAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Gives each test its own program folder, Send To folder and scripted prompts, so no test sees
// another's files. The usual order is store() for a prepared file, make() to build the window,
// showWindow(), then clicks, and last stored() to see what reached the disk.
class SettingsWindowTest : public ::testing::Test {
protected:
    test::TempDir program;
    test::TempDir apps;
    ScriptedPrompts prompts;
    // Takes its folder from apps, which must therefore be declared earlier: members are
    // initialised in order of declaration.
    SendToEntry sendTo{QStringLiteral("/opt/tavorn/tavorn-image"), QString::fromStdString(apps.path().string())};
    // Declared after prompts so that it is destroyed first, while the prompts handed to it by
    // make() still exist.
    std::unique_ptr<SettingsWindow> w;

    QString folder() const { return QString::fromStdString(program.path().string()) + QChar('/'); }
    std::string cfg() const { return program.file("config.cfg"); }
    bool entryExists() const { return sendTo.exists(); }

    // The constructor already loads config.cfg, or writes it when there is none, so a test that
    // needs particular stored values has to call store() before this. The window is not shown yet.
    SettingsWindow& make() {
        w = std::make_unique<SettingsWindow>(folder(), prompts, sendTo);
        return *w;
    }
    // Showing is more than display: the window reads its file again, or creates it, each time. A
    // failed ASSERT here leaves only this helper, and the test goes on.
    void showWindow() {
        w->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(w.get()));
    }
    // Best effort: tests running side by side on one X server take the focus
    // from each other, so nothing here depends on being the active window.
    void activate() {
        w->activateWindow();
        (void)QTest::qWaitForWindowActive(w.get(), 1000);
    }
    // Controls are found by object name. JvPanel1 is Ok, JvPanel2 Cancelar, JvPanel3 Resetar,
    // JvImage1 the close image, Panel1 the colour swatch and Image1 the title that drags the
    // window.
    template <class T> T* control(const char* name) { return tavorn::test::need<T>(w.get(), name); }
    void click(const char* name) { QTest::mouseClick(control<QWidget>(name), Qt::LeftButton); }
    // A check box toggles when its box or caption is hit, not its whole width.
    void toggle(QCheckBox* box) { QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(8, box->height() / 2)); }
    // Reads the file afresh and does not ask the window, so it tells saved values from those that
    // are only in the controls. EXPECT is used because ASSERT cannot stand in a function that
    // returns a value.
    SettingsValues stored() const {
        const SettingsLoadResult r = loadSettingsRecord(cfg());
        EXPECT_EQ(r.status, SettingsLoadStatus::Loaded);
        return r.record.toValues();
    }
    void store(const SettingsValues& v) { ASSERT_TRUE(saveSettingsRecord(cfg(), SettingsRecord::fromValues(v))); }
};

} // namespace

TEST_F(SettingsWindowTest, FirstStartWritesTheFirstStartRecordAndNoSendToEntry) {
    make();
    const std::vector<uint8_t> bytes = readAll(cfg());
    ASSERT_EQ(bytes.size(), 276u);
    const SettingsBytes expected = encodeSettings(SettingsRecord::fromValues(SettingsValues{}));
    EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), expected.begin()));
    // Spot checks of the layout, independent of the encoder.
    EXPECT_EQ(bytes[275], 1) << "error checked";
    // The delay text is stored as a length byte, 4, at offset 2 and its digits at 3 to 6. The
    // literal is split because a hex escape takes in every hex digit after it, and "\x041000"
    // would be read as one number.
    EXPECT_EQ(std::string(bytes.begin() + 2, bytes.begin() + 7), std::string("\x04" "1000"));
    EXPECT_EQ(bytes[12], 0xFF);
    EXPECT_EQ(bytes[19], 0) << "empty editor";
    EXPECT_EQ(w->settings(), SettingsValues{});
    // The default values have the Send To box checked, but the entry follows changes of the box,
    // and here it was checked from the start.
    EXPECT_FALSE(entryExists()) << "the box never changed state";
    EXPECT_TRUE(prompts.messages.isEmpty());
}

TEST_F(SettingsWindowTest, ShowingBringsTheSwatchInLineWithTheStoredColour) {
    make();
    EXPECT_EQ(w->swatchColor(), QColor(0, 128, 192)) << "the swatch's own colour before the first showing";
    showWindow();
    // Colours are kept as 0x00BBGGRR, so the default 0x000000FF is pure red. After a first start
    // the swatch takes this on only when the window is shown.
    EXPECT_EQ(w->swatchColor(), QColor(255, 0, 0));
    EXPECT_EQ(w->captureColor(), 0x000000FFu);
}

TEST_F(SettingsWindowTest, StoredValuesReachTheControlsAndSendToFollows) {
    // The entry has to exist beforehand, or its absence at the end would prove nothing.
    ASSERT_TRUE(sendTo.create());
    SettingsValues v;
    v.oani = false;
    v.ocapttime = "250";
    v.editor = "/usr/bin/gimp";
    v.sendto = false;
    v.captureColor = 0x00FF8000;
    v.error = false;
    store(v);
    make();
    EXPECT_EQ(w->settings(), v);
    EXPECT_EQ(control<QLineEdit>("ocapttime")->text(), QStringLiteral("250"));
    // 0x00FF8000 splits into blue 0xFF, green 0x80 and red 0x00, hence (0, 128, 255). Unlike after
    // a first start, a loaded file sets the swatch without a showing.
    EXPECT_EQ(w->swatchColor(), QColor(0, 128, 255));
    EXPECT_FALSE(entryExists()) << "loading an unchecked box removes the entry";
}

TEST_F(SettingsWindowTest, ShortFileKeepsFirstStartValuesTellsOnceAndOkRepairsIt) {
    // One byte less than the 276 of a full record. The zeros that are there must not be taken over
    // in part: the window falls back to the first-start values as a whole.
    std::vector<uint8_t> bytes(275, 0);
    {
        std::ofstream out(cfg(), std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    }
    make();
    ASSERT_EQ(prompts.messages.size(), 1);
    EXPECT_TRUE(prompts.messages[0].contains(QStringLiteral("config.cfg")));
    EXPECT_EQ(w->settings(), SettingsValues{});
    showWindow();
    EXPECT_EQ(prompts.messages.size(), 1) << "told once";
    EXPECT_EQ(readAll(cfg()).size(), 275u) << "nothing is written before OK";
    click("JvPanel1");
    EXPECT_FALSE(w->isVisible());
    EXPECT_EQ(readAll(cfg()).size(), 276u);
    EXPECT_EQ(stored(), SettingsValues{});
}

// The constructor fails to create the file and reports it, and the showing that follows stays
// silent. Ok reports its own failure and still closes the window, so the user is never locked in
// it.
TEST_F(SettingsWindowTest, UnwritableProgramFolderIsToldNotFatal) {
    // A folder that does not exist cannot take the file, whoever runs the test.
    const QString missing = folder() + QStringLiteral("gone/");
    w = std::make_unique<SettingsWindow>(missing, prompts, sendTo);
    ASSERT_EQ(prompts.messages.size(), 1);
    EXPECT_TRUE(prompts.messages[0].startsWith(QStringLiteral("Não foi possível gravar")));
    EXPECT_EQ(w->settings(), SettingsValues{});
    showWindow();
    EXPECT_EQ(prompts.messages.size(), 1) << "told once at start";
    click("JvPanel1");
    EXPECT_EQ(prompts.messages.size(), 2) << "an OK that cannot write says so";
    EXPECT_FALSE(w->isVisible());
}

TEST_F(SettingsWindowTest, SendtoBoxCreatesAndRemovesTheEntryAtOnce) {
    make();
    showWindow();
    auto* box = control<QCheckBox>("sendto");
    // The box starts checked although no entry exists yet, so this first click only unchecks it.
    // The second click is the change that creates the entry, and the third removes it again.
    toggle(box);
    EXPECT_FALSE(box->isChecked());
    toggle(box);
    EXPECT_TRUE(entryExists());
    toggle(box);
    EXPECT_FALSE(entryExists()) << "removed before OK";
    click("JvPanel2"); // Cancelar
    EXPECT_FALSE(w->isVisible());
    EXPECT_FALSE(entryExists());
    // Cancelling neither writes the file nor restores the entry. The two agree again at the next
    // showing, when the reload turns the box from unchecked to checked and that change creates the
    // entry.
    EXPECT_TRUE(stored().sendto);
    showWindow(); // reloads the stored checked state
    EXPECT_TRUE(box->isChecked());
    EXPECT_TRUE(entryExists());
}

TEST_F(SettingsWindowTest, DelayFieldTakesOnlyDigitsUpToFour) {
    make();
    showWindow();
    activate();
    auto* edit = control<QLineEdit>("ocapttime");
    edit->setFocus();
    edit->clear();
    QTest::keyClicks(edit, QStringLiteral("1a2-b. 3"));
    EXPECT_EQ(edit->text(), QStringLiteral("123"));
    QTest::keyClick(edit, Qt::Key_Backspace);
    EXPECT_EQ(edit->text(), QStringLiteral("12"));
    // The field holds "12", so "3" and "4" fill it up to four characters and "5", "6" and "7" are
    // dropped.
    QTest::keyClicks(edit, QStringLiteral("34567"));
    EXPECT_EQ(edit->text(), QStringLiteral("1234"));
    QTest::keyClick(edit, Qt::Key_V, Qt::ControlModifier); // paste by key is filtered too
    EXPECT_EQ(edit->text(), QStringLiteral("1234"));
}

TEST_F(SettingsWindowTest, HighDelayWarnsOnLeavingAndOkStillStoresIt) {
    make();
    showWindow();
    auto* edit = control<QLineEdit>("ocapttime");
    edit->setFocus();
    edit->selectAll();
    QTest::keyClicks(edit, QStringLiteral("6000"));
    // Called directly while the field still has the focus, so the warning cannot depend on a focus
    // change caused by a mouse click. The warning does not refuse the value: 6000 is saved as
    // typed.
    w->confirm();
    ASSERT_EQ(prompts.messages.size(), 1);
    EXPECT_EQ(prompts.messages[0], QString::fromUtf8(SettingsWindow::kDelayTooHighMessage));
    EXPECT_FALSE(w->isVisible());
    EXPECT_EQ(stored().ocapttime, "6000");
}

TEST_F(SettingsWindowTest, LeavingTheDelayFieldByAClickWarnsOnce) {
    make();
    showWindow();
    w->activateWindow();
    // Tests sharing one X server take the focus from each other; focus moves
    // by mouse only reach an active window.
    if (!QTest::qWaitForWindowActive(w.get(), 2000)) GTEST_SKIP() << "window could not be made active";
    auto* edit = control<QLineEdit>("ocapttime");
    edit->setFocus();
    edit->selectAll();
    QTest::keyClicks(edit, QStringLiteral("6000"));
    QTest::mouseClick(control<QWidget>("Panel5"), Qt::LeftButton, {}, QPoint(250, 5));
    ASSERT_EQ(prompts.messages.size(), 1);
    EXPECT_EQ(prompts.messages[0], QString::fromUtf8(SettingsWindow::kDelayTooHighMessage));
    EXPECT_EQ(w->focusWidget(), edit) << "the focus returns to the field";
    click("JvPanel1"); // leaves the field again: once more, not once for the press and once for the click
    EXPECT_EQ(prompts.messages.size(), 2);
    EXPECT_EQ(stored().ocapttime, "6000");
    EXPECT_FALSE(w->isVisible());
}

#if TAVORN_HAVE_XTEST
TEST_F(SettingsWindowTest, OkAfterTypingAHighDelayWarnsThenSavesAndClosesInOneClick) {
    // The real message box and a real click through the X server: a modal
    // message shown during the press swallows the release, and "Ok" with it.
    test::FakeXInput input;
    if (!input.ok()) GTEST_SKIP() << "no XTEST";
    WidgetPrompts real;
    w = std::make_unique<SettingsWindow>(folder(), real, sendTo);
    showWindow();
    w->activateWindow();
    if (!QTest::qWaitForWindowActive(w.get(), 2000)) GTEST_SKIP() << "window could not be made active";
    auto* edit = control<QLineEdit>("ocapttime");
    edit->setFocus();
    edit->selectAll();
    QTest::keyClicks(edit, QStringLiteral("6000"));
    // The real message box runs its own event loop and would hold up the test until someone
    // answers it. The timer still fires inside that loop, accepts the box and counts it, so it
    // must be running before the click is sent.
    int warnings = 0;
    QTimer closer;
    QObject::connect(&closer, &QTimer::timeout, [&] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            ++warnings;
            box->accept();
        }
    });
    closer.start(20);
    QWidget* ok = control<QWidget>("JvPanel1");
    input.click(ok->mapToGlobal(ok->rect().center()));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !w->isVisible(); }, 5000)) << "one click of Ok closes the window";
    closer.stop();
    EXPECT_EQ(warnings, 1);
    EXPECT_EQ(stored().ocapttime, "6000");
}
#endif

// The text is never edited here: a high value that came from the file must warn as well, at each
// leaving and not just the first.
TEST_F(SettingsWindowTest, EveryLeavingOfAStoredHighDelayWarns) {
    SettingsValues v;
    v.ocapttime = "6000";
    store(v);
    make();
    for (int showing = 1; showing <= 2; ++showing) {
        showWindow();
        w->activateWindow();
        if (!QTest::qWaitForWindowActive(w.get(), 2000)) GTEST_SKIP() << "window could not be made active";
        auto* edit = control<QLineEdit>("ocapttime");
        // Counted afresh for each showing, after the window is up, so messages from the earlier
        // showing do not enter into the two expected here.
        const qsizetype before = prompts.messages.size();
        for (int leaving = 1; leaving <= 2; ++leaving) {
            edit->setFocus(Qt::MouseFocusReason);
            QTest::keyClick(edit, Qt::Key_Tab);
        }
        EXPECT_EQ(prompts.messages.size() - before, 2) << "showing " << showing;
        w->cancel();
    }
}

TEST_F(SettingsWindowTest, ButtonHighlightsDoNotOutliveTheWindow) {
    make();
    showWindow();
    auto* ok = control<QLabel>("JvPanel1");
    auto* closeImage = control<QLabel>("JvImage1");
    // Taken before the pointer enters, as the reference for the picture that closing has to bring
    // back.
    const QImage closeNormal = closeImage->pixmap().toImage();
    for (QWidget* panel : {static_cast<QWidget*>(ok), static_cast<QWidget*>(closeImage)}) {
        QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), panel->mapToGlobal(QPointF(5, 5)));
        QCoreApplication::sendEvent(panel, &enter);
    }
    // Makes sure the highlight was really on; otherwise the normal colour found after closing
    // would say nothing.
    ASSERT_EQ(ok->palette().color(QPalette::Window), QColor(0, 0, 128));
    w->confirm(); // the window closes under the pointer: no leave comes
    ASSERT_FALSE(w->isVisible());
    EXPECT_EQ(ok->palette().color(QPalette::Window), QColor(0, 128, 192));
    EXPECT_EQ(closeImage->pixmap().toImage(), closeNormal);
}

TEST_F(SettingsWindowTest, StandsExactlyCentred) {
    make();
    showWindow();
    const QRect area = w->screen()->availableGeometry();
    // On a 1920x1080 area at the origin this is (706, 449): 181 is odd, so the half pixel of 899 /
    // 2 is cut off. Adding topLeft() matters when a panel or a second screen shifts the area.
    EXPECT_EQ(w->pos(), area.topLeft() + QPoint((area.width() - 508) / 2, (area.height() - 181) / 2));
}

TEST_F(SettingsWindowTest, EmptyOrPastedDelayIsNoErrorAndReadsAsDefault) {
    make();
    showWindow();
    activate();
    auto* edit = control<QLineEdit>("ocapttime");
    for (const char* text : {"", "ab"}) {
        edit->setFocus();
        // setText() does not pass through the key filter, so letters can get into the field this
        // way. They are stored unchanged, and captureDelayMs() turns what is not a number into
        // 1000.
        edit->setText(QString::fromLatin1(text)); // as a paste from the context menu would
        click("JvPanel1");
        EXPECT_TRUE(prompts.messages.isEmpty()) << text;
        EXPECT_EQ(stored().ocapttime, text);
        EXPECT_EQ(captureDelayMs(w->settings()), 1000);
        // Ok has closed the window, and the next round needs it open again for its click.
        showWindow();
    }
}

TEST_F(SettingsWindowTest, LongEditorPathIsStoredAsItsFirst255Characters) {
    make();
    showWindow();
    // 300 characters in all. The editor field is a length byte at offset 19 and 255 characters,
    // which end right before the error flag at 19 + 256 = 275; a longer path must be cut and not
    // push that flag along.
    const QString path = QStringLiteral("/") + QString(299, QChar('p'));
    control<QLineEdit>("editor")->setText(path);
    click("JvPanel1");
    EXPECT_EQ(stored().editor, path.left(255).toStdString());
    EXPECT_EQ(readAll(cfg()).size(), 276u);
}

TEST_F(SettingsWindowTest, EditorBrowseFillsTheBox) {
    make();
    showWindow();
    // The answer has to be queued before the click, since the browse button asks for the file
    // during it.
    prompts.files << QStringLiteral("/usr/bin/gimp");
    click("editorBrowse");
    EXPECT_EQ(control<QLineEdit>("editor")->text(), QStringLiteral("/usr/bin/gimp"));
}

TEST_F(SettingsWindowTest, ResetThenCancelLeavesResetValuesAndNoFile) {
    SettingsValues v;
    v.oani = false;
    v.min = false;
    v.editor = "/usr/bin/gimp";
    v.ocapttime = "42";
    store(v);
    make();
    showWindow();
    // Reset deletes the file at once and does not wait for Ok, so Cancelar cannot bring the old
    // values back.
    click("JvPanel3");
    EXPECT_FALSE(QFile::exists(QString::fromStdString(cfg())));
    click("JvPanel2");
    EXPECT_FALSE(w->isVisible());
    EXPECT_FALSE(QFile::exists(QString::fromStdString(cfg())));
    // Reset values are not quite the first-start ones: the error box is unchecked and the colour
    // is 12615680, which is 0x00C08000 or (0, 128, 192). With the file gone, the next showing
    // saves these from the controls.
    SettingsValues reset;
    reset.error = false;
    reset.captureColor = 12615680;
    EXPECT_EQ(w->settings(), reset);
    EXPECT_EQ(w->swatchColor(), QColor(0, 128, 192));
    showWindow(); // Load-or-create writes the controls' values
    EXPECT_EQ(stored(), reset);
}

TEST_F(SettingsWindowTest, OkSwitchesTheScanningLineKeepsOnScreenWritesAndCloses) {
    make();
    std::vector<std::string> calls;
    w->setIndicatorTimerSwitch([&](bool on) { calls.push_back(on ? "timer on" : "timer off"); });
    w->setKeepOnScreen([&] { calls.push_back("keep on screen"); });
    showWindow();
    toggle(control<QCheckBox>("oani"));
    click("JvPanel1");
    // The order counts, and so does the length: over showing, toggling and Ok each callback runs
    // exactly once.
    EXPECT_EQ(calls, (std::vector<std::string>{"timer off", "keep on screen"}));
    EXPECT_FALSE(w->isVisible());
    EXPECT_FALSE(stored().oani);
}

TEST_F(SettingsWindowTest, CloseImageAbandonsChangesUntilTheNextShowing) {
    make();
    showWindow();
    toggle(control<QCheckBox>("error"));
    click("JvImage1");
    EXPECT_FALSE(w->isVisible());
    // settings() reads the controls and not the file, so an abandoned change stays visible to
    // callers until the next showing reloads the stored values.
    EXPECT_FALSE(w->settings().error) << "the controls keep the change for now";
    EXPECT_TRUE(stored().error);
    showWindow();
    EXPECT_TRUE(w->settings().error);
}

TEST_F(SettingsWindowTest, AutovizSetForTheMomentShowsInItsBoxAndIsNotWritten) {
    make();
    // false comes first because the default is true, so both rounds really change the box.
    for (bool on : {false, true}) {
        SCOPED_TRACE(on);
        SettingsSource& source = *w;
        source.setAutoviz(on);
        EXPECT_EQ(control<QCheckBox>("autoviz")->isChecked(), on);
        EXPECT_EQ(w->settings().autoviz, on);
        EXPECT_TRUE(stored().autoviz); // the file keeps the first-start value
    }
}

TEST_F(SettingsWindowTest, ColourSwatchOpensTheColourDialog) {
    make();
    showWindow();
    // No colour is queued yet, which the scripted prompts treat as a cancelled dialog.
    click("Panel1"); // cancelled: nothing changes
    EXPECT_EQ(w->captureColor(), 0x000000FFu);
    prompts.colors << QColor(10, 20, 30);
    click("Panel1");
    // Red 10, green 20 and blue 30 are 0x0A, 0x14 and 0x1E, stored with blue highest: 0x001E140A.
    EXPECT_EQ(w->captureColor(), 0x001E140Au);
    EXPECT_EQ(w->swatchColor(), QColor(10, 20, 30));
    click("JvPanel1");
    EXPECT_EQ(stored().captureColor, 0x001E140Au);
}

TEST_F(SettingsWindowTest, ButtonPanelsHover) {
    make();
    showWindow();
    for (const char* name : {"JvPanel1", "JvPanel2", "JvPanel3"}) {
        auto* panel = control<QWidget>(name);
        // The events are sent straight to the panel, so the result does not depend on where the
        // real pointer is.
        QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), panel->mapToGlobal(QPointF(5, 5)));
        QCoreApplication::sendEvent(panel, &enter);
        EXPECT_EQ(panel->palette().color(QPalette::Window), QColor(0, 0, 128)) << name;
        QEvent leave(QEvent::Leave);
        QCoreApplication::sendEvent(panel, &leave);
        EXPECT_EQ(panel->palette().color(QPalette::Window), QColor(0, 128, 192)) << name;
    }
}

TEST_F(SettingsWindowTest, TitleImageDragsTheWindow) {
    make();
    showWindow();
    auto* title = control<QWidget>("Image1");
    const QPoint before = w->pos();
    QTest::mousePress(title, Qt::LeftButton, {}, QPoint(100, 10));
    QTest::mouseMove(title, QPoint(130, 25));
    // Positions are relative to the title, which has moved along with the window by now. The
    // expected offset is that of the single move, (130 - 100, 25 - 10), so the release must not
    // drag any further.
    QTest::mouseRelease(title, Qt::LeftButton, {}, QPoint(130, 25));
    EXPECT_EQ(w->pos(), before + QPoint(30, 15));
}

TEST_F(SettingsWindowTest, LookAndLayout) {
    make();
    showWindow();
    EXPECT_EQ(w->size(), QSize(508, 181));
    EXPECT_TRUE(w->windowFlags() & Qt::FramelessWindowHint);
    const std::pair<const char*, const char*> captions[] = {
        {"oani", "Animar aplicativo"}, {"autoviz", "Autovisualização"}, {"ocapt", "Capturar tela após: "},
        {"progress", "Jpeg Progressivo"}, {"error", "Finalizar programa em caso de erro interno"},
        {"sendto", "Criar Atalho no menu \"Enviar para...\""}, {"ajust", "Ajustar aplicativo na tela"},
        {"min", "Minimizar programa ao capturar"}, {"invert", "inverter cor"},
    };
    for (const auto& [name, caption] : captions)
        EXPECT_EQ(control<QCheckBox>(name)->text(), QString::fromUtf8(caption)) << name;
    EXPECT_EQ(control<QCheckBox>("error")->palette().color(QPalette::WindowText), QColor(255, 0, 0));
    EXPECT_EQ(control<QCheckBox>("oani")->palette().color(QPalette::WindowText), QColor(0, 64, 128));
    EXPECT_EQ(control<QLineEdit>("editor")->palette().color(QPalette::Base), QColor(230, 247, 255));
    EXPECT_EQ(control<QLabel>("JvPanel1")->text(), QStringLiteral("Ok"));
    EXPECT_EQ(control<QLabel>("JvPanel2")->text(), QStringLiteral("Cancelar"));
    EXPECT_EQ(control<QLabel>("JvPanel3")->text(), QStringLiteral("Resetar"));
    // Every control lies inside the window.
    for (QWidget* child : w->findChildren<QWidget*>()) {
        if (child->objectName().isEmpty()) continue;
        // mapTo() gives the place in the window even for controls nested in a panel, whose own
        // pos() counts from that panel.
        const QRect r(child->mapTo(w.get(), QPoint(0, 0)), child->size());
        EXPECT_TRUE(QRect(0, 0, 508, 181).contains(r)) << child->objectName().toStdString();
    }
    // Pictures are saved only when this variable names a folder. The hover picture comes last
    // because its enter events are never followed by a leave, so the highlights stay on.
    const QByteArray shots = qgetenv("TAVORN_SCREENSHOTS");
    if (!shots.isEmpty()) {
        w->grab().save(QString::fromLocal8Bit(shots) + QStringLiteral("/settings_window.png"));
        QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
        QCoreApplication::sendEvent(control<QWidget>("JvPanel1"), &enter);
        QCoreApplication::sendEvent(control<QWidget>("JvImage1"), &enter);
        w->grab().save(QString::fromLocal8Bit(shots) + QStringLiteral("/settings_window_hover.png"));
    }
}
