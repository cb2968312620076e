#include "picture/colour_reduction.h"

#include "picture/parallel_for.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <memory>
#include <mutex>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace tavorn {

// Colours are counted at full precision; as soon as more than 2,049 distinct
// ones turn up the count restarts with one more low bit dropped from each
// channel (a pass gives up at the 2,050th distinct colour, so on a photo the
// failing passes stop after a few rows). The 256 most frequent colours (or
// reduced colours) become the table, most frequent first; equal counts keep
// the order in which the colours first appear, reading rows top-down and
// left to right. A reduced colour enters the table as the mean of the pixels
// that fell into it (with no bits dropped that is the colour itself). Unused
// entries are mid-grey. Each pixel then takes the table entry nearest to its
// own full colour (squared RGB distance, first of equals): the reduction only
// picks the table, it does not coarsen the pixels.
//
// A photo needs several bits dropped, and counting pass after pass until one
// fits is slow. So after the pass at full precision has failed, one pass
// counts the picture with three bits dropped, straight into a table of all
// 32x32x32 reduced colours (with where each first appears), and marks the
// 64x64x64 colours with two bits dropped that occur. A pass fails exactly when
// the picture holds more than 2,049 reduced colours at its number of dropped
// bits, and dropping one more bit can only merge colours, so these counts
// tell which pass is the first to fit: with more than 2,049 two-bit colours
// every pass up to two bits fails, and the counts for three bits or more are
// the three-bit table's classes merged. Only a picture of few colours counts
// again at one or two bits, the way it always did.
//
// The mapping keeps, for each 4x4x4 cell of RGB space the picture touches,
// the few entries that can be nearest to a colour inside it; a photo's
// colours are nearly all different from their neighbours', so a pixel costs a
// look-up and a handful of distances, with no memory of answers per colour.

namespace {

struct ColourClass {
    uint32_t key = 0;
    uint32_t count = 0;
    uint64_t sum[3] = {0, 0, 0};
    uint32_t order = 0;
};

constexpr int kMaxDistinct = 2049;

// Open addressing on the (reduced) colour key; room for kMaxDistinct + 1.
class ClassTable {
public:
    ClassTable() : slots_(kSlots, -1) {}
    // The class of the key; -1 when the table would grow past kMaxDistinct.
    int find(uint32_t key) {
        uint32_t h = (key * 2654435761u) >> (32 - kBits);
        for (;;) {
            int s = slots_[h];
            if (s < 0) {
                if (int(classes.size()) >= kMaxDistinct) return -1;
                slots_[h] = int(classes.size());
                ColourClass c;
                c.key = key;
                c.order = uint32_t(classes.size());
                classes.push_back(c);
                return slots_[h];
            }
            if (classes[size_t(s)].key == key) return s;
            h = (h + 1) & (kSlots - 1);
        }
    }
    std::vector<ColourClass> classes;

private:
    static constexpr int kBits = 13;
    static constexpr uint32_t kSlots = 1u << kBits;
    std::vector<int> slots_;
};

inline uint32_t reducedKey(const uint8_t* p, int drop) {
    return uint32_t(p[0] >> drop) << 16 | uint32_t(p[1] >> drop) << 8 | uint32_t(p[2] >> drop);
}

// Rows are counted and mapped in bands of this many, on every core; the bands'
// classes are merged in band order, which keeps the order of first appearance.
constexpr int kBandRows = 32;

// Counts rows y0..y1 of the 24 bpp picture with `drop` low bits dropped; false
// when they alone hold more than kMaxDistinct reduced colours, or when
// another band has already found too many.
bool countRows(const Bitmap& rgb, int drop, int y0, int y1, ClassTable& t, const std::atomic<bool>& tooMany) {
    const int w = rgb.width();
    for (int y = y0; y < y1; ++y) {
        if (tooMany.load(std::memory_order_relaxed)) return false;
        const uint8_t* p = rgb.row(y);
        uint32_t lastKey = 0xFFFFFFFFu;
        ColourClass* last = nullptr;
        for (int x = 0; x < w; ++x, p += 3) {
            uint32_t key = reducedKey(p, drop);
            if (key != lastKey) {
                int s = t.find(key);
                if (s < 0) return false;
                lastKey = key;
                last = &t.classes[size_t(s)];
            }
            last->count++;
            last->sum[0] += p[0];
            last->sum[1] += p[1];
            last->sum[2] += p[2];
        }
    }
    return true;
}

// Counts the 24 bpp picture with `drop` low bits dropped; false when it holds
// more than kMaxDistinct reduced colours.
bool countClasses(const Bitmap& rgb, int drop, ClassTable& t) {
    const size_t bands = size_t((rgb.height() + kBandRows - 1) / kBandRows);
    std::vector<std::unique_ptr<ClassTable>> counted(bands);
    std::atomic<bool> tooMany{false};
    parallelFor(bands, hardwareThreads(), [&](size_t b) {
        auto band = std::make_unique<ClassTable>();
        const int y0 = int(b) * kBandRows, y1 = std::min(rgb.height(), y0 + kBandRows);
        if (!countRows(rgb, drop, y0, y1, *band, tooMany)) tooMany = true;
        else counted[b] = std::move(band);
    });
    if (tooMany) return false;
    for (const auto& band : counted)
        for (const ColourClass& c : band->classes) {
            const int s = t.find(c.key);
            if (s < 0) return false;
            ColourClass& into = t.classes[size_t(s)];
            into.count += c.count;
            for (int k = 0; k < 3; ++k) into.sum[k] += c.sum[k];
        }
    return true;
}

// A class of the final count: its pixels' number and sums, and the position
// (row * width + column) of its first pixel, which orders equal counts.
struct Counted {
    uint64_t first = 0;
    uint64_t sum[3] = {0, 0, 0};
    uint32_t count = 0;
};

std::vector<Counted> countedOf(const ClassTable& t) {
    std::vector<Counted> out(t.classes.size());
    for (size_t i = 0; i < out.size(); ++i) {
        const ColourClass& c = t.classes[i];
        out[i].first = c.order;
        out[i].count = c.count;
        for (int k = 0; k < 3; ++k) out[i].sum[k] = c.sum[k];
    }
    return out;
}

constexpr uint32_t kCoarseCells = 1u << 15; // 32x32x32: three bits dropped
constexpr uint32_t kFineCells = 1u << 18;   // 64x64x64: two bits dropped

uint32_t fineCellOf(int r, int g, int b) { return uint32_t(r >> 2) << 12 | uint32_t(g >> 2) << 6 | uint32_t(b >> 2); }
uint32_t coarseCellOf(int r, int g, int b) { return uint32_t(r >> 3) << 10 | uint32_t(g >> 3) << 5 | uint32_t(b >> 3); }

// One thread's share of the three-bit count and of the two-bit colours seen.
struct CoarseCount {
    std::vector<Counted> cells = std::vector<Counted>(kCoarseCells);
    std::vector<uint64_t> fineSeen = std::vector<uint64_t>(kFineCells / 64);
};

// No tests on whether a pixel's cell is the last one's: on a photo they would
// go either way at random, and a wrong guess costs more than the counting.
void countCoarseRows(const Bitmap& rgb, int y0, int y1, CoarseCount& into) {
    const int w = rgb.width();
    Counted* cells = into.cells.data();
    uint64_t* seen = into.fineSeen.data();
    for (int y = y0; y < y1; ++y) {
        const uint8_t* p = rgb.row(y);
        const uint64_t rowStart = uint64_t(y) * uint64_t(w);
        for (int x = 0; x < w; ++x, p += 3) {
            const int r = p[0], g = p[1], b = p[2];
            const uint32_t fine = fineCellOf(r, g, b);
            seen[fine >> 6] |= uint64_t(1) << (fine & 63);
            Counted& c = cells[coarseCellOf(r, g, b)];
            if (c.count == 0) c.first = rowStart + uint64_t(x);
            c.count++;
            c.sum[0] += uint64_t(r);
            c.sum[1] += uint64_t(g);
            c.sum[2] += uint64_t(b);
        }
    }
}

// The whole picture's three-bit count, every thread's merged.
CoarseCount countCoarse(const Bitmap& rgb) {
    const size_t bands = size_t((rgb.height() + kBandRows - 1) / kBandRows);
    std::mutex m;
    std::vector<std::unique_ptr<CoarseCount>> shares;
    parallelFor(
        bands, hardwareThreads(),
        [&] {
            auto share = std::make_unique<CoarseCount>();
            CoarseCount* raw = share.get();
            const std::lock_guard lock(m);
            shares.push_back(std::move(share));
            return raw;
        },
        [&](CoarseCount* share, size_t b) {
            const int y0 = int(b) * kBandRows, y1 = std::min(rgb.height(), y0 + kBandRows);
            countCoarseRows(rgb, y0, y1, *share);
        });
    CoarseCount total = std::move(*shares[0]);
    for (size_t i = 1; i < shares.size(); ++i) {
        const CoarseCount& s = *shares[i];
        for (uint32_t k = 0; k < kCoarseCells; ++k) {
            const Counted& from = s.cells[k];
            if (from.count == 0) continue;
            Counted& to = total.cells[k];
            to.first = to.count == 0 ? from.first : std::min(to.first, from.first);
            to.count += from.count;
            for (int ch = 0; ch < 3; ++ch) to.sum[ch] += from.sum[ch];
        }
        for (size_t k = 0; k < total.fineSeen.size(); ++k) total.fineSeen[k] |= s.fineSeen[k];
    }
    return total;
}

// The classes with `drop` >= 3 bits dropped, as merges of the three-bit ones.
std::vector<Counted> mergedClasses(const std::vector<Counted>& coarse, int drop) {
    const int shift = drop - 3, bits = 5 - shift;
    std::vector<int32_t> where(size_t(1) << (3 * bits), -1);
    std::vector<Counted> out;
    for (uint32_t k = 0; k < kCoarseCells; ++k) {
        const Counted& c = coarse[k];
        if (c.count == 0) continue;
        const uint32_t key = (k >> 10 >> shift) << (2 * bits) | ((k >> 5 & 31) >> shift) << bits | ((k & 31) >> shift);
        if (where[key] < 0) {
            where[key] = int32_t(out.size());
            out.push_back(c);
            continue;
        }
        Counted& to = out[size_t(where[key])];
        to.first = std::min(to.first, c.first);
        to.count += c.count;
        for (int ch = 0; ch < 3; ++ch) to.sum[ch] += c.sum[ch];
    }
    return out;
}

// The 256 most frequent classes (equal counts in order of first appearance)
// as their means, mid-grey after.
std::vector<Rgb> tableOf(std::vector<Counted> classes) {
    std::sort(classes.begin(), classes.end(), [](const Counted& a, const Counted& b) {
        return a.count != b.count ? a.count > b.count : a.first < b.first;
    });
    std::vector<Rgb> pal(256, Rgb{128, 128, 128});
    const size_t used = std::min<size_t>(256, classes.size());
    for (size_t i = 0; i < used; ++i) {
        const Counted& c = classes[i];
        auto mean = [&](int ch) { return uint8_t((c.sum[ch] + c.count / 2) / c.count); };
        pal[i] = Rgb{mean(0), mean(1), mean(2)};
    }
    return pal;
}

// The entries a candidate list is chosen from, channel by channel.
struct Entries {
    int n = 0;
    uint8_t index[256];
    int red[256], green[256], blue[256];
    void add(uint8_t i, const Rgb& c) {
        index[n] = i;
        red[n] = c.r;
        green[n] = c.g;
        blue[n] = c.b;
        ++n;
    }
};

// Appends to `out`, in table order, the entries that can be nearest to some
// colour in the box of `size` values a side from (r0, g0, b0): an entry whose
// least distance to the box exceeds the smallest greatest distance of any
// entry is always farther than that one, so it can neither win nor tie.
void appendCandidates(const Entries& e, int r0, int g0, int b0, int size, std::vector<uint8_t>& out) {
    const int r1 = r0 + size - 1, g1 = g0 + size - 1, b1 = b0 + size - 1;
    int least[256];
    int limit = 1 << 30;
    // Plain arithmetic over arrays, for the vector unit.
    for (int i = 0; i < e.n; ++i) {
        const int r = e.red[i], g = e.green[i], b = e.blue[i];
        const int fr = std::max(r - r0, r1 - r), fg = std::max(g - g0, g1 - g), fb = std::max(b - b0, b1 - b);
        limit = std::min(limit, fr * fr + fg * fg + fb * fb);
        const int nr = std::max(r0 - r, 0) + std::max(r - r1, 0), ng = std::max(g0 - g, 0) + std::max(g - g1, 0),
                  nb = std::max(b0 - b, 0) + std::max(b - b1, 0);
        least[i] = nr * nr + ng * ng + nb * nb;
    }
    for (int i = 0; i < e.n; ++i)
        if (least[i] <= limit) out.push_back(e.index[i]);
}

// Candidate lists for many cells at once, on every core: fill(cell, out)
// appends a cell's list; start and count are indexed by cell.
template <class Fill>
void buildLists(const std::vector<uint32_t>& cells, std::vector<uint32_t>& start, std::vector<uint16_t>& count,
                std::vector<uint8_t>& flat, const Fill& fill) {
    constexpr size_t kChunk = 256;
    const size_t jobs = (cells.size() + kChunk - 1) / kChunk;
    std::vector<std::vector<uint8_t>> parts(jobs);
    std::vector<uint32_t> local(cells.size());
    parallelFor(jobs, hardwareThreads(), [&](size_t j) {
        std::vector<uint8_t>& part = parts[j];
        for (size_t i = j * kChunk; i < std::min(cells.size(), (j + 1) * kChunk); ++i) {
            local[i] = uint32_t(part.size());
            fill(cells[i], part);
            count[cells[i]] = uint16_t(part.size() - local[i]);
        }
    });
    size_t base = flat.size();
    for (size_t j = 0; j < jobs; ++j) {
        for (size_t i = j * kChunk; i < std::min(cells.size(), (j + 1) * kChunk); ++i)
            start[cells[i]] = uint32_t(base + local[i]);
        flat.insert(flat.end(), parts[j].begin(), parts[j].end());
        base += parts[j].size();
    }
}

std::vector<uint32_t> cellsIn(const std::vector<uint64_t>& seen) {
    std::vector<uint32_t> cells;
    for (size_t w = 0; w < seen.size(); ++w)
        for (uint64_t bits = seen[w]; bits; bits &= bits - 1)
            cells.push_back(uint32_t(w * 64 + size_t(std::countr_zero(bits))));
    return cells;
}

} // namespace

PaletteReduction::PaletteReduction(const Bitmap& rgb) {
    std::vector<Counted> classes;
    std::vector<uint64_t> fineSeen;
    auto hashCount = [&](int drop) {
        ClassTable table;
        if (!countClasses(rgb, drop, table)) return false;
        classes = countedOf(table);
        if (drop == 0) { // the classes are the colours themselves
            fineSeen.assign(kFineCells / 64, 0);
            for (const ColourClass& c : table.classes) {
                const uint32_t f = fineCellOf(int(c.key >> 16), int(c.key >> 8 & 255), int(c.key & 255));
                fineSeen[f >> 6] |= uint64_t(1) << (f & 63);
            }
        }
        return true;
    };
    if (!hashCount(0)) {
        CoarseCount coarse = countCoarse(rgb);
        fineSeen = std::move(coarse.fineSeen);
        size_t twoBitColours = 0;
        for (uint64_t w : fineSeen) twoBitColours += size_t(std::popcount(w));
        if (twoBitColours <= size_t(kMaxDistinct)) {
            for (int drop = 1; !hashCount(drop); ++drop) {
            } // at two bits at the latest
        } else {
            for (int drop = 3;; ++drop) {
                classes = mergedClasses(coarse.cells, drop);
                if (classes.size() <= size_t(kMaxDistinct)) break;
            }
        }
    }
    palette_ = tableOf(std::move(classes));
    for (int i = 0; i < 256; ++i) {
        for (int bit = 2; bit < 8; ++bit) spread_[i] |= uint32_t(i >> bit & 1) << (3 * (bit - 2));
        everyEntry_[i] = uint8_t(i);
        red_[i] = palette_[size_t(i)].r;
        green_[i] = palette_[size_t(i)].g;
        blue_[i] = palette_[size_t(i)].b;
    }
    buildCells(cellsIn(fineSeen));
}

void PaletteReduction::buildCells(const std::vector<uint32_t>& fineCells) {
    // Entries equal to an earlier one never win: they stay out of every list.
    Entries distinct;
    for (size_t i = 0; i < palette_.size(); ++i)
        if (std::find(palette_.begin(), palette_.begin() + std::ptrdiff_t(i), palette_[i]) ==
            palette_.begin() + std::ptrdiff_t(i))
            distinct.add(uint8_t(i), palette_[i]);
    // First the 8x8x8 cells around the touched 4x4x4 ones, from the whole
    // table; each 4x4x4 cell's list then comes from its 8x8x8 cell's, since an
    // entry that can win in the small cell can win in the large one.
    std::vector<uint64_t> coarseSeen(kCoarseCells / 64, 0);
    for (uint32_t f : fineCells) {
        const uint32_t c = (f >> 13) << 10 | (f >> 7 & 31) << 5 | (f >> 1 & 31);
        coarseSeen[c >> 6] |= uint64_t(1) << (c & 63);
    }
    std::vector<uint32_t> coarseStart(kCoarseCells, 0);
    std::vector<uint16_t> coarseCount(kCoarseCells, 0);
    std::vector<uint8_t> coarseLists;
    buildLists(cellsIn(coarseSeen), coarseStart, coarseCount, coarseLists, [&](uint32_t c, std::vector<uint8_t>& out) {
        appendCandidates(distinct, int(c >> 10) * 8, int(c >> 5 & 31) * 8, int(c & 31) * 8, 8, out);
    });
    std::vector<uint32_t> start(kFineCells, 0);
    std::vector<uint16_t> count(kFineCells, 0);
    candidates_.clear();
    buildLists(fineCells, start, count, candidates_, [&](uint32_t f, std::vector<uint8_t>& out) {
        const uint32_t c = (f >> 13) << 10 | (f >> 7 & 31) << 5 | (f >> 1 & 31);
        Entries from;
        for (uint32_t k = 0; k < coarseCount[c]; ++k) {
            const uint8_t i = coarseLists[coarseStart[c] + k];
            from.add(i, palette_[i]);
        }
        appendCandidates(from, int(f >> 12) * 4, int(f >> 6 & 63) * 4, int(f & 63) * 4, 4, out);
    });
    // Lists of up to eight go into the cell's own record, padded with their
    // last entry (a repeated entry changes no least distance), so that nearly
    // every colour needs one look-up and eight distances taken four at a time.
    cells_ = std::make_unique_for_overwrite<Cell[]>(kFineCells * 2); // only cells marked short are read
    shortCell_.assign(kFineCells / 64, 0);
    listStart_.assign(kFineCells, 0);
    listCount_.assign(kFineCells, 0);
    for (uint32_t f : fineCells) {
        const uint32_t n = count[f];
        const uint32_t m = spread_[(f >> 12) * 4] | spread_[(f >> 6 & 63) * 4] << 1 | spread_[(f & 63) * 4] << 2;
        if (n > kInRecord) {
            listStart_[m] = start[f];
            listCount_[m] = uint16_t(n);
            continue;
        }
        for (uint32_t k = 0; k < kInRecord; ++k) {
            Cell& c = cells_[m * 2 + k / 4];
            const uint8_t i = candidates_[start[f] + std::min(k, n - 1)];
            c.redGreen[2 * (k % 4)] = palette_[i].r;
            c.redGreen[2 * (k % 4) + 1] = palette_[i].g;
            c.blue[k % 4] = palette_[i].b;
            c.index[k % 4] = i;
        }
        shortCell_[m >> 6] |= uint64_t(1) << (m & 63);
    }
}

inline uint32_t PaletteReduction::weigh(uint32_t i, int r, int g, int b) const {
    const int dr = red_[i] - r, dg = green_[i] - g, db = blue_[i] - b;
    return uint32_t(dr * dr + dg * dg + db * db) << 8 | i;
}

inline uint8_t PaletteReduction::nearest(int r, int g, int b) const {
    const uint32_t m = spread_[r] | spread_[g] << 1 | spread_[b] << 2;
    if (!(shortCell_[m >> 6] >> (m & 63) & 1)) [[unlikely]]
        return nearestInList(m, r, g, b);
#if defined(__SSE2__)
    // Distance and index in one number, for four at once; the least is the
    // first of equals. All are below 2^31, so signed comparisons do.
    const __m128i zero = _mm_setzero_si128();
    const __m128i pixelRedGreen = _mm_set1_epi32(r | g << 16), pixelBlue = _mm_set1_epi32(b);
    auto keys = [&](const Cell& c) {
        const __m128i x = _mm_load_si128(reinterpret_cast<const __m128i*>(&c));
        const __m128i redGreen = _mm_sub_epi16(_mm_unpacklo_epi8(x, zero), pixelRedGreen);
        const __m128i high = _mm_unpackhi_epi8(x, zero); // blues, then indices, as 16-bit numbers
        const __m128i blue = _mm_sub_epi16(_mm_unpacklo_epi16(high, zero), pixelBlue);
        const __m128i d = _mm_add_epi32(_mm_madd_epi16(redGreen, redGreen), _mm_madd_epi16(blue, blue));
        return _mm_or_si128(_mm_slli_epi32(d, 8), _mm_unpackhi_epi16(high, zero));
    };
    auto least = [](__m128i a, __m128i o) {
        const __m128i lt = _mm_cmplt_epi32(a, o);
        return _mm_or_si128(_mm_and_si128(lt, a), _mm_andnot_si128(lt, o));
    };
    __m128i key = least(keys(cells_[m * 2]), keys(cells_[m * 2 + 1]));
    key = least(key, _mm_shuffle_epi32(key, _MM_SHUFFLE(1, 0, 3, 2)));
    key = least(key, _mm_shuffle_epi32(key, _MM_SHUFFLE(2, 3, 0, 1)));
    return uint8_t(_mm_cvtsi128_si32(key));
#else
    uint32_t best = ~0u;
    for (int k = 0; k < int(kInRecord); ++k) {
        const Cell& c = cells_[m * 2 + k / 4];
        const int dr = c.redGreen[2 * (k % 4)] - r, dg = c.redGreen[2 * (k % 4) + 1] - g, db = c.blue[k % 4] - b;
        best = std::min(best, uint32_t(dr * dr + dg * dg + db * db) << 8 | c.index[k % 4]);
    }
    return uint8_t(best);
#endif
}

uint8_t PaletteReduction::nearestInList(uint32_t m, int r, int g, int b) const {
    // A long list, or a colour the picture the table was chosen from does not have.
    const int count = listCount_[m] ? listCount_[m] : 256;
    const uint8_t* list = listCount_[m] ? candidates_.data() + listStart_[m] : everyEntry_;
    uint32_t best = ~0u;
    for (int k = 0; k < count; ++k) best = std::min(best, weigh(list[k], r, g, b));
    return uint8_t(best);
}

void PaletteReduction::mapRow(const uint8_t* p, uint8_t* out, int width) const {
    uint32_t lastKey = 0xFFFFFFFFu; // neighbouring pixels are often equal
    uint8_t last = 0;
    for (int x = 0; x < width; ++x, p += 3) {
        const uint32_t key = uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
        if (key != lastKey) {
            lastKey = key;
            last = nearest(p[0], p[1], p[2]);
        }
        out[x] = last;
    }
}

Bitmap reduceToPalette256(const Bitmap& bmp) {
    if (bmp.hasPalette() || bmp.empty()) return bmp;
    Bitmap converted;
    if (bmp.bpp() != 24) converted = bmp.toRgb24();
    const Bitmap& rgb = bmp.bpp() == 24 ? bmp : converted;
    const PaletteReduction reduction(rgb);
    Bitmap out(rgb.width(), rgb.height(), 8);
    out.palette() = reduction.palette();
    out.transparent = bmp.transparent;
    const size_t bands = size_t((rgb.height() + kBandRows - 1) / kBandRows);
    parallelFor(bands, hardwareThreads(), [&](size_t b) {
        const int y0 = int(b) * kBandRows, y1 = std::min(rgb.height(), y0 + kBandRows);
        for (int y = y0; y < y1; ++y) reduction.mapRow(rgb.row(y), out.row(y), rgb.width());
    });
    return out;
}

} // namespace tavorn
