#pragma once
// The in-memory bitmap every codec, effect and window works on.
//
// Pixel layout (rows top-down, each row `stride()` bytes, rows tightly packed
// to whole bytes, no 4-byte padding):
//   1 bpp  palette index, most significant bit is the leftmost pixel
//   4 bpp  palette index, high nibble is the left pixel
//   8 bpp  palette index
//   15 bpp uint16 little-endian, 0RRRRRGG GGGBBBBB (5-5-5, top bit unused)
//   16 bpp uint16 little-endian, RRRRRGGG GGGBBBBB (5-6-5)
//   24 bpp bytes R, G, B
//   32 bpp bytes R, G, B, X (the fourth byte is kept but never read as alpha)
// Palettes exist for 1, 4 and 8 bpp only and hold at most 2^bpp entries.

#include "picture/big_alloc.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace tavorn {

struct Rgb {
    uint8_t r = 0, g = 0, b = 0;
    bool operator==(const Rgb&) const = default;
};

// The program's colour value: 0x00BBGGRR, red in the low byte.
inline uint32_t toColorValue(Rgb c) { return uint32_t(c.r) | uint32_t(c.g) << 8 | uint32_t(c.b) << 16; }
inline Rgb fromColorValue(uint32_t v) { return Rgb{uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16)}; }

// Every failure of the picture layer: a message in Portuguese fit to show the user.
class PictureError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Running out of memory on a picture, with the file named in the message.
class PictureMemoryError : public PictureError {
public:
    using PictureError::PictureError;
};

// Texts more than one part of the program tells.
inline constexpr const char* kInvalidFormatText = "Formato Inválido";
inline constexpr const char* kPictureMemoryText = "Memória insuficiente para a imagem";
inline constexpr const char* kMemoryToOpenText = "Memória insuficiente para abrir "; // + the file

// Limits applied before any allocation.
inline constexpr int64_t kMaxSide = 30000;
inline constexpr int64_t kMaxPixels = int64_t(1) << 28;

// Throws PictureError when w x h is not a picture we are willing to allocate.
void checkDimensions(int64_t width, int64_t height);

// Pixel storage, zero-filled, from allocateBlock (big_alloc.h).
class PixelBuffer {
public:
    PixelBuffer() = default;
    explicit PixelBuffer(size_t size); // zero-filled
    PixelBuffer(const PixelBuffer& o);
    PixelBuffer(PixelBuffer&& o) noexcept : data_(o.data_), size_(o.size_) {
        o.data_ = nullptr;
        o.size_ = 0;
    }
    PixelBuffer& operator=(PixelBuffer o) noexcept {
        swap(o);
        return *this;
    }
    ~PixelBuffer();
    void swap(PixelBuffer& o) noexcept {
        std::swap(data_, o.data_);
        std::swap(size_, o.size_);
    }
    uint8_t* data() { return data_; }
    const uint8_t* data() const { return data_; }
    size_t size() const { return size_; }
    bool operator==(const PixelBuffer& o) const;

private:
    uint8_t* data_ = nullptr;
    size_t size_ = 0;
};

class Bitmap {
public:
    Bitmap() = default;
    // Zero-filled pixels; 1/4/8 bpp get a grey ramp palette of 2^bpp entries.
    Bitmap(int width, int height, int bpp);

    int width() const { return width_; }
    int height() const { return height_; }
    int bpp() const { return bpp_; }
    bool empty() const { return width_ == 0 || height_ == 0; }
    bool hasPalette() const { return bpp_ <= 8; }
    size_t stride() const { return stride_; }
    static size_t strideFor(int width, int bpp) { return (size_t(width) * size_t(bpp == 15 ? 16 : bpp) + 7) / 8; }

    uint8_t* row(int y) { return data_.data() + size_t(y) * stride_; }
    const uint8_t* row(int y) const { return data_.data() + size_t(y) * stride_; }
    uint8_t* data() { return data_.data(); }
    const uint8_t* data() const { return data_.data(); }
    size_t byteCount() const { return data_.size(); }

    std::vector<Rgb>& palette() { return palette_; }
    const std::vector<Rgb>& palette() const { return palette_; }

    // Palette index at (x, y); only for 1/4/8 bpp.
    int index(int x, int y) const;
    void setIndex(int x, int y, int index);

    // Colour of a pixel whatever the depth; a palette index past the table reads as black.
    Rgb pixel(int x, int y) const;
    // Writes a colour; palette bitmaps take the nearest palette entry.
    void setPixel(int x, int y, Rgb c);
    // First palette entry of least squared RGB distance (palette.h).
    int nearestIndex(Rgb c) const;

    // The colour that a PNG original marked transparent (tRNS), if any.
    std::optional<Rgb> transparent;

    // Same picture as 24 bpp R,G,B.
    Bitmap toRgb24() const;
    // Plain colour mapping to another depth, no dithering. For 1/4/8 bpp the
    // given palette is used (nearest colour); without one, the depth's system
    // palette (palette.h).
    Bitmap convertedTo(int bpp, const std::vector<Rgb>* palette = nullptr) const;

    bool operator==(const Bitmap& o) const = default;

private:
    int width_ = 0, height_ = 0, bpp_ = 24;
    size_t stride_ = 0;
    PixelBuffer data_;
    std::vector<Rgb> palette_;
};

} // namespace tavorn
