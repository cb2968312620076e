// The capture overlay's speed with the real widgets on the display it runs
// on (run-capture-bench.sh starts a 3840x2160 Xvfb):
//   first paint: from the end of the capture delay to the overlay's first
//     complete paint on the screen (snapshot included), beside ImageMagick's
//     `import -window root` reading the same screen;
//   pointer move: from the pointer moving (a real warp) to the overlay's
//     repainted strips being on the screen, beside the same move followed by
//     a repaint of the whole overlay.
// Medians of interleaved runs; ratios ours / peer.
#include "bench_support.h"
#include "capture/capture_overlay.h"
#include "capture/screen_snapshot.h"
#include "platform/prompts.h"
#include "workbench/main_window.h"

#include <QApplication>
#include <QCursor>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QProcess>
#include <QScreen>
#include <QTemporaryDir>
#include <QWidget>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace tavorn;

using bench::median;

namespace {

// Serves events until `done` or 10 s.
template <class F> bool serveUntil(F done) {
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > 10000) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    }
    return true;
}

// A photo-like screen: something for the snapshot to hold.
class Backdrop : public QWidget {
public:
    Backdrop() : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint) {
        setGeometry(QGuiApplication::primaryScreen()->geometry());
        image_ = QImage(size(), QImage::Format_RGB32);
        for (int y = 0; y < image_.height(); ++y) {
            auto* row = reinterpret_cast<QRgb*>(image_.scanLine(y));
            for (int x = 0; x < image_.width(); ++x) row[x] = qRgb(x * 255 / width(), y * 255 / height(), (x ^ y) & 255);
        }
    }

protected:
    void paintEvent(QPaintEvent*) override { QPainter(this).drawImage(0, 0, image_); }

private:
    QImage image_;
};

class NoPrompts : public Prompts {
public:
    void message(const QString& t) override { std::fprintf(stderr, "message: %s\n", qPrintable(t)); }
    Answer question(const QString&) override { return Answer::No; }
    QString openFile(const QString&, const QString&, const QString&) override { return {}; }
    QString saveFile(const QString&, const QString&, const QString&, const QString&) override { return {}; }
    bool chooseColor(QColor&) override { return false; }
};

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const int rounds = argc > 1 ? std::max(1, atoi(argv[1])) : 9;
    const int moves = argc > 2 ? std::max(1, atoi(argv[2])) : 300;
    const QSize screen = QGuiApplication::primaryScreen()->geometry().size();
    std::printf("screen %dx%d, depth %d, %d rounds, %d moves\n", screen.width(), screen.height(),
                QGuiApplication::primaryScreen()->depth(), rounds, moves);

    Backdrop backdrop;
    backdrop.show();
    serveUntil([&] { return backdrop.isVisible(); });
    QTemporaryDir dir;
    const std::string folder = dir.path().toStdString() + "/";
    FixedSettings settings;
    settings.values.oani = false;
    settings.values.ocapt = true;
    settings.values.ocapttime = "0";
    NoPrompts prompts;
    MainWindow main(folder, folder, folder, &settings, &prompts);
    main.show();

    QElapsedTimer clock;
    clock.start();
    qint64 delayEnd = 0; // the delay is 0: it ends as the command starts
    CaptureOverlay capture(main);
    bool shown = false;
    QObject::connect(&capture, &CaptureOverlay::overlayShown, [&] { shown = true; });
    auto cancel = [&] {
        QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        QApplication::sendEvent(&capture, &esc);
        serveUntil([&] { return main.isVisible(); });
    };

    // First paint, beside ImageMagick reading the screen.
    std::vector<double> firstPaint, grabOnly, peer;
    for (int r = 0; r < rounds; ++r) {
        shown = false;
        delayEnd = clock.nsecsElapsed();
        capture.startCapture();
        if (!serveUntil([&] { return shown; })) return 1;
        QGuiApplication::sync(); // the server has drawn it
        firstPaint.push_back((clock.nsecsElapsed() - delayEnd) / 1e6);
        cancel();

        QElapsedTimer g;
        g.start();
        const QImage shot = grabPrimaryScreen();
        grabOnly.push_back(g.nsecsElapsed() / 1e6);
        if (shot.isNull()) return 1;

        QElapsedTimer p;
        p.start();
        QProcess import;
        import.start(QStringLiteral("import"), {QStringLiteral("-window"), QStringLiteral("root"),
                                                QStringLiteral("-depth"), QStringLiteral("8"),
                                                QStringLiteral("rgb:/dev/null")});
        if (!import.waitForFinished(30000) || import.exitCode() != 0) {
            std::fprintf(stderr, "import failed\n");
            return 1;
        }
        peer.push_back(p.nsecsElapsed() / 1e6);
    }

    // Pointer moves during a selection: strips only, against a whole repaint.
    shown = false;
    capture.startCapture();
    if (!serveUntil([&] { return shown; })) return 1;
    QCursor::setPos(800, 600);
    serveUntil([&] { return capture.currentPoint() == CapturePoint{800, 600}; });
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(800, 600), QPointF(800, 600), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&capture, &press);
    std::vector<double> strips, whole;
    double stripArea = 0, wholeArea = 0, areaThisMove = 0;
    QObject::connect(capture.snapshotView, &SnapshotView::painted,
                     [&] { areaThisMove += capture.snapshotView->lastPaintedArea(); });
    for (int i = 0; i < moves; ++i) {
        for (bool full : {false, true}) {
            const QPoint p(1000 + (i % 400) * 2 + full, 900 + (i % 7) * 3 + full);
            const int painted = capture.snapshotView->paintCount();
            areaThisMove = 0;
            QElapsedTimer m;
            m.start();
            QCursor::setPos(p);
            if (full) capture.snapshotView->update();
            if (!serveUntil([&] {
                    return capture.currentPoint() == CapturePoint{p.x(), p.y()} &&
                           capture.snapshotView->paintCount() > painted;
                }))
                return 1;
            QGuiApplication::sync();
            (full ? whole : strips).push_back(m.nsecsElapsed() / 1e6);
            (full ? wholeArea : stripArea) += areaThisMove;
        }
    }
    // The handling alone: a move event sent in, served until the strips are
    // painted into the window (no X round trip, the tracking timer stopped).
    capture.trackTimer->stop();
    std::vector<double> handling;
    for (int i = 0; i < moves; ++i) {
        const QPointF p(1200 + (i % 300) * 3, 1000 + (i % 11) * 2);
        const int painted = capture.snapshotView->paintCount();
        QElapsedTimer m;
        m.start();
        QMouseEvent move(QEvent::MouseMove, p, p, Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&capture, &move);
        if (!serveUntil([&] { return capture.snapshotView->paintCount() > painted; })) return 1;
        handling.push_back(m.nsecsElapsed() / 1e6);
    }
    cancel();

    std::printf("mean pixels repainted per move: strips %.0f, whole %.0f\n", stripArea / moves, wholeArea / moves);
    const double fp = median(firstPaint), go = median(grabOnly), pe = median(peer);
    const double st = median(strips), wh = median(whole);
    std::printf("first paint (delay end -> on screen)   median %8.2f ms   goal < 150 ms\n", fp);
    std::printf("  Qt grabWindow alone (plain request)  median %8.2f ms\n", go);
    std::printf("  peer: import -window root rgb:-      median %8.2f ms   ratio ours/peer %.2f\n", pe, fp / pe);
    std::printf("pointer move (warp -> strips on screen) median %8.3f ms   goal < 2 ms\n", st);
    std::printf("  peer: same move + whole repaint      median %8.3f ms   ratio ours/peer %.3f\n", wh, st / wh);
    std::printf("move event handled, strips painted    median %8.3f ms   goal < 2 ms\n", median(handling));
    return 0;
}
