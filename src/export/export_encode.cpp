/*
 * Prepares a picture for export, encodes it in the chosen format and settles file names.
 * exportWorkingBitmap gives the pixels to start from; encodeExport turns them into file bytes, and
 * encodeExportForPreview returns such bytes with what the preview must show differently: a
 * converted or decoded bitmap, or a colour left unpainted. Nothing is kept between calls, so the
 * two encoding functions agree only while they pass the same options to the same encoders.
 */
#include "export/export_encode.h"

#include "picture/palette.h"

#include <algorithm>

namespace tavorn {

// What writing the PNG original and reading it back gives, made directly: the
// same pixels at 1/4/8 bpp with the table our PNG writer would store (lengthened
// with black up to the highest index), 24 bpp otherwise; the transparent colour
// survives when the file could mark it, i.e. always for RGB and only when a
// table entry equals it for a palette.
static Bitmap pngWorkingBitmap(const Bitmap& bmp, const PngOptions& opt) {
    if (bmp.empty()) throw PictureError(kNoPngPictureText);
    // A colour set in the options wins over the one the bitmap carries.
    const std::optional<Rgb> transparent = opt.transparent ? opt.transparent : bmp.transparent;
    if (!bmp.hasPalette()) {
        Bitmap out = bmp.toRgb24();
        out.transparent = transparent;
        return out;
    }
    Bitmap out = bmp;
    auto& pal = out.palette();
    // Must come before the search below: if the length in use is 10, a colour held only by entry
    // 200 is cut off here and no longer counts as present.
    pal.resize(paletteLengthInUse(out));
    // The copy brought the bitmap's own colour along; without the reset it would survive even when
    // the table lacks it.
    out.transparent.reset();
    if (transparent && std::find(pal.begin(), pal.end(), *transparent) != pal.end()) out.transparent = transparent;
    return out;
}

static GifWriteOptions gifOptions(const ExportOptions& opt) {
    GifWriteOptions g;
    // The bitmap's own transparent colour is not consulted, unlike for PNG.
    g.transparent = opt.gifTransparent ? std::optional<Rgb>(opt.gifColor) : std::nullopt;
    g.interlace = opt.gifInterlace;
    return g;
}

Bitmap exportWorkingBitmap(const Picture& original) {
    // Tested first, so an empty PNG picture fails with its own message instead of the general one.
    if (original.kind() == PictureKind::Png) return pngWorkingBitmap(original.bitmap(), original.pngOptions);
    if (original.bitmap().empty()) throw PictureError(kInvalidFormatText);
    return original.bitmap();
}
Bytes encodeExport(const Bitmap& work, ExportFormat format, const ExportOptions& opt) {
    switch (format) {
    case ExportFormat::Bitmap: return encodeBmp(convertForBmp(work, opt.depth, opt.displayBpp));
    case ExportFormat::Png: return encodePng(work, opt.png);
    case ExportFormat::Pcx: return encodePcx(work);
    case ExportFormat::Gif: return encodeGif(work, gifOptions(opt));
    case ExportFormat::WebP: return encodeWebp(work, opt.webp);
    case ExportFormat::Avif: return encodeAvif(work, opt.avif);
    }
    throw PictureError(kInvalidFormatText);
}

ExportResult encodeExportForPreview(const Bitmap& work, ExportFormat format, const ExportOptions& opt) {
    ExportResult r;
    switch (format) {
    case ExportFormat::Bitmap: {
        Bitmap converted = convertForBmp(work, opt.depth, opt.displayBpp);
        // Encoded before the move below, which gives the pixels away. When depth and palette both
        // match the work, r.converted stays unset.
        r.bytes = encodeBmp(converted);
        // The preview shows what the depth lost.
        if (converted.bpp() != work.bpp() || converted.palette() != work.palette()) r.converted = std::move(converted);
        return r;
    }
    case ExportFormat::Png:
        r.bytes = encodePng(work, opt.png);
        // Same precedence as in pngWorkingBitmap: the option first, then the bitmap's own colour.
        r.unpainted = opt.png.transparent ? opt.png.transparent : work.transparent;
        return r;
    case ExportFormat::Pcx:
        r.bytes = encodePcx(work);
        return r;
    case ExportFormat::Gif:
        r.bytes = encodeGif(work, gifOptions(opt));
        if (opt.gifTransparent) r.unpainted = opt.gifColor;
        return r;
    case ExportFormat::WebP:
    case ExportFormat::Avif:
        // AVIF is decoded back at any setting, WebP only when not lossless; lossless WebP leaves
        // r.converted unset.
        r.bytes = encodeExport(work, format, opt);
        // The preview shows what a lossy quality lost, as a small Bitmap depth's does.
        if (format == ExportFormat::Avif) r.converted = decodeAvif(r.bytes).bitmap;
        else if (!opt.webp.lossless) r.converted = decodeWebp(r.bytes).bitmap;
        return r;
    }
    throw PictureError(kInvalidFormatText);
}

const char* exportExtension(ExportFormat format) {
    switch (format) {
    case ExportFormat::Bitmap: return ".bmp";
    case ExportFormat::Png: return ".png";
    case ExportFormat::Pcx: return ".pcx";
    case ExportFormat::Gif: return ".gif";
    case ExportFormat::WebP: return ".webp";
    case ExportFormat::Avif: return ".avif";
    }
    return "";
}

const char* exportSaveFilter(ExportFormat format) {
    switch (format) {
    case ExportFormat::Bitmap: return "Bitmap|*.bmp";
    case ExportFormat::Png: return "Imagem Png|*.png";
    case ExportFormat::Pcx: return "Imagem Pcx|*.pcx";
    case ExportFormat::Gif: return "Imagem Gif|*.gif";
    case ExportFormat::WebP: return "Imagem WebP|*.webp";
    case ExportFormat::Avif: return "Imagem Avif|*.avif";
    }
    return "";
}

std::string withExportExtension(const std::string& chosen, ExportFormat format) {
    const size_t slash = chosen.find_last_of('/');
    const size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
    const size_t dot = chosen.find_last_of('.');
    // A dot before nameStart belongs to a folder: in "/a.b/photo" the dot is at 2 and the name
    // starts at 5, so PNG gives "/a.b/photo.png". Only the last suffix is replaced: "x.tar.gz"
    // becomes "x.tar.png".
    const std::string stem = dot != std::string::npos && dot >= nameStart ? chosen.substr(0, dot) : chosen;
    return stem + exportExtension(format);
}

ExportFormat exportFormatForPath(const std::string& path) {
    std::string ext = lowerExtension(path);
    if (ext == "bmp") return ExportFormat::Bitmap;
    if (ext == "png") return ExportFormat::Png;
    if (ext == "pcx") return ExportFormat::Pcx;
    if (ext == "gif") return ExportFormat::Gif;
    if (ext == "webp") return ExportFormat::WebP;
    if (ext == "avif") return ExportFormat::Avif;
    throw PictureError("Formato de exportação desconhecido (use .bmp, .png, .pcx, .gif, .webp ou .avif): " + path);
}

} // namespace tavorn
