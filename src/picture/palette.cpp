#include "picture/palette.h"

#include "picture/big_alloc.h"

#include <algorithm>
#include <cstdlib>
#include <new>

namespace tavorn {

const std::vector<Rgb>& blackWhitePalette() {
    static const std::vector<Rgb> pal = {{0, 0, 0}, {255, 255, 255}};
    return pal;
}

const std::vector<Rgb>& systemPalette16() {
    static const std::vector<Rgb> pal = {
        {0, 0, 0},     {128, 0, 0},   {0, 128, 0},   {128, 128, 0}, {0, 0, 128},   {128, 0, 128},
        {0, 128, 128}, {192, 192, 192}, {128, 128, 128}, {255, 0, 0}, {0, 255, 0},   {255, 255, 0},
        {0, 0, 255},   {255, 0, 255}, {0, 255, 255}, {255, 255, 255}};
    return pal;
}

// The halftone table as Windows builds it for a 256-colour display: the 20
// static colours of the system palette at both ends (entries 0-9 and 246-255),
// the 6x6x6 cube at steps of 0x33 (0, 51, ... 255; r slowest, b fastest) from
// entry 10, and the 20 entries left between them as a grey ramp from 8 to 248
// that falls between the cube's own greys. The exact order of the middle block
// in Windows is not publicly documented; the colours are what matter for a
// nearest-colour mapping.
const std::vector<Rgb>& halftonePalette256() {
    static const std::vector<Rgb> pal = [] {
        std::vector<Rgb> p;
        p.reserve(256);
        // The 10 static colours at the start of the system palette.
        const Rgb first[10] = {{0, 0, 0},     {128, 0, 0},   {0, 128, 0},     {128, 128, 0},   {0, 0, 128},
                               {128, 0, 128}, {0, 128, 128}, {192, 192, 192}, {192, 220, 192}, {166, 202, 240}};
        const Rgb last[10] = {{255, 251, 240}, {160, 160, 164}, {128, 128, 128}, {255, 0, 0},   {0, 255, 0},
                              {255, 255, 0},   {0, 0, 255},     {255, 0, 255},   {0, 255, 255}, {255, 255, 255}};
        for (const Rgb& c : first) p.push_back(c);
        for (int r = 0; r < 6; ++r)
            for (int g = 0; g < 6; ++g)
                for (int b = 0; b < 6; ++b)
                    p.push_back({uint8_t(r * 0x33), uint8_t(g * 0x33), uint8_t(b * 0x33)});
        // Fill the gap between the cube and the last ten with a grey ramp.
        int fill = 256 - 10 - int(p.size());
        for (int i = 0; i < fill; ++i) {
            auto v = uint8_t(8 + i * 240 / (fill > 1 ? fill - 1 : 1));
            p.push_back({v, v, v});
        }
        for (const Rgb& c : last) p.push_back(c);
        return p;
    }();
    return pal;
}

const std::vector<Rgb>& systemPaletteFor(int bpp) {
    return bpp == 1 ? blackWhitePalette() : bpp == 4 ? systemPalette16() : halftonePalette256();
}

static inline int distance2(const Rgb& p, int r, int g, int b) {
    const int dr = int(p.r) - r, dg = int(p.g) - g, db = int(p.b) - b;
    return dr * dr + dg * dg + db * db;
}

int nearestPaletteIndex(const std::vector<Rgb>& pal, Rgb c) {
    int best = 0;
    int bestD = 1 << 30;
    for (size_t i = 0; i < pal.size(); ++i) {
        const int d = distance2(pal[i], c.r, c.g, c.b);
        if (d < bestD) {
            bestD = d;
            best = int(i);
            if (d == 0) break;
        }
    }
    return best;
}

namespace {
constexpr size_t kColours = size_t(1) << 24;
constexpr size_t kCells = 32 * 32 * 32;
} // namespace

NearestColour::NearestColour(const std::vector<Rgb>& palette)
    : pal_(palette.begin(), palette.begin() + std::ptrdiff_t(std::min<size_t>(palette.size(), 256))),
      cellStart_(kCells, -1), cellCount_(kCells, 0) {
    if (pal_.empty()) pal_.push_back(Rgb{});
}

NearestColour::~NearestColour() {
    freeBlock(answer_, kColours);
    freeBlock(known_, kColours / 8);
}

void NearestColour::buildCell(size_t cell) {
    const int lo[3] = {int(cell >> 10) * 8, int((cell >> 5) & 31) * 8, int(cell & 31) * 8};
    auto axisMin = [](int v, int a) { return v < a ? a - v : v > a + 7 ? v - a - 7 : 0; };
    auto axisMax = [](int v, int a) { return std::max(std::abs(v - a), std::abs(v - a - 7)); };
    int limit = 1 << 30;
    for (const Rgb& p : pal_) {
        const int a = axisMax(p.r, lo[0]), b = axisMax(p.g, lo[1]), c = axisMax(p.b, lo[2]);
        limit = std::min(limit, a * a + b * b + c * c);
    }
    cellStart_[cell] = int32_t(candidates_.size());
    for (size_t i = 0; i < pal_.size(); ++i) {
        const Rgb& p = pal_[i];
        const int a = axisMin(p.r, lo[0]), b = axisMin(p.g, lo[1]), c = axisMin(p.b, lo[2]);
        if (a * a + b * b + c * c <= limit) candidates_.push_back(uint8_t(i));
    }
    cellCount_[cell] = uint16_t(size_t(candidates_.size()) - size_t(cellStart_[cell]));
}

uint8_t NearestColour::lookUp(uint32_t key, uint8_t r, uint8_t g, uint8_t b) {
    const size_t cell = size_t(r >> 3) << 10 | size_t(g >> 3) << 5 | size_t(b >> 3);
    if (cellStart_[cell] < 0) buildCell(cell);
    const uint8_t* cand = candidates_.data() + cellStart_[cell];
    const int n = cellCount_[cell];
    if (n == 1) return cand[0];
    if (!answer_) {
        // Both come from the kernel already zero and cost only the pages touched.
        answer_ = static_cast<uint8_t*>(allocateBlock(kColours));
        known_ = static_cast<uint8_t*>(allocateBlock(kColours / 8));
        if (!answer_ || !known_) throw std::bad_alloc();
    }
    if (known_[key >> 3] & (1u << (key & 7))) return answer_[key];
    int best = cand[0], bestD = 1 << 30;
    for (int k = 0; k < n; ++k) {
        const int d = distance2(pal_[cand[k]], r, g, b);
        if (d < bestD) {
            bestD = d;
            best = cand[k];
        }
    }
    answer_[key] = uint8_t(best);
    known_[key >> 3] |= uint8_t(1u << (key & 7));
    return uint8_t(best);
}

int highestIndex(const Bitmap& bmp) {
    if (!bmp.hasPalette()) return 0;
    int top = 0;
    for (int y = 0; y < bmp.height(); ++y) {
        const uint8_t* r = bmp.row(y);
        if (bmp.bpp() == 8) {
            for (int x = 0; x < bmp.width(); ++x) top = std::max(top, int(r[x]));
        } else {
            for (int x = 0; x < bmp.width(); ++x) top = std::max(top, bmp.index(x, y));
        }
    }
    return top;
}

size_t paletteLengthInUse(const Bitmap& bmp) {
    const size_t n = std::max(bmp.palette().size(), size_t(highestIndex(bmp)) + 1);
    return std::min(n, size_t(1) << bmp.bpp());
}

} // namespace tavorn
