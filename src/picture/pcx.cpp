// ZSoft PCX reader (versions 0 to 5) and version 5 run-length writer.
// Scan lines are decoded one at a time, so a hostile header never makes us
// allocate more than one line beyond the checked bitmap.
#include "picture/codecs.h"
#include "picture/parallel_for.h"

#include <algorithm>
#include <cstring>
#include <memory>

namespace tavorn {

namespace {

constexpr const char* kTruncatedText = "dados da imagem truncados";

// The low byte comes first: 0x34 0x12 reads as 0x1234.
uint16_t le16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }

// Being noreturn, it can end an if/else chain that assigns a variable, as with outBpp in
// decodePcx, without leaving a path where the variable is unset.
[[noreturn]] void fail(const std::string& why) { throw PictureError("PCX inválido: " + why); }

// The standard 16-colour EGA table, for version 3 files that carry none.
const std::vector<Rgb>& egaPalette() {
    static const std::vector<Rgb> pal = {
        {0, 0, 0},       {0, 0, 170},    {0, 170, 0},    {0, 170, 170},  {170, 0, 0},    {170, 0, 170},
        {170, 85, 0},    {170, 170, 170}, {85, 85, 85},  {85, 85, 255},  {85, 255, 85},  {85, 255, 255},
        {255, 85, 85},   {255, 85, 255}, {255, 255, 85}, {255, 255, 255}};
    return pal;
}

// Streams decoded bytes from the run-length data; a run may cross line ends.
class RleReader {
public:
    // The position and the unfinished run live in the object, so one reader must serve the whole
    // picture, with line() called from top to bottom.
    RleReader(ByteView data, bool compressed) : data_(data), compressed_(compressed) {}
    void line(uint8_t* out, size_t n) {
        size_t i = 0;
        while (i < n) {
            if (runLeft_ > 0) {
                // Takes only what still fits in this line; the rest stays in runLeft_ for the next
                // call. A run of 10 with 4 bytes of room writes 4 and leaves 6.
                size_t k = std::min(size_t(runLeft_), n - i);
                std::memset(out + i, runValue_, k);
                i += k;
                runLeft_ -= int(k);
                continue;
            }
            if (pos_ >= data_.size()) fail(kTruncatedText);
            // Photos are mostly literal bytes: copy those in one sweep.
            if (compressed_) {
                while (i < n && pos_ < data_.size() && (data_[pos_] & 0xC0) != 0xC0) out[i++] = data_[pos_++];
                // A line that ends on a literal must stop here, or the check below would refuse a
                // picture whose data ends exactly with its last line.
                if (i == n) break;
                if (pos_ >= data_.size()) fail(kTruncatedText);
            }
            uint8_t c = data_[pos_++];
            if (compressed_ && (c & 0xC0) == 0xC0) {
                if (pos_ >= data_.size()) fail(kTruncatedText);
                // The low six bits are the count, so 0xC5 0x10 means five bytes of 0x10. A count
                // of zero writes nothing, and the loop goes on to the next code.
                runLeft_ = c & 0x3F;
                runValue_ = data_[pos_++];
            } else {
                out[i++] = c;
            }
        }
    }

private:
    ByteView data_;
    bool compressed_;
    size_t pos_ = 0;
    int runLeft_ = 0;
    uint8_t runValue_ = 0;
};

// What appendRle writes for the line.
size_t rleSize(const uint8_t* line, size_t n) {
    size_t bytes = 0, i = 0;
    while (i < n) {
        const uint8_t v = line[i];
        size_t run = 1;
        while (i + run < n && run < 63 && line[i + run] == v) ++run;
        // A single byte of 0xC0 or more also costs two, because the reader would take it for a run
        // count.
        bytes += run > 1 || (v & 0xC0) == 0xC0 ? 2 : 1;
        i += run;
    }
    return bytes;
}

// Encodes one plane line at `out`; returns the end. Needs room for 2n bytes.
uint8_t* appendRle(uint8_t* out, const uint8_t* line, size_t n) {
    size_t i = 0;
    while (i < n) {
        const uint8_t v = line[i];
        size_t run = 1;
        while (i + run < n && run < 63 && line[i + run] == v) ++run;
        if (run > 1 || (v & 0xC0) == 0xC0) *out++ = uint8_t(0xC0 | run);
        *out++ = v;
        i += run;
    }
    return out;
}

} // namespace

// Checks the header, picks a pixel layout and palette, and refuses a body that cannot fill the
// picture, in that order, before the bitmap is allocated. Then each scan line is expanded with its
// planes one after another and rearranged into the bitmap's row.
Bitmap decodePcx(ByteView data) {
    if (data.size() < 128) fail("arquivo curto demais");
    const uint8_t* h = data.data();
    if (h[0] != 0x0A) fail("assinatura ausente");
    const int version = h[1];
    if (version != 0 && version != 2 && version != 3 && version != 4 && version != 5)
        fail("versão " + std::to_string(version) + " desconhecida");
    if (h[2] > 1) fail("codificação desconhecida");
    const int bits = h[3];
    // The header holds the first and last column, both inclusive, so 0 and 639 give 640. Signed
    // 64-bit arithmetic keeps a reversed pair negative or zero instead of wrapping to a huge
    // width.
    const int64_t width = int64_t(le16(h + 8)) - le16(h + 4) + 1;
    const int64_t height = int64_t(le16(h + 10)) - le16(h + 6) + 1;
    const int planes = h[65];
    const size_t bytesPerLine = le16(h + 66);
    checkDimensions(width, height);

    int outBpp;
    if (bits == 1 && planes == 1) outBpp = 1;
    else if (bits == 1 && planes == 4) outBpp = 4;
    else if (bits == 8 && planes == 1) outBpp = 8;
    else if (bits == 8 && (planes == 3 || planes == 4)) outBpp = 24;
    else fail(std::to_string(planes) + " planos de " + std::to_string(bits) + " bits não suportados");
    // The row loops below index each plane by the width, so a shorter line would make them read
    // past its bytes. The need is rounded up: 10 pixels of 1 bit take 2 bytes.
    if (bytesPerLine < (size_t(width) * size_t(bits) + 7) / 8) fail("linha mais curta que a largura");

    ByteView body = data.subspan(128);
    std::vector<Rgb> palette;
    if (outBpp == 1) {
        Rgb a{h[16], h[17], h[18]}, b{h[19], h[20], h[21]};
        // Two equal entries would make the picture one flat colour, so black and white stand in
        // for them.
        palette = a == b ? std::vector<Rgb>{{0, 0, 0}, {255, 255, 255}} : std::vector<Rgb>{a, b};
    } else if (outBpp == 4) {
        if (version == 3) {
            palette = egaPalette();
        } else {
            palette.resize(16);
            for (int i = 0; i < 16; ++i) palette[size_t(i)] = {h[16 + 3 * i], h[17 + 3 * i], h[18 + 3 * i]};
        }
    } else if (outBpp == 8) {
        // The table is the last 769 bytes: a 12 and 256 colours.
        if (data.size() >= 128 + 769 && data[data.size() - 769] == 12) {
            const uint8_t* p = data.data() + data.size() - 768;
            palette.resize(256);
            for (int i = 0; i < 256; ++i) palette[size_t(i)] = {p[3 * i], p[3 * i + 1], p[3 * i + 2]};
            // The table is cut off the body so that its bytes are never decoded as pixels. In a
            // 900-byte file the marker sits at 131 and the body keeps 3 bytes.
            body = data.subspan(128, data.size() - 128 - 769);
        } else {
            fail("paleta de 256 cores ausente");
        }
    }

    // A run byte pair yields at most 63 bytes: a body too short for the
    // picture is refused before the bitmap is allocated.
    const uint64_t decoded = uint64_t(bytesPerLine) * uint64_t(planes) * uint64_t(height);
    // The extra 1 covers an odd last byte, which can still be one literal: 5 bytes allow 2 * 63 +
    // 1 = 127. This is only an upper limit; RleReader still fails if the data runs out earlier.
    if ((h[2] == 1 ? uint64_t(body.size()) / 2 * 63 + 1 : uint64_t(body.size())) < decoded)
        fail(kTruncatedText);

    Bitmap out(int(width), int(height), outBpp);
    if (outBpp <= 8) out.palette() = palette;
    RleReader rle(body, h[2] == 1);
    // Holds one scan line of every plane, plane p starting at p * bytesPerLine.
    std::vector<uint8_t> line(bytesPerLine * size_t(planes));
    const int w = int(width);
    for (int y = 0; y < out.height(); ++y) {
        rle.line(line.data(), line.size());
        uint8_t* d = out.row(y);
        switch (outBpp) {
        case 1:
        case 8:
            std::memcpy(d, line.data(), out.stride());
            // Clears the bits after the last pixel: at width 10, 10 % 8 is 2 and the mask is 0xC0,
            // which keeps two bits.
            if (outBpp == 1 && w % 8) d[out.stride() - 1] &= uint8_t(0xFF << (8 - w % 8));
            break;
        case 4:
            // Each plane supplies one bit of the index, plane 0 the lowest: bits set in planes 0
            // and 2 give colour 5. Even columns go to the high nibble, and since the nibbles are
            // OR-ed in, the row has to start out zeroed.
            for (int x = 0; x < w; ++x) {
                int idx = 0;
                for (int p = 0; p < 4; ++p)
                    idx |= ((line[size_t(p) * bytesPerLine + size_t(x >> 3)] >> (7 - (x & 7))) & 1) << p;
                d[x >> 1] |= uint8_t((x & 1) ? idx : idx << 4);
            }
            break;
        default: {
            // The planes follow each other as red, green and blue. A fourth plane is decoded with
            // the line, to keep the reader in step, but not used.
            const uint8_t* r = line.data();
            const uint8_t* g = r + bytesPerLine;
            const uint8_t* b = g + bytesPerLine;
            for (int x = 0; x < w; ++x) {
                d[3 * x] = r[x];
                d[3 * x + 1] = g[x];
                d[3 * x + 2] = b[x];
            }
            break;
        }
        }
    }
    return out;
}

// Writes 1, 4, 8 and 24 bits per pixel as they are and turns other depths into 24 first. The
// converted copy is declared outside the if because src may point to it until the end.
Bytes encodePcx(const Bitmap& input) {
    if (input.empty()) throw PictureError("Não há imagem para gravar como PCX");
    Bitmap converted;
    const Bitmap* src = &input;
    if (input.bpp() != 1 && input.bpp() != 4 && input.bpp() != 8 && input.bpp() != 24) {
        converted = input.toRgb24();
        src = &converted;
    }
    const Bitmap& bmp = *src;
    const int w = bmp.width(), h = bmp.height(), bpp = bmp.bpp();
    const int planes = bpp == 4 ? 4 : bpp == 24 ? 3 : 1;
    const int bits = bpp == 1 || bpp == 4 ? 1 : 8;
    size_t bytesPerLine = (size_t(w) * size_t(bits) + 7) / 8;
    // 17 pixels of 1 bit need 3 bytes, which become 4.
    bytesPerLine += bytesPerLine & 1; // the format wants an even count
    if (bytesPerLine > 0xFFFF) throw PictureError("Imagem larga demais para um arquivo PCX");

    Bytes out(128, 0);
    out[0] = 0x0A;
    out[1] = 5;
    out[2] = 1;
    out[3] = uint8_t(bits);
    out[8] = uint8_t(w - 1);
    out[9] = uint8_t((w - 1) >> 8);
    out[10] = uint8_t(h - 1);
    out[11] = uint8_t((h - 1) >> 8);
    out[12] = 96; // 96 dpi, the screen's
    out[14] = 96;
    if (bpp <= 4) {
        const auto& pal = bmp.palette();
        for (size_t i = 0; i < std::min<size_t>(pal.size(), 16); ++i) {
            out[16 + 3 * i] = pal[i].r;
            out[17 + 3 * i] = pal[i].g;
            out[18 + 3 * i] = pal[i].b;
        }
    }
    out[65] = uint8_t(planes);
    out[66] = uint8_t(bytesPerLine);
    out[67] = uint8_t(bytesPerLine >> 8);
    out[68] = 1; // colour

    // Every line is encoded on its own, so bands of lines are encoded on every
    // core: a first pass counts each band's bytes, the second writes each band
    // straight into its place in the file (no band copies to allocate and join).
    constexpr int kBandRows = 64;
    // Rounded up, so 130 rows make 3 bands, the last with 2 rows.
    const size_t bands = size_t((h + kBandRows - 1) / kBandRows);
    // The inverse of the decoder's row step: extracts plane p of one row. Clearing first matters
    // because the buffer is reused: the 4-bit case only sets bits, and the padding byte is not
    // written by any case.
    auto planeLine = [&](std::vector<uint8_t>& plane, const uint8_t* s, int p) {
        std::fill(plane.begin(), plane.end(), uint8_t(0));
        switch (bpp) {
        case 1:
        case 8: std::memcpy(plane.data(), s, bmp.stride()); break;
        case 4:
            for (int x = 0; x < w; ++x) {
                int idx = (x & 1) ? (s[x >> 1] & 15) : (s[x >> 1] >> 4);
                if ((idx >> p) & 1) plane[size_t(x >> 3)] |= uint8_t(0x80 >> (x & 7));
            }
            break;
        default:
            for (int x = 0; x < w; ++x) plane[size_t(x)] = s[3 * x + p];
            break;
        }
    };
    // Slot b + 1 receives the size of band b, so each job writes a slot of its own and no lock is
    // needed; slot 0 stays zero.
    std::vector<size_t> bandStart(bands + 1, 0);
    parallelFor(
        bands, hardwareThreads(), [&] { return std::vector<uint8_t>(bytesPerLine); },
        [&](std::vector<uint8_t>& plane, size_t b) {
            const int y0 = int(b) * kBandRows, y1 = std::min(h, y0 + kBandRows);
            size_t n = 0;
            for (int y = y0; y < y1; ++y)
                for (int p = 0; p < planes; ++p) {
                    planeLine(plane, bmp.row(y), p);
                    n += rleSize(plane.data(), plane.size());
                }
            bandStart[b + 1] = n;
        });
    // Turns sizes into offsets: 500, 300 and 200 become 0, 500, 800 and 1000, the last being the
    // total.
    for (size_t b = 0; b < bands; ++b) bandStart[b + 1] += bandStart[b];
    const size_t header = out.size();
    // The reserve includes the 769 bytes of the colour table, so appending it later does not move
    // the encoded data.
    out.reserve(header + bandStart[bands] + (bpp == 8 ? 769 : 0));
    out.resize(header + bandStart[bands]);
    parallelFor(
        bands, hardwareThreads(), [&] { return std::vector<uint8_t>(bytesPerLine); },
        [&](std::vector<uint8_t>& plane, size_t b) {
            const int y0 = int(b) * kBandRows, y1 = std::min(h, y0 + kBandRows);
            // The file is already at full size here, so the pointer stays valid and each band
            // writes only within its own range.
            uint8_t* put = out.data() + header + bandStart[b];
            for (int y = y0; y < y1; ++y)
                for (int p = 0; p < planes; ++p) {
                    planeLine(plane, bmp.row(y), p);
                    put = appendRle(put, plane.data(), plane.size());
                }
        });
    if (bpp == 8) {
        out.push_back(12);
        const auto& pal = bmp.palette();
        for (size_t i = 0; i < 256; ++i) {
            // A shorter palette is filled up with default colours, because the reader finds the
            // marker by counting 769 bytes back from the end.
            Rgb c = i < pal.size() ? pal[i] : Rgb{};
            out.insert(out.end(), {c.r, c.g, c.b});
        }
    }
    return out;
}

} // namespace tavorn
