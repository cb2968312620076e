// The split compare on a real photo and its JPEG: the time from a divider move
// (a pointer move while dragging) to the new pixels sent to the display, at
// fit, 1:1 and 4x; beside a whole repaint of the view in the same state, which
// is what a divider that repainted everything would cost. Goal: a move within 16 ms.
// Usage: compare_bench PHOTO.jpg [MOVES]   (on an X server: run-compare-bench.sh)
#include "picture/picture.h"
#include "platform/qtpicture.h"
#include "viewer/compare_view.h"
#include "workbench/jpeg_generation.h"

#include <QApplication>
#include <QMouseEvent>
#include <QTest>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <vector>

using namespace tavorn;

namespace {

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

double ms(std::chrono::steady_clock::time_point a) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - a).count();
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "uso: compare_bench FOTO.jpg [MOVIMENTOS]\n");
        return 2;
    }
    const int moves = argc > 2 ? std::atoi(argv[2]) : 60;
    const Picture photo = Picture::load(argv[1]);
    const Bitmap& source = originalAsBitmap(photo);
    const auto folder = std::filesystem::temp_directory_path() / ("compare-bench-" + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
    JpegOptions opt;
    opt.quality = 75;
    const GeneratedJpeg g = generateJpegFile(source, opt, (folder / "q75.jpg").string());
    std::filesystem::remove_all(folder);

    CompareView view;
    view.resize(1280, 975);
    view.setImages(toQImage(source), toQImage(g.picture.bitmap()));
    view.setLabels(QStringLiteral("original"), QStringLiteral("atual (q 75)"));
    view.show();
    if (!QTest::qWaitForWindowExposed(&view)) return 1;

    std::printf("picture %dx%d in a %dx%d view, %d divider moves per case, medians\n", source.width(),
                source.height(), view.width(), view.height(), moves);
    struct Case { const char* name; double scale; } cases[] = {{"fit", 0}, {"1:1", 1}, {"4x", 4}};
    for (const Case& c : cases) {
        if (c.scale == 0) view.fit();
        else view.zoomAt(QPointF(view.width() / 2.0, view.height() / 2.0), c.scale);
        QTest::qWait(400); // the averaged copies for a reduction are made once the zoom rests
        QCoreApplication::processEvents();

        std::vector<double> move, whole;
        const QPoint y(0, view.height() / 3);
        int x = view.dividerX();
        QMouseEvent press(QEvent::MouseButtonPress, QPointF(x, y.y()), view.mapToGlobal(QPointF(x, y.y())),
                          Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(&view, &press);
        for (int i = 0; i < moves; ++i) {
            // Back and forth across the middle, 12 pixels a step, as a steady drag.
            x += (i / 20) % 2 ? -12 : 12;
            QMouseEvent m(QEvent::MouseMove, QPointF(x, y.y()), view.mapToGlobal(QPointF(x, y.y())),
                          Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
            const auto t = std::chrono::steady_clock::now();
            QCoreApplication::sendEvent(&view, &m);
            QCoreApplication::processEvents(); // the paint and the flush to the display
            move.push_back(ms(t));
        }
        QMouseEvent release(QEvent::MouseButtonRelease, QPointF(x, y.y()), view.mapToGlobal(QPointF(x, y.y())),
                            Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(&view, &release);
        for (int i = 0; i < std::max(9, moves / 4); ++i) {
            const auto t = std::chrono::steady_clock::now();
            view.repaint();
            QCoreApplication::processEvents();
            whole.push_back(ms(t));
        }
        if (const QByteArray folder = qgetenv("TAVORN_SCREENSHOTS"); !folder.isEmpty())
            view.grab().save(QString::fromLocal8Bit(folder) + QStringLiteral("/compare-bench-%1.png").arg(int(c.scale)));
        const double a = median(move), b = median(whole);
        std::printf("%-4s (scale %.3f)  divider move %6.2f ms   whole repaint %6.2f ms   (%.2fx)\n", c.name,
                    view.scale(), a, b, b / a);
    }
    return 0;
}
