// GIF through giflib (reading, and LZW writing), with our own popularity
// reduction to 256 colours.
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
// - Reduction (reduceToPalette256): see the comment above it.
#include "picture/codecs.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include <gif_lib.h>

namespace tavorn {

namespace {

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
    case D_GIF_ERR_NOT_GIF_FILE: return "Arquivo GIF inválido: assinatura ausente";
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
        throw PictureError("Arquivo GIF inválido: assinatura ausente");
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

// ---- Popularity reduction ----
//
// Colours are counted at full precision; as soon as more than 2,049 distinct
// ones turn up the count restarts with one more low bit dropped from each
// channel (a pass gives up at the 2,050th distinct colour, so on a photo the
// failing passes stop after a few rows). The 256 most frequent colours (or
// reduced colours) become the table, most frequent first; equal counts keep
// the order in which the colours first appear, reading rows top-down and
// left to right. A reduced colour enters the table as the mean of the pixels
// that fell into it (with no bits dropped that is the colour itself). Unused
// entries are mid-grey. Each pixel then takes the table entry nearest to its
// own full colour (squared RGB distance, first of equals): the reduction only
// picks the table, it does not coarsen the pixels.

namespace {

struct ColourClass {
    uint32_t key = 0;
    uint32_t count = 0;
    uint64_t sum[3] = {0, 0, 0};
    uint32_t order = 0;
};

constexpr int kMaxDistinct = 2049;

// Open addressing on the (reduced) colour key; room for kMaxDistinct + 1.
class ClassTable {
public:
    ClassTable() : slots_(kSlots, -1) {}
    // The class of the key; -1 when the table would grow past kMaxDistinct.
    int find(uint32_t key) {
        uint32_t h = (key * 2654435761u) >> (32 - kBits);
        for (;;) {
            int s = slots_[h];
            if (s < 0) {
                if (int(classes.size()) >= kMaxDistinct) return -1;
                slots_[h] = int(classes.size());
                ColourClass c;
                c.key = key;
                c.order = uint32_t(classes.size());
                classes.push_back(c);
                return slots_[h];
            }
            if (classes[size_t(s)].key == key) return s;
            h = (h + 1) & (kSlots - 1);
        }
    }
    int lookup(uint32_t key) const {
        uint32_t h = (key * 2654435761u) >> (32 - kBits);
        for (;;) {
            int s = slots_[h];
            if (s < 0 || classes[size_t(s)].key == key) return s;
            h = (h + 1) & (kSlots - 1);
        }
    }
    std::vector<ColourClass> classes;

private:
    static constexpr int kBits = 13;
    static constexpr uint32_t kSlots = 1u << kBits;
    std::vector<int> slots_;
};

inline uint32_t reducedKey(const uint8_t* p, int drop) {
    return uint32_t(p[0] >> drop) << 16 | uint32_t(p[1] >> drop) << 8 | uint32_t(p[2] >> drop);
}

// Counts the 24 bpp picture with `drop` low bits dropped; false when it holds
// more than kMaxDistinct reduced colours.
bool countClasses(const Bitmap& rgb, int drop, ClassTable& t) {
    const int w = rgb.width();
    for (int y = 0; y < rgb.height(); ++y) {
        const uint8_t* p = rgb.row(y);
        uint32_t lastKey = 0xFFFFFFFFu;
        ColourClass* last = nullptr;
        for (int x = 0; x < w; ++x, p += 3) {
            uint32_t key = reducedKey(p, drop);
            if (key != lastKey) {
                int s = t.find(key);
                if (s < 0) return false;
                lastKey = key;
                last = &t.classes[size_t(s)];
            }
            last->count++;
            last->sum[0] += p[0];
            last->sum[1] += p[1];
            last->sum[2] += p[2];
        }
    }
    return true;
}

inline int dist2(const Rgb& a, int r, int g, int b) {
    int dr = int(a.r) - r, dg = int(a.g) - g, db = int(a.b) - b;
    return dr * dr + dg * dg + db * db;
}

int nearestOf(const std::vector<Rgb>& pal, const std::vector<uint8_t>& cand, int r, int g, int b) {
    int best = cand[0], bestD = 1 << 30;
    for (uint8_t i : cand) {
        int d = dist2(pal[i], r, g, b);
        if (d < bestD) {
            bestD = d;
            best = i;
        }
    }
    return best;
}

// Entries that can be nearest to some colour of the box lo..lo+size-1 on each
// axis, in table order (an entry whose least distance to the box exceeds the
// smallest greatest distance of any entry never wins).
std::vector<uint8_t> candidatesForBox(const std::vector<Rgb>& pal, const int lo[3], int size) {
    auto axisMin = [](int v, int a, int b) { return v < a ? a - v : v > b ? v - b : 0; };
    auto axisMax = [](int v, int a, int b) { return std::max(std::abs(v - a), std::abs(v - b)); };
    int limit = 1 << 30;
    for (const Rgb& p : pal) {
        int a = axisMax(p.r, lo[0], lo[0] + size - 1), b = axisMax(p.g, lo[1], lo[1] + size - 1),
            c = axisMax(p.b, lo[2], lo[2] + size - 1);
        limit = std::min(limit, a * a + b * b + c * c);
    }
    std::vector<uint8_t> out;
    for (size_t i = 0; i < pal.size(); ++i) {
        const Rgb& p = pal[i];
        int a = axisMin(p.r, lo[0], lo[0] + size - 1), b = axisMin(p.g, lo[1], lo[1] + size - 1),
            c = axisMin(p.b, lo[2], lo[2] + size - 1);
        if (a * a + b * b + c * c <= limit) out.push_back(uint8_t(i));
    }
    return out;
}

} // namespace

Bitmap reduceToPalette256(const Bitmap& bmp) {
    if (bmp.hasPalette() || bmp.empty()) return bmp;
    Bitmap converted;
    if (bmp.bpp() != 24) converted = bmp.toRgb24();
    const Bitmap& rgb = bmp.bpp() == 24 ? bmp : converted;

    int drop = 0;
    std::unique_ptr<ClassTable> table;
    for (;; ++drop) {
        table = std::make_unique<ClassTable>();
        if (countClasses(rgb, drop, *table)) break;
    }
    std::vector<ColourClass> order = table->classes;
    std::stable_sort(order.begin(), order.end(),
                     [](const ColourClass& a, const ColourClass& b) { return a.count > b.count; });

    std::vector<Rgb> pal(256, Rgb{128, 128, 128});
    const size_t used = std::min<size_t>(256, order.size());
    for (size_t i = 0; i < used; ++i) {
        const ColourClass& c = order[i];
        auto mean = [&](int ch) { return uint8_t((c.sum[ch] + c.count / 2) / c.count); };
        pal[i] = Rgb{mean(0), mean(1), mean(2)};
    }

    // Per class: the table index every colour of the class maps to, or -1 when
    // several entries compete inside the class's box and each full colour
    // needs its own search.
    const int boxSize = 1 << drop;
    std::vector<int> classIndex(table->classes.size());
    std::vector<std::vector<uint8_t>> classCand(table->classes.size());
    for (size_t i = 0; i < table->classes.size(); ++i) {
        const uint32_t k = table->classes[i].key;
        int lo[3] = {int((k >> 16) & 0xFF) << drop, int((k >> 8) & 0xFF) << drop, int(k & 0xFF) << drop};
        if (drop == 0) {
            int best = 0, bestD = 1 << 30;
            for (int e = 0; e < 256; ++e) {
                int d = dist2(pal[size_t(e)], lo[0], lo[1], lo[2]);
                if (d < bestD) {
                    bestD = d;
                    best = e;
                }
            }
            classIndex[i] = best;
            continue;
        }
        classCand[i] = candidatesForBox(pal, lo, boxSize);
        classIndex[i] = classCand[i].size() == 1 ? classCand[i][0] : -1;
    }

    Bitmap out(rgb.width(), rgb.height(), 8);
    out.palette() = pal;
    out.transparent = bmp.transparent;
    // Full colours of competing boxes, searched once each.
    std::unique_ptr<uint8_t[]> known, lut;
    if (drop > 0) {
        known.reset(new uint8_t[(1u << 24) / 8]());
        lut.reset(new uint8_t[1u << 24]);
    }
    const int w = rgb.width();
    for (int y = 0; y < rgb.height(); ++y) {
        const uint8_t* p = rgb.row(y);
        uint8_t* d = out.row(y);
        uint32_t lastFull = 0xFFFFFFFFu;
        uint8_t lastIdx = 0;
        for (int x = 0; x < w; ++x, p += 3) {
            const uint32_t full = uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
            if (full != lastFull) {
                lastFull = full;
                const int c = table->lookup(reducedKey(p, drop));
                if (classIndex[size_t(c)] >= 0) {
                    lastIdx = uint8_t(classIndex[size_t(c)]);
                } else if (known[full >> 3] & (1u << (full & 7))) {
                    lastIdx = lut[full];
                } else {
                    lastIdx = uint8_t(nearestOf(pal, classCand[size_t(c)], p[0], p[1], p[2]));
                    lut[full] = lastIdx;
                    known[full >> 3] |= uint8_t(1u << (full & 7));
                }
            }
            d[x] = lastIdx;
        }
    }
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

} // namespace

Bytes encodeGif(const Bitmap& bmp, Rgb transparentColor) {
    if (bmp.empty()) throw PictureError("Não há imagem para gravar em GIF");
    const Bitmap reduced = bmp.hasPalette() ? Bitmap() : reduceToPalette256(bmp);
    const Bitmap& src = bmp.hasPalette() ? bmp : reduced;
    const int w = src.width(), h = src.height();
    if (w > 65535 || h > 65535) throw PictureError("Imagem grande demais para GIF");

    // Index rows, one byte per pixel, and the highest index in use.
    std::vector<GifPixelType> pixels(size_t(w) * size_t(h));
    int maxIndex = 0;
    for (int y = 0; y < h; ++y) {
        GifPixelType* d = pixels.data() + size_t(y) * size_t(w);
        if (src.bpp() == 8) {
            std::memcpy(d, src.row(y), size_t(w));
        } else {
            for (int x = 0; x < w; ++x) d[x] = GifPixelType(src.index(x, y));
        }
        for (int x = 0; x < w; ++x) maxIndex = std::max(maxIndex, int(d[x]));
    }

    // A GIF table has 2^n entries; entries the bitmap lacks are black, as it shows them.
    const size_t need = std::max(src.palette().size(), size_t(maxIndex) + 1);
    int bits = 1;
    while ((size_t(1) << bits) < need) ++bits;
    std::unique_ptr<ColorMapObject, MapDeleter> map(GifMakeMapObject(1 << bits, nullptr));
    if (!map) throw PictureError("Memória insuficiente para gravar o GIF");
    for (int i = 0; i < (1 << bits); ++i) {
        Rgb c = size_t(i) < src.palette().size() ? src.palette()[size_t(i)] : Rgb{};
        map->Colors[i] = GifColorType{c.r, c.g, c.b};
    }
    int transparentIndex = -1;
    for (int i = 0; i < (1 << bits); ++i)
        if (map->Colors[i].Red == transparentColor.r && map->Colors[i].Green == transparentColor.g &&
            map->Colors[i].Blue == transparentColor.b) {
            transparentIndex = i;
            break;
        }

    Bytes out;
    out.reserve(pixels.size() / 2 + 1024);
    GifWriter wr;
    int err = 0;
    wr.gif = EGifOpen(&out, writeToMemory, &err);
    if (!wr.gif) gifWriteFail(err);
    EGifSetGifVersion(wr.gif, true);
    if (EGifPutScreenDesc(wr.gif, w, h, bits, transparentIndex >= 0 ? transparentIndex : 0, map.get()) == GIF_ERROR)
        gifWriteFail(wr.gif->Error);
    GraphicsControlBlock gcb{};
    gcb.DisposalMode = DISPOSAL_UNSPECIFIED;
    gcb.UserInputFlag = false;
    gcb.DelayTime = 0;
    gcb.TransparentColor = transparentIndex >= 0 ? transparentIndex : NO_TRANSPARENT_COLOR;
    GifByteType ext[4];
    EGifGCBToExtension(&gcb, ext);
    if (EGifPutExtension(wr.gif, GRAPHICS_EXT_FUNC_CODE, 4, ext) == GIF_ERROR) gifWriteFail(wr.gif->Error);
    if (EGifPutImageDesc(wr.gif, 0, 0, w, h, false, nullptr) == GIF_ERROR) gifWriteFail(wr.gif->Error);
    for (int y = 0; y < h; ++y)
        if (EGifPutLine(wr.gif, pixels.data() + size_t(y) * size_t(w), w) == GIF_ERROR) gifWriteFail(wr.gif->Error);
    int closeErr = 0;
    GifFileType* g = wr.gif;
    wr.gif = nullptr;
    if (EGifCloseFile(g, &closeErr) == GIF_ERROR) gifWriteFail(closeErr);
    return out;
}

} // namespace tavorn
