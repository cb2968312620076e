#pragma once
// Width and height of a picture file from its header alone, for listing a
// folder without decoding every picture. The header is checked the way the
// decoders check it; anything they would refuse up front gives no size. A
// file cut short gives none either: a BMP's rows must all be there (not
// checked for run-length BMPs), and a PNG's IEND chunk, a JPEG's end-of-image
// marker (within the last 16 KiB, so bytes left after it pass) and a GIF's
// final trailer must be found by one read of the file's tail.

#include <cstdint>
#include <optional>
#include <string>

namespace tavorn {

struct PictureDimensions {
    int width = 0, height = 0;
    bool operator==(const PictureDimensions&) const = default;
};

// The kind is chosen by the extension, letter case ignored: bmp, jpg/jpeg,
// png, gif, pcx, ico, webp, tif/tiff, avif, heic/heif. Only regular files are opened (never blocking on a FIFO
// or a device); nullopt for anything else or a header that does not parse.
std::optional<PictureDimensions> readPictureDimensions(const std::string& path);

// The same over an open file descriptor of `size` bytes (tests, fuzzing).
std::optional<PictureDimensions> readPictureDimensions(int fd, int64_t size, const std::string& extension);

} // namespace tavorn
