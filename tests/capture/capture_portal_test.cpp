// The snapshot through the desktop portal, as a Wayland session takes it: a
// private session bus with a stand-in portal that answers with a known PNG,
// refuses, or never answers.
#include "capture_fixture.h"
#include "support/private_session_bus.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QGuiApplication>
#include <QProcess>
#include <QScreen>

namespace tavorn::test {
namespace {

// Registered during static initialisation, before the tests run. Google Test takes ownership and
// deletes the object itself.
const auto* const bus = ::testing::AddGlobalTestEnvironment(new PrivateSessionBus);

class PortalCaptureTest : public CaptureTest {
protected:
    void SetUp() override {
        // The base comes first: it makes the main window and the overlay that the tests go on to
        // use or replace.
        CaptureTest::SetUp();
        // Off beforehand, so the tests can see that a capture puts it back.
        settings.values.autoviz = false;
        // The frozen picture comes from the portal: a pattern of its own,
        // unlike what the screen shows.
        const QSize screen = QGuiApplication::primaryScreen()->geometry().size();
        // At (100, 100) this picture has qRgb(155, 7, 100) where the pattern window shows
        // qRgb(100, 100, 0), so a snapshot taken from the screen by mistake can't pass.
        QImage shot(screen, QImage::Format_RGB32);
        for (int y = 0; y < shot.height(); ++y)
            for (int x = 0; x < shot.width(); ++x) shot.setPixel(x, y, qRgb(255 - (x & 255), 7, y & 255));
        portalPicture = shot;
        png = QString::fromStdString(folder()) + QStringLiteral("portal.png");
        ASSERT_TRUE(shot.save(png));
    }
    void TearDown() override {
        if (portal.state() != QProcess::NotRunning) {
            portal.kill();
            portal.waitForFinished(5000);
        }
        CaptureTest::TearDown();
    }
    void startPortal(const QStringList& args) {
        portal.start(QStringLiteral(TAVORN_PORTAL_STANDIN), args);
        ASSERT_TRUE(portal.waitForStarted(5000));
        // A started process isn't yet a portal: until its name is on the bus, a request would find
        // nobody to answer it.
        TAVORN_WAIT_FOR(QDBusConnection::sessionBus().interface()->isServiceRegistered(
                            QStringLiteral("org.freedesktop.portal.Desktop")),
                        5000);
    }
    // The options are handed over when the overlay is built, so changed ones need a new overlay in
    // place of the one from SetUp().
    void useSource(SnapshotSource s, int timeoutMs = 3000) {
        options.source = s;
        options.portalTimeoutMs = timeoutMs;
        capture = std::make_unique<CaptureOverlay>(*win, options);
    }
    // Runs the command and waits for the overlay or the end of the capture.
    void command() {
        // Either signal ends the wait. A refused or unanswered request ends the capture without
        // showing the overlay, so waiting for overlayShown alone would use up the full 10 seconds.
        bool done = false;
        const auto shown = QObject::connect(capture.get(), &CaptureOverlay::overlayShown, [&done] { done = true; });
        const auto ended = QObject::connect(capture.get(), &CaptureOverlay::captureEnded, [&done] { done = true; });
        capture->startCapture();
        // Checked before any events are processed: the window has to be hidden within
        // startCapture() itself.
        EXPECT_FALSE(win->isVisible()); // hidden while the portal is asked
        (void)QTest::qWaitFor([&] { return done; }, 10000);
        // Cut before the ASSERT, which may return while the lambdas still refer to `done`.
        QObject::disconnect(shown);
        QObject::disconnect(ended);
        ASSERT_TRUE(done);
    }

    QProcess portal;
    QString png;
    QImage portalPicture;
};

TEST_F(PortalCaptureTest, ThePortalsPictureIsFrozenAndCropped) {
    useSource(SnapshotSource::Portal);
    startPortal({QStringLiteral("answer"), png});
    command();
    ASSERT_TRUE(capture->isVisible());
    EXPECT_EQ(capture->snapshot(), portalPicture);
    pressAt({100, 100});
    finishAt({300, 250});
    EXPECT_TRUE(prompts.messages.isEmpty()) << prompts.messages.join(QChar('|')).toStdString();
    const QImage file(capture->tempBmpPath(), "BMP");
    // PNG and BMP both keep the pixels exactly, so the crop can be compared for equality.
    EXPECT_EQ(file.convertToFormat(QImage::Format_RGB32), portalPicture.copy(100, 100, 200, 150));
    EXPECT_TRUE(win->isVisible());
    EXPECT_FALSE(settings.values.autoviz);
}

TEST_F(PortalCaptureTest, AWaylandSessionAsksThePortalOnItsOwn) {
    // Set before the overlay is built and the command runs, so the automatic choice sees a Wayland
    // session whichever of the two looks at it.
    qputenv("WAYLAND_DISPLAY", "wayland-stand-in");
    useSource(SnapshotSource::Automatic);
    startPortal({QStringLiteral("answer"), png});
    command();
    // Removed ahead of the ASSERT, so a failure here can't leave later tests in a pretended
    // Wayland session.
    qunsetenv("WAYLAND_DISPLAY");
    ASSERT_TRUE(capture->isVisible());
    // One pixel tells the sources apart: the portal's is qRgb(245, 7, 20), the screen's qRgb(10,
    // 20, 0).
    EXPECT_EQ(capture->snapshot().pixel(10, 20), portalPicture.pixel(10, 20));
}

// A user who cancels knows it and gets no message; silence and a missing portal are reported. In
// each case the main window and the setting come back and no file is written.
TEST_F(PortalCaptureTest, RefusalsAndSilenceBringTheWorkbenchBack) {
    struct Case {
        const char* name;
        QStringList standIn; // empty: no portal on the bus
        QStringList messages;
    } cases[] = {
        {"the user cancels", {QStringLiteral("cancel")}, {}},
        {"no answer", {QStringLiteral("silent")}, {CaptureOverlay::kCaptureFailedMessage}},
        {"no portal", {}, {CaptureOverlay::kCaptureFailedMessage}},
    };
    // One second keeps the silent case short and well inside the 10 seconds command() waits. The
    // same overlay serves all the cases, so each also shows that the capture before it ended
    // properly.
    useSource(SnapshotSource::Portal, 1000);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        prompts.messages.clear();
        if (!c.standIn.isEmpty()) startPortal(c.standIn);
        command();
        EXPECT_FALSE(capture->capturing());
        EXPECT_FALSE(capture->isVisible());
        EXPECT_EQ(prompts.messages, c.messages);
        EXPECT_TRUE(win->isVisible());
        EXPECT_FALSE(settings.values.autoviz);
        EXPECT_FALSE(QFile::exists(capture->tempBmpPath()));
        if (portal.state() != QProcess::NotRunning) {
            portal.kill();
            portal.waitForFinished(5000);
            // The name can outlast the process for a moment. Without this wait the "no portal"
            // case could still find one, and startPortal() could take the old name for the new
            // process.
            TAVORN_WAIT_FOR(!QDBusConnection::sessionBus().interface()->isServiceRegistered(
                                QStringLiteral("org.freedesktop.portal.Desktop")),
                            5000);
        }
    }
}

} // namespace
} // namespace tavorn::test
