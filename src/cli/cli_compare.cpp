// tavorn compare: the workbench's JPEG comparison without the window.
#include "cli/cli.h"
#include "cli/cli_pictures.h"
#include "workbench/jpeg_generation.h"

#include <cstdio>

namespace tavorn::cli {

static std::string fileNameOf(const std::string& path) {
    size_t sep = path.find_last_of('/');
    return sep == std::string::npos ? path : path.substr(sep + 1);
}

static int runCompare(const Args& argsIn) {
    Args args = argsIn;
    JpegOptions opt;
    std::string v;
    if (takeOption(args, "--quality", v)) opt.quality = parseInt(v, 0, 100, "qualidade");
    std::string out = "preview.jpg";
    takeOption(args, "--out", out);
    opt.grayscale = takeFlag(args, "--gray");
    opt.progressive = !takeFlag(args, "--baseline");
    if (args.size() != 1) throw UsageError("informe um arquivo de entrada");
    const std::string in = args[0];
    noteFile(in);

    Picture old = loadConvertible(in);
    GeneratedJpeg g = generateJpegFile(originalAsBitmap(old), opt, out);
    const int64_t originalBytes = FileSizeOf(in);
    const int percent = compressionPercent(originalBytes, g.fileSize);

    const std::string dims = dimensionsText(old.width(), old.height());
    std::printf("Original: %s | %s | %s | %s\n", fileNameOf(in).c_str(), PictureKindName(old).c_str(), dims.c_str(),
                bytesText(originalBytes).c_str());
    std::printf("Gerada: %s | Jpeg | %s | %s\n", fileNameOf(out).c_str(), dims.c_str(), bytesText(g.fileSize).c_str());
    std::printf("Qualidade: %d %%\n", opt.quality);
    std::printf("Compressão: %d %%\n", percent);
    if (warningShouldRun(percent, false)) std::printf("%s\n", kSizeWarningText);
    return 0;
}

TAVORN_CLI_COMMAND("compare",
                   "  compare ENTRADA [--quality 0-100] [--gray] [--baseline] [--out ARQUIVO]\n"
                   "                             gera o JPEG do workbench (padrão preview.jpg, qualidade 80,\n"
                   "                             progressivo) e mostra tamanhos e compressão",
                   &runCompare);

} // namespace tavorn::cli
