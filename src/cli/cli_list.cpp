// tavorn list: the explorer's grid of one or more folders, as tab-separated
// lines (tabs, line breaks and backslashes in names escaped) or as a ".tvn"
// list file.
#include "cli/cli.h"
#include "explorer/explorer_grid.h"
#include "explorer/list_file.h"

#include <cstdio>
#include <sys/stat.h>

namespace tavorn::cli {

// One row per line, four fields per row, whatever the names hold.
static std::string escapedField(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
        case '\t': out += "\\t"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\\': out += "\\\\"; break;
        default: out += c;
        }
    }
    return out;
}

static int runList(const Args& given) {
    Args args = given;
    std::string out;
    const bool toFile = takeOption(args, "--out", out);
    if (args.empty()) throw UsageError("informe ao menos uma pasta");
    for (const std::string& a : args)
        if (a.size() > 1 && a[0] == '-' && a[1] == '-') throw UsageError("opção desconhecida: " + a);
    // Folders listed one after the other, as with "Incrementar" checked after "Limpar".
    ExplorerGrid grid;
    int status = 0;
    for (const std::string& folder : args) {
        struct stat st {};
        if (::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
            std::fprintf(stderr, "tavorn list: pasta não encontrada: %s\n", folder.c_str());
            status = 1;
            continue;
        }
        const std::string cellText = folderCellText(folder);
        grid.beginListing(true);
        listFolder(cellText, [&](const FolderEntry& e) {
            grid.appendEntry(e, cellText);
            return true;
        });
    }
    if (toFile) {
        try {
            SaveList(grid, out);
        } catch (const ListError&) {
            std::fprintf(stderr, "tavorn list: Não foi possível gravar a lista: %s\n", out.c_str());
            return 1;
        }
        return status;
    }
    for (int r = 0; r < grid.rowCount(); ++r) {
        std::string line;
        for (int c = 0; c < grid.columnCount(); ++c) {
            if (c) line += '\t';
            line += escapedField(grid.cell(c, r));
        }
        std::printf("%s\n", line.c_str());
    }
    return status;
}

TAVORN_CLI_COMMAND("list",
                   "  list PASTA... [--out LISTA.tvn]\n"
                   "                             as imagens das pastas como o explorador as lista (Incrementar);\n"
                   "                             na saída, tabulação, quebra de linha, retorno de carro e barra\n"
                   "                             invertida dos nomes aparecem como \\t, \\n, \\r e \\\\ (não na\n"
                   "                             lista .tvn)",
                   &runList);

} // namespace tavorn::cli
