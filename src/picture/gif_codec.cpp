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

Bytes encodeGif(const Bitmap& bmp, Rgb transparentColor) { return encodeGif(bmp, GifWriteOptions{transparentColor}); }

Bytes encodeGif(const Bitmap& bmp, const GifWriteOptions& opt) {
    if (bmp.empty()) throw PictureError("Não há imagem para gravar em GIF");
    const Bitmap reduced = bmp.hasPalette() ? Bitmap() : reduceToPalette256(bmp);
    const Bitmap& src = bmp.hasPalette() ? bmp : reduced;
    const int w = src.width(), h = src.height();
    if (w > 65535 || h > 65535) throw PictureError("Imagem grande demais para GIF");

    // Index rows, one byte per pixel.
    std::vector<GifPixelType> pixels(size_t(w) * size_t(h));
    for (int y = 0; y < h; ++y) {
        GifPixelType* d = pixels.data() + size_t(y) * size_t(w);
        if (src.bpp() == 8) {
            std::memcpy(d, src.row(y), size_t(w));
        } else {
            for (int x = 0; x < w; ++x) d[x] = GifPixelType(src.index(x, y));
        }
    }

    // A GIF table has 2^n entries; entries the bitmap lacks are black, as it shows them.
    const size_t need = paletteLengthInUse(src);
    int bits = 1;
    while ((size_t(1) << bits) < need) ++bits;
    std::unique_ptr<ColorMapObject, MapDeleter> map(GifMakeMapObject(1 << bits, nullptr));
    if (!map) throw PictureError("Memória insuficiente para gravar o GIF");
    for (int i = 0; i < (1 << bits); ++i) {
        Rgb c = size_t(i) < src.palette().size() ? src.palette()[size_t(i)] : Rgb{};
        map->Colors[i] = GifColorType{c.r, c.g, c.b};
    }
    int transparentIndex = -1;
    for (int i = 0; opt.transparent && i < (1 << bits); ++i)
        if (map->Colors[i].Red == opt.transparent->r && map->Colors[i].Green == opt.transparent->g &&
            map->Colors[i].Blue == opt.transparent->b) {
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
    if (EGifPutImageDesc(wr.gif, 0, 0, w, h, opt.interlace, nullptr) == GIF_ERROR) gifWriteFail(wr.gif->Error);
    auto putRow = [&](int y) {
        if (EGifPutLine(wr.gif, pixels.data() + size_t(y) * size_t(w), w) == GIF_ERROR) gifWriteFail(wr.gif->Error);
    };
    if (opt.interlace) {
        // giflib writes lines as given: the four interlace passes are ours to order.
        static constexpr int kStart[4] = {0, 4, 2, 1}, kStep[4] = {8, 8, 4, 2};
        for (int pass = 0; pass < 4; ++pass)
            for (int y = kStart[pass]; y < h; y += kStep[pass]) putRow(y);
    } else {
        for (int y = 0; y < h; ++y) putRow(y);
    }
    int closeErr = 0;
    GifFileType* g = wr.gif;
    wr.gif = nullptr;
    if (EGifCloseFile(g, &closeErr) == GIF_ERROR) gifWriteFail(closeErr);
    return out;
}

} // namespace tavorn
