// The picture-open dialog: its preview pane and its filter; the open dialog that takes any name.

#include "picture/codecs.h"
#include "picture/palette.h"
#include "picture/picture.h"
#include "picture/reduce.h"
#include "platform/picture_preview.h"
#include "platform/qtpicture.h"
#include "platform/prompts.h"
#include "support/exif_fixtures.h"
#include "support/screenshot.h"
#include "support/test_support.h"
#include "support/wait_for.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QImageReader>
#include <QFileSystemModel>
#include <QLabel>
#include <QListView>
#include <QPushButton>
#include <QTest>
#include <QComboBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QTreeView>
#include <QTimer>
#include <gtest/gtest.h>

#include <filesystem>

#include <sys/stat.h>
#include <functional>


namespace tavorn::test {
namespace {

// Names and pattern lists alternate between bars. The lists end in a stray semicolon and some
// names already show a pattern in brackets; the filter tests below depend on both.
const QString kAbreFilter = QStringLiteral(
    "Todos os tipos |*.bmp;*.jpg;*.png;*.gif;*.pcx;|Jpeg (*.jpg)|*.jpg;*.jpeg;|Bitmaps (*.bmp)|*.bmp;|"
    "Gif (estático)|*.gif;|Png (*.png)|*.png;|Pcx|*.pcx;");

// Left half red, right half blue: a swapped channel or a mirrored decode shows.
Bitmap twoHalves(int w, int h) {
    Bitmap bmp(w, h, 24);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) bmp.setPixel(x, y, x < w / 2 ? Rgb{220, 20, 20} : Rgb{20, 20, 220});
    return bmp;
}

QString write(const TempDir& dir, const std::string& name, const Bytes& data) {
    writeFile(dir.file(name), data);
    return QString::fromStdString(dir.file(name));
}

// Takes the byte count from the file on disk, so the file must be written before this is called.
QString expectedCaption(const QString& path, int w, int h) {
    const auto bytes = std::filesystem::file_size(path.toStdString());
    return QStringLiteral("%1 x %2 — %3 bytes").arg(w).arg(h).arg(QString::fromStdString(FormatThousands(bytes)));
}

// Loose limits around the drawn 220 and 20, leaving room for JPEG loss, the GIF palette and
// scaling.
bool reddish(QRgb c) { return qRed(c) > 150 && qBlue(c) < 90; }
bool bluish(QRgb c) { return qBlue(c) > 150 && qRed(c) < 90; }

struct Fixture {
    const char* name;
    int w, h;
    int boxW, boxH; // what the pane must show
};

class PreviewTest : public ::testing::TestWithParam<Fixture> {};

// Encodes the two halves in the format the name's extension asks for, shows the file in the pane
// and compares the scaled size, the caption with the original size, and one colour from each half.
TEST_P(PreviewTest, ShowsTheScaledPictureAndItsSizes) {
    const Fixture f = GetParam();
    TempDir dir;
    const Bitmap bmp = twoHalves(f.w, f.h);
    // In lower case, so upper.JPEG is handled as "jpeg" and, like "jpg", falls through to the last
    // branch.
    const std::string ext = lowerExtension(f.name);
    Bytes data;
    if (ext == "bmp") data = encodeBmp(bmp);
    else if (ext == "pcx") data = encodePcx(bmp);
    else if (ext == "png") data = encodePng(bmp, PngOptions{});
    else if (ext == "gif") data = encodeGif(bmp.convertedTo(8, &halftonePalette256()), Rgb{255, 255, 0});
    else {
        JpegOptions o;
        o.quality = 90;
        o.progressive = false;
        data = encodeJpeg(bmp, o);
    }
    const QString path = write(dir, f.name, data);

    PicturePreview pane;
    pane.show();
    pane.showFile(path);
    // On failure the label's text is printed, since that is where the pane says a preview is
    // unavailable.
    ASSERT_FALSE(pane.picture()->pixmap().isNull()) << pane.picture()->text().toStdString();
    const QImage shown = pane.picture()->pixmap().toImage();
    EXPECT_EQ(shown.size(), QSize(f.boxW, f.boxH));
    EXPECT_EQ(pane.caption()->text(), expectedCaption(path, f.w, f.h));
    // Sampled in the middle of each half, away from the edge where scaling mixes the colours: for
    // a 200x50 image the points are (50, 25) and (150, 25).
    EXPECT_TRUE(reddish(shown.pixel(shown.width() / 4, shown.height() / 2))) << std::hex << shown.pixel(0, 0);
    EXPECT_TRUE(bluish(shown.pixel(shown.width() * 3 / 4, shown.height() / 2)));
}

// The expected boxes fit within 200x200 with the proportions kept: 1600x1200 is divided by 8 to
// 200x150, and 300x600 by 3 to 100x200. A picture already smaller than that keeps its size.
INSTANTIATE_TEST_SUITE_P(Kinds, PreviewTest,
                         ::testing::Values(Fixture{"small.bmp", 64, 48, 64, 48},          // not blown up
                                           Fixture{"wide.bmp", 800, 200, 200, 50},
                                           Fixture{"tall.pcx", 300, 600, 100, 200},      // our own loader
                                           Fixture{"photo.jpg", 1600, 1200, 200, 150},   // reduced decode
                                           Fixture{"upper.JPEG", 400, 400, 200, 200},
                                           Fixture{"anim.gif", 500, 250, 200, 100},
                                           Fixture{"plain.png", 250, 500, 100, 200}),
                         [](const auto& info) {
                             // GoogleTest takes only letters, digits and underscores in these
                             // names, so small.bmp becomes small_bmp.
                             std::string n = info.param.name;
                             for (char& c : n)
                                 if (c == '.') c = '_';
                             return n;
                         });

TEST(PicturePreview, BrokenFilesSayPreviewUnavailable) {
    TempDir dir;
    Bytes pcxHeader = encodePcx(twoHalves(40, 40));
    pcxHeader.resize(70); // header only, no pixel data
    Bytes jpegHalf = encodeJpeg(twoHalves(64, 64), JpegOptions{});
    jpegHalf.resize(20); // markers cut before the frame header
    const std::pair<const char*, Bytes> cases[] = {
        {"noise.jpg", Bytes(500, 0x5a)}, {"noise.pcx", Bytes(500, 0x0a)},
        {"cut.pcx", pcxHeader},          {"cut.jpg", jpegHalf},
        {"empty.png", Bytes{}},          {"noise.bmp", Bytes{'B', 'M', 1, 2, 3}},
        {"icon.ico", Bytes(100, 0)},     {"notes.txt", Bytes{'o', 'i'}},
    };
    // One pane serves all the cases, so it must also stay usable after each failure.
    PicturePreview pane;
    for (const auto& [name, data] : cases) {
        SCOPED_TRACE(name);
        const QString path = write(dir, name, data);
        // The decoders' failures must end inside the pane; an exception let out here would reach
        // Qt's event handling in the real dialog.
        EXPECT_NO_THROW(pane.showFile(path));
        EXPECT_EQ(pane.picture()->text(), PicturePreview::kUnavailable);
        EXPECT_TRUE(pane.picture()->pixmap().isNull());
        EXPECT_TRUE(pane.caption()->text().isEmpty());
    }
    // A folder, a FIFO named like a picture (never opened: opening it would wait
    // for a writer) or nothing highlighted clears the pane.
    ASSERT_EQ(::mkfifo(dir.file("fila.jpg").c_str(), 0600), 0);
    // The last broken file left its message in the pane, so empty text here shows that it was
    // really cleared.
    pane.showFile(QString::fromStdString(dir.file("fila.jpg")));
    EXPECT_TRUE(pane.picture()->text().isEmpty());
    // The loader is asked directly too, since it can be called without the pane's own handling
    // around it.
    EXPECT_TRUE(LoadPreviewImage(QString::fromStdString(dir.file("fila.jpg")), QSize(100, 100)).image.isNull());
    pane.showFile(QString::fromStdString(dir.path().string()));
    EXPECT_TRUE(pane.picture()->text().isEmpty());
    pane.showFile({});
    EXPECT_TRUE(pane.picture()->text().isEmpty());
}

// Compares the centres of the 3 by 2 blocks with the colours they should have; an empty result
// means they all match. The scale says how many times smaller the shown image is: 1 for full size,
// 2 for half.
std::string blocksMissing(const QImage& shown, int scale) {
    return blockCentresDiffer(
        [&](int x, int y) {
            const QRgb c = shown.pixel(x, y);
            return Rgb{uint8_t(qRed(c)), uint8_t(qGreen(c)), uint8_t(qBlue(c))};
        },
        3, 2, scale);
}

// Stores the same upright picture in each of the eight EXIF orientations. Both the loader and the
// pane must give back the upright one.
TEST(PicturePreview, TurnedPhotosShowUprightWithTheirUprightSize) {
    TempDir dir;
    // Three blocks by two, so a quarter turn left undone shows in the size and a wrong mirror in
    // the colours.
    const Bitmap upright = blockPicture(3, 2); // 48x32
    JpegOptions opt;
    opt.quality = 100;
    for (int o = 1; o <= 8; ++o) {
        SCOPED_TRACE(o);
        const QString path = write(dir, "o" + std::to_string(o) + ".jpg",
                                   withExif(encodeJpeg(storedPixels(upright, o), opt), exifBlock(o, o % 2 == 0)));
        // Asked for half the size: Qt decodes the stored picture reduced, and it is turned after.
        const PreviewImage half = LoadPreviewImage(path, QSize(24, 24));
        ASSERT_FALSE(half.image.isNull());
        // size is that of the whole picture after turning, and image.size() that of the reduced
        // copy. For orientations 5 to 8 the stored picture is 32x48, so both must have width and
        // height swapped.
        EXPECT_EQ(half.size, QSize(48, 32));
        EXPECT_EQ(half.image.size(), QSize(24, 16));
        EXPECT_EQ(blocksMissing(half.image, 2), "");
        PicturePreview pane;
        pane.show();
        pane.showFile(path);
        ASSERT_FALSE(pane.picture()->pixmap().isNull());
        EXPECT_EQ(pane.caption()->text(), expectedCaption(path, 48, 32));
        // 48x32 fits the pane without reduction, hence scale 1.
        EXPECT_EQ(blocksMissing(pane.picture()->pixmap().toImage(), 1), "");
        if (o == 6) saveShot(&pane, "preview-orientation-6.png");
    }
}

TEST(QtPicture, OrientedUprightTurnsAsTheDecoderDoes) {
    // Uneven sides and random pixels: no turn or mirror of this picture looks like another, so a
    // wrong one cannot pass.
    const Bitmap upright = randomBitmap(5, 3, 11);
    for (int o = 1; o <= 8; ++o) {
        SCOPED_TRACE(o);
        const QImage turned = orientedUpright(toQImage(storedPixels(upright, o)), o);
        EXPECT_EQ(firstDifference(fromQImage(turned), upright), "");
    }
}

// The screen's reductions all come from the core's reducer, whatever the
// image's format; an opaque picture gives the same pixels in each.
TEST(QtPicture, ReducedImageIsTheCoresReductionInEveryFormat) {
    // 97x61 does not divide evenly into 13x9, so source pixels straddle the target's edges and any
    // difference in weighting or rounding shows.
    const Bitmap src = randomBitmap(97, 61, 3);
    const Bitmap want = reducedRgb24(src, 13, 9);
    // The other formats are converted from this one opaque copy, so they all start from the same
    // colours.
    const QImage rgb = toQImage(src).convertToFormat(QImage::Format_RGB888);
    for (QImage::Format f : {QImage::Format_RGB888, QImage::Format_RGB32, QImage::Format_ARGB32,
                             QImage::Format_ARGB32_Premultiplied, QImage::Format_RGBA8888, QImage::Format_RGB16}) {
        const QImage in = rgb.convertToFormat(f);
        const QImage out = reducedImage(in, QSize(13, 9));
        ASSERT_EQ(out.size(), QSize(13, 9)) << f;
        if (f == QImage::Format_RGB16) continue; // fewer bits a colour: the size is what counts
        EXPECT_EQ(fromQImage(out), want) << f;
    }
    // Straight from a Bitmap's rows: the same reduction, any depth, any size.
    for (const int bpp : {24, 32, 8}) {
        SCOPED_TRACE(bpp);
        const Bitmap b = bpp == 24 ? src : bpp == 32 ? src.convertedTo(32) : src.convertedTo(8);
        // Besides a plain reduction: the same size, a single row, a single column, and a size
        // larger than the source. The Bitmap route must agree with the QImage route in all of
        // them.
        for (const QSize size : {QSize(13, 9), QSize(97, 61), QSize(97, 1), QSize(1, 61), QSize(120, 70)})
            EXPECT_EQ(fromQImage(reducedImage(b, size)), fromQImage(reducedImage(toQImage(b), size))) << size.width();
    }
    // Half transparent over opaque: the transparent pixels' colour counts for nothing.
    QImage half(2, 1, QImage::Format_ARGB32);
    half.setPixel(0, 0, qRgba(255, 0, 0, 255));
    half.setPixel(1, 0, qRgba(0, 0, 255, 0));
    const QImage one = reducedImage(half, QSize(1, 1));
    // Alpha is the mean of 255 and 0, 127.5 rounded to 128. Colour is weighted by alpha, so red
    // stays 255 and the hidden blue adds nothing; a plain mean would give a dark purple.
    EXPECT_EQ(one.pixelColor(0, 0).toRgb(), QColor(255, 0, 0, 128).toRgb());
}

TEST(PreviewCaption, GroupsThousands) {
    EXPECT_EQ(PreviewCaption(QSize(640, 480), 123456), QStringLiteral("640 x 480 — 123,456 bytes"));
    EXPECT_EQ(PreviewCaption(QSize(1, 1), 0), QStringLiteral("1 x 1 — 0 bytes"));
}

TEST(QtFilter, OpenPictureFilterGivesSixCleanEntries) {
    const QStringList entries = WidgetPrompts::toQtFilter(kAbreFilter).split(QStringLiteral(";;"));
    // The patterns are added in brackets even where the name already has some, so Jpeg carries two
    // pairs. The stray semicolons leave no empty pattern.
    const QStringList expected = {
        QStringLiteral("Todos os tipos (*.bmp *.jpg *.png *.gif *.pcx)"),
        QStringLiteral("Jpeg (*.jpg) (*.jpg *.jpeg)"),
        QStringLiteral("Bitmaps (*.bmp) (*.bmp)"),
        QStringLiteral("Gif (estático) (*.gif)"),
        QStringLiteral("Png (*.png) (*.png)"),
        QStringLiteral("Pcx (*.pcx)"),
    };
    EXPECT_EQ(entries, expected);

    // Qt's dialog reads the same patterns back out of each entry.
    const QList<QStringList> patterns = {
        {"*.bmp", "*.jpg", "*.png", "*.gif", "*.pcx"}, {"*.jpg", "*.jpeg"}, {"*.bmp"}, {"*.gif"}, {"*.png"}, {"*.pcx"}};
    QFileDialog dlg(nullptr, {}, {}, WidgetPrompts::toQtFilter(kAbreFilter));
    // Qt's own dialog is needed: a native one has no QFileSystemModel child to look into.
    dlg.setOption(QFileDialog::DontUseNativeDialog);
    ASSERT_EQ(dlg.nameFilters().size(), 6);
    auto* model = dlg.findChild<QFileSystemModel*>();
    ASSERT_NE(model, nullptr);
    // Choosing an entry must hand its last bracket to the model: "Jpeg (*.jpg) (*.jpg *.jpeg)"
    // filters by two patterns, not by the one in the name.
    for (int i = 0; i < 6; ++i) {
        dlg.selectNameFilter(dlg.nameFilters()[i]);
        EXPECT_EQ(model->nameFilters(), patterns[i]) << i;
    }
}

TEST(QtFilter, DanglingSeparatorsMakeNoEmptyEntries) {
    // Input on the left, Qt's form on the right. In the second case the bars give A with "*.a;"
    // and B with "*.b;*.c;;"; the empty pieces between semicolons are dropped, leaving one pattern
    // for A and two for B.
    const std::pair<QString, QString> cases[] = {
        {"Bitmap|*.bmp", "Bitmap (*.bmp)"},
        {"A|*.a;|B|*.b;*.c;;", "A (*.a);;B (*.b *.c)"},
        {"A|*.a|", "A (*.a)"},                 // a trailing bar names nothing
        {"A|*.a|B", "A (*.a)"},                // a name without patterns
        {"A|;|B|*.b", "B (*.b)"},              // an entry with only separators
        {" |*.x", "*.x (*.x)"},                // a blank name shows the patterns
        {"", ""},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(WidgetPrompts::toQtFilter(in), out) << in.toStdString();
}

// Opens the real dialog and hands it to drive() once it is on screen; the
// dialog is cancelled afterwards if drive() left it open (a failed step).
QString runAbre(const QString& folder, const std::function<void(QFileDialog*)>& drive) {
    WidgetPrompts prompts;
    // Queued before the dialog opens, because openPicture() does not return until it closes; the
    // timer fires inside the dialog's own event loop.
    QTimer::singleShot(0, [&] {
        QFileDialog* dlg = nullptr;
        (void)QTest::qWaitFor([&] {
            for (QWidget* w : QApplication::topLevelWidgets())
                if (auto* d = qobject_cast<QFileDialog*>(w); d && d->objectName() == "abre" && d->isVisible())
                    dlg = d;
            return dlg != nullptr;
        }, 10000);
        if (!dlg) {
            ADD_FAILURE() << "the open dialog never showed";
            return;
        }
        // A failed ASSERT inside drive() returns from drive() alone, so control comes back here
        // and the dialog can still be closed. Otherwise openPicture() would never return.
        drive(dlg);
        if (dlg->isVisible()) dlg->reject();
    });
    return prompts.openPicture(QStringLiteral("Selecione a imagem"), kAbreFilter, folder);
}

// Clicks a file in the dialog's list, as the user does, once the folder is read.
void clickFile(QFileDialog* dlg, const QString& path) {
    auto* view = dlg->findChild<QListView*>(QStringLiteral("listView"));
    auto* model = dlg->findChild<QFileSystemModel*>();
    // A failure here leaves this helper but not its caller, which goes on to its own waits.
    ASSERT_TRUE(view && model);
    // The whole folder listed first, so the click lands where the user would see it.
    const QDir folder = QFileInfo(path).dir();
    // Counted with the model's own name filters, so the number matches what the dialog will list.
    // Folders are counted whatever their names.
    const int listed =
        int(folder.entryList(model->nameFilters(), QDir::Files | QDir::AllDirs | QDir::NoDotAndDotDot).size());
    // QFileSystemModel reads the folder in the background, so its rows appear some time after the
    // dialog does.
    TAVORN_WAIT_FOR(model->rowCount(view->rootIndex()) >= listed, 10000);
    QModelIndex idx;
    // The index is looked up afresh on each try and the last one is kept for the click. A valid
    // index is not enough: until the view has laid the item out, its rectangle is empty and there
    // is nowhere to click.
    TAVORN_WAIT_FOR((idx = model->index(path)).isValid() && !view->visualRect(idx).isEmpty(), 10000);
    view->scrollTo(idx);
    // The rectangle is asked for again, since scrolling may have moved the item.
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(idx).center());
}

void clickOpen(QFileDialog* dlg) {
    auto* box = dlg->findChild<QDialogButtonBox*>();
    ASSERT_NE(box, nullptr);
    QPushButton* open = box->button(QDialogButtonBox::Open);
    ASSERT_NE(open, nullptr);
    // A click on a disabled button is ignored, and the dialog would then stay open.
    TAVORN_WAIT_FOR(open->isEnabled(), 5000);
    QTest::mouseClick(open, Qt::LeftButton);
}

TEST(AbreDialog, PreviewFollowsTheHighlightedFileAndOpenReturnsIt) {
    TempDir dir;
    const QString bmp = write(dir, "first.bmp", encodeBmp(twoHalves(320, 240)));
    const QString pcx = write(dir, "second.pcx", encodePcx(twoHalves(100, 300)));
    // A JPEG by name only, to make the preview fail between two files that work.
    const QString broken = write(dir, "third.jpg", Bytes(300, 0x33));
    const QString folder = QString::fromStdString(dir.path().string());

    const QString chosen = runAbre(folder, [&](QFileDialog* dlg) {
        EXPECT_EQ(dlg->windowTitle(), QStringLiteral("Selecione a imagem"));
        EXPECT_EQ(dlg->nameFilters().size(), 6);
        auto* pane = dlg->findChild<PicturePreview*>();
        ASSERT_NE(pane, nullptr);
        EXPECT_TRUE(pane->isVisible());

        clickFile(dlg, bmp);
        TAVORN_WAIT_FOR(pane->caption()->text() == expectedCaption(bmp, 320, 240), 5000);
        // 320x240 reduced to fit 200x200 gives 200x150.
        EXPECT_EQ(pane->picture()->pixmap().size(), QSize(200, 150));

        clickFile(dlg, broken);
        TAVORN_WAIT_FOR(pane->picture()->text() == PicturePreview::kUnavailable, 5000);
        // The caption of the file shown before must not stay beside the message.
        EXPECT_TRUE(pane->caption()->text().isEmpty());

        clickFile(dlg, pcx);
        TAVORN_WAIT_FOR(pane->caption()->text() == expectedCaption(pcx, 100, 300), 5000);
        // The height is the limit here: 200 high, and 100 * 200 / 300 gives a width of 66 with the
        // fraction dropped.
        EXPECT_EQ(pane->picture()->pixmap().size(), QSize(100, 300).scaled(200, 200, Qt::KeepAspectRatio));
        saveShot(dlg, "abre-pcx.png");
        clickOpen(dlg);
    });
    // Canonical paths, so a temporary folder reached through a symbolic link still compares equal.
    EXPECT_EQ(QFileInfo(chosen).canonicalFilePath(), QFileInfo(pcx).canonicalFilePath());
}

TEST(AbreDialog, FiltersOnceTypedNamesPreviewedColumnsFit) {
    TempDir dir;
    const QString bmp = write(dir, "digitada.bmp", encodeBmp(twoHalves(320, 240)));
    // The long name and large dimensions give the detail view something wide to fit.
    write(dir, "outra-com-nome-longo.bmp", encodeBmp(twoHalves(2000, 40)));
    const QString folder = QString::fromStdString(dir.path().string());
    runAbre(folder, [&](QFileDialog* dlg) {
        auto* types = dlg->findChild<QComboBox*>(QStringLiteral("fileTypeCombo"));
        ASSERT_NE(types, nullptr);
        QStringList shown;
        for (int i = 0; i < types->count(); ++i) shown << types->itemText(i);
        // The box shows the names without the patterns added for Qt, so they are not seen twice;
        // brackets that belong to the name stay.
        EXPECT_EQ(shown, (QStringList{"Todos os tipos", "Jpeg (*.jpg)", "Bitmaps (*.bmp)", "Gif (estático)",
                                      "Png (*.png)", "Pcx"}));

        auto* pane = dlg->findChild<PicturePreview*>();
        auto* name = dlg->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        ASSERT_TRUE(pane && name);
        name->setFocus();
        // Nothing is clicked in the list, so the preview has to follow the typed name as well.
        QTest::keyClicks(name, QStringLiteral("digitada.bmp"));
        TAVORN_WAIT_FOR(pane->caption()->text() == expectedCaption(bmp, 320, 240), 5000);

        dlg->setViewMode(QFileDialog::Detail);
        auto* tree = dlg->findChild<QTreeView*>(QStringLiteral("treeView"));
        auto* model = dlg->findChild<QFileSystemModel*>();
        ASSERT_TRUE(tree && model);
        TAVORN_WAIT_FOR(model->rowCount(tree->rootIndex()) >= 2, 10000);
        // Gives the column widths a chance to follow the rows that have just arrived before they
        // are measured.
        QCoreApplication::processEvents();
        // QTreeView makes sizeHintForColumn() protected while its base class has it public, hence
        // the cast; the call is virtual and still reaches the tree's version.
        for (int column = 0; column < 4; ++column)
            EXPECT_GE(tree->header()->sectionSize(column), static_cast<QAbstractItemView*>(tree)->sizeHintForColumn(column)) << "column " << column;
        saveShot(dlg, "abre-detail.png");
    });
}

// The explorer's list dialog leaves a missing name to its caller, which says
// "Lista Inválida!"; a name typed without extension gets ".tvn".
TEST(OpenAnyFileDialog, TakesANameThatDoesNotExist) {
    TempDir dir;
    const QString folder = QString::fromStdString(dir.path().string());
    const QString existing = write(dir, "guardada.tvn", Bytes{'4'});
    // A missing name is returned as typed, one without extension gets the default, and an existing
    // file comes back unchanged.
    struct Case { QString typed, expected; } cases[] = {
        {"nao-existe.tvn", folder + "/nao-existe.tvn"},
        {"sem-extensao", folder + "/sem-extensao.tvn"},
        {"guardada.tvn", existing},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed.toStdString());
        WidgetPrompts prompts;
        // Set up before openAnyFile() for the same reason as in runAbre(): the call blocks until
        // the dialog closes.
        QTimer::singleShot(0, [&] {
            QFileDialog* dlg = nullptr;
            (void)QTest::qWaitFor([&] {
                for (QWidget* w : QApplication::topLevelWidgets())
                    if (auto* d = qobject_cast<QFileDialog*>(w); d && d->isVisible()) dlg = d;
                return dlg != nullptr;
            }, 10000);
            if (!dlg) {
                ADD_FAILURE() << "the dialog never showed";
                return;
            }
            auto* name = dlg->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
            if (!name) {
                ADD_FAILURE() << "no name box";
                dlg->reject();
                return;
            }
            // The completion list, filled as the folder is read, would take the keys and the click.
            name->setCompleter(nullptr);
            name->setFocus();
            name->clear();
            QTest::keyClicks(name, c.typed);
            clickOpen(dlg);
            // Qt's own "file not found" box would keep the dialog open.
            if (!QTest::qWaitFor([&] { return !dlg->isVisible(); }, 3000)) {
                // A message box on top is closed first, then the dialog is rejected, so that
                // openAnyFile() returns and the next case can run.
                for (QWidget* w : QApplication::topLevelWidgets())
                    if (w != dlg && w->isVisible() && w->isWindow()) w->close();
                ADD_FAILURE() << "the dialog did not take the name";
                dlg->reject();
            }
        });
        const QString chosen = prompts.openAnyFile(QStringLiteral("Abrir lista"),
                                                   QStringLiteral("Arquivo tavorn Image Explore|*.tvn"),
                                                   QStringLiteral(".tvn"), folder);
        // Absolute and not canonical paths: canonicalFilePath() is empty for a file that does not
        // exist, so two different missing names would compare equal.
        EXPECT_EQ(QFileInfo(chosen).absoluteFilePath(), QFileInfo(c.expected).absoluteFilePath());
    }
}

TEST(AbreDialog, CancelGivesNothing) {
    TempDir dir;
    write(dir, "a.bmp", encodeBmp(twoHalves(10, 10)));
    const QString chosen = runAbre(QString::fromStdString(dir.path().string()), [](QFileDialog* dlg) {
        QTest::keyClick(dlg, Qt::Key_Escape);
    });
    // An empty string is how the caller learns that nothing was chosen.
    EXPECT_TRUE(chosen.isEmpty());
}

TEST(AbreDialog, PhotoPreview) {
    const QString photo = QString::fromStdString(matePhoto("nature/Garden.jpg"));
    // Stops with a message if the sample photo is not there, before a dialog is opened for it.
    ASSERT_EQ(missingPhoto(photo.toStdString()), "");
    // The dimensions come from an outside reader where there is one.
    QSize size;
    std::string out;
    if (haveProgram("identify") &&
        runProgram({"identify", "-format", "%w %h", photo.toStdString()}, &out) == 0) {
        const QStringList wh = QString::fromStdString(out).split(' ');
        if (wh.size() == 2) size = QSize(wh[0].toInt(), wh[1].toInt());
    }
    // Reads the dimensions as stored in the file.
    if (!size.isValid()) size = QImageReader(photo).size();

    const QString chosen = runAbre(QFileInfo(photo).absolutePath(), [&](QFileDialog* dlg) {
        auto* pane = dlg->findChild<PicturePreview*>();
        ASSERT_NE(pane, nullptr);
        clickFile(dlg, photo);
        TAVORN_WAIT_FOR(pane->caption()->text() == expectedCaption(photo, size.width(), size.height()), 10000);
        // The same 200x200 fit as in the other tests, worked out from the size found above.
        const QSize box = size.scaled(200, 200, Qt::KeepAspectRatio);
        EXPECT_EQ(pane->picture()->pixmap().size(), box);
        saveShot(dlg, "abre-garden.png");
        clickOpen(dlg);
    });
    EXPECT_EQ(chosen, photo);
}

} // namespace
} // namespace tavorn::test
