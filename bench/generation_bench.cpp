// generation_bench PHOTO [REPS]
// One workbench generation (encode, write "preview.jpg", decode it for the
// view, the label values) timed in-process for baseline and progressive,
// colour and grey, interleaved with `cjpeg` + `djpeg` of the same pixels as a
// PPM (whole processes). Three ways of ours:
//   antes    libjpeg's pipeline on one thread, the whole picture decoded (the old generation)
//   repouso  the encoder of today, the whole picture decoded (the knob at rest)
//   arrasto  the knob moving, as the window does it: a new quality each
//            time, the encoder's memory held from one to the next (the
//            first of every four starts without), shown at the scale of
//            the 189 x 182 view
//   +cache   the same with the colour conversion and DCT kept from one
//            generation to the next (a picture's worth more memory; not used)
// Prints medians, generations per second and ratios; checks that both
// encoders write the same bytes.
#include "bench_support.h"
#include "picture/picture.h"
#include "picture/parallel_for.h"
#include "workbench/jpeg_generation.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <unistd.h>

using namespace tavorn;
using bench::Clock;
using bench::median;
using bench::msSince;

namespace {

void writePpm(const Bitmap& rgb, const std::string& path) {
    std::string header = "P6\n" + std::to_string(rgb.width()) + " " + std::to_string(rgb.height()) + "\n255\n";
    Bytes data(header.begin(), header.end());
    data.insert(data.end(), rgb.data(), rgb.data() + rgb.byteCount());
    writeFile(path, data);
}

// What every generation ends with: the labels' values.
void labels(int64_t originalBytes, int64_t size, int w, int h) {
    volatile size_t sink = bytesText(size).size() + dimensionsText(w, h).size() +
                           std::to_string(compressionPercent(originalBytes, size)).size();
    (void)sink;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "uso: generation_bench FOTO [REPETIÇÕES]\n");
        return 2;
    }
    const std::string photo = argv[1];
    const int reps = argc > 2 ? std::max(1, std::atoi(argv[2])) : 9;

    char tmpl[] = "/tmp/tavorn-genbench-XXXXXX";
    if (!mkdtemp(tmpl)) return 1;
    const std::string dir = tmpl;
    const std::string ppm = dir + "/in.ppm", ours = dir + "/preview.jpg", peerJpg = dir + "/peer.jpg";

    // Loading the input is not part of either side's measure.
    Picture old = Picture::load(photo);
    const Bitmap& source = originalAsBitmap(old);
    writePpm(source.bpp() == 24 ? source : source.toRgb24(), ppm);
    const int64_t originalBytes = FileSizeOf(photo);
    constexpr int kViewW = 189, kViewH = 182;
    std::printf("foto: %s (%d x %d), %d repetições intercaladas, %u núcleos\n", photo.c_str(), old.width(),
                old.height(), reps, hardwareThreads());
    std::printf("%-18s %8s %8s %8s %8s %8s | %6s %6s %6s %6s %6s | %s\n", "modo (q 80)", "antes", "repouso", "arrasto",
                "+cache", "peer", "antes", "repous", "arrast", "+cache", "peer", "razão peer/x: antes repouso arrasto");
    std::printf("%-18s %8s %8s %8s %8s %8s | %6s %6s %6s %6s %6s |\n", "", "ms", "ms", "ms", "ms", "ms", "ger/s", "ger/s",
                "ger/s", "ger/s", "ger/s");

    bool identical = true;
    for (const bool progressive : {false, true})
        for (const bool grey : {false, true}) {
            const JpegOptions opt{80, progressive, grey};
            std::vector<double> beforeMs, nowMs, dragMs, cachedMs, peerMs;
            // The knob sweeping: a different quality every generation.
            const JpegPrepared prepared = prepareJpeg(source, grey);
            int q = 80, dq = -1;
            for (int i = 0; i < reps + 1; ++i) {
                auto t0 = Clock::now();
                {
                    Bytes encoded = encodeJpegSerial(source, opt);
                    writeFile(ours, encoded);
                    const int64_t size = int64_t(encoded.size());
                    Picture shown = Picture::decode(std::move(encoded), ".jpg");
                    labels(originalBytes, size, shown.width(), shown.height());
                }
                const double a = msSince(t0);

                t0 = Clock::now();
                {
                    GeneratedJpeg g = generateJpegFile(source, opt, ours);
                    labels(originalBytes, g.fileSize, g.picture.width(), g.picture.height());
                }
                const double b = msSince(t0);

                double c = 0, e = 0;
                JpegEncoderHold hold; // as the window holds it while the knob is pressed
                for (int k = 0; k < 4; ++k) { // four knob positions per round, each way
                    q += dq;
                    if (q < 60 || q > 95) dq = -dq, q += 2 * dq;
                    t0 = Clock::now();
                    {
                        GeneratedPreview g = generatePreviewFile(source, JpegOptions{q, progressive, grey}, ours, kViewW, kViewH);
                        labels(originalBytes, g.fileSize, g.view.width, g.view.height);
                    }
                    c += msSince(t0);
                    t0 = Clock::now();
                    {
                        Bytes encoded = encodeJpeg(prepared, JpegOptions{q, progressive, grey});
                        writeFile(ours, encoded);
                        const JpegForBox view = decodeJpegForBox(encoded, kViewW, kViewH);
                        labels(originalBytes, int64_t(encoded.size()), view.width, view.height);
                    }
                    e += msSince(t0);
                }
                c /= 4, e /= 4;

                std::vector<std::string> cj = {"cjpeg", "-quality", "80"};
                if (progressive) cj.push_back("-progressive");
                if (grey) cj.push_back("-grayscale");
                cj.insert(cj.end(), {"-outfile", peerJpg, ppm});
                t0 = Clock::now();
                const bool ok = bench::runQuietly(cj) && bench::runQuietly({"djpeg", peerJpg});
                const double d = msSince(t0);
                if (!ok) {
                    std::fprintf(stderr, "cjpeg/djpeg falhou\n");
                    return 1;
                }
                if (i == 0) continue; // warm-up: page cache and first-touch allocations
                beforeMs.push_back(a), nowMs.push_back(b), dragMs.push_back(c), cachedMs.push_back(e), peerMs.push_back(d);
            }
            const Bytes serial = encodeJpegSerial(source, opt), parallel = encodeJpeg(source, opt);
            const bool same = serial == parallel && readFile(peerJpg) == serial;
            identical = identical && same;
            const double mb = median(beforeMs), mn = median(nowMs), md = median(dragMs), mc = median(cachedMs),
                         mp = median(peerMs);
            char mode[64];
            std::snprintf(mode, sizeof mode, "%s %s", progressive ? "progressivo" : "baseline", grey ? "cinza" : "cor");
            std::printf("%-18s %8.1f %8.1f %8.1f %8.1f %8.1f | %6.1f %6.1f %6.1f %6.1f %6.1f | %.2f %.2f %.2f  %s (%zu bytes)\n",
                        mode, mb, mn, md, mc, mp, 1000 / mb, 1000 / mn, 1000 / md, 1000 / mc, 1000 / mp, mp / mb, mp / mn,
                        mp / md, same ? "bytes iguais" : "BYTES DIFERENTES", serial.size());
        }
    std::printf("peer = cjpeg + djpeg, processos inteiros, nas mesmas opções (sem -baseline: as tabelas são as mesmas em q 80)\n");

    unlink(ppm.c_str());
    unlink(ours.c_str());
    unlink(peerJpg.c_str());
    rmdir(dir.c_str());
    return identical ? 0 : 1;
}
