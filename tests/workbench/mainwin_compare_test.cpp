// The JPEG comparison in the real main window.
#include "support/find_child.h"
#include "support/main_window_inside.h"
#include "mainwin_fixture.h"
#include "support/screenshot.h"

#include "platform/keyboard_light.h"

#include <QCheckBox>
#include <QImage>
#include <QSignalSpy>
#include <QToolButton>

#include <cmath>

namespace tavorn::test {
namespace {

// Works the percentage out in floating point, apart from the program's own function, and cuts
// toward zero: o = 1000 and n = 1127 give -12.7, so -12. The original size must not be 0.
int expectedPercent(int64_t o, int64_t n) { return int(std::trunc(100.0 - double(n) * 100.0 / double(o))); }

Bytes encodedAs(const Bitmap& bmp, int quality, bool gray = false) {
    JpegOptions o;
    o.quality = quality;
    // The tests compare whole files, so these options have to match what the window encodes with;
    // one that differs changes the bytes.
    o.progressive = true;
    o.grayscale = gray;
    return encodeJpeg(bmp, o);
}

PercentBar* bar(MainWindow* w, const char* name) { return need<PercentBar>(w, name); }

// Sets the quality through the fine entry, as a user does.
void typeQuality(MainWindow* w, const QString& q) {
    // The click on the quality bar is what brings up the entry field; keys sent before that would
    // go nowhere useful.
    QTest::mouseClick(bar(w, "qprogress"), Qt::LeftButton);
    auto* fineQuality = need<QLineEdit>(w, "fino");
    ASSERT_TRUE(fineQuality->isVisible());
    // Selecting the old text first makes the typed digits replace it and not join it.
    fineQuality->selectAll();
    QTest::keyClicks(fineQuality, q);
    QTest::keyClick(fineQuality, Qt::Key_Return);
}

TEST_F(MainWindowTest, BitmapReportsBothFilesAndTruncatedPercentage) {
    Bitmap bmp = gradientBitmap(320, 240);
    QString path = writeBmp("foto.bmp", bmp);
    win->LoadPicture(path);

    // Both sizes are read from the disk, so the labels are checked against the files and not
    // against the window's own numbers.
    const int64_t o = FileSizeOf(path.toStdString()), n = FileSizeOf(preview());
    ASSERT_GT(n, 0);
    const int p = expectedPercent(o, n);
    EXPECT_GT(p, 0);
    EXPECT_EQ(text("infoc"), QStringLiteral("%1 %").arg(p));
    EXPECT_EQ(bar(win.get(), "cprogress")->value(), p);
    EXPECT_EQ(text("infoq"), QStringLiteral("80 %"));
    EXPECT_EQ(text("oldinfoname"), QStringLiteral("foto.bmp"));
    EXPECT_EQ(text("oldinfotype"), QStringLiteral("Bitmap"));
    EXPECT_EQ(text("oldinfobyte"), QString::fromStdString(FormatThousands(uint64_t(o)) + " bytes"));
    EXPECT_EQ(text("olddim"), QStringLiteral("320 x 240"));
    EXPECT_EQ(text("newdim"), QStringLiteral("320 x 240"));
    EXPECT_EQ(text("newinfoname"), QStringLiteral("preview.jpg"));
    EXPECT_EQ(text("newinfotype"), QStringLiteral("Jpeg"));
    EXPECT_EQ(text("newinfobyte"), QString::fromStdString(FormatThousands(uint64_t(n)) + " bytes"));
    EXPECT_FALSE(inside(win).warningBlinkTimer->isActive());
    EXPECT_TRUE(inside(win).viewButton->isEnabled());
    EXPECT_TRUE(inside(win).qualityKnob->isEnabled());
    EXPECT_TRUE(win->jpegGenerated());
    // The zoom steps come out as a quarter of each side: 320 / 4 = 80 and 240 / 4 = 60, which
    // keeps the proportions.
    EXPECT_EQ(win->ZoomStepX(), 80);
    EXPECT_EQ(win->ZoomStepY(), 60);
    // The file is the encoder's output at the knob's quality, and Qt reads it back.
    EXPECT_EQ(readFile(preview()), encodedAs(bmp, 80));
    EXPECT_EQ(QImage(QString::fromStdString(preview())).size(), QSize(320, 240));
    EXPECT_EQ(win->generatedPicture().width(), 320);
}

TEST_F(MainWindowTest, LargerJpegWarnsForFourTicksWithTheLightSequence) {
    // Noise saved at quality 10 is small, and encoding it again at quality 100 must give a larger
    // file, so the saving is negative.
    QString path = writeJpeg("small.jpg", randomBitmap(64, 48, 7), 10);
    inside(win).qualityKnob->move(MainWindow::kKnobMax, inside(win).qualityKnob->y()); // quality 100
    // The spy has to exist before the load, or the first light changes could be missed.
    QSignalSpy leds(win.get(), &MainWindow::scrollLockLedSet);
    win->LoadPicture(path);

    const int64_t o = FileSizeOf(path.toStdString()), n = FileSizeOf(preview());
    ASSERT_GT(n, o);
    const int p = expectedPercent(o, n);
    ASSERT_LT(p, 0);
    EXPECT_EQ(text("infoc"), QStringLiteral("%1 %").arg(p));
    // The bar cannot show a negative saving, so it stays at 0 while the label gives the real
    // number.
    EXPECT_EQ(bar(win.get(), "cprogress")->value(), 0);
    EXPECT_TRUE(inside(win).warningBlinkTimer->isActive());
    EXPECT_TRUE(need<QWidget>(win.get(), "scroll")->isVisible());
    EXPECT_EQ(inside(win).warningBlinkTimer->interval(), 500);

    // Four ticks of 500 ms take about two seconds; the limit leaves room for a slow machine.
    TAVORN_WAIT_FOR(win->warningDone(), 10000);
    EXPECT_EQ(win->alertBlinkCount(), 4);
    EXPECT_FALSE(inside(win).warningBlinkTimer->isActive());
    QList<bool> seen;
    for (const auto& call : leds) seen << call.at(0).toBool();
    // Four ticks and the final switch-off make five signals.
    EXPECT_EQ(seen, (QList<bool>{false, true, false, true, false}));
    EXPECT_FALSE(KeyboardLight::scrollLockOn());

    // A later generation shows its percentage but starts no new warning.
    typeQuality(win.get(), QStringLiteral("95"));
    EXPECT_EQ(text("infoq"), QStringLiteral("95 %"));
    const int p95 = expectedPercent(o, FileSizeOf(preview()));
    EXPECT_EQ(text("infoc"), QStringLiteral("%1 %").arg(p95));
    // The warning is done for this picture, so a new quality leaves the timer at rest whatever the
    // percentage.
    EXPECT_FALSE(inside(win).warningBlinkTimer->isActive());
    EXPECT_FALSE(need<QWidget>(win.get(), "scroll")->isVisible());

    // A second picture warns again, four ticks.
    QString second = writeJpeg("second.jpg", randomBitmap(48, 48, 9), 5);
    // Typing 95 moved the knob, so it goes back to the end of its track to make the second JPEG
    // larger again.
    inside(win).qualityKnob->move(MainWindow::kKnobMax, inside(win).qualityKnob->y());
    // Without this the five signals of the first picture would be counted with the second's.
    leds.clear();
    win->LoadPicture(second);
    ASSERT_TRUE(inside(win).warningBlinkTimer->isActive());
    TAVORN_WAIT_FOR(win->warningDone(), 10000);
    EXPECT_EQ(win->alertBlinkCount(), 4);
    EXPECT_EQ(leds.count(), 5);
}

TEST_F(MainWindowTest, QualityZeroIsEncodedAsOneAndShownAsZero) {
    Bitmap bmp = gradientBitmap(120, 90);
    win->LoadPicture(writeBmp("g.bmp", bmp));
    typeQuality(win.get(), QStringLiteral("0"));
    EXPECT_EQ(text("infoq"), QStringLiteral("0 %"));
    // The knob and the label keep the 0 that was typed; the 1 appears in the encoding alone.
    EXPECT_EQ(inside(win).qualityKnob->x(), MainWindow::kKnobMin);
    EXPECT_EQ(readFile(preview()), encodedAs(bmp, 1));
}

TEST_F(MainWindowTest, GifComparesItsFirstFrame) {
    if (!haveProgram("convert")) GTEST_SKIP() << "ImageMagick is missing";
    const std::string gif = folder() + "anim.gif";
    // Two canvases on one command line become two frames, red first, so any blue in the result
    // would come from the wrong frame.
    ASSERT_EQ(runProgram({"convert", "-size", "40x30", "xc:red", "xc:blue", gif}), 0);
    win->LoadPicture(QString::fromStdString(gif));
    EXPECT_EQ(text("oldinfotype"), QStringLiteral("Gif"));
    // The label remembers the file's kind, while the original kept for comparing is the first
    // frame as a plain bitmap.
    EXPECT_EQ(win->originalPicture().kind(), PictureKind::Bitmap);
    EXPECT_EQ(win->originalPicture().bitmap().pixel(10, 10), (Rgb{255, 0, 0}));
    QImage generated(QString::fromStdString(preview()));
    ASSERT_FALSE(generated.isNull());
    // JPEG does not keep colours exactly, so the generated pixel is tested with limits, unlike the
    // original above.
    EXPECT_GT(qRed(generated.pixel(10, 10)), 200);
    EXPECT_LT(qBlue(generated.pixel(10, 10)), 60);
}

TEST_F(MainWindowTest, AnimatedWebpComparesItsFirstFrameAndSaysItIsAnimated) {
    if (!haveProgram("img2webp") || !haveProgram("convert")) GTEST_SKIP() << "img2webp or ImageMagick is missing";
    const std::string red = folder() + "r.png", blue = folder() + "b.png", webp = folder() + "anim.webp";
    ASSERT_EQ(runProgram({"convert", "-size", "40x30", "xc:red", red}), 0);
    ASSERT_EQ(runProgram({"convert", "-size", "40x30", "xc:blue", blue}), 0);
    // Lossless frames let the original's pixel be compared with pure red below.
    ASSERT_EQ(runProgram({"img2webp", "-lossless", red, blue, "-o", webp}), 0);
    win->LoadPicture(QString::fromStdString(webp));
    EXPECT_EQ(text("oldinfotype"), QStringLiteral("WebP (animado)"));
    saveShot(win.get(), "main-animated-webp.png");
    EXPECT_EQ(text("olddim"), QStringLiteral("40 x 30"));
    EXPECT_EQ(text("oldinfoname"), QStringLiteral("anim.webp"));
    EXPECT_EQ(win->originalPicture().bitmap().pixel(10, 10), (Rgb{255, 0, 0}));
    QImage generated(QString::fromStdString(preview()));
    ASSERT_EQ(generated.size(), QSize(40, 30));
    EXPECT_GT(qRed(generated.pixel(10, 10)), 200);
    EXPECT_LT(qBlue(generated.pixel(10, 10)), 60);
}

TEST_F(MainWindowTest, DamagedWebpGivesTheInvalidFormatMessage) {
    Bitmap bmp = gradientBitmap(60, 40);
    win->LoadPicture(writeBmp("g.bmp", bmp));
    const std::string bad = folder() + "ruim.webp";
    // The header promises 40 more bytes, but the file ends after 19 in all, inside the length
    // field of its first chunk. The signature is right, so the file is taken for WebP and fails in
    // decoding.
    writeFile(bad, Bytes{'R', 'I', 'F', 'F', 40, 0, 0, 0, 'W', 'E', 'B', 'P', 'V', 'P', '8', ' ', 1, 2, 3});
    // Starting from an empty list shows that the damaged file brings exactly one message.
    prompts.messages.clear();
    win->LoadPicture(QString::fromStdString(bad));
    EXPECT_EQ(prompts.messages, QStringList{QStringLiteral("Formato Inválido")});
}

TEST_F(MainWindowTest, PngStaysPngAcrossGenerations) {
    if (!haveProgram("convert")) GTEST_SKIP() << "ImageMagick is missing";
    const std::string png = folder() + "p.png";
    ASSERT_EQ(runProgram({"convert", "-size", "50x40", "gradient:red-blue", png}), 0);
    win->LoadPicture(QString::fromStdString(png));
    EXPECT_EQ(text("oldinfotype"), QStringLiteral("Png"));
    EXPECT_EQ(PictureExtension(win->originalPicture()), ".png");
    typeQuality(win.get(), QStringLiteral("30"));
    // Generating again must not swap the kept original for a bitmap, or its extension would change
    // with it.
    EXPECT_EQ(PictureKindName(win->originalPicture()), "Png");
    EXPECT_EQ(QImage(QString::fromStdString(preview())).size(), QSize(50, 40));
}

TEST_F(MainWindowTest, JpegOriginalBecomesBitmap) {
    win->LoadPicture(writeJpeg("a.jpg", gradientBitmap(64, 64), 90));
    EXPECT_EQ(text("oldinfotype"), QStringLiteral("Jpeg (q 90)"));
    // The label still tells the JPEG's quality, but the kept original has been turned into a
    // bitmap, so its extension is the bitmap's.
    EXPECT_EQ(PictureExtension(win->originalPicture()), ".bmp");
}

TEST_F(MainWindowTest, BlackAndWhiteWritesOneComponentJpeg) {
    Bitmap bmp = gradientBitmap(80, 60);
    win->LoadPicture(writeBmp("c.bmp", bmp));
    QTest::mouseClick(inside(win).grayscaleCheck, Qt::LeftButton);
    ASSERT_TRUE(inside(win).grayscaleCheck->isChecked());
    // There is no wait after the click, so the new file must be written before the click returns.
    EXPECT_EQ(readFile(preview()), encodedAs(bmp, 80, true));
    QImage img(QString::fromStdString(preview()));
    // Qt picks this format for a JPEG with one component; a colour JPEG that merely looks grey
    // would not get it.
    EXPECT_EQ(img.format(), QImage::Format_Grayscale8);
    const Rgb c = win->generatedPicture().bitmap().pixel(40, 30);
    EXPECT_TRUE(c.r == c.g && c.g == c.b);
}

TEST_F(MainWindowTest, KnobWithoutAutovizWaitsForRelease) {
    // The setting is changed before the load and before any drag, so the whole test runs with it
    // off.
    settings.values.autoviz = false;
    win->LoadPicture(writeBmp("d.bmp", gradientBitmap(100, 80)));
    const Bytes before = readFile(preview());
    const QString compressionText = text("infoc");
    QSignalSpy generated(win.get(), &MainWindow::jpegRegenerated);
    press(inside(win).qualityKnob, {4, 6});
    // Positions are relative to the knob, and one pixel is one per cent: 40 to the left takes it
    // from x 544 to 504 and the quality from 80 to 40.
    moveTo(inside(win).qualityKnob, {4 - 40, 6});
    // Gives a wrongly posted generation the chance to land, so that the count of 0 below means
    // something.
    QCoreApplication::processEvents();
    EXPECT_EQ(inside(win).qualityKnob->x(), 504);
    EXPECT_EQ(bar(win.get(), "qprogress")->value(), 40);
    EXPECT_EQ(text("infoq"), QStringLiteral("40 %")); // the read-outs follow the knob
    EXPECT_EQ(text("infoc"), compressionText);
    EXPECT_EQ(readFile(preview()), before);
    EXPECT_EQ(generated.count(), 0);
    release(inside(win).qualityKnob, {4, 6});
    // The generation at rest runs off the interface thread.
    TAVORN_WAIT_EQ(generated.count(), 1);
    EXPECT_EQ(readFile(preview()), encodedAs(gradientBitmap(100, 80), 40));
    EXPECT_EQ(text("infoq"), QStringLiteral("40 %"));
}

TEST_F(MainWindowTest, KnobMovesDuringOneTurnGenerateOnceAtTheLastPlace) {
    win->LoadPicture(writeBmp("e.bmp", gradientBitmap(100, 80)));
    QSignalSpy generated(win.get(), &MainWindow::jpegRegenerated);
    press(inside(win).qualityKnob, {4, 6});
    // The knob follows the pointer, so the same local position moves it 5 further each time: 25 in
    // all, from 544 to 519 and from 80 to 55. No events are processed between the moves, which is
    // why they can share one generation.
    for (int i = 0; i < 5; ++i) moveTo(inside(win).qualityKnob, {4 - 5, 6});
    EXPECT_EQ(inside(win).qualityKnob->x(), 519);
    TAVORN_WAIT_EQ(generated.count(), 1);
    // One more turn of the event loop would bring out a second generation if one had been queued.
    QCoreApplication::processEvents();
    EXPECT_EQ(generated.count(), 1);
    EXPECT_EQ(text("infoq"), QStringLiteral("55 %"));
    release(inside(win).qualityKnob, {4, 6});
}

// While the knob moves, each generation is shown with the size of its own file,
// decoded only at the scale the view shows; when it rests, "preview.jpg" and the
// size are those of the last quality, and the view holds the whole picture.
namespace {
// Larger than the view draws it, so a drag's generations are reduced.
Bitmap detailed640x480() {
    // The channels wrap at 256, which puts hard edges all over the picture in place of a smooth
    // ramp.
    Bitmap bmp(640, 480, 24);
    for (int y = 0; y < bmp.height(); ++y)
        for (int x = 0; x < bmp.width(); ++x)
            bmp.setPixel(x, y, Rgb{uint8_t((x * 7 + y) % 256), uint8_t((x ^ y) & 0xFF), uint8_t((x * y / 64) % 256)});
    return bmp;
}
} // namespace

TEST_F(MainWindowTest, DraggedKnobShowsEachSizeAndRestsOnTheLastQualitysFile) {
    const Bitmap bmp = detailed640x480();
    win->LoadPicture(writeBmp("arrasto.bmp", bmp));
    auto sizeText = [](size_t n) { return QString::fromStdString(FormatThousands(uint64_t(n)) + " bytes"); };
    QSignalSpy generated(win.get(), &MainWindow::jpegRegenerated);
    press(inside(win).qualityKnob, {4, 6});
    for (int step = 0; step < 6; ++step) {
        // The count is taken before the move, so the wait below sees the generation of this step
        // and not an earlier one.
        const int before = int(generated.count());
        moveTo(inside(win).qualityKnob, {4 - 3, 6});
        // Both conditions are needed: a new result has arrived, and nothing is still running that
        // could change the labels or the file during the checks.
        TAVORN_WAIT_FOR(generated.count() > before && !win->generationRunning(), 20000);
        // One pixel is one per cent, so the steps give 77, 74, 71, 68, 65 and 62.
        ASSERT_EQ(win->quality(), 80 - 3 * (step + 1));
        // The size shown must be that of the full picture's file, although the picture in the view
        // is decoded smaller.
        EXPECT_EQ(text("newinfobyte"), sizeText(encodedAs(bmp, win->quality()).size())) << step;
        EXPECT_TRUE(inside(win).new_->reduced());
        EXPECT_LT(win->generatedPicture().width(), 640);
        // The reduced picture may not be narrower than the view, or it would have to be stretched
        // and look blurred.
        EXPECT_GE(win->generatedPicture().width(), inside(win).new_->width());
        // The view still reports the full dimensions, so its layout does not depend on the reduced
        // decoding.
        EXPECT_EQ(inside(win).new_->naturalSize(), QSize(640, 480));
        if (step == 2) saveShot(win.get(), "knob-dragging.png");
    }
    // A zoom shows the whole picture of the last file at once.
    QTest::mouseClick(need<QToolButton>(win.get(), "lupamais"), Qt::LeftButton);
    EXPECT_FALSE(inside(win).new_->reduced());
    EXPECT_EQ(win->generatedPicture().bitmap(), decodeJpeg(readFile(preview())));
    release(inside(win).qualityKnob, {4, 6});
    // After the release the whole picture comes back without a further move, but not at once, so
    // the test waits for both signs.
    TAVORN_WAIT_FOR(!win->generationRunning() && !inside(win).new_->reduced(), 20000);
    saveShot(win.get(), "knob-rested.png");
    ASSERT_EQ(win->quality(), 62);
    // The expected bytes come from encodeJpegSerial, so this also requires the window's encoding
    // to match it byte for byte.
    const Bytes expected = encodeJpegSerial(bmp, JpegOptions{62, true, false});
    EXPECT_EQ(readFile(preview()), expected);
    EXPECT_EQ(text("newinfobyte"), sizeText(expected.size()));
    EXPECT_EQ(text("infoq"), QStringLiteral("62 %"));
    const QImage independent(QString::fromStdString(preview()));
    EXPECT_EQ(independent.size(), QSize(640, 480));
    EXPECT_EQ(win->generatedPicture().width(), 640);
    EXPECT_EQ(win->generatedPicture().bitmap(), decodeJpeg(expected));
}

// A zoom while a drag's generation is on its way shows the whole picture at
// the knob's quality at once, and nothing on its way reduces it again.
TEST_F(MainWindowTest, ZoomDuringADragShowsTheWholePictureAtTheKnobsQuality) {
    const Bitmap bmp = detailed640x480();
    startReducedDrag(bmp);
    // An ASSERT inside a helper leaves just the helper, so the test has to look for the failure
    // itself and stop.
    if (HasFatalFailure()) return;
    moveTo(inside(win).qualityKnob, {4 - 5, 6}); // its generation is posted, not landed
    // The drag was held at 77, and 5 pixels to the left make 72.
    ASSERT_EQ(win->quality(), 72);
    QTest::mouseClick(need<QToolButton>(win.get(), "lupamais"), Qt::LeftButton);
    const Bytes expected = encodedAs(bmp, 72);
    // No wait comes before these checks: the click itself must deliver the whole picture.
    EXPECT_FALSE(inside(win).new_->reduced());
    EXPECT_EQ(win->generatedPicture().bitmap(), decodeJpeg(expected));
    TAVORN_WAIT_FOR(!win->generationRunning(), 20000);
    // Results are delivered as events, so they are processed before looking again; a late reduced
    // picture would show up here.
    QCoreApplication::processEvents();
    EXPECT_FALSE(inside(win).new_->reduced());
    EXPECT_EQ(win->generatedPicture().bitmap(), decodeJpeg(expected));
    EXPECT_EQ(readFile(preview()), expected);
    release(inside(win).qualityKnob, {4, 6});
    TAVORN_WAIT_FOR(!win->generationRunning(), 20000);
    // The release comes at the same quality, so the file must still hold the same bytes.
    EXPECT_EQ(readFile(preview()), expected);
}

// A zoom after a drag reads the drag's file back; when the file on the disk
// is gone or is not the one shown, the knob's quality is generated again.
TEST_F(MainWindowTest, AZoomAfterADragWhoseFileChangedGeneratesItAgain) {
    const Bitmap bmp = detailed640x480();
    for (const bool removed : {true, false}) {
        // Names the round in any failure message, since both rounds run the same checks.
        SCOPED_TRACE(removed ? "file removed" : "file replaced");
        startReducedDrag(bmp);
        if (HasFatalFailure()) return;
        const int q = win->quality();
        // The replacement is a valid JPEG of the same picture, 40 per cent lower in quality. It
        // opens without trouble, so only a check that it is the file shown can turn it down.
        if (removed) ASSERT_EQ(std::remove(preview().c_str()), 0);
        else writeFile(preview(), encodedAs(bmp, q - 40));
        QTest::mouseClick(need<QToolButton>(win.get(), "lupamais"), Qt::LeftButton);
        EXPECT_FALSE(inside(win).new_->reduced());
        EXPECT_EQ(win->generatedPicture().bitmap(), decodeJpeg(encodedAs(bmp, q)));
        // The zoom must repair the file as well as the view.
        EXPECT_EQ(readFile(preview()), encodedAs(bmp, q));
        release(inside(win).qualityKnob, {4, 6});
        TAVORN_WAIT_FOR(!win->generationRunning(), 20000);
        // Undoes the zoom in, so the second round starts from the same view as the first.
        QTest::mouseClick(need<QToolButton>(win.get(), "lupamenos"), Qt::LeftButton);
    }
}

TEST_F(MainWindowTest, UnreadableFileKeepsTheComparisonAndLaterRegenerationDoesNothing) {
    win->LoadPicture(writeBmp("ok.bmp", gradientBitmap(60, 40)));
    const Bytes before = readFile(preview());
    // The signature of a BMP with a header cut short: the file is recognised but cannot be read.
    writeFile(folder() + "broken.bmp", Bytes{'B', 'M', 1, 2, 3});
    win->LoadPicture(QString::fromStdString(folder() + "broken.bmp"));
    ASSERT_EQ(prompts.messages, QStringList{QStringLiteral("Formato Inválido")});
    // The failed load has already dropped the original, while the labels below still describe the
    // previous picture.
    EXPECT_EQ(PictureExtension(win->originalPicture()), "nil");
    EXPECT_EQ(text("oldinfoname"), QStringLiteral("ok.bmp"));
    press(inside(win).qualityKnob, {4, 6});
    release(inside(win).qualityKnob, {4, 6}); // must not fail with no original
    EXPECT_EQ(readFile(preview()), before);
}

TEST_F(MainWindowTest, IconIsRefusedAndThePreviousComparisonStays) {
    win->LoadPicture(writeBmp("ok.bmp", gradientBitmap(60, 40)));
    // A one-image icon directory: 16 x 16, 32 bpp.
    Bytes ico = {0, 0, 1, 0, 1, 0, 16, 16, 0, 0, 1, 0, 32, 0, 0x68, 4, 0, 0, 22, 0, 0, 0};
    // The directory takes 6 + 16 = 22 bytes, the offset it gives for the image. The image's 0x468
    // = 1128 bytes are a 40-byte header, 16 * 16 * 4 = 1024 bytes of colour and a 64-byte mask,
    // all left at zero here.
    ico.resize(22 + 0x468, 0);
    writeFile(folder() + "x.ico", ico);
    win->LoadPicture(QString::fromStdString(folder() + "x.ico"));
    EXPECT_EQ(prompts.messages, QStringList{QStringLiteral("Formato Inválido")});
    // An unsupported kind leaves the previous original in place, unlike an unreadable file, which
    // empties it.
    EXPECT_EQ(PictureKindName(win->originalPicture()), "Bitmap");
    EXPECT_EQ(text("oldinfoname"), QStringLiteral("ok.bmp"));
    EXPECT_EQ(text("olddim"), QStringLiteral("60 x 40"));
}

TEST_F(MainWindowTest, ScanningLineSweepsAndStopsWhenAnimationsGoOff) {
    settings.values.oani = true;
    win->LoadPicture(writeBmp("f.bmp", gradientBitmap(60, 40)));
    auto* scanLine = need<QWidget>(win.get(), "indica");
    EXPECT_TRUE(inside(win).indicatorTimer->isActive());
    // Being visible is not enough: the line must also have moved down, which shows that the timer
    // drives it.
    TAVORN_WAIT_FOR(scanLine->isVisible() && scanLine->y() > 3, 5000);
    // Just the setting changes and the window is not told, so the running sweep has to notice it
    // by itself, stop its timer and hide the line.
    settings.values.oani = false;
    TAVORN_WAIT_FOR(!inside(win).indicatorTimer->isActive(), 5000);
    EXPECT_FALSE(scanLine->isVisible());
}

} // namespace
} // namespace tavorn::test
