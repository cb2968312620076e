// PNG through libpng. libpng reports errors through a callback that must not
// return; we longjmp to the jump point libpng keeps and turn the message into a
// PictureError. Objects with destructors are created before setjmp.
//
// Decisions kept here:
// - Palette tRNS: the first palette entry with alpha 0 is the transparent
//   colour (two fully transparent entries of the same colour are one colour
//   anyway); partial alpha is dropped like an alpha channel.
// - Writing a palette image with a transparent colour: every palette entry
//   exactly equal to the colour gets alpha 0. When no entry equals it no pixel
//   can have it, so no tRNS chunk is written (a nearest entry would hide
//   pixels of another colour).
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

void writeToMemory(png_structp png, png_bytep in, size_t length) {
    auto* out = static_cast<Bytes*>(png_get_io_ptr(png));
    try {
        out->insert(out->end(), in, in + length);
    } catch (const std::bad_alloc&) {
        png_error(png, "out of memory");
    }
}

void flushNothing(png_structp) {}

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
    if (t == "out of memory" || t.find("memory") != std::string::npos) return "Memória insuficiente para a imagem PNG";
    if (t == "palette index") return "Arquivo PNG inválido: índice fora da paleta";
    return "Arquivo PNG inválido (" + t + ")";
}

struct Reader {
    png_structp png = nullptr;
    png_infop info = nullptr;
    ~Reader() { png_destroy_read_struct(&png, info ? &info : nullptr, nullptr); }
};

// Everything the libpng part of encodePng touches after setjmp lives here,
// so the jump clobbers nothing we read.
struct Writer {
    png_structp png = nullptr;
    png_infop info = nullptr;
    ErrorText err;
    const Bitmap* src = nullptr;
    const PngOptions* opt = nullptr;
    std::vector<png_color> plte;
    std::vector<png_byte> trans;
    std::optional<Rgb> transparent;
    std::vector<png_bytep> rows;
    Bytes out;
    ~Writer() { png_destroy_write_struct(&png, info ? &info : nullptr); }
};

// libpng's own 16-to-8 scaling, so a tRNS sample lands where its pixels do.
inline uint8_t scale16(unsigned v) { return uint8_t((v * 255u + 32895u) >> 16); }

uint8_t sampleTo8(unsigned v, int depth) {
    if (depth == 16) return scale16(v);
    unsigned maxv = (1u << depth) - 1u;
    v &= maxv;
    return uint8_t(v * 255u / maxv);
}

void writeInto(Writer& wr) {
    wr.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &wr.err, pngErrorFn, pngWarningFn);
    if (!wr.png) throw PictureError("Memória insuficiente para gravar o PNG");
    wr.info = png_create_info_struct(wr.png);
    if (!wr.info) throw PictureError("Memória insuficiente para gravar o PNG");
    if (setjmp(png_jmpbuf(wr.png))) throw PictureError(std::string("Erro ao gravar o PNG (") + wr.err.text + ")");

    const bool indexed = wr.src->hasPalette();
    png_set_write_fn(wr.png, &wr.out, writeToMemory, flushNothing);
    png_set_IHDR(wr.png, wr.info, png_uint_32(wr.src->width()), png_uint_32(wr.src->height()),
                 indexed ? wr.src->bpp() : 8, indexed ? PNG_COLOR_TYPE_PALETTE : PNG_COLOR_TYPE_RGB,
                 wr.opt->interlace ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    if (indexed) {
        png_set_PLTE(wr.png, wr.info, wr.plte.data(), int(wr.plte.size()));
        if (!wr.trans.empty()) png_set_tRNS(wr.png, wr.info, wr.trans.data(), int(wr.trans.size()), nullptr);
    } else if (wr.transparent) {
        png_color_16 c{};
        c.red = wr.transparent->r;
        c.green = wr.transparent->g;
        c.blue = wr.transparent->b;
        png_set_tRNS(wr.png, wr.info, nullptr, 0, &c);
    }

    static const int filterMask[] = {PNG_FILTER_NONE, PNG_FILTER_SUB, PNG_FILTER_UP, PNG_FILTER_AVG, PNG_FILTER_PAETH};
    png_set_filter(wr.png, PNG_FILTER_TYPE_BASE, filterMask[std::clamp(int(wr.opt->filter), 0, 4)]);
    png_set_compression_level(wr.png, std::clamp(wr.opt->level, 0, 9));
    // libpng would pick Z_FILTERED for filtered rows; on photos the default
    // strategy with zlib's largest hash memory (ImageMagick's choice too) is
    // both faster (about 15% at level 9 on a 4K photo) and a little smaller.
    png_set_compression_strategy(wr.png, Z_DEFAULT_STRATEGY);
    png_set_compression_mem_level(wr.png, 9);
    // One IDAT chunk per filled buffer: at most 65,535 bytes each.
    png_set_compression_buffer_size(wr.png, 65535);

    png_write_info(wr.png, wr.info);
    if (wr.src->bpp() == 32) png_set_filler(wr.png, 0, PNG_FILLER_AFTER);
    if (wr.opt->interlace) png_set_interlace_handling(wr.png);
    for (int y = 0; y < wr.src->height(); ++y) wr.rows[size_t(y)] = const_cast<png_bytep>(wr.src->row(y));
    png_write_image(wr.png, wr.rows.data());
    png_write_end(wr.png, nullptr);
}

} // namespace

PngDecoded decodePng(ByteView data) {
    static const uint8_t sig[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    if (data.size() < 8 || std::memcmp(data.data(), sig, 8) != 0)
        throw PictureError("Arquivo PNG inválido: assinatura ausente");

    Reader r;
    ErrorText err;
    ReadState state{data, 8};
    PngDecoded result;
    std::vector<uint8_t> packed;
    std::vector<png_bytep> rows;

    r.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &err, pngErrorFn, pngWarningFn);
    if (!r.png) throw PictureError("Memória insuficiente para a imagem PNG");
    r.info = png_create_info_struct(r.png);
    if (!r.info) throw PictureError("Memória insuficiente para a imagem PNG");
    if (setjmp(png_jmpbuf(r.png))) throw PictureError(portugueseMessage(err.text));

    png_set_read_fn(r.png, &state, readFromMemory);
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
    rows.resize(h);
    if (unpack2) {
        packed.resize(rowBytes * h);
        for (png_uint_32 y = 0; y < h; ++y) rows[y] = packed.data() + rowBytes * y;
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
                    if (bmp.index(int(x), int(y)) >= count) throw PictureError("Arquivo PNG inválido: índice fora da paleta");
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
    return result;
}

Bytes encodePng(const Bitmap& bmp, const PngOptions& opt) {
    if (bmp.empty()) throw PictureError("Não há imagem para gravar em PNG");
    const bool indexed = bmp.hasPalette();
    const int depth = indexed ? bmp.bpp() : 8;

    // The table: the bitmap's own, lengthened with black when an index points
    // past it (the bitmap shows such pixels black too).
    std::vector<png_color> plte;
    std::vector<png_byte> trans;
    if (indexed) {
        int maxIndex = 0;
        for (int y = 0; y < bmp.height(); ++y)
            for (int x = 0; x < bmp.width(); ++x) maxIndex = std::max(maxIndex, bmp.index(x, y));
        size_t n = std::max(bmp.palette().size(), size_t(maxIndex) + 1);
        n = std::min(n, size_t(1) << depth);
        plte.resize(n, png_color{0, 0, 0});
        for (size_t i = 0; i < n && i < bmp.palette().size(); ++i)
            plte[i] = png_color{bmp.palette()[i].r, bmp.palette()[i].g, bmp.palette()[i].b};
    }
    const std::optional<Rgb> transparent = opt.transparent ? opt.transparent : bmp.transparent;
    if (indexed && transparent) {
        size_t last = 0;
        bool any = false;
        for (size_t i = 0; i < plte.size(); ++i)
            if (plte[i].red == transparent->r && plte[i].green == transparent->g && plte[i].blue == transparent->b) {
                last = i;
                any = true;
            }
        if (any) {
            trans.assign(last + 1, 255);
            for (size_t i = 0; i <= last; ++i)
                if (plte[i].red == transparent->r && plte[i].green == transparent->g && plte[i].blue == transparent->b)
                    trans[i] = 0;
        }
    }

    const bool direct = indexed || bmp.bpp() == 24 || bmp.bpp() == 32;
    Bitmap converted;
    if (!direct) converted = bmp.toRgb24();
    Writer wr;
    wr.src = direct ? &bmp : &converted;
    wr.opt = &opt;
    wr.plte = std::move(plte);
    wr.trans = std::move(trans);
    wr.transparent = transparent;
    wr.out.reserve(wr.src->byteCount() / 2 + 1024);
    wr.rows.resize(size_t(wr.src->height()));
    writeInto(wr);
    return std::move(wr.out);
}

} // namespace tavorn
