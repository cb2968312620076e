// knob_drag_bench PHOTO [SECONDS]
// The real main window with the photo loaded; the quality knob is dragged to
// and fro for SECONDS (5) by mouse events posted to the knob at 60 a second,
// as the window system delivers them, for baseline and progressive, colour and
// grey. Prints the largest gap of the interface thread's event loop during
// the drag (the longest wait of a timer due every TAVORN_PULSE_MS, 5 by
// default: finer enough for a 50 ms bound, and a 1 ms timer's own wake-ups
// take a tenth of a core from the work measured), the generations shown per second,
// the time from the release to the whole picture at rest, and the resident
// memory: settled with the photo loaded, and the peak of each drag (above the
// program before the photo).
#include "bench_support.h"
#include "platform/prompts.h"
#include "settings/settings_values.h"
#include "support/main_window_inside.h"
#include "workbench/main_window.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QElapsedTimer>
#include <QMouseEvent>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <malloc.h>
#include <string>

namespace {

class QuietPrompts : public tavorn::Prompts {
public:
    void message(const QString& text) override { std::fprintf(stderr, "message: %s\n", qPrintable(text)); }
    Answer question(const QString&) override { return Answer::No; }
    QString openFile(const QString&, const QString&, const QString&) override { return {}; }
    QString saveFile(const QString&, const QString&, const QString&, const QString&) override { return {}; }
    bool chooseColor(QColor&) override { return false; }
};

void post(QWidget* w, QEvent::Type type, QPoint at, Qt::MouseButton b, Qt::MouseButtons held) {
    QCoreApplication::postEvent(w, new QMouseEvent(type, QPointF(at), QPointF(w->mapToGlobal(at)), b, held, Qt::NoModifier));
}

// A field of /proc/self/status in bytes ("VmRSS", "VmHWM").
long long statusBytes(const char* field) {
    std::ifstream f("/proc/self/status");
    for (std::string line; std::getline(f, line);)
        if (line.rfind(field, 0) == 0 && line[std::string(field).size()] == ':')
            return std::stoll(line.substr(std::string(field).size() + 1)) * 1024;
    return -1;
}

// Starts a new peak from the present resident size.
void resetPeak() { std::ofstream("/proc/self/clear_refs") << "5"; }

// Serves events until the condition holds or ms pass.
template <class F>
bool serveUntil(F&& done, int ms) {
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > ms) return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
    }
    return true;
}

// The generation at rest has landed: the whole picture is shown. Builds of
// the window from before the knob's background generations (to compare) have
// no reduced view and generate at rest before the release returns.
template <class Window>
bool restReached(Window& win, int generations, int beforeRelease) {
    if constexpr (requires { win.generationRunning(); win.new_->reduced(); })
        return generations > beforeRelease && !win.new_->reduced() && !win.generationRunning();
    else
        return generations > beforeRelease;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "uso: knob_drag_bench FOTO [SEGUNDOS]\n");
        return 2;
    }
    QApplication app(argc, argv);
    const double seconds = argc > 2 ? std::atof(argv[2]) : 5.0;
    const int pulseMs = bench::pulseMs();
    QTemporaryDir dir;
    const std::string folder = QDir(dir.path()).absolutePath().toStdString() + "/";
    tavorn::FixedSettings settings;
    settings.values.oani = false;
    settings.values.autoviz = true;
    QuietPrompts prompts;
    tavorn::MainWindow win(folder, folder, folder, &settings, &prompts);
    win.show();
    app.processEvents();
    int generations = 0;
    QObject::connect(&win, &tavorn::MainWindow::jpegRegenerated, &app, [&] { ++generations; });
    malloc_trim(0);
    const long long empty = statusBytes("VmRSS");
    win.LoadPicture(QString::fromLocal8Bit(argv[1]));
    serveUntil([] { return false; }, 2000); // the score of the first generation
    malloc_trim(0);
    const long long settled = statusBytes("VmRSS") - empty;
    const double pixels = double(tavorn::test::inside(&win).old->picture().width()) * tavorn::test::inside(&win).old->picture().height() * 3;
    std::printf("foto: %s, arrasto de %.1f s, eventos a 60 por segundo\n", argv[1], seconds);
    std::printf("memória com a foto carregada, assentada: %.0f MB (%.2fx os pixels)\n", settled / 1e6, settled / pixels);
    std::printf("%-20s %14s %12s %14s %16s\n", "modo", "maior pausa ms", "gerações/s", "repouso ms", "pico arrasto MB");

    for (const bool progressive : {false, true})
        for (const bool grey : {false, true}) {
            settings.values.progress = progressive;
            // A generation at these options, settled with its quality score
            // (whose luma planes live until it is shown).
            bool scored = false;
            auto once = QObject::connect(&win, &tavorn::MainWindow::qualityScored, &app, [&] { scored = true; });
            if (tavorn::test::inside(&win).grayscaleCheck->isChecked() != grey) tavorn::test::inside(&win).grayscaleCheck->click();
            else win.GenerateJpeg();
            serveUntil([&] { return scored; }, 20000);
            QObject::disconnect(once);

            // The interface thread's pulse: a short timer and its longest wait.
            QElapsedTimer clock;
            clock.start();
            qint64 last = clock.elapsed(), longest = 0;
            QTimer pulse;
            pulse.setTimerType(Qt::PreciseTimer);
            pulse.setInterval(pulseMs);
            QObject::connect(&pulse, &QTimer::timeout, [&] {
                const qint64 now = clock.elapsed();
                longest = std::max(longest, now - last);
                last = now;
            });

            QWidget* knob = tavorn::test::inside(&win).qualityKnob;
            const int y = knob->height() / 2;
            post(knob, QEvent::MouseButtonPress, QPoint(knob->width() / 2, y), Qt::LeftButton, Qt::LeftButton);
            const int startGenerations = generations;
            QTimer driver;
            driver.setInterval(16);
            QElapsedTimer dragClock;
            QObject::connect(&driver, &QTimer::timeout, [&] {
                // The pointer sweeps the knob's track to and fro every 2.5 s.
                const double phase = std::fmod(dragClock.elapsed() / 2500.0, 1.0);
                const double along = phase < 0.5 ? phase * 2 : 2 - phase * 2;
                const int pointer = tavorn::MainWindow::kKnobMin + 4 + int(std::lround(along * 100));
                post(knob, QEvent::MouseMove, QPoint(pointer - knob->x(), y), Qt::NoButton, Qt::LeftButton);
            });
            serveUntil([] { return false; }, 50);
            malloc_trim(0);
            resetPeak();
            last = clock.elapsed();
            longest = 0;
            pulse.start();
            dragClock.start();
            driver.start();
            serveUntil([] { return false; }, int(seconds * 1000));
            driver.stop();
            const qint64 dragLongest = longest;
            const long long dragPeak = statusBytes("VmHWM") - empty;
            const int dragGenerations = generations - startGenerations;
            const double dragSeconds = dragClock.elapsed() / 1000.0;

            // The release: the whole picture at the knob's last place.
            QElapsedTimer rest;
            rest.start();
            const int beforeRelease = generations;
            post(knob, QEvent::MouseButtonRelease, QPoint(knob->width() / 2, y), Qt::LeftButton, Qt::NoButton);
            serveUntil([&] { return restReached(win, generations, beforeRelease); }, 30000);
            const qint64 restMs = rest.elapsed();
            pulse.stop();
            char mode[64];
            std::snprintf(mode, sizeof mode, "%s %s", progressive ? "progressivo" : "baseline", grey ? "cinza" : "cor");
            std::printf("%-20s %14lld %12.1f %14lld %9.0f (%.2fx)\n", mode, static_cast<long long>(dragLongest),
                        dragGenerations / dragSeconds, static_cast<long long>(restMs), dragPeak / 1e6, dragPeak / pixels);
        }
    return 0;
}
