// Placeholder until the codec lands.
#include "picture/codecs.h"
namespace tavorn {
Bitmap decodeBmp(ByteView) { throw PictureError("BMP: não implementado"); }
Bytes encodeBmp(const Bitmap&) { throw PictureError("BMP: não implementado"); }
// The depth choice is ignored: a displayBpp of 32 gives 32 for every BmpDepth.
int bmpDepthBits(BmpDepth, int displayBpp) { return displayBpp; }
// Copies the picture at its own depth, so 8 bpp stays 8 even where bmpDepthBits answers 24.
Bitmap convertForBmp(const Bitmap& b, BmpDepth, int) { return b; }
Bitmap decodePcx(ByteView) { throw PictureError("PCX: não implementado"); }
Bytes encodePcx(const Bitmap&) { throw PictureError("PCX: não implementado"); }
std::array<int, 2> icoSize(ByteView) { throw PictureError("ICO: não implementado"); }
}
