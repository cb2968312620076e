// effects_bench [PHOTO] [ROUNDS]
// The effects window's operations on a photo (default: the 3840x2160 mate
// background), timed through the real window and beside their core operation
// in the same run, interleaved; medians and ratios printed. Run it under Xvfb
// or with QT_QPA_PLATFORM=offscreen.
//
//   recompute   release over `R`        vs ApplyColorChannels alone
//   inversion   a click on `invertCheck`  vs InvertColors alone
//   cristalizar `blur` at 50, Lanczos3, back to a 600 x 338 view
//                                       vs the two FilteredResize calls alone
//   aplicar     2x with Lanczos3        vs FilteredResize alone
//   preview     the reduced picture the window shows after each of them, alone
#include "bench_support.h"
#include "effects/effects_controls.h"
#include "effects/effects_pixels.h"
#include "effects/effects_window.h"
#include "effects/filtered_resize.h"
#include "picture/picture.h"
#include "platform/prompts.h"
#include "settings/settings_values.h"
#include "support/main_window_inside.h"
#include "workbench/main_window.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QEventLoop>
#include <QLineEdit>
#include <QMouseEvent>
#include <QSlider>
#include <QTemporaryDir>
#include <QToolButton>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <vector>

using namespace tavorn;

using bench::median;

namespace {

class SilentPrompts : public Prompts {
public:
    void message(const QString& text) override { std::fprintf(stderr, "message: %s\n", qPrintable(text)); }
    Answer question(const QString&) override { return Answer::No; }
    QString openFile(const QString&, const QString&, const QString&) override { return {}; }
    QString saveFile(const QString&, const QString&, const QString&, const QString&) override { return {}; }
    bool chooseColor(QColor&) override { return false; }
};

// CPU time of this thread: on a shared, loaded machine it stays close to what an
// idle one would show for the operations that run on the calling thread.
double threadCpuMillis() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

// CPU time of every thread of the process (the resize's worker and bands too).
double processCpuMillis() {
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

double lastCpu = 0, lastProcessCpu = 0; // CPU times of the last millis() call

double millis(const std::function<void()>& f) {
    QCoreApplication::processEvents(); // what earlier steps left to paint is not counted here
    const double c0 = threadCpuMillis(), p0 = processCpuMillis();
    const auto t0 = std::chrono::steady_clock::now();
    f();
    const double wall = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    lastCpu = threadCpuMillis() - c0;
    lastProcessCpu = processCpuMillis() - p0;
    return wall;
}

// Until the operation is done and its result painted.
void waitIdle(EffectsWindow& fx) {
    if (fx.busy()) {
        QEventLoop loop;
        QObject::connect(&fx, &EffectsWindow::idle, &loop, &QEventLoop::quit);
        loop.exec();
    }
    fx.findChild<QWidget*>(QStringLiteral("Image1"))->repaint();
}

void releaseOver(QWidget* w) {
    QMouseEvent e(QEvent::MouseButtonRelease, QPointF(w->rect().center()), QPointF(w->mapToGlobal(w->rect().center())),
                  Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(w, &e);
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const std::string photo =
        argc > 1 && argv[1][0] ? argv[1] : "/usr/share/backgrounds/mate/abstract/Elephants_3840x2160.jpg";
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 7;

    QTemporaryDir dir;
    const std::string folder = dir.path().toStdString() + "/";
    FixedSettings settings;
    settings.values.oani = false;
    SilentPrompts prompts;
    MainWindow main(folder, folder, folder, &settings, &prompts);
    main.show();
    main.LoadPicture(QString::fromStdString(photo));
    const Bitmap& original = tavorn::test::inside(&main).old->picture().bitmap();
    if (original.empty()) return 1;
    std::printf("photo %s: %d x %d, %s kernels, %d runs each\n", photo.c_str(), original.width(),
                original.height(), ResizeUsesAvx2() ? "AVX2" : "scalar", rounds);

    EffectsWindow fx(main, prompts);
    fx.show();
    tavorn::test::inside(&main).old->resize(600, 338); // the view "Cristalizar" fits the picture back into
    fx.findChild<QComboBox*>(QStringLiteral("efeito"))->setCurrentIndex(FilterLanczos3);
    fx.findChild<QSlider*>(QStringLiteral("blur"))->setValue(50);
    fx.findChild<QSlider*>(QStringLiteral("R"))->setValue(40);
    auto* R = fx.findChild<QSlider*>(QStringLiteral("R"));
    auto* blur = fx.findChild<QSlider*>(QStringLiteral("blur"));
    auto* invert = fx.findChild<QCheckBox*>(QStringLiteral("bmpinvert"));
    auto* apply = fx.findChild<QToolButton*>(QStringLiteral("SpeedButton1"));
    const Bitmap reference = fx.referencePicture();

    std::map<std::string, std::vector<double>> t;
    auto* reset = fx.findChild<QToolButton*>(QStringLiteral("SpeedButton7"));
    for (int r = 0; r < rounds; ++r) {
        // The work picture back to the photo's size ("aplicar" left it twice as large).
        reset->click();
        R->setValue(40);
        // recompute
        {
            Bitmap work = reference;
            t["recompute core"].push_back(millis([&] { ApplyColorChannels(reference, work, 40, 0, 0); }));
            t["recompute core cpu"].push_back(lastCpu);
            t["recompute window"].push_back(millis([&] {
                releaseOver(R);
                waitIdle(fx);
            }));
            t["recompute window cpu"].push_back(lastCpu);
        }
        // the picture shown after every effect, alone
        {
            const QSize box = fx.findChild<QWidget*>(QStringLiteral("Image1"))->size();
            t["preview core"].push_back(millis([&] { previewImage(reference, box); }));
            t["preview core cpu"].push_back(lastCpu);
            t["preview window"].push_back(t["preview core"].back());
            t["preview window cpu"].push_back(lastCpu);
        }
        // inversion
        {
            Bitmap work = reference;
            t["inversion core"].push_back(millis([&] { InvertColors(work); }));
            t["inversion core cpu"].push_back(lastCpu);
            t["inversion window"].push_back(millis([&] {
                invert->click();
                waitIdle(fx);
            }));
            t["inversion window cpu"].push_back(lastCpu);
        }
        // cristalizar
        {
            Bitmap work; // freed outside the timing, as the window frees its old picture later
            t["cristalizar core"].push_back(millis([&] {
                FilteredResize(1920, 1080, FilterLanczos3, 0, reference, work);
                FilteredResize(600, 338, FilterLanczos3, 0, work);
            }));
            t["cristalizar core cpu"].push_back(lastProcessCpu);
            t["cristalizar window"].push_back(millis([&] {
                releaseOver(blur);
                waitIdle(fx);
            }));
            t["cristalizar window cpu"].push_back(lastProcessCpu);
            if (fx.workPicture().width() != 600) std::fprintf(stderr, "cristalizar gave the wrong size\n");
        }
        // aplicar at 2x
        {
            const int w2 = reference.width() * 2, h2 = reference.height() * 2;
            Bitmap work;
            t["aplicar core"].push_back(millis([&] { FilteredResize(w2, h2, FilterLanczos3, 0, reference, work); }));
            t["aplicar core cpu"].push_back(lastProcessCpu);
            fx.findChild<QLineEdit*>(QStringLiteral("w"))->setText(QString::number(w2));
            fx.findChild<QLineEdit*>(QStringLiteral("h"))->setText(QString::number(h2));
            t["aplicar window"].push_back(millis([&] {
                apply->click();
                waitIdle(fx);
            }));
            t["aplicar window cpu"].push_back(lastProcessCpu);
            if (fx.workPicture().width() != w2) std::fprintf(stderr, "aplicar gave the wrong size\n");
        }
        QCoreApplication::processEvents();
    }

    std::printf("\n%-12s %12s %12s %8s   %s\n", "operation", "core ms", "window ms", "ratio",
                "(fastest run: core, window)");
    for (const char* op : {"recompute", "inversion", "preview", "cristalizar", "aplicar"}) {
        const double core = median(t[std::string(op) + " core"]);
        const double window = median(t[std::string(op) + " window"]);
        const auto& c = t[std::string(op) + " core"];
        const auto& w = t[std::string(op) + " window"];
        std::printf("%-12s %12.1f %12.1f %8.2f   (%.1f, %.1f)\n", op, core, window, window / core,
                    *std::min_element(c.begin(), c.end()), *std::min_element(w.begin(), w.end()));
    }
    std::printf("\nCPU clocks, medians, the machine's load left out (recompute, inversion, preview: this\n"
                "thread, where they run; cristalizar, aplicar: every thread of the process):\n");
    for (const char* op : {"recompute", "inversion", "preview", "cristalizar", "aplicar"}) {
        const double core = median(t[std::string(op) + " core cpu"]);
        const double window = median(t[std::string(op) + " window cpu"]);
        std::printf("%-12s %12.1f %12.1f %8.2f\n", op, core, window, window / core);
    }
    std::printf("\nmedians; goals: recompute and inversion under 25 ms in the window; cristalizar and aplicar window/core <= 1.10\n");
    return 0;
}
