/*
 * Keeps a picture's pixels in a PixelBuffer and reads, writes and converts them at depths from 1
 * to 32 bpp. The Bitmap constructor checks depth and size before allocating, so the colour
 * switches can let their default case stand for 32 bpp. Conversion takes rows through plain R,G,B
 * bytes: readRowRgb unpacks one, then writeRowRgb packs it for direct colour, or NearestColour
 * turns it into palette indices. The pixel accessors do not check x and y, so callers must stay
 * inside the picture.
 */
#include "picture/bitmap.h"

#include "picture/palette.h"
#include "picture/parallel_for.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <utility>

namespace tavorn {

PixelBuffer::PixelBuffer(size_t size) : size_(size) {
    // An empty buffer owns no block: data_ stays null, and the copy, comparison and destructor all
    // allow for that.
    if (size == 0) return;
    data_ = static_cast<uint8_t*>(allocateBlock(size));
    if (!data_) {
        size_ = 0;
        throw PictureMemoryError(kPictureMemoryText);
    }
}

// Delegates the allocation, then copies the bytes. Assignment takes its argument by value, so a
// copy that runs out of memory throws before the target has changed.
PixelBuffer::PixelBuffer(const PixelBuffer& o) : PixelBuffer(o.size_) {
    if (size_) std::memcpy(data_, o.data_, size_);
}

// freeBlock picks munmap or free by size, so size_ must still be the size that was allocated; move
// and swap therefore carry both fields together.
PixelBuffer::~PixelBuffer() { freeBlock(data_, size_); }

bool PixelBuffer::operator==(const PixelBuffer& o) const {
    return size_ == o.size_ && (size_ == 0 || std::memcmp(data_, o.data_, size_) == 0);
}

void checkDimensions(int64_t width, int64_t height) {
    if (width <= 0 || height <= 0)
        throw PictureError("Dimensões inválidas: " + std::to_string(width) + " x " + std::to_string(height));
    // The sides are tested before the product, which keeps width * height far from overflowing.
    // 16384 x 16384 is exactly 2^28 pixels and passes; 30000 x 8948 has sides within the limit but
    // 268,440,000 pixels, and is refused.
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
            // Spreads the ramp over the full range: at 4 bpp the step is 255 / 15 = 17, so entry
            // 15 is 255; at 1 bpp the entries are black and white.
            auto v = uint8_t(i * 255 / (n - 1));
            palette_[size_t(i)] = {v, v, v};
        }
    }
}

int Bitmap::index(int x, int y) const {
    const uint8_t* r = row(y);
    switch (bpp_) {
    // The leftmost pixel is the top bit: x = 10 reads byte 1 and shifts it right by 7 - 2 = 5.
    case 1: return (r[x >> 3] >> (7 - (x & 7))) & 1;
    case 4: return (x & 1) ? (r[x >> 1] & 0x0F) : (r[x >> 1] >> 4);
    case 8: return r[x];
    default: return 0;
    }
}

// Below 8 bpp neighbouring pixels share a byte, so their bits are kept and the index is cut to the
// depth's width. Direct-colour bitmaps are left unchanged.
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

// Repeating the top bits in the freed low ones maps full scale to 255: 31 gives 248 | 7 = 255, and
// 16 gives 128 | 4 = 132. Shifting the result back right returns the original value.
static inline uint8_t expand5(unsigned v) { return uint8_t((v << 3) | (v >> 2)); }
static inline uint8_t expand6(unsigned v) { return uint8_t((v << 2) | (v >> 4)); }

// One 15 (5-5-5) or 16 bpp (5-6-5) pixel, little-endian.
static inline Rgb read16(const uint8_t* p, int bpp) {
    const unsigned v = unsigned(p[0]) | unsigned(p[1]) << 8;
    if (bpp == 15) return {expand5((v >> 10) & 31), expand5((v >> 5) & 31), expand5(v & 31)};
    return {expand5((v >> 11) & 31), expand6((v >> 5) & 63), expand5(v & 31)};
}
// Truncates each channel instead of rounding. At 16 bpp (255, 128, 0) becomes 0xF800 | 0x0400 =
// 0xFC00, stored as 00 FC. At 15 bpp the unused top bit is written as 0.
static inline void write16(uint8_t* p, int bpp, Rgb c) {
    const unsigned v = bpp == 15 ? unsigned(c.r >> 3) << 10 | unsigned(c.g >> 3) << 5 | unsigned(c.b >> 3)
                                 : unsigned(c.r >> 3) << 11 | unsigned(c.g >> 2) << 5 | unsigned(c.b >> 3);
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}

Rgb Bitmap::pixel(int x, int y) const {
    const uint8_t* r = row(y);
    switch (bpp_) {
    case 1:
    case 4:
    case 8: {
        size_t i = size_t(index(x, y));
        // palette() hands out a mutable table, which may be shorter than the indices in use, hence
        // the bounds check.
        return i < palette_.size() ? palette_[i] : Rgb{};
    }
    case 15:
    case 16: return read16(r + 2 * x, bpp_);
    case 24: return {r[3 * x], r[3 * x + 1], r[3 * x + 2]};
    default: return {r[4 * x], r[4 * x + 1], r[4 * x + 2]};
    }
}

void Bitmap::setPixel(int x, int y, Rgb c) {
    uint8_t* r = row(y);
    switch (bpp_) {
    case 1:
    case 4:
    // Each call goes through nearestIndex; convertedTo uses a NearestColour per thread for whole
    // pictures instead.
    case 8: setIndex(x, y, nearestIndex(c)); break;
    case 15:
    case 16: write16(r + 2 * x, bpp_, c); break;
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

int Bitmap::nearestIndex(Rgb c) const { return nearestPaletteIndex(palette_, c); }

// One row as R,G,B bytes, whatever the depth.
static void readRowRgb(const Bitmap& b, int y, uint8_t* out) {
    const uint8_t* s = b.row(y);
    const int w = b.width();
    const auto& pal = b.palette();
    // Palette lookup with the same black fallback as pixel(), so both ways of reading a bitmap
    // agree.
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
    case 16:
        for (int x = 0; x < w; ++x) {
            const Rgb c = read16(s + 2 * x, b.bpp());
            out[3 * x] = c.r;
            out[3 * x + 1] = c.g;
            out[3 * x + 2] = c.b;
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
    case 16:
        for (int x = 0; x < w; ++x) write16(d + 2 * x, b.bpp(), {in[3 * x], in[3 * x + 1], in[3 * x + 2]});
        break;
    case 24: std::memcpy(d, in, size_t(w) * 3); break;
    default:
        for (int x = 0; x < w; ++x) {
            d[4 * x] = in[3 * x];
            d[4 * x + 1] = in[3 * x + 1];
            d[4 * x + 2] = in[3 * x + 2];
            // Clears the fourth byte, which setPixel leaves alone. Bitmap comparison covers the
            // whole buffer, so this byte counts there.
            d[4 * x + 3] = 0;
        }
        break;
    }
}

Bitmap Bitmap::toRgb24() const {
    if (bpp_ == 24) return *this;
    // A zero-sized Bitmap must come from the default constructor, since the sized one throws on
    // it.
    if (empty()) return Bitmap();
    Bitmap out(width_, height_, 24);
    out.transparent = transparent;
    for (int y = 0; y < height_; ++y) readRowRgb(*this, y, out.row(y));
    return out;
}

Bitmap Bitmap::convertedTo(int bpp, const std::vector<Rgb>* palette) const {
    if (empty()) return Bitmap();
    // Only direct-colour depths are copied as they are; a palette bitmap is remapped even at its
    // own depth, because the target palette may differ.
    if (bpp == bpp_ && bpp > 8) return *this;
    Bitmap out(width_, height_, bpp);
    out.transparent = transparent;
    // Each row on its own: bands of rows on every core, each thread with its
    // own row buffers and nearest-colour memory.
    constexpr int kBandRows = 32;
    // Rounds up so that a short last band is counted: 70 rows give 3 bands, 0-31, 32-63 and 64-69.
    const size_t bands = size_t((height_ + kBandRows - 1) / kBandRows);
    auto rowsOf = [&](size_t b) { return std::pair{int(b) * kBandRows, std::min(height_, int(b + 1) * kBandRows)}; };
    if (bpp <= 8) {
        out.palette_ = palette ? *palette : systemPaletteFor(bpp);
        // The 1 and 4 bpp packing below relies on indices that fit the depth: at 4 bpp an index of
        // 16 or more would spill into the neighbouring nibble. An empty table gets one black entry
        // so there is something to map to.
        if (out.palette_.size() > size_t(1) << bpp) out.palette_.resize(size_t(1) << bpp);
        if (out.palette_.empty()) out.palette_.push_back(Rgb{});
        struct Scratch {
            std::unique_ptr<NearestColour> mapper;
            std::vector<uint8_t> rgb, idx;
        };
        // Threads share out.palette_ for reading and write separate rows, which begin on whole
        // bytes, so no two of them write the same byte.
        parallelFor(
            bands, hardwareThreads(),
            [&] {
                return Scratch{std::make_unique<NearestColour>(out.palette_), std::vector<uint8_t>(size_t(width_) * 3),
                               std::vector<uint8_t>(size_t(width_))};
            },
            [&](Scratch& s, size_t b) {
                const auto [y0, y1] = rowsOf(b);
                for (int y = y0; y < y1; ++y) {
                    readRowRgb(*this, y, s.rgb.data());
                    for (int x = 0; x < width_; ++x) {
                        const uint8_t* p = &s.rgb[3 * size_t(x)];
                        s.idx[size_t(x)] = s.mapper->map(p[0], p[1], p[2]);
                    }
                    uint8_t* d = out.row(y);
                    if (bpp == 8) {
                        std::memcpy(d, s.idx.data(), s.idx.size());
                    } else if (bpp == 4) {
                        // Packs two indices per byte; with an odd width the last low nibble is 0.
                        for (int x = 0; x < width_; x += 2)
                            d[x >> 1] = uint8_t(s.idx[size_t(x)] << 4 | (x + 1 < width_ ? s.idx[size_t(x) + 1] : 0));
                    } else {
                        // Setting just the 1 bits is enough because a new Bitmap starts
                        // zero-filled.
                        for (int x = 0; x < width_; ++x)
                            if (s.idx[size_t(x)] & 1) d[x >> 3] |= uint8_t(0x80 >> (x & 7));
                    }
                }
            });
        return out;
    }
    parallelFor(
        bands, hardwareThreads(), [&] { return std::vector<uint8_t>(size_t(width_) * 3); },
        [&](std::vector<uint8_t>& rgb, size_t b) {
            const auto [y0, y1] = rowsOf(b);
            for (int y = y0; y < y1; ++y) {
                // A 24 bpp row is already R,G,B and goes to the writer without the scratch copy.
                if (bpp_ == 24) {
                    writeRowRgb(out, y, row(y));
                } else {
                    readRowRgb(*this, y, rgb.data());
                    writeRowRgb(out, y, rgb.data());
                }
            }
        });
    return out;
}

} // namespace tavorn
