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
    if (bmp.empty()) throw PictureError("Não há imagem para gravar em PNG");
    const std::optional<Rgb> transparent = opt.transparent ? opt.transparent : bmp.transparent;
    if (!bmp.hasPalette()) {
        Bitmap out = bmp.toRgb24();
        out.transparent = transparent;
        return out;
    }
    Bitmap out = bmp;
    auto& pal = out.palette();
    pal.resize(paletteLengthInUse(out));
    out.transparent.reset();
    if (transparent && std::find(pal.begin(), pal.end(), *transparent) != pal.end()) out.transparent = transparent;
    return out;
}

Bitmap exportWorkingBitmap(const Picture& original) {
    if (original.kind() == PictureKind::Png) return pngWorkingBitmap(original.bitmap(), original.pngOptions);
    if (original.bitmap().empty()) throw PictureError("Formato Inválido");
    return original.bitmap();
}
Bytes encodeExport(const Bitmap& work, ExportFormat format, const ExportOptions& opt) {
    switch (format) {
    case ExportFormat::Bitmap: return encodeBmp(convertForBmp(work, opt.depth, opt.displayBpp));
    case ExportFormat::Png: return encodePng(work, opt.png);
    case ExportFormat::Pcx: return encodePcx(work);
    case ExportFormat::Gif: return encodeGif(work, opt.gifColor);
    }
    throw PictureError("Formato Inválido");
}

ExportFormat exportFormatForPath(const std::string& path) {
    std::string ext = lowerExtension(path);
    if (ext == "bmp") return ExportFormat::Bitmap;
    if (ext == "png") return ExportFormat::Png;
    if (ext == "pcx") return ExportFormat::Pcx;
    if (ext == "gif") return ExportFormat::Gif;
    throw PictureError("Formato de exportação desconhecido (use .bmp, .png, .pcx ou .gif): " + path);
}

} // namespace tavorn
