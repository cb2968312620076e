/*
 * Settles the bit count for a depth choice, then converts to it; displayBpp matters only for
 * Automatic, so an explicit choice gives the same result on every display.
 */
#include "export/bmp_depth.h"

namespace tavorn {

int bmpDepthBits(BmpDepth d, int displayBpp) {
    switch (d) {
    case BmpDepth::Bpp1: return 1;
    case BmpDepth::Bpp4: return 4;
    case BmpDepth::Bpp8: return 8;
    case BmpDepth::Bpp15: return 15;
    case BmpDepth::Bpp16: return 16;
    case BmpDepth::Bpp24: return 24;
    case BmpDepth::Bpp32: return 32;
    case BmpDepth::Automatic: break;
    }
    switch (displayBpp) {
    case 1:
    case 4:
    case 8:
    case 15:
    case 16:
    case 24:
    case 32: return displayBpp;
    default: return 32; // no display, or one we cannot name
    }
}

Bitmap convertForBmp(const Bitmap& bmp, BmpDepth d, int displayBpp) {
    const int bits = bmpDepthBits(d, displayBpp);
    // Work already at 8 bits keeps its own palette here.
    if (bmp.empty() || bmp.bpp() == bits) return bmp;
    return bmp.convertedTo(bits);
}

} // namespace tavorn
