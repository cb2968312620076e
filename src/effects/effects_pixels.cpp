/*
 * Computes new pixels for whole pictures, working directly on rows of bytes in red, green, blue
 * order. Channel offsets read one picture and write another, so running them again does not add
 * up; inversion changes the picture it is given. The crystallising effect leaves its pixel work to
 * two passes of FilteredResize.
 */
#include "effects/effects_pixels.h"

#include "effects/filtered_resize.h"

#include <algorithm>
#include <vector>

namespace tavorn {

static uint8_t offsetChannel(int c, int offset) { return uint8_t(std::max(std::min(c + offset, 255), 0)); }

void ApplyColorChannels(const Bitmap& reference, Bitmap& work, int red, int green, int blue) {
    const int w = work.width(), h = work.height();
    // Every pixel is recomputed: the work picture becomes 24 bpp whatever it was.
    if (work.bpp() != 24) work = Bitmap(w, h, 24);
    // Only the overlap has source pixels: with a reference 100 wide and a work picture 200 wide,
    // columns 100 to 199 get the fill.
    const int rw = std::min(w, reference.width()), rh = std::min(h, reference.height());
    // The fill goes through the offsets too: red +40 gives 40, 0, 0, and a negative offset stays
    // at 0.
    const Rgb black{offsetChannel(0, red), offsetChannel(0, green), offsetChannel(0, blue)};
    // One table per channel: the rows are then plain lookups.
    uint8_t lut[3][256];
    for (int c = 0; c < 256; ++c) {
        lut[0][c] = offsetChannel(c, red);
        lut[1][c] = offsetChannel(c, green);
        lut[2][c] = offsetChannel(c, blue);
    }
    // Holds one unpacked row when the reference is not 24 bpp; its size is the same for each row,
    // so it is reused.
    std::vector<uint8_t> rgb;
    for (int y = 0; y < h; ++y) {
        uint8_t* out = work.row(y);
        const uint8_t* in = nullptr;
        if (y < rh && reference.bpp() == 24) {
            in = reference.row(y);
        } else if (y < rh) {
            rgb.resize(size_t(rw) * 3);
            for (int x = 0; x < rw; ++x) {
                const Rgb c = reference.pixel(x, y);
                rgb[3 * size_t(x)] = c.r;
                rgb[3 * size_t(x) + 1] = c.g;
                rgb[3 * size_t(x) + 2] = c.b;
            }
            in = rgb.data();
        }
        // Below the reference's last row in is still null, and the whole row becomes fill.
        const int inside = in ? rw : 0;
        for (int x = 0; x < inside; ++x) {
            out[3 * x] = lut[0][in[3 * x]];
            out[3 * x + 1] = lut[1][in[3 * x + 1]];
            out[3 * x + 2] = lut[2][in[3 * x + 2]];
        }
        for (int x = inside; x < w; ++x) {
            out[3 * x] = black.r;
            out[3 * x + 1] = black.g;
            out[3 * x + 2] = black.b;
        }
    }
}

void InvertColors(Bitmap& picture) {
    // A table picture would snap each inverted colour to its nearest entry.
    if (picture.bpp() != 24 && picture.bpp() != 32) picture = picture.toRgb24();
    if (picture.bpp() == 24) {
        // Every byte is a channel: whole rows at once.
        const size_t n = size_t(picture.width()) * 3;
        for (int y = 0; y < picture.height(); ++y) {
            uint8_t* p = picture.row(y);
            for (size_t i = 0; i < n; ++i) p[i] = uint8_t(255 - p[i]);
        }
        return;
    }
    // Only 32 bpp gets this far, so the step is 4 and the fourth byte stays as it is.
    const int step = picture.bpp() / 8;
    for (int y = 0; y < picture.height(); ++y) {
        uint8_t* p = picture.row(y);
        for (int x = 0; x < picture.width(); ++x, p += step) {
            p[0] = uint8_t(255 - p[0]);
            p[1] = uint8_t(255 - p[1]);
            p[2] = uint8_t(255 - p[2]);
        }
    }
}

PixelSize CrystallizeShrinkSize(int width, int height, int strength) {
    // The product is formed in 64 bits before the division. At 50 percent, 640 gives 320, while 15
    // gives 7 and is raised to 10.
    auto side = [&](int v) { return std::max(int(int64_t(v) * strength / 100), 10); };
    return {side(width), side(height)};
}

Bitmap Crystallize(const Bitmap& reference, int strength, int viewWidth, int viewHeight, int filter) {
    PixelSize shrink = CrystallizeShrinkSize(reference.width(), reference.height(), strength);
    Bitmap work;
    FilteredResize(shrink.width, shrink.height, filter, 0.0f, reference, work);
    FilteredResize(viewWidth, viewHeight, filter, 0.0f, work);
    return work;
}

} // namespace tavorn
