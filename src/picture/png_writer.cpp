// The PNG writer. We write the file ourselves rather than through libpng so
// the image data can be compressed on every core (parallel_deflate.h): each
// segment of the stream of filtered rows is filtered on the thread that
// compresses it.
//
// Decisions kept here:
// - Writing a palette image with a transparent colour: every palette entry
//   exactly equal to the colour gets alpha 0. When no entry equals it no pixel
//   can have it, so no tRNS chunk is written (a nearest entry would hide
//   pixels of another colour).
// - The palette is the bitmap's own, lengthened with black when an index
//   points past it (the bitmap shows such pixels black too).
#include "picture/png_writer.h"

#include "picture/palette.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

#include <zlib.h>

namespace tavorn {

namespace pngwriter {

namespace {

constexpr const char* kEncodeMemoryText = "Memória insuficiente para gravar o PNG";

// ---- rows and filters ----

inline uint8_t paeth(int a, int b, int c) {
    const int pa = std::abs(b - c), pb = std::abs(a - c), pc = std::abs(a + b - 2 * c);
    return uint8_t(pa <= pb && pa <= pc ? a : pb <= pc ? b : c);
}

// out[0] is the filter byte; prev is the row above (zeros for the first).
void filterRow(PngFilter f, const uint8_t* __restrict cur, const uint8_t* __restrict prev, size_t n, size_t bpp,
               uint8_t* __restrict out) {
    *out++ = uint8_t(f);
    const size_t lead = std::min(bpp, n);
    switch (f) {
    case PngFilter::None:
        std::memcpy(out, cur, n);
        break;
    case PngFilter::Sub:
        for (size_t i = 0; i < lead; ++i) out[i] = cur[i];
        for (size_t i = bpp; i < n; ++i) out[i] = uint8_t(cur[i] - cur[i - bpp]);
        break;
    case PngFilter::Up:
        for (size_t i = 0; i < n; ++i) out[i] = uint8_t(cur[i] - prev[i]);
        break;
    case PngFilter::Average:
        for (size_t i = 0; i < lead; ++i) out[i] = uint8_t(cur[i] - (prev[i] >> 1));
        for (size_t i = bpp; i < n; ++i) out[i] = uint8_t(cur[i] - ((unsigned(cur[i - bpp]) + prev[i]) >> 1));
        break;
    case PngFilter::Paeth:
        for (size_t i = 0; i < lead; ++i) out[i] = uint8_t(cur[i] - prev[i]); // a = c = 0: the prediction is b
        for (size_t i = bpp; i < n; ++i) out[i] = uint8_t(cur[i] - paeth(cur[i - bpp], prev[i], prev[i - bpp]));
        break;
    }
}

// One image the filters run over: the whole picture, or one Adam7 pass.
struct SubImage {
    size_t width = 0, height = 0, rowBytes = 0;
    size_t outOffset = 0;   // of its first filter byte in the filtered stream
    Bytes pixels;           // packed rows of a pass; empty for the whole picture
};

struct Layout {
    const Bitmap* src = nullptr;
    int bitsPerPixel = 8;   // in the file: 1, 4, 8 or 24
    size_t filterBpp = 1;   // bytes per complete pixel, at least one
    std::vector<SubImage> images;
    size_t total = 0;
};

// Row y of the whole picture as file samples; 32 bpp drops its fourth byte.
const uint8_t* sourceRow(const Bitmap& src, int y, uint8_t* scratch) {
    const uint8_t* r = src.row(y);
    if (src.bpp() != 32) return r;
    for (int x = 0; x < src.width(); ++x) {
        scratch[3 * x] = r[4 * x];
        scratch[3 * x + 1] = r[4 * x + 1];
        scratch[3 * x + 2] = r[4 * x + 2];
    }
    return scratch;
}

// Copies the pixels of one Adam7 pass into packed rows.
void extractPass(const Bitmap& src, int bits, int x0, int y0, int dx, int dy, SubImage& img) {
    img.pixels.assign(img.rowBytes * img.height, 0);
    const int srcBytes = src.bpp() == 32 ? 4 : 3;
    for (size_t py = 0; py < img.height; ++py) {
        const int y = y0 + int(py) * dy;
        uint8_t* d = img.pixels.data() + py * img.rowBytes;
        const uint8_t* r = src.row(y);
        for (size_t px = 0; px < img.width; ++px) {
            const int x = x0 + int(px) * dx;
            if (bits == 24) {
                std::memcpy(d + 3 * px, r + size_t(x) * size_t(srcBytes), 3);
            } else {
                const unsigned v = unsigned(src.index(x, y));
                const size_t bit = px * size_t(bits);
                d[bit / 8] |= uint8_t(v << (8 - bits - int(bit % 8)));
            }
        }
    }
}

Layout layoutOf(const Bitmap& src, bool interlace) {
    Layout l;
    l.src = &src;
    l.bitsPerPixel = src.hasPalette() ? src.bpp() : 24;
    l.filterBpp = std::max(1, l.bitsPerPixel / 8);
    const size_t w = size_t(src.width()), h = size_t(src.height());
    auto add = [&](size_t pw, size_t ph) -> SubImage& {
        SubImage img;
        img.width = pw;
        img.height = ph;
        img.rowBytes = (pw * size_t(l.bitsPerPixel) + 7) / 8;
        img.outOffset = l.total;
        l.total += ph * (img.rowBytes + 1);
        l.images.push_back(std::move(img));
        return l.images.back();
    };
    if (!interlace) {
        add(w, h);
        return l;
    }
    static const int pass[7][4] = {{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4},
                                   {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}};
    for (const auto& p : pass) {
        const size_t pw = (w + size_t(p[2] - p[0] - 1)) / size_t(p[2]);
        const size_t ph = (h + size_t(p[3] - p[1] - 1)) / size_t(p[3]);
        if (pw == 0 || ph == 0) continue; // an empty pass has no rows at all
        SubImage& img = add(pw, ph);
        extractPass(src, l.bitsPerPixel, p[0], p[1], p[2], p[3], img);
    }
    return l;
}

// The filtered stream, made piece by piece where a segment needs it, so the
// whole of it never sits in memory.
struct FilteredSource final : deflate::Source {
    const Layout& l;
    PngFilter f;
    size_t maxRow;
    FilteredSource(const Layout& layout, PngFilter filter, size_t maxRowBytes)
        : l(layout), f(filter), maxRow(maxRowBytes) {}

    struct RowState : State {
        Bytes out;      // the bytes asked for
        Bytes rowA, rowB, zeros, filtered;
    };
    std::unique_ptr<State> makeState() const override {
        auto s = std::make_unique<RowState>();
        s->rowA.resize(maxRow);
        s->rowB.resize(maxRow);
        s->zeros.assign(maxRow, 0);
        s->filtered.resize(maxRow + 1);
        return s;
    }

    const uint8_t* bytes(size_t from, size_t to, State& state) const override {
        RowState& st = static_cast<RowState&>(state);
        st.out.resize(to - from);
        uint8_t* dst = st.out.data();
        for (const SubImage& img : l.images) {
            const size_t n = img.rowBytes, stride = n + 1;
            const size_t a = img.outOffset, b = a + img.height * stride;
            if (b <= from || a >= to) continue;
            const size_t lo = std::max(from, a), hi = std::min(to, b);
            const size_t y0 = (lo - a) / stride, y1 = (hi - a + stride - 1) / stride;
            uint8_t* bufA = st.rowA.data();
            uint8_t* bufB = st.rowB.data();
            auto rowAt = [&](size_t y, uint8_t* buf) -> const uint8_t* {
                if (!img.pixels.empty()) return img.pixels.data() + y * n;
                return sourceRow(*l.src, int(y), buf);
            };
            const uint8_t* prev = y0 == 0 ? st.zeros.data() : rowAt(y0 - 1, bufB);
            for (size_t y = y0; y < y1; ++y) {
                const uint8_t* cur = rowAt(y, bufA);
                const size_t rowStart = a + y * stride;
                const size_t s = std::max(lo, rowStart), e = std::min(hi, rowStart + stride);
                if (s == rowStart && e == rowStart + stride) {
                    filterRow(f, cur, prev, n, l.filterBpp, dst + (s - from));
                } else { // a row cut by the edge of the range
                    filterRow(f, cur, prev, n, l.filterBpp, st.filtered.data());
                    std::memcpy(dst + (s - from), st.filtered.data() + (s - rowStart), e - s);
                }
                prev = cur;
                std::swap(bufA, bufB);
            }
        }
        return dst;
    }
};

// ---- chunks ----

void put32(Bytes& b, uint32_t v) {
    for (int s = 24; s >= 0; s -= 8) b.push_back(uint8_t(v >> s));
}

void putChunk(Bytes& png, const char* type, const uint8_t* data, size_t len) {
    put32(png, uint32_t(len));
    const size_t start = png.size();
    png.insert(png.end(), type, type + 4);
    if (len) png.insert(png.end(), data, data + len);
    put32(png, uint32_t(crc32(0, png.data() + start, uInt(png.size() - start))));
}

// The zlib stream in IDAT chunks of at most 65,535 bytes.
void putIdats(Bytes& png, const deflate::Pieces& z) {
    constexpr size_t kChunk = 65535;
    const size_t total = z.size();
    png.reserve(png.size() + total + 12 * (total / kChunk + 2) + 12);

    size_t chunkStart = 0, inChunk = 0, left = total;
    auto open = [&] {
        const size_t len = std::min(kChunk, left);
        chunkStart = png.size();
        put32(png, uint32_t(len));
        png.insert(png.end(), {'I', 'D', 'A', 'T'});
        inChunk = len;
    };
    auto close = [&] { put32(png, uint32_t(crc32(0, png.data() + chunkStart + 4, uInt(png.size() - chunkStart - 4)))); };
    auto feed = [&](const uint8_t* p, size_t n) {
        while (n) {
            if (inChunk == 0) open();
            const size_t take = std::min(n, inChunk);
            png.insert(png.end(), p, p + take);
            p += take;
            n -= take;
            inChunk -= take;
            left -= take;
            if (inChunk == 0) close();
        }
    };
    z.each(feed);
}

} // namespace

Bytes encodePng(const Bitmap& bmp, const PngOptions& opt, const Tuning& tuning) {
    if (bmp.empty()) throw PictureError(kNoPngPictureText);
    const bool indexed = bmp.hasPalette();
    const int depth = indexed ? bmp.bpp() : 8;

    Bytes plte;
    Bytes trns;
    if (indexed) {
        const size_t n = paletteLengthInUse(bmp);
        plte.assign(n * 3, 0);
        for (size_t i = 0; i < n && i < bmp.palette().size(); ++i) {
            plte[3 * i] = bmp.palette()[i].r;
            plte[3 * i + 1] = bmp.palette()[i].g;
            plte[3 * i + 2] = bmp.palette()[i].b;
        }
    }
    const std::optional<Rgb> transparent = opt.transparent ? opt.transparent : bmp.transparent;
    if (indexed && transparent) {
        auto isIt = [&](size_t i) {
            return plte[3 * i] == transparent->r && plte[3 * i + 1] == transparent->g && plte[3 * i + 2] == transparent->b;
        };
        for (size_t i = plte.size() / 3; i-- > 0;)
            if (isIt(i)) {
                trns.assign(i + 1, 255);
                break;
            }
        for (size_t i = 0; i < trns.size(); ++i)
            if (isIt(i)) trns[i] = 0;
    } else if (transparent) {
        trns = {0, transparent->r, 0, transparent->g, 0, transparent->b};
    }

    const bool direct = indexed || bmp.bpp() == 24 || bmp.bpp() == 32;
    Bitmap converted;
    if (!direct) converted = bmp.toRgb24();
    const Bitmap& src = direct ? bmp : converted;

    PngFilter filter = opt.filter;
    if (int(filter) < 0 || int(filter) > 4) filter = PngFilter::Paeth;
    Layout layout;
    try {
        layout = layoutOf(src, opt.interlace);
    } catch (const std::bad_alloc&) {
        throw PictureError(kEncodeMemoryText);
    }
    size_t maxRow = 0;
    for (const SubImage& img : layout.images) maxRow = std::max(maxRow, img.rowBytes);
    // Whole rows of 32 bpp pictures are made in the row buffers too.
    maxRow = std::max(maxRow, size_t(src.width()) * 3);
    deflate::Pieces z;
    try {
        z = deflate::compress(FilteredSource(layout, filter, maxRow), layout.total, opt.level, tuning);
    } catch (const std::bad_alloc&) {
        throw PictureError(kEncodeMemoryText);
    }
    layout.images.clear(); // the Adam7 passes are no longer needed

    Bytes png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    Bytes ihdr;
    put32(ihdr, uint32_t(src.width()));
    put32(ihdr, uint32_t(src.height()));
    ihdr.push_back(uint8_t(depth));
    ihdr.push_back(indexed ? 3 : 2);
    ihdr.push_back(0); // deflate
    ihdr.push_back(0); // adaptive filtering, one type per row
    ihdr.push_back(opt.interlace ? 1 : 0);
    putChunk(png, "IHDR", ihdr.data(), ihdr.size());
    if (indexed) putChunk(png, "PLTE", plte.data(), plte.size());
    if (!trns.empty()) putChunk(png, "tRNS", trns.data(), trns.size());
    putIdats(png, z);
    putChunk(png, "IEND", nullptr, 0);
    return png;
}

} // namespace pngwriter

Bytes encodePng(const Bitmap& bmp, const PngOptions& opt) { return pngwriter::encodePng(bmp, opt, {}); }

} // namespace tavorn
