// The workbench's answers beyond size: the source's quality in the kind
// label, the SSIM score under the compression bar and "Tamanho alvo...".
#include "support/find_child.h"
#include "support/main_window_inside.h"
#include "support/screenshot.h"
#include "workbench/mainwin_fixture.h"

#include "workbench/jpeg_generation.h"
#include "workbench/ssim.h"

#include <QApplication>
#include <QHelpEvent>
#include <QScreen>
#include <QSignalSpy>
#include <QToolTip>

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

// A JPEG re-encoded far above its own quality grows: the warning scrolls, and the
// score with its advice stays readable in a place of its own, whole in the tooltip.
TEST_F(MainWindowTest, ScoreAndAdviceHaveRoomOfTheirOwnBesideTheWarning) {
    win->LoadPicture(writeJpeg("q75.jpg", gradientBitmap(64, 48), 75));
    ASSERT_EQ(text("oldinfotype"), QStringLiteral("Jpeg (q 75)"));
    auto* ssim = need<QLabel>(win.get(), "ssim");
    auto* scroll = need<QWidget>(win.get(), "scroll");
    win->setQuality(100); // far above the source's own: the JPEG grows
    win->GenerateJpeg();
    ASSERT_TRUE(text("infoc").startsWith(QChar('-'))) << text("infoc").toStdString();
    TAVORN_WAIT_FOR(scroll->isVisible(), 5000); // the JPEG is larger than the original
    TAVORN_WAIT_FOR(!ssim->text().isEmpty(), 10000);
    TAVORN_WAIT_FOR(inside(win).warningBlinkTimer->isActive() == false, 10000); // the blinking is over; the text still scrolls
    saveShot(win.get(), "workbench-ssim-warning.png");

    EXPECT_TRUE(ssim->isVisible());
    const QString advice = QStringLiteral("acima da qualidade da original (q 75): não recupera detalhes, só aumenta o arquivo");
    EXPECT_TRUE(ssim->toolTip().startsWith(ssim->text().left(10))) << ssim->toolTip().toStdString();
    EXPECT_TRUE(ssim->toolTip().contains(advice)) << ssim->toolTip().toStdString();
    EXPECT_TRUE(ssim->text().contains(QStringLiteral("q 75"))) << ssim->text().toStdString();
    // What shows fits the label, on one line.
    EXPECT_LE(ssim->fontMetrics().horizontalAdvance(ssim->text()), ssim->contentsRect().width())
        << ssim->text().toStdString();
    EXPECT_LE(ssim->fontMetrics().height(), ssim->contentsRect().height());
    // Hovering it shows the whole advice.
    const QPoint centre = ssim->rect().center();
    QHelpEvent hover(QEvent::ToolTip, centre, ssim->mapToGlobal(centre));
    QApplication::sendEvent(ssim, &hover);
    TAVORN_WAIT_FOR(QToolTip::isVisible(), 5000);
    EXPECT_EQ(QToolTip::text(), ssim->toolTip());
    if (!qEnvironmentVariableIsEmpty("TAVORN_SCREENSHOTS")) {
        QRect area = win->frameGeometry();
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->inherits("QTipLabel") && w->isVisible()) {
                ASSERT_TRUE(QTest::qWaitForWindowExposed(w));
                // Readable: the label's own colours stay on the label.
                EXPECT_EQ(w->palette().color(QPalette::WindowText), QToolTip::palette().color(QPalette::ToolTipText));
                area |= w->frameGeometry();
            }
        QGuiApplication::primaryScreen()->grabWindow(0).copy(area).save(
            qEnvironmentVariable("TAVORN_SCREENSHOTS") + QStringLiteral("/workbench-ssim-tooltip.png"));
    }
    QToolTip::hideText();
    // Nothing else that shows text lies over it.
    for (const char* other : {"scroll", "cprogress", "infoc", "qprogress", "infoq", "Image5", "bw", "Label8"}) {
        QWidget* w = need<QWidget>(win.get(), other);
        if (!w->isVisible()) continue;
        const QRect a(ssim->mapTo(win.get(), QPoint(0, 0)), ssim->size());
        const QRect b(w->mapTo(win.get(), QPoint(0, 0)), w->size());
        EXPECT_FALSE(a.intersects(b)) << other;
    }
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
    inside(win).targetSizeAction->trigger();
    EXPECT_LE(int64_t(std::filesystem::file_size(preview())), target);
    EXPECT_LE(sizeAt(win->quality()), target);
    EXPECT_GT(sizeAt(win->quality() + 1), target);
    EXPECT_EQ(text("infoq"), QStringLiteral("%1 %").arg(win->quality()));

    // Smaller than quality 1 can make: said, and the knob at 1.
    prompts.messages.clear();
    prompts.texts << QStringLiteral("10");
    inside(win).targetSizeAction->trigger();
    EXPECT_EQ(win->quality(), 1);
    ASSERT_FALSE(prompts.messages.isEmpty());
    EXPECT_TRUE(prompts.messages.last().startsWith(QStringLiteral("Nem a qualidade 1"))) << prompts.messages.last().toStdString();

    // Text that is not a size: a message, and nothing moves.
    prompts.messages.clear();
    prompts.texts << QStringLiteral("muito");
    inside(win).targetSizeAction->trigger();
    EXPECT_EQ(win->quality(), 1);
    ASSERT_FALSE(prompts.messages.isEmpty());
    EXPECT_TRUE(prompts.messages.last().startsWith(QStringLiteral("Tamanho inválido"))) << prompts.messages.last().toStdString();
}

// A target roomy enough for a quality above the source JPEG's own would only
// make a larger file with nothing gained: the source's quality is used, and
// the message says why, as the score's advice does.
TEST_F(MainWindowTest, TargetSizeStopsAtTheSourcesOwnQuality) {
    const QString source = writeJpeg("q60.jpg", gradientBitmap(200, 150), 60);
    win->LoadPicture(source);
    ASSERT_EQ(text("oldinfotype"), QStringLiteral("Jpeg (q 60)"));
    const Bitmap decoded = Picture::load(source.toStdString()).bitmap();
    JpegOptions o;
    o.progressive = settings.values.progress;
    o.quality = 95;
    const int64_t roomy = int64_t(encodeJpeg(decoded, o).size());

    prompts.messages.clear();
    prompts.texts << QString::number(roomy);
    inside(win).targetSizeAction->trigger();
    EXPECT_EQ(win->quality(), 60);
    EXPECT_EQ(text("infoq"), QStringLiteral("60 %"));
    EXPECT_LE(int64_t(std::filesystem::file_size(preview())), roomy);
    ASSERT_FALSE(prompts.messages.isEmpty());
    const QString said = prompts.messages.last();
    EXPECT_TRUE(said.contains(MainWindow::aboveSourceAdvice(60))) << said.toStdString();
    EXPECT_TRUE(said.contains(QStringLiteral("\rA qualidade ficou em 60"))) << said.toStdString();
    TAVORN_WAIT_FOR(!text("ssim").isEmpty(), 10000);
    saveShot(win.get(), "workbench-tamanho-alvo.png");

    // A tight target below the source's quality is met as before, without a word.
    o.quality = 30;
    const int64_t tight = int64_t(encodeJpeg(decoded, o).size());
    prompts.messages.clear();
    prompts.texts << QString::number(tight);
    inside(win).targetSizeAction->trigger();
    EXPECT_LE(win->quality(), 30);
    for (const QString& m : prompts.messages) EXPECT_FALSE(m.contains(QStringLiteral("ficou em"))) << m.toStdString();
}

} // namespace
} // namespace tavorn::test
