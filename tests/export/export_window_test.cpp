// The export window driven for real under Xvfb: its controls, the encodings
// they start, brightness, inversion, dragging and the file "&Salvar" writes,
// read back with readers other than ours.
#include "picture/palette.h"
#include "support/find_child.h"
#include "export/export_window.h"

#include "app/startup.h"
#include "workbench/main_window.h"

#include "export/export_brightness.h"
#include "platform/qtpicture.h"
#include "support/accessible_controls.h"
#include "support/scripted_prompts.h"
#include "support/screenshot.h"
#include "support/test_support.h"
#include "support/wait_for.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QThread>
#include <QFile>
#include <QFileInfo>
#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QImageReader>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>
#include <QToolButton>
#include <gif_lib.h>
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <atomic>
#include <thread>
#include <cstring>
#include <functional>
#include <filesystem>

#include <unistd.h>

namespace tavorn::test {
namespace {

// Each byte is widened to uint32_t before its shift, so a top byte of 0x80 or more lands in bit 31
// without passing through a signed int. The caller must make sure that at + 3 lies inside the
// buffer. It serves the BMP header fields, which are stored least significant byte first.
uint32_t le32(const Bytes& b, size_t at) {
    return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
}
// The counterpart of le32 for PNG, whose lengths and dimensions are stored most significant byte
// first: the bytes 00 00 00 21 give 33. The same precondition holds, four readable bytes from at.
uint32_t be32(const Bytes& b, size_t at) {
    return uint32_t(b[at]) << 24 | uint32_t(b[at + 1]) << 16 | uint32_t(b[at + 2]) << 8 | uint32_t(b[at + 3]);
}

// What a non-interlaced PNG file holds, read chunk by chunk and inflated with zlib.
struct PngFacts {
    // These stay 0 when no IHDR chunk is met, so a test expecting real values fails instead of
    // reading leftovers.
    int width = 0, height = 0, bitDepth = 0, colorType = 0, interlace = 0;
    bool hasTrns = false;
    int zlibLevelField = -1;   // FLEVEL of the zlib header: 0 for level 0, 3 for 7..9
    int firstBlockType = -1;   // deflate BTYPE of the first block: 0 is stored
    // Left empty when the pixel data cannot be inflated to the expected length, which makes a
    // comparison with a full list of filters fail.
    std::vector<int> filters;  // the filter type of every row
};

// Walks the chunks once to collect the header fields and the compressed data, then looks at the
// first bits of the zlib stream, and last inflates it to pick the filter byte off each row. It
// returns early with whatever was gathered so far, so the header facts survive even when the later
// steps cannot be done.
PngFacts readPngFacts(const Bytes& file) {
    PngFacts f;
    Bytes idat;
    // The walk starts after the 8-byte signature. A chunk is 4 bytes of length, 4 of type, the
    // data and 4 of CRC, so 12 bytes is the smallest possible one and fewer left over end the
    // loop.
    for (size_t at = 8; at + 12 <= file.size();) {
        const uint32_t len = be32(file, at);
        const std::string type(reinterpret_cast<const char*>(&file[at + 4]), 4);
        const size_t data = at + 8;
        if (type == "IHDR") {
            f.width = int(be32(file, data));
            f.height = int(be32(file, data + 4));
            f.bitDepth = file[data + 8];
            f.colorType = file[data + 9];
            f.interlace = file[data + 12];
        } else if (type == "tRNS") {
            f.hasTrns = true;
        } else if (type == "IDAT") {
            // A PNG may split one zlib stream over several IDAT chunks at arbitrary places, so the
            // pieces are joined in file order before anything is read from the stream.
            idat.insert(idat.end(), file.begin() + long(data), file.begin() + long(data + len));
        }
        // Steps over the data and its CRC. For an IHDR at 8 with 13 bytes of data, data is 16 and
        // the next chunk starts at 16 + 13 + 4 = 33.
        at = data + len + 4;
    }
    // The next two lines need the two bytes of the zlib header and the first byte of the deflate
    // data.
    if (idat.size() < 3) return f;
    // FLEVEL is the top two bits of the second header byte: 0xDA >> 6 gives 3.
    f.zlibLevelField = idat[1] >> 6;
    // Bit 0 of the first deflate byte marks the last block; the two bits above it are the block
    // type, hence the shift by one.
    f.firstBlockType = (idat[2] >> 1) & 3;
    // Samples per pixel by PNG colour type: 3 for RGB, 4 for RGBA, 2 for grey with alpha, and 1
    // for plain grey or palette indexes.
    const int channels = f.colorType == 2 ? 3 : f.colorType == 6 ? 4 : f.colorType == 4 ? 2 : 1;
    // One filter byte, then the pixels packed and rounded up to whole bytes. A row of 33 RGB
    // pixels at 8 bits is 1 + (792 + 7) / 8 = 100 bytes.
    const size_t rowBytes = 1 + (size_t(f.width) * size_t(channels * f.bitDepth) + 7) / 8;
    std::vector<uint8_t> raw(rowBytes * size_t(f.height));
    uLongf rawLen = uLongf(raw.size());
    // The inflated length has to match exactly, or the row offsets below would point at pixels
    // instead of filter bytes. An interlaced 16 x 9 picture has 19 pass rows with a filter byte
    // each, not 9, so it ends here with its filters empty and its header facts intact.
    if (uncompress(raw.data(), &rawLen, idat.data(), uLong(idat.size())) != Z_OK || rawLen != raw.size()) return f;
    for (int y = 0; y < f.height; ++y) f.filters.push_back(raw[size_t(y) * rowBytes]);
    return f;
}

// A file that cannot be opened gives an empty result, not a failure of its own; the comparison
// with the expected bytes is what then fails.
Bytes readBytes(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    const QByteArray all = file.readAll();
    return Bytes(all.begin(), all.end());
}

// A picture as Qt's own readers see it, as 24 bpp.
Bitmap readWithQt(const QString& path) { return fromQImage(QImageReader(path).read()); }

// Gives each test its own window, scripted prompts and temporary folder. The helpers act through
// mouse and key events where they can and then call idle(), so a test reads the preview after the
// worker has finished and not before.
class ExportWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        w = std::make_unique<ExportWindow>(prompts);
        // The window gets a reference to the fixture's picture through this callback, so open()
        // can swap the picture between showings without registering it again. The fixture has to
        // outlive the window for the same reason.
        w->setOriginal([this]() -> const Picture& { return original; });
        w->setDisplayBpp(24);
    }
    // The window is closed and destroyed here, while the prompts and the picture it refers to
    // still exist. The null check covers a SetUp that did not get as far as making it.
    void TearDown() override {
        if (w && w->isVisible()) w->close();
        w.reset();
    }

    // The picture is replaced before show(), because showing the window starts the first encoding
    // from it. The ASSERT leaves this helper alone, not the calling test. On return the first
    // encoding is over.
    void open(Picture p) {
        original = std::move(p);
        w->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(w.get()));
        idle();
    }
    void openBitmap(const Bitmap& b) { open(Picture::fromBitmap(b)); }
    // Waits until no encoding is in flight. Anything that reads previewBytes(), the size label or
    // workingPicture() after a change has to come after this, or it may still see the earlier
    // state.
    void idle() { TAVORN_WAIT_FOR(!w->encoding(), 30000); }

    // Looks a control up by its object name, so the names in the tests are the object names set in
    // the window and not its captions.
    template <class T> T* c(const char* name) {
        return child<T>(w, QString::fromLatin1(name));
    }
    // Entries are chosen with the keyboard, as a user does in a closed list.
    void choose(const char* list, int index) {
        // The keys move one entry at a time, so going from 0 to 3 also passes 1 and 2, and each
        // step may request an encoding. There is a single wait after the last key, so a test sees
        // the result for the entry it asked for. The index must not be negative, or the second
        // loop would never end.
        auto* box = c<QComboBox>(list);
        ASSERT_LT(index, box->count()) << list; // else the keys below would never reach it
        box->setFocus();
        while (box->currentIndex() < index) QTest::keyClick(box, Qt::Key_Down);
        while (box->currentIndex() > index) QTest::keyClick(box, Qt::Key_Up);
        idle();
    }
    // The box of a check box whose caption is on its left.
    void toggle(const char* name) {
        // The click goes 8 pixels in from the right edge, where the box itself sits; the default
        // centre of the widget would fall on the caption or the gap. It flips the state, so the
        // caller has to know what the state was.
        auto* box = c<QCheckBox>(name);
        QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(box->width() - 8, box->height() / 2));
        idle();
    }
    void click(const char* name) {
        QTest::mouseClick(c<QWidget>(name), Qt::LeftButton);
        idle();
    }
    // Drags the track bar's handle to a value and lets go.
    void slideTo(int value) {
        // Moving the bar and applying its value are separate: setValue() changes the bar and the
        // edit, and the release is what starts the pass. No press comes before the release, so the
        // point given here does not drag the handle to x = 2.
        auto* brightnessBar = c<QSlider>("darke");
        brightnessBar->setValue(value); // as the arrow keys would
        QTest::mouseRelease(brightnessBar, Qt::LeftButton, {}, QPoint(2, brightnessBar->height() / 2));
        idle();
    }
    // Empties the edit and types with key events, so the key filter and the maximum length both
    // take part, unlike with setText(). Nothing is applied yet; the caller still has to press
    // Enter or click "SpeedButton1".
    void typeBrightness(const QString& keys) {
        auto* edit = c<QLineEdit>("brilho");
        edit->setFocus();
        edit->selectAll();
        QTest::keyClick(edit, Qt::Key_Delete);
        QTest::keyClicks(edit, keys);
    }
    QString sizeText() { return c<QLabel>("size")->text(); }
    // "&Salvar" with a name the scripted dialog answers; returns the file written.
    QString save(const QString& chosen) {
        // The answer is queued before the click, since the dialog asks for it while the click is
        // being handled.
        prompts.files << chosen;
        QString written;
        // The path comes from the saved signal, so an empty result means that no file was reported
        // as written, whether through a cancelled dialog, a refusal or a failure.
        const auto seen =
            QObject::connect(w.get(), &ExportWindow::saved, w.get(), [&](const QString& p) { written = p; });
        QTest::mouseClick(c<QPushButton>("salvar"), Qt::LeftButton);
        idle();
        // The slot holds a reference to the local string, so it has to be disconnected before this
        // function returns; a later save would otherwise write through it.
        QObject::disconnect(seen);
        return written;
    }
    QString file(const char* name) const { return QString::fromStdString(dir.file(name)); }
    void screenshot(const char* name) {
        // Pictures are written only when the variable names a folder; in an ordinary run this does
        // nothing and has no part in the result.
        const QByteArray folder = qgetenv("TAVORN_SCREENSHOTS");
        if (!folder.isEmpty()) w->grab().save(QString::fromUtf8(folder) + QChar('/') + QString::fromLatin1(name));
    }

    // Members are destroyed in reverse order, so the window declared last goes before the picture
    // and prompts it uses, and the folder goes last.
    TempDir dir;
    ScriptedPrompts prompts;
    Picture original;
    std::unique_ptr<ExportWindow> w;
};

Bitmap uniform(int w, int h, Rgb c) {
    Bitmap b(w, h, 24);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) b.setPixel(x, y, c);
    return b;
}

// ---- layout and opening ----

TEST_F(ExportWindowTest, FirstShowingHasTheDefaultsAndTheBitmapPanelOnly) {
    openBitmap(gradientBitmap(64, 48));
    EXPECT_EQ(w->objectName(), QStringLiteral("preview"));
    EXPECT_EQ(w->size(), QSize(722, 402));
    EXPECT_TRUE(w->windowFlags() & Qt::FramelessWindowHint);
    EXPECT_EQ(c<QComboBox>("format")->currentText(), QStringLiteral("Bitmap"));
    EXPECT_EQ(c<QComboBox>("bmpformat")->currentText(), QStringLiteral("Automática"));
    EXPECT_EQ(c<QComboBox>("pngcompress")->currentText(), QStringLiteral("9"));
    EXPECT_EQ(c<QComboBox>("pngtipo")->currentText(), QStringLiteral("Paeth"));
    EXPECT_EQ(c<QLineEdit>("brilho")->text(), QStringLiteral("0"));
    EXPECT_EQ(c<QLineEdit>("brilho")->maxLength(), 4); // "-100"
    EXPECT_EQ(c<QSlider>("darke")->minimum(), -100);
    EXPECT_EQ(c<QSlider>("darke")->maximum(), 100);
    EXPECT_EQ(w->gifColor(), QColor(Qt::yellow));
    EXPECT_EQ(w->pngColor(), QColor(Qt::white));
    EXPECT_FALSE(c<QLabel>("gifcor")->isVisibleTo(w.get()));
    EXPECT_FALSE(c<QLabel>("loader")->isVisible());
    EXPECT_EQ(c<QLabel>("loader")->text(), QStringLiteral("Aguarde, processando ..."));
    EXPECT_TRUE(c<QFrame>("Pbmp")->isVisible());
    for (const char* hidden : {"Ppng", "PPcx", "PGif"}) EXPECT_FALSE(c<QFrame>(hidden)->isVisible()) << hidden;
    EXPECT_EQ(c<QLabel>("size")->palette().color(QPalette::Window), QColor(0, 128, 192));
    // 64 x 48 at 24 bits per pixel: 54 bytes of headers and 48 rows of 192 bytes.
    EXPECT_EQ(sizeText(), QStringLiteral("Tamanho: 9270 bytes"));
    screenshot("export-bitmap.png");
}

TEST_F(ExportWindowTest, EachFormatShowsOnlyItsPanel) {
    // Each format is checked for its own panel, for a preview in that format and for a size label
    // that agrees with the bytes held.
    openBitmap(gradientBitmap(300, 200));
    const char* panels[] = {"Pbmp", "Ppng", "PPcx", "PGif", "PWebp", "PAvif"};
    const char* shots[] = {"export-bitmap.png", "export-png.png", "export-pcx.png",
                           "export-gif.png",    "export-webp.png", "export-avif.png"};
    EXPECT_EQ(c<QComboBox>("format")->count(), 6);
    EXPECT_EQ(c<QComboBox>("format")->itemText(4), QStringLiteral("WebP"));
    EXPECT_EQ(c<QComboBox>("format")->itemText(5), QStringLiteral("Avif"));
    // Starts at 1 because the window opens on entry 0, where choosing 0 would press no key. Bitmap
    // comes last, reached by five steps up, which also proves the way back.
    for (int f : {1, 2, 3, 4, 5, 0}) {
        choose("format", f);
        for (int p = 0; p < 6; ++p) EXPECT_EQ(c<QFrame>(panels[p])->isVisible(), p == f) << panels[p];
        ASSERT_TRUE(w->previewFormat());
        // Holds the enumerator values of ExportFormat to the order of the list entries; adding or
        // moving a format has to change both together.
        EXPECT_EQ(int(*w->previewFormat()), f);
        EXPECT_EQ(sizeText(), QStringLiteral("Tamanho: %1 bytes").arg(w->previewBytes().size()));
        screenshot(shots[f]);
    }
}

TEST_F(ExportWindowTest, LargePictureOpensCentredAndDrags) {
    openBitmap(gradientBitmap(1001, 801));
    auto* prev = c<QFrame>("prev");
    auto* img = c<QWidget>("img");
    EXPECT_EQ(img->size(), QSize(1001, 801));
    // Halves truncated: 530 / 2 - 1001 / 2 = 265 - 500; 382 / 2 - 801 / 2 = 191 - 400.
    ASSERT_EQ(prev->size(), QSize(530, 382));
    EXPECT_EQ(img->pos(), QPoint(-235, -209));
    auto* grade = c<QWidget>("grade");
    // Pressing on the picture starts a drag and hides "grade" for as long as it lasts; the release
    // below brings it back.
    QTest::mousePress(img, Qt::LeftButton, {}, QPoint(300, 300));
    EXPECT_FALSE(grade->isVisible());
    // The event is built by hand to state exactly what a drag looks like: no button changed by
    // this event, the left one held, and a global position that agrees with the local one.
    QMouseEvent move(QEvent::MouseMove, QPointF(150, 380), img->mapToGlobal(QPointF(150, 380)), Qt::NoButton,
                     Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(img, &move);
    // The pointer went from (300, 300) to (150, 380), so the picture moves by (-150, +80), from
    // (-235, -209) to (-385, -129).
    EXPECT_EQ(img->pos(), QPoint(-235 - 150, -209 + 80));
    QTest::mouseRelease(img, Qt::LeftButton, {}, QPoint(150, 300));
    EXPECT_TRUE(grade->isVisible());
    screenshot("export-large.png");
}

// Encodings run beside the window: the banner covers them, and when requests
// pile up only the latest reaches the preview, with its own size.
TEST_F(ExportWindowTest, TheLatestRequestWinsAndTheBannerCoversIt) {
    const Bitmap b = gradientBitmap(900, 700);
    openBitmap(b);
    auto* box = c<QComboBox>("format");
    box->setFocus();
    // From here the keys and clicks are sent without idle() between them, so that requests pile up
    // while the first is still being worked on. The choose() and toggle() helpers would wait at
    // their end and are avoided for that reason.
    QTest::keyClick(box, Qt::Key_Down); // Png
    EXPECT_TRUE(c<QLabel>("loader")->isVisible());
    QTest::keyClick(box, Qt::Key_Down); // Pcx
    QTest::keyClick(box, Qt::Key_Down); // Gif
    QTest::mouseClick(c<QCheckBox>("gifentre"), Qt::LeftButton, {},
                      QPoint(c<QCheckBox>("gifentre")->width() - 8, 10));
    int shown = 0;
    // Connected after the last request and before the wait, so a result of an overtaken request
    // that still reached the preview would raise the count above 1.
    const auto counting = QObject::connect(w.get(), &ExportWindow::encoded, w.get(), [&] { ++shown; });
    idle();
    QObject::disconnect(counting);
    EXPECT_EQ(shown, 1);
    EXPECT_FALSE(c<QLabel>("loader")->isVisible());
    ASSERT_EQ(w->previewFormat(), ExportFormat::Gif);
    // The expected file is encoded here from the same picture with the options the boxes now stand
    // for: transparency unchecked, interlace checked. Comparing whole files shows that the preview
    // belongs to the last request and not to a Gif made before the interlace click.
    ExportOptions opt;
    opt.gifTransparent = false;
    opt.gifInterlace = true;
    EXPECT_EQ(w->previewBytes(), encodeExport(b, ExportFormat::Gif, opt));
    EXPECT_EQ(sizeText(), QStringLiteral("Tamanho: %1 bytes").arg(w->previewBytes().size()));
}

// ---- brightness ----

TEST_F(ExportWindowTest, BrightnessFromTheTrackBarRelease) {
    Bitmap b(4, 1, 24);
    b.setPixel(0, 0, {0, 1, 2});
    b.setPixel(1, 0, {255, 254, 200});
    b.setPixel(2, 0, {100, 100, 100});
    openBitmap(b);
    choose("bmpformat", 6); // 24bit: the encoded file holds the working picture exactly
    struct Case {
        int p;
        int x;
        Rgb want;
    } cases[] = {
        {1, 0, {3, 4, 5}},        // 2.55, 3.55, 4.55 rounded
        {10, 0, {26, 26, 28}},    // 25.5 -> 26, 26.5 -> 26, 27.5 -> 28
        {-10, 1, {230, 228, 174}}, // 255 - 25.5 = 229.5 -> 230, 254 - 25.5 = 228.5 -> 228
        {30, 1, {255, 255, 255}}, // 200 + 76.5 is over 255
    };
    // P adds 2.55 * P to each channel, rounds halves to even and holds the result to 0..255. The
    // cases run one after another without a reset, so a pass applied to the previous result would
    // show: after -10 the blue of pixel 1 is 174, and 174 + 76.5 would give 250 where 200 + 76.5
    // gives 255.
    for (const Case& k : cases) {
        SCOPED_TRACE("P=" + std::to_string(k.p));
        slideTo(k.p);
        EXPECT_EQ(c<QLineEdit>("brilho")->text(), QString::number(k.p));
        // The working picture can be null, as it is once the window is closed, so this is asserted
        // before it is dereferenced.
        ASSERT_NE(w->workingPicture(), nullptr);
        EXPECT_EQ(w->workingPicture()->pixel(k.x, 0), k.want);
        EXPECT_EQ(decodeBmp(w->previewBytes()).pixel(k.x, 0), k.want);
    }
    // Brightness is absolute: back to 0 gives the original.
    slideTo(0);
    EXPECT_EQ(*w->workingPicture(), b);
}

TEST_F(ExportWindowTest, OkAppliesTheTypedValueOrRefusesIt) {
    const Bitmap b = gradientBitmap(20, 10);
    openBitmap(b);
    // A value beyond the range is held to 100, not refused: the bar and the edit are both set to
    // 100, and adding 255 turns the whole picture white.
    typeBrightness(QStringLiteral("150"));
    click("SpeedButton1");
    EXPECT_EQ(c<QSlider>("darke")->value(), 100);
    EXPECT_EQ(c<QLineEdit>("brilho")->text(), QStringLiteral("100"));
    EXPECT_EQ(*w->workingPicture(), uniform(20, 10, {255, 255, 255}));
    EXPECT_TRUE(prompts.messages.isEmpty());

    for (const QString& bad : {QStringLiteral("ab"), QString()}) {
        slideTo(0);
        // Moves the bar to 40 without applying, so that its return to 0 after the refusal can be
        // told from a bar that was never touched. This has to come before setText(), because
        // moving the bar rewrites the edit.
        c<QSlider>("darke")->setValue(40);
        c<QLineEdit>("brilho")->setText(bad); // letters are never typed, but may be pasted
        click("SpeedButton1");
        // takeFirst() below empties the list again, so the second round also expects exactly one
        // message.
        ASSERT_EQ(prompts.messages.size(), 1) << bad.toStdString();
        EXPECT_EQ(prompts.messages.takeFirst(), QStringLiteral("Brilho inválido!"));
        EXPECT_EQ(c<QSlider>("darke")->value(), 0);
        EXPECT_EQ(*w->workingPicture(), b); // not re-applied
        EXPECT_TRUE(w->isVisible());
    }
}

TEST_F(ExportWindowTest, KeyFilterAndANegativeValueCorrectedAndApplied) {
    openBitmap(uniform(4, 2, {100, 100, 100}));
    auto* edit = c<QLineEdit>("brilho");
    typeBrightness(QStringLiteral("1a2"));
    EXPECT_EQ(edit->text(), QStringLiteral("12")); // letters discarded
    // Backspace is let through only after a minus sign has been typed, which the window tracks in
    // MinusCount; it is 0 here, so the text stays "12".
    QTest::keyClick(edit, Qt::Key_Backspace);
    EXPECT_EQ(edit->text(), QStringLiteral("12")); // Backspace discarded before a minus sign
    typeBrightness(QStringLiteral("-3"));
    EXPECT_EQ(w->MinusCount, 1);
    // With the minus counted, Backspace removes the 3 and leaves "-". The x is then dropped by the
    // filter and the 4 accepted, which gives "-4".
    QTest::keyClick(edit, Qt::Key_Backspace);
    QTest::keyClicks(edit, QStringLiteral("x4"));
    EXPECT_EQ(edit->text(), QStringLiteral("-4"));
    QTest::keyClick(edit, Qt::Key_Return);
    idle();
    // Applying with Enter also clears the count, so the next value starts with the filter in its
    // first state.
    EXPECT_EQ(w->MinusCount, 0);
    EXPECT_EQ(c<QSlider>("darke")->value(), -4);
    EXPECT_EQ(w->workingPicture()->pixel(0, 0), (Rgb{90, 90, 90})); // 100 - 10.2
    EXPECT_TRUE(w->isVisible()); // Enter is not a default button's
}

// A second negative value keeps its sign whichever way the first one was
// applied and however the edit is emptied before it.
TEST_F(ExportWindowTest, ASecondNegativeValueIsAppliedNegative) {
    const Bitmap b = uniform(4, 2, {100, 100, 100});
    // The ways differ in which keys reach the filter before the second minus sign: Delete, none at
    // all, or a run of Backspaces.
    struct Way {
        const char* name;
        std::function<void(QLineEdit*)> empty; // leaves the edit focused for typing
    } ways[] = {
        {"selected and deleted", [](QLineEdit* e) { e->selectAll(); QTest::keyClick(e, Qt::Key_Delete); }},
        {"typed over the selection", [](QLineEdit* e) { e->selectAll(); }},
        {"backspaced", [](QLineEdit* e) {
             e->end(false);
             // "-10" is three characters long; the fourth press falls on an empty edit and must do
             // no harm.
             for (int i = 0; i < 4; ++i) QTest::keyClick(e, Qt::Key_Backspace);
         }},
    };
    for (const Way& way : ways) {
        for (bool firstByEnter : {false, true}) {
            // Enter clears the minus count, and with it Backspace is discarded again.
            if (firstByEnter && std::string(way.name) == "backspaced") continue;
            SCOPED_TRACE(std::string(way.name) + (firstByEnter ? ", first by Enter" : ", first by ok"));
            // Each round is a fresh showing of the same picture, closed again at the end of the
            // loop, so neither the brightness nor the minus count of one round carries over into
            // the next.
            openBitmap(b);
            auto* edit = c<QLineEdit>("brilho");
            QTest::mouseClick(edit, Qt::LeftButton);
            edit->selectAll();
            QTest::keyClicks(edit, QStringLiteral("-10"));
            // The first value is applied by one of the two routes, since they leave the minus
            // count in different states, and the second value has to work after both.
            if (firstByEnter) QTest::keyClick(edit, Qt::Key_Return);
            else QTest::mouseClick(c<QToolButton>("SpeedButton1"), Qt::LeftButton);
            idle();
            ASSERT_EQ(c<QSlider>("darke")->value(), -10);
            EXPECT_EQ(w->workingPicture()->pixel(0, 0), (Rgb{74, 74, 74})); // 100 - 25.5, half to even

            QTest::mouseClick(edit, Qt::LeftButton);
            way.empty(edit);
            QTest::keyClicks(edit, QStringLiteral("-20"));
            EXPECT_EQ(edit->text(), QStringLiteral("-20"));
            QTest::keyClick(edit, Qt::Key_Return);
            idle();
            EXPECT_EQ(c<QSlider>("darke")->value(), -20);
            // Counted from the original 100. Starting from the 74 left by the first value would
            // give 23.
            EXPECT_EQ(w->workingPicture()->pixel(0, 0), (Rgb{49, 49, 49})); // 100 - 51
            EXPECT_TRUE(prompts.messages.isEmpty());
            w->close();
        }
    }
}

// The edit holds every position of the track bar, -100 included, and what it
// holds is what "ok" applies.
TEST_F(ExportWindowTest, TheEditHoldsTheWholeRangeOfTheTrackBar) {
    const Bitmap b = uniform(3, 2, {200, 120, 40});
    openBitmap(b);
    auto* edit = c<QLineEdit>("brilho");
    auto* brightnessBar = c<QSlider>("darke");
    // Home and End move the bar to its ends without applying.
    brightnessBar->setFocus();
    QTest::keyClick(brightnessBar, Qt::Key_Home);
    ASSERT_EQ(brightnessBar->value(), -100);
    EXPECT_EQ(edit->text(), QStringLiteral("-100"));
    // The edit already follows the bar to -100, yet the picture is untouched until "SpeedButton1"
    // applies what the edit holds.
    EXPECT_EQ(*w->workingPicture(), b);
    click("SpeedButton1");
    EXPECT_EQ(brightnessBar->value(), -100);
    EXPECT_EQ(*w->workingPicture(), uniform(3, 2, {0, 0, 0}));
    screenshot("export-brightness-minus100.png");

    struct Case {
        const char* keys;
        int applied;
        Rgb pixel;
    } cases[] = {
        {"-100", -100, {0, 0, 0}},
        {"100", 100, {255, 255, 255}},
        {"-99", -99, {0, 0, 0}},   // 200 - 252.45
        {"-50", -50, {72, 0, 0}},  // 200 - 127.5 = 72.5, half to even
        {"-1000", -100, {0, 0, 0}}, // a fifth character does not go in
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.keys);
        // Puts the bar and picture back to 0 first, so that no case can pass on what the one
        // before it left. This matters most where neighbouring cases expect the same pixel.
        slideTo(0);
        typeBrightness(QString::fromLatin1(k.keys));
        QTest::keyClick(edit, Qt::Key_Return);
        idle();
        EXPECT_EQ(brightnessBar->value(), k.applied);
        EXPECT_EQ(edit->text(), QString::number(k.applied));
        EXPECT_EQ(w->workingPicture()->pixel(0, 0), k.pixel);
    }
    EXPECT_TRUE(prompts.messages.isEmpty());
}

// The brightness and inversion pass runs where the encoder runs, not on the
// interface thread: a pass that waits for the interface thread to let it go
// finishes, and the window answers meanwhile.
TEST_F(ExportWindowTest, ThePassRunsOffTheInterfaceThread) {
    const Bitmap b = gradientBitmap(40, 30);
    // These are written by the pass on its own thread and read or set by the interface thread, so
    // they have to be atomic; plain variables would be a data race and the waiting loop might
    // never see the change.
    std::atomic<bool> letGo{false}, waitedInVain{false};
    std::atomic<int> passes{0}, onInterfaceThread{0};
    QThread* const interfaceThread = QThread::currentThread();
    // The replacement counts its calls, notes the thread it is on and waits to be let go before it
    // does the ordinary adjustment. If it ran on the interface thread, act() could not return,
    // letGo would never be set in time, and the guard would expire.
    w->setPass([&](const Bitmap& pristine, int percent, bool invert, Bitmap recycled) {
        ++passes;
        if (QThread::currentThread() == interfaceThread) ++onInterfaceThread;
        // Only a guard against hanging forever: the interface thread lets it go at once.
        QDeadlineTimer guard(20000);
        while (!letGo && !guard.hasExpired()) std::this_thread::yield();
        if (!letGo) waitedInVain = true;
        return ExportAdjusted(pristine, percent, invert, std::move(recycled));
    });
    // letGo is still false while the window opens and the depth is chosen. With brightness 0 and
    // no inversion no pass may run here; one that did would wait out the guard and fail the check
    // below.
    openBitmap(b);
    choose("bmpformat", 6); // 24bit
    // The expected pictures are computed from the original beforehand. The second includes the 30
    // of the first, because ticking the inversion keeps the brightness in force.
    struct Step {
        const char* name;
        std::function<void()> act;
        Bitmap want;
    } steps[] = {
        {"brightness", [&] {
             auto* brightnessBar = c<QSlider>("darke");
             // The move and release are written out instead of calling slideTo(), which would wait
             // for the encoding while the pass is still waiting for letGo. The inversion step
             // avoids toggle() for the same reason.
             brightnessBar->setValue(30);
             QTest::mouseRelease(brightnessBar, Qt::LeftButton, {}, QPoint(2, brightnessBar->height() / 2));
         }, ExportAdjusted(b, 30, false)},
        {"inversion", [&] {
             auto* box = c<QCheckBox>("bmpinvert");
             QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(box->width() - 8, box->height() / 2));
         }, ExportAdjusted(b, 30, true)},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        // The order is the point of the test: the pass is blocked, the control is operated and
        // returns, and only then is the pass released. After idle() the result can be compared.
        letGo = false;
        step.act();
        letGo = true; // from the interface thread, once the click has been handled
        idle();
        EXPECT_FALSE(waitedInVain);
        EXPECT_EQ(onInterfaceThread, 0);
        EXPECT_EQ(firstDifference(decodeBmp(w->previewBytes()), step.want), "");
        EXPECT_EQ(*w->workingPicture(), step.want);
    }
    // One pass for each step at the least. More would be acceptable, so the count is not held to
    // an exact number.
    EXPECT_GE(passes, 2);
}

// ---- inversion ----

TEST_F(ExportWindowTest, InversionIsKeptThroughFormatChangeAndSaveAndUncheckingRestoresExactly) {
    Bitmap b(3, 1, 24);
    b.setPixel(0, 0, {0, 0, 0});
    b.setPixel(1, 0, {255, 255, 255});
    b.setPixel(2, 0, {1, 128, 254});
    openBitmap(b);
    toggle("bmpinvert");
    ASSERT_TRUE(c<QCheckBox>("bmpinvert")->isChecked());
    // The three pixels fit 254 - v with v first held to 1..254: 0 and 1 both become 253, 254 and
    // 255 both become 0, and 128 becomes 126. The mapping loses values at both ends, so inverting
    // twice is not the identity.
    const Bitmap inverted = ExportAdjusted(b, 0, true);
    EXPECT_EQ(inverted.pixel(0, 0), (Rgb{253, 253, 253}));
    EXPECT_EQ(inverted.pixel(1, 0), (Rgb{0, 0, 0}));
    EXPECT_EQ(inverted.pixel(2, 0), (Rgb{253, 126, 0}));
    EXPECT_EQ(*w->workingPicture(), inverted);
    EXPECT_EQ(sizeText(), QStringLiteral("Tamanho: %1 bytes").arg(w->previewBytes().size()));

    choose("format", 1); // Png
    EXPECT_TRUE(c<QCheckBox>("bmpinvert")->isChecked());
    const QString saved = save(file("inv.png"));
    ASSERT_EQ(saved, file("inv.png"));
    EXPECT_EQ(firstDifference(readWithQt(saved), inverted), "");

    toggle("bmpinvert");
    // Since inversion merges values, this holds only if unchecking starts again from the original:
    // inverting the 253 of the first pixel would give 1, not 0.
    EXPECT_EQ(*w->workingPicture(), b);
    EXPECT_EQ(firstDifference(decodePng(w->previewBytes()).bitmap, b), "");
}

TEST_F(ExportWindowTest, AMarkLeftFromTheLastShowingIsCleared) {
    openBitmap(gradientBitmap(8, 8));
    toggle("bmpinvert");
    // The same window object is shown twice, which is why a mark could survive. Closing and
    // opening has to clear both the box and its effect on the picture.
    w->close();
    openBitmap(gradientBitmap(8, 8));
    EXPECT_FALSE(c<QCheckBox>("bmpinvert")->isChecked());
    EXPECT_EQ(*w->workingPicture(), gradientBitmap(8, 8));
}

// ---- PNG ----

TEST_F(ExportWindowTest, DefaultPngIsPaethLevelNineWithoutTransparency) {
    const Bitmap b = gradientBitmap(33, 17);
    openBitmap(b);
    choose("format", 1);
    const QString saved = save(file("d.png"));
    const Bytes bytes = readBytes(saved);
    // Saving must not produce a file different from the one whose size is being shown.
    EXPECT_EQ(bytes, w->previewBytes());
    const PngFacts f = readPngFacts(bytes);
    EXPECT_EQ(f.colorType, 2);
    EXPECT_EQ(f.interlace, 0);
    EXPECT_FALSE(f.hasTrns);
    EXPECT_EQ(f.zlibLevelField, 3);
    // One entry for each of the 17 rows, each 4, the number PNG gives to Paeth. An encoder
    // choosing filters row by row would give a mixed list.
    EXPECT_EQ(f.filters, std::vector<int>(17, 4));
    // Qt and ImageMagick read the saved file independently, so a mistake shared by the program's
    // own encoder and decoder would still show.
    EXPECT_EQ(firstDifference(readWithQt(saved), b), "");
    const auto magick = readWithImageMagick(saved.toStdString());
    ASSERT_TRUE(magick);
    EXPECT_EQ(firstDifference(*magick, b), "");
}

TEST_F(ExportWindowTest, LevelZeroEncodesWithTheChosenFilterThenSwitchesToNone) {
    openBitmap(gradientBitmap(40, 12));
    choose("format", 1);
    // Choosing level 0 encodes once with the filter still selected, Paeth, and afterwards sets the
    // filter list to "Nenhum". The preview and the size shown therefore belong to a file whose 12
    // rows still have filter 4.
    choose("pngcompress", 0);
    PngFacts f = readPngFacts(w->previewBytes());
    EXPECT_EQ(f.firstBlockType, 0); // stored: level 0
    EXPECT_EQ(f.filters, std::vector<int>(12, 4));
    EXPECT_EQ(c<QComboBox>("pngtipo")->currentText(), QStringLiteral("Nenhum"));
    EXPECT_EQ(sizeText(), QStringLiteral("Tamanho: %1 bytes").arg(w->previewBytes().size()));
    // The next encoding uses filter None.
    const QString saved = save(file("zero"));
    EXPECT_EQ(saved, file("zero.png"));
    f = readPngFacts(readBytes(saved));
    EXPECT_EQ(f.filters, std::vector<int>(12, 0));
    EXPECT_EQ(f.firstBlockType, 0);
}

TEST_F(ExportWindowTest, PngTransparencyColourAndInterlace) {
    Bitmap b = gradientBitmap(16, 9);
    // Plants one pixel of a known colour, so the transparent colour picked below is certain to
    // occur in the picture.
    b.setPixel(3, 3, {10, 20, 30});
    openBitmap(b);
    choose("format", 1);
    screenshot("export-png.png");
    prompts.colors << QColor(10, 20, 30);
    QTest::mouseClick(c<QLabel>("pngcor"), Qt::LeftButton);
    idle();
    EXPECT_EQ(w->pngColor(), QColor(10, 20, 30));
    // Picking a colour alone does not make the file transparent; the tRNS chunk appears once
    // "pngtrans" is checked as well.
    EXPECT_FALSE(readPngFacts(w->previewBytes()).hasTrns); // the box is not checked
    toggle("pngtrans");
    EXPECT_TRUE(readPngFacts(w->previewBytes()).hasTrns);
    EXPECT_EQ(qAlpha(w->previewImage().pixel(3, 3)), 0); // the colour shows the background
    toggle("pngentre");
    EXPECT_EQ(readPngFacts(w->previewBytes()).interlace, 1);
    // A cancelled colour dialog changes nothing.
    QTest::mouseClick(c<QLabel>("pngcor"), Qt::LeftButton);
    EXPECT_EQ(w->pngColor(), QColor(10, 20, 30));
}

// ---- Bitmap depths ----

TEST_F(ExportWindowTest, EightBitGivesTheHalftoneTableAndSixteenBitTheMasks) {
    const Bitmap b = gradientBitmap(30, 10);
    openBitmap(b);
    choose("bmpformat", 3); // 8bit
    Bytes bmp = readBytes(save(file("eight.bmp")));
    // 14 bytes of file header, 40 of information header and 256 table entries of 4 bytes, with at
    // least some pixel data after them. The offsets read below are certain to exist once this
    // holds.
    ASSERT_GT(bmp.size(), 54u + 1024u);
    EXPECT_EQ(bmp[28], 8);
    // The table starts after the information header, whose own length is stored at offset 14, so
    // it is read instead of assumed. With 40 bytes, entry 7 lies at 14 + 40 + 28 = 82.
    const uint32_t header = le32(bmp, 14);
    for (size_t i = 0; i < 256; ++i) {
        const Rgb want = halftonePalette256()[i];
        const size_t at = 14 + header + 4 * i;
        // Table entries are stored blue, green, red and a spare byte, so the order is turned round
        // to build an Rgb.
        ASSERT_EQ((Rgb{bmp[at + 2], bmp[at + 1], bmp[at]}), want) << "entry " << i;
    }
    const QImage qt8(file("eight.bmp"));
    EXPECT_EQ(qt8.format(), QImage::Format_Indexed8);

    choose("bmpformat", 5); // 16bit
    bmp = readBytes(save(file("sixteen.bmp")));
    EXPECT_EQ(bmp[28], 16);
    EXPECT_EQ(le32(bmp, 30), 3u); // BI_BITFIELDS
    // The masks follow the 40-byte information header at 54, 58 and 62: 5 bits of red, 6 of green
    // and 5 of blue, which together fill the 16 bits.
    EXPECT_EQ(le32(bmp, 54), 0xF800u);
    EXPECT_EQ(le32(bmp, 58), 0x07E0u);
    EXPECT_EQ(le32(bmp, 62), 0x001Fu);
    EXPECT_FALSE(QImage(file("sixteen.bmp")).isNull());
}

// ---- GIF ----

TEST_F(ExportWindowTest, GifBoxesReachTheFile) {
    Bitmap b = gradientBitmap(20, 19).convertedTo(8);
    // Gives palette entry 7 the window's default transparent colour, yellow, and the next line
    // uses it for one pixel. The index found in the file can then be checked as 7 without picking
    // a colour first.
    b.palette()[7] = Rgb{255, 255, 0};
    b.setIndex(0, 0, 7);
    openBitmap(b);
    choose("format", 3);
    // Results go out through references because the gtest ASSERT macros need a function returning
    // void. A failed ASSERT ends this lambda alone.
    auto gifFacts = [&](const QString& path, bool& interlaced, int& transparent) {
        int err = 0;
        GifFileType* g = DGifOpenFileName(QFile::encodeName(path).constData(), &err);
        ASSERT_NE(g, nullptr);
        ASSERT_EQ(DGifSlurp(g), GIF_OK);
        interlaced = g->SavedImages[0].ImageDesc.Interlace;
        GraphicsControlBlock gcb{};
        // Neither a palette index nor NO_TRANSPARENT_COLOR, so a block that giflib left untouched
        // cannot pass for either answer.
        gcb.TransparentColor = -2;
        DGifSavedExtensionToGCB(g, 0, &gcb);
        transparent = gcb.TransparentColor;
        DGifCloseFile(g, &err);
    };
    // Both start opposite to what is expected of the plain file, so an early return from the
    // lambda cannot look like success.
    bool interlaced = true;
    int transparent = 0;
    gifFacts(save(file("plain.gif")), interlaced, transparent);
    EXPECT_FALSE(interlaced);
    EXPECT_EQ(transparent, NO_TRANSPARENT_COLOR); // "Transparente:" unchecked: the yellow stays opaque

    toggle("gifentre");
    toggle("giftrans");
    EXPECT_TRUE(c<QLabel>("gifcor")->isVisible());
    screenshot("export-gif.png");
    gifFacts(save(file("both.gif")), interlaced, transparent);
    EXPECT_TRUE(interlaced);
    EXPECT_EQ(transparent, 7);
    const auto magick = readWithImageMagick(file("both.gif").toStdString());
    ASSERT_TRUE(magick);
    EXPECT_EQ(firstDifference(*magick, b), "");
    EXPECT_EQ(sizeText(), QStringLiteral("Tamanho: %1 bytes").arg(QFileInfo(file("both.gif")).size()));
}

TEST_F(ExportWindowTest, ScreenColourPickingRunsUntilAReleaseOverThePreview) {
    openBitmap(gradientBitmap(50, 40));
    choose("format", 3);
    toggle("giftrans");
    QPoint asked;
    w->setScreenColorReader([&](QPoint p) -> std::optional<QColor> {
        asked = p;
        return QColor(12, 34, 56);
    });
    // The click on the colour box starts an encoding at once, before a colour has been picked, so
    // the size has to come out unchanged.
    const int before = int(w->previewBytes().size());
    QTest::mouseClick(c<QLabel>("gifcor"), Qt::LeftButton);
    idle();
    EXPECT_EQ(int(w->previewBytes().size()), before); // encoded with the colour before picking
    // The colour is taken by a repeating timer and not by the click itself, hence the wait.
    TAVORN_WAIT_FOR(w->gifColor() == QColor(12, 34, 56), 2000);
    auto* img = c<QWidget>("img");
    QTest::mouseClick(img, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_FALSE(c<QTimer>("pegacor")->isActive());
    // From now on a tick of the timer would bring a different colour, so an unchanged colour after
    // the pause proves that reading has stopped and did not merely repeat the same value.
    w->setScreenColorReader([](QPoint) -> std::optional<QColor> { return QColor(1, 1, 1); });
    QTest::qWait(300);
    EXPECT_EQ(w->gifColor(), QColor(12, 34, 56)); // picking has stopped
}

TEST_F(ExportWindowTest, TheRealScreenPixelUnderThePointer) {
    QWidget patch;
    // A window of one flat colour, frameless and kept on top, so whatever pixel is read inside it
    // has a known value whatever lies behind.
    patch.setWindowFlags(Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    patch.setAutoFillBackground(true);
    QPalette pal = patch.palette();
    pal.setColor(QPalette::Window, QColor(200, 30, 90));
    patch.setPalette(pal);
    patch.setGeometry(0, 0, 60, 60);
    openBitmap(gradientBitmap(50, 40));
    choose("format", 3);
    toggle("giftrans");
    // Shown after the export window, and waited for, so that it is really on the screen before a
    // pixel is read.
    patch.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&patch));
    // The pointer is placed before picking starts. The click on the colour box is sent as an event
    // to the widget and leaves the real pointer over the patch.
    QCursor::setPos(patch.mapToGlobal(QPoint(30, 30)));
    QTest::mouseClick(c<QLabel>("gifcor"), Qt::LeftButton);
    TAVORN_WAIT_FOR(w->gifColor() == QColor(200, 30, 90), 5000);
    // Ends the picking with a release over the preview, so that the timer is not left reading the
    // screen.
    QTest::mouseClick(c<QWidget>("img"), Qt::LeftButton, {}, QPoint(5, 5));
}

// ---- WebP and AVIF ----

TEST_F(ExportWindowTest, WebpQualityAndLosslessReachTheSizeAndTheFileSaved) {
    if (!haveProgram("dwebp")) GTEST_SKIP() << "dwebp (webp) missing";
    const Bitmap b = smoothPicture(160, 100);
    openBitmap(b);
    choose("format", 4);
    auto* quality = c<QSpinBox>("webpqualidade");
    EXPECT_EQ(quality->value(), 80);
    EXPECT_EQ(quality->minimum(), 0);
    EXPECT_EQ(quality->maximum(), 100);
    EXPECT_FALSE(c<QCheckBox>("webpsemperdas")->isChecked());
    EXPECT_EQ(c<QCheckBox>("webpsemperdas")->text(), QStringLiteral("Sem perdas"));
    ASSERT_EQ(w->previewFormat(), ExportFormat::WebP);
    const QString at80 = sizeText();
    EXPECT_EQ(at80, QStringLiteral("Tamanho: %1 bytes").arg(w->previewBytes().size()));
    screenshot("export-webp.png");

    // A quality typed and confirmed with Enter: a new size, from the worker.
    quality->setFocus();
    QTest::keyClick(quality, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(quality, QStringLiteral("5"));
    QTest::keyClick(quality, Qt::Key_Return);
    EXPECT_TRUE(w->isVisible());
    // Confirming a typed value may take effect after the key has been handled, so it is polled
    // for. idle() on its own could return before an encoding had even started.
    QTRY_COMPARE_WITH_TIMEOUT(quality->value(), 5, 5000);
    idle();
    EXPECT_NE(sizeText(), at80);
    EXPECT_EQ(sizeText(), QStringLiteral("Tamanho: %1 bytes").arg(w->previewBytes().size()));
    const QString low = save(file("baixa.jpg"));
    EXPECT_EQ(low, file("baixa.webp"));
    EXPECT_EQ(prompts.filtersSeen.last(), QStringLiteral("Imagem WebP|*.webp"));
    EXPECT_EQ(sizeText(), QStringLiteral("Tamanho: %1 bytes").arg(QFileInfo(low).size()));
    // dwebp writes a PPM to its standard output, which gives a decoder separate from the one
    // behind the preview.
    const auto lowTheirs = readWith({"dwebp", "-quiet", low.toStdString(), "-ppm", "-o", "-"});
    ASSERT_TRUE(lowTheirs);
    // The preview shows the loss: the picture the file decodes to.
    EXPECT_EQ(firstDifference(fromQImage(w->previewImage()), *lowTheirs), "");

    // An arrow step encodes at once.
    QTest::keyClick(quality, Qt::Key_Up);
    EXPECT_EQ(quality->value(), 6);
    idle();
    // One step of quality has to change the decoded picture too, not just the number in the box.
    const auto stepped = decodeWebp(w->previewBytes()).bitmap;
    EXPECT_FALSE(stepped == *lowTheirs);

    // "Sem perdas": every pixel kept, the quality box greyed meanwhile.
    toggle("webpsemperdas");
    EXPECT_FALSE(quality->isEnabled());
    const QString exact = save(file("exata"));
    EXPECT_EQ(exact, file("exata.webp"));
    EXPECT_EQ(readBytes(exact), w->previewBytes());
    const auto exactTheirs = readWith({"dwebp", "-quiet", exact.toStdString(), "-ppm", "-o", "-"});
    ASSERT_TRUE(exactTheirs);
    // Equality with the original is asked for here, where the lossy file is compared with what
    // another decoder makes of it.
    EXPECT_EQ(firstDifference(*exactTheirs, b), "");
    EXPECT_GT(meanDifference(*lowTheirs, b), 0.0); // while the low quality did lose something
    toggle("webpsemperdas");
    EXPECT_TRUE(quality->isEnabled());
}

TEST_F(ExportWindowTest, AvifQualityReachesTheSizeAndTheFileSaved) {
    if (!haveProgram("avifdec")) GTEST_SKIP() << "avifdec (libavif-bin) missing";
    const Bitmap b = smoothPicture(96, 64);
    openBitmap(b);
    choose("format", 5);
    auto* quality = c<QSpinBox>("avifqualidade");
    EXPECT_EQ(quality->value(), 60);
    const QString at60 = sizeText();
    quality->setFocus();
    QTest::keyClick(quality, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(quality, QStringLiteral("95"));
    // Typing 95 alone is not taken as the final value; leaving the box confirms it, as Enter does
    // for the WebP quality.
    QTest::keyClick(quality, Qt::Key_Tab); // leaving the box confirms it too
    QTRY_COMPARE_WITH_TIMEOUT(quality->value(), 95, 5000);
    idle();
    EXPECT_NE(sizeText(), at60);
    const QString saved = save(file("foto.png"));
    EXPECT_EQ(saved, file("foto.avif"));
    EXPECT_EQ(prompts.filtersSeen.last(), QStringLiteral("Imagem Avif|*.avif"));
    EXPECT_EQ(readBytes(saved), w->previewBytes());
    EXPECT_EQ(sizeText(), QStringLiteral("Tamanho: %1 bytes").arg(QFileInfo(saved).size()));
    const std::string png = dir.file("lida.png");
    // The file is decoded by avifdec into an 8-bit PNG and then read by ImageMagick, so none of
    // the program's own AVIF code takes part in the check.
    ASSERT_EQ(runProgram({"avifdec", "-d", "8", saved.toStdString(), png}), 0);
    const auto theirs = readWithImageMagick(png);
    ASSERT_TRUE(theirs);
    // The dimensions are asserted first, because a mean difference has meaning only between
    // pictures of equal size.
    ASSERT_EQ(theirs->width(), 96);
    ASSERT_EQ(theirs->height(), 64);
    // Quality 95 is still lossy, so closeness is asked for and not equality.
    EXPECT_LT(meanDifference(*theirs, b), 3.0);
}

// ---- saving ----

TEST_F(ExportWindowTest, SaveReplacesTheExtensionAndWritesTheSizeShown) {
    const Bitmap b = gradientBitmap(41, 23);
    openBitmap(b);
    choose("format", 1);
    // The extension always follows the chosen format: ".jpg" is replaced by ".png", a name without
    // one gains it, and after changing to Pcx even an existing "foto.png" typed in leads to
    // "foto.pcx".
    EXPECT_EQ(save(file("foto.jpg")), file("foto.png"));
    EXPECT_EQ(prompts.filtersSeen.last(), QStringLiteral("Imagem Png|*.png"));
    EXPECT_EQ(save(file("semponto")), file("semponto.png"));
    EXPECT_EQ(sizeText(), QStringLiteral("Tamanho: %1 bytes").arg(QFileInfo(file("semponto.png")).size()));
    EXPECT_EQ(readBytes(file("semponto.png")), w->previewBytes());
    choose("format", 2);
    EXPECT_EQ(save(file("foto.png")), file("foto.pcx"));
    EXPECT_EQ(sizeText(), QStringLiteral("Tamanho: %1 bytes").arg(QFileInfo(file("foto.pcx")).size()));
    const auto magick = readWithImageMagick(file("foto.pcx").toStdString());
    ASSERT_TRUE(magick);
    EXPECT_EQ(firstDifference(*magick, b), "");
    // A cancelled dialog writes nothing.
    const int before = int(std::distance(std::filesystem::directory_iterator(dir.path()), {}));
    EXPECT_EQ(save(QString()), QString());
    EXPECT_EQ(int(std::distance(std::filesystem::directory_iterator(dir.path()), {})), before);
}

TEST_F(ExportWindowTest, AnotherExistingFileIsNotReplacedUnasked) {
    openBitmap(gradientBitmap(8, 8));
    writeFile(dir.file("x.bmp"), Bytes{'k', 'e', 'e', 'p'});
    // The name typed is "x.jpg", which does not exist; the file in danger is "x.bmp", the name
    // after the extension is replaced. The question therefore has to be asked about the final
    // name.
    prompts.answers << Prompts::Answer::No;
    EXPECT_EQ(save(file("x.jpg")), QString());
    EXPECT_EQ(readBytes(file("x.bmp")), (Bytes{'k', 'e', 'e', 'p'}));
    prompts.answers << Prompts::Answer::Yes;
    EXPECT_EQ(save(file("x.jpg")), file("x.bmp"));
    EXPECT_EQ(readBytes(file("x.bmp")), w->previewBytes());
}

TEST_F(ExportWindowTest, SavingOntoAnExistingFileAsksFirst) {
    const Bitmap b = gradientBitmap(9, 7);
    openBitmap(b);
    choose("bmpformat", 6); // 24bit
    const Bytes old{'k', 'e', 'e', 'p'};
    writeFile(dir.file("x.bmp"), old);
    const QString question = QStringLiteral("%1 já existe.\rDeseja substituí-lo?").arg(file("x.bmp"));

    prompts.answers << Prompts::Answer::No;
    EXPECT_EQ(save(file("x.bmp")), QString());
    EXPECT_EQ(prompts.messages, QStringList{question});
    EXPECT_EQ(readBytes(file("x.bmp")), old);
    EXPECT_TRUE(w->isVisible());

    // Cleared so that the second save is compared with a single question, not with the one already
    // asked.
    prompts.messages.clear();
    prompts.answers << Prompts::Answer::Yes;
    EXPECT_EQ(save(file("x.bmp")), file("x.bmp"));
    EXPECT_EQ(prompts.messages, QStringList{question});
    EXPECT_EQ(readBytes(file("x.bmp")), w->previewBytes());
    EXPECT_EQ(readWithQt(file("x.bmp")), b);

    // A name that is free is written without a question.
    prompts.messages.clear();
    EXPECT_EQ(save(file("y.bmp")), file("y.bmp"));
    EXPECT_TRUE(prompts.messages.isEmpty());
}

TEST_F(ExportWindowTest, AFailedSaveIsToldAndTheWindowStaysOpen) {
    openBitmap(gradientBitmap(8, 8));
    // The folder does not exist, so opening the target fails. The message has to name the full
    // path, and the preview has to remain so that another place can be tried.
    const QString target = file("no/such/folder/x.bmp");
    EXPECT_EQ(save(target), QString());
    ASSERT_EQ(prompts.messages.size(), 1);
    EXPECT_EQ(prompts.messages[0], QStringLiteral("Não foi possível salvar a imagem\r%1").arg(target));
    EXPECT_TRUE(w->isVisible());
    EXPECT_TRUE(w->previewFormat().has_value());
    // A folder that cannot be written keeps the file that is there.
    std::filesystem::create_directories(dir.path() / "ro");
    writeFile(dir.file("ro/x.bmp"), Bytes{'o', 'l', 'd'});
    std::filesystem::permissions(dir.path() / "ro", std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
    prompts.answers << Prompts::Answer::Yes;
    save(file("ro/x.bmp"));
    // Write permission returns before anything is checked, so that the temporary folder can be
    // removed whatever the outcome.
    std::filesystem::permissions(dir.path() / "ro", std::filesystem::perms::owner_all);
    if (::geteuid() != 0) { // root writes anywhere
        EXPECT_EQ(prompts.messages.size(), 2);
        EXPECT_EQ(readBytes(file("ro/x.bmp")), (Bytes{'o', 'l', 'd'}));
    }
}

// A write that fails halfway (the file-size limit reached, as on a full disk)
// is told and leaves the file that was there, with no half file beside it.
TEST_F(ExportWindowTest, AWriteCutOffHalfwayKeepsTheOldFile) {
    // 64 rows of 192 bytes and 54 of headers make 12342 bytes, about three times the limit set
    // below, so the write starts well and is cut off partway.
    openBitmap(gradientBitmap(64, 64));
    choose("bmpformat", 6); // 24bit: some 12 KB
    const Bytes old{'o', 'l', 'd'};
    writeFile(dir.file("x.bmp"), old);
    prompts.answers << Prompts::Answer::Yes;
    {
        // The limit lasts for this block alone, so nothing after it is affected.
        FileSizeLimit limit(4096);
        EXPECT_EQ(save(file("x.bmp")), QString());
    }
    ASSERT_EQ(prompts.messages.size(), 2); // the question, then the failure
    EXPECT_EQ(prompts.messages[1], QStringLiteral("Não foi possível salvar a imagem\r%1").arg(file("x.bmp")));
    EXPECT_EQ(readBytes(file("x.bmp")), old);
    // One entry in the folder means that the old file is all there is, with no partly written or
    // temporary file left over.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
}

// A failing encoder is told, keeps the earlier preview and its size, and
// "&Salvar" then writes that preview's kind.
TEST_F(ExportWindowTest, AFailedEncodingKeepsTheEarlierPreview) {
    // Fails for two formats and passes the others to the ordinary encoder, so an earlier good
    // preview exists to fall back on and both kinds of message can be seen.
    w->setEncoder([](const Bitmap& b, ExportFormat f, const ExportOptions& o) -> ExportResult {
        if (f == ExportFormat::Gif || f == ExportFormat::Png) throw PictureError("sem memória");
        return encodeExportForPreview(b, f, o);
    });
    openBitmap(gradientBitmap(12, 9));
    const Bytes bmp = w->previewBytes();
    const QString size = sizeText();
    choose("format", 1);
    ASSERT_EQ(prompts.messages.size(), 1);
    EXPECT_EQ(prompts.messages.takeFirst(), QStringLiteral("Não foi possível converter a imagem\rsem memória"));
    // The way from Png to Gif passes Pcx, which would encode successfully. The preview is expected
    // to stay Bitmap, so this also relies on the overtaken Pcx request never reaching it.
    choose("format", 3);
    ASSERT_EQ(prompts.messages.size(), 1);
    // A failed Gif has a fixed message of its own, without the text carried by the exception that
    // the Png message shows.
    EXPECT_EQ(prompts.messages.takeFirst(), QStringLiteral("Erro ao assimilar gif"));
    EXPECT_TRUE(w->isVisible());
    EXPECT_EQ(w->previewFormat(), ExportFormat::Bitmap);
    EXPECT_EQ(w->previewBytes(), bmp);
    EXPECT_EQ(sizeText(), size);
    EXPECT_EQ(save(file("kept.gif")), file("kept.bmp")); // "&Salvar" re-encodes, fails again, writes the bitmap
    // The encoding repeated by saving fails once more and adds its message, which is dropped here.
    prompts.messages.clear();
    EXPECT_EQ(prompts.filtersSeen.last(), QStringLiteral("Bitmap|*.bmp"));
    EXPECT_EQ(readBytes(file("kept.bmp")), bmp);

    // Failing at the first encoding of a showing leaves no preview: "&Salvar" does nothing.
    w->close();
    // The format list still stands at Gif after closing, so the very first encoding of this
    // showing fails and there is nothing earlier to keep.
    openBitmap(gradientBitmap(12, 9));
    EXPECT_FALSE(w->previewFormat());
    const int dialogs = int(prompts.filtersSeen.size());
    EXPECT_EQ(save(file("none.gif")), QString());
    // Without a preview the file dialog is not even opened, so the count of filters seen stays the
    // same.
    EXPECT_EQ(int(prompts.filtersSeen.size()), dialogs);
}

// ---- read by a screen reader ----

TEST_F(ExportWindowTest, EveryOperableControlHasItsOwnRoleAndName) {
    openBitmap(gradientBitmap(8, 8));
    const std::vector<AccessibleControl> all = operableControls(w.get());
    // The colour boxes are clicked like buttons and say which colour they hold.
    const AccessibleControl png = accessibleOf(c<QLabel>("pngcor"));
    const AccessibleControl gif = accessibleOf(c<QLabel>("gifcor"));
    EXPECT_EQ(png.role, QAccessible::Button);
    EXPECT_EQ(png.name, QStringLiteral("Cor transparente do PNG"));
    EXPECT_EQ(gif.role, QAccessible::Button);
    EXPECT_EQ(gif.name, QStringLiteral("Cor transparente do GIF"));
    QStringList seen;
    for (const AccessibleControl& a : all) {
        const QString entry = QStringLiteral("%1 (%2) \"%3\"").arg(a.objectName).arg(int(a.role)).arg(a.name);
        seen << entry;
        EXPECT_FALSE(a.name.trimmed().isEmpty()) << entry.toStdString();
        // Two controls may share a name if their roles differ, as a label and a button might; with
        // the same role a listener could not tell them apart. Comparing addresses skips the
        // control itself.
        for (const AccessibleControl& other : all)
            if (&other != &a && other.role == a.role) {
                EXPECT_NE(other.name, a.name) << entry.toStdString();
            }
    }
    // Makes sure these controls were found at all. The loop above would pass without a word if one
    // of them were missing from the list.
    for (const char* name :
         {"pngcor", "gifcor", "brilho", "darke", "SpeedButton1", "format", "webpqualidade", "webpsemperdas", "avifqualidade"})
        EXPECT_TRUE(std::any_of(all.begin(), all.end(), [&](const auto& a) { return a.objectName == name; }))
            << name << " not among " << seen.join(QStringLiteral(", ")).toStdString();
    choose("format", 1);
    saveShot(w.get(), "export-png-panel.png");
    choose("format", 3);
    toggle("giftrans");
    saveShot(w.get(), "export-gif-panel.png");
}

// ---- closing ----

TEST_F(ExportWindowTest, ClosingEmptiesThePreviewAndEfeitosOpensTheEffectsWindow) {
    int mainRaised = 0, effects = 0;
    w->setBringMainToFront([&] { ++mainRaised; });
    w->setEffects([&] {
        // The callback runs during the click, so this checks the order: the window is hidden
        // before the effects window is asked for.
        EXPECT_FALSE(w->isVisible()); // closed first
        ++effects;
    });
    openBitmap(gradientBitmap(8, 8));
    click("fechar");
    EXPECT_FALSE(w->isVisible());
    EXPECT_EQ(mainRaised, 1);
    EXPECT_FALSE(w->previewFormat());
    // Closing drops the preview and the working picture, so both getters must be ready to answer
    // with nothing until the next showing.
    EXPECT_EQ(w->workingPicture(), nullptr);
    openBitmap(gradientBitmap(8, 8));
    QTest::mouseClick(c<QLabel>("JvImage1"), Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_FALSE(w->isVisible());
    EXPECT_EQ(mainRaised, 2);
    openBitmap(gradientBitmap(8, 8));
    click("SpeedButton2");
    EXPECT_EQ(effects, 1);
    EXPECT_FALSE(w->isVisible());
}

// ---- opened from the main window ----

class ExportFromMainWindow : public ::testing::Test {
protected:
    // Starts the program with its paths pointed into the temporary folder and with fixed settings
    // and prompts, so a run touches nothing of the user's and waits for no one. Settings and
    // prompts are passed as pointers; they are declared before the windows and therefore outlive
    // them.
    void SetUp() override {
        settings.values.oani = false;
        StartupOptions o;
        o.executablePath = dir.file("tavorn-image");
        o.programFolder = dir.path().string() + "/";
        o.systemTempFolder = dir.path().string() + "/";
        o.settings = &settings;
        o.prompts = &prompts;
        o.registryFile = dir.file("registry.ini");
        o.sendToFolder = dir.file("applications");
        windows = startProgram(o);
        ASSERT_TRUE(windows.mainWindow && windows.exportWindow);
    }
    // Runs a menu entry or button that opens the modal window; `look` runs
    // inside it once the first encoding is shown, then the window is closed.
    void openWith(const std::function<void()>& command, const std::function<void(ExportWindow&)>& look) {
        ExportWindow& p = *windows.exportWindow;
        bool looked = false;
        // command() does not return while the modal window is open, so the inspection is queued
        // beforehand and runs inside the window's own event loop. Closing the window at its end is
        // what lets command() return. The locals captured by reference stay alive meanwhile.
        QTimer::singleShot(0, &p, [&] {
            // A window that never appears is recorded without leaving the lambda, so close() is
            // still reached and the modal loop can end.
            if (!QTest::qWaitFor([&] { return p.isVisible() && !p.encoding(); }, 30000)) ADD_FAILURE() << "not shown";
            look(p);
            looked = true;
            p.close();
        });
        command();
        // Fails when the command returned without an event loop having run, which is the sign that
        // no window was opened.
        EXPECT_TRUE(looked);
    }
    void trigger(const char* action) { tavorn::test::child<QAction>(windows.mainWindow, QString::fromLatin1(action))->trigger(); }

    TempDir dir;
    FixedSettings settings;
    ScriptedPrompts prompts;
    ProgramWindows windows;
};

TEST_F(ExportFromMainWindow, MenuEntriesPreselectTheirFormatAndExportKeepsTheLast) {
    const std::string path = dir.file("pic.bmp");
    writeFile(path, encodeBmp(gradientBitmap(30, 20)));
    windows.mainWindow->LoadPicture(QString::fromStdString(path));
    auto visiblePanels = [](ExportWindow& p) {
        QStringList names;
        for (const char* n : {"Pbmp", "Ppng", "PPcx", "PGif", "PWebp", "PAvif"})
            if (auto* panel = findControl<QFrame>(&p, QString::fromLatin1(n)); panel && panel->isVisible())
                names << QString::fromLatin1(n);
        return names;
    };
    openWith([&] { trigger("Png1"); }, [&](ExportWindow& p) {
        EXPECT_EQ(visiblePanels(p), QStringList{QStringLiteral("Ppng")});
        EXPECT_EQ(p.previewFormat(), ExportFormat::Png);
        EXPECT_EQ(firstDifference(decodePng(p.previewBytes()).bitmap, gradientBitmap(30, 20)), "");
    });
    // This has to follow the Png entry directly: "exportar1" names no format itself, and the Png
    // panel proves that the last one was kept.
    openWith([&] { trigger("exportar1"); }, [&](ExportWindow& p) {
        EXPECT_EQ(visiblePanels(p), QStringList{QStringLiteral("Ppng")});
    });
    openWith([&] { trigger("Gif1"); }, [&](ExportWindow& p) {
        EXPECT_EQ(visiblePanels(p), QStringList{QStringLiteral("PGif")});
        EXPECT_EQ(p.previewFormat(), ExportFormat::Gif);
    });
    openWith([&] { trigger("Pcx1"); }, [&](ExportWindow& p) { EXPECT_EQ(p.previewFormat(), ExportFormat::Pcx); });
}

TEST_F(ExportFromMainWindow, NothingOpensWithoutAPicture) {
    bool shown = false;
    // Queued before the trigger for two outcomes. If a window did open, this runs inside its modal
    // loop, notes it and closes it, so the test fails instead of hanging.
    QTimer::singleShot(0, windows.exportWindow.get(), [&] {
        shown = windows.exportWindow->isVisible();
        windows.exportWindow->close();
    });
    trigger("exportar1");
    // When nothing opens, the queued call runs here, while the variable it refers to still exists.
    QTest::qWait(10);
    EXPECT_FALSE(shown);
    EXPECT_FALSE(windows.exportWindow->isVisible());
}

} // namespace
} // namespace tavorn::test
