#include "picture/bitmap.h"

#include <array>
#include <unordered_map>

namespace tavorn {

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
    data_.assign(stride_ * size_t(height), 0);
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

Bitmap Bitmap::toRgb24() const {
    if (bpp_ == 24) return *this;
    if (empty()) return Bitmap();
    Bitmap out(width_, height_, 24);
    out.transparent = transparent;
    for (int y = 0; y < height_; ++y) {
        uint8_t* d = out.row(y);
        if (bpp_ == 32) {
            const uint8_t* s = row(y);
            for (int x = 0; x < width_; ++x) {
                d[3 * x] = s[4 * x];
                d[3 * x + 1] = s[4 * x + 1];
                d[3 * x + 2] = s[4 * x + 2];
            }
        } else {
            for (int x = 0; x < width_; ++x) {
                Rgb c = pixel(x, y);
                d[3 * x] = c.r;
                d[3 * x + 1] = c.g;
                d[3 * x + 2] = c.b;
            }
        }
    }
    return out;
}

Bitmap Bitmap::convertedTo(int bpp, const std::vector<Rgb>* palette) const {
    if (empty()) return Bitmap();
    Bitmap out(width_, height_, bpp);
    out.transparent = transparent;
    if (bpp <= 8) {
        if (palette) out.palette_ = *palette;
        else if (bpp == 1) out.palette_ = {Rgb{0, 0, 0}, Rgb{255, 255, 255}};
        else if (bpp == 4) out.palette_ = systemPalette16();
        else out.palette_ = halftonePalette256();
        if (out.palette_.size() > size_t(1) << bpp) out.palette_.resize(size_t(1) << bpp);
        if (out.palette_.empty()) out.palette_.push_back(Rgb{});
        // Photos repeat colours a lot: look each distinct colour up once.
        std::unordered_map<uint32_t, int> cache;
        for (int y = 0; y < height_; ++y)
            for (int x = 0; x < width_; ++x) {
                Rgb c = pixel(x, y);
                uint32_t key = toColorValue(c);
                auto it = cache.find(key);
                int idx;
                if (it == cache.end()) {
                    idx = nearestIn(out.palette_, c);
                    cache.emplace(key, idx);
                } else {
                    idx = it->second;
                }
                out.setIndex(x, y, idx);
            }
        return out;
    }
    for (int y = 0; y < height_; ++y)
        for (int x = 0; x < width_; ++x) out.setPixel(x, y, pixel(x, y));
    return out;
}

const std::vector<Rgb>& systemPalette16() {
    static const std::vector<Rgb> pal = {
        {0, 0, 0},     {128, 0, 0},   {0, 128, 0},   {128, 128, 0}, {0, 0, 128},   {128, 0, 128},
        {0, 128, 128}, {192, 192, 192}, {128, 128, 128}, {255, 0, 0}, {0, 255, 0},   {255, 255, 0},
        {0, 0, 255},   {255, 0, 255}, {0, 255, 255}, {255, 255, 255}};
    return pal;
}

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
