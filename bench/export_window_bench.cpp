// The export window on a 3840x2160 photo, in process with the real widgets:
// the brightness and inversion passes, and the time from a click to the new
// size shown, beside the encoder alone on the same picture in the same run;
// for every format, brightness and inversion to the size shown and the
// longest the interface thread went without running its event loop.
// Usage: export_window_bench PHOTO [REPS]   (needs a display; the script uses Xvfb)
#include "bench_support.h"
#include "export/export_brightness.h"
#include "export/export_encode.h"
#include "export/export_window.h"
#include "platform/prompts.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QSlider>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <cstring>
#include <cstdio>
#include <functional>
#include <vector>

using namespace tavorn;

using bench::median;

namespace {

class SilentPrompts : public Prompts {
public:
    void message(const QString& t) override { std::fprintf(stderr, "mensagem: %s\n", qPrintable(t)); }
    Answer question(const QString&) override { return Answer::No; }
    QString openFile(const QString&, const QString&, const QString&) override { return {}; }
    QString saveFile(const QString&, const QString&, const QString&, const QString&) override { return {}; }
    bool chooseColor(QColor&) override { return false; }
};

double ms(const QElapsedTimer& t) { return double(t.nsecsElapsed()) / 1e6; }

std::vector<double> timeIt(int reps, const std::function<void()>& f) {
    std::vector<double> out;
    for (int i = 0; i < reps; ++i) {
        QElapsedTimer t;
        t.start();
        f();
        out.push_back(ms(t));
    }
    return out;
}

// The longest the interface thread went without running its event loop
// while a click was handled, seen by a timer that asks to run every 2 ms.
struct StallWatch {
    QTimer tick;
    QElapsedTimer since;
    double longest = 0;
    StallWatch() {
        tick.setInterval(2);
        tick.setTimerType(Qt::PreciseTimer);
        QObject::connect(&tick, &QTimer::timeout, [this] { note(); });
    }
    void note() {
        longest = std::max(longest, ms(since));
        since.restart();
    }
    void start() {
        longest = 0;
        since.start();
        tick.start();
    }
    double stop() {
        note();
        tick.stop();
        return longest;
    }
};

double lastStall = 0;

// Runs a click and waits for the size it leads to.
double clickToSize(ExportWindow& w, const std::function<void()>& click) {
    QEventLoop loop;
    bool done = false;
    auto c = QObject::connect(&w, &ExportWindow::encoded, &loop, [&] {
        if (!w.encoding()) {
            done = true;
            loop.quit();
        }
    });
    StallWatch stall;
    QElapsedTimer t;
    t.start();
    stall.start();
    click();
    if (!done) loop.exec();
    QApplication::processEvents(); // the size panel's repaint
    const double r = ms(t);
    lastStall = stall.stop();
    QObject::disconnect(c);
    return r;
}

void row(const char* what, double window, double peer, const char* peerName) {
    std::printf("%-40s %9.1f ms   %-28s %9.1f ms   razão %.2f\n", what, window, peerName, peer, window / peer);
}

// As row, with the longest stall of the interface thread over those clicks.
void rowWithStall(const char* what, double window, double peer, const char* peerName, double stall) {
    std::printf("%-40s %9.1f ms   %-28s %9.1f ms   razão %.2f   maior bloqueio da interface %6.1f ms\n", what,
                window, peerName, peer, window / peer, stall);
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "uso: export_window_bench FOTO [REPETIÇÕES]\n");
        return 2;
    }
    const int reps = argc > 2 ? std::max(1, std::atoi(argv[2])) : 7;
    const Picture photo = Picture::fromBitmap(Picture::load(argv[1]).bitmap());
    const Bitmap& pristine = photo.bitmap();
    std::printf("%dx%d, %d repetições, medianas\n", pristine.width(), pristine.height(), reps);

    // The passes alone.
    // As the window runs them: into the last working picture's pixels.
    Bitmap spare;
    const double brighten =
        median(timeIt(reps, [&] { spare = ExportAdjusted(pristine, 30, false, std::move(spare)); }));
    const double invert = median(timeIt(reps, [&] { spare = ExportAdjusted(pristine, 0, true, std::move(spare)); }));
    // The machine's floor for a pass over the same bytes: a plain copy.
    const double copy = median(timeIt(reps, [&] {
        for (int y = 0; y < pristine.height(); ++y) std::memcpy(spare.row(y), pristine.row(y), pristine.stride());
    }));
    row("passo de brilho P=30 (meta < 30 ms)", brighten, copy, "memcpy das mesmas linhas");
    row("passo de inversão (meta < 30 ms)", invert, copy, "memcpy das mesmas linhas");

    SilentPrompts prompts;
    ExportWindow w(prompts);
    w.setOriginal([&]() -> const Picture& { return photo; });
    w.setDisplayBpp(24);
    auto* format = w.findChild<QComboBox*>(QStringLiteral("format"));
    auto* bmpDepthList = w.findChild<QComboBox*>(QStringLiteral("bmpformat"));
    auto* brightnessBar = w.findChild<QSlider*>(QStringLiteral("darke"));
    auto* invertCheck = w.findChild<QCheckBox*>(QStringLiteral("bmpinvert"));
    auto* gifInterlaceCheck = w.findChild<QCheckBox*>(QStringLiteral("gifentre"));
    auto* pngTransparentCheck = w.findChild<QCheckBox*>(QStringLiteral("pngtrans"));
    bmpDepthList->setCurrentIndex(6);
    w.selectFormat(0);
    w.show();
    (void)QTest::qWaitForWindowExposed(&w);
    QTest::qWaitFor([&] { return !w.encoding(); }, 60000);

    ExportOptions opt;
    opt.depth = BmpDepth::Bpp24;
    opt.displayBpp = 24;
    const Bitmap bright = ExportAdjusted(pristine, 30, false);

    // Brightness P=30 from the track bar's release, then the BMP 24-bit encoding.
    std::vector<double> win;
    for (int i = 0; i < reps; ++i) {
        brightnessBar->setValue(i % 2 ? 31 : 30);
        win.push_back(clickToSize(w, [&] { QTest::mouseRelease(brightnessBar, Qt::LeftButton, {}, QPoint(2, 5)); }));
    }
    const double bmpAlone = median(timeIt(reps, [&] { (void)encodeExport(bright, ExportFormat::Bitmap, opt); }));
    row("brilho P=30 + BMP 24 bits até o tamanho", median(win), brighten + bmpAlone, "passo + codificador");

    // Inversion: the pass and the BMP encoding the size now follows.
    brightnessBar->setValue(0);
    QTest::mouseRelease(brightnessBar, Qt::LeftButton, {}, QPoint(2, 5));
    QTest::qWaitFor([&] { return !w.encoding(); }, 60000);
    win.clear();
    for (int i = 0; i < reps; ++i) win.push_back(clickToSize(w, [&] { invertCheck->toggle(); }));
    row("inversão + BMP 24 bits até o tamanho", median(win), invert + bmpAlone, "passo + codificador");
    if (invertCheck->isChecked()) invertCheck->toggle();
    QTest::qWaitFor([&] { return !w.encoding(); }, 60000);

    // GIF: "Entrelaçado:" clicked, against the encoder with the same options.
    format->setCurrentIndex(3);
    win.clear();
    win.push_back(clickToSize(w, [&] { w.formatChosen(); }));
    win.clear();
    for (int i = 0; i < reps; ++i) win.push_back(clickToSize(w, [&] { gifInterlaceCheck->click(); }));
    std::vector<double> alone;
    for (int i = 0; i < reps; ++i) {
        ExportOptions g = opt;
        g.gifTransparent = false;
        g.gifInterlace = i % 2 == 0;
        QElapsedTimer t;
        t.start();
        (void)encodeExport(pristine, ExportFormat::Gif, g);
        alone.push_back(ms(t));
    }
    row("GIF: clique em Entrelaçado até o tamanho", median(win), median(alone), "codificador sozinho");

    // PNG: "Transparência:" clicked (level 9, Paeth).
    format->setCurrentIndex(1);
    clickToSize(w, [&] { w.formatChosen(); });
    win.clear();
    for (int i = 0; i < reps; ++i) win.push_back(clickToSize(w, [&] { pngTransparentCheck->click(); }));
    alone.clear();
    for (int i = 0; i < reps; ++i) {
        ExportOptions p = opt;
        if (i % 2 == 0) p.png.transparent = Rgb{255, 255, 255};
        QElapsedTimer t;
        t.start();
        (void)encodeExport(pristine, ExportFormat::Png, p);
        alone.push_back(ms(t));
    }
    row("PNG: clique em Transparência até o tamanho", median(win), median(alone), "codificador sozinho");

    // Each format: brightness P=30 (or 31) from the track bar's release, and the
    // inversion box, to the size shown, beside the pass and the encoder alone.
    if (pngTransparentCheck->isChecked()) clickToSize(w, [&] { pngTransparentCheck->click(); });
    struct Fmt {
        int index;
        ExportFormat format;
        const char* brightName;
        const char* invertName;
    } fmts[] = {
        {0, ExportFormat::Bitmap, "BMP 24: brilho até o tamanho", "BMP 24: inversão até o tamanho"},
        {1, ExportFormat::Png, "PNG: brilho até o tamanho", "PNG: inversão até o tamanho"},
        {2, ExportFormat::Pcx, "PCX: brilho até o tamanho", "PCX: inversão até o tamanho"},
        {3, ExportFormat::Gif, "GIF: brilho até o tamanho", "GIF: inversão até o tamanho"},
    };
    ExportOptions defaults;
    defaults.depth = BmpDepth::Bpp24;
    defaults.displayBpp = 24;
    const Bitmap inverted = ExportAdjusted(pristine, 0, true);
    for (const Fmt& f : fmts) {
        format->setCurrentIndex(f.index);
        clickToSize(w, [&] { w.formatChosen(); });
        std::vector<double> stalls;
        win.clear();
        for (int i = 0; i < reps; ++i) {
            brightnessBar->setValue(i % 2 ? 31 : 30);
            win.push_back(
                clickToSize(w, [&] { QTest::mouseRelease(brightnessBar, Qt::LeftButton, {}, QPoint(2, 5)); }));
            stalls.push_back(lastStall);
        }
        const double alone = median(timeIt(reps, [&] { (void)encodeExport(bright, f.format, defaults); }));
        rowWithStall(f.brightName, median(win), brighten + alone, "passo + codificador",
                     *std::max_element(stalls.begin(), stalls.end()));
        brightnessBar->setValue(0);
        clickToSize(w, [&] { QTest::mouseRelease(brightnessBar, Qt::LeftButton, {}, QPoint(2, 5)); });
        win.clear();
        stalls.clear();
        for (int i = 0; i < reps; ++i) {
            win.push_back(clickToSize(w, [&] { invertCheck->toggle(); }));
            stalls.push_back(lastStall);
        }
        const double aloneInv = median(timeIt(reps, [&] { (void)encodeExport(inverted, f.format, defaults); }));
        rowWithStall(f.invertName, median(win), invert + aloneInv, "passo + codificador",
                     *std::max_element(stalls.begin(), stalls.end()));
        if (invertCheck->isChecked()) clickToSize(w, [&] { invertCheck->toggle(); });
    }
    return 0;
}
