#pragma once
// Inside of the PNG writer, open to its tests: the segment size and thread
// count of the parallel compression can be forced.
#include "picture/codecs.h"
#include "picture/parallel_deflate.h"

namespace tavorn::pngwriter {

using Tuning = deflate::Tuning;

Bytes encodePng(const Bitmap& bmp, const PngOptions& opt, const Tuning& tuning);

} // namespace tavorn::pngwriter
