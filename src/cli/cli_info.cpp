// tavorn info: kind, dimensions and size of picture files.
#include "cli/cli.h"
#include "cli/cli_pictures.h"
#include "picture/picture.h"
#include "workbench/jpeg_quality.h"

#include <cstdio>

namespace tavorn::cli {

// A file that fails does not stop the others: its message goes to stderr, standard output keeps
// only data lines, and the status stays 1. If the second of three files cannot be read, two lines
// are printed and 1 is returned.
static int runInfo(const Args& args) {
    if (args.empty()) throw UsageError("informe ao menos um arquivo");
    int status = 0;
    for (const std::string& path : args) {
        try {
            Picture p = Picture::load(path);
            // Ordinary pictures give four tab-separated fields; this kind gets a fifth, the note,
            // and for the rest both the extra tab and the note are empty.
            const bool other = p.kind() == PictureKind::Other;
            std::printf("%s\t%s\t%dx%d\t%lld%s%s\n", path.c_str(),
                        other ? p.otherKindName().c_str() : kindWithQuality(p).c_str(), p.width(), p.height(),
                        static_cast<long long>(FileSizeOf(path)), other ? "\t" : "", other ? kCannotConvertNote : "");
        } catch (const std::exception& e) {
            std::fprintf(stderr, "tavorn info: %s\n", failureText(e, path).c_str());
            status = 1;
        }
    }
    return status;
}

TAVORN_CLI_COMMAND("info", "  info ARQUIVO...            nome, tipo, largura x altura e tamanho em bytes (ícones e\n"
                           "                             metarquivos: com a nota \"não pode ser convertido\")", &runInfo);

} // namespace tavorn::cli
