/*
 * Scores how alike two equally sized 8-bit luma planes are. Bitmaps are first reduced to luma,
 * then the output rows are divided among worker threads. Each worker filters picture rows
 * horizontally into a ring of eleven, filters that ring vertically, and turns the local means into
 * one similarity value per pixel. Workers write separate elements of a shared array of row sums,
 * which is added up in row order once all have finished. A cancelled run yields no score.
 */
#include "workbench/ssim.h"

#include "picture/parallel_for.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <string>

namespace tavorn {

namespace {

constexpr int kRadius = 5; // int(3.5 * 1.5 + 0.5)
constexpr int kTaps = 2 * kRadius + 1;

// Dividing by the sum makes the weights total 1, so filtering leaves a flat area at its own value.
// The same weights serve both directions.
std::array<float, kTaps> gaussianWeights() {
    std::array<double, kTaps> w{};
    double sum = 0;
    for (int k = -kRadius; k <= kRadius; ++k) sum += w[size_t(k + kRadius)] = std::exp(-0.5 * k * k / (1.5 * 1.5));
    std::array<float, kTaps> out{};
    for (size_t k = 0; k < w.size(); ++k) out[k] = float(w[k] / sum);
    return out;
}

// The five horizontally filtered quantities of one row, over the columns
// whose window fits: x, y, x*x, y*y, x*y.
struct RowSums {
    // The means of the squares and of the product are kept because ssimMap derives variance and
    // covariance from them.
    std::vector<float> x, y, xx, yy, xy;
    explicit RowSums(size_t n) : x(n), y(n), xx(n), yy(n), xy(n) {}
};

// The kernels keep each output's sum in tap order and vectorise across
// outputs, so every build gives the same numbers; AVX2 where the CPU has it.
#define TAVORN_SSIM_KERNEL __attribute__((target_clones("avx2", "default")))

// Whole-row passes, one tap at a time, so each output still sums its taps in
// order while the passes vectorise.
TAVORN_SSIM_KERNEL
void tapPasses(const float* const* src, int n, const float* w, float* out) {
    // The first tap assigns instead of adding, so reused output buffers need no clearing.
    for (int i = 0; i < n; ++i) out[i] = w[0] * src[0][i];
    for (int k = 1; k < kTaps; ++k) {
        const float wk = w[k];
        const float* s = src[k];
        for (int i = 0; i < n; ++i) out[i] += wk * s[i];
    }
}

TAVORN_SSIM_KERNEL
void products(const uint8_t* a, const uint8_t* b, int width, float* fx, float* fy, float* fxx, float* fyy, float* fxy) {
    for (int i = 0; i < width; ++i) {
        // Products reach at most 255 * 255 = 65025, which a float holds exactly.
        const float u = a[i], v = b[i];
        fx[i] = u, fy[i] = v, fxx[i] = u * u, fyy[i] = v * v, fxy[i] = u * v;
    }
}

void filterRow(const uint8_t* a, const uint8_t* b, int width, const float* w, RowSums& out, std::vector<float>& scratch) {
    const int n = width - 2 * kRadius;
    // Five lanes of one row each. The lane pointers are taken after the resize, which may move the
    // buffer.
    scratch.resize(size_t(width) * 5);
    float* f[5];
    for (int q = 0; q < 5; ++q) f[q] = scratch.data() + size_t(q) * size_t(width);
    products(a, b, width, f[0], f[1], f[2], f[3], f[4]);
    float* outs[5] = {out.x.data(), out.y.data(), out.xx.data(), out.yy.data(), out.xy.data()};
    std::array<const float*, kTaps> shifted{};
    for (int q = 0; q < 5; ++q) {
        // Tap k reads its lane from column k on, so output i covers columns i to i + 10. With
        // width 100 there are 90 outputs, and the last reads columns 89 to 99.
        for (int k = 0; k < kTaps; ++k) shifted[size_t(k)] = f[q] + k;
        tapPasses(shifted.data(), n, w, outs[q]);
    }
}

TAVORN_SSIM_KERNEL
void ssimMap(const float* mx, const float* my, const float* mxx, const float* myy, const float* mxy, int n, float* out) {
    // Both constants keep the denominator above zero in flat black areas, where the quotient
    // becomes c1 * c2 / (c1 * c2) = 1.
    const float c1 = (0.01f * 255) * (0.01f * 255), c2 = (0.03f * 255) * (0.03f * 255);
    for (int i = 0; i < n; ++i) {
        const float ux = mx[i], uy = my[i];
        const float vx = mxx[i] - ux * ux, vy = myy[i] - uy * uy, vxy = mxy[i] - ux * uy;
        out[i] = ((2 * ux * uy + c1) * (2 * vxy + c2)) / ((ux * ux + uy * uy + c1) * (vx + vy + c2));
    }
}

// The SSIM map's sum of each output row in [first, last) into rowSums[row];
// false once `cancelled` says so.
bool ssimRows(const uint8_t* x, const uint8_t* y, int width, int first, int last, double* rowSums,
              const std::function<bool()>& cancelled) {
    const auto w = gaussianWeights();
    const int n = width - 2 * kRadius;
    const size_t len = size_t(n);
    std::vector<RowSums> ring(kTaps, RowSums(len));
    std::vector<float> scratch;
    auto filter = [&](int r) {
        filterRow(x + size_t(r) * size_t(width), y + size_t(r) * size_t(width), width, w.data(),
                  ring[size_t(r % kTaps)], scratch);
    };
    // Filters the first ten rows of the window; the loop adds the eleventh for each output row.
    for (int r = first; r < first + kTaps - 1; ++r) filter(r);
    std::vector<float> mx(len), my(len), mxx(len), myy(len), mxy(len), map(len);
    std::array<const float*, kTaps> rows{};
    for (int out = first; out < last; ++out) {
        if ((out - first) % 32 == 0 && cancelled && cancelled()) return false;
        // The new row takes the slot of the row that just left the window: for out = 12, row 22
        // replaces row 11 in slot 0.
        filter(out + kTaps - 1);
        auto column = [&](std::vector<float> RowSums::*field, std::vector<float>& dst) {
            // Starts at the window's top row wherever it lies in the ring, so each weight meets
            // its own row.
            for (int k = 0; k < kTaps; ++k) rows[size_t(k)] = (ring[size_t((out + k) % kTaps)].*field).data();
            tapPasses(rows.data(), n, w.data(), dst.data());
        };
        column(&RowSums::x, mx);
        column(&RowSums::y, my);
        column(&RowSums::xx, mxx);
        column(&RowSums::yy, myy);
        column(&RowSums::xy, mxy);
        ssimMap(mx.data(), my.data(), mxx.data(), myy.data(), mxy.data(), n, map.data());
        double rowSum = 0;
        for (float v : map) rowSum += double(v);
        rowSums[out] = rowSum;
    }
    return true;
}

} // namespace

std::vector<uint8_t> lumaPlane(const Bitmap& bmp) {
    const Bitmap* rgb = &bmp;
    Bitmap converted;
    if (bmp.bpp() != 24) {
        converted = bmp.toRgb24();
        rgb = &converted;
    }
    std::vector<uint8_t> out(size_t(bmp.width()) * size_t(bmp.height()));
    for (int yy = 0; yy < rgb->height(); ++yy) {
        const uint8_t* p = rgb->row(yy);
        uint8_t* o = out.data() + size_t(yy) * size_t(bmp.width());
        // The weights add up to 65536, so white stays 255 after the shift, and 32768 rounds to
        // nearest.
        for (int xx = 0; xx < rgb->width(); ++xx, p += 3)
            o[xx] = uint8_t((19595u * p[0] + 38470u * p[1] + 7471u * p[2] + 32768u) >> 16);
    }
    return out;
}

std::optional<double> ssimOfPlanes(const uint8_t* x, const uint8_t* y, int width, int height,
                                   const std::function<bool()>& cancelled) {
    if (width < kTaps || height < kTaps) return std::nullopt;
    const int rows = height - 2 * kRadius;
    const unsigned threads = std::min(hardwareThreads(), 8u);
    // One part per 64 output rows, up to the thread count, since each part filters ten extra rows
    // to start. A height of 100 gives 90 rows and one part.
    const int parts = int(std::min<unsigned>(threads, unsigned(std::max(1, rows / 64))));
    // Each row's sum is kept and the rows added in order, so the score is the
    // same whichever threads took which rows.
    std::vector<double> rowSums(static_cast<size_t>(rows));
    std::atomic<bool> complete{true};
    parallelFor(size_t(parts), threads, [&](size_t p) {
        const int i = int(p);
        // Neighbouring parts share a bound, so no row is lost or done twice: 200 rows in 3 parts
        // split at 66 and 133.
        if (!ssimRows(x, y, width, rows * i / parts, rows * (i + 1) / parts, rowSums.data(), cancelled))
            complete = false;
    });
    if (!complete) return std::nullopt;
    double total = 0;
    for (double r : rowSums) total += r;
    return total / (double(rows) * double(width - 2 * kRadius));
}

std::optional<double> ssimLuma(const Bitmap& a, const Bitmap& b) {
    // Checked first because ssimOfPlanes takes one size for both planes.
    if (a.width() != b.width() || a.height() != b.height()) return std::nullopt;
    const std::vector<uint8_t> la = lumaPlane(a), lb = lumaPlane(b);
    return ssimOfPlanes(la.data(), lb.data(), a.width(), a.height());
}

std::string ssimText(double ssim) {
    char buf[32];
    // Rounding can show "SSIM 1,000" for pictures that differ, as with 0.9996.
    std::snprintf(buf, sizeof buf, "SSIM %.3f", ssim);
    std::string s = buf;
    std::replace(s.begin(), s.end(), '.', ',');
    return s;
}

} // namespace tavorn
