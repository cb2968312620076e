#pragma once
// Decoders and encoders of the five file formats, and the decoders of the
// formats read through their own libraries. Every decoder checks sizes
// before allocating and throws PictureError (Portuguese message) on truncated,
// malformed or hostile input; none reads outside its input.

#include "picture/bitmap.h"

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <vector>

namespace tavorn {

// Encoded files; large ones live in huge-page blocks (big_alloc.h).
using Bytes = std::vector<uint8_t, BigAllocator<uint8_t>>;
using ByteView = std::span<const uint8_t>;

// ---- BMP ----
// Reads 1/4/8 (RLE4/RLE8 too), 16 (5-5-5 and bit-fields), 24 and 32 bpp,
// bottom-up and top-down, 12-byte core header and the 40+ byte headers.
// 16 bpp files come back as 15 (5-5-5) or 16 (5-6-5) when their masks are
// those layouts, else as 24 bpp; 32 bpp with bit-fields other than 8-8-8 as 24.
Bitmap decodeBmp(ByteView data);
// Writes the bitmap's own depth: 1/4/8 with its colour table, 15 as plain
// 16-bit 5-5-5 (BI_RGB), 16 with BI_BITFIELDS masks F800/07E0/001F, 24, 32.
Bytes encodeBmp(const Bitmap& bmp);

// ---- JPEG ----
struct JpegOptions {
    int quality = 80;        // 0..100, 0 is encoded as 1
    bool progressive = true; // libjpeg's simple progression script
    bool grayscale = false;  // one-component file
};
// Encodes as 24-bit RGB (any depth is converted first); baseline-compatible
// tables. The bytes are those of libjpeg's own pipeline (encodeJpegSerial);
// the work before the entropy coding, and a progressive file's entropy
// coding, are spread over every core.
Bytes encodeJpeg(const Bitmap& bmp, const JpegOptions& opt);
// While one lives, the encoder keeps its working memory from one encode to
// the next (a knob drag encodes the same picture many times in a row) instead
// of giving it back and faulting fresh pages in each time. The memory goes
// with the last hold.
class JpegEncoderHold {
public:
    JpegEncoderHold();
    ~JpegEncoderHold();
    JpegEncoderHold(const JpegEncoderHold&) = delete;
    JpegEncoderHold& operator=(const JpegEncoderHold&) = delete;
};
// libjpeg's pipeline as it comes, on one thread.
Bytes encodeJpegSerial(const Bitmap& bmp, const JpegOptions& opt);

// A picture readied for encoding at any quality: its colour conversion,
// chroma downsampling and forward DCT (the work that does not depend on the
// quality), done once. Grey or colour is fixed here.
struct JpegPrepared {
    struct Plane {
        int blocksWide = 0, blocksHigh = 0;
        std::vector<int16_t, BigAllocator<int16_t>> dct; // 64 per block, libjpeg's scale, row by row
    };
    int width = 0, height = 0;
    bool grayscale = false;
    std::vector<Plane> planes; // Y, or Y, Cb, Cr (4:2:0)
};
JpegPrepared prepareJpeg(const Bitmap& bmp, bool grayscale);
// encodeJpeg's bytes for the prepared picture (opt.grayscale is the prepared one's).
Bytes encodeJpeg(const JpegPrepared& prepared, const JpegOptions& opt);
// Any baseline or progressive JPEG; grey files come back as 24 bpp grey. A
// photo with an EXIF orientation comes back upright (exif.h).
Bitmap decodeJpeg(ByteView data);
// The same (upright too), at libjpeg's reduced scale eighths/8 (1..8), every scan read.
Bitmap decodeJpeg(ByteView data, int eighths);

// A JPEG decoded for showing within a box (a preview): at the smallest of
// libjpeg's scales 1/8..8/8 whose output still covers the box fitted with the
// proportions kept. At 1/8 a progressive file is decoded from its DC scans
// alone, its AC scans skipped unread: 1/8 output depends on DC only, so the
// pixels equal decodeJpeg(data, 1). A truncated file gives what it holds.
// Upright like decodeJpeg: the box, sizes and picture are the turned ones.
struct JpegForBox {
    Bitmap bitmap;
    int width = 0, height = 0; // the picture's own dimensions
    int eighths = 8;           // the scale decoded at
    bool truncated = false;    // the file ended early: part of the picture is padding
};
// `wanted`, when given, is asked now and then while libjpeg works; once it
// answers false the decoding stops with DecodeStopped.
JpegForBox decodeJpegForBox(ByteView data, int boxWidth, int boxHeight, const std::function<bool()>& wanted = {});
// A decoding given up because its result was no longer wanted: not a fault of the file.
class DecodeStopped : public std::exception {
public:
    const char* what() const noexcept override { return "decoding stopped"; }
};
// encodeJpeg's file and what decodeJpegForBox shows of it. A progressive
// file's 1/8 view comes from the encoder's own coefficients, undecoded.
// Given a sink, the file's bytes go to it in order instead (file stays
// empty): a progressive one's as each scan is made, so the file is never
// held whole. The sink may throw; the encoding then stops.
struct EncodedJpegForBox {
    Bytes file;
    int64_t fileSize = 0;
    JpegForBox view;
};
using ByteSink = std::function<void(ByteView)>;
EncodedJpegForBox encodeJpegForBox(const Bitmap& bmp, const JpegOptions& opt, int boxWidth, int boxHeight,
                                   const ByteSink& sink = {});
// What decodeJpegForBox will do, from the header alone.
struct JpegBoxPlan { // upright sizes
    int width = 0, height = 0;
    int eighths = 8;
    bool progressive = false;
};
JpegBoxPlan planJpegForBox(ByteView data, int boxWidth, int boxHeight);

// ---- PNG ----
enum class PngFilter { None = 0, Sub = 1, Up = 2, Average = 3, Paeth = 4 };

// What a decoded PNG file carried, kept so the picture can be written again.
struct PngInfo {
    int colorType = 2;    // 0 grey, 2 RGB, 3 palette, 4 grey+alpha, 6 RGBA
    int bitDepth = 8;     // of the file
    bool interlaced = false;
};

struct PngOptions {
    int level = 9;                      // zlib level 0..9
    PngFilter filter = PngFilter::Paeth; // one filter type on every row
    bool interlace = false;             // Adam7 when true
    std::optional<Rgb> transparent;     // tRNS colour chosen by the user, replaces the bitmap's own
};

struct PngDecoded {
    Bitmap bitmap; // palette and grey: 1, 4 or 8 bpp with a table (2-bit becomes 4,
                   // 16-bit becomes 8); RGB and RGBA: 24 bpp, alpha dropped; a single
                   // tRNS colour sets bitmap.transparent
    PngInfo info;
};
PngDecoded decodePng(ByteView data);
// Below 16 bpp: palette image (type 3) with the same depth and palette (15 bpp
// counts as RGB); otherwise RGB 8 bits per sample. tRNS from opt.transparent,
// else from bmp.transparent. IDAT chunks of at most 65,535 bytes.
Bytes encodePng(const Bitmap& bmp, const PngOptions& opt);
inline constexpr const char* kNoPngPictureText = "Não há imagem para gravar em PNG";

// ---- GIF ----
struct GifDecoded {
    Bitmap bitmap;   // frame 0 composed on the logical screen, 8 bpp with its palette
    int frameCount = 0;
    std::optional<int> transparentIndex;
};
GifDecoded decodeGif(ByteView data);
// GIF89a with a graphic control extension; the colour is marked transparent
// (and is the background index) only when it is exactly in the colour table.
// Pictures of more than 256 colours are reduced first (colour_reduction.h).
Bytes encodeGif(const Bitmap& bmp, Rgb transparentColor);
struct GifWriteOptions {
    std::optional<Rgb> transparent = Rgb{255, 255, 0}; // none: no transparency flag, background index 0
    bool interlace = false;
};
Bytes encodeGif(const Bitmap& bmp, const GifWriteOptions& opt);

// ---- PCX ----
// Versions 0 to 5: 1-bit, 4-plane 16 colours, 8-bit with the trailing
// 256-colour palette, 24-bit in 3 planes.
Bitmap decodePcx(ByteView data);
// Version 5, RLE: 1 bpp 1x1, 4 bpp 4x1 with the header palette, 8 bpp 1x8 with
// the trailing palette, 24 bpp 3x8; other depths go to 24 bpp first.
Bytes encodePcx(const Bitmap& bmp);

// ---- Formats read through their own libraries ----
// Read only. Every one checks the header's dimensions before the pixels are
// allocated and gives 24-bit RGB (alpha dropped, as for a PNG).
struct FramesDecoded {
    Bitmap bitmap;      // the first frame or page
    int frameCount = 1; // frames of an animation, pages of a TIFF
};
// Still, lossy or lossless, and animated (the first frame on its canvas);
// upright by the orientation in its "EXIF" chunk.
FramesDecoded decodeWebp(ByteView data);
// The first page; 8 bits per sample, RGB, RGBA, grey (with or without alpha)
// or palette, any compression libtiff reads. 16-bit, floating-point, CMYK,
// bilevel and other layouts are refused with a message that names them.
// Upright by the page's orientation tag.
FramesDecoded decodeTiff(ByteView data);
// AVIF still pictures and sequences (the first frame), any depth (scaled to 8
// bits), with its rotation and mirroring boxes applied.
FramesDecoded decodeAvif(ByteView data);
// HEIF and HEIC: the primary image, with its rotation and mirroring applied.
// Those boxes are the format's own word on orientation: an EXIF orientation in
// the file (phones write both) is never applied on top of them.
FramesDecoded decodeHeif(ByteView data);

// Writing WebP and AVIF (the pixels as 24-bit RGB; any depth is converted first).
struct WebpOptions {
    int quality = 80;      // 0..100, lossy; in lossless mode the effort spent on size
    bool lossless = false; // every pixel kept exactly
};
// Throws PictureError for a picture past WebP's 16383 x 16383.
Bytes encodeWebp(const Bitmap& bmp, const WebpOptions& opt);
struct AvifOptions {
    int quality = 60; // 0..100, mapped to the AV1 quantizer as libavif 1.x maps its quality
    int speed = 6;    // 0 (slowest, smallest) .. 10 (fastest)
};
// 4:2:0, full range, 8 bits, both cores.
Bytes encodeAvif(const Bitmap& bmp, const AvifOptions& opt);

// A file read by positioned reads, for the header-only sizes below.
struct HeaderSource {
    uint64_t size = 0;
    std::function<bool(uint64_t at, void* out, size_t n)> read;
};
// The size of the picture an AVIF or HEIF file holds, from its boxes alone,
// without decoding; nullopt when they do not parse or the size is past the limits.
std::optional<std::array<int, 2>> avifHeaderSize(const HeaderSource& source);
std::optional<std::array<int, 2>> heifHeaderSize(const HeaderSource& source);

// ---- ICO ----
// Width and height of the first image of an icon directory (for the "other" kind).
std::array<int, 2> icoSize(ByteView data);

// ---- Metafiles ----
// Checked by their headers only (they load as the "other" kind). EMF: the
// header record (type 1, " EMF" signature) and its bounds in pixels. WMF: the
// optional placeable header (key, checksum, bounding box shown at 96 pixels
// per inch) and the standard header; a WMF without the placeable header has no
// size of its own and gives 0 x 0. Throw PictureError when malformed.
std::array<int, 2> emfSize(ByteView data);
std::array<int, 2> wmfSize(ByteView data);

} // namespace tavorn
