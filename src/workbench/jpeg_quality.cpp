/*
 * Estimates the quality a JPEG was saved at and searches for the quality that meets a size limit.
 * The estimate reads the quantization tables out of the file's segments and compares them with the
 * standard tables scaled to each quality from 1 up. The search narrows the range with encodes of a
 * sample of the picture, then settles on exact sizes of the full one, which are cached so that no
 * quality is fully encoded twice. A small parser turns typed sizes into bytes.
 */
#include "workbench/jpeg_quality.h"

#include "picture/jpeg_common.h"
#include "picture/parallel_for.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

namespace tavorn {

namespace {

// The example tables of the JPEG standard (Annex K), in natural order.
constexpr std::array<int, 64> kLumaTable = {
    16, 11, 10, 16, 24, 40, 51, 61, 12, 12, 14, 19, 26, 58, 60, 55,
    14, 13, 16, 24, 40, 57, 69, 56, 14, 17, 22, 29, 51, 87, 80, 62,
    18, 22, 37, 56, 68, 109, 103, 77, 24, 35, 55, 64, 81, 104, 113, 92,
    49, 64, 78, 87, 103, 121, 120, 101, 72, 92, 95, 98, 112, 100, 103, 99};
constexpr std::array<int, 64> kChromaTable = {
    17, 18, 24, 47, 99, 99, 99, 99, 18, 21, 26, 66, 99, 99, 99, 99,
    24, 26, 56, 99, 99, 99, 99, 99, 47, 66, 99, 99, 99, 99, 99, 99,
    99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99,
    99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99};

// libjpeg's scaling of a standard table to a quality.
int scaledEntry(int base, int quality, bool baseline) {
    // Quality 50 gives scale 100, the table unchanged; 25 gives 200 and 80 gives 40, so a base of
    // 16 becomes 32 or (16 * 40 + 50) / 100 = 6. Quality must be at least 1 because of the
    // division.
    const long scale = quality < 50 ? 5000 / quality : 200 - quality * 2;
    long v = (base * scale + 50) / 100;
    // At quality 100 the scale is 0, and the lower bound turns each entry into 1. The upper bound
    // matters at low qualities: 99 at quality 1 would be 4950, cut to 255 for 8-bit tables.
    v = std::clamp<long>(v, 1, baseline ? 255 : 32767);
    return int(v);
}

// Tables are indexed by the id the file gives them, 0 to 3; componentTable maps each frame
// component, in file order, to such an id.
struct Tables {
    std::array<std::array<int, 64>, 4> table{}; // natural order
    std::array<bool, 4> present{};
    std::array<int, 4> componentTable{-1, -1, -1, -1};
    int components = 0;
};

// Reads the DQT segments and the frame's table choices; stops at the first scan.
bool readTables(ByteView jpeg, Tables& t) {
    const uint8_t* p = jpeg.data();
    const size_t n = jpeg.size();
    if (n < 4 || p[0] != 0xFF || p[1] != 0xD8) return false;
    size_t i = 2;
    while (i + 4 <= n) {
        if (p[i] != 0xFF) return false;
        const uint8_t marker = p[i + 1];
        // Extra 0xFF bytes may pad the space before a marker, so step one byte and look again.
        if (marker == 0xFF) { ++i; continue; }
        // These markers stand alone with no length field; reading one would misplace every later
        // segment.
        if (marker == 0xD8 || (marker >= 0xD0 && marker <= 0xD7) || marker == 0x01) { i += 2; continue; }
        const size_t len = size_t(p[i + 2]) << 8 | p[i + 3];
        // The length counts its own two bytes but not the marker, so less than 2 is invalid, and
        // the segment must end inside the data.
        if (len < 2 || i + 2 + len > n) return false;
        const uint8_t* s = p + i + 4;
        const size_t sl = len - 2;
        if (marker == 0xDB) {
            size_t k = 0;
            // One segment may carry several tables, each an id byte followed by 64 one-byte or 128
            // bytes of two-byte values.
            while (k < sl) {
                const int precision = s[k] >> 4, id = s[k] & 15;
                const size_t size = precision ? 128 : 64;
                if (id > 3 || k + 1 + size > sl) return false;
                for (int z = 0; z < 64; ++z) {
                    const int v = precision ? (s[k + 1 + 2 * z] << 8 | s[k + 2 + 2 * z]) : s[k + 1 + z];
                    // The file stores values in zigzag order; they are put in natural order to
                    // line up with the standard tables above.
                    t.table[size_t(id)][size_t(kJpegNaturalOrder[z])] = v;
                }
                t.present[size_t(id)] = true;
                k += 1 + size;
            }
        } else if ((marker >= 0xC0 && marker <= 0xCF) && marker != 0xC4 && marker != 0xC8 && marker != 0xCC) {
            // Six bytes of precision, height, width and component count come first, then three per
            // component, the last naming its quantization table.
            if (sl < 6) return false;
            const int nc = s[5];
            if (nc < 1 || nc > 4 || sl < 6 + size_t(nc) * 3) return false;
            t.components = nc;
            for (int c = 0; c < nc; ++c) t.componentTable[size_t(c)] = s[6 + 3 * c + 2] & 3;
        } else if (marker == 0xDA || marker == 0xD9) {
            break;
        }
        i += 2 + len;
    }
    // Without a frame header there is no telling which table serves which component, and a
    // component whose table was never defined makes the file unusable.
    if (t.components == 0) return false;
    for (int c = 0; c < t.components; ++c)
        if (!t.present[size_t(t.componentTable[size_t(c)])]) return false;
    return true;
}

} // namespace

std::optional<JpegQualityEstimate> estimateJpegQuality(ByteView jpeg) {
    Tables t;
    if (!readTables(jpeg, t)) return std::nullopt;
    // The first component uses the luma table, the others the chroma one.
    const int lumaId = t.componentTable[0];
    const int chromaId = t.components > 1 ? t.componentTable[1] : -1;
    // One value above 255 means 16-bit tables, so the scaled candidates must then be clamped at
    // 32767 rather than 255 to be comparable.
    bool baseline = true;
    for (int c = 0; c < t.components; ++c)
        for (int v : t.table[size_t(t.componentTable[size_t(c)])]) baseline = baseline && v <= 255;

    double bestError = std::numeric_limits<double>::max();
    int best = 0;
    for (int q = 1; q <= 100; ++q) {
        double error = 0;
        bool exact = true;
        auto compare = [&](int id, const std::array<int, 64>& base) {
            for (size_t k = 0; k < 64; ++k) {
                const int want = scaledEntry(base[k], q, baseline);
                const int have = t.table[size_t(id)][k];
                exact = exact && want == have;
                // Relative differences, so the large high-frequency steps do not dominate.
                const double d = std::log(double(std::max(have, 1))) - std::log(double(want));
                error += d * d;
            }
        };
        compare(lumaId, kLumaTable);
        // When both components share one table it is compared just once, against the luma
        // standard.
        if (chromaId >= 0 && chromaId != lumaId) compare(chromaId, kChromaTable);
        if (exact) return JpegQualityEstimate{q, true};
        // The strict comparison keeps the lowest quality on a tie.
        if (error < bestError) bestError = error, best = q;
    }
    return JpegQualityEstimate{best, false};
}

std::string qualityEstimateText(const JpegQualityEstimate& e) {
    return (e.exact ? "q " : "q \u2248 ") + std::to_string(e.quality);
}

std::string kindWithQuality(const Picture& picture) {
    std::string kind = PictureKindLabel(picture);
    if (picture.kind() == PictureKind::Jpeg && !picture.jpegBytes().empty())
        if (const auto e = estimateJpegQuality(ByteView(picture.jpegBytes().data(), picture.jpegBytes().size())))
            kind += " (" + qualityEstimateText(*e) + ")";
    return kind;
}

// Blanks are dropped first, then digits are read up to the first character that can't belong to
// the number, and the rest must be a known unit. "1.5M" gives 1.5 * 1048576 = 1572864. Either '.'
// or ',' is a decimal point, never a thousands separator, so "1,234" without a unit is refused as
// a fraction of a byte.
std::optional<int64_t> parseSizeText(const std::string& text) {
    std::string t;
    for (char c : text)
        if (c != ' ' && c != '\t') t += c;
    if (t.empty()) return std::nullopt;
    size_t i = 0;
    double value = 0;
    bool digits = false, point = false;
    double fraction = 0.1;
    for (; i < t.size(); ++i) {
        const char c = t[i];
        if (c >= '0' && c <= '9') {
            digits = true;
            if (point) value += (c - '0') * fraction, fraction /= 10;
            else value = value * 10 + (c - '0');
            // Stops long digit strings early; the same limit on the final byte count keeps the
            // cast to int64_t in range.
            if (value > 1e15) return std::nullopt;
        } else if ((c == '.' || c == ',') && !point) {
            point = true;
        } else {
            // A second separator also ends the number: "1.2.3" leaves ".3" as its unit, which is
            // refused.
            break;
        }
    }
    if (!digits) return std::nullopt;
    std::string unit = t.substr(i);
    std::transform(unit.begin(), unit.end(), unit.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    double factor = 0;
    if (unit.empty() || unit == "b" || unit == "bytes") factor = 1;
    else if (unit == "k" || unit == "kb" || unit == "kib") factor = 1024;
    else if (unit == "m" || unit == "mb" || unit == "mib") factor = 1024.0 * 1024;
    else if (unit == "g" || unit == "gb" || unit == "gib") factor = 1024.0 * 1024 * 1024;
    else return std::nullopt;
    if (factor == 1 && point) return std::nullopt; // a fraction of a byte
    const double bytes = std::floor(value * factor);
    // Rounding down can reach 0, as for "0.0001k", and that counts as no size.
    if (bytes < 1 || bytes > 1e15) return std::nullopt;
    return int64_t(bytes);
}

namespace {

// Every fourth 16-row block band of the picture: the same blocks the full
// encode sees, a quarter of the work. Small pictures are their own sample.
Bitmap sampleBands(const Bitmap& src, double& scale) {
    constexpr int kBand = 16, kStep = 4;
    const int bands = (src.height() + kBand - 1) / kBand;
    // Fewer than 16 bands, a height of up to 240 rows, returns the whole picture with scale 1,
    // which the caller takes as a sign that its probes are exact.
    if (bands < 4 * kStep) {
        scale = 1;
        return src;
    }
    const int taken = (bands + kStep - 1) / kStep;
    int rows = 0;
    // The picture's last band may be shorter than 16 rows, so rows are summed rather than
    // multiplied out.
    for (int b = 0; b < bands; b += kStep) rows += std::min(kBand, src.height() - b * kBand);
    Bitmap out(src.width(), rows, src.bpp());
    out.palette() = src.palette();
    int y = 0;
    for (int b = 0; b < bands; b += kStep)
        for (int r = b * kBand; r < std::min(src.height(), (b + 1) * kBand); ++r, ++y)
            std::memcpy(out.row(y), src.row(r), size_t(src.stride()));
    // A height of 1000 has 63 bands, of which 16 are taken, so sample sizes are multiplied by 63 /
    // 16 = 3.9375.
    scale = double(bands) / taken;
    return out;
}

} // namespace

TargetQuality findQualityForSize(const Bitmap& source, JpegOptions options, int64_t targetBytes) {
    TargetQuality result;
    // Full-picture sizes indexed by quality; 0 means not measured yet.
    std::array<int64_t, 102> exact{};
    // Exact sizes of several qualities at once: each encode is single-threaded.
    auto measure = [&](std::vector<int> qualities) {
        // Drops qualities out of range, already measured or repeated, so callers can ask for
        // neighbours freely and each parallel task writes an entry of its own.
        std::vector<int> todo;
        for (int q : qualities)
            if (q >= 1 && q <= 100 && !exact[size_t(q)] && std::find(todo.begin(), todo.end(), q) == todo.end())
                todo.push_back(q);
        parallelFor(todo.size(), unsigned(todo.size()), [&](size_t k) {
            JpegOptions o = options;
            o.quality = todo[k];
            exact[size_t(todo[k])] = int64_t(encodeJpeg(source, o).size());
        });
        result.exactEncodes += int(todo.size());
    };
    auto fits = [&](int q) {
        // Nothing above 100 fits, which is what ends the climb below at the top of the range.
        if (q > 100) return false;
        measure({q});
        return exact[size_t(q)] <= targetBytes;
    };

    // Steer with the sample: the highest quality whose estimate fits, two
    // probes at a time (the range shrinks to a third per round).
    double scale = 1;
    const Bitmap sample = sampleBands(source, scale);
    auto estimates = [&](std::vector<int> qualities) {
        std::vector<double> sizes(qualities.size());
        if (scale == 1) {
            // The sample is the whole picture here, so these probes go into the cache and the
            // settling steps reuse them.
            measure(qualities);
            for (size_t k = 0; k < qualities.size(); ++k) sizes[k] = double(exact[size_t(qualities[k])]);
            return sizes;
        }
        parallelFor(qualities.size(), unsigned(qualities.size()), [&](size_t k) {
            JpegOptions o = options;
            o.quality = qualities[k];
            sizes[k] = double(encodeJpeg(sample, o).size()) * scale;
        });
        return sizes;
    };
    int lo = 1, hi = 100;
    // From 1..100 the probes are 34 and 67: if 67 fits, 67..100 remains; if only 34 does, 34..66;
    // otherwise 1..33. lo moves only to a quality whose estimate fitted, or stays at 1 untested.
    while (lo < hi) {
        if (hi - lo == 1) {
            if (estimates({hi})[0] <= double(targetBytes)) lo = hi;
            else hi = lo;
            break;
        }
        const int m1 = lo + (hi - lo + 1) / 3, m2 = lo + 2 * (hi - lo + 1) / 3;
        const std::vector<double> e = estimates({m1, m2});
        if (e[1] <= double(targetBytes)) lo = m2;
        else if (e[0] <= double(targetBytes)) lo = m1, hi = m2 - 1;
        else hi = m1 - 1;
    }

    // Settle with exact sizes around the guess, measured side by side.
    int q = lo;
    measure({q, q + 1, q + 2});
    while (q > 1 && exact[size_t(q)] > targetBytes) {
        // Must come before the decrement: an unmeasured entry is 0 and would pass for a file that
        // fits. The second quality is measured ahead for the next round.
        measure({q - 1, q - 2});
        --q;
    }
    // Still too large here means q has come down to 1, so its size is reported and fits stays
    // false.
    if (exact[size_t(q)] > targetBytes) {
        result.quality = 1;
        result.bytes = exact[1];
        return result;
    }
    // Climb while the next one fits; sizes can dip, so one past the first
    // larger quality is tried as well.
    for (;;) {
        // If 70 fits, 71 is too large and 72 fits again, the climb goes on from 72; it ends when
        // neither of the next two fits.
        measure({q + 1, q + 2});
        if (fits(q + 1)) { ++q; continue; }
        if (fits(q + 2)) { q += 2; continue; }
        break;
    }
    result.quality = q;
    result.bytes = exact[size_t(q)];
    result.fits = true;
    return result;
}

} // namespace tavorn
