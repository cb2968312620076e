// The split compare under Xvfb: each side shows its own picture at the same
// place, the divider drags, the wheel zooms around the pointer, panning moves
// both sides, double clicks toggle 1:1 and fit; and "comparar" in the viewer.
#include "viewer/viewer_fixture.h"

#include "platform/qtpicture.h"
#include "support/screenshot.h"
#include "viewer/compare_view.h"
#include "viewer/viewer_window.h"

#include <QScrollArea>
#include <QToolButton>
#include <QWheelEvent>

#include <cstdlib>

namespace tavorn::test {
namespace {

// Every pixel tells where it came from, and from which picture (blue 0 or 255).
QImage coded(int w, int h, int blue) {
    QImage img(w, h, QImage::Format_RGB32);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) img.setPixel(x, y, qRgb(x % 256, y % 256, blue));
    return img;
}

void wheel(QWidget* w, QPoint at, int angle) {
    QWheelEvent e(at, w->mapToGlobal(at), QPoint(), QPoint(0, angle), Qt::NoButton, Qt::NoModifier,
                  Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(w, &e);
}

class CompareViewTest : public ::testing::Test {
protected:
    void show(QImage left, QImage right, QSize size) {
        view.setImages(std::move(left), std::move(right));
        view.resize(size);
        view.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
        TAVORN_WAIT_FOR(view.size() == size, 5000);
    }
    // What the screen shows at a view point, against the pixel each side should show there.
    void expectSidesMatch(const QImage& shot, std::initializer_list<QPoint> points) {
        for (QPoint at : points) {
            const QPointF p = view.toPicture(QPointF(at) + QPointF(0.5, 0.5));
            const bool left = at.x() < view.dividerX();
            const QRgb want = qRgb(int(p.x()) % 256, int(p.y()) % 256, left ? 0 : 255);
            EXPECT_EQ(QColor(shot.pixel(at)), QColor(want)) << at.x() << "," << at.y();
        }
    }
    CompareView view;
};

TEST_F(CompareViewTest, FitsCentredAndEachSideShowsItsOwnPicture) {
    show(coded(200, 100, 0), coded(200, 100, 255), QSize(400, 300));
    EXPECT_TRUE(view.fitted());
    EXPECT_DOUBLE_EQ(view.scale(), 2.0);
    EXPECT_EQ(view.offset(), QPointF(0, 50)); // centred down the taller view
    EXPECT_EQ(view.dividerX(), 200);
    const QImage shot = view.grab().toImage();
    saveShot(&view, "compare-fit.png");
    expectSidesMatch(shot, {{60, 120}, {180, 240}, {230, 120}, {390, 200}});
    EXPECT_EQ(QColor(shot.pixel(100, 20)), QColor(Qt::black)) << "above the picture";
}

TEST_F(CompareViewTest, DraggingTheDividerMovesOnlyTheBoundary) {
    show(coded(200, 100, 0), coded(200, 100, 255), QSize(400, 200));
    const QPointF offset = view.offset();
    QTest::mousePress(&view, Qt::LeftButton, {}, QPoint(201, 150)); // within the grip
    QTest::mouseMove(&view, QPoint(301, 150));
    QTest::mouseRelease(&view, Qt::LeftButton, {}, QPoint(301, 150));
    EXPECT_EQ(view.dividerX(), 301);
    EXPECT_EQ(view.offset(), offset) << "the pictures stay put";
    QImage shot = view.grab().toImage();
    expectSidesMatch(shot, {{260, 150}, {296, 150}, {306, 150}, {390, 150}});

    // Beyond the edge it stops at the edge: all of one picture.
    QTest::mousePress(&view, Qt::LeftButton, {}, QPoint(301, 150));
    QTest::mouseMove(&view, QPoint(-50, 150));
    QTest::mouseRelease(&view, Qt::LeftButton, {}, QPoint(-50, 150));
    EXPECT_EQ(view.dividerX(), 0);
    shot = view.grab().toImage();
    expectSidesMatch(shot, {{20, 150}, {200, 150}});

    // A double click on it brings it back to the middle.
    QTest::mouseDClick(&view, Qt::LeftButton, {}, QPoint(0, 150));
    EXPECT_EQ(view.dividerX(), 200);
}

TEST_F(CompareViewTest, WheelZoomKeepsThePointUnderThePointer) {
    show(coded(300, 200, 0), coded(300, 200, 255), QSize(300, 200));
    struct Step { QPoint at; int angle; } steps[] = {
        {{70, 40}, 120}, {{70, 40}, 240}, {{250, 150}, 360}, {{10, 190}, -120}, {{150, 100}, 60},
    };
    for (const Step& s : steps) {
        const QPointF before = view.toPicture(s.at);
        const double scale = view.scale();
        wheel(&view, s.at, s.angle);
        EXPECT_NEAR(view.scale(), scale * std::pow(1.25, s.angle / 120.0), 1e-9);
        // Whole-pixel offsets move it by under half a view pixel.
        const QPointF after = view.toPicture(s.at);
        EXPECT_NEAR(after.x(), before.x(), 0.5 / view.scale() + 1e-9) << s.at.x() << "," << s.at.y();
        EXPECT_NEAR(after.y(), before.y(), 0.5 / view.scale() + 1e-9);
    }
    EXPECT_FALSE(view.fitted());
    const QImage shot = view.grab().toImage();
    saveShot(&view, "compare-zoomed.png");
    expectSidesMatch(shot, {{5, 5}, {120, 170}, {160, 30}, {295, 195}});

    // Zooming far out stops at the smallest scale, and a small picture stays centred.
    for (int i = 0; i < 40; ++i) wheel(&view, QPoint(10, 10), -120);
    EXPECT_DOUBLE_EQ(view.scale(), CompareView::kMinScale);
    EXPECT_NEAR(view.offset().x(), std::round((300 - 300 * CompareView::kMinScale) / 2), 1e-9);
}

TEST_F(CompareViewTest, PanningMovesBothSidesAndStopsAtTheEdges) {
    show(coded(300, 200, 0), coded(300, 200, 255), QSize(300, 200));
    view.zoomAt(QPointF(150, 100), 4.0);
    const QPointF start = view.offset();
    QTest::mousePress(&view, Qt::LeftButton, {}, QPoint(40, 40));
    QTest::mouseMove(&view, QPoint(10, 25));
    QTest::mouseRelease(&view, Qt::LeftButton, {}, QPoint(10, 25));
    EXPECT_EQ(view.offset(), start + QPointF(-30, -15));
    const QImage shot = view.grab().toImage();
    expectSidesMatch(shot, {{3, 3}, {100, 60}, {146, 199}, {155, 0}, {260, 120}, {299, 199}});

    // Dragged far right and down: the picture's top-left corner stops at the view's.
    QTest::mousePress(&view, Qt::LeftButton, {}, QPoint(20, 20));
    QTest::mouseMove(&view, QPoint(2000, 2000));
    QTest::mouseRelease(&view, Qt::LeftButton, {}, QPoint(2000, 2000));
    EXPECT_EQ(view.offset(), QPointF(0, 0));
    // And far the other way: the bottom-right corner stops at the view's.
    QTest::mousePress(&view, Qt::LeftButton, {}, QPoint(290, 190));
    QTest::mouseMove(&view, QPoint(-2000, -2000));
    QTest::mouseRelease(&view, Qt::LeftButton, {}, QPoint(-2000, -2000));
    EXPECT_EQ(view.offset(), QPointF(300 - 1200, 200 - 800));
}

TEST_F(CompareViewTest, DoubleClickTogglesOneToOneAroundThePointerAndFit) {
    show(coded(800, 600, 0), coded(800, 600, 255), QSize(400, 300));
    EXPECT_DOUBLE_EQ(view.scale(), 0.5);
    const QPointF under = view.toPicture(QPointF(100, 80));
    QTest::mouseDClick(&view, Qt::LeftButton, {}, QPoint(100, 80));
    EXPECT_DOUBLE_EQ(view.scale(), 1.0);
    EXPECT_NEAR(view.toPicture(QPointF(100, 80)).x(), under.x(), 0.5);
    EXPECT_NEAR(view.toPicture(QPointF(100, 80)).y(), under.y(), 0.5);
    const QImage shot = view.grab().toImage();
    expectSidesMatch(shot, {{0, 0}, {196, 299}, {205, 10}, {399, 299}});
    QTest::mouseDClick(&view, Qt::LeftButton, {}, QPoint(300, 200));
    EXPECT_TRUE(view.fitted());
    EXPECT_DOUBLE_EQ(view.scale(), 0.5);
}

TEST_F(CompareViewTest, AReductionAveragesInsteadOfAliasing) {
    // One-pixel stripes: a reduction to a quarter is an even grey, not stripes.
    QImage stripes(400, 200, QImage::Format_RGB32);
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 400; ++x) stripes.setPixel(x, y, x % 2 ? qRgb(255, 255, 255) : qRgb(0, 0, 0));
    show(stripes, stripes, QSize(100, 50));
    EXPECT_DOUBLE_EQ(view.scale(), 0.25);
    // The averaged copies are made once the zoom rests: waited for on the screen.
    const std::initializer_list<QPoint> points{QPoint(10, 10), QPoint(30, 40), QPoint(80, 40)};
    QImage shot;
    const bool grey = QTest::qWaitFor(
        [&] {
            shot = view.grab().toImage();
            for (QPoint at : points)
                if (std::abs(qGray(shot.pixel(at)) - 128) > 24) return false;
            return true;
        },
        5000);
    saveShot(&view, "compare-reduced.png");
    EXPECT_TRUE(grey) << "the reduction still shows the stripes";
    for (QPoint at : points) EXPECT_NEAR(qGray(shot.pixel(at)), 128, 24) << at.x();
}

TEST_F(CompareViewTest, PicturesOfDifferentSizesShareOnePlace) {
    // The right one at half size is brought to the left one's: same place, same scale.
    show(coded(200, 100, 0), coded(100, 50, 255), QSize(200, 100));
    EXPECT_EQ(view.rightImage().size(), QSize(200, 100));
    show(QImage(), coded(60, 40, 255), QSize(120, 80));
    EXPECT_EQ(view.leftImage().size(), QSize(60, 40));
    EXPECT_EQ(QColor(view.grab().toImage().pixel(10, 40)), QColor(Qt::black)) << "a missing side is black";
}

using CompareInViewerTest = ViewerWindowTest;

TEST_F(CompareInViewerTest, ComparingShowsTheOriginalBesideTheGeneratedAndTheButtonsStillWork) {
    win->LoadPicture(writeBmp("foto.bmp", gradientBitmap(480, 320)));
    ASSERT_TRUE(win->jpegGenerated());
    viewer = std::make_unique<ViewerWindow>(win.get());
    showAt(win->generatedPicture(), QSize(1000, 700));
    ASSERT_FALSE(viewer->compareButton->isHidden());
    EXPECT_EQ(viewer->compareButton->text(), QStringLiteral("comparar"));
    EXPECT_TRUE(viewer->compareButton->font().bold());

    QTest::mouseClick(viewer->compareButton, Qt::LeftButton);
    ASSERT_TRUE(viewer->comparing());
    EXPECT_TRUE(viewer->compareView->isVisible());
    EXPECT_FALSE(viewer->client->isVisible());
    EXPECT_EQ(viewer->compareView->geometry(),
              QRect(0, ViewerWindow::kBarHeight, 1000, 700 - ViewerWindow::kBarHeight));
    const QImage original = toQImage(win->originalPicture().bitmap()).convertToFormat(QImage::Format_RGB32);
    const QImage generated = toQImage(win->generatedPicture().bitmap()).convertToFormat(QImage::Format_RGB32);
    EXPECT_EQ(viewer->compareView->leftImage(), original);
    EXPECT_EQ(viewer->compareView->rightImage(), generated);
    EXPECT_TRUE(viewer->compareView->fitted());
    TAVORN_WAIT_FOR(viewer->compareView->rightImage().size() == QSize(480, 320), 1000);
    saveShot(viewer.get(), "viewer-compare.png");

    // "estender" leaves the comparison and does what it always did.
    QTest::mouseClick(viewer->stretchButton, Qt::LeftButton);
    EXPECT_FALSE(viewer->comparing());
    EXPECT_FALSE(viewer->compareView->isVisible());
    EXPECT_TRUE(viewer->client->isVisible());
    EXPECT_TRUE(viewer->pictureView->stretch());

    // Comparing again, then "atual": back to one picture, the caption toggled as before.
    QTest::mouseClick(viewer->compareButton, Qt::LeftButton);
    ASSERT_TRUE(viewer->comparing());
    QTest::mouseClick(viewer->switchButton, Qt::LeftButton);
    EXPECT_FALSE(viewer->comparing());
    EXPECT_EQ(viewer->switchButton->text(), QStringLiteral("original"));
    EXPECT_EQ(viewer->pictureView->image().convertToFormat(QImage::Format_RGB32), original);

    // From the explorer ("atual" hidden) there is nothing to compare with.
    viewer->close();
    whileShownAlone(win->generatedPicture(), [&] { EXPECT_TRUE(viewer->compareButton->isHidden()); });
}

TEST_F(CompareInViewerTest, AComparisonLeftOnIsRefreshedWithTheNextGeneration) {
    win->LoadPicture(writeBmp("foto.bmp", gradientBitmap(160, 120)));
    viewer = std::make_unique<ViewerWindow>(win.get());
    showAt(win->generatedPicture(), QSize(800, 600));
    QTest::mouseClick(viewer->compareButton, Qt::LeftButton);
    ASSERT_TRUE(viewer->comparing());
    viewer->close();

    win->LoadPicture(writeBmp("outra.bmp", gradientBitmap(90, 200)));
    showAt(win->generatedPicture(), QSize(800, 600));
    EXPECT_TRUE(viewer->comparing());
    EXPECT_EQ(viewer->compareView->leftImage().size(), QSize(90, 200));
    EXPECT_EQ(viewer->compareView->rightImage(),
              toQImage(win->generatedPicture().bitmap()).convertToFormat(QImage::Format_RGB32));
}

} // namespace
} // namespace tavorn::test
