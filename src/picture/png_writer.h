#pragma once
// Inside of the PNG writer, open to its tests: the segment size and thread
// count of the parallel compression can be forced, and the zlib stream can be
// produced on its own.
#include "picture/codecs.h"

#include <cstddef>

namespace tavorn::pngwriter {

// The filtered rows are compressed as one zlib stream cut into segments of
// this many input bytes, each compressed on its own thread with the previous
// 32 KiB as its dictionary. The size is fixed, not derived from the machine,
// so the same picture gives the same bytes everywhere; 1 MiB keeps the
// threads evenly loaded to the end and costs about 0.003% in size on a photo.
inline constexpr size_t kSegmentBytes = size_t(1) << 20;

struct Tuning {
    size_t segmentBytes = kSegmentBytes;
    unsigned threads = 0; // 0: one per hardware thread
};

Bytes encodePng(const Bitmap& bmp, const PngOptions& opt, const Tuning& tuning);

// A complete zlib stream (header, deflate data, adler32) of `data` at `level`.
Bytes zlibCompress(ByteView data, int level, const Tuning& tuning);

} // namespace tavorn::pngwriter
