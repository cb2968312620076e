// The export window's screen colour picker where the session does not let a
// program read the screen: one click asked of the desktop portal, here a
// stand-in portal on a private session bus that answers with a colour,
// refuses, answers nonsense or never answers.
#include "export/export_window.h"

#include "platform/qtpicture.h"
#include "support/find_child.h"
#include "support/private_session_bus.h"
#include "support/scripted_prompts.h"
#include "support/test_support.h"
#include "support/wait_for.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDBusConnectionInterface>
#include <QImageReader>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QTest>
#include <gif_lib.h>
#include <gtest/gtest.h>

namespace tavorn::test {
namespace {

// Registered while statics are initialised, so the bus is set up before the first test runs.
// GoogleTest takes ownership of the object, which is why nothing here deletes it.
const auto* const bus = ::testing::AddGlobalTestEnvironment(new PrivateSessionBus);

const QString kPortal = QStringLiteral("org.freedesktop.portal.Desktop");
const Rgb kLeft{12, 34, 56};
const Rgb kRight{200, 100, 0};

// The stand-in's arguments for a pick of this colour.
QStringList answering(Rgb c) {
    // The portal gives colours as fractions from 0 to 1. Seventeen significant digits carry a
    // double through text unchanged, so 12 / 255 still comes back as 12.
    return {QStringLiteral("color"), QString::number(c.r / 255.0, 'g', 17), QString::number(c.g / 255.0, 'g', 17),
            QString::number(c.b / 255.0, 'g', 17)};
}

// SetUp leaves each test with an exposed window, the GIF format chosen and transparency ticked,
// which is the state in which gifcor can be clicked. The portal is not started there, so each test
// decides whether one answers and how.
class ExportPortalTest : public ::testing::Test {
protected:
    void SetUp() override {
        w = std::make_unique<ExportWindow>(prompts);
        // The window asks for the picture through this function when it needs it, so original only
        // has to be filled before the window is shown.
        w->setOriginal([this]() -> const Picture& { return original; });
        w->setDisplayBpp(24);
        // The screen itself must not be read on this path.
        w->setScreenColorReader([this](QPoint) -> std::optional<QColor> {
            // Counted so that tests can demand zero. The colour returned is neither half of the
            // picture, so it would stand out if it were used.
            ++screenReads;
            return QColor(1, 2, 3);
        });
        // Two halves: the left one's colour is the one picked.
        Bitmap b(24, 16, 24);
        for (int y = 0; y < b.height(); ++y)
            for (int x = 0; x < b.width(); ++x) b.setPixel(x, y, x < 12 ? kLeft : kRight);
        original = Picture::fromBitmap(b);
        w->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(w.get()));
        idle();
        choose(3); // "Gif"
        auto* trans = c<QCheckBox>("giftrans");
        QTest::mouseClick(trans, Qt::LeftButton, {}, QPoint(trans->width() - 8, trans->height() / 2));
        idle();
        ASSERT_TRUE(c<QLabel>("gifcor")->isVisible());
    }
    void TearDown() override {
        // The portal goes first, so the next test starts with its name free on the bus. The window
        // then goes while the prompts and the picture it refers to still exist.
        stopPortal();
        if (w && w->isVisible()) w->close();
        w.reset();
    }

    // Encoding runs on after the event that started it, so anything that reads the preview or its
    // size has to wait here first.
    void idle() { TAVORN_WAIT_FOR(!w->encoding(), 30000); }
    template <class T> T* c(const char* name) {
        return child<T>(w, QString::fromLatin1(name));
    }
    void choose(int index) {
        // This only moves down: an index above the current row in the list does nothing, and one
        // past the last entry would never end the loop.
        auto* box = c<QComboBox>("format");
        box->setFocus();
        while (box->currentIndex() < index) QTest::keyClick(box, Qt::Key_Down);
        idle();
    }
    // The assertions leave only this helper, not the test that called it; the test goes on with
    // the failure recorded.
    void startPortal(const QStringList& args) {
        portal.start(QStringLiteral(TAVORN_PORTAL_STANDIN), args);
        ASSERT_TRUE(portal.waitForStarted(5000));
        // A started process is not yet a reachable portal. A click made before the name is
        // registered would find no service.
        TAVORN_WAIT_FOR(QDBusConnection::sessionBus().interface()->isServiceRegistered(kPortal), 5000);
    }
    void stopPortal() {
        // Makes a second call harmless, as when a test stops the portal and TearDown does so
        // again.
        if (portal.state() == QProcess::NotRunning) return;
        portal.kill();
        portal.waitForFinished(5000);
        // The bus may drop the name a little after the process ends. Without this wait the case
        // with no portal could still find the last one.
        TAVORN_WAIT_FOR(!QDBusConnection::sessionBus().interface()->isServiceRegistered(kPortal), 5000);
    }
    // A click on `gifColourBox`, then the wait for the portal's answer.
    void pick() {
        QTest::mouseClick(c<QLabel>("gifcor"), Qt::LeftButton);
        // The pegacor timer must stay stopped when the portal does the picking.
        EXPECT_FALSE(c<QTimer>("pegacor")->isActive());
        // The click itself sets off an encode, so that is waited for before the answer.
        idle();
        TAVORN_WAIT_FOR(!w->pickingColor(), 10000);
    }
    QString save(const QString& chosen) {
        prompts.files << chosen;
        QString written;
        // Connected before the click so the signal cannot be missed, and disconnected before
        // returning because the lambda writes to a local variable. If nothing is saved the result
        // stays empty.
        const auto seen =
            QObject::connect(w.get(), &ExportWindow::saved, w.get(), [&](const QString& p) { written = p; });
        QTest::mouseClick(c<QPushButton>("salvar"), Qt::LeftButton);
        idle();
        QObject::disconnect(seen);
        return written;
    }
    QString file(const char* name) const { return QString::fromStdString(dir.file(name)); }

    TempDir dir;
    ScriptedPrompts prompts;
    Picture original;
    std::unique_ptr<ExportWindow> w;
    QProcess portal;
    int screenReads = 0;
};

TEST_F(ExportPortalTest, ThePickedColourIsTheSavedGifsTransparentColour) {
    // Forced, so the test takes the portal path whatever kind of session it runs in.
    w->setPickSource(ExportWindow::PickSource::Portal);
    startPortal(answering(kLeft));
    const Bytes before = w->previewBytes();
    pick();
    EXPECT_TRUE(prompts.messages.isEmpty()) << prompts.messages.join(QChar('|')).toStdString();
    EXPECT_EQ(w->gifColor(), QColor(kLeft.r, kLeft.g, kLeft.b));
    EXPECT_EQ(w->previewBytes(), before); // as on X11: the click encoded with the colour before picking
    EXPECT_EQ(screenReads, 0);
    // A picture is kept only if the variable names a folder; the checks do not depend on it.
    if (const QByteArray folder = qgetenv("TAVORN_SCREENSHOTS"); !folder.isEmpty())
        w->grab().save(QString::fromUtf8(folder) + QStringLiteral("/export-portal-pick.png"));

    const QString saved = save(file("picked.gif"));
    ASSERT_FALSE(saved.isEmpty());
    // giflib: the transparent entry is the picked colour.
    int err = 0;
    GifFileType* g = DGifOpenFileName(QFile::encodeName(saved).constData(), &err);
    ASSERT_NE(g, nullptr);
    ASSERT_EQ(DGifSlurp(g), GIF_OK);
    GraphicsControlBlock gcb{};
    ASSERT_EQ(DGifSavedExtensionToGCB(g, 0, &gcb), GIF_OK);
    const ColorMapObject* map = g->SavedImages[0].ImageDesc.ColorMap ? g->SavedImages[0].ImageDesc.ColorMap : g->SColorMap;
    ASSERT_NE(map, nullptr);
    // giflib gives -1 when no entry is transparent, so this catches a file with nothing marked
    // before the value is used as an index.
    ASSERT_GE(gcb.TransparentColor, 0);
    ASSERT_LT(gcb.TransparentColor, map->ColorCount);
    const GifColorType t = map->Colors[gcb.TransparentColor];
    EXPECT_EQ(Rgb({t.Red, t.Green, t.Blue}), kLeft);
    DGifCloseFile(g, &err);
    // Qt's reader: exactly the left half shows through.
    const QImage back = QImageReader(saved).read().convertToFormat(QImage::Format_ARGB32);
    ASSERT_EQ(back.size(), QSize(24, 16));
    // The points are opposite corners of the left half, columns 0 to 11, and then the first column
    // of the right half. qRgb sets alpha to 255, so the last check also proves that pixel opaque.
    EXPECT_EQ(qAlpha(back.pixel(0, 0)), 0);
    EXPECT_EQ(qAlpha(back.pixel(11, 15)), 0);
    EXPECT_EQ(back.pixel(12, 0), qRgb(kRight.r, kRight.g, kRight.b));
}

TEST_F(ExportPortalTest, AWaylandSessionPicksThroughThePortalOnItsOwn) {
    startPortal(answering(kRight));
    // Native Wayland, and X11 inside a Wayland session.
    for (const char* variable : {"WAYLAND_DISPLAY", "XDG_SESSION_TYPE"}) {
        SCOPED_TRACE(variable);
        w->setPickSource(ExportWindow::PickSource::Automatic);
        // One variable is set at a time and removed after the pick, so each has to be enough by
        // itself.
        qputenv(variable, variable == std::string_view("WAYLAND_DISPLAY") ? "wayland-stand-in" : "wayland");
        pick();
        qunsetenv(variable);
        EXPECT_EQ(w->gifColor(), QColor(kRight.r, kRight.g, kRight.b));
        EXPECT_EQ(screenReads, 0);
        EXPECT_TRUE(prompts.messages.isEmpty());
    }
}

TEST_F(ExportPortalTest, RefusalsAndFailuresLeaveTheWindowAsItWas) {
    struct Case {
        const char* name;
        QStringList standIn; // empty: no portal on the bus
        QStringList messages;
    } cases[] = {
        {"the user cancels", {QStringLiteral("cancel")}, {}},
        {"no answer", {QStringLiteral("silent")}, {ExportWindow::kPickFailedMessage}},
        {"no portal", {}, {ExportWindow::kPickFailedMessage}},
        {"an answer that is not a colour", {QStringLiteral("wrongcolor")}, {ExportWindow::kPickFailedMessage}},
    };
    // The 1000 has to stay well below the 10000 that pick() allows, so that the silent portal is
    // given up on before the test's own wait runs out.
    w->setPickSource(ExportWindow::PickSource::Portal, 1000);
    const QColor yellow = w->gifColor();
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        prompts.messages.clear();
        if (!k.standIn.isEmpty()) startPortal(k.standIn);
        // Read again in each case, because the interlace click at the end of the one before has
        // changed the bytes.
        const Bytes before = w->previewBytes();
        const QString sizeBefore = c<QLabel>("size")->text();
        pick();
        // A cancel is the user's own choice and brings no message; the other three cases bring the
        // same one.
        EXPECT_EQ(prompts.messages, k.messages);
        EXPECT_EQ(w->gifColor(), yellow);
        EXPECT_EQ(w->previewBytes(), before);
        EXPECT_EQ(c<QLabel>("size")->text(), sizeBefore);
        EXPECT_TRUE(w->isVisible());
        stopPortal();
        // The window keeps working: an option still encodes.
        auto* interlaceCheck = c<QCheckBox>("gifentre");
        QTest::mouseClick(interlaceCheck, Qt::LeftButton, {},
                          QPoint(interlaceCheck->width() - 8, interlaceCheck->height() / 2));
        idle();
        // The box flips once per case, on and then off again, so the bytes differ from those read
        // at the start of the case either way.
        EXPECT_NE(w->previewBytes(), before);
    }

    // Closing the window abandons a pick still waiting: nothing reaches it later.
    startPortal({QStringLiteral("silent")});
    prompts.messages.clear();
    // pick() is not used here, as it would wait for the pick to end and this one has to be pending
    // when the window closes.
    QTest::mouseClick(c<QLabel>("gifcor"), Qt::LeftButton);
    EXPECT_TRUE(w->pickingColor());
    w->close();
    EXPECT_FALSE(w->pickingColor());
    EXPECT_TRUE(prompts.messages.isEmpty());
    EXPECT_EQ(w->gifColor(), yellow);
}

} // namespace
} // namespace tavorn::test
