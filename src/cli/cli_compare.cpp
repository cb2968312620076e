// tavorn compare: the workbench's JPEG comparison without the window.
#include "cli/cli.h"
#include "cli/cli_pictures.h"
#include "workbench/jpeg_generation.h"
#include "workbench/jpeg_quality.h"
#include "workbench/ssim.h"

#include <cstdio>

namespace tavorn::cli {

// Splits at '/' only: "fotos/a.jpg" gives "a.jpg", and a path without a slash comes back whole.
static std::string fileNameOf(const std::string& path) {
    size_t sep = path.find_last_of('/');
    return sep == std::string::npos ? path : path.substr(sep + 1);
}

// Options are taken out of a copy of the arguments first, so exactly one argument, the input, may
// remain; an unknown option beside it fails that count check. The picture is then encoded into the
// output file, and the report is made from the two file sizes and the bitmaps still in memory.
static int runCompare(const Args& argsIn) {
    Args args = argsIn;
    JpegOptions opt;
    std::string v;
    if (takeOption(args, "--quality", v)) opt.quality = parseInt(v, 0, 100, "qualidade");
    std::string out = "preview.jpg";
    takeOption(args, "--out", out);
    opt.grayscale = takeFlag(args, "--gray");
    opt.progressive = !takeFlag(args, "--baseline");
    std::optional<int64_t> target;
    if (takeOption(args, "--target-size", v)) {
        target = parseSizeText(v);
        if (!target) throw UsageError("tamanho alvo inválido (use 250k, 1.5M ou bytes): " + v);
    }
    const bool ssim = takeFlag(args, "--ssim");
    if (args.size() != 1) throw UsageError("informe um arquivo de entrada");
    const std::string in = args[0];
    // Noted before the file is opened, so that a loading failure without a file name in its
    // message is reported with this one.
    noteFile(in);

    Picture old = loadConvertible(in);
    // The reference may point into old, so old must stay alive and unchanged while source is in
    // use, down to the SSIM at the end.
    const Bitmap& source = originalAsBitmap(old);
    if (target) {
        // The quality found here replaces one given with --quality. When even the lowest does not
        // fit, the file is still written with the returned quality, and a message takes the place
        // of an error.
        const TargetQuality t = findQualityForSize(source, opt, *target);
        opt.quality = t.quality;
        if (t.fits)
            std::printf("Qualidade escolhida: %d (%lld bytes, alvo %lld bytes)\n", t.quality, (long long)t.bytes,
                        (long long)*target);
        else
            std::printf("Nem a qualidade 1 cabe no alvo: %lld bytes, alvo %lld bytes\n", (long long)t.bytes,
                        (long long)*target);
    }
    GeneratedJpeg g = generateJpegFile(source, opt, out);
    // The percentage sets file against file: it uses the input's size on disk, not that of its
    // decoded pixels.
    const int64_t originalBytes = FileSizeOf(in);
    const int percent = compressionPercent(originalBytes, g.fileSize);

    const std::string dims = dimensionsText(old.width(), old.height());
    std::printf("Original: %s | %s | %s | %s\n", fileNameOf(in).c_str(), PictureKindName(old).c_str(), dims.c_str(),
                bytesText(originalBytes).c_str());
    std::printf("Gerada: %s | Jpeg | %s | %s\n", fileNameOf(out).c_str(), dims.c_str(), bytesText(g.fileSize).c_str());
    std::printf("Qualidade: %s\n", percentText(opt.quality).c_str());
    std::printf("Compressão: %s\n", percentText(percent).c_str());
    if (warningShouldRun(percent, false)) std::printf("%s\n", kSizeWarningText);
    if (ssim) {
        // A picture too small for the measure gives no value; that is printed as a plain line and
        // the exit status stays 0.
        if (const auto value = ssimLuma(source, g.picture.bitmap()))
            std::printf("%s\n", ssimText(*value).c_str());
        else
            std::printf("SSIM: imagem pequena demais (mínimo 11 x 11)\n");
    }
    return 0;
}

TAVORN_CLI_COMMAND("compare",
                   "  compare ENTRADA [--quality 0-100] [--gray] [--baseline] [--out ARQUIVO]\n"
                   "          [--target-size TAMANHO] [--ssim]\n"
                   "                             gera o JPEG do workbench (padrão preview.jpg, qualidade 80,\n"
                   "                             progressivo) e mostra tamanhos e compressão; --target-size\n"
                   "                             (250k, 1.5M ou bytes) escolhe a maior qualidade que cabe;\n"
                   "                             --ssim mostra a semelhança estrutural da luminância",
                   &runCompare);

} // namespace tavorn::cli
