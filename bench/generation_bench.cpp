// generation_bench PHOTO [REPS]
// One workbench generation (encode at quality 80 progressive, write, decode
// back into a Picture, the label values) timed in-process, interleaved with
// `cjpeg -quality 80 -progressive` + `djpeg` of its output fed the same
// pixels as a PPM. Prints the medians and their ratio.
#include "picture/picture.h"
#include "workbench/jpeg_generation.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

using namespace tavorn;
using Clock = std::chrono::steady_clock;

namespace {

double msSince(Clock::time_point t0) {
    return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// Runs a program without a shell; its stdout goes to /dev/null.
bool run(const std::vector<std::string>& argv) {
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    pid_t pid;
    int rc = posix_spawnp(&pid, args[0], &fa, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    if (rc != 0) return false;
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

void writePpm(const Bitmap& rgb, const std::string& path) {
    std::string header = "P6\n" + std::to_string(rgb.width()) + " " + std::to_string(rgb.height()) + "\n255\n";
    Bytes data(header.begin(), header.end());
    data.insert(data.end(), rgb.data(), rgb.data() + rgb.byteCount());
    writeFile(path, data);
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

    std::vector<double> oursMs, peerMs;
    int64_t oursSize = 0;
    for (int i = 0; i < reps + 1; ++i) {
        auto t0 = Clock::now();
        GeneratedJpeg g = generateJpegFile(source, JpegOptions{80, true, false}, ours);
        int percent = compressionPercent(originalBytes, g.fileSize);
        std::string labels = bytesText(g.fileSize) + dimensionsText(g.picture.width(), g.picture.height()) +
                             std::to_string(percent);
        double a = msSince(t0);
        oursSize = g.fileSize;

        t0 = Clock::now();
        bool ok = run({"cjpeg", "-quality", "80", "-progressive", "-outfile", peerJpg, ppm}) &&
                  run({"djpeg", peerJpg});
        double b = msSince(t0);
        if (!ok) {
            std::fprintf(stderr, "cjpeg/djpeg falhou\n");
            return 1;
        }
        if (i == 0) continue; // warm-up: page cache and first-touch allocations
        oursMs.push_back(a);
        peerMs.push_back(b);
        (void)labels;
    }
    const double mo = median(oursMs), mp = median(peerMs);
    std::printf("foto: %s (%d x %d), %d repetições intercaladas\n", photo.c_str(), old.width(), old.height(), reps);
    std::printf("tavorn geração (codifica+grava+decodifica+rótulos): mediana %.1f ms, %lld bytes\n", mo,
                static_cast<long long>(oursSize));
    std::printf("cjpeg -quality 80 -progressive + djpeg:            mediana %.1f ms, %lld bytes\n", mp,
                static_cast<long long>(FileSizeOf(peerJpg)));
    std::printf("razão tavorn/peer: %.2f\n", mo / mp);

    unlink(ppm.c_str());
    unlink(ours.c_str());
    unlink(peerJpg.c_str());
    rmdir(dir.c_str());
    return 0;
}
