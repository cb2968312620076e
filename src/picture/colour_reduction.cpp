#include "picture/colour_reduction.h"

#include "picture/palette.h"
#include "picture/parallel_for.h"

#include <algorithm>
#include <atomic>
#include <memory>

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

} // namespace

Bitmap reduceToPalette256(const Bitmap& bmp) {
    if (bmp.hasPalette() || bmp.empty()) return bmp;
    Bitmap converted;
    if (bmp.bpp() != 24) converted = bmp.toRgb24();
    const Bitmap& rgb = bmp.bpp() == 24 ? bmp : converted;

    int drop = 0;
    std::unique_ptr<ClassTable> table;
    for (;; ++drop) {
        table = std::make_unique<ClassTable>();
        if (countClasses(rgb, drop, *table)) break;
    }
    std::vector<ColourClass> order = table->classes;
    std::stable_sort(order.begin(), order.end(),
                     [](const ColourClass& a, const ColourClass& b) { return a.count > b.count; });

    std::vector<Rgb> pal(256, Rgb{128, 128, 128});
    const size_t used = std::min<size_t>(256, order.size());
    for (size_t i = 0; i < used; ++i) {
        const ColourClass& c = order[i];
        auto mean = [&](int ch) { return uint8_t((c.sum[ch] + c.count / 2) / c.count); };
        pal[i] = Rgb{mean(0), mean(1), mean(2)};
    }

    Bitmap out(rgb.width(), rgb.height(), 8);
    out.palette() = pal;
    out.transparent = bmp.transparent;
    const int w = rgb.width();
    const size_t bands = size_t((rgb.height() + kBandRows - 1) / kBandRows);
    parallelFor(
        bands, hardwareThreads(), [&] { return std::make_unique<NearestColour>(pal); },
        [&](std::unique_ptr<NearestColour>& nearest, size_t b) {
            const int y0 = int(b) * kBandRows, y1 = std::min(rgb.height(), y0 + kBandRows);
            for (int y = y0; y < y1; ++y) {
                const uint8_t* p = rgb.row(y);
                uint8_t* d = out.row(y);
                for (int x = 0; x < w; ++x, p += 3) d[x] = nearest->map(p[0], p[1], p[2]);
            }
        });
    return out;
}

} // namespace tavorn
