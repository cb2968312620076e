#pragma once
// Questions people ask of a JPEG beyond its size at one quality: what quality
// a file was saved at, and which quality brings a picture under a size.

#include "picture/codecs.h"
#include "picture/picture.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace tavorn {

// The quality a JPEG was saved with, read off its quantization tables.
struct JpegQualityEstimate {
    int quality = 0;     // 1..100
    bool exact = false;  // the tables are the standard ones scaled at `quality`
};

// Exact when every table is the standard table scaled at one quality (as
// libjpeg and most cameras' software write them), else the quality whose
// scaled tables are closest. Nothing for a file without usable tables.
std::optional<JpegQualityEstimate> estimateJpegQuality(ByteView jpeg);

// "q 92" or "q ≈ 87".
std::string qualityEstimateText(const JpegQualityEstimate& e);

// The picture's kind name, for a JPEG with the quality it was saved at:
// "Jpeg (q 92)", "Jpeg (q ≈ 87)".
std::string kindWithQuality(const Picture& picture);

// "250k", "1.5M", "250 KB", "300000": a size in bytes (k = 1024). Nothing for
// text that is not a positive size.
std::optional<int64_t> parseSizeText(const std::string& text);

struct TargetQuality {
    int quality = 1;        // the highest quality whose file fits, or 1
    int64_t bytes = 0;      // that file's size
    bool fits = false;      // false: even quality 1 is larger than the target
    int exactEncodes = 0;   // full encodes the search needed
};

// The highest quality (1..100) whose JPEG of `source` with `options` is not
// larger than targetBytes. Sizes are not strictly monotonic in the quality, so
// the answer is checked against its neighbours with exact encodes; cheap
// probes on a sample of the picture's block rows steer the search there.
TargetQuality findQualityForSize(const Bitmap& source, JpegOptions options, int64_t targetBytes);

} // namespace tavorn
