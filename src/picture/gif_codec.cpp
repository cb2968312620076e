// GIF through giflib (reading, and LZW writing); pictures of more than 256
// colours go through the popularity reduction (colour_reduction.h) first.
//
// Decisions kept here:
// - Reading: frame 0 is composed on the logical screen, which is the picture's
//   size: the frame is clipped to it, so a frame placed far away cannot make a
//   huge picture. A 0 x 0 screen takes the frame's own size (its offset is
//   ignored then). The frame's own colour table wins over
//   the global one; pixels outside the frame take the frame's transparent index
//   when it has one, else the screen's background index. A pixel index past
//   the colour table is refused as a broken file. A file without any colour
//   table gets a grey ramp. Later frames are counted, not decoded.
#include "picture/codecs.h"
#include "picture/colour_reduction.h"
#include "picture/palette.h"
#include "picture/parallel_for.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <string>

#include <gif_lib.h>

namespace tavorn {

namespace {

constexpr const char* kNoSignatureText = "Arquivo GIF inválido: assinatura ausente";

struct ReadState {
    ByteView data;
    size_t pos = 0;
};

int readFromMemory(GifFileType* gif, GifByteType* out, int length) {
    auto* s = static_cast<ReadState*>(gif->UserData);
    size_t n = std::min(size_t(length < 0 ? 0 : length), s->data.size() - s->pos);
    std::memcpy(out, s->data.data() + s->pos, n);
    s->pos += n;
    return int(n);
}

int writeToMemory(GifFileType* gif, const GifByteType* in, int length) {
    auto* out = static_cast<Bytes*>(gif->UserData);
    try {
        out->insert(out->end(), in, in + length);
    } catch (const std::bad_alloc&) {
        return 0; // giflib reports the short write as a failure
    }
    return length;
}

std::string gifReadMessage(int code) {
    switch (code) {
    case D_GIF_ERR_NOT_GIF_FILE: return kNoSignatureText;
    case D_GIF_ERR_READ_FAILED: return "Arquivo GIF truncado";
    case D_GIF_ERR_NOT_ENOUGH_MEM: return "Memória insuficiente para a imagem GIF";
    case D_GIF_ERR_WRONG_RECORD: return "Arquivo GIF inválido: bloco desconhecido";
    case D_GIF_ERR_DATA_TOO_BIG:
    case D_GIF_ERR_IMAGE_DEFECT:
    case D_GIF_ERR_EOF_TOO_SOON: return "Arquivo GIF inválido: dados da imagem corrompidos";
    default: return "Arquivo GIF inválido";
    }
}

struct GifReader {
    GifFileType* gif = nullptr;
    ~GifReader() {
        int e = 0;
        if (gif) DGifCloseFile(gif, &e);
    }
    [[noreturn]] void fail() const {
        const int code = gif ? gif->Error : 0;
        if (code == D_GIF_ERR_NOT_ENOUGH_MEM) throw PictureMemoryError(gifReadMessage(code));
        throw PictureError(gifReadMessage(code));
    }
};

// Skips the sub-blocks of an extension or an image's LZW data.
void skipExtension(GifReader& r, GifByteType* block) {
    while (block) {
        if (DGifGetExtensionNext(r.gif, &block) == GIF_ERROR) r.fail();
    }
}

} // namespace

GifDecoded decodeGif(ByteView data) {
    if (data.size() < 6 || (std::memcmp(data.data(), "GIF87a", 6) != 0 && std::memcmp(data.data(), "GIF89a", 6) != 0))
        throw PictureError(kNoSignatureText);
    ReadState state{data, 0};
    GifReader r;
    int err = 0;
    r.gif = DGifOpen(&state, readFromMemory, &err);
    if (!r.gif && err == D_GIF_ERR_NOT_ENOUGH_MEM) throw PictureMemoryError(gifReadMessage(err));
    if (!r.gif) throw PictureError(gifReadMessage(err));

    GifDecoded out;
    std::optional<int> pendingTransparent; // from the control extension before frame 0
    bool haveFrame0 = false;
    for (;;) {
        GifRecordType type;
        if (DGifGetRecordType(r.gif, &type) == GIF_ERROR) r.fail();
        if (type == TERMINATE_RECORD_TYPE) break;
        if (type == EXTENSION_RECORD_TYPE) {
            int code = 0;
            GifByteType* block = nullptr;
            if (DGifGetExtension(r.gif, &code, &block) == GIF_ERROR) r.fail();
            if (!haveFrame0 && code == GRAPHICS_EXT_FUNC_CODE && block && block[0] >= 4) {
                GraphicsControlBlock gcb;
                if (DGifExtensionToGCB(block[0], block + 1, &gcb) == GIF_OK && gcb.TransparentColor >= 0)
                    pendingTransparent = gcb.TransparentColor;
                else
                    pendingTransparent.reset();
            }
            skipExtension(r, block);
            continue;
        }
        if (type != IMAGE_DESC_RECORD_TYPE) r.fail();
        if (DGifGetImageDesc(r.gif) == GIF_ERROR) r.fail();
        ++out.frameCount;
        const GifImageDesc& d = r.gif->Image;
        if (haveFrame0) {
            int codeSize = 0;
            GifByteType* block = nullptr;
            if (DGifGetCode(r.gif, &codeSize, &block) == GIF_ERROR) r.fail();
            while (block)
                if (DGifGetCodeNext(r.gif, &block) == GIF_ERROR) r.fail();
            continue;
        }
        haveFrame0 = true;
        if (d.Width <= 0 || d.Height <= 0) throw PictureError("Arquivo GIF inválido: quadro sem pixels");
        checkDimensions(d.Width, d.Height);
        const bool noScreen = r.gif->SWidth <= 0 || r.gif->SHeight <= 0;
        const int64_t screenW = noScreen ? d.Width : r.gif->SWidth;
        const int64_t screenH = noScreen ? d.Height : r.gif->SHeight;
        checkDimensions(screenW, screenH);
        const int left = noScreen ? 0 : d.Left, top = noScreen ? 0 : d.Top;
        // The part of the frame that lies on the screen; the rest is decoded and dropped.
        const int keepW = int(std::clamp<int64_t>(screenW - left, 0, d.Width));
        const int keepH = int(std::clamp<int64_t>(screenH - top, 0, d.Height));

        const ColorMapObject* map = d.ColorMap ? d.ColorMap : r.gif->SColorMap;
        Bitmap bmp(int(screenW), int(screenH), 8);
        if (map) {
            bmp.palette().resize(size_t(map->ColorCount));
            for (int i = 0; i < map->ColorCount; ++i)
                bmp.palette()[size_t(i)] = Rgb{map->Colors[i].Red, map->Colors[i].Green, map->Colors[i].Blue};
        }
        const int colours = int(bmp.palette().size());
        if (pendingTransparent && *pendingTransparent < colours) out.transparentIndex = pendingTransparent;
        int fill = out.transparentIndex ? *out.transparentIndex : r.gif->SBackGroundColor;
        if (fill >= colours) fill = 0;
        std::memset(bmp.data(), fill, bmp.byteCount());

        std::vector<GifPixelType> line(size_t(d.Width));
        auto readRow = [&](int y) {
            if (DGifGetLine(r.gif, line.data(), d.Width) == GIF_ERROR) r.fail();
            for (GifPixelType p : line)
                if (p >= colours) throw PictureError("Arquivo GIF inválido: índice fora da tabela de cores");
            if (y < keepH && keepW > 0) std::memcpy(bmp.row(top + y) + left, line.data(), size_t(keepW));
        };
        if (d.Interlace) {
            static const int start[4] = {0, 4, 2, 1}, step[4] = {8, 8, 4, 2};
            for (int pass = 0; pass < 4; ++pass)
                for (int y = start[pass]; y < d.Height; y += step[pass]) readRow(y);
        } else {
            for (int y = 0; y < d.Height; ++y) readRow(y);
        }
        out.bitmap = std::move(bmp);
    }
    if (!haveFrame0) throw PictureError("Arquivo GIF sem imagens");
    return out;
}

// ---- Writing ----

namespace {

struct GifWriter {
    GifFileType* gif = nullptr;
    ~GifWriter() {
        int e = 0;
        if (gif) EGifCloseFile(gif, &e);
    }
};

struct MapDeleter {
    void operator()(ColorMapObject* m) const { GifFreeMapObject(m); }
};

[[noreturn]] void gifWriteFail(int) {
    throw PictureError("Erro ao gravar o GIF");
}

// giflib's own LZW coder, code for code, with a direct table instead of its
// hash: the same greedy matches, a clear code as the 4,095th code would be
// made, the code width raised as giflib raises it and 255-byte sub-blocks.
// (A small hash table that stays in the first-level cache was tried: its
// probing costs more than the direct table's cache misses.) Pixels are fed
// in any number of pieces, in file order.
class LzwCoder {
public:
    // Appends to `out`, after the code-size byte.
    LzwCoder(int bitsPerPixel, Bytes& out)
        : minBits_(std::max(2, bitsPerPixel)), clear_(1 << minBits_), eoi_(clear_ + 1),
          mask_(uint8_t((1 << bitsPerPixel) - 1)), next_(size_t(kMaxCode) * 256, 0), out_(out) {
        makeRoom(0);
        restart();
        put(clear_);
    }

    void add(const uint8_t* pixels, size_t count) {
        if (count == 0) return;
        makeRoom(count);
        size_t i = 0;
        if (cur_ < 0) cur_ = pixels[i++] & mask_;
        // The state in locals: the byte stores would otherwise make the
        // compiler reload every member after each one.
        int cur = cur_, running = running_, bits = bits_, limit = limit_, made = made_, accBits = accBits_;
        uint64_t acc = acc_;
        uint8_t* w = w_;
        uint16_t* const next = next_.data();
        const uint8_t mask = mask_;
        auto put = [&](int code) { putCode(code, running, acc, accBits, w, bits, limit); };
        for (; i < count; ++i) {
            const int p = pixels[i] & mask;
            const size_t slot = size_t(cur) * 256 + size_t(p);
            if (const int found = next[slot]) {
                cur = found;
                continue;
            }
            put(cur);
            cur = p;
            if (running >= kMaxCode) {
                put(clear_);
                running = eoi_ + 1;
                bits = minBits_ + 1;
                limit = 1 << bits;
                for (int m = 0; m < made; ++m) next[madeSlots_[m]] = 0;
                made = 0;
            } else {
                next[slot] = uint16_t(running++);
                madeSlots_[made++] = uint32_t(slot);
            }
        }
        cur_ = cur, running_ = running, bits_ = bits, limit_ = limit, made_ = made, accBits_ = accBits;
        acc_ = acc;
        w_ = w;
        frame(false);
    }

    // The last codes, through the block terminator.
    void finish() {
        makeRoom(0);
        if (cur_ >= 0) put(cur_);
        put(eoi_);
        while (accBits_ > 0) {
            *w_++ = uint8_t(acc_);
            acc_ >>= 8;
            accBits_ -= 8;
        }
        frame(true);
        out_.push_back(0);
    }

private:
    static constexpr int kMaxCode = 4095;

    // Room in the stream for the codes of `pixels` more pixels (at most 12
    // bits each, a clear code now and then) and the last few.
    void makeRoom(size_t pixels) {
        const size_t used = stream_ ? size_t(w_ - stream_.get()) : 0, need = used + pixels * 2 + 32;
        if (need <= room_) return;
        std::unique_ptr<uint8_t[]> bigger(new uint8_t[need]);
        if (used) std::memcpy(bigger.get(), stream_.get(), used);
        stream_ = std::move(bigger);
        room_ = need;
        w_ = stream_.get() + used;
    }
    // Moves the stream's full 255-byte sub-blocks (and at the end the last,
    // shorter one) to the file, so the stream stays small and in the cache.
    void frame(bool last) {
        uint8_t* s = stream_.get();
        const size_t len = size_t(w_ - s);
        size_t at = 0;
        for (; at + 255 <= len || (last && at < len); at += 255) {
            const size_t n = std::min<size_t>(255, len - at);
            out_.push_back(uint8_t(n));
            out_.insert(out_.end(), s + at, s + at + n);
        }
        at = std::min(at, len);
        std::memmove(s, s + at, len - at);
        w_ = s + (len - at);
    }

    void restart() {
        running_ = eoi_ + 1;
        bits_ = minBits_ + 1;
        limit_ = 1 << bits_;
    }
    // One code at the current width, least significant bit first; the width
    // grows once the next code to be made would not fit.
    static inline __attribute__((always_inline)) void putCode(int code, int running, uint64_t& acc, int& accBits,
                                                              uint8_t*& w, int& bits, int& limit) {
        acc |= uint64_t(code) << accBits;
        accBits += bits;
        if (accBits >= 32) {
            for (int i = 0; i < 4; ++i) *w++ = uint8_t(acc >> (8 * i));
            acc >>= 32;
            accBits -= 32;
        }
        if (running >= limit && code <= kMaxCode) limit = 1 << ++bits;
    }
    void put(int code) { putCode(code, running_, acc_, accBits_, w_, bits_, limit_); }

    const int minBits_, clear_, eoi_;
    const uint8_t mask_;
    int running_ = 0, bits_ = 0, limit_ = 0;
    int cur_ = -1; // the string matched so far; -1 before the first pixel
    // next_[prefix * 256 + pixel]: the code of that string, 0 when not made yet.
    std::vector<uint16_t> next_;
    uint32_t madeSlots_[kMaxCode]; // the slots set since the last clear, to undo them
    int made_ = 0;
    Bytes& out_;
    // The codes as one bit stream, not yet framed into sub-blocks.
    std::unique_ptr<uint8_t[]> stream_;
    size_t room_ = 0;
    uint8_t* w_ = nullptr;
    uint64_t acc_ = 0;
    int accBits_ = 0;
};

// Maps the picture's rows, in file order, in bands on every core, and feeds
// each band to the coder as soon as it and those before it are mapped. The
// coding is serial, so one thread codes, and maps the next free band itself
// whenever the band it needs is still being mapped by another.
void codeWhileMapping(LzwCoder& lzw, const PaletteReduction& reduction, const Bitmap& rgb,
                      const std::vector<int>& order) {
    const size_t w = size_t(rgb.width()), rows = order.size();
    const size_t bandRows = std::clamp<size_t>(65536 / w, 1, rows);
    const size_t bands = (rows + bandRows - 1) / bandRows;
    // Huge pages: a 4K photo's indices in 4 KiB pages cost 2,000 faults.
    PixelBuffer indices(rows * w);
    const std::unique_ptr<std::atomic<int>[]> mapped(new std::atomic<int>[bands]);
    for (size_t b = 0; b < bands; ++b) mapped[b].store(0, std::memory_order_relaxed);
    std::atomic<size_t> nextBand{0};
    std::atomic<bool> coderTaken{false};
    auto rowsOf = [&](size_t b) { return std::min(bandRows, rows - b * bandRows); };
    auto mapBand = [&](size_t b) {
        for (size_t i = b * bandRows; i < b * bandRows + rowsOf(b); ++i)
            reduction.mapRow(rgb.row(order[i]), indices.data() + i * w, int(w));
        mapped[b].store(1, std::memory_order_release);
        mapped[b].notify_all();
    };
    runOnThreads(hardwareThreads(), [&] {
        if (!coderTaken.exchange(true)) {
            for (size_t b = 0; b < bands; ++b) {
                while (mapped[b].load(std::memory_order_acquire) == 0) {
                    const size_t free = nextBand.fetch_add(1);
                    if (free < bands) mapBand(free);
                    else mapped[b].wait(0, std::memory_order_acquire);
                }
                lzw.add(indices.data() + b * bandRows * w, rowsOf(b) * w);
            }
            return;
        }
        for (size_t free; (free = nextBand.fetch_add(1)) < bands;) mapBand(free);
    });
}

} // namespace

Bytes encodeGif(const Bitmap& bmp, Rgb transparentColor) { return encodeGif(bmp, GifWriteOptions{transparentColor}); }

Bytes encodeGif(const Bitmap& bmp, const GifWriteOptions& opt) {
    if (bmp.empty()) throw PictureError("Não há imagem para gravar em GIF");
    const int w = bmp.width(), h = bmp.height();
    if (w > 65535 || h > 65535) throw PictureError("Imagem grande demais para GIF");
    // A picture of more colours gets its table up front; its rows are mapped
    // to it while the coder writes the rows before them.
    Bitmap converted;
    if (!bmp.hasPalette() && bmp.bpp() != 24) converted = bmp.toRgb24();
    const Bitmap& rgb = converted.empty() ? bmp : converted;
    std::optional<PaletteReduction> reduction;
    if (!bmp.hasPalette()) reduction.emplace(rgb);
    const std::vector<Rgb>& palette = reduction ? reduction->palette() : bmp.palette();

    // A GIF table has 2^n entries; entries the bitmap lacks are black, as it
    // shows them. The reduction's table is always 256 entries long.
    const size_t need = reduction ? palette.size() : paletteLengthInUse(bmp);
    int bits = 1;
    while ((size_t(1) << bits) < need) ++bits;
    std::unique_ptr<ColorMapObject, MapDeleter> map(GifMakeMapObject(1 << bits, nullptr));
    if (!map) throw PictureError("Memória insuficiente para gravar o GIF");
    for (int i = 0; i < (1 << bits); ++i) {
        Rgb c = size_t(i) < palette.size() ? palette[size_t(i)] : Rgb{};
        map->Colors[i] = GifColorType{c.r, c.g, c.b};
    }
    int transparentIndex = -1;
    for (int i = 0; opt.transparent && i < (1 << bits); ++i)
        if (map->Colors[i].Red == opt.transparent->r && map->Colors[i].Green == opt.transparent->g &&
            map->Colors[i].Blue == opt.transparent->b) {
            transparentIndex = i;
            break;
        }

    // The rows in the order they are written (an interlaced file takes its
    // four passes in turn).
    std::vector<int> order;
    order.reserve(size_t(h));
    if (opt.interlace) {
        static constexpr int kStart[4] = {0, 4, 2, 1}, kStep[4] = {8, 8, 4, 2};
        for (int pass = 0; pass < 4; ++pass)
            for (int y = kStart[pass]; y < h; y += kStep[pass]) order.push_back(y);
    } else {
        for (int y = 0; y < h; ++y) order.push_back(y);
    }
    // A table picture's index rows, one byte per pixel, in that order.
    std::vector<GifPixelType> ownPixels;
    const uint8_t* pixels = nullptr;
    if (reduction) {
        // mapped below, band by band
    } else if (bmp.bpp() == 8 && !opt.interlace) {
        pixels = bmp.row(0); // 8 bpp rows are packed without padding
    } else {
        ownPixels.resize(size_t(w) * size_t(h));
        for (size_t i = 0; i < order.size(); ++i) {
            GifPixelType* d = ownPixels.data() + i * size_t(w);
            const int y = order[i];
            if (bmp.bpp() == 8) std::memcpy(d, bmp.row(y), size_t(w));
            else
                for (int x = 0; x < w; ++x) d[x] = GifPixelType(bmp.index(x, y));
        }
        pixels = ownPixels.data();
    }

    // giflib writes the header, the table, the control block and the image
    // descriptor; the image data is ours (appendLzw), and so is the trailer.
    Bytes out;
    out.reserve(size_t(w) * size_t(h) + 1024);
    const int codeSize = std::max(2, bits);
    size_t headerEnd = 0;
    {
        GifWriter wr;
        int err = 0;
        wr.gif = EGifOpen(&out, writeToMemory, &err);
        if (!wr.gif) gifWriteFail(err);
        EGifSetGifVersion(wr.gif, true);
        if (EGifPutScreenDesc(wr.gif, w, h, bits, transparentIndex >= 0 ? transparentIndex : 0, map.get()) ==
            GIF_ERROR)
            gifWriteFail(wr.gif->Error);
        GraphicsControlBlock gcb{};
        gcb.DisposalMode = DISPOSAL_UNSPECIFIED;
        gcb.UserInputFlag = false;
        gcb.DelayTime = 0;
        gcb.TransparentColor = transparentIndex >= 0 ? transparentIndex : NO_TRANSPARENT_COLOR;
        GifByteType ext[4];
        EGifGCBToExtension(&gcb, ext);
        if (EGifPutExtension(wr.gif, GRAPHICS_EXT_FUNC_CODE, 4, ext) == GIF_ERROR) gifWriteFail(wr.gif->Error);
        if (EGifPutImageDesc(wr.gif, 0, 0, w, h, opt.interlace, nullptr) == GIF_ERROR) gifWriteFail(wr.gif->Error);
        headerEnd = out.size();
    } // closing it may write a trailer of its own: dropped below
    out.resize(headerEnd);
    // giflib writes the code-size byte with the descriptor; the descriptor's
    // own last byte (its flags) is 0x00 or 0x40, never 2..8.
    if (out.empty() || out.back() != uint8_t(codeSize)) out.push_back(uint8_t(codeSize));
    LzwCoder lzw(bits, out);
    if (reduction) codeWhileMapping(lzw, *reduction, rgb, order);
    else lzw.add(pixels, size_t(w) * size_t(h));
    lzw.finish();
    out.push_back(0x3B); // trailer
    return out;
}

} // namespace tavorn
