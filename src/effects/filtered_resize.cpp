/*
 * Rescales a picture in two passes, across and then down, with weights held as integers where 256
 * stands for 1. FilteredResize checks the request, brings the source to 24 bpp and hands it to
 * resizeChecked, which builds one AxisPlan per axis. The horizontal pass writes filtered source
 * rows into an intermediate buffer of new width x source height, and the vertical pass mixes those
 * rows into the target, so it can start only once the first pass has finished. Both passes run in
 * bands that write separate rows and share the plans read-only. Pixels marked special in a plan
 * take the exact integer path, the others a float multiplier.
 */
#include "effects/filtered_resize.h"
#include "effects/resize_plan.h"
#include "picture/parallel_for.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <new>

namespace tavorn {

namespace resize_detail {

// Every value below is rounded to single precision after each operation (this file
// is built with -ffp-contract=off, so nothing is fused), since the weights, and
// through them the output, depend on it.
static float sinc(float u) {
    // The limit at zero; the division below would give NaN here, and the centre tap always lands
    // on it when c is a whole number.
    if (u == 0.0f) return 1.0f;
    float a = 3.14159265358979f * u;
    return std::sin(a) / a;
}

// Weight of a sample at signed distance x from the centre, in filter units. Only the box looks at
// the sign; the other curves are even and work on t. Outside its support a filter gives 0, which
// buildAxisPlan relies on to trim its lists.
float filterValue(int filter, float x) {
    float t = std::fabs(x);
    switch (filter) {
    // Half open, so a centre exactly midway between two samples takes one of them: 0.5 counts and
    // -0.5 does not.
    case FilterBox: return (x > -0.5f && x <= 0.5f) ? 1.0f : 0.0f;
    case FilterTriangle: return t < 1.0f ? 1.0f - t : 0.0f;
    case FilterHermite: return t < 1.0f ? (2.0f * t - 3.0f) * t * t + 1.0f : 0.0f;
    case FilterBell:
        if (t < 0.5f) return 0.75f - t * t;
        if (t < 1.5f) {
            float u = t - 1.5f;
            return 0.5f * u * u;
        }
        return 0.0f;
    case FilterSpline:
        if (t < 1.0f) return 0.5f * t * t * t - t * t + 2.0f / 3.0f;
        if (t < 2.0f) {
            float u = 2.0f - t;
            return u * u * u / 6.0f;
        }
        return 0.0f;
    case FilterLanczos3: return t < 3.0f ? sinc(t) * sinc(t / 3.0f) : 0.0f;
    // At whole distances this gives 8/9, 1/18 and 0, so a centred pixel gets weights 14, 228, 14,
    // which add up to 256.
    case FilterMitchell:
        if (t < 1.0f) return (7.0f * t * t * t - 12.0f * t * t + 16.0f / 3.0f) / 6.0f;
        if (t < 2.0f) return (-(7.0f / 3.0f) * t * t * t + 12.0f * t * t - 20.0f * t + 32.0f / 3.0f) / 6.0f;
        return 0.0f;
    default: return 0.0f;
    }
}

// Tests whether truncating n * m equals the integer quotient n / d for each n from 0 to 256 * d.
// With no negative weights a sum is at most 255 * d, so it lies inside the range. Larger sums
// still give 256 or more, because float multiplication is monotonic.
static bool reciprocalHolds(int32_t d, float m) {
    // n / d rises by one every d steps; compare incrementally.
    int32_t q = 0, r = 0;
    const int32_t last = 256 * d;
    for (int32_t n = 0; n <= last; ++n) {
        if (int32_t(float(n) * m) != q) return false;
        if (++r == d) {
            r = 0;
            ++q;
        }
    }
    return true;
}

// Finds a float whose product, once truncated, replaces division by d, or returns 0 when there is
// none. In the cache 0 means not tried yet, a positive value is the answer and -1 records a failed
// search. Threads that race on an entry compute the same value, so relaxed access is enough.
float exactReciprocal(int32_t d) {
    if (d < 1 || d > kMaxFastDivisor) return 0.0f;
    // Results are cached: the same few weight sums come back in every call.
    static std::atomic<float> cache[kMaxFastDivisor + 1];
    float cached = cache[d].load(std::memory_order_relaxed);
    if (cached > 0.0f) return cached;
    if (cached < 0.0f) return 0.0f;
    float m = 1.0f / float(d);
    float found = -1.0f;
    // Candidates go upwards from the rounded 1 / d, one float at a time. A value slightly too
    // small fails at exact multiples: if d * m came to 0.9999999, it would truncate to 0 instead
    // of 1.
    for (int step = 0; step < 8; ++step, m = std::nextafter(m, 2.0f)) {
        if (reciprocalHolds(d, m)) {
            found = m;
            break;
        }
    }
    cache[d].store(found, std::memory_order_relaxed);
    return found > 0.0f ? found : 0.0f;
}

// Plans one axis from n source to d output pixels: for each output pixel a run of integer weights,
// the source index of its first weight, their sum and the multiplier that divides by that sum.
// Indices may lie outside 0..n-1; the caller mirrors them back.
AxisPlan buildAxisPlan(int n, int d, int filter, float support) {
    AxisPlan p;
    p.inCount = n;
    p.outCount = d;
    // A single output pixel from a longer source has no corner-aligned scale
    // (0 / (n - 1)): it is centred on the source with the filter stretched over the
    // whole of it, and keeps 8-bit weights (no x scale), so it stays an average
    // however long the source; its sums then need 64 bits.
    const bool single = d == 1 && n > 1;
    p.wide = single;
    float s;
    if (single) s = 1.0f / float(n);
    else if (n == 1) s = float(d) / float(n);
    else s = float(d - 1) / float(n - 1);

    p.jStart.resize(size_t(d));
    p.tapOffset.resize(size_t(d) + 1);
    p.wsum.resize(size_t(d));
    p.multiplier.resize(size_t(d));
    p.special.resize(size_t(d));
    std::vector<int32_t> run;
    bool any = false;
    for (int i = 0; i < d; ++i) {
        // Corners map to corners: from 5 pixels to 3, s is 2 / 4 = 0.5 and the centres are 0, 2
        // and 4.
        const float c = single ? float(n - 1) / 2.0f : float(i) / s;
        run.clear();
        int j0, j1;
        if (s < 1.0f) {
            // When shrinking, the filter widens by 1 / s so that it covers the source pixels being
            // merged. With s = 0.5, c = 2 and the triangle, w is 2, j runs from 0 to 4 and the
            // weights are 0, 64, 128, 64, 0.
            const float w = support / s;
            j0 = int(std::floor(c - w));
            j1 = int(std::ceil(c + w));
            for (int j = j0; j <= j1; ++j) {
                float x = (c - float(j)) * s;
                float f = filterValue(filter, x);
                // With a 1000-pixel source, a box weight multiplied by s would be 0.256 and round
                // to 0, leaving nothing to average.
                float v = single ? f * 256.0f : f * s * 256.0f;
                run.push_back(int32_t(std::nearbyint(v)));
            }
        } else {
            j0 = int(std::floor(c - support));
            j1 = int(std::ceil(c + support));
            for (int j = j0; j <= j1; ++j) {
                float v = filterValue(filter, c - float(j)) * 256.0f;
                run.push_back(int32_t(std::nearbyint(v)));
            }
        }
        // Only the ends are trimmed. Zeros inside the run stay, since the taps are read as
        // consecutive source pixels from jStart. In the example above 0, 64, 128, 64, 0 becomes
        // three taps starting at j = 1. A run of zeros alone becomes empty, with sum 0.
        size_t a = 0, b = run.size();
        while (a < b && run[a] == 0) ++a;
        while (b > a && run[b - 1] == 0) --b;
        p.tapOffset[size_t(i)] = int32_t(p.weights.size());
        p.jStart[size_t(i)] = j0 + int(a);
        int64_t sum = 0, absSum = 0;
        for (size_t k = a; k < b; ++k) {
            p.weights.push_back(run[k]);
            sum += run[k];
            absSum += std::abs(run[k]);
        }
        p.wsum[size_t(i)] = int32_t(sum);
        // jMin and jMax span the taps of all output pixels together; they size the mirror table
        // and the extended row. Empty runs must not widen the span.
        if (b > a) {
            int first = j0 + int(a), lastJ = j0 + int(b) - 1;
            if (!any || first < p.jMin) p.jMin = first;
            if (!any || lastJ > p.jMax) p.jMax = lastJ;
            any = true;
        }
        // A zero or negative sum, or one without an exact reciprocal, leaves m at 0, which marks
        // the pixel special below.
        float m = sum > 0 ? exactReciprocal(int32_t(sum)) : 0.0f;
        p.multiplier[size_t(i)] = m;
        // The fast kernels need a positive sum with an exact reciprocal, sums that
        // stay far from the 32-bit limit, and weights that fit 16 bits.
        bool fits = absSum * 255 < (int64_t(1) << 30);
        // The 16-bit limit comes from the AVX2 kernels, which store weights as int16_t. The bound
        // on absSum covers partial sums too, whatever the order in which positive and negative
        // taps are added.
        for (size_t k = a; k < b && fits; ++k) fits = run[k] >= -32768 && run[k] <= 32767;
        p.special[size_t(i)] = (single || m == 0.0f || !fits) ? 1 : 0;
    }
    p.tapOffset[size_t(d)] = int32_t(p.weights.size());
    // No weights at all: this range makes the caller's mirror loop run zero times.
    if (!any) {
        p.jMin = 0;
        p.jMax = -1;
    }
    return p;
}

// Lays out one source row so that ext starts at column jMin, with out-of-range columns already
// mirrored, and the kernels can read taps without edge checks. mirror[k] is the source column for
// jMin + k.
void extendRow(const uint8_t* row, const std::vector<int32_t>& mirror, int inCount, int jMin, uint8_t* ext,
               size_t extBytes) {
    const int count = int(mirror.size());
    // Splits the span into left edge, real columns and right edge. With inCount 5, jMin -2 and 9
    // entries, inner0 is 2 and inner1 is 7: entries 0, 1, 7 and 8 are copied singly, 2 to 6 in one
    // block. The clamps also cover a positive jMin.
    const int inner0 = std::clamp(-jMin, 0, count);
    const int inner1 = std::clamp(inCount - jMin, inner0, count);
    for (int k = 0; k < inner0; ++k) std::memcpy(ext + 3 * size_t(k), row + 3 * size_t(mirror[size_t(k)]), 3);
    if (inner1 > inner0)
        std::memcpy(ext + 3 * size_t(inner0), row + 3 * size_t(inner0 + jMin), 3 * size_t(inner1 - inner0));
    for (int k = inner1; k < count; ++k) std::memcpy(ext + 3 * size_t(k), row + 3 * size_t(mirror[size_t(k)]), 3);
    if (extBytes > 3 * size_t(count)) std::memset(ext + 3 * size_t(count), 0, extBytes - 3 * size_t(count));
}

// One output pixel of the horizontal pass on the exact path (64-bit sums).
void horizontalPixelExact(const AxisPlan& p, int i, const uint8_t* e, uint8_t* out) {
    // e points at the pixel of the first tap in the extended row, as set up by the calling kernel.
    const int n = p.taps(i);
    const int32_t* w = p.weightsOf(i);
    int64_t r = 0, g = 0, b = 0;
    for (int t = 0; t < n; ++t) {
        r += int64_t(w[t]) * e[3 * t];
        g += int64_t(w[t]) * e[3 * t + 1];
        b += int64_t(w[t]) * e[3 * t + 2];
    }
    if (!p.wide) { // 32-bit sums, as the arithmetic defines them
        r = int32_t(r);
        g = int32_t(g);
        b = int32_t(b);
    }
    const int64_t ws = p.wsum[size_t(i)];
    out[0] = finishExact(r, ws);
    out[1] = finishExact(g, ws);
    out[2] = finishExact(b, ws);
}

// Reference form of the horizontal pass; the AVX2 version must give the same bytes.
void horizontalScalar(const HorizontalJob& job) {
    const AxisPlan& p = *job.plan;
    const size_t extBytes = 3 * job.mirror->size() + 64;
    std::vector<uint8_t> ext(extBytes);
    for (int k = 0; k < job.rowCount; ++k) {
        const int y = job.rows[k];
        extendRow(job.source->row(y), *job.mirror, p.inCount, p.jMin, ext.data(), extBytes);
        // Rows keep their source position in the buffer, so the vertical pass can address them by
        // source row. Rows outside job.rows stay unwritten.
        uint8_t* out = job.inter + size_t(y) * job.interStride;
        for (int i = 0; i < p.outCount; ++i) {
            const int n = p.taps(i);
            const int32_t* w = p.weightsOf(i);
            // With jMin -2 and jStart 1 the first tap is 9 bytes in. An empty run has a jStart
            // that may lie outside the span, so no offset is formed from it.
            const uint8_t* e = n > 0 ? ext.data() + 3 * size_t(p.jStart[size_t(i)] - p.jMin) : ext.data();
            if (p.special[size_t(i)]) {
                horizontalPixelExact(p, i, e, out + 3 * i);
            } else {
                // These sums cannot overflow: a pixel gets here only if its absolute weights times
                // 255 stay below 2^30.
                int32_t r = 0, g = 0, b = 0;
                for (int t = 0; t < n; ++t) {
                    r += w[t] * e[3 * t];
                    g += w[t] * e[3 * t + 1];
                    b += w[t] * e[3 * t + 2];
                }
                const float m = p.multiplier[size_t(i)];
                out[3 * i] = finishFast(r, m);
                out[3 * i + 1] = finishFast(g, m);
                out[3 * i + 2] = finishFast(b, m);
            }
        }
    }
}

// One output row on the exact path (any tap list, 64-bit sums).
void verticalRowExact(const VerticalJob& job, int r, std::vector<int64_t>& acc) {
    // The taps come from the job's lists, where zero weights are dropped, yet the plan's wsum
    // still fits because zeros add nothing to it. acc belongs to the caller, so its storage is
    // reused from row to row.
    const AxisPlan& p = *job.plan;
    const int t0 = (*job.tapOffset)[size_t(r)], t1 = (*job.tapOffset)[size_t(r) + 1];
    acc.assign(size_t(job.rowBytes), 0);
    for (int t = t0; t < t1; ++t) {
        const uint8_t* src = job.inter + size_t((*job.tapRow)[size_t(t)]) * job.interStride;
        const int64_t w = (*job.tapWeight)[size_t(t)];
        for (int x = 0; x < job.rowBytes; ++x) acc[size_t(x)] += w * src[x];
    }
    uint8_t* out = job.target->row(r);
    const int64_t ws = p.wsum[size_t(r)];
    for (int x = 0; x < job.rowBytes; ++x) {
        // Unless the plan is wide, the sum is cut to 32 bits, as in the horizontal exact path.
        int64_t v = p.wide ? acc[size_t(x)] : int64_t(int32_t(acc[size_t(x)]));
        out[x] = finishExact(v, ws);
    }
}

// Handles output rows r0 up to but not including r1. Whole source rows are added one after another
// into acc, so memory is read in sequence rather than column by column.
void verticalScalar(const VerticalJob& job) {
    const AxisPlan& p = *job.plan;
    std::vector<int32_t> acc(size_t(job.rowBytes));
    std::vector<int64_t> acc64;
    for (int r = job.r0; r < job.r1; ++r) {
        if (p.special[size_t(r)]) {
            verticalRowExact(job, r, acc64);
            continue;
        }
        const int t0 = (*job.tapOffset)[size_t(r)], t1 = (*job.tapOffset)[size_t(r) + 1];
        std::fill(acc.begin(), acc.end(), 0);
        for (int t = t0; t < t1; ++t) {
            const uint8_t* src = job.inter + size_t((*job.tapRow)[size_t(t)]) * job.interStride;
            const int32_t w = (*job.tapWeight)[size_t(t)];
            int32_t* a = acc.data();
            for (int x = 0; x < job.rowBytes; ++x) a[x] += w * src[x];
        }
        uint8_t* out = job.target->row(r);
        const float m = p.multiplier[size_t(r)];
        for (int x = 0; x < job.rowBytes; ++x) out[x] = finishFast(acc[size_t(x)], m);
    }
}

} // namespace resize_detail

using namespace resize_detail;

// The order must match the ResizeFilter values, because a list position is used directly as the
// filter number.
const std::array<const char*, kResizeFilterCount>& ResizeFilterNames() {
    static const std::array<const char*, kResizeFilterCount> names = {
        "Retangular", "Triangular", "Hermite", "Bell", "Spline", "Lanczos3", "Mitchell"};
    return names;
}

float ResizeFilterSupport(int filter) {
    // Half-widths in the order of ResizeFilter, each the distance at which filterValue reaches 0.
    static const float support[kResizeFilterCount] = {0.5f, 1.0f, 1.0f, 1.5f, 2.0f, 3.0f, 2.0f};
    return filter >= 0 && filter < kResizeFilterCount ? support[filter] : 0.0f;
}

bool ResizeUsesAvx2() {
    static const bool yes = [] {
        __builtin_cpu_init(); // safe even when called during static initialisation
        return __builtin_cpu_supports("avx2") != 0;
    }();
    return yes;
}

// The intermediate picture, from the picture allocator (huge pages, no fill pass).
namespace {
// freeBlock needs the block's size, so the deleter carries it along with the pointer.
struct BlockDeleter {
    size_t size;
    void operator()(uint8_t* p) const noexcept { freeBlock(p, size); }
};
using Buffer = std::unique_ptr<uint8_t, BlockDeleter>;
// A failed allocation becomes bad_alloc, which FilteredResize turns into a PictureError.
Buffer allocateBuffer(size_t bytes) {
    if (void* p = allocateBlock(bytes)) return Buffer(static_cast<uint8_t*>(p), BlockDeleter{bytes});
    throw std::bad_alloc();
}
} // namespace

static std::string sizeText(int64_t w, int64_t h) { return std::to_string(w) + " x " + std::to_string(h); }

static void checkResize(int newWidth, int newHeight, int filter, float radius, const Bitmap& source) {
    if (filter < 0 || filter >= kResizeFilterCount)
        throw PictureError("Filtro de redimensionamento inválido: " + std::to_string(filter));
    // Written as a negated range so that NaN, for which both comparisons are false, is rejected
    // too.
    if (!(radius >= 0.0f && radius <= 64.0f)) throw PictureError("Raio do filtro inválido");
    if (source.empty()) throw PictureError("Não há imagem para redimensionar");
    if (newWidth <= 0 || newHeight <= 0)
        throw PictureError("Largura e altura devem ser maiores que zero (pedido: " + sizeText(newWidth, newHeight) +
                           ")");
    if (newWidth > kMaxResizeSide || newHeight > kMaxResizeSide || int64_t(newWidth) * newHeight > kMaxPixels)
        throw PictureError("Tamanho grande demais: " + sizeText(newWidth, newHeight) + " (no máximo " +
                           std::to_string(kMaxResizeSide) + " pixels por lado e " + std::to_string(kMaxPixels) +
                           " pixels ao todo)");
    // The target can be small while the intermediate picture is huge: 1000 x 10 from a source
    // 20000 high needs 20 million pixels between the passes.
    if (int64_t(newWidth) * source.height() > kMaxPixels)
        throw PictureError("Tamanho grande demais para esta imagem: " + sizeText(newWidth, newHeight) +
                           " (a etapa intermediária teria " + sizeText(newWidth, source.height()) + " pixels)");
}

// Expects checked arguments and a 24 bpp source.
static Bitmap resizeChecked(int dw, int dh, int filter, float radius, const Bitmap& src, const ResizeOptions& opt) {
    const float support = radius == 0.0f ? ResizeFilterSupport(filter) : radius;
    const int sw = src.width(), sh = src.height();
    const AxisPlan px = buildAxisPlan(sw, dw, filter, support);
    const AxisPlan py = buildAxisPlan(sh, dh, filter, support);

    std::vector<int32_t> mirror;
    for (int j = px.jMin; j <= px.jMax; ++j) mirror.push_back(mirrorIndex(j, sw));

    // The vertical lists with their zero weights dropped, and the source rows they read.
    std::vector<int32_t> tapRow, tapWeight, tapOffset(size_t(dh) + 1);
    std::vector<uint8_t> needed(size_t(sh), 0);
    for (int r = 0; r < dh; ++r) {
        tapOffset[size_t(r)] = int32_t(tapRow.size());
        const int32_t* w = py.weightsOf(r);
        for (int t = 0; t < py.taps(r); ++t) {
            // Drops zeros inside a run as well, which saves a pass over a whole row for each of
            // them and may spare filtering that row at all.
            if (w[t] == 0) continue;
            const int row = mirrorIndex(py.jStart[size_t(r)] + t, sh);
            tapRow.push_back(row);
            tapWeight.push_back(w[t]);
            needed[size_t(row)] = 1;
        }
    }
    tapOffset[size_t(dh)] = int32_t(tapRow.size());
    std::vector<int> rows;
    for (int y = 0; y < sh; ++y)
        if (needed[size_t(y)]) rows.push_back(y);

    const bool avx2 = !opt.scalarOnly && ResizeUsesAvx2();
    // AVX2 horizontal weights: four taps per group, laid out for pairwise madd.
    std::vector<int16_t> groups;
    std::vector<int32_t> groupOffset;
    if (avx2) {
        groupOffset.resize(size_t(dw) + 1);
        for (int i = 0; i < dw; ++i) {
            // Offsets count groups of 16 values. A special pixel gets an empty range, as its
            // kernel reads the plan instead.
            groupOffset[size_t(i)] = int32_t(groups.size() / 16);
            if (px.special[size_t(i)]) continue;
            const int n = px.taps(i);
            const int32_t* w = px.weightsOf(i);
            // Five taps make two groups, the second padded with three zero weights. Each pair
            // appears three times, once for each colour channel.
            for (int g = 0; g < n; g += 4) {
                int16_t q[4];
                for (int k = 0; k < 4; ++k) q[k] = int16_t(g + k < n ? w[g + k] : 0);
                const int16_t block[16] = {q[0], q[1], q[0], q[1], q[0], q[1], 0, 0,
                                           q[2], q[3], q[2], q[3], q[2], q[3], 0, 0};
                groups.insert(groups.end(), block, block + 16);
            }
        }
        groupOffset[size_t(dw)] = int32_t(groups.size() / 16);
    }

    const size_t interStride = 3 * size_t(dw);
    Buffer inter = allocateBuffer(interStride * size_t(sh));
    Bitmap target(dw, dh, 24);

    int bands = opt.threads > 0 ? opt.threads : int(hardwareThreads());
    bands = std::min(bands, 16);
    // Small pictures are not worth a thread.
    if (int64_t(dw) * (sh + dh) < 200000) bands = 1;

    // Never more bands than rows, and at least one even when no row is needed.
    const int hBands = std::max(1, std::min(bands, int(rows.size())));
    parallelFor(size_t(hBands), unsigned(hBands), [&](size_t band) {
        const int b = int(band);
        const size_t n = rows.size();
        // Neighbouring bands share their boundary, so no row is lost or done twice: 10 rows in 3
        // bands split into 0-3, 3-6 and 6-10, ends excluded.
        const size_t a = n * size_t(b) / size_t(hBands), e = n * size_t(b + 1) / size_t(hBands);
        HorizontalJob job{&px, &src, inter.get(), interStride, rows.data() + a, int(e - a), &mirror, &groups,
                          &groupOffset};
        if (avx2) horizontalAvx2(job);
        else horizontalScalar(job);
    });
    const int vBands = std::max(1, std::min(bands, dh));
    parallelFor(size_t(vBands), unsigned(vBands), [&](size_t band) {
        const int b = int(band);
        // The product is taken in 64 bits before the division, so a tall target cannot overflow
        // it.
        const int r0 = int(int64_t(dh) * b / vBands), r1 = int(int64_t(dh) * (b + 1) / vBands);
        VerticalJob job{&py, inter.get(), interStride, 3 * dw, &target, r0, r1, &tapRow, &tapWeight, &tapOffset};
        if (avx2) verticalAvx2(job);
        else verticalScalar(job);
    });
    return target;
}

void FilteredResize(int newWidth, int newHeight, int filter, float radius, const Bitmap& source, Bitmap& target,
                    const ResizeOptions& options) {
    checkResize(newWidth, newHeight, filter, radius, source);
    try {
        // Declared outside the branch because src may point at it until the resize is done.
        Bitmap converted;
        const Bitmap* src = &source;
        if (source.bpp() != 24) {
            converted = source.toRgb24();
            src = &converted;
        }
        target = resizeChecked(newWidth, newHeight, filter, radius, *src, options);
    } catch (const std::bad_alloc&) {
        // Also reached when the conversion or one of the work vectors runs out of memory, not just
        // the large buffers.
        throw PictureError("Memória insuficiente para redimensionar para " + sizeText(newWidth, newHeight));
    }
}

// Works through a separate result, so the picture keeps its contents if the resize throws.
void FilteredResize(int newWidth, int newHeight, int filter, float radius, Bitmap& picture,
                    const ResizeOptions& options) {
    Bitmap result;
    FilteredResize(newWidth, newHeight, filter, radius, picture, result, options);
    picture = std::move(result);
}

} // namespace tavorn
