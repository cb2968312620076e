#include "export/export_brightness.h"

#include "picture/parallel_for.h"

#include <algorithm>
#include <array>

namespace tavorn {

uint8_t BrightenChannel(int c, int percent) {
    // In hundredths, so the ties of 2.55 x P are exact.
    const int num = 100 * c + 255 * percent;
    int q = num >= 0 ? num / 100 : -((-num + 99) / 100); // floor
    const int rem = num - 100 * q;                       // 0..99
    if (rem > 50 || (rem == 50 && (q & 1))) ++q;
    return uint8_t(q < 0 ? 0 : q > 255 ? 255 : q);
}

uint8_t ExportInvertChannel(int c) {
    if (c == 255) c = 254;
    if (c == 0) c = 1;
    return uint8_t(254 - c);
}

using ChannelTable = std::array<uint8_t, 256>;

// 24/32 bpp rows y0..y1 of `from` through the table into `to` (the same picture or one of its size).
static void mapRows(const Bitmap& from, Bitmap& to, const ChannelTable& table, int y0, int y1) {
    const int step = from.bpp() / 8;
    for (int y = y0; y < y1; ++y) {
        const uint8_t* s = from.row(y);
        uint8_t* d = to.row(y);
        if (step == 3) {
            const size_t n = size_t(from.width()) * 3;
            for (size_t i = 0; i < n; ++i) d[i] = table[s[i]];
        } else {
            for (int x = 0; x < from.width(); ++x, s += 4, d += 4) {
                d[0] = table[s[0]];
                d[1] = table[s[1]];
                d[2] = table[s[2]];
                d[3] = s[3];
            }
        }
    }
}

template <class F>
static void mapChannels(Bitmap& picture, F&& f) {
    ChannelTable table;
    for (int c = 0; c < 256; ++c) table[size_t(c)] = f(c);
    if (picture.bpp() == 24 || picture.bpp() == 32) {
        mapRows(picture, picture, table, 0, picture.height());
        return;
    }
    if (picture.hasPalette()) {
        // Each pixel's new colour depends on its index only: one nearest-colour
        // search per index instead of one per pixel.
        const auto& pal = picture.palette();
        std::array<int, 256> to{};
        for (int i = 0; i < (1 << picture.bpp()); ++i) {
            const Rgb c = size_t(i) < pal.size() ? pal[size_t(i)] : Rgb{};
            to[size_t(i)] = picture.nearestIndex({table[c.r], table[c.g], table[c.b]});
        }
        for (int y = 0; y < picture.height(); ++y)
            for (int x = 0; x < picture.width(); ++x) picture.setIndex(x, y, to[size_t(picture.index(x, y))]);
        return;
    }
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x) {
            Rgb c = picture.pixel(x, y);
            picture.setPixel(x, y, {table[c.r], table[c.g], table[c.b]});
        }
}

void BrightenBitmap(Bitmap& picture, int percent) {
    if (percent < -100 || percent > 100) throw PictureError(kBadBrightnessText);
    if (percent == 0) return;
    mapChannels(picture, [percent](int c) { return BrightenChannel(c, percent); });
}

void ExportInvert(Bitmap& picture) {
    mapChannels(picture, [](int c) { return ExportInvertChannel(c); });
}

// Brightness (and inversion) of 24 bpp rows as plain arithmetic the compiler
// turns into vector code: with P x 2.55 = q + r/100, a channel becomes c + q
// below a half, c + q + 1 above it, and the even one of those two at exactly
// a half; then limited to 0..255, and for the inversion mirrored about 254.
template <bool Invert>
static void adjustBytes(const uint8_t* s, uint8_t* d, size_t n, int add, int evenMask) {
    for (size_t i = 0; i < n; ++i) {
        // 16-bit lanes hold every intermediate value (-255..510).
        int16_t v = int16_t((int16_t(s[i]) + int16_t(add)) & int16_t(evenMask));
        v = v < 0 ? int16_t(0) : v > 255 ? int16_t(255) : v;
        uint8_t u = uint8_t(v);
        if constexpr (Invert) u = uint8_t(254 - (u < 1 ? 1 : u > 254 ? 254 : u));
        d[i] = u;
    }
}

// Rows y0..y1 of the 24 bpp pass.
static void adjustRows24(const Bitmap& from, Bitmap& to, int percent, bool invert, int y0, int y1) {
    const int num = 255 * percent;
    const int q = num >= 0 ? num / 100 : -((-num + 99) / 100); // floor
    const int r = num - 100 * q;
    const int add = q + (r >= 50 ? 1 : 0);
    const int evenMask = r == 50 ? ~1 : ~0;
    const size_t n = size_t(from.width()) * 3;
    for (int y = y0; y < y1; ++y) {
        if (invert) adjustBytes<true>(from.row(y), to.row(y), n, add, evenMask);
        else adjustBytes<false>(from.row(y), to.row(y), n, add, evenMask);
    }
}

Bitmap ExportAdjusted(const Bitmap& pristine, int percent, bool invert, Bitmap recycled) {
    if (percent < -100 || percent > 100) throw PictureError(kBadBrightnessText);
    if (pristine.bpp() == 24 || pristine.bpp() == 32) {
        // Brightness and inversion are both exact on 8-bit channels, so one table does both.
        ChannelTable table;
        for (int c = 0; c < 256; ++c) {
            const uint8_t b = BrightenChannel(c, percent);
            table[size_t(c)] = invert ? ExportInvertChannel(b) : b;
        }
        const bool reuse = recycled.width() == pristine.width() && recycled.height() == pristine.height() &&
                           recycled.bpp() == pristine.bpp();
        Bitmap out = reuse ? std::move(recycled) : Bitmap(pristine.width(), pristine.height(), pristine.bpp());
        // Each row on its own: bands of rows on every core.
        constexpr int kBandRows = 64;
        const int h = pristine.height();
        parallelFor(size_t((h + kBandRows - 1) / kBandRows), hardwareThreads(), [&](size_t b) {
            const int y0 = int(b) * kBandRows, y1 = std::min(h, y0 + kBandRows);
            if (pristine.bpp() == 24) adjustRows24(pristine, out, percent, invert, y0, y1);
            else mapRows(pristine, out, table, y0, y1);
        });
        out.transparent = pristine.transparent;
        return out;
    }
    // Smaller depths keep each step's rounding to the picture's own colours.
    Bitmap out = pristine;
    BrightenBitmap(out, percent);
    if (invert) ExportInvert(out);
    return out;
}

} // namespace tavorn
