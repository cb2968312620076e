#include "export/export_brightness.h"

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

template <class F>
static void mapChannels(Bitmap& picture, F&& f) {
    std::array<uint8_t, 256> table;
    for (int c = 0; c < 256; ++c) table[size_t(c)] = f(c);
    if (picture.bpp() == 24 || picture.bpp() == 32) {
        const int step = picture.bpp() / 8;
        for (int y = 0; y < picture.height(); ++y) {
            uint8_t* p = picture.row(y);
            for (int x = 0; x < picture.width(); ++x, p += step) {
                p[0] = table[p[0]];
                p[1] = table[p[1]];
                p[2] = table[p[2]];
            }
        }
        return;
    }
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x) {
            Rgb c = picture.pixel(x, y);
            picture.setPixel(x, y, {table[c.r], table[c.g], table[c.b]});
        }
}

void BrightenBitmap(Bitmap& picture, int percent) {
    if (percent < -100 || percent > 100) throw PictureError("Brilho inválido!");
    if (percent == 0) return;
    mapChannels(picture, [percent](int c) { return BrightenChannel(c, percent); });
}

void ExportInvert(Bitmap& picture) {
    mapChannels(picture, [](int c) { return ExportInvertChannel(c); });
}

} // namespace tavorn
