// AVX2 kernels of the filtered resize. Only called when the processor has AVX2;
// they give the same bytes as the scalar kernels: the same 32-bit sums (products of
// bytes and weights within 16 bits, added pairwise by madd) and the same exact
// reciprocal for the division.
#include "effects/resize_plan.h"

#include <immintrin.h>

#include <cstring>

namespace tavorn::resize_detail {

// Enables AVX2 for single functions, so the file needs no special build flag.
#define TAVORN_AVX2 __attribute__((target("avx2")))

// Turns eight sums into quotients: negatives become 0, then multiply and truncate. Values above
// 255 are left for the saturating packs in the caller.
TAVORN_AVX2 static inline __m256i finish8(__m256i sum, __m256 m) {
    sum = _mm256_max_epi32(sum, _mm256_setzero_si256());
    return _mm256_cvttps_epi32(_mm256_mul_ps(_mm256_cvtepi32_ps(sum), m));
}

// Same steps as horizontalScalar, taking four taps at a time from the prepared weight groups.
TAVORN_AVX2 void horizontalAvx2(const HorizontalJob& job) {
    const AxisPlan& p = *job.plan;
    const size_t extBytes = 3 * job.mirror->size() + 64;
    // Each load takes 16 bytes though a group uses 12. A group starts no later than the last tap,
    // so a load runs at most 13 bytes past the extended pixels, well within the 64 spare ones.
    std::vector<uint8_t> ext(extBytes);
    const int16_t* groups = job.groups->data();
    const int32_t* groupOffset = job.groupOffset->data();
    // r0 r1 g0 g1 b0 b1 0 0 | r2 r3 g2 g3 b2 b3 0 0 from four packed RGB pixels.
    const __m128i shuffle = _mm_setr_epi8(0, 3, 1, 4, 2, 5, -1, -1, 6, 9, 7, 10, 8, 11, -1, -1);
    const int d = p.outCount;
    for (int k = 0; k < job.rowCount; ++k) {
        const int y = job.rows[k];
        extendRow(job.source->row(y), *job.mirror, p.inCount, p.jMin, ext.data(), extBytes);
        uint8_t* out = job.inter + size_t(y) * job.interStride;
        // Pixels must go from left to right, since a four-byte store spills into the next pixel.
        for (int i = 0; i < d; ++i) {
            const int n = p.taps(i);
            const uint8_t* e = n > 0 ? ext.data() + 3 * size_t(p.jStart[size_t(i)] - p.jMin) : ext.data();
            if (p.special[size_t(i)]) {
                horizontalPixelExact(p, i, e, out + 3 * i);
                continue;
            }
            const int16_t* wg = groups + 16 * size_t(groupOffset[i]);
            const int ng = groupOffset[i + 1] - groupOffset[i];
            __m256i acc = _mm256_setzero_si256();
            for (int g = 0; g < ng; ++g) {
                __m128i px = _mm_loadu_si128(reinterpret_cast<const __m128i*>(e + 12 * size_t(g)));
                __m256i v = _mm256_cvtepu8_epi16(_mm_shuffle_epi8(px, shuffle));
                __m256i w = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(wg + 16 * size_t(g)));
                // Each madd adds two neighbouring products, r0 * q0 + r1 * q1 for red. The low
                // lane holds taps 0 and 1, the high lane taps 2 and 3.
                acc = _mm256_add_epi32(acc, _mm256_madd_epi16(v, w));
            }
            // Adding the two lanes joins the four taps, leaving red, green, blue and 0.
            __m128i s = _mm_add_epi32(_mm256_castsi256_si128(acc), _mm256_extracti128_si256(acc, 1));
            s = _mm_max_epi32(s, _mm_setzero_si128());
            __m128i q = _mm_cvttps_epi32(_mm_mul_ps(_mm_cvtepi32_ps(s), _mm_set1_ps(p.multiplier[size_t(i)])));
            // The saturating packs limit each channel to 255.
            q = _mm_packus_epi16(_mm_packus_epi32(q, q), q);
            const uint32_t rgb = uint32_t(_mm_cvtsi128_si32(q));
            // Four bytes where the next pixel will overwrite the fourth; three at the row's end.
            std::memcpy(out + 3 * size_t(i), &rgb, i + 1 < d ? 4 : 3);
        }
    }
}

// Takes source rows two at a time, because madd multiplies and adds in pairs. Special rows go to
// the exact path, as in verticalScalar.
TAVORN_AVX2 void verticalAvx2(const VerticalJob& job) {
    const AxisPlan& p = *job.plan;
    std::vector<int64_t> acc64;
    struct Pair {
        const uint8_t* a;
        const uint8_t* b;
        int32_t wa, wb;
        int32_t packed;
    };
    std::vector<Pair> pairs;
    const int bytes = job.rowBytes;
    for (int r = job.r0; r < job.r1; ++r) {
        if (p.special[size_t(r)]) {
            verticalRowExact(job, r, acc64);
            continue;
        }
        const int t0 = (*job.tapOffset)[size_t(r)], t1 = (*job.tapOffset)[size_t(r) + 1];
        pairs.clear();
        for (int t = t0; t < t1; t += 2) {
            Pair q;
            q.a = job.inter + size_t((*job.tapRow)[size_t(t)]) * job.interStride;
            q.wa = (*job.tapWeight)[size_t(t)];
            if (t + 1 < t1) {
                q.b = job.inter + size_t((*job.tapRow)[size_t(t) + 1]) * job.interStride;
                q.wb = (*job.tapWeight)[size_t(t) + 1];
            } else {
                // With an odd number of taps the last row is paired with itself at weight 0: the
                // pointer stays readable and adds nothing.
                q.b = q.a;
                q.wb = 0;
            }
            // wa sits in the low half and wb in the high half, matching the interleaved bytes.
            // Going through uint16_t keeps the sign bits of a negative wa out of wb: -14 and 228
            // give 0x00E4FFF2.
            q.packed = int32_t(uint32_t(uint16_t(int16_t(q.wa))) | uint32_t(uint16_t(int16_t(q.wb))) << 16);
            pairs.push_back(q);
        }
        uint8_t* out = job.target->row(r);
        const float mf = p.multiplier[size_t(r)];
        const __m256 m = _mm256_set1_ps(mf);
        const __m256i zero = _mm256_setzero_si256();
        const Pair* pp = pairs.data();
        const size_t np = pairs.size();
        int x = 0;
        // The four accumulators hold 32 columns; a0 has bytes 0-3 and 16-19, a1 has 4-7 and 20-23,
        // and so on.
        for (; x + 32 <= bytes; x += 32) {
            __m256i a0 = zero, a1 = zero, a2 = zero, a3 = zero;
            for (size_t k = 0; k < np; ++k) {
                const __m256i A = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(pp[k].a + x));
                const __m256i B = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(pp[k].b + x));
                const __m256i W = _mm256_set1_epi32(pp[k].packed);
                const __m256i lo = _mm256_unpacklo_epi8(A, B), hi = _mm256_unpackhi_epi8(A, B);
                a0 = _mm256_add_epi32(a0, _mm256_madd_epi16(_mm256_unpacklo_epi8(lo, zero), W));
                a1 = _mm256_add_epi32(a1, _mm256_madd_epi16(_mm256_unpackhi_epi8(lo, zero), W));
                a2 = _mm256_add_epi32(a2, _mm256_madd_epi16(_mm256_unpacklo_epi8(hi, zero), W));
                a3 = _mm256_add_epi32(a3, _mm256_madd_epi16(_mm256_unpackhi_epi8(hi, zero), W));
            }
            // The unpacks and the packs permute within lanes in opposite ways.
            const __m256i lo16 = _mm256_packus_epi32(finish8(a0, m), finish8(a1, m));
            const __m256i hi16 = _mm256_packus_epi32(finish8(a2, m), finish8(a3, m));
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + x), _mm256_packus_epi16(lo16, hi16));
        }
        // The remaining bytes, fewer than 32, are done singly so that nothing is read or written
        // past the row. A row of 3000 bytes has 93 full blocks and 24 bytes left here.
        for (; x < bytes; ++x) {
            int32_t s = 0;
            for (size_t k = 0; k < np; ++k) s += pp[k].wa * pp[k].a[x] + pp[k].wb * pp[k].b[x];
            out[x] = finishFast(s, mf);
        }
    }
}

} // namespace tavorn::resize_detail
