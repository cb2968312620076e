// Explorer listing: dimensions from headers against the full decoding of
// every picture (the peer), in-process on the same folder in one run; then
// the window: time to the first and the last row, the longest the event loop
// went unserved meanwhile, and the preview while moving down with the arrow key;
// last, the time from a Down key press on the grid to the preview showing the
// next row's picture, for the progressive Elephants photo and a baseline one.
// Usage: explorer_bench FOLDER [RUNS] [PEER_RUNS] [KEY_RUNS]
#include "bench_support.h"
#include "explorer/explorer_window.h"
#include "explorer/folder_listing.h"
#include "picture/picture.h"
#include "platform/prompts.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QImageReader>
#include <QTableWidget>
#include <QTest>
#include <QTimer>

#include <filesystem>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <cstdio>
#include <string>
#include <vector>

using namespace tavorn;

using bench::median;

namespace {

double ms(std::chrono::steady_clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// CPU time of the calling thread: on a shared machine the wall-clock gaps
// include the time the thread waited for a core, the CPU gaps do not.
double threadCpuMs() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

struct Listing {
    double first = 0, last = 0;
    std::vector<FolderEntry> entries;
};

Listing timeListing(const std::string& folder, const DimensionReader& reader) {
    Listing out;
    const auto t0 = std::chrono::steady_clock::now();
    listFolder(
        folder,
        [&](const FolderEntry& e) {
            if (out.entries.empty()) out.first = ms(std::chrono::steady_clock::now() - t0);
            out.entries.push_back(e);
            return true;
        },
        nullptr, reader);
    out.last = ms(std::chrono::steady_clock::now() - t0);
    return out;
}

std::optional<PictureDimensions> fullDecode(const std::string& path) {
    try {
        const Picture p = Picture::load(path);
        return PictureDimensions{p.width(), p.height()};
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// The preview's decoding before it had a JPEG decoder of its own: Qt's reader
// asked for the fitted size (libjpeg then reads every scan of a progressive file).
QImage qtReaderDecode(const QString& path, QSize box) {
    QImageReader reader(path);
    reader.setAutoTransform(false);
    const QSize natural = reader.size();
    if (natural.isValid() && (natural.width() > box.width() || natural.height() > box.height()))
        reader.setScaledSize(natural.scaled(box, Qt::KeepAspectRatio).expandedTo(QSize(1, 1)));
    return reader.read();
}

class NoPrompts : public Prompts {
public:
    void message(const QString&) override {}
    Answer question(const QString&) override { return Answer::No; }
    QString openFile(const QString&, const QString&, const QString&) override { return {}; }
    QString saveFile(const QString&, const QString&, const QString&, const QString&) override { return {}; }
    bool chooseColor(QColor&) override { return false; }
};

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "uso: explorer_bench PASTA [RODADAS]\n");
        return 2;
    }
    const std::string folder = argv[1];
    const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
    // Full decoding of a thousand photos takes minutes on a busy machine.
    const int peerRuns = argc > 3 ? std::max(0, std::atoi(argv[3])) : 1; // 0: skip the peer
    const int keyRuns = argc > 4 ? std::max(1, std::atoi(argv[4])) : 15;

    // ---- in-process listing: header against full decoding ----
    std::vector<double> hFirst, hLast, dFirst, dLast;
    size_t rows = 0;
    bool same = true;
    std::vector<FolderEntry> headerRows;
    for (int r = 0; r < runs; ++r) {
        const Listing h = timeListing(folder, {});
        hFirst.push_back(h.first), hLast.push_back(h.last);
        headerRows = h.entries;
    }
    rows = headerRows.size();
    for (int r = 0; r < peerRuns; ++r) {
        const Listing d = timeListing(folder, fullDecode);
        dFirst.push_back(d.first), dLast.push_back(d.last);
        same = same && d.entries.size() == headerRows.size() &&
               std::equal(d.entries.begin(), d.entries.end(), headerRows.begin(), [](const auto& a, const auto& b) {
                   return a.name == b.name && a.width == b.width && a.height == b.height && a.size == b.size;
               });
    }
    std::printf("listing %zu rows, medians of %d (ours) and %d (peer) runs, ms\n", rows, runs, peerRuns);
    std::printf("  %-28s first %8.2f   last %9.2f\n", "header (ours)", median(hFirst), median(hLast));
    std::printf("  %-28s first %8.2f   last %9.2f\n", "full decoding (peer)", median(dFirst), median(dLast));
    if (peerRuns > 0)
        std::printf("  ratio full/header, last row: %.1fx; same rows: %s\n", median(dLast) / median(hLast),
                    same ? "yes" : "NO");

    // ---- the window: rows as they arrive, and the event loop meanwhile ----
    NoPrompts prompts;
    ExplorerWindow ex(nullptr, nullptr, prompts);
    ex.resize(1280, 900);
    ex.show();
    (void)QTest::qWaitForWindowExposed(&ex);
    std::vector<double> wFirst, wLast, wGap, wCpuGap;
    for (int r = 0; r < runs; ++r) {
        QElapsedTimer clock;
        double first = -1, last = -1, gap = 0, cpuGap = 0, lastCpu = threadCpuMs();
        qint64 lastTick = 0;
        QTimer ticker; // runs whenever the loop is free and due: the gaps are the blocking
        QObject::connect(&ticker, &QTimer::timeout, [&] {
            const qint64 now = clock.nsecsElapsed();
            gap = std::max(gap, (now - lastTick) / 1e6);
            lastTick = now;
            const double cpu = threadCpuMs();
            cpuGap = std::max(cpuGap, cpu - lastCpu);
            lastCpu = cpu;
        });
        QEventLoop loop;
        auto c1 = QObject::connect(&ex, &ExplorerWindow::rowListed, [&](int) {
            if (first < 0) first = clock.nsecsElapsed() / 1e6;
        });
        auto c2 = QObject::connect(&ex, &ExplorerWindow::listingFinished, [&] {
            last = clock.nsecsElapsed() / 1e6;
            loop.quit();
        });
        clock.start();
        ticker.setTimerType(Qt::PreciseTimer);
        ticker.start(bench::pulseMs());
        ex.folderChosen(QString::fromStdString(folder));
        lastTick = clock.nsecsElapsed(); // the listing's own start is not a gap of the loop
        lastCpu = threadCpuMs();
        loop.exec();
        ticker.stop();
        QObject::disconnect(c1);
        QObject::disconnect(c2);
        wFirst.push_back(first), wLast.push_back(last), wGap.push_back(gap), wCpuGap.push_back(cpuGap);
    }
    std::printf("window, %d rows shown, %d runs (medians, ms)\n", ex.list->rowCount(), runs);
    std::printf("  first row %.2f   last row %.2f   longest event-loop block %.2f wall, %.2f CPU\n",
                median(wFirst), median(wLast), median(wGap), median(wCpuGap));

    // ---- the preview, moving down through the photos of 3840 pixels or wider ----
    std::vector<double> preview;
    double previewGap = 0, previewCpuGap = 0;
    for (int row = 1; row < ex.grid().rowCount() && preview.size() < 12; ++row) {
        int w = 0;
        std::sscanf(ex.grid().cell(1, row).c_str(), "%d", &w);
        if (w < 3840) continue;
        QElapsedTimer clock;
        qint64 lastTick = 0;
        double lastCpu = 0;
        QTimer ticker;
        QObject::connect(&ticker, &QTimer::timeout, [&] {
            const qint64 now = clock.nsecsElapsed();
            previewGap = std::max(previewGap, (now - lastTick) / 1e6);
            lastTick = now;
            const double cpu = threadCpuMs();
            previewCpuGap = std::max(previewCpuGap, cpu - lastCpu);
            lastCpu = cpu;
        });
        QEventLoop loop;
        auto c = QObject::connect(ex.previewPane, &ExplorerPreview::shown, &loop, &QEventLoop::quit);
        clock.start();
        ticker.setTimerType(Qt::PreciseTimer);
        ticker.start(bench::pulseMs());
        ex.list->setCurrentCell(row - 1, 0); // what the arrow key does
        lastTick = clock.nsecsElapsed();
        lastCpu = threadCpuMs();
        if (ex.previewPane->busy()) loop.exec();
        ex.previewPane->repaint();
        preview.push_back(clock.nsecsElapsed() / 1e6);
        ticker.stop();
        QObject::disconnect(c);
    }
    if (!preview.empty()) {
        std::printf("preview of %zu photos >= 3840 wide: median %.2f ms, worst %.2f ms; longest event-loop block %.2f ms wall, %.2f ms CPU\n",
                    preview.size(), median(preview), *std::max_element(preview.begin(), preview.end()), previewGap,
                    previewCpuGap);
    }

    // ---- key press to preview shown: a folder of plain files, the photo under
    // test below a small one, Down from the small one each run ----
    const std::filesystem::path keyFolder = std::filesystem::path(folder).parent_path() / "tecla";
    const std::filesystem::path progressive = "/usr/share/backgrounds/mate/abstract/Elephants_3840x2160.jpg";
    const std::filesystem::path baseline = std::filesystem::path(folder).parent_path() / "baseline-3840.jpg";
    const std::filesystem::path small = std::filesystem::path(folder) / "desenho.bmp";
    struct KeyCase {
        const char* name;
        std::filesystem::path photo;
    };
    for (const KeyCase& k : {KeyCase{"progressive Elephants 3840x2160", progressive},
                             KeyCase{"baseline 3840x2160", baseline}}) {
        if (!std::filesystem::is_regular_file(k.photo)) {
            std::printf("key to preview, %s: %s missing, skipped\n", k.name, k.photo.c_str());
            continue;
        }
        std::filesystem::remove_all(keyFolder);
        std::filesystem::create_directories(keyFolder);
        std::filesystem::copy_file(small, keyFolder / "a.bmp");
        std::filesystem::copy_file(k.photo, keyFolder / "b.jpg");
        {
            QEventLoop loop;
            auto c = QObject::connect(&ex, &ExplorerWindow::listingFinished, &loop, &QEventLoop::quit);
            ex.folderChosen(QString::fromStdString(keyFolder.string()));
            loop.exec();
            QObject::disconnect(c);
        }
        // The folder's own order: the key that goes from the small picture to the photo.
        int smallRow = 0, photoRow = 0;
        for (int row = 1; row < ex.grid().rowCount(); ++row) {
            if (ex.grid().cell(0, row) == "a.bmp") smallRow = row;
            if (ex.grid().cell(0, row) == "b.jpg") photoRow = row;
        }
        if (!smallRow || !photoRow || std::abs(smallRow - photoRow) != 1) {
            std::printf("key to preview, %s: listing not as expected, skipped\n", k.name);
            continue;
        }
        const Qt::Key key = photoRow > smallRow ? Qt::Key_Down : Qt::Key_Up;
        const QString wanted = QString::fromStdString(ex.grid().pathOf(photoRow)); // as the window spells it
        // Cold: nothing decoded ahead; paused: the photo prepared while a person
        // would look at the small picture (only where the window prepares ahead).
        for (const bool cold : {true, false}) {
            std::vector<double> keyTimes, finalTimes;
            double keyGap = 0, keyCpuGap = 0;
            for (int r = 0; r < keyRuns; ++r) {
                // Back on the small picture, its preview shown, and the loop idle.
                ex.list->setCurrentCell(smallRow - 1, 0);
                ex.list->setFocus();
                // Until the photo is prepared ahead, as while a person looks (at
                // most 5 s: a window that does not prepare ahead just waits).
                for (int i = 0; i < 500 && (ex.previewPane->busy() || !ex.previewPane->prepared(wanted)); ++i)
                    QTest::qWait(10);
                if (cold) ex.previewPane->forgetPrepared();
                QElapsedTimer clock;
                qint64 lastTick = 0;
                double lastCpu = threadCpuMs();
                QTimer ticker;
                QObject::connect(&ticker, &QTimer::timeout, [&] {
                    const qint64 now = clock.nsecsElapsed();
                    keyGap = std::max(keyGap, (now - lastTick) / 1e6);
                    lastTick = now;
                    const double cpu = threadCpuMs();
                    keyCpuGap = std::max(keyCpuGap, cpu - lastCpu);
                    lastCpu = cpu;
                });
                QEventLoop loop;
                auto c = QObject::connect(ex.previewPane, &ExplorerPreview::shown, &loop, [&] {
                    if (ex.previewPane->file() == wanted) loop.quit();
                });
                clock.start();
                ticker.setTimerType(Qt::PreciseTimer);
                ticker.start(bench::pulseMs());
                QTest::keyClick(ex.list, key);
                lastTick = clock.nsecsElapsed();
                lastCpu = threadCpuMs();
                if (ex.previewPane->file() != wanted) loop.exec();
                ex.previewPane->repaint();
                keyTimes.push_back(clock.nsecsElapsed() / 1e6);
                // A big progressive photo may show a sketch first: then its final picture.
                while (ex.previewPane->busy()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
                ex.previewPane->repaint();
                finalTimes.push_back(clock.nsecsElapsed() / 1e6);
                ticker.stop();
                QObject::disconnect(c);
            }
            std::printf("key %s to preview, %s, %s: median %.2f ms, worst %.2f ms of %d; longest event-loop block %.2f ms wall, "
                        "%.2f ms CPU; final picture median %.2f ms\n",
                        key == Qt::Key_Down ? "Down" : "Up", k.name, cold ? "cold" : "after a pause", median(keyTimes),
                        *std::max_element(keyTimes.begin(), keyTimes.end()), keyRuns, keyGap, keyCpuGap, median(finalTimes));
        }
    }
    std::filesystem::remove_all(keyFolder);

    // ---- the decoding alone at the pane's size, the two ways taking turns ----
    const QSize box = ex.previewPane->size();
    for (const KeyCase& k : {KeyCase{"progressive Elephants 3840x2160", progressive},
                             KeyCase{"baseline 3840x2160", baseline}}) {
        if (!std::filesystem::is_regular_file(k.photo)) continue;
        const QString path = QString::fromStdString(k.photo.string());
        std::vector<double> qt, ours, sketch;
        for (int r = 0; r < keyRuns; ++r) {
            QElapsedTimer t;
            t.start();
            const QImage a = qtReaderDecode(path, box);
            qt.push_back(t.nsecsElapsed() / 1e6);
            t.restart();
            const QImage b = ExplorerPreview::decode(path, box);
            ours.push_back(t.nsecsElapsed() / 1e6);
            double first = -1;
            t.restart();
            (void)ExplorerPreview::decode(
                path, box, [&](const QImage&) { first = t.nsecsElapsed() / 1e6; }, [&] { return first < 0; });
            if (first >= 0) sketch.push_back(first);
            if (a.size() != b.size()) std::printf("  sizes differ: %dx%d and %dx%d\n", a.width(), a.height(), b.width(), b.height());
        }
        std::printf("decode for a %dx%d pane, %s, medians of %d: Qt's reader %.2f ms, ours %.2f ms", box.width(),
                    box.height(), k.name, keyRuns, median(qt), median(ours));
        if (!sketch.empty()) std::printf(", our 1/8 sketch %.2f ms", median(sketch));
        std::printf("\n");
    }
    return same ? 0 : 1;
}
