// The capture overlay for real under Xvfb: a known pattern on screen, the
// pointer moved through the X server, buttons and keys on the overlay.
#include "capture_fixture.h"
#include "support/main_window_inside.h"

#include "picture/file_write.h"
#include "picture/picture.h"
#include "support/find_child.h"

#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QScreen>
#include <QTimer>
#include <QToolButton>

#include <filesystem>

namespace tavorn::test {
namespace {

QImage readBmpWithQt(const QString& path) {
    QImage img(path, "BMP");
    return img.convertToFormat(QImage::Format_RGB32);
}

// Saves a look at the screen when the run asks for screenshots.
void keepScreenshot(const QImage& img, const char* name) {
    const QByteArray dir = qgetenv("TAVORN_SCREENSHOTS");
    if (!dir.isEmpty()) img.save(QString::fromLocal8Bit(dir) + QStringLiteral("/") + QString::fromLatin1(name));
}

TEST_F(CaptureTest, DragsCropTheSnapshotOpenItAndPutItOnTheClipboard) {
    struct Case {
        QPoint from, to;
        QString readOut;
        QPoint readOutAt; // the read-out's corner just before the release
        QRect crop;
    } cases[] = {
        {{100, 100}, {300, 250}, QStringLiteral("200 X 150"), {302, 250}, {100, 100, 200, 150}},
        {{300, 250}, {100, 100}, QStringLiteral("-200 X -150"), {298, 246}, {100, 100, 200, 150}},
        {{50, 60}, {50, 60}, QStringLiteral("0 X 0"), {48, 56}, {50, 60, 2, 2}},
        {{10, 10}, {110, 10}, QStringLiteral("100 X 0"), {112, 6}, {10, 10, 100, 2}},
    };
    const QString temp = QString::fromStdString(folder()) + QStringLiteral("temp.bmp");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.readOut.toStdString());
        startCapture();
        pressAt(c.from);
        pointTo(c.to);
        // The press parks the read-out off the screen; the next tick places it.
        TAVORN_WAIT_FOR(capture->sizeReadout->x() != -100, 5000);
        EXPECT_TRUE(capture->sizeReadout->isVisible());
        EXPECT_EQ(capture->sizeReadout->text(), c.readOut);
        EXPECT_EQ(capture->sizeReadout->pos(), c.readOutAt);
        finishAt(c.to);

        EXPECT_FALSE(capture->isVisible());
        EXPECT_TRUE(capture->snapshot().isNull()); // dropped
        const QImage file = readBmpWithQt(temp);
        ASSERT_EQ(file.size(), c.crop.size());
        EXPECT_EQ(file, patternPart(c.crop));
        // ImageMagick reads the same pixels.
        const auto im = readWithImageMagick(temp.toStdString());
        ASSERT_TRUE(im);
        EXPECT_EQ(im->pixel(0, 0), (Rgb{uint8_t(qRed(patternAt(c.crop.left(), c.crop.top()))),
                                       uint8_t(qGreen(patternAt(c.crop.left(), c.crop.top()))),
                                       uint8_t(qBlue(patternAt(c.crop.left(), c.crop.top())))}));
        EXPECT_EQ(QGuiApplication::clipboard()->image().convertToFormat(QImage::Format_RGB32), file);
        // Opened in the workbench, shown stretched.
        EXPECT_EQ(win->originalPicture().width(), c.crop.width());
        EXPECT_EQ(win->originalPicture().height(), c.crop.height());
        EXPECT_EQ(child<QLabel>(win, QStringLiteral("oldinfoname"))->text(), QStringLiteral("temp.bmp"));
        EXPECT_TRUE(inside(win).old->stretch());
        EXPECT_TRUE(win->isVisible());
    }
    // Uncompressed, in the screen's depth (24 bits on this Xvfb).
    const Bytes bytes = readFile(temp.toStdString());
    ASSERT_GE(bytes.size(), 34u);
    EXPECT_EQ(bytes[28] | bytes[29] << 8, QGuiApplication::primaryScreen()->depth() > 24 ? 32 : 24);
    EXPECT_EQ(bytes[30] | bytes[31] << 8 | bytes[32] << 16 | bytes[33] << 24, 0); // BI_RGB
    EXPECT_TRUE(prompts.messages.isEmpty()) << prompts.messages.join(QChar('|')).toStdString();
}

TEST_F(CaptureTest, TheReleaseKeepsTheLastTickNotItsOwnPosition) {
    startCapture();
    pressAt({100, 100});
    pointTo({180, 140});
    // A release reported elsewhere: the tracked point counts.
    QTest::mouseRelease(capture.get(), Qt::LeftButton, Qt::NoModifier, QPoint(400, 400));
    TAVORN_WAIT_FOR(!capture->capturing(), 5000);
    EXPECT_EQ(win->originalPicture().width(), 80);
    EXPECT_EQ(win->originalPicture().height(), 40);
}

TEST_F(CaptureTest, MiddleButtonSelectsAndTheRightButtonDoesNothing) {
    startCapture();
    pressAt({100, 100}, Qt::RightButton);
    pointTo({200, 200});
    EXPECT_FALSE(capture->selecting());
    EXPECT_FALSE(capture->sizeReadout->isVisible());
    releaseAt({200, 200}, Qt::RightButton);
    EXPECT_TRUE(capture->capturing());
    EXPECT_FALSE(QFile::exists(capture->tempBmpPath()));

    pressAt({200, 200}, Qt::MiddleButton);
    EXPECT_TRUE(capture->selecting());
    pointTo({230, 220});
    releaseAt({230, 220}, Qt::MiddleButton);
    TAVORN_WAIT_FOR(!capture->capturing(), 5000);
    EXPECT_EQ(win->originalPicture().width(), 30);
}

TEST_F(CaptureTest, LinesAreTheCaptureColourSolidOrByExclusiveOr) {
    settings.values.captureColor = 0x00C08000; // RGB (0, 128, 192)
    const QRgb colour = qRgb(0, 128, 192);
    for (bool invert : {true, false}) {
        SCOPED_TRACE(invert ? "exclusive or" : "solid");
        settings.values.invert = invert;
        startCapture();
        pressAt({200, 150});
        pointTo({500, 400});
        auto expected = [&](int x, int y) { return invert ? (patternAt(x, y) ^ (colour & 0xFFFFFF)) : colour; };
        TAVORN_WAIT_FOR(screenNow().pixel(500, 700) == expected(500, 700), 5000);
        const QImage screen = screenNow();
        if (invert) keepScreenshot(screen, "capture-mid-drag.png");
        // e at columns 200-201 and d at 500-501, far from the horizontal lines.
        for (int x : {200, 201, 500, 501}) EXPECT_EQ(screen.pixel(x, 700), expected(x, 700)) << x;
        for (int x : {199, 202, 499, 502}) EXPECT_EQ(screen.pixel(x, 700), patternAt(x, 700)) << x;
        // t at rows 148-149 and b at 398-399.
        for (int y : {148, 149, 398, 399}) EXPECT_EQ(screen.pixel(900, y), expected(900, y)) << y;
        for (int y : {147, 150, 397, 400}) EXPECT_EQ(screen.pixel(900, y), patternAt(900, y)) << y;
        // The read-out: black on white beside the current lines.
        const QPoint at = capture->sizeReadout->pos();
        EXPECT_EQ(at, QPoint(502, 400));
        EXPECT_EQ(screen.pixel(at + QPoint(1, 1)), qRgb(255, 255, 255));
        QTest::keyClick(capture.get(), Qt::Key_Escape);
    }
}

TEST_F(CaptureTest, EscapeCancelsAndLeavesEverythingAsItWas) {
    settings.values.autoviz = false;
    QGuiApplication::clipboard()->setText(QStringLiteral("antes"));
    startCapture();
    EXPECT_TRUE(settings.values.autoviz); // checked for the capture
    EXPECT_FALSE(win->isVisible());       // `min` is on
    pressAt({100, 100});
    pointTo({150, 150});
    QTest::keyClick(capture.get(), Qt::Key_Escape);
    EXPECT_FALSE(capture->capturing());
    EXPECT_FALSE(capture->isVisible());
    EXPECT_TRUE(win->isVisible());
    EXPECT_FALSE(settings.values.autoviz);
    EXPECT_FALSE(QFile::exists(capture->tempBmpPath()));
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("antes"));
    EXPECT_EQ(PictureExtension(win->originalPicture()), "nil");
    EXPECT_TRUE(prompts.messages.isEmpty());
}

TEST_F(CaptureTest, ClosingTheOverlayCancelsToo) {
    startCapture();
    capture->close();
    EXPECT_FALSE(capture->capturing());
    EXPECT_TRUE(win->isVisible());
    // And the next capture runs as usual.
    startCapture();
    pressAt({20, 20});
    finishAt({60, 50});
    EXPECT_EQ(win->originalPicture().width(), 40);
}

TEST_F(CaptureTest, MinHidesTheMainWindowOnlyWhenChecked) {
    const QPoint inside = win->geometry().center();
    for (bool min : {true, false}) {
        SCOPED_TRACE(min ? "min" : "not min");
        settings.values.min = min;
        startCapture();
        EXPECT_EQ(win->isVisible(), !min);
        // The snapshot shows the main window where it stands only when it stayed.
        EXPECT_EQ(capture->snapshot().pixel(inside) == patternAt(inside.x(), inside.y()), min);
        pressAt({100, 100});
        finishAt({120, 120});
        EXPECT_TRUE(win->isVisible());
    }
}

TEST_F(CaptureTest, AutovizIsCheckedDuringTheCaptureAndRestoredAfter) {
    for (bool before : {false, true}) {
        settings.values.autoviz = before;
        inside(win).old->setStretch(false);
        startCapture();
        EXPECT_TRUE(settings.values.autoviz);
        pressAt({100, 100});
        finishAt({140, 130});
        EXPECT_EQ(settings.values.autoviz, before);
        EXPECT_TRUE(inside(win).old->stretch());
    }
}

// A holder of the settings that is neither fixed values nor the settings
// window: the capture reaches it through the settings call alone.
class OtherSettings : public SettingsSource {
public:
    SettingsValues values;
    SettingsValues settings() const override { return values; }
    void setAutoviz(bool on) override { values.autoviz = on; }
};

TEST_F(CaptureTest, AutovizReachesAnyHolderOfTheSettings) {
    OtherSettings holder;
    holder.values = settings.values;
    holder.values.autoviz = false;
    win->setSettingsSource(&holder);
    startCapture();
    EXPECT_TRUE(holder.settings().autoviz);
    pressAt({100, 100});
    finishAt({140, 130});
    EXPECT_FALSE(holder.settings().autoviz);
    win->setSettingsSource(&settings);
}

TEST_F(CaptureTest, TheDelayRunsAfterHidingAndBeforeTheSnapshot) {
    struct Case {
        bool ocapt;
        const char* text;
        int delayMs; // -1: none, the screen is read at once
    } cases[] = {
        {true, "1000", 1000}, {true, "250", 250}, {true, "", 1000}, {true, "12a", 1000}, {false, "250", -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        settings.values.ocapt = c.ocapt;
        settings.values.ocapttime = c.text;
        bool shown = false;
        const auto seen = QObject::connect(capture.get(), &CaptureOverlay::overlayShown, [&shown] { shown = true; });
        capture->startCapture();
        // The program goes on during the delay: a timer started now fires
        // before the screen is read, and what the screen shows by the end of
        // the delay is what is frozen.
        bool firedDuringDelay = false, mainVisibleDuringDelay = true;
        if (c.delayMs >= 0) {
            EXPECT_TRUE(capture->delayTimer->isActive());
            EXPECT_EQ(capture->delayTimer->interval(), c.delayMs);
            QTimer::singleShot(0, capture.get(), [&] {
                firedDuringDelay = capture->snapshot().isNull() && !capture->isVisible();
                mainVisibleDuringDelay = win->isVisible();
                pattern->fillWith(qRgb(10, 200, 30));
            });
        }
        TAVORN_WAIT_FOR(shown, 5000);
        QObject::disconnect(seen);
        if (c.ocapt) {
            EXPECT_TRUE(firedDuringDelay);
            EXPECT_FALSE(mainVisibleDuringDelay);
            EXPECT_EQ(capture->snapshot().pixel(40, 40), qRgb(10, 200, 30));
        } else {
            EXPECT_EQ(capture->snapshot().pixel(40, 40), patternAt(40, 40));
        }
        QTest::keyClick(capture.get(), Qt::Key_Escape);
        pattern->fillWith(0);
    }
}

TEST_F(CaptureTest, ArrowKeysPlaceTheCornerAndEnterActsAsTheButton) {
    startCapture();
    pointTo({200, 200});
    QTest::keyClick(capture.get(), Qt::Key_Return);
    EXPECT_TRUE(capture->selecting());
    for (int i = 0; i < 3; ++i) QTest::keyClick(capture.get(), Qt::Key_Right, Qt::ShiftModifier);
    QTest::keyClick(capture.get(), Qt::Key_Down);
    QTest::keyClick(capture.get(), Qt::Key_Left);
    EXPECT_EQ(QCursor::pos(), QPoint(229, 201));
    EXPECT_EQ(capture->sizeReadout->text(), QStringLiteral("29 X 1"));
    QTest::keyClick(capture.get(), Qt::Key_Enter);
    TAVORN_WAIT_FOR(!capture->capturing(), 5000);
    EXPECT_EQ(win->originalPicture().width(), 29);
    EXPECT_EQ(win->originalPicture().height(), 1);
}

TEST_F(CaptureTest, MagnifierShowsThePixelUnderThePointerAndStaysOnScreen) {
    startCapture();
    const QRect screen(QPoint(0, 0), capture->size());
    for (QPoint p : {QPoint(300, 300), QPoint(5, 5), QPoint(screen.right() - 2, screen.bottom() - 2),
                     QPoint(screen.right() - 1, 10), QPoint(10, screen.bottom())}) {
        pointTo(p);
        const QRect box = capture->magnifier->geometry();
        EXPECT_TRUE(screen.contains(box)) << p.x() << "," << p.y();
        EXPECT_FALSE(box.contains(p)) << p.x() << "," << p.y(); // beside the pointer, not under it
        EXPECT_EQ(capture->magnifier->colourText(),
                  QStringLiteral("#%1").arg(patternAt(p.x(), p.y()) & 0xFFFFFF, 6, 16, QChar('0')).toUpper());
    }
    pointTo({250, 200});
    pressAt({250, 200});
    pointTo({330, 260});
    // The box's black corner on the screen: it has been drawn there.
    TAVORN_WAIT_FOR(screenNow().pixel(capture->magnifier->pos()) == qRgb(0, 0, 0), 5000);
    keepScreenshot(screenNow(), "capture-magnifier.png");
    keepScreenshot(capture->magnifier->grab().toImage(), "capture-magnifier-box.png");
}

TEST_F(CaptureTest, APointerMoveRepaintsStripsNotTheScreen) {
    startCapture();
    pressAt({400, 400});
    qint64 largest = 0;
    QObject::connect(capture->snapshotView, &SnapshotView::painted, capture.get(),
                     [&] { largest = std::max(largest, capture->snapshotView->lastPaintedArea()); });
    for (QPoint p : {QPoint(420, 410), QPoint(421, 410), QPoint(600, 700)}) pointTo(p);
    // Every repaint up to the last position's being on the screen counts.
    TAVORN_WAIT_FOR(screenNow().pixel(600, 100) == (patternAt(600, 100) ^ 0xFF0000), 5000);
    EXPECT_GT(largest, 0);
    EXPECT_LT(largest, qint64(capture->width()) * capture->height() / 10);
}

TEST_F(CaptureTest, AFailedWriteIsReportedAndTheWorkbenchComesBack) {
    settings.values.autoviz = false;
    // A folder where the file should go: nothing can replace it.
    std::filesystem::create_directory(folder() + "temp.bmp");
    startCapture();
    pressAt({100, 100});
    finishAt({150, 150});
    ASSERT_EQ(prompts.messages.size(), 1);
    EXPECT_EQ(prompts.messages[0],
              CaptureOverlay::kWriteFailedMessage.arg(QDir::toNativeSeparators(capture->tempBmpPath())));
    EXPECT_TRUE(win->isVisible());
    EXPECT_FALSE(settings.values.autoviz);
    EXPECT_EQ(PictureExtension(win->originalPicture()), "nil");
    EXPECT_TRUE(std::filesystem::is_directory(folder() + "temp.bmp"));
    // No half-written file is left beside it.
    int files = 0;
    for (const auto& f : std::filesystem::directory_iterator(folder())) files += f.is_regular_file();
    EXPECT_EQ(files, 0);
}

// A write cut off halfway (the file-size limit reached, as on a full disk) is
// told and leaves the earlier "temp.bmp" as it was, with no half file beside it.
TEST_F(CaptureTest, AWriteCutOffHalfwayKeepsTheEarlierFile) {
    const Bytes old{'o', 'l', 'd'};
    writeFile(folder() + "temp.bmp", old);
    startCapture();
    pressAt({100, 100});
    {
        FileSizeLimit limit(1024);
        finishAt({200, 200}); // some 30 KB
    }
    ASSERT_EQ(prompts.messages.size(), 1);
    EXPECT_EQ(prompts.messages[0],
              CaptureOverlay::kWriteFailedMessage.arg(QDir::toNativeSeparators(capture->tempBmpPath())));
    EXPECT_TRUE(win->isVisible());
    EXPECT_EQ(readFile(folder() + "temp.bmp"), old);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder()), {}), 1);
}

TEST_F(CaptureTest, ACommandDuringACaptureIsIgnored) {
    startCapture();
    pressAt({100, 100});
    pointTo({101, 300});
    // A second command while one runs is ignored.
    capture->startCapture();
    EXPECT_TRUE(capture->selecting());
    finishAt({101, 300});
    EXPECT_EQ(win->originalPicture().width(), 1);
    EXPECT_EQ(win->originalPicture().height(), 200);
}

} // namespace
} // namespace tavorn::test
