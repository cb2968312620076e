// JPEG through libjpeg-turbo's classic API. libjpeg reports errors by calling
// error_exit, which must not return: we longjmp back to the function that set
// the jump point and turn the message into a PictureError there. That function
// is a small one of its own whose state all lives in a struct made by its
// caller: a local changed after setjmp has no defined value after the jump,
// and the jump must skip no destructor.
#include "picture/codecs.h"
#include "picture/exif.h"

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <jpeglib.h>
#include <jerror.h>

namespace tavorn {

namespace {

struct JpegError {
    jpeg_error_mgr mgr;
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
    bool truncated;
};

[[noreturn]] void jpegErrorExit(j_common_ptr cinfo) {
    auto* err = reinterpret_cast<JpegError*>(cinfo->err);
    (*cinfo->err->format_message)(cinfo, err->message);
    std::longjmp(err->jump, 1);
}

// Warnings are silent, but running out of data is not: libjpeg would pad the
// rest of the picture with grey and call it a success.
void jpegEmitMessage(j_common_ptr cinfo, int level) {
    auto* err = reinterpret_cast<JpegError*>(cinfo->err);
    if (level < 0) {
        cinfo->err->num_warnings++;
        if (cinfo->err->msg_code == JWRN_JPEG_EOF) {
            err->truncated = true;
            std::snprintf(err->message, sizeof err->message, "%s", "arquivo truncado");
            std::longjmp(err->jump, 1);
        }
    }
}

void initError(JpegError& e) {
    jpeg_std_error(&e.mgr);
    e.mgr.error_exit = jpegErrorExit;
    e.mgr.emit_message = jpegEmitMessage;
    e.message[0] = '\0';
    e.truncated = false;
}

// A hostile progressive file can hold thousands of scans, each a full pass
// over the coefficients; no real encoder writes more than a few dozen.
constexpr int kMaxScans = 1000;

void progressCheck(j_common_ptr cinfo) {
    auto* d = reinterpret_cast<j_decompress_ptr>(cinfo);
    if (d->input_scan_number > kMaxScans) {
        auto* err = reinterpret_cast<JpegError*>(cinfo->err);
        std::snprintf(err->message, sizeof err->message, "%s", "número de varreduras excessivo");
        std::longjmp(err->jump, 1);
    }
}

struct Decompressor {
    jpeg_decompress_struct cinfo{};
    JpegError err{};
    jpeg_progress_mgr progress{};
    ByteView data;
    Bitmap out;
    std::vector<uint8_t> cmykRow;
    bool created = false;
    ~Decompressor() {
        if (created) jpeg_destroy_decompress(&cinfo);
    }
};

// libjpeg writes straight into the Bytes we return: no realloc chain and no
// final copy of a file that can be megabytes.
struct BytesDestination {
    jpeg_destination_mgr mgr;
    Bytes* out;
};

void destinationInit(j_compress_ptr cinfo) {
    auto* d = reinterpret_cast<BytesDestination*>(cinfo->dest);
    // A quarter of the raw size covers all but the highest qualities in one go.
    size_t guess = size_t(cinfo->image_width) * cinfo->image_height * size_t(cinfo->input_components) / 4;
    d->out->resize(std::clamp(guess, size_t(1) << 16, size_t(1) << 26));
    d->mgr.next_output_byte = d->out->data();
    d->mgr.free_in_buffer = d->out->size();
}

boolean destinationGrow(j_compress_ptr cinfo) {
    auto* d = reinterpret_cast<BytesDestination*>(cinfo->dest);
    const size_t used = d->out->size();
    d->out->resize(used * 2);
    d->mgr.next_output_byte = d->out->data() + used;
    d->mgr.free_in_buffer = d->out->size() - used;
    return TRUE;
}

void destinationTerm(j_compress_ptr cinfo) {
    auto* d = reinterpret_cast<BytesDestination*>(cinfo->dest);
    d->out->resize(d->out->size() - d->mgr.free_in_buffer);
    // The bytes outlive the encoding (a decoded JPEG keeps its file), so the
    // unused part of the guess goes: for a large photo it is tens of megabytes.
    if (d->out->capacity() - d->out->size() >= kBigBlock) {
        Bytes fitted(d->out->begin(), d->out->end());
        d->out->swap(fitted);
    }
}

struct Compressor {
    jpeg_compress_struct cinfo{};
    JpegError err{};
    Bytes out;
    BytesDestination dest{{}, &out};
    const Bitmap* src = nullptr;
    JpegOptions opt;
    bool created = false;
    ~Compressor() {
        if (created) jpeg_destroy_compress(&cinfo);
    }
};

inline uint8_t mul255(unsigned a, unsigned b) { return uint8_t((a * b + 127) / 255); }

} // namespace

// The libjpeg part of decodeJpeg; everything it touches after setjmp lives in
// the Decompressor.
static void decompressInto(Decompressor& d) {
    if (setjmp(d.err.jump)) {
        // libjpeg's English text stays out of the message.
        if (d.err.mgr.msg_code == JERR_OUT_OF_MEMORY) throw PictureMemoryError("Memória insuficiente para a imagem JPEG");
        throw PictureError(d.err.truncated ? "Arquivo JPEG truncado" : "Arquivo JPEG inválido");
    }
    d.cinfo.err = &d.err.mgr;
    initError(d.err);
    jpeg_create_decompress(&d.cinfo);
    d.created = true;
    d.progress.progress_monitor = progressCheck;
    d.cinfo.progress = &d.progress;
    jpeg_mem_src(&d.cinfo, d.data.data(), static_cast<unsigned long>(d.data.size()));
    jpeg_read_header(&d.cinfo, TRUE);
    checkDimensions(d.cinfo.image_width, d.cinfo.image_height);

    const bool cmyk = d.cinfo.jpeg_color_space == JCS_CMYK || d.cinfo.jpeg_color_space == JCS_YCCK;
    d.cinfo.out_color_space = cmyk ? JCS_CMYK : JCS_RGB;
    jpeg_start_decompress(&d.cinfo);
    const int w = int(d.cinfo.output_width), h = int(d.cinfo.output_height);
    d.out = Bitmap(w, h, 24);
    if (cmyk) d.cmykRow.resize(size_t(w) * 4);
    // Adobe writes CMYK inverted (0 is full ink); files without its marker are
    // taken as plain CMYK.
    const bool inverted = d.cinfo.saw_Adobe_marker;
    while (d.cinfo.output_scanline < d.cinfo.output_height) {
        const int y = int(d.cinfo.output_scanline);
        if (!cmyk) {
            JSAMPROW row = d.out.row(y);
            jpeg_read_scanlines(&d.cinfo, &row, 1);
            continue;
        }
        JSAMPROW row = d.cmykRow.data();
        jpeg_read_scanlines(&d.cinfo, &row, 1);
        uint8_t* o = d.out.row(y);
        const uint8_t* s = d.cmykRow.data();
        for (int x = 0; x < w; ++x) {
            unsigned c = s[4 * x], m = s[4 * x + 1], yy = s[4 * x + 2], k = s[4 * x + 3];
            if (!inverted) {
                c = 255 - c;
                m = 255 - m;
                yy = 255 - yy;
                k = 255 - k;
            }
            o[3 * x] = mul255(c, k);
            o[3 * x + 1] = mul255(m, k);
            o[3 * x + 2] = mul255(yy, k);
        }
    }
    jpeg_finish_decompress(&d.cinfo);
}

Bitmap decodeJpeg(ByteView data) {
    if (data.size() < 4 || data[0] != 0xFF || data[1] != 0xD8)
        throw PictureError("Arquivo JPEG inválido: assinatura ausente");
    Bitmap out;
    {
        // libjpeg's buffers go before the picture is turned: the turn needs
        // room for one more bitmap of the same size, and nothing else.
        Decompressor d;
        d.data = data;
        decompressInto(d);
        out = std::move(d.out);
    }
    orientUpright(out, jpegOrientation(data));
    return out;
}

// The libjpeg part of encodeJpeg; everything it touches after setjmp lives in
// the Compressor, so the jump clobbers nothing we read.
static void compressInto(Compressor& c) {
    if (setjmp(c.err.jump)) {
        if (c.err.mgr.msg_code == JERR_OUT_OF_MEMORY) throw PictureMemoryError("Memória insuficiente para gerar o JPEG");
        throw PictureError("Erro ao gerar o JPEG");
    }
    c.cinfo.err = &c.err.mgr;
    initError(c.err);
    jpeg_create_compress(&c.cinfo);
    c.created = true;
    c.dest.mgr.init_destination = destinationInit;
    c.dest.mgr.empty_output_buffer = destinationGrow;
    c.dest.mgr.term_destination = destinationTerm;
    c.cinfo.dest = &c.dest.mgr;
    c.cinfo.image_width = JDIMENSION(c.src->width());
    c.cinfo.image_height = JDIMENSION(c.src->height());
    c.cinfo.input_components = c.src->bpp() == 32 ? 4 : 3;
    c.cinfo.in_color_space = c.src->bpp() == 32 ? JCS_EXT_RGBX : JCS_RGB;
    jpeg_set_defaults(&c.cinfo);
    if (c.opt.grayscale) jpeg_set_colorspace(&c.cinfo, JCS_GRAYSCALE);
    const int q = c.opt.quality < 1 ? 1 : c.opt.quality > 100 ? 100 : c.opt.quality;
    jpeg_set_quality(&c.cinfo, q, TRUE);
    // The progression script depends on the component count, so it comes last.
    if (c.opt.progressive) jpeg_simple_progression(&c.cinfo);
    jpeg_start_compress(&c.cinfo, TRUE);
    while (c.cinfo.next_scanline < c.cinfo.image_height) {
        // libjpeg takes non-const rows but only reads them.
        JSAMPROW row = const_cast<uint8_t*>(c.src->row(int(c.cinfo.next_scanline)));
        jpeg_write_scanlines(&c.cinfo, &row, 1);
    }
    jpeg_finish_compress(&c.cinfo);
}

Bytes encodeJpeg(const Bitmap& bmp, const JpegOptions& opt) {
    if (bmp.empty()) throw PictureError("Não há imagem para gravar em JPEG");
    const bool direct = bmp.bpp() == 24 || bmp.bpp() == 32;
    Bitmap converted;
    if (!direct) converted = bmp.toRgb24();
    Compressor c;
    c.src = direct ? &bmp : &converted;
    c.opt = opt;
    compressInto(c);
    return std::move(c.out);
}

} // namespace tavorn
