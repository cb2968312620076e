// tavorn export: the export window's encoders from the command line.
#include "cli/cli.h"
#include "cli/cli_pictures.h"
#include "export/export_brightness.h"
#include "export/export_encode.h"

#include <cstdio>
#include <optional>

namespace tavorn::cli {

// Only these exact spellings are known: "08" or "Auto" is a usage error.
static BmpDepth parseDepth(const std::string& t) {
    if (t == "auto") return BmpDepth::Automatic;
    if (t == "1") return BmpDepth::Bpp1;
    if (t == "4") return BmpDepth::Bpp4;
    if (t == "8") return BmpDepth::Bpp8;
    if (t == "15") return BmpDepth::Bpp15;
    if (t == "16") return BmpDepth::Bpp16;
    if (t == "24") return BmpDepth::Bpp24;
    if (t == "32") return BmpDepth::Bpp32;
    throw UsageError("profundidade inválida: " + t);
}

// Letter case counts here, so "Paeth" is refused, unlike the resize filter names, which are
// compared in lower case.
static PngFilter parseFilter(const std::string& t) {
    if (t == "none") return PngFilter::None;
    if (t == "sub") return PngFilter::Sub;
    if (t == "up") return PngFilter::Up;
    if (t == "average") return PngFilter::Average;
    if (t == "paeth") return PngFilter::Paeth;
    throw UsageError("filtro PNG inválido: " + t);
}

// The casts keep only the low eight bits, so each part must be within 0 to 255; two hex digits
// reach at most FF, which is 255.
static Rgb toRgb(const RgbText& c) { return Rgb{uint8_t(c.r), uint8_t(c.g), uint8_t(c.b)}; }

// Works in three stages: read the options, check them against the output's format, then load,
// adjust and encode. The format is settled before the input is loaded, so a wrong combination
// fails early.
static int runExport(const Args& argsIn) {
    Args args = argsIn;
    ExportOptions opt;
    std::string v;
    if (takeOption(args, "--depth", v)) opt.depth = parseDepth(v);
    if (takeOption(args, "--png-level", v)) opt.png.level = parseInt(v, 0, 9, "nível PNG");
    if (takeOption(args, "--png-filter", v)) opt.png.filter = parseFilter(v);
    opt.png.interlace = takeFlag(args, "--png-interlace");
    if (takeOption(args, "--png-transparent", v)) opt.png.transparent = toRgb(parseColor(v));
    if (takeOption(args, "--gif-transparent", v)) opt.gifColor = toRgb(parseColor(v));
    // Kept as optionals until the format is known. Empty means that the option was not given,
    // which must stay distinct from 0, a valid quality and a valid speed.
    std::optional<int> quality, speed;
    if (takeOption(args, "--quality", v)) quality = parseInt(v, 0, 100, "qualidade");
    if (takeOption(args, "--speed", v)) speed = parseInt(v, 0, 10, "velocidade");
    const bool lossless = takeFlag(args, "--lossless");
    int brightness = 0;
    if (takeOption(args, "--brightness", v)) brightness = parseInt(v, -100, 100, "brilho");
    const bool invert = takeFlag(args, "--invert");
    if (args.size() != 2) throw UsageError("informe ENTRADA e SAÍDA");
    const std::string in = args[0], out = args[1];
    noteFile(in);
    ExportFormat format;
    // An output name that gives no export format is a mistake on the command line, so the
    // PictureError is turned into a UsageError and gets that exit status.
    try {
        format = exportFormatForPath(out);
    } catch (const PictureError& e) {
        throw UsageError(e.what());
    }
    // The options of one format are refused for another rather than silently ignored.
    if (quality && format != ExportFormat::WebP && format != ExportFormat::Avif)
        throw UsageError("--quality só vale para .webp e .avif");
    if (lossless && format != ExportFormat::WebP) throw UsageError("--lossless só vale para .webp");
    // With --lossless set, the format can only be WebP here, since the check above has thrown for
    // the others.
    if (lossless && quality) throw UsageError("use --quality ou --lossless, não os dois");
    if (speed && format != ExportFormat::Avif) throw UsageError("--speed só vale para .avif");
    // Both encoders' settings can take the value because format decides which encoder runs; the
    // checks above have limited it to these two.
    if (quality) opt.webp.quality = opt.avif.quality = *quality;
    opt.webp.lossless = lossless;
    if (speed) opt.avif.speed = *speed;
    Bitmap work = exportWorkingBitmap(loadConvertible(in));
    // Brightness starts from the picture as loaded; the inversion comes after it.
    BrightenBitmap(work, brightness);
    if (invert) ExportInvert(work);
    // The encoding is complete in memory before writeFile is called, so an encoder that throws
    // leaves an existing output file as it was.
    writeFile(out, encodeExport(work, format, opt));
    std::printf("Tamanho: %lld bytes\n", static_cast<long long>(FileSizeOf(out)));
    return 0;
}

TAVORN_CLI_COMMAND("export",
                   "  export ENTRADA SAÍDA [--depth auto|1|4|8|15|16|24|32] [--png-level 0-9]\n"
                   "         [--png-filter none|sub|up|average|paeth] [--png-interlace]\n"
                   "         [--png-transparent RRGGBB] [--gif-transparent RRGGBB]\n"
                   "         .webp: [--quality 0-100 | --lossless]  .avif: [--quality 0-100] [--speed 0-10]\n"
                   "         [--brightness -100..100] [--invert]\n"
                   "                             grava SAÍDA no formato da extensão (.bmp .png .pcx .gif .webp .avif)",
                   &runExport);

} // namespace tavorn::cli
