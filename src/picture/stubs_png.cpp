// Placeholder until the codec lands.
#include "picture/codecs.h"
namespace tavorn {
Bytes encodeJpeg(const Bitmap&, const JpegOptions&) { throw PictureError("JPEG: não implementado"); }
Bitmap decodeJpeg(ByteView) { throw PictureError("JPEG: não implementado"); }
// Throws before looking at the bytes, so empty input and a valid file end in the same
// PictureError.
PngDecoded decodePng(ByteView) { throw PictureError("PNG: não implementado"); }
Bytes encodePng(const Bitmap&, const PngOptions&) { throw PictureError("PNG: não implementado"); }
GifDecoded decodeGif(ByteView) { throw PictureError("GIF: não implementado"); }
// The copy keeps its depth: 24 bpp in gives 24 bpp out, not a palette picture.
Bitmap reduceToPalette256(const Bitmap& b) { return b; }
Bytes encodeGif(const Bitmap&, Rgb) { throw PictureError("GIF: não implementado"); }
}
