/*
 * Turns a source bitmap into a JPEG file on disk and supplies the figures shown beside it. A full
 * generation encodes, writes, then decodes the same bytes into a picture; a preview streams the
 * encoder's output into the file and keeps just the view scaled for the box. The saving from
 * compressionPercent feeds warningShouldRun, and WarningState then counts the blink ticks until it
 * marks the warning as done.
 */
#include "workbench/jpeg_generation.h"

#include <cmath>
#include <limits>

namespace tavorn {

// A negative size is shown as 0, since the unsigned cast would turn it into a huge number.
std::string bytesText(int64_t bytes) { return FormatThousands(uint64_t(bytes < 0 ? 0 : bytes)) + " bytes"; }

std::string dimensionsText(int width, int height) {
    return std::to_string(width) + " x " + std::to_string(height);
}

std::string percentText(int percent) { return std::to_string(percent) + " %"; }

int compressionPercent(int64_t originalBytes, int64_t generatedBytes) {
    if (originalBytes <= 0) return 0;
    // Doubles keep N*100 exact far beyond any real file size and cannot overflow.
    double raw = 100.0 - (double(generatedBytes) * 100.0) / double(originalBytes);
    // Truncation goes toward zero: 995 bytes against 1000 gives 0.5 and so 0, which already starts
    // the warning, while 1020 gives -2.
    raw = std::trunc(raw);
    constexpr double lo = std::numeric_limits<int>::min();
    if (raw < lo) return std::numeric_limits<int>::min();
    return static_cast<int>(raw);
}

bool warningShouldRun(int percent, bool warningDone) { return percent <= 0 && !warningDone; }

WarningState::Tick WarningState::tick() {
    Tick t;
    ++count_;
    t.labelRed = (count_ % 2) == 1;
    phase_ = !phase_;
    t.led = phase_;
    if (count_ >= 4) {
        done_ = true;
        t.stop = true;
    }
    return t;
}

void WarningState::resetForNewPicture() {
    count_ = 0;
    done_ = false;
}

Bytes writeJpegFile(const Bitmap& source, const JpegOptions& opt, const std::string& outPath) {
    Bytes encoded = encodeJpeg(source, opt);
    writeFile(outPath, encoded);
    return encoded;
}

GeneratedPreview generatePreviewFile(const Bitmap& source, const JpegOptions& opt, const std::string& outPath,
                                     int boxWidth, int boxHeight) {
    // Rewritten with every move of the knob; the file at rest is synced.
    FileWriter file(outPath, Durability::Renamed);
    EncodedJpegForBox e = encodeJpegForBox(source, opt, boxWidth, boxHeight, [&](ByteView bytes) { file.write(bytes); });
    // Reached only when encoding and every write succeeded; an exception above skips the commit.
    file.commit();
    return {e.fileSize, std::move(e.view)};
}

GeneratedJpeg generateJpegFile(const Bitmap& source, const JpegOptions& opt, const std::string& outPath) {
    Bytes encoded = writeJpegFile(source, opt, outPath);
    GeneratedJpeg g;
    // Taken before the decode, because the move below gives the bytes away.
    g.fileSize = int64_t(encoded.size());
    // The bytes just written are the file: decoding them spares reading it
    // back, and the picture keeps them without a copy.
    g.picture = Picture::decode(std::move(encoded), ".jpg");
    return g;
}

const Bitmap& originalAsBitmap(const Picture& old) {
    switch (old.kind()) {
    case PictureKind::Bitmap:
    case PictureKind::Jpeg:
    case PictureKind::Png:
    case PictureKind::Gif:
    case PictureKind::Pcx:
    case PictureKind::WebP:
    case PictureKind::Tiff:
    case PictureKind::Avif:
    case PictureKind::Heif:
        if (!old.bitmap().empty()) return old.bitmap();
        break;
    default: break;
    }
    throw PictureError(kInvalidFormatText);
}

} // namespace tavorn
