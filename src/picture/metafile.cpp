// Metafile headers: only checked and measured; metafiles load as an
// unsupported kind and are never drawn.
#include "picture/codecs.h"

#include <algorithm>

namespace tavorn {

namespace {

constexpr const char* kShortWmfText = "Metarquivo WMF inválido: arquivo curto demais";

unsigned le16(ByteView d, size_t at) { return unsigned(d[at]) | unsigned(d[at + 1]) << 8; }
uint32_t le32(ByteView d, size_t at) { return uint32_t(le16(d, at)) | uint32_t(le16(d, at + 2)) << 16; }
int32_t sle32(ByteView d, size_t at) { return int32_t(le32(d, at)); }
int16_t sle16(ByteView d, size_t at) { return int16_t(le16(d, at)); }

// Sizes are whole pixels of a sane picture, or 0 when the header gives none.
int sideOf(int64_t v) { return v > 0 && v <= kMaxSide ? int(v) : -1; }

} // namespace

std::array<int, 2> emfSize(ByteView data) {
    // ENHMETAHEADER: type 1, record size, bounds (pixels, inclusive), frame, " EMF", version ...
    constexpr size_t kHeader = 88;
    if (data.size() < kHeader) throw PictureError("Metarquivo EMF inválido: arquivo curto demais");
    if (le32(data, 0) != 1 || le32(data, 40) != 0x464D4520u)
        throw PictureError("Metarquivo EMF inválido: cabeçalho ausente");
    const uint32_t headerSize = le32(data, 4);
    if (headerSize < kHeader || headerSize > data.size() || headerSize % 4 != 0)
        throw PictureError("Metarquivo EMF inválido: tamanho do cabeçalho");
    const uint32_t fileBytes = le32(data, 48);
    if (fileBytes < headerSize || fileBytes > data.size())
        throw PictureError("Metarquivo EMF inválido: arquivo truncado");
    const int w = sideOf(int64_t(sle32(data, 16)) - sle32(data, 8) + 1);
    const int h = sideOf(int64_t(sle32(data, 20)) - sle32(data, 12) + 1);
    if (w < 0 || h < 0) throw PictureError("Metarquivo EMF inválido: dimensões");
    return {w, h};
}

std::array<int, 2> wmfSize(ByteView data) {
    size_t at = 0;
    int w = 0, h = 0;
    if (data.size() >= 4 && le32(data, 0) == 0x9AC6CDD7u) {
        // Placeable header: bounding box in units of 1/inch, then a checksum of its first ten words.
        if (data.size() < 22 + 18) throw PictureError(kShortWmfText);
        unsigned sum = 0;
        for (size_t i = 0; i < 20; i += 2) sum ^= le16(data, i);
        if (sum != le16(data, 20)) throw PictureError("Metarquivo WMF inválido: soma de verificação");
        const unsigned inch = le16(data, 14);
        const int64_t units[2] = {int64_t(sle16(data, 10)) - sle16(data, 6), int64_t(sle16(data, 12)) - sle16(data, 8)};
        if (inch == 0 || units[0] <= 0 || units[1] <= 0) throw PictureError("Metarquivo WMF inválido: dimensões");
        // Shown at 96 pixels per inch.
        w = int(std::max<int64_t>(1, (units[0] * 96 + inch / 2) / inch));
        h = int(std::max<int64_t>(1, (units[1] * 96 + inch / 2) / inch));
        at = 22;
    }
    // The standard header: type 1 or 2, 9 words long, version 0x0100 or 0x0300, size in words.
    if (data.size() < at + 18) throw PictureError(kShortWmfText);
    const unsigned type = le16(data, at), words = le16(data, at + 2), version = le16(data, at + 4);
    if ((type != 1 && type != 2) || words != 9 || (version != 0x0100 && version != 0x0300))
        throw PictureError("Metarquivo WMF inválido: cabeçalho ausente");
    const uint64_t bytes = uint64_t(le32(data, at + 6)) * 2;
    if (bytes < 18 || bytes > data.size() - at) throw PictureError("Metarquivo WMF inválido: arquivo truncado");
    return {w, h};
}

} // namespace tavorn
