// tavorn race: which format gives the smallest file that looks the same.
#include "cli/cli.h"
#include "cli/cli_pictures.h"
#include "picture/file_write.h"
#include "workbench/format_race.h"
#include "workbench/jpeg_generation.h"

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <sstream>

namespace tavorn::cli {

namespace fs = std::filesystem;

// Takes a decimal comma as well as a point: "0,95" becomes "0.95". The number must use up the
// whole text, so "0.95x" is refused because stod stops after four of its five characters.
static double parseSsim(const std::string& text) {
    std::string t = text;
    for (char& c : t)
        if (c == ',') c = '.';
    double v = 0;
    size_t used = 0;
    try {
        v = std::stod(t, &used);
    } catch (const std::exception&) {
        used = 0;
    }
    // stod also accepts "nan" and "inf". NaN would pass both range comparisons, since each is
    // false for it, so isfinite has to refuse it.
    if (used == 0 || used != t.size() || !std::isfinite(v) || v <= 0 || v > 1)
        throw UsageError("SSIM inválido (use um número maior que 0 e até 1, ex.: 0.95): " + text);
    return v;
}

// Keeps the order given and refuses a repeated name. A trailing comma adds no name, because
// getline finds nothing after it, and an empty text yields no formats and throws at the end.
static std::vector<RaceFormat> parseFormats(const std::string& text) {
    std::vector<RaceFormat> out;
    std::istringstream in(text);
    for (std::string name; std::getline(in, name, ',');) {
        const auto f = parseRaceFormat(name);
        if (!f) throw UsageError("formato desconhecido: " + name + " (use jpeg, webp, avif)");
        if (std::find(out.begin(), out.end(), *f) != out.end()) throw UsageError("formato repetido: " + name);
        out.push_back(*f);
    }
    if (out.empty()) throw UsageError("informe ao menos um formato (jpeg, webp, avif)");
    return out;
}

// The similarity to reach comes from --ssim or, without it, from measuring the workbench JPEG of
// the same picture. The race then runs once and each result gives one line on standard output,
// with explanations on stderr. A format that fails or falls short does not change the exit status.
static int runRace(const Args& argsIn) {
    Args args = argsIn;
    RaceOptions options;
    std::string v, outDir;
    std::optional<double> ssim;
    if (takeOption(args, "--ssim", v)) ssim = parseSsim(v);
    if (takeOption(args, "--formats", v)) options.formats = parseFormats(v);
    const bool writing = takeOption(args, "--out-dir", outDir);
    if (writing && outDir.empty()) throw UsageError("informe a pasta de --out-dir");
    if (args.empty()) throw UsageError("informe um arquivo de entrada");
    // The input is taken out before expectNoMore, so that a second file or an unknown option left
    // behind it is refused.
    const std::string in = args[0];
    args.erase(args.begin());
    expectNoMore(args);
    noteFile(in);

    const Picture old = loadConvertible(in);
    const Bitmap& source = originalAsBitmap(old);
    if (ssim) {
        options.ssim = *ssim;
    } else {
        // The workbench's JPEG at 80 is the target and one of the JPEG's candidates.
        RaceKnownFile jpeg = workbenchJpegAtEighty(source);
        // Read before the next line moves jpeg away.
        options.ssim = jpeg.ssim;
        options.known.push_back(std::move(jpeg));
    }
    const RaceResult result = raceFormats(source, options);

    if (writing) {
        // The error code is not looked at because the directory test decides: a folder that
        // already exists is fine, and whatever leaves no directory there ends in the exception
        // before a result line is printed.
        std::error_code ec;
        fs::create_directories(outDir, ec);
        if (!fs::is_directory(outDir)) throw PictureError("Não foi possível criar a pasta " + outDir);
    }
    // stem drops the folder and only the last extension: "fotos/mar.azul.png" gives "mar.azul", to
    // which each format's extension is added.
    const std::string base = fs::path(in).stem().string();
    for (const RaceEntry& e : result.entries) {
        const char* name = raceFormatName(e.format);
        // Dashes stand for the missing quality, size and SSIM, so the line still has five fields
        // for a program that splits at tabs.
        if (!e.error.empty()) {
            std::printf("%s\t-\t-\t-\t%.0f\n", name, e.milliseconds);
            std::fprintf(stderr, "tavorn race: %s: %s\n", name, e.error.c_str());
            continue;
        }
        if (!e.reached) {
            std::printf("%s\t-\t-\t-\t%.0f\n", name, e.milliseconds);
            std::fprintf(stderr, "tavorn race: %s: nem a qualidade 100 chega a SSIM %.4f (chega a %.4f)\n", name,
                         options.ssim, e.ssim);
            continue;
        }
        std::printf("%s\t%d\t%zu\t%.3f\t%.0f\n", name, e.quality, e.file.size(), e.ssim, e.milliseconds);
        if (writing) {
            fs::path out = fs::path(outDir) / (base + raceFormatExtension(e.format));
            // Never over the picture being compared (a JPEG raced into its own folder).
            std::error_code ec;
            // equivalent compares the files themselves, so links and other spellings of the same
            // path are caught too. When the output does not exist yet it returns false, with ec
            // taking the error, and the plain name is kept. A foto.jpg raced into its own folder
            // is written as foto-menor.jpg.
            if (fs::equivalent(out, in, ec)) out = fs::path(outDir) / (base + "-menor" + raceFormatExtension(e.format));
            // From here a write failure is reported with the output's name instead of the input's.
            noteFile(out.string());
            writeFile(out.string(), e.file);
        }
    }
    std::fflush(stdout);
    return 0;
}

TAVORN_CLI_COMMAND("race",
                   "  race FOTO [--ssim S] [--formats jpeg,webp,avif] [--out-dir PASTA]\n"
                   "                             para cada formato, o menor arquivo cuja semelhança (SSIM) com\n"
                   "                             a original é ao menos S (padrão: o SSIM do JPEG de qualidade 80\n"
                   "                             do workbench); uma linha por formato, separada por tabulação:\n"
                   "                             formato, qualidade, bytes, SSIM, milissegundos; --out-dir grava\n"
                   "                             cada vencedor na pasta (FOTO.jpg, FOTO.webp, FOTO.avif)",
                   &runRace);

} // namespace tavorn::cli
