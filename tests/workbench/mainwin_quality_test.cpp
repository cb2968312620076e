// The workbench's answers beyond size: the source's quality in the kind
// label, the SSIM score under the compression bar and "Tamanho alvo...".
#include "support/find_child.h"
#include "workbench/mainwin_fixture.h"

#include "workbench/jpeg_generation.h"
#include "workbench/ssim.h"

#include <QSignalSpy>

#include <filesystem>

namespace tavorn::test {
namespace {

TEST_F(MainWindowTest, JpegOriginalShowsItsQualityAndTheScoreFollowsEachGeneration) {
    win->LoadPicture(writeJpeg("q70.jpg", gradientBitmap(160, 120), 70));
    EXPECT_EQ(text("oldinfotype"), QStringLiteral("Jpeg (q 70)"));

    // The knob is at 80, above the source's 70: the note says so with the score.
    TAVORN_WAIT_FOR(!need<QLabel>(win.get(), "ssim")->text().isEmpty(), 10000);
    const QString label = text("ssim");
    EXPECT_TRUE(label.startsWith(QStringLiteral("SSIM 0,")) || label.startsWith(QStringLiteral("SSIM 1,"))) << label.toStdString();
    EXPECT_TRUE(label.contains(QStringLiteral("q 70"))) << label.toStdString();

    // The score is the one of the picture now shown.
    const Bitmap original = Picture::load(folder() + "q70.jpg").bitmap();
    const Bitmap shown = Picture::load(preview()).bitmap();
    EXPECT_EQ(label.left(10), QString::fromStdString(ssimText(*ssimLuma(original, shown))));

    // Below the source's quality the note goes.
    win->setQuality(40);
    win->GenerateJpeg();
    TAVORN_WAIT_FOR(text("ssim").startsWith(QStringLiteral("SSIM")) && !text("ssim").contains(QStringLiteral("q 70")), 10000);
}

TEST_F(MainWindowTest, TargetSizeMovesTheKnobToTheHighestQualityThatFits) {
    const Bitmap bmp = gradientBitmap(300, 200);
    win->LoadPicture(writeBmp("a.bmp", bmp));
    JpegOptions o;
    o.progressive = settings.values.progress;
    auto sizeAt = [&](int q) {
        o.quality = q;
        return int64_t(encodeJpeg(bmp, o).size());
    };
    const int64_t target = (sizeAt(55) + sizeAt(56)) / 2;
    prompts.texts << QString::number(target);
    win->tamanhoalvo1->trigger();
    EXPECT_LE(int64_t(std::filesystem::file_size(preview())), target);
    EXPECT_LE(sizeAt(win->quality()), target);
    EXPECT_GT(sizeAt(win->quality() + 1), target);
    EXPECT_EQ(text("infoq"), QStringLiteral("%1 %").arg(win->quality()));

    // Smaller than quality 1 can make: said, and the knob at 1.
    prompts.messages.clear();
    prompts.texts << QStringLiteral("10");
    win->tamanhoalvo1->trigger();
    EXPECT_EQ(win->quality(), 1);
    ASSERT_FALSE(prompts.messages.isEmpty());
    EXPECT_TRUE(prompts.messages.last().startsWith(QStringLiteral("Nem a qualidade 1"))) << prompts.messages.last().toStdString();

    // Text that is not a size: a message, and nothing moves.
    prompts.messages.clear();
    prompts.texts << QStringLiteral("muito");
    win->tamanhoalvo1->trigger();
    EXPECT_EQ(win->quality(), 1);
    ASSERT_FALSE(prompts.messages.isEmpty());
    EXPECT_TRUE(prompts.messages.last().startsWith(QStringLiteral("Tamanho inválido"))) << prompts.messages.last().toStdString();
}

} // namespace
} // namespace tavorn::test
