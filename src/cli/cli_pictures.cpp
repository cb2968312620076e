/*
 * Turns filter names and output extensions into the values the commands work with, and loads input
 * pictures fit for conversion. Text that is not known throws UsageError, while a picture that
 * cannot be used throws PictureError, which keeps the two sorts of failure apart.
 */
#include "cli/cli_pictures.h"

#include "cli/cli.h"
#include "effects/filtered_resize.h"

#include <algorithm>

namespace tavorn::cli {

// The parameter is unsigned char because std::tolower is undefined for negative values, which
// bytes of accented letters can be in a signed char.
static std::string lower(std::string t) {
    std::transform(t.begin(), t.end(), t.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return t;
}

int parseResizeFilter(const std::string& text) {
    const std::string t = lower(text);
    const auto& names = ResizeFilterNames();
    for (int i = 0; i < kResizeFilterCount; ++i)
        if (t == lower(names[size_t(i)])) return i;
    throw UsageError("filtro inválido: " + text +
                     " (use retangular, triangular, hermite, bell, spline, lanczos3 ou mitchell)");
}

PictureKind kindForOutput(const std::string& path) {
    const std::string ext = lowerExtension(path);
    if (ext == "bmp") return PictureKind::Bitmap;
    if (ext == "png") return PictureKind::Png;
    if (ext == "jpg" || ext == "jpeg") return PictureKind::Jpeg;
    if (ext == "gif") return PictureKind::Gif;
    if (ext == "pcx") return PictureKind::Pcx;
    throw UsageError("formato de saída desconhecido (use .bmp, .png, .jpg, .gif ou .pcx): " + path);
}

Picture loadConvertible(const std::string& path) {
    Picture p = Picture::load(path);
    if (p.kind() == PictureKind::Other) {
        const std::string& kind = p.otherKindName();
        // Keeps the kind's text from its first space on, so a name ending in " EMF" gives
        // "metarquivo EMF". A name other than "Ícone" must contain a space, as substr throws on
        // npos.
        const std::string noun = kind == "Ícone" ? "ícone" : "metarquivo" + kind.substr(kind.find(' '));
        throw PictureError(path + " é um " + noun + " e " + kCannotConvertNote);
    }
    if (p.bitmap().empty()) throw PictureError(std::string(kInvalidFormatText) + " (" + path + ")");
    return p;
}

} // namespace tavorn::cli
