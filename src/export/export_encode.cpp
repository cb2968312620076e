#include "export/export_encode.h"

namespace tavorn {

Bitmap exportWorkingBitmap(const Picture& original) {
    if (original.kind() == PictureKind::Png) {
        Bytes file = encodePng(original.bitmap(), original.pngOptions);
        return decodePng(file).bitmap;
    }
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
