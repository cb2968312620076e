// JPEG through libjpeg-turbo's classic API. libjpeg reports errors by calling
// error_exit, which must not return: we longjmp back to the function that set
// the jump point and turn the message into a PictureError there. That function
// is a small one of its own whose state all lives in a struct made by its
// caller: a local changed after setjmp has no defined value after the jump,
// and the jump must skip no destructor.
#include "picture/big_alloc.h"
#include "picture/codecs.h"
#include "picture/exif.h"
#include "picture/jpeg_common.h"
#include "picture/jpeg_progressive.h"
#include "picture/parallel_for.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <jpeglib.h>
#include <jerror.h>

namespace tavorn {

namespace {

constexpr const char* kTruncatedText = "Arquivo JPEG truncado";
constexpr const char* kNoSignatureText = "Arquivo JPEG inválido: assinatura ausente";
constexpr const char* kInvalidJpegText = "Arquivo JPEG inválido";
constexpr const char* kEncodeMemoryText = "Memória insuficiente para gerar o JPEG";
constexpr const char* kNothingToWriteText = "Não há imagem para gravar em JPEG";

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

// libjpeg's progress monitor, with whether the picture is still wanted.
struct DecodeProgress {
    jpeg_progress_mgr mgr{}; // first: libjpeg hands back a pointer to it
    const std::function<bool()>* wanted = nullptr;
    bool stopped = false;
};

void progressCheck(j_common_ptr cinfo) {
    auto* d = reinterpret_cast<j_decompress_ptr>(cinfo);
    auto* err = reinterpret_cast<JpegError*>(cinfo->err);
    if (d->input_scan_number > kMaxScans) {
        std::snprintf(err->message, sizeof err->message, "%s", "número de varreduras excessivo");
        std::longjmp(err->jump, 1);
    }
    auto* progress = reinterpret_cast<DecodeProgress*>(cinfo->progress);
    if (progress->wanted && *progress->wanted && !(*progress->wanted)()) {
        progress->stopped = true;
        std::longjmp(err->jump, 1);
    }
}

// libjpeg keeps a progressive file's coefficients whole, in arrays it takes
// from malloc in 4 KiB pages and then clears: on a 4K photo that was nine
// tenths of a 1/8 preview's time, a page fault per 4 KiB. Ours come from
// allocateBlock, in huge pages that are zero already. libjpeg reaches them
// only through its memory manager's methods, which these replace.
class WholeBlockArrays {
public:
    // After jpeg_create_decompress; cinfo.client_data must lead here.
    void install(jpeg_decompress_struct& cinfo) {
        jpeg_memory_mgr& mem = *cinfo.mem;
        theirs_ = mem;
        mem.request_virt_barray = request;
        mem.realize_virt_arrays = realize;
        mem.access_virt_barray = access;
        mem.free_pool = freePool;
        mem.self_destruct = selfDestruct;
    }

private:
    struct Array {
        JDIMENSION blocksPerRow = 0, rows = 0;
        JBLOCKROW blocks = nullptr;
        size_t bytes = 0;
        std::vector<JBLOCKROW> rowStarts;
        ~Array() {
            if (blocks) freeBlock(blocks, bytes);
        }
    };
    static WholeBlockArrays& of(j_common_ptr cinfo) { return *static_cast<WholeBlockArrays*>(cinfo->client_data); }

    // Called from libjpeg's C code: a failure leaves by its error exit, never by an exception.
    static jvirt_barray_ptr request(j_common_ptr cinfo, int pool, boolean, JDIMENSION blocksPerRow, JDIMENSION rows,
                                    JDIMENSION) {
        if (pool != JPOOL_IMAGE) ERREXIT1(cinfo, JERR_BAD_POOL_ID, pool);
        WholeBlockArrays& self = of(cinfo);
        // Not out of the catch itself: a jump would leave the exception caught for ever.
        bool failed = false;
        try {
            self.arrays_.push_back(std::make_unique<Array>());
        } catch (const std::bad_alloc&) {
            failed = true;
        }
        if (failed) ERREXIT(cinfo, JERR_OUT_OF_MEMORY);
        Array& a = *self.arrays_.back();
        a.blocksPerRow = blocksPerRow, a.rows = rows;
        return reinterpret_cast<jvirt_barray_ptr>(&a);
    }
    static void realize(j_common_ptr cinfo) {
        WholeBlockArrays& self = of(cinfo);
        self.theirs_.realize_virt_arrays(cinfo);
        for (const auto& a : self.arrays_) {
            if (a->blocks) continue;
            const size_t blocks = size_t(a->blocksPerRow) * a->rows;
            if (blocks > SIZE_MAX / sizeof(JBLOCK) / 2) ERREXIT(cinfo, JERR_OUT_OF_MEMORY);
            a->bytes = std::max<size_t>(blocks * sizeof(JBLOCK), 1);
            a->blocks = static_cast<JBLOCKROW>(allocateBlock(a->bytes)); // zero-filled, as pre_zero asks
            if (!a->blocks) ERREXIT(cinfo, JERR_OUT_OF_MEMORY);
            bool failed = false;
            try {
                a->rowStarts.resize(a->rows);
            } catch (const std::bad_alloc&) {
                failed = true;
            }
            if (failed) ERREXIT(cinfo, JERR_OUT_OF_MEMORY);
            for (JDIMENSION r = 0; r < a->rows; ++r) a->rowStarts[r] = a->blocks + size_t(r) * a->blocksPerRow;
        }
    }
    static JBLOCKARRAY access(j_common_ptr cinfo, jvirt_barray_ptr array, JDIMENSION start, JDIMENSION count, boolean) {
        Array& a = *reinterpret_cast<Array*>(array);
        if (!a.blocks || start > a.rows || count > a.rows - start) ERREXIT(cinfo, JERR_BAD_VIRTUAL_ACCESS);
        return a.rowStarts.data() + start;
    }
    static void freePool(j_common_ptr cinfo, int pool) {
        WholeBlockArrays& self = of(cinfo);
        if (pool == JPOOL_IMAGE) self.arrays_.clear();
        self.theirs_.free_pool(cinfo, pool);
    }
    static void selfDestruct(j_common_ptr cinfo) {
        WholeBlockArrays& self = of(cinfo);
        self.arrays_.clear();
        self.theirs_.self_destruct(cinfo);
    }

    jpeg_memory_mgr theirs_{};
    std::vector<std::unique_ptr<Array>> arrays_;
};

struct Decompressor {
    jpeg_decompress_struct cinfo{};
    JpegError err{};
    WholeBlockArrays wholeArrays;
    DecodeProgress progress;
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
    // After err is set up; a failure jumps to it.
    void create() {
        jpeg_create_decompress(&cinfo);
        created = true;
        cinfo.client_data = &wholeArrays;
        wholeArrays.install(cinfo);
    }
};

// libjpeg writes straight into the Bytes we return: no realloc chain and no
// final copy of a file that can be megabytes.
struct BytesDestination {
    jpeg_destination_mgr mgr;
    Bytes* out;
    size_t guess = 0; // the file's likely size, when known
};

// While a JpegEncoderHold lives: the last file's size, a close guess at the
// next one's in a knob drag, so its bytes are sized once and not copied.
size_t heldSizeGuess();
void noteHeldSize(size_t bytes);

void destinationInit(j_compress_ptr cinfo) {
    auto* d = reinterpret_cast<BytesDestination*>(cinfo->dest);
    // A quarter of the raw size covers all but the highest qualities in one go.
    size_t guess = size_t(cinfo->image_width) * cinfo->image_height * size_t(cinfo->input_components) / 4;
    if (d->guess) guess = d->guess;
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

// The bytes outlive the encoding (a decoded JPEG keeps its file), so the
// unused part of a guessed size goes: for a large photo it is megabytes.
// Given back in place: a copy to the exact size would hold the file twice.
void fitToSize(Bytes& out) {
    if (out.capacity() - out.size() >= kBigBlock) releaseTail(out.data(), out.capacity(), out.size());
}

void destinationTerm(j_compress_ptr cinfo) {
    auto* d = reinterpret_cast<BytesDestination*>(cinfo->dest);
    d->out->resize(d->out->size() - d->mgr.free_in_buffer);
    fitToSize(*d->out);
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
        if (d.progress.stopped) throw DecodeStopped();
        // libjpeg's English text stays out of the message.
        if (d.err.mgr.msg_code == JERR_OUT_OF_MEMORY) throw PictureMemoryError("Memória insuficiente para a imagem JPEG");
        throw PictureError(d.err.truncated ? kTruncatedText : kInvalidJpegText);
    }
    d.cinfo.err = &d.err.mgr;
    initError(d.err);
    d.err.keepTruncated = d.keepTruncated;
    d.create();
    d.progress.mgr.progress_monitor = progressCheck;
    d.cinfo.progress = &d.progress.mgr;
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
        throw PictureError(kNoSignatureText);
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
        throw PictureError(kNoSignatureText);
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
    if (setjmp(d.err.jump)) throw PictureError(d.err.truncated ? kTruncatedText : kInvalidJpegText);
    d.cinfo.err = &d.err.mgr;
    initError(d.err);
    d.create();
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
        throw PictureError(kNoSignatureText);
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

static JpegForBox decodeStoredForBox(ByteView data, int boxWidth, int boxHeight, const std::function<bool()>& wanted);

JpegForBox decodeJpegForBox(ByteView data, int boxWidth, int boxHeight, const std::function<bool()>& wanted) {
    if (data.size() < 4 || data[0] != 0xFF || data[1] != 0xD8)
        throw PictureError(kNoSignatureText);
    // Upright as decodeJpeg gives it: the box is for the upright picture.
    const int orientation = jpegOrientation(data);
    const bool swaps = orientationSwapsSides(orientation);
    if (swaps) std::swap(boxWidth, boxHeight);
    JpegForBox out = decodeStoredForBox(data, boxWidth, boxHeight, wanted);
    orientUpright(out.bitmap, orientation);
    if (swaps) std::swap(out.width, out.height);
    return out;
}

// decodeJpegForBox on the picture as stored, before any EXIF turn.
static JpegForBox decodeStoredForBox(ByteView data, int boxWidth, int boxHeight, const std::function<bool()>& wanted) {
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
        d.progress.wanted = &wanted;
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
        if (c.err.mgr.msg_code == JERR_OUT_OF_MEMORY) throw PictureMemoryError(kEncodeMemoryText);
        throw PictureError(kJpegEncodeFailedText);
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

Bytes encodeJpegSerial(const Bitmap& bmp, const JpegOptions& opt) {
    if (bmp.empty()) throw PictureError(kNothingToWriteText);
    const bool direct = bmp.bpp() == 24 || bmp.bpp() == 32;
    Bitmap converted;
    if (!direct) converted = bmp.toRgb24();
    Compressor c;
    c.src = direct ? &bmp : &converted;
    c.opt = opt;
    c.dest.guess = heldSizeGuess();
    compressInto(c);
    noteHeldSize(c.out.size());
    return std::move(c.out);
}

// ---- Encoding at many qualities ----
// libjpeg's pipeline up to the quantisation redone here, exactly as libjpeg
// computes it (its colour tables, 2x2 averaging with the alternating bias,
// edge replication and the accurate integer DCT), so that the coefficients
// handed to its coefficient path are the ones it would have made itself.

namespace {

constexpr int32_t fix16(double x) { return int32_t(x * 65536.0 + 0.5); }
constexpr int32_t kHalf16 = 1 << 15;
constexpr int32_t kChromaOffset = 128 << 16;

inline uint8_t lumaOf(int r, int g, int b) {
    return uint8_t((fix16(0.29900) * r + fix16(0.58700) * g + fix16(0.11400) * b + kHalf16) >> 16);
}
inline uint8_t blueDiffOf(int r, int g, int b) {
    return uint8_t((-fix16(0.16874) * r - fix16(0.33126) * g + fix16(0.5) * b + kChromaOffset + kHalf16 - 1) >> 16);
}
inline uint8_t redDiffOf(int r, int g, int b) {
    return uint8_t((fix16(0.5) * r - fix16(0.41869) * g - fix16(0.08131) * b + kChromaOffset + kHalf16 - 1) >> 16);
}

// libjpeg's accurate integer forward DCT (Loeffler-Ligtenberg-Moschytz),
// output scaled up by 8 as its quantiser expects. Each pass works on eight
// lines at once, one in each lane: the rows first, then the columns.
using Lanes = int32_t __attribute__((vector_size(32)));

template <bool kColumns>
inline void forwardDct1d(Lanes* x) {
    constexpr int kConstBits = 13, kPass1Bits = 2;
    constexpr int kOddShift = kColumns ? kConstBits + kPass1Bits : kConstBits - kPass1Bits;
    constexpr int32_t c0298 = 2446, c0390 = 3196, c0541 = 4433, c0765 = 6270, c0899 = 7373, c1175 = 9633,
                      c1501 = 12299, c1847 = 15137, c1961 = 16069, c2053 = 16819, c2562 = 20995, c3072 = 25172;
    constexpr int32_t kOddRound = int32_t(1) << (kOddShift - 1), kEvenRound = int32_t(1) << (kPass1Bits - 1);
    const Lanes tmp0 = x[0] + x[7], tmp7 = x[0] - x[7];
    const Lanes tmp1 = x[1] + x[6], tmp6 = x[1] - x[6];
    const Lanes tmp2 = x[2] + x[5], tmp5 = x[2] - x[5];
    const Lanes tmp3 = x[3] + x[4], tmp4 = x[3] - x[4];
    const Lanes tmp10 = tmp0 + tmp3, tmp13 = tmp0 - tmp3;
    const Lanes tmp11 = tmp1 + tmp2, tmp12 = tmp1 - tmp2;
    if constexpr (kColumns) {
        x[0] = (tmp10 + tmp11 + kEvenRound) >> kPass1Bits;
        x[4] = (tmp10 - tmp11 + kEvenRound) >> kPass1Bits;
    } else {
        x[0] = (tmp10 + tmp11) << kPass1Bits;
        x[4] = (tmp10 - tmp11) << kPass1Bits;
    }
    Lanes z1 = (tmp12 + tmp13) * c0541;
    x[2] = (z1 + tmp13 * c0765 + kOddRound) >> kOddShift;
    x[6] = (z1 - tmp12 * c1847 + kOddRound) >> kOddShift;
    z1 = tmp4 + tmp7;
    Lanes z2 = tmp5 + tmp6, z3 = tmp4 + tmp6, z4 = tmp5 + tmp7;
    const Lanes z5 = (z3 + z4) * c1175;
    const Lanes t4 = tmp4 * c0298, t5 = tmp5 * c2053, t6 = tmp6 * c3072, t7 = tmp7 * c1501;
    z1 = z1 * -c0899;
    z2 = z2 * -c2562;
    z3 = z3 * -c1961 + z5;
    z4 = z4 * -c0390 + z5;
    x[7] = (t4 + z1 + z3 + kOddRound) >> kOddShift;
    x[5] = (t5 + z2 + z4 + kOddRound) >> kOddShift;
    x[3] = (t6 + z2 + z3 + kOddRound) >> kOddShift;
    x[1] = (t7 + z1 + z4 + kOddRound) >> kOddShift;
}

// One row of pixels, 3 or 4 bytes each, into luma (and chroma when asked).
template <int kPx>
inline __attribute__((always_inline)) void convertRowOf(const uint8_t* __restrict in, int w,
                                                        uint8_t* __restrict yo, uint8_t* __restrict bo,
                                                        uint8_t* __restrict ro) {
    if (!bo) {
        for (int x = 0; x < w; ++x) yo[x] = lumaOf(in[kPx * x], in[kPx * x + 1], in[kPx * x + 2]);
        return;
    }
    for (int x = 0; x < w; ++x) {
        const int R = in[kPx * x], G = in[kPx * x + 1], B = in[kPx * x + 2];
        yo[x] = lumaOf(R, G, B);
        bo[x] = blueDiffOf(R, G, B);
        ro[x] = redDiffOf(R, G, B);
    }
}

// Cloned per machine as plain functions: clang clones no function templates.
TAVORN_WIDE_VECTORS void convertRow3(const uint8_t* __restrict in, int w, uint8_t* __restrict yo,
                                     uint8_t* __restrict bo, uint8_t* __restrict ro) {
    convertRowOf<3>(in, w, yo, bo, ro);
}
TAVORN_WIDE_VECTORS void convertRow4(const uint8_t* __restrict in, int w, uint8_t* __restrict yo,
                                     uint8_t* __restrict bo, uint8_t* __restrict ro) {
    convertRowOf<4>(in, w, yo, bo, ro);
}

// One 8x8 block of samples at (x, y) of a plane of `stride` bytes, into DCT coefficients.
TAVORN_WIDE_VECTORS void dctBlock(const uint8_t* plane, size_t stride, int x, int16_t* out) {
    alignas(32) int32_t t[8][8];
    // Lane r of line c holds row r's sample c: the row pass works down the lanes.
    for (int r = 0; r < 8; ++r) {
        const uint8_t* s = plane + size_t(r) * stride + x;
        for (int c = 0; c < 8; ++c) t[c][r] = int32_t(s[c]) - 128;
    }
    Lanes v[8];
    for (int i = 0; i < 8; ++i) std::memcpy(&v[i], t[i], sizeof(Lanes));
    forwardDct1d<false>(v);
    // Turned over: lane k of line r now holds row r's coefficient k.
    for (int k = 0; k < 8; ++k) {
        alignas(32) int32_t line[8];
        std::memcpy(line, &v[k], sizeof line);
        for (int r = 0; r < 8; ++r) t[r][k] = line[r];
    }
    for (int i = 0; i < 8; ++i) std::memcpy(&v[i], t[i], sizeof(Lanes));
    forwardDct1d<true>(v);
    for (int k = 0; k < 8; ++k) {
        alignas(32) int32_t line[8];
        std::memcpy(line, &v[k], sizeof line);
        for (int c = 0; c < 8; ++c) out[8 * k + c] = int16_t(line[c]);
    }
}

} // namespace

namespace {

// libjpeg's geometry of a picture: luma 2x2 over chroma 1x1 for colour,
// one plane for grey.
struct JpegFrame {
    int width = 0, height = 0;
    bool grayscale = false;
    int planes = 0;
    std::array<int, 3> blocksWide{}, blocksHigh{};
};

JpegFrame frameFor(int w, int h, bool grayscale) {
    JpegFrame f;
    f.width = w, f.height = h, f.grayscale = grayscale;
    f.planes = grayscale ? 1 : 3;
    f.blocksWide = {(w + 7) / 8, (w + 15) / 16, (w + 15) / 16};
    f.blocksHigh = {(h + 7) / 8, (h + 15) / 16, (h + 15) / 16};
    return f;
}

// Colour conversion, downsampling and the DCT of a 24 or 32 bpp bitmap, in
// bands of one MCU row on every core; sink(plane, bx, by, coefficients) gets
// every block once, from any thread.
template <class Sink>
void transformBands(const Bitmap& src, const JpegFrame& f, Sink&& sink) {
    const bool grayscale = f.grayscale;
    const int w = src.width(), h = src.height(), px = src.bpp() / 8;
    // Columns libjpeg fills by repeating the last pixel: up to the chroma
    // blocks' width at full resolution for colour, the luma blocks' for grey.
    const int padded = grayscale ? f.blocksWide[0] * 8 : f.blocksWide[1] * 16;
    const int bandRows = grayscale ? 8 : 16; // one row of MCUs
    const int bands = f.blocksHigh[grayscale ? 0 : 1];
    const int chromaRowsReal = (h + 1) / 2;
    struct Scratch {
        std::vector<uint8_t> y, cb, cr, cbSmall, crSmall;
    };
    try {
        parallelFor(
            size_t(bands), hardwareThreads(),
            [&] {
                Scratch s;
                s.y.resize(size_t(bandRows) * padded);
                if (!grayscale) {
                    s.cb.resize(size_t(bandRows) * padded);
                    s.cr.resize(size_t(bandRows) * padded);
                    s.cbSmall.resize(size_t(8) * (padded / 2));
                    s.crSmall.resize(size_t(8) * (padded / 2));
                }
                return s;
            },
            [&](Scratch& s, size_t band) {
                const int y0 = int(band) * bandRows;
                // Rows past the bottom repeat the last one, as libjpeg pads them.
                for (int r = 0; r < bandRows; ++r) {
                    const uint8_t* in = src.row(std::min(y0 + r, h - 1));
                    uint8_t* yo = s.y.data() + size_t(r) * padded;
                    uint8_t* bo = grayscale ? nullptr : s.cb.data() + size_t(r) * padded;
                    uint8_t* ro = grayscale ? nullptr : s.cr.data() + size_t(r) * padded;
                    if (px == 4) convertRow4(in, w, yo, bo, ro);
                    else convertRow3(in, w, yo, bo, ro);
                    if (!grayscale) {
                        std::fill(bo + w, bo + padded, bo[w - 1]);
                        std::fill(ro + w, ro + padded, ro[w - 1]);
                    }
                    std::fill(yo + w, yo + padded, yo[w - 1]);
                }
                int16_t block[64];
                const int lumaRows = grayscale ? 1 : 2;
                for (int br = 0; br < lumaRows; ++br) {
                    const int by = int(band) * lumaRows + br;
                    if (by >= f.blocksHigh[0]) break;
                    const uint8_t* rows = s.y.data() + size_t(br) * 8 * padded;
                    for (int bx = 0; bx < f.blocksWide[0]; ++bx) {
                        dctBlock(rows, size_t(padded), bx * 8, block);
                        sink(0, bx, by, block);
                    }
                }
                if (grayscale) return;
                // 2x2 averages with libjpeg's bias of 1 and 2 by turns along
                // the row; chroma rows past the picture repeat its last one.
                const int half = padded / 2;
                for (int r = 0; r < 8; ++r) {
                    const int k = std::min(y0 / 2 + r, chromaRowsReal - 1) - y0 / 2;
                    for (int plane = 0; plane < 2; ++plane) {
                        const uint8_t* full = (plane == 0 ? s.cb : s.cr).data();
                        const uint8_t* a = full + size_t(2 * k) * padded;
                        const uint8_t* b = a + padded;
                        uint8_t* o = (plane == 0 ? s.cbSmall : s.crSmall).data() + size_t(r) * half;
                        for (int x = 0; x < half; ++x)
                            o[x] = uint8_t((a[2 * x] + a[2 * x + 1] + b[2 * x] + b[2 * x + 1] + 1 + (x & 1)) >> 2);
                    }
                }
                for (int plane = 1; plane <= 2; ++plane) {
                    const uint8_t* rows = (plane == 1 ? s.cbSmall : s.crSmall).data();
                    for (int bx = 0; bx < f.blocksWide[size_t(plane)]; ++bx) {
                        dctBlock(rows, size_t(half), bx * 8, block);
                        sink(plane, bx, int(band), block);
                    }
                }
            });
    } catch (const std::bad_alloc&) {
        throw PictureMemoryError(kEncodeMemoryText);
    }
}

} // namespace

JpegPrepared prepareJpeg(const Bitmap& bmp, bool grayscale) {
    if (bmp.empty()) throw PictureError(kNothingToWriteText);
    const bool direct = bmp.bpp() == 24 || bmp.bpp() == 32;
    Bitmap converted;
    if (!direct) converted = bmp.toRgb24();
    const Bitmap& src = direct ? bmp : converted;
    const JpegFrame f = frameFor(src.width(), src.height(), grayscale);
    JpegPrepared p;
    p.width = f.width, p.height = f.height, p.grayscale = grayscale;
    try {
        p.planes.resize(size_t(f.planes));
        for (size_t c = 0; c < p.planes.size(); ++c) {
            auto& pl = p.planes[c];
            pl.blocksWide = f.blocksWide[c];
            pl.blocksHigh = f.blocksHigh[c];
            pl.dct.resize(size_t(pl.blocksWide) * size_t(pl.blocksHigh) * 64);
        }
    } catch (const std::bad_alloc&) {
        throw PictureMemoryError(kEncodeMemoryText);
    }
    transformBands(src, f, [&](int plane, int bx, int by, const int16_t* block) {
        auto& pl = p.planes[size_t(plane)];
        std::copy(block, block + 64, pl.dct.data() + (size_t(by) * size_t(pl.blocksWide) + size_t(bx)) * 64);
    });
    return p;
}

namespace {

// libjpeg-turbo's quantiser: division by the table entry times 8, rounded,
// done as a multiplication by a reciprocal and a shift; the shift is a
// second 16-bit multiplication, as in its SIMD code, so the loop vectorises.
struct Divisors {
    alignas(32) uint16_t reciprocal[64];
    alignas(32) uint16_t correction[64];
    alignas(32) uint16_t scale[64];
};

Divisors divisorsFor(const JQUANT_TBL& table) {
    Divisors d;
    for (int i = 0; i < 64; ++i) {
        const unsigned divisor = unsigned(table.quantval[i]) << 3; // 8..2040
        int b = 0;
        while ((divisor >> (b + 1)) != 0) ++b;
        int r = 16 + b;
        uint64_t fq = (uint64_t(1) << r) / divisor;
        const uint64_t fr = (uint64_t(1) << r) % divisor;
        unsigned c = divisor / 2;
        if (fr == 0) {
            fq >>= 1;
            --r;
        } else if (fr <= divisor / 2) {
            ++c;
        } else {
            ++fq;
        }
        d.reciprocal[i] = uint16_t(fq);
        d.correction[i] = uint16_t(c);
        d.scale[i] = uint16_t(1u << (32 - r)); // r is 18 or more
    }
    return d;
}

TAVORN_WIDE_VECTORS void quantiseBlock(const int16_t* __restrict in, JCOEF* __restrict out, const Divisors& div) {
    for (int i = 0; i < 64; ++i) {
        const int16_t v = in[i];
        const uint16_t mag = uint16_t(v < 0 ? -v : v);
        const uint16_t high = uint16_t((uint32_t(uint16_t(mag + div.correction[i])) * div.reciprocal[i]) >> 16);
        const uint16_t q = uint16_t((uint32_t(high) * div.scale[i]) >> 16);
        out[i] = JCOEF(v < 0 ? -int16_t(q) : int16_t(q));
    }
}

// The libjpeg settings of a generation, identical in every instance made for it.
void setEncoderParameters(jpeg_compress_struct& c, const JpegFrame& p, int quality) {
    c.image_width = JDIMENSION(p.width);
    c.image_height = JDIMENSION(p.height);
    c.input_components = 3;
    c.in_color_space = JCS_RGB;
    jpeg_set_defaults(&c);
    if (p.grayscale) jpeg_set_colorspace(&c, JCS_GRAYSCALE);
    jpeg_set_quality(&c, std::clamp(quality, 1, 100), TRUE);
}

// A picture's worth of something per block, in huge pages: a 4K photo's
// megabytes in 4 KiB pages cost a page fault each, in every generation of a
// knob drag. A big one is mapped, so only the pages written take memory.
template <class T>
struct BigArray {
    T* data = nullptr;
    size_t count = 0;
    BigArray() = default;
    explicit BigArray(size_t n) : data(static_cast<T*>(allocateBlock(n * sizeof(T)))), count(n) {
        if (!data) throw std::bad_alloc();
    }
    BigArray(BigArray&& o) noexcept : data(std::exchange(o.data, nullptr)), count(o.count) {}
    BigArray& operator=(BigArray&& o) noexcept {
        std::swap(data, o.data), std::swap(count, o.count);
        return *this;
    }
    ~BigArray() {
        if (data) freeBlock(data, count * sizeof(T));
    }
    T* get() const { return data; }
};

// Every value of a block takes two bytes at most.
constexpr size_t kMostValueBytes = 63 * 2;

// A plane's quantised coefficients for our progressive coder: every block's
// DC, and where its AC ones that are not zero are (SparseBlocks).
struct SparsePlane {
    BigArray<int16_t> dc;
    BigArray<uint64_t> mask;
    BigArray<uint32_t> start;
    explicit SparsePlane(size_t blocks) : dc(blocks), mask(blocks), start(blocks) {}
};

// Holds the quantised coefficients: for a baseline file in libjpeg's own
// arrays, which its encoder reads; for a progressive one sparse, as our
// coder reads them.

struct CoefficientHolder {
    jpeg_compress_struct cinfo{};
    JpegError err{};
    JpegFrame frame;
    int quality = 80;
    std::vector<jvirt_barray_ptr> arrays;
    std::vector<JBLOCKARRAY> rows;
    // Progressive: per plane, blocks row by row; every one is written by the
    // quantisation, so nothing clears them first.
    std::vector<SparsePlane> sparse;
    // Every plane's values, handed out a row at a time. Its room is the most
    // the blocks could take; only what is written takes memory, in one run of
    // huge pages for all the planes.
    BigArray<uint8_t> values;
    std::atomic<size_t> valuesUsed{0};
    std::vector<Divisors> divisors;
    jpeg_scan_info script[64]{};
    int scans = 0;
    bool progressive = false;
    bool created = false;
    ~CoefficientHolder() {
        if (created) jpeg_destroy_compress(&cinfo);
    }
};

void setUpHolder(CoefficientHolder& h) {
    if (setjmp(h.err.jump)) {
        if (h.err.mgr.msg_code == JERR_OUT_OF_MEMORY) throw PictureMemoryError(kEncodeMemoryText);
        throw PictureError(kJpegEncodeFailedText);
    }
    h.cinfo.err = &h.err.mgr;
    initError(h.err);
    jpeg_create_compress(&h.cinfo);
    h.created = true;
    setEncoderParameters(h.cinfo, h.frame, h.quality);
    if (h.cinfo.num_components != h.frame.planes) throw PictureError(kJpegEncodeFailedText);
    if (h.progressive) {
        jpeg_simple_progression(&h.cinfo);
        if (h.cinfo.num_scans > 64) throw PictureError(kJpegEncodeFailedText);
        h.scans = h.cinfo.num_scans;
        std::copy(h.cinfo.scan_info, h.cinfo.scan_info + h.scans, h.script);
    }
    for (int ci = 0; ci < h.cinfo.num_components; ++ci) {
        const jpeg_component_info& comp = h.cinfo.comp_info[ci];
        const int blocksWide = h.frame.blocksWide[size_t(ci)], blocksHigh = h.frame.blocksHigh[size_t(ci)];
        const JQUANT_TBL* table = h.cinfo.quant_tbl_ptrs[comp.quant_tbl_no];
        h.divisors.push_back(divisorsFor(*table));
        if (h.progressive) continue;
        const auto roundUp = [](int n, int m) { return JDIMENSION((n + m - 1) / m * m); };
        const JDIMENSION rowsTotal = roundUp(blocksHigh, comp.v_samp_factor);
        h.arrays.push_back((*h.cinfo.mem->request_virt_barray)(reinterpret_cast<j_common_ptr>(&h.cinfo), JPOOL_IMAGE,
                                                               FALSE, roundUp(blocksWide, comp.h_samp_factor),
                                                               rowsTotal, rowsTotal));
    }
    if (h.progressive) return;
    (*h.cinfo.mem->realize_virt_arrays)(reinterpret_cast<j_common_ptr>(&h.cinfo));
    for (int ci = 0; ci < h.cinfo.num_components; ++ci) {
        const int blocksHigh = h.frame.blocksHigh[size_t(ci)];
        const JDIMENSION rowsTotal = JDIMENSION((blocksHigh + h.cinfo.comp_info[ci].v_samp_factor - 1) /
                                                h.cinfo.comp_info[ci].v_samp_factor * h.cinfo.comp_info[ci].v_samp_factor);
        h.rows.push_back((*h.cinfo.mem->access_virt_barray)(reinterpret_cast<j_common_ptr>(&h.cinfo), h.arrays[size_t(ci)],
                                                            0, rowsTotal, TRUE));
    }
}

// What an encode leaves for the next while a JpegEncoderHold lives.
struct EncoderLeftovers {
    std::vector<SparsePlane> sparse;
    BigArray<uint8_t> values;
    std::unique_ptr<ProgressiveWorkspace> coder;
};

std::mutex leftoversMutex;
int encoderHolds = 0;
EncoderLeftovers leftovers;
size_t heldFileSize = 0;

size_t heldSizeGuess() {
    std::lock_guard lock(leftoversMutex);
    // A little over, so a slightly larger file needs no second allocation,
    // and under the room that fitToSize would give back.
    return heldFileSize ? heldFileSize + heldFileSize / 16 + 65536 : 0;
}

void noteHeldSize(size_t bytes) {
    std::lock_guard lock(leftoversMutex);
    if (encoderHolds > 0) heldFileSize = bytes;
}

// The leftovers, for one encode at a time: another encode meanwhile gets none.
EncoderLeftovers takeLeftovers() {
    std::lock_guard lock(leftoversMutex);
    if (encoderHolds == 0) return {};
    EncoderLeftovers taken = std::move(leftovers);
    leftovers = {};
    if (!taken.coder) taken.coder = std::make_unique<ProgressiveWorkspace>();
    return taken;
}

void giveBackLeftovers(EncoderLeftovers&& mine) {
    std::lock_guard lock(leftoversMutex);
    if (encoderHolds > 0 && !leftovers.coder) leftovers = std::move(mine);
}

void holdCoefficients(CoefficientHolder& h, EncoderLeftovers* reuse = nullptr) {
    setUpHolder(h);
    if (!h.progressive) return;
    try {
        size_t mostValues = 0;
        for (size_t c = 0; c < size_t(h.frame.planes); ++c)
            mostValues += size_t(h.frame.blocksWide[c]) * size_t(h.frame.blocksHigh[c]) * kMostValueBytes;
        // Where a block's values start is 32 bits.
        if (mostValues > UINT32_MAX) throw PictureMemoryError(kEncodeMemoryText);
        if (reuse && reuse->values.count == mostValues) h.values = std::move(reuse->values);
        else h.values = BigArray<uint8_t>(mostValues);
        for (size_t c = 0; c < size_t(h.frame.planes); ++c) {
            const size_t blocks = size_t(h.frame.blocksWide[c]) * size_t(h.frame.blocksHigh[c]);
            // A drag's blocks are the same size every time: its own again.
            if (reuse && c < reuse->sparse.size() && reuse->sparse[c].dc.count == blocks) {
                h.sparse.push_back(std::move(reuse->sparse[c]));
                continue;
            }
            h.sparse.emplace_back(blocks);
        }
        if (reuse) reuse->sparse.clear();
    } catch (const std::bad_alloc&) {
        throw PictureMemoryError(kEncodeMemoryText);
    }
}

// The values of a row of blocks on their way to the plane.
struct RowValues {
    std::unique_ptr<uint8_t[]> data;
    size_t size = 0, capacity = 0;
    void startRow(size_t most) {
        if (most > capacity) data.reset(new uint8_t[most]), capacity = most;
        size = 0;
    }
};

// A block's bits in natural order to zigzag order, a byte at a time.
struct ZigzagBits {
    uint64_t ofByte[8][256]{};
    constexpr ZigzagBits() {
        for (int j = 0; j < 8; ++j)
            for (int b = 0; b < 256; ++b)
                for (int t = 0; t < 8; ++t)
                    if (b >> t & 1) ofByte[j][b] |= uint64_t(1) << kJpegZigzagOf[8 * j + t];
    }
    uint64_t operator()(uint64_t natural) const {
        uint64_t z = 0;
        for (int j = 0; j < 8; ++j) z |= ofByte[j][(natural >> (8 * j)) & 0xFF];
        return z;
    }
};
constexpr ZigzagBits kZigzagBits{};

// A block's AC coefficients, the nonzero ones appended in zigzag order to
// out at size (one byte each, or two when one needs them); returns the
// block's mask (SparseBlocks). natural[0], the DC, is cleared.
TAVORN_WIDE_VECTORS uint64_t sparseValues(JCOEF* __restrict natural, uint8_t* __restrict out, size_t& size) {
    alignas(32) uint8_t flags[64], wideFlags[64];
    natural[0] = 0; // held apart
    // Flags a coefficient at a time, then gathered a word at a time: the
    // loops vectorise where a reduction would not.
    for (int k = 0; k < 64; ++k) {
        flags[k] = uint8_t(natural[k] != 0);
        wideFlags[k] = uint8_t(uint16_t(natural[k] + 128) > 255);
    }
    uint64_t bits = 0, anyWide = 0;
    for (int i = 0; i < 8; ++i) {
        uint64_t w, v;
        std::memcpy(&w, flags + 8 * i, 8);
        std::memcpy(&v, wideFlags + 8 * i, 8);
        bits |= ((w * 0x0102040810204080ull) >> 56) << (8 * i);
        anyWide |= v;
    }
    const bool wide = anyWide != 0;
    const uint64_t mask = kZigzagBits(bits);
    uint8_t* o = out;
    if (wide)
        for (uint64_t left = mask; left; left &= left - 1, o += 2)
            std::memcpy(o, &natural[kJpegNaturalOrder[__builtin_ctzll(left)]], 2);
    else
        for (uint64_t left = mask; left; left &= left - 1) *o++ = uint8_t(natural[kJpegNaturalOrder[__builtin_ctzll(left)]]);
    size += size_t(o - out);
    return mask | (wide ? kWideBlock : 0);
}

// One libjpeg encoder over the holder's coefficients.
struct CoefficientWriter {
    jpeg_compress_struct cinfo{};
    JpegError err{};
    Bytes out;
    BytesDestination dest{{}, &out};
    const CoefficientHolder* holder = nullptr;
    bool created = false;
    ~CoefficientWriter() {
        if (created) jpeg_destroy_compress(&cinfo);
    }
};

void writeCoefficients(CoefficientWriter& w) {
    if (setjmp(w.err.jump)) {
        if (w.err.mgr.msg_code == JERR_OUT_OF_MEMORY) throw PictureMemoryError(kEncodeMemoryText);
        throw PictureError(kJpegEncodeFailedText);
    }
    w.cinfo.err = &w.err.mgr;
    initError(w.err);
    jpeg_create_compress(&w.cinfo);
    w.created = true;
    w.dest.mgr.init_destination = destinationInit;
    w.dest.mgr.empty_output_buffer = destinationGrow;
    w.dest.mgr.term_destination = destinationTerm;
    w.cinfo.dest = &w.dest.mgr;
    setEncoderParameters(w.cinfo, w.holder->frame, w.holder->quality);
    jpeg_write_coefficients(&w.cinfo, const_cast<jvirt_barray_ptr*>(w.holder->arrays.data()));
    jpeg_finish_compress(&w.cinfo);
}

// The file up to its first scan, as libjpeg's write_file_header and
// write_frame_header put it: SOI, JFIF APP0, each quantisation table once, SOF2.
void putFrameHeader(const jpeg_compress_struct& c, const JpegFrame& f, Bytes& out) {
    if (c.write_Adobe_marker || c.data_precision != 8) throw PictureError(kJpegEncodeFailedText);
    const auto byte = [&](int v) { out.push_back(uint8_t(v)); };
    const auto twoBytes = [&](int v) { byte(v >> 8), byte(v); };
    byte(0xFF), byte(0xD8);
    if (c.write_JFIF_header) {
        byte(0xFF), byte(0xE0), twoBytes(16);
        for (const char ch : {'J', 'F', 'I', 'F', '\0'}) byte(ch);
        byte(c.JFIF_major_version), byte(c.JFIF_minor_version), byte(c.density_unit);
        twoBytes(c.X_density), twoBytes(c.Y_density);
        byte(0), byte(0); // no thumbnail
    }
    std::array<bool, NUM_QUANT_TBLS> sent{};
    for (int ci = 0; ci < c.num_components; ++ci) {
        const int index = c.comp_info[ci].quant_tbl_no;
        const JQUANT_TBL* table = c.quant_tbl_ptrs[index];
        if (!table) throw PictureError(kJpegEncodeFailedText);
        if (sent[size_t(index)]) continue;
        sent[size_t(index)] = true;
        bool wide = false;
        for (const UINT16 q : table->quantval) wide = wide || q > 255;
        byte(0xFF), byte(0xDB), twoBytes(wide ? 64 * 2 + 1 + 2 : 64 + 1 + 2);
        byte(index + (wide ? 0x10 : 0));
        for (int i = 0; i < 64; ++i) {
            const unsigned q = table->quantval[kJpegNaturalOrder[i]];
            if (wide) byte(int(q >> 8));
            byte(int(q & 0xFF));
        }
    }
    byte(0xFF), byte(0xC2), twoBytes(3 * c.num_components + 2 + 5 + 1);
    byte(8), twoBytes(f.height), twoBytes(f.width), byte(c.num_components);
    for (int ci = 0; ci < c.num_components; ++ci) {
        const jpeg_component_info& comp = c.comp_info[ci];
        byte(comp.component_id), byte((comp.h_samp_factor << 4) + comp.v_samp_factor), byte(comp.quant_tbl_no);
    }
}

// The quantised coefficients, held, written: a baseline file by libjpeg in
// one go; a progressive one by our own coder, each scan's blocks in bands on
// every core.
// With a sink, a progressive file's bytes go to it as they are made and the
// Bytes returned are empty; any other file is made whole, then sent.
Bytes writeHeld(CoefficientHolder& holder, const JpegOptions& opt, EncoderLeftovers* reuse = nullptr,
                const ByteSink* sink = nullptr) {
    if (!opt.progressive) {
        CoefficientWriter w;
        w.holder = &holder;
        writeCoefficients(w);
        if (!sink) return std::move(w.out);
        (*sink)(w.out);
        return {};
    }
    const jpeg_compress_struct& c = holder.cinfo;
    std::vector<ProgressiveComponent> components(size_t(c.num_components));
    int maxH = 1, maxV = 1;
    for (int ci = 0; ci < c.num_components; ++ci) {
        const jpeg_component_info& comp = c.comp_info[ci];
        ProgressiveComponent& pc = components[size_t(ci)];
        pc.id = comp.component_id;
        pc.hSamp = comp.h_samp_factor, pc.vSamp = comp.v_samp_factor;
        pc.dcTable = comp.dc_tbl_no, pc.acTable = comp.ac_tbl_no;
        pc.blocksWide = holder.frame.blocksWide[size_t(ci)], pc.blocksHigh = holder.frame.blocksHigh[size_t(ci)];
        const SparsePlane& plane = holder.sparse[size_t(ci)];
        pc.ac = {plane.mask.get(), plane.start.get(), holder.values.get()};
        pc.dc = plane.dc.get();
        maxH = std::max(maxH, pc.hSamp), maxV = std::max(maxV, pc.vSamp);
    }
    std::vector<ProgressiveScan> scans(size_t(holder.scans));
    for (size_t i = 0; i < scans.size(); ++i) {
        const jpeg_scan_info& s = holder.script[i];
        ProgressiveScan& p = scans[i];
        p.components = s.comps_in_scan;
        for (int k = 0; k < s.comps_in_scan; ++k) p.component[size_t(k)] = s.component_index[k];
        p.ss = s.Ss, p.se = s.Se, p.ah = s.Ah, p.al = s.Al;
    }
    // Without a guess from the last file, room for one as large as the raw
    // picture, reserved but untouched: a file growing by copies would be held
    // twice. Pages are only taken as the coder writes them; the rest goes back.
    // Sent to a sink, the file is only a buffer of a few hundred kilobytes.
    Bytes out;
    const size_t guess = heldSizeGuess();
    if (sink) out.reserve(kBigBlock);
    else out.reserve(guess ? guess : size_t(holder.frame.width) * size_t(holder.frame.height) * size_t(c.num_components) + 65536);
    putFrameHeader(c, holder.frame, out);
    try {
        writeProgressiveScans(components, scans, (holder.frame.width + 8 * maxH - 1) / (8 * maxH),
                              (holder.frame.height + 8 * maxV - 1) / (8 * maxV), out, reuse ? reuse->coder.get() : nullptr,
                              sink);
    } catch (const std::bad_alloc&) {
        throw PictureMemoryError(kEncodeMemoryText);
    }
    out.push_back(0xFF);
    out.push_back(0xD9);
    if (sink) {
        (*sink)(out);
        return {};
    }
    noteHeldSize(out.size());
    fitToSize(out);
    return out;
}

void quantiseInto(CoefficientHolder& holder, int plane, int bx, int by, const int16_t* block) {
    if (!holder.progressive) {
        quantiseBlock(block, holder.rows[size_t(plane)][by][bx], holder.divisors[size_t(plane)]);
        return;
    }
    JCOEF natural[64];
    quantiseBlock(block, natural, holder.divisors[size_t(plane)]);
    const int blocksWide = holder.frame.blocksWide[size_t(plane)];
    const size_t index = size_t(by) * size_t(blocksWide) + size_t(bx);
    SparsePlane& p = holder.sparse[size_t(plane)];
    p.dc.get()[index] = natural[0];
    // A row's values are gathered on this thread, then go to the plane's
    // room in one piece: rows finish in any order, so each block notes where.
    thread_local RowValues row;
    if (bx == 0) row.startRow(size_t(blocksWide) * kMostValueBytes);
    p.start.get()[index] = uint32_t(row.size);
    p.mask.get()[index] = sparseValues(natural, row.data.get() + row.size, row.size);
    if (bx + 1 < blocksWide) return;
    const size_t base = holder.valuesUsed.fetch_add(row.size);
    if (base + row.size > holder.values.count) throw PictureError(kJpegEncodeFailedText);
    std::memcpy(holder.values.get() + base, row.data.get(), row.size);
    uint32_t* starts = p.start.get() + size_t(by) * size_t(blocksWide);
    for (int x = 0; x < blocksWide; ++x) starts[x] += uint32_t(base);
}

// A block in zigzag order again, for the few that are read whole.
void denseBlock(const CoefficientHolder& h, int plane, size_t index, int16_t z[64]) {
    const SparsePlane& p = h.sparse[size_t(plane)];
    std::fill(z, z + 64, int16_t(0));
    z[0] = p.dc.get()[index];
    const uint64_t m = p.mask.get()[index];
    const uint8_t* v = h.values.get() + p.start.get()[index];
    int rank = 0;
    for (uint64_t left = m & ~kWideBlock; left; left &= left - 1, ++rank) {
        int16_t c;
        if (m & kWideBlock) std::memcpy(&c, v + 2 * rank, 2);
        else c = int8_t(v[rank]);
        z[__builtin_ctzll(left)] = c;
    }
}


// What libjpeg's 1/8 decoding shows of the held coefficients, sample for
// sample: luma from each block's DC (its 1x1 IDCT), chroma of a 4:2:0 file
// from the 2x2 IDCT it uses instead of upsampling, then its YCbCr tables.
struct EighthScale {
    // libjpeg's range limit after an IDCT: wraps past two bits wider than a sample.
    static uint8_t limit(int v) {
        const int x = v & 1023;
        return x < 128 ? uint8_t(x + 128) : x < 512 ? 255 : x < 896 ? 0 : uint8_t(x - 896);
    }
    static int descale(int64_t x, int n) { return int((x + (int64_t(1) << (n - 1))) >> n); }

    static uint8_t luma(int dc, int q) { return limit(descale(int64_t(dc) * q, 3)); }

    // z: the block in zigzag order; q: its table in natural order. out: 2x2, row by row.
    static void chroma(const int16_t* z, const UINT16* q, uint8_t out[4]) {
        constexpr int kConstBits = 13, kPass1Bits = 2;
        constexpr int64_t c7 = 5906, c5 = 6967, c3 = 10426, c1 = 29692;
        static constexpr int kUsed[5] = {0, 1, 3, 5, 7};
        const auto at = [&](int row, int col) { return int(z[kJpegZigzagOf[row * 8 + col]]) * int(q[row * 8 + col]); };
        int ws[2][8] = {};
        for (const int col : kUsed) {
            if (at(1, col) == 0 && at(3, col) == 0 && at(5, col) == 0 && at(7, col) == 0) {
                ws[0][col] = ws[1][col] = at(0, col) * (1 << kPass1Bits);
                continue;
            }
            const int64_t even = int64_t(at(0, col)) << (kConstBits + 2);
            const int64_t odd = -c7 * at(7, col) + c5 * at(5, col) - c3 * at(3, col) + c1 * at(1, col);
            ws[0][col] = descale(even + odd, kConstBits - kPass1Bits + 2);
            ws[1][col] = descale(even - odd, kConstBits - kPass1Bits + 2);
        }
        for (int row = 0; row < 2; ++row) {
            const int* w = ws[row];
            if (w[1] == 0 && w[3] == 0 && w[5] == 0 && w[7] == 0) {
                out[2 * row] = out[2 * row + 1] = limit(descale(w[0], kPass1Bits + 3));
                continue;
            }
            const int64_t even = int64_t(w[0]) << (kConstBits + 2);
            const int64_t odd = -c7 * w[7] + c5 * w[5] - c3 * w[3] + c1 * w[1];
            out[2 * row] = limit(descale(even + odd, kConstBits + kPass1Bits + 3 + 2));
            out[2 * row + 1] = limit(descale(even - odd, kConstBits + kPass1Bits + 3 + 2));
        }
    }
};

// jdcolor.c's tables: 16 fraction bits, rounded as it rounds them.
struct YccTables {
    int crR[256], cbB[256], crG[256], cbG[256];
    YccTables() {
        const auto fix = [](double x) { return int64_t(x * 65536 + 0.5); };
        for (int i = 0; i < 256; ++i) {
            const int64_t x = i - 128;
            crR[i] = int((fix(1.40200) * x + 32768) >> 16);
            cbB[i] = int((fix(1.77200) * x + 32768) >> 16);
            crG[i] = int(-fix(0.71414) * x);
            cbG[i] = int(-fix(0.34414) * x + 32768);
        }
    }
};

uint8_t clampSample(int v) { return uint8_t(std::clamp(v, 0, 255)); }

Bitmap eighthScaleView(const CoefficientHolder& h) {
    const JpegFrame& f = h.frame;
    const int w = (f.width + 7) / 8, ht = (f.height + 7) / 8;
    Bitmap out(w, ht, 24);
    const jpeg_compress_struct& c = h.cinfo;
    const UINT16* qy = c.quant_tbl_ptrs[c.comp_info[0].quant_tbl_no]->quantval;
    const int16_t* dcY = h.sparse[0].dc.get();
    if (f.planes == 1) {
        for (int y = 0; y < ht; ++y) {
            uint8_t* o = out.row(y);
            for (int x = 0; x < w; ++x) o[3 * x] = o[3 * x + 1] = o[3 * x + 2] = EighthScale::luma(dcY[size_t(y) * size_t(w) + size_t(x)], qy[0]);
        }
        return out;
    }
    static const YccTables t;
    const UINT16* qc[2] = {c.quant_tbl_ptrs[c.comp_info[1].quant_tbl_no]->quantval,
                           c.quant_tbl_ptrs[c.comp_info[2].quant_tbl_no]->quantval};
    const int cw = f.blocksWide[1];
    std::vector<uint8_t> chroma[2];
    for (auto& plane : chroma) plane.resize(size_t(cw) * 2 * 2);
    for (int by = 0; by * 2 < ht; ++by) {
        for (int p = 0; p < 2; ++p)
            for (int bx = 0; bx < cw; ++bx) {
                uint8_t s[4];
                int16_t z[64];
                denseBlock(h, p + 1, size_t(by) * size_t(cw) + size_t(bx), z);
                EighthScale::chroma(z, qc[p], s);
                uint8_t* row0 = chroma[p].data() + 2 * bx;
                row0[0] = s[0], row0[1] = s[1], row0[2 * cw] = s[2], row0[2 * cw + 1] = s[3];
            }
        for (int dy = 0; dy < 2 && by * 2 + dy < ht; ++dy) {
            const int y = by * 2 + dy;
            uint8_t* o = out.row(y);
            const uint8_t* cb = chroma[0].data() + size_t(dy) * 2 * size_t(cw);
            const uint8_t* cr = chroma[1].data() + size_t(dy) * 2 * size_t(cw);
            for (int x = 0; x < w; ++x) {
                const int yy = EighthScale::luma(dcY[size_t(y) * size_t(w) + size_t(x)], qy[0]);
                o[3 * x] = clampSample(yy + t.crR[cr[x]]);
                o[3 * x + 1] = clampSample(yy + ((t.cbG[cb[x]] + t.crG[cr[x]]) >> 16));
                o[3 * x + 2] = clampSample(yy + t.cbB[cb[x]]);
            }
        }
    }
    return out;
}

} // namespace

Bytes encodeJpeg(const JpegPrepared& prepared, const JpegOptions& opt) {
    if (prepared.planes.empty()) throw PictureError(kNothingToWriteText);
    CoefficientHolder holder;
    holder.frame = frameFor(prepared.width, prepared.height, prepared.grayscale);
    holder.quality = opt.quality;
    holder.progressive = opt.progressive;
    holdCoefficients(holder);
    // Quantisation by rows of blocks, every plane's rows one job list.
    std::vector<std::pair<int, int>> rowJobs;
    for (size_t c = 0; c < prepared.planes.size(); ++c)
        for (int by = 0; by < prepared.planes[c].blocksHigh; ++by) rowJobs.emplace_back(int(c), by);
    parallelFor(rowJobs.size(), hardwareThreads(), [&](size_t j) {
        const auto [c, by] = rowJobs[j];
        const auto& pl = prepared.planes[size_t(c)];
        const int16_t* in = pl.dct.data() + size_t(by) * pl.blocksWide * 64;
        for (int bx = 0; bx < pl.blocksWide; ++bx) quantiseInto(holder, c, bx, by, in + bx * 64);
    });
    return writeHeld(holder, opt);
}

namespace {

// A baseline file in one go is quicker through libjpeg's own SIMD pipeline;
// a progressive one gains from its scans coded in bands on every core.
bool encodesInBands(const JpegOptions& opt) { return opt.progressive && hardwareThreads() >= 2; }

// The progressive file in bands, and when eighthView is given, the file as
// libjpeg decodes it at 1/8.
Bytes encodeInBands(const Bitmap& bmp, const JpegOptions& opt, Bitmap* eighthView, const ByteSink* sink = nullptr) {
    const bool direct = bmp.bpp() == 24 || bmp.bpp() == 32;
    Bitmap converted;
    if (!direct) converted = bmp.toRgb24();
    const Bitmap& src = direct ? bmp : converted;
    CoefficientHolder holder;
    holder.frame = frameFor(src.width(), src.height(), opt.grayscale);
    holder.quality = opt.quality;
    holder.progressive = true;
    EncoderLeftovers reuse = takeLeftovers();
    holdCoefficients(holder, &reuse);
    // Straight into libjpeg's arrays: the unquantised coefficients are never held whole.
    transformBands(src, holder.frame,
                   [&](int plane, int bx, int by, const int16_t* block) { quantiseInto(holder, plane, bx, by, block); });
    Bytes file = writeHeld(holder, opt, &reuse, sink);
    if (eighthView) *eighthView = eighthScaleView(holder);
    if (reuse.coder) {
        reuse.sparse = std::move(holder.sparse);
        reuse.values = std::move(holder.values);
        giveBackLeftovers(std::move(reuse));
    }
    return file;
}

} // namespace

JpegEncoderHold::JpegEncoderHold() {
    std::lock_guard lock(leftoversMutex);
    ++encoderHolds;
}

JpegEncoderHold::~JpegEncoderHold() {
    EncoderLeftovers gone;
    {
        std::lock_guard lock(leftoversMutex);
        if (--encoderHolds == 0) gone = std::move(leftovers), leftovers = {}, heldFileSize = 0;
    }
}

Bytes encodeJpeg(const Bitmap& bmp, const JpegOptions& opt) {
    if (bmp.empty()) throw PictureError(kNothingToWriteText);
    return encodesInBands(opt) ? encodeInBands(bmp, opt, nullptr) : encodeJpegSerial(bmp, opt);
}

EncodedJpegForBox encodeJpegForBox(const Bitmap& bmp, const JpegOptions& opt, int boxWidth, int boxHeight,
                                   const ByteSink& sink) {
    if (bmp.empty()) throw PictureError(kNothingToWriteText);
    EncodedJpegForBox r;
    // At 1/8 the view needs no decoding: libjpeg would allocate and clear
    // the whole picture's coefficients just to read their DCs back.
    if (encodesInBands(opt) && eighthsFor(bmp.width(), bmp.height(), std::max(1, boxWidth), std::max(1, boxHeight)) == 1) {
        const ByteSink counted = [&](ByteView bytes) {
            sink(bytes);
            r.fileSize += int64_t(bytes.size());
        };
        r.file = encodeInBands(bmp, opt, &r.view.bitmap, sink ? &counted : nullptr);
        if (!sink) r.fileSize = int64_t(r.file.size());
        r.view.width = bmp.width(), r.view.height = bmp.height();
        r.view.eighths = 1;
        return r;
    }
    r.file = encodeJpeg(bmp, opt);
    r.fileSize = int64_t(r.file.size());
    r.view = decodeJpegForBox(r.file, boxWidth, boxHeight);
    if (sink) {
        sink(r.file);
        r.file = Bytes();
    }
    return r;
}

} // namespace tavorn
