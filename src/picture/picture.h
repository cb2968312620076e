#pragma once
// A picture: at most one graphic of one kind, loaded by file extension and
// saved in its own kind.

#include "picture/bitmap.h"
#include "picture/codecs.h"
#include "picture/file_write.h"

#include <string>
#include <vector>

namespace tavorn {

enum class PictureKind { Empty, Bitmap, Jpeg, Png, Gif, Pcx, WebP, Tiff, Avif, Heif, Other };

class Picture {
public:
    Picture() = default;
    static Picture fromBitmap(Bitmap bmp, PictureKind kind = PictureKind::Bitmap);

    // Loads by extension, letter case ignored: bmp, jpg/jpeg, png, gif, pcx,
    // webp, tif/tiff, avif, heic/heif;
    // ico, emf, wmf load as the unsupported "other" kind. Throws PictureError.
    static Picture load(const std::string& path);
    // Decodes bytes as the kind that the extension (".png", "PNG", ...) names.
    static Picture decode(ByteView data, const std::string& extension);
    // The same, taking the bytes: a JPEG keeps them without a copy.
    static Picture decode(Bytes&& data, const std::string& extension);

    // Writes the picture in its own kind. Throws PictureError.
    void save(const std::string& path) const;
    Bytes encode() const;

    PictureKind kind() const { return kind_; }
    // For the "other" kind: "Ícone", "Metarquivo EMF" or "Metarquivo WMF"; "" otherwise.
    const std::string& otherKindName() const { return otherKind_; }
    bool empty() const { return kind_ == PictureKind::Empty; }
    int width() const { return width_; }
    int height() const { return height_; }

    // The pixels: the bitmap for Bitmap and PCX, frame 0 for GIF, the decoded
    // image for JPEG, the working bitmap for PNG. Empty for Empty and Other.
    const Bitmap& bitmap() const { return bitmap_; }

    // Kind-specific data.
    const PngInfo& pngInfo() const { return png_; }
    PngOptions pngOptions;         // used when a PNG picture is written
    int gifFrameCount() const { return gifFrames_; }
    // Frames of a GIF or an animated WebP or AVIF, pages of a TIFF; 1 for a still picture.
    int frameCount() const { return frames_; }
    // Whether the kind's label says the file holds more than its first frame or page.
    bool hasMoreFrames() const {
        return (kind_ == PictureKind::WebP || kind_ == PictureKind::Avif || kind_ == PictureKind::Tiff) && frames_ > 1;
    }
    const Bytes& jpegBytes() const { return jpeg_; } // the file as read, written back unchanged
    JpegOptions jpegOptions;       // used when a JPEG picture made from a bitmap is written
    Rgb gifTransparent{255, 255, 0}; // used when a GIF picture is written

private:
    static Picture fromFrames(FramesDecoded decoded, PictureKind kind);
    // `file`, when given, holds `data` and may be moved into the picture.
    static Picture decodeKeeping(ByteView data, const std::string& extension, Bytes* file);

    PictureKind kind_ = PictureKind::Empty;
    int width_ = 0, height_ = 0;
    Bitmap bitmap_;
    PngInfo png_;
    int gifFrames_ = 0;
    int frames_ = 1;
    std::string otherKind_;
    Bytes jpeg_;
};

// Picture-kind operations.
// "Bitmap", "Jpeg", "Png", "Gif", "Pcx", "WebP", "Tiff", "Avif", "Heif"; "nil" otherwise.
std::string PictureKindName(const Picture& p);
// ".bmp" ... ".pcx", ".webp", ".tif", ".avif", ".heic"; "" for other; "nil" when empty.
std::string PictureExtension(const Picture& p);
// The kind's name for the labels: PictureKindName, plus " (animado)" for an
// animation or " (várias páginas)" for a file of several pages.
std::string PictureKindLabel(const Picture& p);
std::string PictureSaveFilter(const Picture& p); // "Bitmap|*.bmp", ... ; "" otherwise

// Size in bytes of the file at path; -1 when there is none.
int64_t FileSizeOf(const std::string& path);
// 1234567 -> "1,234,567".
std::string FormatThousands(uint64_t n);

// The whole file; throws PictureError with the path in the message. It
// refuses anything but a regular file (FIFO, device, folder) without
// blocking. Writing is writeFile (file_write.h).
Bytes readFile(const std::string& path);

// Names of the regular files of a folder with a picture extension the loader
// knows, sorted; FIFOs, devices and sub-folders are skipped without opening them.
// An unreadable folder gives an empty list.
std::vector<std::string> listPictureFiles(const std::string& folder);

// Lower-cased extension of a path without the dot ("JPG" -> "jpg"); "" when none.
std::string lowerExtension(const std::string& path);

// Whether Picture::load reads files with this lower-cased extension (no dot).
bool isPictureExtension(const std::string& lowerExt);

} // namespace tavorn
