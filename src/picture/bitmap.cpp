#include "picture/bitmap.h"

#include <sys/mman.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>

namespace tavorn {

void* allocateBlock(size_t size) {
    if (size == 0) size = 1;
    if (size >= kBigBlock) {
        // Huge pages only back 2 MiB-aligned ranges: map a little more and trim.
        constexpr size_t kHuge = size_t(2) << 20;
        size_t span = size + kHuge;
        void* p = mmap(nullptr, span, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (p == MAP_FAILED) return nullptr;
        auto base = reinterpret_cast<uintptr_t>(p);
        uintptr_t aligned = (base + kHuge - 1) & ~(kHuge - 1);
        if (aligned > base) munmap(p, aligned - base);
        uintptr_t pageEnd = (aligned + size + 4095) & ~uintptr_t(4095);
        uintptr_t mapEnd = base + span;
        if (mapEnd > pageEnd) munmap(reinterpret_cast<void*>(pageEnd), mapEnd - pageEnd);
#if defined(MADV_HUGEPAGE)
        madvise(reinterpret_cast<void*>(aligned), size, MADV_HUGEPAGE);
#endif
        return reinterpret_cast<void*>(aligned);
    }
    return std::calloc(size, 1);
}

void freeBlock(void* p, size_t size) noexcept {
    if (!p) return;
    if (size == 0) size = 1;
    if (size >= kBigBlock) munmap(p, size);
    else std::free(p);
}

PixelBuffer::PixelBuffer(size_t size) : size_(size) {
    if (size == 0) return;
    data_ = static_cast<uint8_t*>(allocateBlock(size));
    if (!data_) {
        size_ = 0;
        throw PictureMemoryError("Memória insuficiente para a imagem");
    }
}

PixelBuffer::PixelBuffer(const PixelBuffer& o) : PixelBuffer(o.size_) {
    if (size_) std::memcpy(data_, o.data_, size_);
}

PixelBuffer::~PixelBuffer() { freeBlock(data_, size_); }

bool PixelBuffer::operator==(const PixelBuffer& o) const {
    return size_ == o.size_ && (size_ == 0 || std::memcmp(data_, o.data_, size_) == 0);
}

void checkDimensions(int64_t width, int64_t height) {
    if (width <= 0 || height <= 0)
        throw PictureError("Dimensões inválidas: " + std::to_string(width) + " x " + std::to_string(height));
    if (width > kMaxSide || height > kMaxSide || width * height > kMaxPixels)
        throw PictureError("Imagem grande demais: " + std::to_string(width) + " x " + std::to_string(height));
}

Bitmap::Bitmap(int width, int height, int bpp) {
    if (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 15 && bpp != 16 && bpp != 24 && bpp != 32)
        throw PictureError("Profundidade de cor inválida: " + std::to_string(bpp));
    checkDimensions(width, height);
    width_ = width;
    height_ = height;
    bpp_ = bpp;
    stride_ = strideFor(width, bpp);
    data_ = PixelBuffer(stride_ * size_t(height));
    if (bpp <= 8) {
        int n = 1 << bpp;
        palette_.resize(size_t(n));
        for (int i = 0; i < n; ++i) {
            auto v = uint8_t(i * 255 / (n - 1));
            palette_[size_t(i)] = {v, v, v};
        }
    }
}

int Bitmap::index(int x, int y) const {
    const uint8_t* r = row(y);
    switch (bpp_) {
    case 1: return (r[x >> 3] >> (7 - (x & 7))) & 1;
    case 4: return (x & 1) ? (r[x >> 1] & 0x0F) : (r[x >> 1] >> 4);
    case 8: return r[x];
    default: return 0;
    }
}

void Bitmap::setIndex(int x, int y, int idx) {
    uint8_t* r = row(y);
    switch (bpp_) {
    case 1: {
        uint8_t bit = uint8_t(0x80 >> (x & 7));
        r[x >> 3] = idx & 1 ? (r[x >> 3] | bit) : (r[x >> 3] & ~bit);
        break;
    }
    case 4:
        if (x & 1) r[x >> 1] = uint8_t((r[x >> 1] & 0xF0) | (idx & 0x0F));
        else r[x >> 1] = uint8_t((r[x >> 1] & 0x0F) | ((idx & 0x0F) << 4));
        break;
    case 8: r[x] = uint8_t(idx); break;
    default: break;
    }
}

static inline uint8_t expand5(unsigned v) { return uint8_t((v << 3) | (v >> 2)); }
static inline uint8_t expand6(unsigned v) { return uint8_t((v << 2) | (v >> 4)); }

Rgb Bitmap::pixel(int x, int y) const {
    const uint8_t* r = row(y);
    switch (bpp_) {
    case 1:
    case 4:
    case 8: {
        size_t i = size_t(index(x, y));
        return i < palette_.size() ? palette_[i] : Rgb{};
    }
    case 15: {
        unsigned v = unsigned(r[2 * x]) | unsigned(r[2 * x + 1]) << 8;
        return {expand5((v >> 10) & 31), expand5((v >> 5) & 31), expand5(v & 31)};
    }
    case 16: {
        unsigned v = unsigned(r[2 * x]) | unsigned(r[2 * x + 1]) << 8;
        return {expand5((v >> 11) & 31), expand6((v >> 5) & 63), expand5(v & 31)};
    }
    case 24: return {r[3 * x], r[3 * x + 1], r[3 * x + 2]};
    default: return {r[4 * x], r[4 * x + 1], r[4 * x + 2]};
    }
}

void Bitmap::setPixel(int x, int y, Rgb c) {
    uint8_t* r = row(y);
    switch (bpp_) {
    case 1:
    case 4:
    case 8: setIndex(x, y, nearestIndex(c)); break;
    case 15: {
        unsigned v = unsigned(c.r >> 3) << 10 | unsigned(c.g >> 3) << 5 | unsigned(c.b >> 3);
        r[2 * x] = uint8_t(v);
        r[2 * x + 1] = uint8_t(v >> 8);
        break;
    }
    case 16: {
        unsigned v = unsigned(c.r >> 3) << 11 | unsigned(c.g >> 2) << 5 | unsigned(c.b >> 3);
        r[2 * x] = uint8_t(v);
        r[2 * x + 1] = uint8_t(v >> 8);
        break;
    }
    case 24:
        r[3 * x] = c.r;
        r[3 * x + 1] = c.g;
        r[3 * x + 2] = c.b;
        break;
    default:
        r[4 * x] = c.r;
        r[4 * x + 1] = c.g;
        r[4 * x + 2] = c.b;
        break;
    }
}

static int nearestIn(const std::vector<Rgb>& pal, Rgb c) {
    int best = 0;
    int bestD = 1 << 30;
    for (size_t i = 0; i < pal.size(); ++i) {
        int dr = int(pal[i].r) - c.r, dg = int(pal[i].g) - c.g, db = int(pal[i].b) - c.b;
        int d = dr * dr + dg * dg + db * db;
        if (d < bestD) {
            bestD = d;
            best = int(i);
            if (d == 0) break;
        }
    }
    return best;
}

int Bitmap::nearestIndex(Rgb c) const { return nearestIn(palette_, c); }

namespace {

// Exact nearest-palette lookup for whole pictures. RGB space is cut into
// 32x32x32 cells of 8x8x8 values; for each cell touched, the palette entries
// that can be nearest to some colour inside it are listed once (an entry whose
// least distance to the cell exceeds the smallest greatest distance of any entry
// can never win). A pixel then searches only its cell's short list, in palette
// order, so ties go to the first entry exactly as nearestIn does.
class NearestMapper {
public:
    explicit NearestMapper(const std::vector<Rgb>& pal) : pal_(pal), cells_(32 * 32 * 32) {}

    int map(uint8_t r, uint8_t g, uint8_t b) {
        const std::vector<uint8_t>& cand = cell(r >> 3, g >> 3, b >> 3);
        int best = cand[0];
        int bestD = 1 << 30;
        for (uint8_t i : cand) {
            int dr = int(pal_[i].r) - r, dg = int(pal_[i].g) - g, db = int(pal_[i].b) - b;
            int d = dr * dr + dg * dg + db * db;
            if (d < bestD) {
                bestD = d;
                best = i;
            }
        }
        return best;
    }

private:
    static int axisMin(int v, int lo, int hi) { return v < lo ? lo - v : v > hi ? v - hi : 0; }
    static int axisMax(int v, int lo, int hi) { return std::max(std::abs(v - lo), std::abs(v - hi)); }

    const std::vector<uint8_t>& cell(int cr, int cg, int cb) {
        std::vector<uint8_t>& c = cells_[size_t(cr) << 10 | size_t(cg) << 5 | size_t(cb)];
        if (!c.empty()) return c;
        int lo[3] = {cr * 8, cg * 8, cb * 8};
        int limit = 1 << 30;
        for (const Rgb& p : pal_) {
            int a = axisMax(p.r, lo[0], lo[0] + 7), b = axisMax(p.g, lo[1], lo[1] + 7),
                d = axisMax(p.b, lo[2], lo[2] + 7);
            limit = std::min(limit, a * a + b * b + d * d);
        }
        for (size_t i = 0; i < pal_.size(); ++i) {
            const Rgb& p = pal_[i];
            int a = axisMin(p.r, lo[0], lo[0] + 7), b = axisMin(p.g, lo[1], lo[1] + 7),
                d = axisMin(p.b, lo[2], lo[2] + 7);
            if (a * a + b * b + d * d <= limit) c.push_back(uint8_t(i));
        }
        return c;
    }

    const std::vector<Rgb>& pal_;
    std::vector<std::vector<uint8_t>> cells_;
};

} // namespace

// One row as R,G,B bytes, whatever the depth.
static void readRowRgb(const Bitmap& b, int y, uint8_t* out) {
    const uint8_t* s = b.row(y);
    const int w = b.width();
    const auto& pal = b.palette();
    auto put = [&](int x, size_t i) {
        Rgb c = i < pal.size() ? pal[i] : Rgb{};
        out[3 * x] = c.r;
        out[3 * x + 1] = c.g;
        out[3 * x + 2] = c.b;
    };
    switch (b.bpp()) {
    case 1:
        for (int x = 0; x < w; ++x) put(x, (s[x >> 3] >> (7 - (x & 7))) & 1);
        break;
    case 4:
        for (int x = 0; x < w; ++x) put(x, (x & 1) ? (s[x >> 1] & 0x0F) : (s[x >> 1] >> 4));
        break;
    case 8:
        for (int x = 0; x < w; ++x) put(x, s[x]);
        break;
    case 15:
        for (int x = 0; x < w; ++x) {
            unsigned v = unsigned(s[2 * x]) | unsigned(s[2 * x + 1]) << 8;
            out[3 * x] = expand5((v >> 10) & 31);
            out[3 * x + 1] = expand5((v >> 5) & 31);
            out[3 * x + 2] = expand5(v & 31);
        }
        break;
    case 16:
        for (int x = 0; x < w; ++x) {
            unsigned v = unsigned(s[2 * x]) | unsigned(s[2 * x + 1]) << 8;
            out[3 * x] = expand5((v >> 11) & 31);
            out[3 * x + 1] = expand6((v >> 5) & 63);
            out[3 * x + 2] = expand5(v & 31);
        }
        break;
    case 24: std::memcpy(out, s, size_t(w) * 3); break;
    default:
        for (int x = 0; x < w; ++x) {
            out[3 * x] = s[4 * x];
            out[3 * x + 1] = s[4 * x + 1];
            out[3 * x + 2] = s[4 * x + 2];
        }
        break;
    }
}

// Writes an R,G,B row into a direct-colour bitmap (15, 16, 24 or 32 bpp).
static void writeRowRgb(Bitmap& b, int y, const uint8_t* in) {
    uint8_t* d = b.row(y);
    const int w = b.width();
    switch (b.bpp()) {
    case 15:
        for (int x = 0; x < w; ++x) {
            unsigned v = unsigned(in[3 * x] >> 3) << 10 | unsigned(in[3 * x + 1] >> 3) << 5 | unsigned(in[3 * x + 2] >> 3);
            d[2 * x] = uint8_t(v);
            d[2 * x + 1] = uint8_t(v >> 8);
        }
        break;
    case 16:
        for (int x = 0; x < w; ++x) {
            unsigned v = unsigned(in[3 * x] >> 3) << 11 | unsigned(in[3 * x + 1] >> 2) << 5 | unsigned(in[3 * x + 2] >> 3);
            d[2 * x] = uint8_t(v);
            d[2 * x + 1] = uint8_t(v >> 8);
        }
        break;
    case 24: std::memcpy(d, in, size_t(w) * 3); break;
    default:
        for (int x = 0; x < w; ++x) {
            d[4 * x] = in[3 * x];
            d[4 * x + 1] = in[3 * x + 1];
            d[4 * x + 2] = in[3 * x + 2];
            d[4 * x + 3] = 0;
        }
        break;
    }
}

Bitmap Bitmap::toRgb24() const {
    if (bpp_ == 24) return *this;
    if (empty()) return Bitmap();
    Bitmap out(width_, height_, 24);
    out.transparent = transparent;
    for (int y = 0; y < height_; ++y) readRowRgb(*this, y, out.row(y));
    return out;
}

Bitmap Bitmap::convertedTo(int bpp, const std::vector<Rgb>* palette) const {
    if (empty()) return Bitmap();
    if (bpp == bpp_ && bpp > 8) return *this;
    Bitmap out(width_, height_, bpp);
    out.transparent = transparent;
    std::vector<uint8_t> rgb(size_t(width_) * 3);
    if (bpp <= 8) {
        if (palette) out.palette_ = *palette;
        else if (bpp == 1) out.palette_ = {Rgb{0, 0, 0}, Rgb{255, 255, 255}};
        else if (bpp == 4) out.palette_ = systemPalette16();
        else out.palette_ = halftonePalette256();
        if (out.palette_.size() > size_t(1) << bpp) out.palette_.resize(size_t(1) << bpp);
        if (out.palette_.empty()) out.palette_.push_back(Rgb{});
        NearestMapper mapper(out.palette_);
        std::vector<uint8_t> idx(static_cast<size_t>(width_));
        for (int y = 0; y < height_; ++y) {
            readRowRgb(*this, y, rgb.data());
            // Neighbouring pixels are often equal: reuse the last answer.
            uint32_t last = 0xFFFFFFFFu;
            int lastIdx = 0;
            for (int x = 0; x < width_; ++x) {
                const uint8_t* p = &rgb[3 * size_t(x)];
                uint32_t key = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16;
                if (key != last) {
                    last = key;
                    lastIdx = mapper.map(p[0], p[1], p[2]);
                }
                idx[size_t(x)] = uint8_t(lastIdx);
            }
            uint8_t* d = out.row(y);
            if (bpp == 8) {
                std::memcpy(d, idx.data(), idx.size());
            } else if (bpp == 4) {
                for (int x = 0; x < width_; x += 2)
                    d[x >> 1] = uint8_t(idx[size_t(x)] << 4 | (x + 1 < width_ ? idx[size_t(x) + 1] : 0));
            } else {
                for (int x = 0; x < width_; ++x)
                    if (idx[size_t(x)] & 1) d[x >> 3] |= uint8_t(0x80 >> (x & 7));
            }
        }
        return out;
    }
    for (int y = 0; y < height_; ++y) {
        if (bpp_ == 24) {
            writeRowRgb(out, y, row(y));
        } else {
            readRowRgb(*this, y, rgb.data());
            writeRowRgb(out, y, rgb.data());
        }
    }
    return out;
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

} // namespace tavorn
