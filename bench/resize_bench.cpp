// resize_bench [PHOTO.bmp] [benchmark flags]
// The resize alone, in-process, on a 3840x2160 picture (the photo when given, else
// a synthetic one): every filter to half and double size, AVX2 and scalar kernels,
// one band and all cores.
#include "effects/filtered_resize.h"
#include "picture/picture.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <random>

using namespace tavorn;

// Times FilteredResize over a table of cases, all reading this one source picture. main has to
// fill it before the benchmarks run, because BM_Resize takes both the pixels and the output size
// from it. args lists the cases as four numbers: filter, double or half, scalar or not, and
// threads.
static Bitmap gSource;

// The fixed seed gives the same picture on every run, so results can be compared. Two channels are
// smooth ramps; the third is a checkerboard of 64-pixel squares with noise, 200 to 229 in the
// bright ones and 30 to 59 in the dark.
static Bitmap syntheticPhoto(int w, int h) {
    Bitmap b(w, h, 24);
    std::mt19937 rng(1);
    for (int y = 0; y < h; ++y) {
        uint8_t* r = b.row(y);
        for (int x = 0; x < w; ++x) {
            r[3 * x] = uint8_t(x * 255 / w);
            r[3 * x + 1] = uint8_t(y * 255 / h);
            r[3 * x + 2] = uint8_t(((x / 64 + y / 64) % 2) ? 200 + rng() % 30 : 30 + rng() % 30);
        }
    }
    return b;
}

static void BM_Resize(benchmark::State& state) {
    const int filter = int(state.range(0));
    const bool dbl = state.range(1) != 0;
    ResizeOptions opt;
    opt.scalarOnly = state.range(2) != 0;
    opt.threads = int(state.range(3));
    const int w = dbl ? gSource.width() * 2 : gSource.width() / 2;
    const int h = dbl ? gSource.height() * 2 : gSource.height() / 2;
    for (auto _ : state) {
        // Declared inside the loop so that no iteration inherits the previous one's output bitmap.
        Bitmap out;
        FilteredResize(w, h, filter, 0.0f, gSource, out, opt);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetLabel(std::string(ResizeFilterNames()[size_t(filter)]) + (dbl ? " x2" : " x0.5") +
                   (opt.scalarOnly ? " scalar" : " avx2") + (opt.threads == 1 ? " 1 band" : " all cores"));
    // Counts output pixels: halving 3840x2160 writes about 2.07 Mpx, which at 10 ms an iteration
    // shows as about 207 Mpx/s.
    state.counters["Mpx/s"] = benchmark::Counter(double(w) * h * 1e-6, benchmark::Counter::kIsIterationInvariantRate);
}

static void args(benchmark::internal::Benchmark* b) {
    for (int f = 0; f < kResizeFilterCount; ++f)
        for (int dbl : {0, 1}) b->Args({f, dbl, 0, 0});
    // Adds the other three mixes of kernel and threads for Lanczos3; AVX2 on all cores is already
    // in the loop above.
    for (int dbl : {0, 1}) {
        b->Args({FilterLanczos3, dbl, 0, 1});
        b->Args({FilterLanczos3, dbl, 1, 0});
        b->Args({FilterLanczos3, dbl, 1, 1});
    }
}
// Wall time is used because the processor time of the calling thread would miss work done on other
// threads.
BENCHMARK(BM_Resize)->Apply(args)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    // Initialize has already removed the flags it knows from argv, so a first argument without
    // "--" is the photo.
    if (argc > 1 && std::strncmp(argv[1], "--", 2) != 0) gSource = Picture::load(argv[1]).bitmap().toRgb24();
    else gSource = syntheticPhoto(3840, 2160);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
