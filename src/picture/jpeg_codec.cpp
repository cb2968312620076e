// JPEG through libjpeg-turbo's classic API. libjpeg reports errors by calling
// error_exit, which must not return: we longjmp back to the function that set
// the jump point and turn the message into a PictureError there. That function
// is a small one of its own whose state all lives in a struct made by its
// caller: a local changed after setjmp has no defined value after the jump,
// and the jump must skip no destructor.
#include "picture/codecs.h"
#include "picture/exif.h"

#include <algorithm>
#include <array>
#include <cmath>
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
    bool keepTruncated; // a preview shows what a short file holds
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
            if (err->keepTruncated) return; // libjpeg pads the rest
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
    e.keepTruncated = false;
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
    int eighths = 8;      // libjpeg's scale, in eighths
    bool smoothing = true; // libjpeg's guess at missing AC coefficients
    bool keepTruncated = false;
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
    d.err.keepTruncated = d.keepTruncated;
    jpeg_create_decompress(&d.cinfo);
    d.created = true;
    d.progress.progress_monitor = progressCheck;
    d.cinfo.progress = &d.progress;
    jpeg_mem_src(&d.cinfo, d.data.data(), static_cast<unsigned long>(d.data.size()));
    jpeg_read_header(&d.cinfo, TRUE);
    checkDimensions(d.cinfo.image_width, d.cinfo.image_height);

    const bool cmyk = d.cinfo.jpeg_color_space == JCS_CMYK || d.cinfo.jpeg_color_space == JCS_YCCK;
    d.cinfo.out_color_space = cmyk ? JCS_CMYK : JCS_RGB;
    d.cinfo.scale_num = unsigned(d.eighths);
    d.cinfo.scale_denom = 8;
    d.cinfo.do_block_smoothing = d.smoothing ? TRUE : FALSE;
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

Bitmap decodeJpeg(ByteView data, int eighths) {
    if (data.size() < 4 || data[0] != 0xFF || data[1] != 0xD8)
        throw PictureError("Arquivo JPEG inválido: assinatura ausente");
    Bitmap out;
    {
        Decompressor d;
        d.data = data;
        d.eighths = std::clamp(eighths, 1, 8);
        decompressInto(d);
        out = std::move(d.out);
    }
    orientUpright(out, jpegOrientation(data));
    return out;
}

namespace {

inline bool isSof(uint8_t m) { return m >= 0xC0 && m <= 0xCF && m != 0xC4 && m != 0xC8 && m != 0xCC; }

// A copy of a progressive file with the AC scans of the components in
// `skipAc` left out: the markers and tables as they are, the other scans,
// then EOI. A file that ends inside a kept scan keeps that scan's start and no
// EOI, so libjpeg sees the short file. Returns false for anything else
// (baseline, arithmetic coding, markers out of order), then decoded whole.
bool withoutAcScans(ByteView in, const std::array<bool, 256>& skipAc, std::vector<uint8_t>& out, bool& truncated) {
    const size_t n = in.size();
    out.clear();
    out.reserve(n / 8);
    out.insert(out.end(), in.begin(), in.begin() + 2);
    size_t p = 2;
    bool frame = false;
    truncated = false;
    for (;;) {
        if (p >= n) {
            truncated = true;
            break;
        }
        if (in[p] != 0xFF) return false;
        while (p < n && in[p] == 0xFF) ++p; // fill bytes
        if (p >= n) {
            truncated = true;
            break;
        }
        const uint8_t m = in[p++];
        if (m == 0xD9) break;
        if (m == 0x01 || (m >= 0xD0 && m <= 0xD7)) {
            out.push_back(0xFF), out.push_back(m);
            continue;
        }
        if (p + 2 > n) {
            truncated = true;
            break;
        }
        const size_t len = size_t(in[p]) << 8 | in[p + 1];
        if (len < 2) return false;
        const size_t end = p + len;
        if (end > n) {
            truncated = true;
            break;
        }
        if (isSof(m)) {
            if (m != 0xC2 || frame) return false;
            frame = true;
        }
        if (m != 0xDA) {
            out.push_back(0xFF), out.push_back(m);
            out.insert(out.end(), in.begin() + p, in.begin() + end);
            p = end;
            continue;
        }
        // A scan: its header, then entropy-coded data up to the next marker
        // other than a restart (0xFF 0x00 is a stuffed data byte).
        if (!frame || len < 3) return false;
        const size_t components = in[p + 2];
        if (components < 1 || len < 6 + 2 * components) return false;
        bool keep = in[p + 3 + 2 * components] == 0; // Ss: a DC scan
        for (size_t c = 0; c < components && !keep; ++c) keep = !skipAc[in[p + 3 + 2 * c]];
        size_t q = end;
        bool ended = false;
        for (;;) {
            const void* ff = std::memchr(in.data() + q, 0xFF, n - q);
            if (!ff) break;
            q = size_t(static_cast<const uint8_t*>(ff) - in.data());
            size_t r = q + 1;
            while (r < n && in[r] == 0xFF) ++r;
            if (r >= n) break;
            if (in[r] == 0x00 || (in[r] >= 0xD0 && in[r] <= 0xD7)) {
                q = r + 1;
                continue;
            }
            ended = true;
            break;
        }
        if (!ended) q = n;
        if (keep) {
            out.push_back(0xFF), out.push_back(m);
            out.insert(out.end(), in.begin() + p, in.begin() + q);
        }
        p = q;
        if (!ended) {
            truncated = true;
            if (keep) return true; // no EOI: libjpeg finds the file short
            break;
        }
    }
    if (!frame) return false;
    out.push_back(0xFF), out.push_back(0xD9);
    return true;
}

// The smallest scale whose output covers the picture fitted in the box.
int eighthsFor(int width, int height, int boxWidth, int boxHeight) {
    if (width <= boxWidth && height <= boxHeight) return 8;
    const double f = std::min(double(boxWidth) / width, double(boxHeight) / height);
    const int fw = std::max(1, int(std::lround(width * f))), fh = std::max(1, int(std::lround(height * f)));
    for (int m = 1; m < 8; ++m)
        if ((int64_t(width) * m + 7) / 8 >= fw && (int64_t(height) * m + 7) / 8 >= fh) return m;
    return 8;
}

struct BoxHeader {
    int boxWidth = 0, boxHeight = 0;
    int width = 0, height = 0, eighths = 8;
    bool progressive = false;
    bool acOnlyWhereNeeded = false; // progressive at 1/8: some AC scans can be skipped
    std::array<bool, 256> skipAc{}; // by component id: its IDCT at 1/8 reads DC alone
};

// The libjpeg part of reading the header: the dimensions, the scale, and at
// 1/8 which components libjpeg decodes from DC alone. Chroma of a subsampled
// file is scaled up by a larger IDCT rather than upsampled, and that one
// reads AC too.
static void readHeaderInto(Decompressor& d, BoxHeader& h) {
    if (setjmp(d.err.jump)) throw PictureError(d.err.truncated ? "Arquivo JPEG truncado" : "Arquivo JPEG inválido");
    d.cinfo.err = &d.err.mgr;
    initError(d.err);
    jpeg_create_decompress(&d.cinfo);
    d.created = true;
    jpeg_mem_src(&d.cinfo, d.data.data(), static_cast<unsigned long>(d.data.size()));
    jpeg_read_header(&d.cinfo, TRUE);
    checkDimensions(d.cinfo.image_width, d.cinfo.image_height);
    h.width = int(d.cinfo.image_width), h.height = int(d.cinfo.image_height);
    h.eighths = eighthsFor(h.width, h.height, h.boxWidth, h.boxHeight);
    h.progressive = d.cinfo.progressive_mode;
    if (h.eighths != 1 || !d.cinfo.progressive_mode || d.cinfo.arith_code) return;
    const bool cmyk = d.cinfo.jpeg_color_space == JCS_CMYK || d.cinfo.jpeg_color_space == JCS_YCCK;
    d.cinfo.out_color_space = cmyk ? JCS_CMYK : JCS_RGB;
    d.cinfo.scale_num = 1;
    d.cinfo.scale_denom = 8;
    jpeg_calc_output_dimensions(&d.cinfo);
    for (int c = 0; c < d.cinfo.num_components; ++c) {
        const jpeg_component_info& comp = d.cinfo.comp_info[c];
#if JPEG_LIB_VERSION >= 70
        const bool dcAlone = comp.DCT_h_scaled_size == 1 && comp.DCT_v_scaled_size == 1;
#else
        const bool dcAlone = comp.DCT_scaled_size == 1;
#endif
        h.skipAc[size_t(comp.component_id & 0xFF)] = dcAlone;
        h.acOnlyWhereNeeded = h.acOnlyWhereNeeded || dcAlone;
    }
}

} // namespace

JpegBoxPlan planJpegForBox(ByteView data, int boxWidth, int boxHeight) {
    if (data.size() < 4 || data[0] != 0xFF || data[1] != 0xD8)
        throw PictureError("Arquivo JPEG inválido: assinatura ausente");
    // The box is for the upright picture; libjpeg scales the stored one.
    const bool swaps = orientationSwapsSides(jpegOrientation(data));
    if (swaps) std::swap(boxWidth, boxHeight);
    BoxHeader h;
    h.boxWidth = std::max(1, boxWidth), h.boxHeight = std::max(1, boxHeight);
    Decompressor header;
    header.data = data;
    readHeaderInto(header, h);
    if (swaps) std::swap(h.width, h.height);
    return {h.width, h.height, h.eighths, h.progressive};
}

static JpegForBox decodeStoredForBox(ByteView data, int boxWidth, int boxHeight);

JpegForBox decodeJpegForBox(ByteView data, int boxWidth, int boxHeight) {
    if (data.size() < 4 || data[0] != 0xFF || data[1] != 0xD8)
        throw PictureError("Arquivo JPEG inválido: assinatura ausente");
    // Upright as decodeJpeg gives it: the box is for the upright picture.
    const int orientation = jpegOrientation(data);
    const bool swaps = orientationSwapsSides(orientation);
    if (swaps) std::swap(boxWidth, boxHeight);
    JpegForBox out = decodeStoredForBox(data, boxWidth, boxHeight);
    orientUpright(out.bitmap, orientation);
    if (swaps) std::swap(out.width, out.height);
    return out;
}

// decodeJpegForBox on the picture as stored, before any EXIF turn.
static JpegForBox decodeStoredForBox(ByteView data, int boxWidth, int boxHeight) {
    BoxHeader h;
    h.boxWidth = std::max(1, boxWidth), h.boxHeight = std::max(1, boxHeight);
    {
        Decompressor header;
        header.data = data;
        readHeaderInto(header, h);
    }
    JpegForBox out;
    out.width = h.width, out.height = h.height;
    auto decode = [&](ByteView bytes, bool smoothing) {
        Decompressor d;
        d.data = bytes;
        d.eighths = h.eighths;
        d.smoothing = smoothing;
        d.keepTruncated = true;
        decompressInto(d);
        out.bitmap = std::move(d.out);
        out.eighths = h.eighths;
        out.truncated = d.err.truncated;
    };
    std::vector<uint8_t> fewerScans;
    bool shortFile = false;
    if (h.acOnlyWhereNeeded && withoutAcScans(data, h.skipAc, fewerScans, shortFile)) {
        try {
            // Smoothing would invent the skipped AC from neighbouring DCs.
            decode(fewerScans, false);
            out.truncated = out.truncated || shortFile;
            return out;
        } catch (const PictureMemoryError&) {
            throw;
        } catch (const PictureError&) {
            // Something our reading of the markers missed: libjpeg reads it all.
        }
    }
    decode(data, true);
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
