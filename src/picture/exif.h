#pragma once
// The EXIF orientation of a photo, and turning its pixels upright.
//
// Orientation values (tag 0x0112), as the stored picture must be changed to be
// seen upright: 1 as stored, 2 mirrored left-right, 3 turned 180°, 4 mirrored
// top-bottom, 5 transposed (mirrored about the top-left to bottom-right
// diagonal), 6 turned 90° clockwise, 7 transversed (mirrored about the other
// diagonal), 8 turned 90° counter-clockwise. Anything missing, malformed or
// out of range reads as 1.

#include "picture/bitmap.h"

#include <cstdint>
#include <functional>
#include <span>
#include <string>

namespace tavorn {

// Reads n bytes at an offset into out; false when they are not all there.
using RandomRead = std::function<bool(int64_t at, uint8_t* out, size_t n)>;

// The orientation in an EXIF block: the TIFF structure ("II*\0" or "MM\0*"
// and its first directory) that JPEG keeps after "Exif\0\0" and that other
// formats store as it is (a leading "Exif\0\0", which some writers keep
// there too, is skipped). A TIFF file's own orientation tag reads the same way.
int exifOrientation(std::span<const uint8_t> tiff);
// The same over a block of `size` bytes read piecemeal.
int exifOrientation(const RandomRead& read, int64_t size);

// The orientation of a JPEG file: the first APP1 "Exif" segment before the
// frame header, where every writer puts it; 1 when there is none.
int jpegOrientation(std::span<const uint8_t> file);
int jpegOrientation(const RandomRead& read);

// The orientation of a WebP file: the "EXIF" chunk of an extended (VP8X)
// file, found by walking its RIFF chunks; 1 when there is none.
int webpOrientation(std::span<const uint8_t> file);
int webpOrientation(const RandomRead& read, int64_t size);

// The orientation of the picture in a file, by its content (JPEG, WebP and
// TIFF); 1 for other files (HEIF's own rotation boxes are applied by its
// decoder, never an EXIF value), unreadable files and anything but a regular
// file (never blocks).
int readPictureOrientation(const std::string& path);

// Orientations 5 to 8 swap width and height.
inline bool orientationSwapsSides(int orientation) { return orientation >= 5 && orientation <= 8; }

// Turns a bitmap stored with this orientation upright. 2 to 4 work in place;
// 5 to 8 need one more bitmap of the same size while they copy (PictureMemoryError
// when there is no room for it, the bitmap then left as it was).
void orientUpright(Bitmap& bmp, int orientation);

} // namespace tavorn
