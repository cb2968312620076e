// Memory of the workbench for one picture: the main window loads it as the
// user would, and the resident size is read before, at its peak and after.
// Usage: workbench_memory_bench picture [repeats]. Prints the picture's own
// size (width x height x 3) and peak and settled growth as multiples of it.
// TAVORN_MAPS=1 also lists the mappings that hold over 8 MB once settled.
#include "picture/codecs.h"
#include "platform/prompts.h"
#include "settings/settings_values.h"
#include "support/main_window_inside.h"
#include "workbench/main_window.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <cstdio>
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

} // namespace

// A photo scaled to 10000 x 8000 (nearest pixel) and written as a JPEG of
// quality 90: ImageMagick under its usual resource policy takes minutes.
int makeBigJpeg(const char* photo, const char* out) {
    const tavorn::Picture p = tavorn::Picture::load(photo);
    const tavorn::Bitmap src = p.bitmap().toRgb24();
    tavorn::Bitmap big(10000, 8000, 24);
    for (int y = 0; y < big.height(); ++y) {
        const uint8_t* s = src.row(int(int64_t(y) * src.height() / big.height()));
        uint8_t* d = big.row(y);
        for (int x = 0; x < big.width(); ++x) {
            const uint8_t* px = s + 3 * (int64_t(x) * src.width() / big.width());
            d[3 * x] = px[0];
            d[3 * x + 1] = px[1];
            d[3 * x + 2] = px[2];
        }
    }
    tavorn::JpegOptions o;
    o.quality = 90;
    o.progressive = false;
    const tavorn::Bytes jpeg = tavorn::encodeJpeg(big, o);
    std::ofstream(out, std::ios::binary).write(reinterpret_cast<const char*>(jpeg.data()), std::streamsize(jpeg.size()));
    return 0;
}

int main(int argc, char** argv) {
    if (argc == 4 && std::string(argv[1]) == "--make") return makeBigJpeg(argv[2], argv[3]);
    if (argc == 3 && std::string(argv[1]) == "--stages") {
        // Where the peak comes from: each step alone, from the same start.
        const tavorn::Picture file = tavorn::Picture::load(argv[2]);
        const double picture = double(file.width()) * file.height() * 3;
        auto step = [&](const char* name, auto&& f) {
            malloc_trim(0);
            const long long before = statusBytes("VmRSS");
            resetPeak();
            f();
            std::printf("%-28s peak %.2fx\n", name, double(statusBytes("VmHWM") - before) / picture);
        };
        step("decode (Picture::load)", [&] { tavorn::Picture p = tavorn::Picture::load(argv[2]); });
        tavorn::Bytes encoded;
        step("encode quality 80", [&] {
            tavorn::JpegOptions o;
            o.quality = 80;
            encoded = tavorn::encodeJpeg(file.bitmap(), o);
        });
        step("decode generated", [&] { tavorn::Picture p = tavorn::Picture::decode(tavorn::Bytes(encoded), ".jpg"); });
        return 0;
    }
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s picture [repeats]\n", argv[0]);
        return 2;
    }
    QApplication app(argc, argv);
    QTemporaryDir dir;
    const std::string folder = QDir(dir.path()).absolutePath().toStdString() + "/";
    tavorn::FixedSettings settings;
    settings.values.oani = false;
    QuietPrompts prompts;
    const int repeats = argc > 2 ? std::atoi(argv[2]) : 1;
    for (int i = 0; i < repeats; ++i) {
        tavorn::MainWindow win(folder, folder, folder, &settings, &prompts);
        win.show();
        app.processEvents();
        malloc_trim(0);
        const long long before = statusBytes("VmRSS");
        resetPeak();
        bool scored = false;
        QObject::connect(&win, &tavorn::MainWindow::qualityScored, &app, [&] { scored = true; });
        win.LoadPicture(QString::fromLocal8Bit(argv[1]));
        // Settled means after the quality score too: its luma planes live until it is shown.
        QElapsedTimer waited;
        waited.start();
        while (!scored && waited.elapsed() < 60000) app.processEvents(QEventLoop::WaitForMoreEvents, 100);
        app.processEvents();
        const long long peak = statusBytes("VmHWM");
        malloc_trim(0);
        const long long settled = statusBytes("VmRSS");
        const double picture = double(tavorn::test::inside(&win).old->picture().width()) * tavorn::test::inside(&win).old->picture().height() * 3;
        if (std::getenv("TAVORN_MAPS")) {
            // Where the settled memory is: every mapping holding over 8 MB.
            std::ifstream maps("/proc/self/smaps");
            std::string line, head;
            while (std::getline(maps, line)) {
                if (line.find('-') != std::string::npos && line.find(':') == std::string::npos) head = line;
                else if (line.find('-') == 8 || (line.size() > 12 && line[12] == '-')) head = line;
                if (line.rfind("Rss:", 0) == 0 && std::stoll(line.substr(4)) > 8192)
                    std::fprintf(stderr, "%8lld kB  %s\n", std::stoll(line.substr(4)), head.c_str());
            }
        }
        std::printf("picture %dx%d (%.0f MB of pixels): peak %.2fx, settled %.2fx (%.0f MB, %.0f MB)\n",
                    tavorn::test::inside(&win).old->picture().width(), tavorn::test::inside(&win).old->picture().height(), picture / 1e6,
                    double(peak - before) / picture, double(settled - before) / picture, (peak - before) / 1e6,
                    (settled - before) / 1e6);
        win.hide();
    }
    return 0;
}
