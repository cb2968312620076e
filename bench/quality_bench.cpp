// The workbench's extra answers on a real photo, each beside one generation:
// the target-size search (goal: within 3x a generation) and SSIM of the pair.
// Usage: quality-bench PHOTO.jpg [ROUNDS]
#include "picture/picture.h"
#include "workbench/jpeg_generation.h"
#include "workbench/jpeg_quality.h"
#include "workbench/ssim.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <vector>

using namespace tavorn;

// Times three jobs on one decoded photo and prints their medians, with the search also given as a
// multiple of a generation. A first, untimed generation at quality 75 supplies the byte size that
// the search then aims for. The timed generations overwrite the same g, and the SSIM step compares
// the source with the picture the last of them left there. medianMs sorts the times and takes the
// element at half the count: the fourth of 7, or the upper of the middle two when the count is
// even.
static double medianMs(int rounds, const std::function<void()>& f) {
    std::vector<double> t;
    for (int i = 0; i < rounds; ++i) {
        const auto a = std::chrono::steady_clock::now();
        f();
        t.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - a).count());
    }
    std::sort(t.begin(), t.end());
    return t[t.size() / 2];
}

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "uso: quality-bench FOTO.jpg [RODADAS]\n");
        return 2;
    }
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 7;
    const Picture photo = Picture::load(argv[1]);
    const Bitmap& source = originalAsBitmap(photo);
    const std::string out = (std::filesystem::temp_directory_path() / "quality-bench.jpg").string();
    JpegOptions opt;
    opt.quality = 75;
    GeneratedJpeg g = generateJpegFile(source, opt, out);
    const int64_t target = g.fileSize; // the search must land on 75 or a dip above it

    TargetQuality found;
    const double generation = medianMs(rounds, [&] { g = generateJpegFile(source, opt, out); });
    const double search = medianMs(rounds, [&] { found = findQualityForSize(source, opt, target); });
    // Lives outside the lambda, so the score of the last round is still there to print after the
    // timing.
    double value = 0;
    const double ssim = medianMs(rounds, [&] { value = *ssimLuma(source, g.picture.bitmap()); });
    std::filesystem::remove(out);

    std::printf("picture %dx%d, %d rounds, medians\n", source.width(), source.height(), rounds);
    std::printf("generation (q75)          %8.1f ms\n", generation);
    std::printf("target-size search        %8.1f ms  (%.2fx a generation; quality %d, %d exact encodes)\n", search,
                search / generation, found.quality, found.exactEncodes);
    std::printf("SSIM of the pair          %8.1f ms  (%s)\n", ssim, ssimText(value).c_str());
    return 0;
}
