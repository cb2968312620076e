// BMP (Windows device-independent bitmap) reader and writer, and the export's
// depth conversion. Rows are handled whole; no per-pixel calls on the hot paths.
#include "picture/codecs.h"
#include "picture/parallel_for.h"

#include <algorithm>
#include <cstring>

namespace tavorn {

namespace {

constexpr const char* kTruncatedRleText = "dados RLE truncados";

// BMP rows hold B,G,R(,X); ours hold R,G,B(,X). The swap is its own inverse,
// so reading and writing share it.
void swapRedBlue24(uint8_t* d, const uint8_t* s, int w) {
    // Source and destination must not overlap: d[3 * x] is written before s[3 * x] is read, so
    // swapping in place would lose a channel.
    for (int x = 0; x < w; ++x) {
        d[3 * x] = s[3 * x + 2];
        d[3 * x + 1] = s[3 * x + 1];
        d[3 * x + 2] = s[3 * x];
    }
}

// The fourth byte is carried across unchanged in both directions.
void swapRedBlue32(uint8_t* d, const uint8_t* s, int w) {
    for (int x = 0; x < w; ++x) {
        d[4 * x] = s[4 * x + 2];
        d[4 * x + 1] = s[4 * x + 1];
        d[4 * x + 2] = s[4 * x];
        d[4 * x + 3] = s[4 * x + 3];
    }
}

// Values of the header's compression field that decodeBmp accepts; encodeBmp writes only kBiRgb
// and kBiBitfields.
constexpr uint32_t kBiRgb = 0, kBiRle8 = 1, kBiRle4 = 2, kBiBitfields = 3, kBiAlphaBitfields = 6;

uint16_t le16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }
// Each byte is widened before shifting, as a plain int shifted by 24 could run into the sign bit.
// Building values from bytes also avoids any need for alignment in the file data.
uint32_t le32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }

[[noreturn]] void fail(const std::string& why) { throw PictureError("Bitmap inválido: " + why); }

// One channel described by a bit mask, scaled to 8 bits.
struct Channel {
    uint32_t mask = 0;
    int shift = 0, bits = 0;
    // Finds the lowest set bit and the length of the run above it: 0x07E0 gives shift 5 and bits
    // 6. The 32 - shift bound stops the scan for a mask that reaches bit 31. An empty mask keeps
    // bits at 0, and get() then returns 0.
    explicit Channel(uint32_t m = 0) : mask(m) {
        if (!m) return;
        while (!((m >> shift) & 1)) ++shift;
        while (bits < 32 - shift && ((m >> (shift + bits)) & 1)) ++bits;
    }
    uint8_t get(uint32_t v) const {
        if (!bits) return 0;
        uint32_t x = (v & mask) >> shift;
        // Wide channels keep their top 8 bits: a 10-bit 1023 becomes 1023 >> 2 = 255.
        if (bits >= 8) return uint8_t(x >> (bits - 8));
        // Replicate the top bits so full scale maps to 255.
        uint32_t out = 0;
        // For 5 bits and x = 16 (10000), two rounds give 1000010000 with have = 10, and dropping
        // the 2 extra bits leaves 10000100 = 132, the same as expand5.
        int have = 0;
        while (have < 8) {
            out = (out << bits) | x;
            have += bits;
        }
        return uint8_t(out >> (have - 8));
    }
};

// Once the trailing zeros are gone, an unbroken run has the form 2^k - 1, which shares no bit with
// its successor. 0x0A shrinks to 5, and 5 & 6 = 4 shows the gap. Zero returns early because the
// shifting loop would never end on it.
bool masksContiguous(uint32_t m) {
    if (!m) return true;
    while (!(m & 1)) m >>= 1;
    return (m & (m + 1)) == 0;
}

// Checks the indices of a palette row against the table size.
void checkIndices(const uint8_t* row, int width, int bpp, size_t palSize) {
    // With a full table no index of this depth can be out of range, so the scan is skipped.
    // Otherwise just the first width pixels are examined, not the padding.
    if (palSize >= (size_t(1) << bpp)) return;
    for (int x = 0; x < width; ++x) {
        unsigned i = bpp == 8 ? row[x] : bpp == 4 ? ((x & 1) ? row[x >> 1] & 15 : row[x >> 1] >> 4)
                                                   : (row[x >> 3] >> (7 - (x & 7))) & 1;
        if (i >= palSize) fail("índice de cor " + std::to_string(i) + " fora da paleta de " + std::to_string(palSize) + " cores");
    }
}

// RLE4/RLE8 into a top-down index bitmap. Every run and jump is checked
// against the picture, and every step consumes input, so no input can loop.
// Runs may spill into the row's padding (ImageMagick writes the pad pixel of
// odd widths that way); those pixels are dropped. Anything further is refused.
void decodeRle(ByteView in, Bitmap& out, bool rle4) {
    const int w = out.width(), h = out.height();
    // Row length in pixels once padded to 4 bytes: a width of 5 gives 8 for both RLE4 and RLE8.
    const int padded = rle4 ? int((size_t(w) * 4 + 31) / 32 * 8) : (w + 3) / 4 * 4;
    size_t p = 0;
    int x = 0, y = 0; // y counts rows from the bottom
    // Called before a run is written. It keeps x at or below padded, so padded - x cannot go
    // negative, and it refuses pixels once y has passed the last row.
    auto span = [&](int n) {
        if (y >= h || n > padded - x) fail("dados RLE ultrapassam a imagem");
    };
    // x advances even for a dropped padding pixel, so the next span() check sees the true
    // position.
    auto put = [&](int idx) {
        if (x < w) out.setIndex(x, h - 1 - y, idx);
        ++x;
    };
    auto need = [&](size_t n) {
        if (in.size() - p < n) fail(kTruncatedRleText);
    };
    for (;;) {
        // This test has to precede need(): skipping the pad byte of an absolute run can leave p
        // one past the end, where the unsigned in.size() - p would wrap to a huge number.
        if (p >= in.size()) {
            if (y >= h) return; // every row done; a missing end mark is harmless
            fail(kTruncatedRleText);
        }
        need(2);
        uint8_t a = in[p], b = in[p + 1];
        p += 2;
        if (a > 0) {
            span(a);
            // An RLE4 run alternates the two nibbles of its byte: 05 36 yields 3, 6, 3, 6, 3.
            for (int i = 0; i < a; ++i) put(rle4 ? ((i & 1) ? (b & 15) : (b >> 4)) : b);
            continue;
        }
        switch (b) {
        case 0: // end of line
            x = 0;
            ++y;
            break;
        // Pixels not reached by then, like those a jump skips, keep index 0 from the zero-filled
        // bitmap.
        case 1: return; // end of bitmap
        case 2: {
            need(2);
            int dx = in[p], dy = in[p + 1];
            p += 2;
            x += dx;
            y += dy;
            // A jump may end at y == h only with x at 0, the position just after the last row,
            // where no more pixels are accepted.
            if (x > w || y > h || (y == h && x > 0)) fail("deslocamento RLE fora da imagem");
            break;
        }
        default: {
            int n = b;
            // An RLE4 run of 5 pixels takes 3 bytes plus one pad byte; a run of 3 takes 2 and
            // needs none.
            size_t bytes = rle4 ? size_t(n + 1) / 2 : size_t(n);
            need(bytes);
            span(n);
            for (int i = 0; i < n; ++i) put(rle4 ? ((i & 1) ? (in[p + size_t(i / 2)] & 15) : (in[p + size_t(i / 2)] >> 4)) : in[p + size_t(i)]);
            p += bytes;
            if (bytes & 1) ++p; // absolute runs are padded to a word
            break;
        }
        }
    }
}

} // namespace

// Validates in stages, each relying on the one before: headers, depth against compression, masks,
// palette, pixel position and the amount of pixel data. Only then is the bitmap allocated and
// filled, either by decodeRle or row by row. Every refusal is thrown as a PictureError.
Bitmap decodeBmp(ByteView data) {
    if (data.size() < 14 + 12) fail("arquivo curto demais");
    if (data[0] != 'B' || data[1] != 'M') fail("assinatura BM ausente");
    const uint32_t offBits = le32(&data[10]);
    const uint32_t hdrSize = le32(&data[14]);
    if (hdrSize != 12 && hdrSize != 16 && hdrSize != 40 && hdrSize != 52 && hdrSize != 56 && hdrSize != 64 &&
        hdrSize != 108 && hdrSize != 124)
        fail("cabeçalho de tamanho desconhecido (" + std::to_string(hdrSize) + ")");
    // From here on, reads through h are in range as long as they stay within hdrSize.
    if (data.size() < 14 + size_t(hdrSize)) fail("cabeçalho truncado");
    const uint8_t* h = &data[14];
    int64_t width, height;
    int bpp;
    uint32_t compression = kBiRgb, clrUsed = 0;
    bool core = hdrSize == 12;
    if (core) {
        width = le16(h + 4);
        height = le16(h + 6);
        bpp = le16(h + 10);
    } else {
        // These headers hold signed sizes, and a negative height marks rows stored top-down. The
        // 64-bit variables let even -2147483648 be negated below; a negative width is refused by
        // checkDimensions.
        width = int32_t(le32(h + 4));
        height = int32_t(le32(h + 8));
        bpp = le16(h + 14);
        // The 16-byte header ends before these fields, so it keeps the defaults: no compression
        // and a full palette.
        if (hdrSize >= 40) {
            compression = le32(h + 16);
            clrUsed = le32(h + 32);
        }
    }
    if (le16(h + (core ? 8 : 12)) != 1) fail("número de planos diferente de 1");
    const bool topDown = height < 0;
    if (topDown) height = -height;
    checkDimensions(width, height);
    if (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 16 && bpp != 24 && bpp != 32)
        fail("profundidade de " + std::to_string(bpp) + " bits não suportada");
    if (core && bpp != 1 && bpp != 4 && bpp != 8 && bpp != 24) fail("profundidade inválida para o cabeçalho antigo");

    if (compression == kBiRle8 && bpp != 8) fail("RLE8 exige 8 bits");
    if (compression == kBiRle4 && bpp != 4) fail("RLE4 exige 4 bits");
    if ((compression == kBiBitfields || compression == kBiAlphaBitfields) && bpp != 16 && bpp != 32)
        fail("máscaras de bits exigem 16 ou 32 bits");
    if (compression != kBiRgb && compression != kBiRle8 && compression != kBiRle4 && compression != kBiBitfields &&
        compression != kBiAlphaBitfields)
        fail("compressão " + std::to_string(compression) + " não suportada");
    const bool rle = compression == kBiRle8 || compression == kBiRle4;
    // decodeRle counts its rows from the bottom and has no top-down mode.
    if (rle && topDown) fail("RLE de cima para baixo não é permitido");

    size_t pos = 14 + size_t(hdrSize);
    uint32_t masks[3] = {0, 0, 0};
    if (compression == kBiBitfields || compression == kBiAlphaBitfields) {
        // Headers of 52 bytes or more contain the masks at offset 40; after a 40-byte header they
        // follow separately and pos must step over them. The fourth mask of kBiAlphaBitfields is
        // skipped, not used.
        if (hdrSize >= 52) {
            for (int i = 0; i < 3; ++i) masks[i] = le32(h + 40 + 4 * i);
        } else {
            size_t n = compression == kBiAlphaBitfields ? 16 : 12;
            if (data.size() - pos < n) fail("máscaras truncadas");
            for (int i = 0; i < 3; ++i) masks[i] = le32(&data[pos + size_t(4 * i)]);
            pos += n;
        }
        for (uint32_t m : masks)
            if (!masksContiguous(m) || (bpp == 16 && m > 0xFFFF)) fail("máscara de cor inválida");
    } else if (bpp == 16) {
        // Without masks, 16-bit pixels are 5-5-5 and 32-bit ones are B,G,R,X in byte order.
        masks[0] = 0x7C00, masks[1] = 0x03E0, masks[2] = 0x001F;
    } else if (bpp == 32) {
        masks[0] = 0xFF0000, masks[1] = 0xFF00, masks[2] = 0xFF;
    }

    // Remembered before the palette moves pos, since the pixel offset is later checked against the
    // end of the header and masks.
    const size_t headerEnd = pos;
    std::vector<Rgb> palette;
    if (bpp <= 8) {
        const size_t full = size_t(1) << bpp;
        if (clrUsed > full) fail("paleta com " + std::to_string(clrUsed) + " cores para " + std::to_string(bpp) + " bits");
        size_t n = clrUsed ? clrUsed : full;
        const size_t entry = core ? 3 : 4;
        // The table sits between the header and the pixels; a short one is all there is.
        size_t end = offBits >= pos && offBits <= data.size() ? size_t(offBits) : data.size();
        size_t room = (end - pos) / entry;
        // With a 40-byte header and pixels at offset 94 there is room for (94 - 54) / 4 = 10
        // entries, so a 4-bit file gets 10 colours instead of 16. An offset of 0 tells nothing
        // about the table and leaves n alone.
        if (offBits >= pos && room < n) n = room;
        if (n == 0 || data.size() - pos < n * entry) fail("paleta ausente ou truncada");
        palette.resize(n);
        for (size_t i = 0; i < n; ++i) {
            const uint8_t* e = &data[pos + i * entry];
            palette[i] = {e[2], e[1], e[0]};
        }
        pos += n * entry;
    }
    // A zero offset means the pixels are taken to follow what has been read so far. A nonzero one
    // also steps over any colour table in a file deeper than 8 bits.
    if (offBits != 0) {
        if (offBits < headerEnd || offBits > data.size()) fail("posição dos pixels fora do arquivo");
        pos = offBits;
    }
    ByteView pix = data.subspan(pos);

    // Output depth.
    int outBpp = bpp;
    // The two common 16-bit layouts keep their raw words, as 15 or 16 bpp. Any other set of masks
    // is expanded through Channel to 24 bpp.
    if (bpp == 16) {
        if (masks[0] == 0x7C00 && masks[1] == 0x03E0 && masks[2] == 0x001F) outBpp = 15;
        else if (masks[0] == 0xF800 && masks[1] == 0x07E0 && masks[2] == 0x001F) outBpp = 16;
        else outBpp = 24;
    } else if (bpp == 32) {
        outBpp = masks[0] == 0xFF0000 && masks[1] == 0xFF00 && masks[2] == 0xFF ? 32 : 24;
    }
    // File rows are padded to 4 bytes: 5 pixels at 24 bits are 15 bytes, stored as 16.
    const size_t fileStride = (size_t(width) * size_t(bpp) + 31) / 32 * 4;
    // The last row needs only its pixel bytes, not its padding.
    const size_t rowBytes = (size_t(width) * size_t(bpp) + 7) / 8;
    // Checked before allocating: a short file must not cost a huge bitmap.
    if (!rle && pix.size() < fileStride * size_t(height - 1) + rowBytes) fail("dados de pixels truncados");

    Bitmap out(int(width), int(height), outBpp);
    // Replaces the constructor's grey ramp; the table may hold fewer than 2^bpp entries.
    if (bpp <= 8) out.palette() = palette;

    if (rle) {
        decodeRle(pix, out, compression == kBiRle4);
        // RLE indices are checked after decoding, when they are laid out as rows; uncompressed
        // rows are checked before their copy.
        for (int y = 0; y < out.height(); ++y) checkIndices(out.row(y), out.width(), bpp, palette.size());
        return out;
    }

    const Channel cr(masks[0]), cg(masks[1]), cb(masks[2]);
    for (int64_t fy = 0; fy < height; ++fy) {
        const uint8_t* s = pix.data() + size_t(fy) * fileStride;
        uint8_t* d = out.row(int(topDown ? fy : height - 1 - fy));
        const int w = int(width);
        switch (outBpp) {
        case 1:
        case 4:
        case 8:
            checkIndices(s, w, bpp, palette.size());
            std::memcpy(d, s, rowBytes);
            // Zeroes the unused bits after the last pixel, so that file padding cannot make equal
            // pictures compare unequal. At 1 bpp and width 10, the second byte is masked with
            // 0xC0.
            if (bpp < 8 && (size_t(w) * size_t(bpp)) % 8) d[rowBytes - 1] &= uint8_t(0xFF << (8 - (w * bpp) % 8));
            break;
        case 15:
        case 16:
            std::memcpy(d, s, size_t(w) * 2);
            // The top bit of a 5-5-5 word has no meaning; clearing it matches what write16 stores
            // and keeps comparison by bytes valid.
            if (outBpp == 15)
                for (int x = 0; x < w; ++x) d[2 * x + 1] &= 0x7F;
            break;
        case 24:
            if (bpp == 24) {
                swapRedBlue24(d, s, w);
            } else {
                for (int x = 0; x < w; ++x) {
                    uint32_t v = bpp == 16 ? le16(s + 2 * x) : le32(s + 4 * x);
                    d[3 * x] = cr.get(v);
                    d[3 * x + 1] = cg.get(v);
                    d[3 * x + 2] = cb.get(v);
                }
            }
            break;
        default: // 32 with the standard layout: B,G,R,X to R,G,B,X
            swapRedBlue32(d, s, w);
            break;
        }
    }
    return out;
}

// Works out every size first, fills one buffer with headers, then masks or palette, and finally
// copies the rows. The result is uncompressed and bottom-up.
Bytes encodeBmp(const Bitmap& bmp) {
    if (bmp.empty()) throw PictureError("Não há imagem para gravar como Bitmap");
    const int bpp = bmp.bpp();
    // 15 bpp is stored as 16 bits without masks, which decodeBmp reads back as 5-5-5; 16 bpp needs
    // explicit masks to be told apart from it.
    const int fileBpp = bpp == 15 ? 16 : bpp;
    const int w = bmp.width(), h = bmp.height();
    std::vector<Rgb> palette;
    if (bpp <= 8) {
        palette = bmp.palette();
        if (palette.size() > (size_t(1) << bpp)) palette.resize(size_t(1) << bpp);
        // Borrows the grey ramp of a throwaway bitmap, so the file still has a colour table, which
        // decodeBmp requires.
        if (palette.empty()) palette = Bitmap(1, 1, bpp).palette();
    }
    const size_t fileStride = (size_t(w) * size_t(fileBpp) + 31) / 32 * 4;
    const size_t imageSize = fileStride * size_t(h);
    const size_t extra = bpp == 16 ? 12 : palette.size() * 4;
    const size_t offBits = 14 + 40 + extra;
    const uint64_t fileSize = uint64_t(offBits) + imageSize;
    if (fileSize > 0xFFFFFFFFu) throw PictureError("Imagem grande demais para um arquivo Bitmap");

    // The zero fill supplies the row padding, the fourth byte of each palette entry and the header
    // fields not set below.
    Bytes out(size_t(fileSize), 0);
    auto put16 = [&](size_t at, uint32_t v) {
        out[at] = uint8_t(v);
        out[at + 1] = uint8_t(v >> 8);
    };
    auto put32 = [&](size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) out[at + size_t(i)] = uint8_t(v >> (8 * i));
    };
    out[0] = 'B';
    out[1] = 'M';
    put32(2, uint32_t(fileSize));
    put32(10, uint32_t(offBits));
    put32(14, 40);
    put32(18, uint32_t(w));
    put32(22, uint32_t(h)); // bottom-up
    put16(26, 1);
    put16(28, uint32_t(fileBpp));
    put32(30, bpp == 16 ? kBiBitfields : kBiRgb);
    put32(34, uint32_t(imageSize));
    // A full table is announced as 0, the way Windows writes it; a shorter one by its count.
    put32(46, palette.size() == (size_t(1) << std::min(bpp, 8)) ? 0 : uint32_t(palette.size()));
    size_t pos = 54;
    if (bpp == 16) {
        put32(pos, 0xF800);
        put32(pos + 4, 0x07E0);
        put32(pos + 8, 0x001F);
    }
    for (size_t i = 0; i < palette.size(); ++i) {
        out[pos + 4 * i] = palette[i].b;
        out[pos + 4 * i + 1] = palette[i].g;
        out[pos + 4 * i + 2] = palette[i].r;
    }
    // The row length in memory is never more than fileStride: 5 pixels at 8 bpp copy 5 bytes into
    // an 8-byte file row.
    const size_t rowBytes = bmp.stride();
    // Rows are independent: bands of them on every core.
    constexpr int kBandRows = 64;
    parallelFor(size_t((h + kBandRows - 1) / kBandRows), hardwareThreads(), [&](size_t b) {
        const int y0 = int(b) * kBandRows, y1 = std::min(h, y0 + kBandRows);
        for (int y = y0; y < y1; ++y) {
            const uint8_t* s = bmp.row(y);
            // Row 0 goes to the end of the file. Each y has its own stretch of out, so bands can
            // be written in any order.
            uint8_t* d = out.data() + offBits + size_t(h - 1 - y) * fileStride;
            switch (bpp) {
            case 24: swapRedBlue24(d, s, w); break;
            case 32: swapRedBlue32(d, s, w); break;
            default: std::memcpy(d, s, rowBytes); break; // same layout in memory and file
            }
        }
    });
    return out;
}

} // namespace tavorn
