#pragma once
// The export's encoders without the window: working picture in, file bytes out.

#include "export/bmp_depth.h"
#include "picture/picture.h"

namespace tavorn {

enum class ExportFormat { Bitmap, Png, Pcx, Gif, WebP, Avif };

struct ExportOptions {
    BmpDepth depth = BmpDepth::Automatic;
    int displayBpp = 32;          // bits per pixel of the display ("Automática")
    PngOptions png;               // level 9, Paeth, no interlace, no chosen transparency
    Rgb gifColor{255, 255, 0};    // the GIF's transparent colour, yellow until changed
    bool gifTransparent = true;   // false: the GIF marks no colour transparent
    bool gifInterlace = false;
    WebpOptions webp;             // quality 80, lossy
    AvifOptions avif;             // quality 60, speed 6
};

// An encoding and what its preview shows.
struct ExportResult {
    Bytes bytes;                    // the file, byte for byte
    std::optional<Bitmap> converted; // Bitmap format: the picture at the chosen depth when it differs;
                                     // lossy WebP and AVIF: the picture decoded from the file
    std::optional<Rgb> unpainted;   // pixels of this colour let the background show (PNG tRNS, GIF)
};

// The working picture the export starts from. A PNG original goes through a PNG
// round trip (palette/grey to 1, 4 or 8 bpp with a table, RGB(A) to 24 bpp, a
// single tRNS colour kept as the transparent colour); any other is its bitmap.
Bitmap exportWorkingBitmap(const Picture& original);

// The format's file bytes for the working picture.
Bytes encodeExport(const Bitmap& work, ExportFormat format, const ExportOptions& opt);
// The same bytes, with what the preview shows besides the working picture itself.
ExportResult encodeExportForPreview(const Bitmap& work, ExportFormat format, const ExportOptions& opt);

// ".bmp", ".png", ".pcx", ".gif", ".webp", ".avif".
const char* exportExtension(ExportFormat format);
// The save dialog's filter: "Bitmap|*.bmp", "Imagem Png|*.png", "Imagem Pcx|*.pcx", "Imagem Gif|*.gif",
// "Imagem WebP|*.webp", "Imagem Avif|*.avif".
const char* exportSaveFilter(ExportFormat format);
// The chosen name with the format's extension: everything from the file name's
// last period on is replaced (a period in a folder name does not count); a name
// without one gets the extension appended.
std::string withExportExtension(const std::string& chosen, ExportFormat format);

// ".bmp" / ".png" / ".pcx" / ".gif" / ".webp" / ".avif" (case ignored); throws PictureError otherwise.
ExportFormat exportFormatForPath(const std::string& path);

} // namespace tavorn
