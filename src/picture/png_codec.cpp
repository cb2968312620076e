// PNG reading through libpng (the writer is png_writer.cpp). libpng reports
// errors through a callback that must not return; we longjmp to the jump point
// libpng keeps and turn the message into a PictureError. The jump point is set
// in a small function of its own whose state all lives in a struct made by its
// caller: a local changed after setjmp has no defined value after the jump,
// and the jump must skip no destructor.
//
// Decisions kept here:
// - Palette tRNS: the first palette entry with alpha 0 is the transparent
//   colour (two fully transparent entries of the same colour are one colour
//   anyway); partial alpha is dropped like an alpha channel.
// - A palette index past the PLTE table is refused.
#include "picture/codecs.h"

#include <algorithm>
#include <csetjmp>
#include <cstring>
#include <new>
#include <string>

#include <png.h>
#include <zlib.h>

namespace tavorn {

namespace {

constexpr const char* kIndexOutsidePaletteText = "Arquivo PNG inválido: índice fora da paleta";
constexpr const char* kDecodeMemoryText = "Memória insuficiente para a imagem PNG";

struct ReadState {
    ByteView data;
    size_t pos = 0;
};

void readFromMemory(png_structp png, png_bytep out, size_t length) {
    auto* s = static_cast<ReadState*>(png_get_io_ptr(png));
    if (length > s->data.size() - s->pos) png_error(png, "truncated");
    std::memcpy(out, s->data.data() + s->pos, length);
    s->pos += length;
}

struct ErrorText {
    char text[200] = {};
};

[[noreturn]] void pngErrorFn(png_structp png, png_const_charp msg) {
    auto* e = static_cast<ErrorText*>(png_get_error_ptr(png));
    std::snprintf(e->text, sizeof e->text, "%s", msg ? msg : "");
    png_longjmp(png, 1);
}

void pngWarningFn(png_structp, png_const_charp) {}

std::string portugueseMessage(const char* libpngText) {
    std::string t = libpngText;
    if (t == "truncated") return "Arquivo PNG truncado";
    if (t == "out of memory" || t.find("memory") != std::string::npos) return kDecodeMemoryText;
    if (t == "palette index") return kIndexOutsidePaletteText;
    return "Arquivo PNG inválido"; // libpng's English text stays out of the message
}

struct Reader {
    png_structp png = nullptr;
    png_infop info = nullptr;
    ErrorText err;
    ReadState state;
    PngDecoded result;
    std::vector<uint8_t> packed;
    std::vector<png_bytep> rows;
    ~Reader() { png_destroy_read_struct(&png, info ? &info : nullptr, nullptr); }
};

// libpng's own 16-to-8 scaling, so a tRNS sample lands where its pixels do.
inline uint8_t scale16(unsigned v) { return uint8_t((v * 255u + 32895u) >> 16); }

uint8_t sampleTo8(unsigned v, int depth) {
    if (depth == 16) return scale16(v);
    unsigned maxv = (1u << depth) - 1u;
    v &= maxv;
    return uint8_t(v * 255u / maxv);
}

} // namespace

// The libpng part of decodePng; everything it touches after setjmp lives in the Reader.
static void readInto(Reader& r) {
    if (setjmp(png_jmpbuf(r.png))) {
        if (std::strstr(r.err.text, "memory")) throw PictureMemoryError(portugueseMessage(r.err.text));
        throw PictureError(portugueseMessage(r.err.text));
    }

    png_set_read_fn(r.png, &r.state, readFromMemory);
    png_set_sig_bytes(r.png, 8);
    png_set_user_limits(r.png, uint32_t(kMaxSide), uint32_t(kMaxSide));
    // Ancillary chunks are not kept; bound what libpng may buffer for them.
    png_set_chunk_malloc_max(r.png, 8u << 20);
    png_set_chunk_cache_max(r.png, 1000);
    png_read_info(r.png, r.info);

    png_uint_32 w = 0, h = 0;
    int depth = 0, colorType = 0, interlace = 0;
    png_get_IHDR(r.png, r.info, &w, &h, &depth, &colorType, &interlace, nullptr, nullptr);
    checkDimensions(w, h);
    PngDecoded& result = r.result;
    result.info.colorType = colorType;
    result.info.bitDepth = depth;
    result.info.interlaced = interlace != PNG_INTERLACE_NONE;

    const bool indexed = colorType == PNG_COLOR_TYPE_PALETTE || colorType == PNG_COLOR_TYPE_GRAY ||
                         colorType == PNG_COLOR_TYPE_GRAY_ALPHA;
    if (colorType & PNG_COLOR_MASK_ALPHA) png_set_strip_alpha(r.png);
    if (depth == 16) png_set_scale_16(r.png);
    png_set_interlace_handling(r.png);
    png_read_update_info(r.png, r.info);

    const int outDepth = depth == 16 ? 8 : depth;
    const int bpp = indexed ? (outDepth == 2 ? 4 : outDepth) : 24;
    result.bitmap = Bitmap(int(w), int(h), bpp);
    Bitmap& bmp = result.bitmap;

    const size_t rowBytes = png_get_rowbytes(r.png, r.info);
    const bool unpack2 = indexed && outDepth == 2;
    if (!unpack2 && rowBytes != bmp.stride()) png_error(r.png, "unexpected row size");
    std::vector<png_bytep>& rows = r.rows;
    rows.resize(h);
    if (unpack2) {
        r.packed.resize(rowBytes * h);
        for (png_uint_32 y = 0; y < h; ++y) rows[y] = r.packed.data() + rowBytes * y;
    } else {
        for (png_uint_32 y = 0; y < h; ++y) rows[y] = bmp.row(int(y));
    }
    png_read_image(r.png, rows.data());
    png_read_end(r.png, nullptr);

    if (unpack2) {
        for (png_uint_32 y = 0; y < h; ++y) {
            const uint8_t* s = rows[y];
            uint8_t* d = bmp.row(int(y));
            for (png_uint_32 x = 0; x < w; x += 2) {
                unsigned a = (s[x >> 2] >> (6 - 2 * (x & 3))) & 3;
                unsigned b = x + 1 < w ? (s[(x + 1) >> 2] >> (6 - 2 * ((x + 1) & 3))) & 3 : 0;
                d[x >> 1] = uint8_t(a << 4 | b);
            }
        }
    }

    // Colour table.
    auto& pal = bmp.palette();
    if (colorType == PNG_COLOR_TYPE_PALETTE) {
        png_colorp plte = nullptr;
        int count = 0;
        png_get_PLTE(r.png, r.info, &plte, &count);
        count = std::min(count, 1 << depth);
        pal.resize(size_t(count));
        for (int i = 0; i < count; ++i) pal[size_t(i)] = Rgb{plte[i].red, plte[i].green, plte[i].blue};
        // Every index must name an entry.
        if (count < (1 << depth)) {
            for (png_uint_32 y = 0; y < h; ++y)
                for (png_uint_32 x = 0; x < w; ++x)
                    if (bmp.index(int(x), int(y)) >= count) throw PictureError(kIndexOutsidePaletteText);
        }
    } else if (indexed) {
        const int n = 1 << outDepth;
        pal.resize(size_t(n));
        for (int i = 0; i < n; ++i) {
            auto v = uint8_t(i * 255 / (n - 1));
            pal[size_t(i)] = Rgb{v, v, v};
        }
    }

    // A single transparent colour.
    if (png_get_valid(r.png, r.info, PNG_INFO_tRNS)) {
        png_bytep alpha = nullptr;
        int numTrans = 0;
        png_color_16p colour = nullptr;
        png_get_tRNS(r.png, r.info, &alpha, &numTrans, &colour);
        if (colorType == PNG_COLOR_TYPE_PALETTE && alpha) {
            for (int i = 0; i < numTrans && i < int(pal.size()); ++i)
                if (alpha[i] == 0) {
                    bmp.transparent = pal[size_t(i)];
                    break;
                }
        } else if (colorType == PNG_COLOR_TYPE_GRAY && colour) {
            uint8_t g = sampleTo8(colour->gray, depth);
            bmp.transparent = Rgb{g, g, g};
        } else if (colorType == PNG_COLOR_TYPE_RGB && colour) {
            bmp.transparent = Rgb{sampleTo8(colour->red, depth), sampleTo8(colour->green, depth),
                                  sampleTo8(colour->blue, depth)};
        }
    }
}

PngDecoded decodePng(ByteView data) {
    static const uint8_t sig[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    if (data.size() < 8 || std::memcmp(data.data(), sig, 8) != 0)
        throw PictureError("Arquivo PNG inválido: assinatura ausente");
    Reader r;
    r.state = ReadState{data, 8};
    r.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &r.err, pngErrorFn, pngWarningFn);
    if (!r.png) throw PictureMemoryError(kDecodeMemoryText);
    r.info = png_create_info_struct(r.png);
    if (!r.info) throw PictureMemoryError(kDecodeMemoryText);
    readInto(r);
    return std::move(r.result);
}

} // namespace tavorn
