// tavorn resize: the seven-filter resize from the command line.
#include "cli/cli.h"
#include "cli/cli_pictures.h"
#include "effects/filtered_resize.h"
#include "picture/picture.h"
#include "workbench/jpeg_generation.h"

namespace tavorn::cli {

static int runResize(const Args& argsIn) {
    Args args = argsIn;
    std::string v;
    int filter = FilterBox;
    if (takeOption(args, "--filter", v)) filter = parseResizeFilter(v);
    if (args.size() != 3) throw UsageError("informe ENTRADA, SAÍDA e LARGURAxALTURA");
    int w = 0, h = 0;
    parseSize(args[2], w, h);
    const PictureKind kind = kindForOutput(args[1]);
    // Noted before loading, so that a failure from here on, such as running out of memory, names
    // this file in failureText.
    noteFile(args[0]);
    // parseSize has bounded the result, but not the picture between the two passes: 50000x10 from
    // an input 40000 pixels high holds 500,000 pixels at the end and 2,000,000,000 on the way.
    Picture in = loadConvertible(args[0]);
    // The horizontal pass makes a picture of the new width and the old height first.
    if (int64_t(w) * in.height() > kMaxPixels)
        throw UsageError("tamanho impossível para esta imagem de " + std::to_string(in.height()) +
                         " pixels de altura: " + args[2] + " (a largura vezes a altura original pode ser no máximo " +
                         FormatThousands(uint64_t(kMaxPixels)) + " pixels)");
    Bitmap out;
    FilteredResize(w, h, filter, 0.0f, originalAsBitmap(in), out);
    Picture::fromBitmap(std::move(out), kind).save(args[1]);
    return 0;
}

TAVORN_CLI_COMMAND("resize",
                   "  resize ENTRADA SAÍDA LARGURAxALTURA\n"
                   "         [--filter retangular|triangular|hermite|bell|spline|lanczos3|mitchell]\n"
                   "                             redimensiona (filtro retangular se omitido) e grava no\n"
                   "                             formato da extensão de SAÍDA",
                   &runResize);

} // namespace tavorn::cli
