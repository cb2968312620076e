// tavorn effects: the effects window's pixel arithmetic from the command line.
#include "cli/cli.h"
#include "cli/cli_pictures.h"
#include "effects/effects_pixels.h"
#include "effects/filtered_resize.h"
#include "picture/picture.h"
#include "workbench/jpeg_generation.h"

#include <algorithm>

namespace tavorn::cli {

// One operation with its numbers: Channels uses a, b and c as the red, green and blue offsets,
// Crystallize uses only a, its percentage, and Invert uses none.
struct Step {
    enum Kind { Channels, Invert, Crystallize } kind;
    int a = 0, b = 0, c = 0;
};

// --filter and --view are taken out first because they hold for the whole run; the remaining
// arguments are walked in order to collect steps and file names. The command line is checked
// before the picture is loaded, so a usage error costs no decoding and writes nothing.
static int runEffects(const Args& argsIn) {
    Args args = argsIn;
    std::string v;
    int filter = FilterBox;
    if (takeOption(args, "--filter", v)) filter = parseResizeFilter(v);
    int viewW = 0, viewH = 0;
    const bool haveView = takeOption(args, "--view", v);
    if (haveView) parseSize(v, viewW, viewH);

    // The steps run in the order they are given, as the window's controls would.
    std::vector<Step> steps;
    Args files;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        // Moves the loop's own index on, so that the value is not read again as an option or a
        // file name. The returned reference stays valid because args does not change during the
        // loop.
        auto value = [&]() -> const std::string& {
            if (i + 1 >= args.size()) throw UsageError("falta o valor de " + a);
            return args[++i];
        };
        if (a == "--channels") {
            const std::string& t = value();
            // Without a first comma c2 becomes npos too, so one test covers both. For "10,-20,30"
            // the commas are at 2 and 6, and the parts are "10", "-20" and "30".
            auto c1 = t.find(','), c2 = c1 == std::string::npos ? c1 : t.find(',', c1 + 1);
            if (c2 == std::string::npos) throw UsageError("canais inválidos (use R,G,B): " + t);
            steps.push_back({Step::Channels, parseInt(t.substr(0, c1), -255, 255, "canal vermelho"),
                             parseInt(t.substr(c1 + 1, c2 - c1 - 1), -255, 255, "canal verde"),
                             parseInt(t.substr(c2 + 1), -255, 255, "canal azul")});
        } else if (a == "--invert") {
            steps.push_back({Step::Invert});
        } else if (a == "--crystallize") {
            steps.push_back({Step::Crystallize, parseInt(value(), 2, 100, "cristalizar")});
        } else if (a.starts_with("--")) {
            throw UsageError("opção desconhecida: " + a);
        } else {
            files.push_back(a);
        }
    }
    if (files.size() != 2) throw UsageError("informe ENTRADA e SAÍDA");
    const bool crystallize =
        std::any_of(steps.begin(), steps.end(), [](const Step& s) { return s.kind == Step::Crystallize; });
    // Without --view both sides would still be 0 when they reach Crystallize.
    if (crystallize && !haveView) throw UsageError("--crystallize precisa de --view LARGURAxALTURA");
    const PictureKind kind = kindForOutput(files[1]);
    noteFile(files[0]);

    Picture in = loadConvertible(files[0]);
    const Bitmap reference = originalAsBitmap(in).toRgb24();
    Bitmap work = reference;
    // Channels and Crystallize are given the unchanged reference, while Invert works on the
    // current result. Crystallize replaces work as a whole, so an --invert given before it does
    // not show in the output, and one given after it does.
    for (const Step& s : steps) {
        switch (s.kind) {
        case Step::Channels: ApplyColorChannels(reference, work, s.a, s.b, s.c); break;
        case Step::Invert: InvertColors(work); break;
        case Step::Crystallize: work = Crystallize(reference, s.a, viewW, viewH, filter); break;
        }
    }
    Picture::fromBitmap(std::move(work), kind).save(files[1]);
    return 0;
}

TAVORN_CLI_COMMAND("effects",
                   "  effects ENTRADA SAÍDA [--channels R,G,B] [--invert]\n"
                   "          [--crystallize N --view LARGURAxALTURA [--filter NOME]]\n"
                   "                             deslocamentos de canal (-255..255), inversão 255 - c e\n"
                   "                             \"Cristalizar\" (N de 2 a 100 %), na ordem dada",
                   &runEffects);

} // namespace tavorn::cli
