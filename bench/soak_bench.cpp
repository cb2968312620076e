// soak_bench PHOTO [GENERATIONS] [CYCLES]
// The real main window under a long session: GENERATIONS JPEG generations of
// the photo (quality typed into the fine entry, 80 and 81 in turn), then CYCLES
// open-close cycles (the photo opened, then replaced by a tiny picture).
// Prints the resident memory after the first 10 and after the last of each;
// a leak shows as growth between the two.
#include "picture/picture.h"
#include "settings/settings_values.h"
#include "support/scripted_prompts.h"
#include "support/main_window_inside.h"
#include "workbench/main_window.h"

#include <QApplication>
#include <QDir>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTemporaryDir>

#include <cstdio>
#include <fstream>
#include <string>

using namespace tavorn;

namespace {

long residentKb() {
    std::ifstream in("/proc/self/status");
    std::string key;
    while (in >> key) {
        if (key == "VmRSS:") {
            long kb = 0;
            in >> kb;
            return kb;
        }
        in.ignore(1 << 20, '\n');
    }
    return -1;
}

void report(const char* what, int done, long firstKb, long lastKb) {
    std::printf("%s: RSS depois de 10: %.1f MB; depois de %d: %.1f MB; crescimento %.1f MB\n", what, firstKb / 1024.0,
                done, lastKb / 1024.0, (lastKb - firstKb) / 1024.0);
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "uso: soak_bench FOTO [GERACOES] [CICLOS]\n");
        return 2;
    }
    QApplication app(argc, argv);
    const QString photo = QString::fromLocal8Bit(argv[1]);
    const int generations = argc > 2 ? std::atoi(argv[2]) : 1000;
    const int cycles = argc > 3 ? std::atoi(argv[3]) : 200;

    QTemporaryDir tmp;
    const std::string folder = QDir(tmp.path()).absolutePath().toStdString() + "/";
    FixedSettings settings;
    settings.values.oani = false;
    ScriptedPrompts prompts;
    MainWindow win(folder, folder, folder, &settings, &prompts);
    win.show();
    app.processEvents();

    win.LoadPicture(photo);
    app.processEvents();
    auto* fineQuality = win.findChild<QLineEdit*>(QStringLiteral("fino"));
    long first = 0;
    for (int i = 1; i <= generations; ++i) {
        // The fine quality entry takes a number and Enter, as a user types it.
        if (fineQuality) {
            // Two neighbouring qualities: every Enter regenerates, and the files stay the same
            // size, so growth in memory is not just a bigger JPEG.
            fineQuality->setText(QString::number(80 + i % 2));
            QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
            QApplication::sendEvent(fineQuality, &enter);
        } else {
            win.GenerateJpeg();
        }
        app.processEvents();
        if (i == 10) first = residentKb();
    }
    report("geracoes", generations, first, residentKb());

    const std::string tiny = folder + "pequena.bmp";
    writeFile(tiny, encodeBmp(Bitmap(4, 4, 24)));
    for (int i = 1; i <= cycles; ++i) {
        win.LoadPicture(photo);
        app.processEvents();
        win.LoadPicture(QString::fromStdString(tiny));
        app.processEvents();
        if (i == 10) first = residentKb();
    }
    report("abrir-fechar", cycles, first, residentKb());
    tavorn::test::inside(&win).warningBlinkTimer->stop();
    return 0;
}
