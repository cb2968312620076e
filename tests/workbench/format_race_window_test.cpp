// "Comparar formatos...": the race for the workbench's picture in its dialog,
// driven through the menu and the dialog's buttons.
#include "mainwin_fixture.h"
#include "support/main_window_inside.h"

#include "support/screenshot.h"
#include "workbench/format_race_dialog.h"
#include "workbench/ssim.h"

#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableWidget>

#include <filesystem>
#include <fstream>

namespace tavorn::test {
namespace {

Bitmap grainyPhoto(int w, int h) {
    Bitmap b = gradientBitmap(w, h);
    const Bitmap grain = randomBitmap(w, h, 5);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w * 3; ++x)
            b.row(y)[x] = uint8_t(std::clamp(b.row(y)[x] + (grain.row(y)[x] - 128) / 6, 0, 255));
    return b;
}

Bytes readBytes(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

class FormatRaceWindow : public MainWindowTest {
protected:
    // "Comparar formatos..." chosen in the "Imagem" menu with the mouse.
    FormatRaceDialog* chooseCompare() {
        inside(win).pictureMenu->popup(win->mapToGlobal(QPoint(100, 200)));
        if (!QTest::qWaitForWindowExposed(inside(win).pictureMenu)) return nullptr;
        const QRect r = inside(win).pictureMenu->actionGeometry(inside(win).compareFormatsAction);
        QTest::mouseClick(inside(win).pictureMenu, Qt::LeftButton, {}, r.center());
        (void)QTest::qWaitFor([&] { return win->formatRaceDialog() && win->formatRaceDialog()->isVisible(); }, 5000);
        return win->formatRaceDialog();
    }
};

TEST_F(FormatRaceWindow, RaceShowsTheTableMarksTheSmallestAndSavesARow) {
    const Bitmap picture = grainyPhoto(320, 240);
    win->LoadPicture(writeBmp("foto.bmp", picture));
    const double onScreen = *ssimLuma(picture, win->generatedPicture().bitmap());

    FormatRaceDialog* d = chooseCompare();
    ASSERT_TRUE(d);
    EXPECT_EQ(d->windowTitle(), QStringLiteral("Comparar formatos"));
    EXPECT_EQ(d->cancelButton->text(), QStringLiteral("Cancelar"));
    TAVORN_WAIT_FOR(!d->running(), 120000);
    ASSERT_EQ(d->resultsTable->rowCount(), 3);
    EXPECT_EQ(d->cancelButton->text(), QStringLiteral("Fechar"));
    EXPECT_FALSE(d->progressBar->isVisible());

    // Every row reaches the SSIM of the JPEG on screen; the smallest file is marked, and only it.
    const auto& entries = d->entries();
    ASSERT_EQ(entries.size(), 3u);
    size_t smallest = 0;
    for (size_t i = 0; i < entries.size(); ++i) {
        const RaceEntry& e = entries[i];
        ASSERT_TRUE(e.reached) << i;
        EXPECT_GE(e.ssim, onScreen);
        if (e.file.size() < entries[smallest].file.size()) smallest = i;
        const int row = int(i);
        EXPECT_TRUE(d->resultsTable->item(row, FormatRaceDialog::FormatColumn)
                        ->text()
                        .startsWith(FormatRaceDialog::formatLabel(e.format)));
        EXPECT_EQ(d->resultsTable->item(row, FormatRaceDialog::QualityColumn)->text(), QString::number(e.quality));
        EXPECT_EQ(d->resultsTable->item(row, FormatRaceDialog::BytesColumn)->text(),
                  QString::fromStdString(bytesText(int64_t(e.file.size()))));
        EXPECT_EQ(d->resultsTable->item(row, FormatRaceDialog::SsimColumn)->text(),
                  QString::fromStdString(ssimText(e.ssim)).mid(5));
    }
    // The files are the race's own encodes, the JPEG on screen among them.
    RaceOptions settingsOfTheRace;
    settingsOfTheRace.jpegProgressive = settings.values.progress;
    for (const RaceEntry& e : entries)
        EXPECT_EQ(encodeForRace(picture, e.format, e.quality, settingsOfTheRace), e.file) << raceFormatName(e.format);
    EXPECT_LE(entries[0].quality, win->quality());
    const Bytes belowJpeg = encodeForRace(picture, RaceFormat::Jpeg, entries[0].quality - 1, settingsOfTheRace);
    EXPECT_LT(*ssimLuma(picture, decodeJpeg(ByteView(belowJpeg.data(), belowJpeg.size()))), onScreen);
    EXPECT_EQ(d->smallestRow(), int(smallest));
    for (int row = 0; row < 3; ++row)
        EXPECT_EQ(d->resultsTable->item(row, 0)->text().endsWith(QStringLiteral("menor")), row == int(smallest)) << row;
    EXPECT_TRUE(d->resultsTable->item(int(smallest), 0)->font().bold());
    saveShot(d, "comparar-formatos.png");

    // "Salvar" on the smallest row: the dialog's name gets the format's extension.
    const RaceEntry& best = entries[smallest];
    const std::string chosen = folder() + "menor.png";
    const std::string written = folder() + "menor" + raceFormatExtension(best.format);
    prompts.files << QString::fromStdString(chosen);
    auto* save = d->resultsTable->findChild<QPushButton*>(QStringLiteral("salvar") + QString::fromLatin1(raceFormatName(best.format)));
    ASSERT_TRUE(save);
    QTest::mouseClick(save, Qt::LeftButton);
    ASSERT_TRUE(std::filesystem::exists(written)) << written;
    EXPECT_FALSE(std::filesystem::exists(chosen));
    EXPECT_TRUE(prompts.filtersSeen.last().contains(QString::fromLatin1(raceFormatExtension(best.format))));
    const Bytes file = readBytes(written);
    EXPECT_EQ(file, best.file);
    // Read back by the format's own decoder where it is installed.
    std::optional<Bitmap> back;
    if (best.format == RaceFormat::Jpeg && haveProgram("djpeg")) back = readWith({"djpeg", "-pnm", written});
    if (best.format == RaceFormat::Webp && haveProgram("dwebp")) back = readWith({"dwebp", written, "-ppm", "-o", "-"});
    if (best.format == RaceFormat::Avif && haveProgram("avifdec") && haveProgram("convert")) {
        ASSERT_EQ(runProgram({"avifdec", written, folder() + "back.png"}), 0);
        back = readWithImageMagick(folder() + "back.png");
    }
    if (back) EXPECT_GE(*ssimLuma(picture, *back), onScreen - 0.002);
    EXPECT_TRUE(prompts.messages.isEmpty()) << prompts.messages.join(QStringLiteral(" | ")).toStdString();

    // A folder that is not there: said, and the dialog stays.
    prompts.files << QString::fromStdString(folder() + "nao-existe/x");
    QTest::mouseClick(save, Qt::LeftButton);
    ASSERT_EQ(prompts.messages.size(), 1);
    EXPECT_EQ(prompts.messages.last(),
              QStringLiteral("Não foi possível gravar x") + QString::fromLatin1(raceFormatExtension(best.format)));
    EXPECT_TRUE(d->isVisible());

    // "Fechar" closes it.
    QTest::mouseClick(d->cancelButton, Qt::LeftButton);
    TAVORN_WAIT_FOR(!win->formatRaceDialog(), 5000);
}

TEST_F(FormatRaceWindow, CancelStopsTheRaceAndTheWorkbenchCarriesOn) {
    // Large enough that the race is still running when "Cancelar" is clicked.
    win->LoadPicture(writeBmp("grande.bmp", grainyPhoto(2400, 1600)));
    FormatRaceDialog* d = chooseCompare();
    ASSERT_TRUE(d);
    QSignalSpy ended(d, &FormatRaceDialog::raceEnded);
    ASSERT_TRUE(d->running());
    // The bar moves as the encodes come in.
    TAVORN_WAIT_FOR(d->progressBar->value() > 0 || !d->running(), 60000);
    ASSERT_TRUE(d->running());
    EXPECT_TRUE(d->progressBar->isVisible());
    saveShot(d, "comparar-formatos-andamento.png");
    QTest::mouseClick(d->cancelButton, Qt::LeftButton);
    EXPECT_FALSE(d->cancelButton->isEnabled());
    TAVORN_WAIT_FOR(!ended.isEmpty(), 60000);
    EXPECT_TRUE(ended.first().first().toBool()); // cancelled, not finished
    TAVORN_WAIT_FOR(!win->formatRaceDialog(), 5000);    // and the dialog gone

    // The workbench goes on: another picture, and a race that runs to its end.
    const Bitmap small = grainyPhoto(160, 120);
    win->LoadPicture(writeBmp("pequena.bmp", small));
    EXPECT_EQ(text("olddim"), QStringLiteral("160 x 120"));
    d = chooseCompare();
    ASSERT_TRUE(d);
    TAVORN_WAIT_FOR(!d->running(), 120000);
    EXPECT_EQ(d->resultsTable->rowCount(), 3);
    EXPECT_GE(d->smallestRow(), 0);
}

TEST_F(FormatRaceWindow, EscapeWhileRunningCancelsFirst) {
    win->LoadPicture(writeBmp("grande.bmp", grainyPhoto(2000, 1400)));
    FormatRaceDialog* d = chooseCompare();
    ASSERT_TRUE(d);
    QSignalSpy ended(d, &FormatRaceDialog::raceEnded);
    QTest::keyClick(d, Qt::Key_Escape);
    // Still open until the race has stopped, then gone.
    TAVORN_WAIT_FOR(!ended.isEmpty(), 60000);
    EXPECT_TRUE(ended.first().first().toBool());
    TAVORN_WAIT_FOR(!win->formatRaceDialog(), 5000);
}

} // namespace
} // namespace tavorn::test
