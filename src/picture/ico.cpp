// Icon directory: only the size of the first image is read; icons load as an
// unsupported kind and are never decoded.
#include "picture/codecs.h"

namespace tavorn {

std::array<int, 2> icoSize(ByteView data) {
    auto le16 = [&](size_t at) { return unsigned(data[at]) | unsigned(data[at + 1]) << 8; };
    auto le32 = [&](size_t at) { return uint32_t(le16(at)) | uint32_t(le16(at + 2)) << 16; };
    if (data.size() < 6 + 16) throw PictureError("Ícone inválido: arquivo curto demais");
    if (le16(0) != 0 || (le16(2) != 1 && le16(2) != 2)) throw PictureError("Ícone inválido: assinatura ausente");
    const unsigned count = le16(4);
    if (count == 0) throw PictureError("Ícone inválido: nenhuma imagem no arquivo");
    if (data.size() < 6 + size_t(count) * 16) throw PictureError("Ícone inválido: diretório truncado");
    // Every image of the directory must lie inside the file.
    for (unsigned i = 0; i < count; ++i) {
        const uint32_t bytes = le32(6 + 16 * i + 8), offset = le32(6 + 16 * i + 12);
        if (bytes == 0 || offset < 6 + size_t(count) * 16 || offset > data.size() || bytes > data.size() - offset)
            throw PictureError("Ícone inválido: imagem fora do arquivo");
    }
    // A stored 0 means 256.
    return {data[6] ? int(data[6]) : 256, data[7] ? int(data[7]) : 256};
}

} // namespace tavorn
