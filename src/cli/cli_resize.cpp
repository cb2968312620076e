// tavorn resize: the seven-filter resize from the command line.
#include "cli/cli.h"
#include "effects/filtered_resize.h"
#include "picture/picture.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>

#if defined(__linux__)
#include <sys/mman.h>
#endif
#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace tavorn::cli {

static int parseResizeFilter(const std::string& text) {
    std::string t = text;
    std::transform(t.begin(), t.end(), t.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    const auto& names = ResizeFilterNames();
    for (int i = 0; i < kResizeFilterCount; ++i) {
        std::string n = names[size_t(i)];
        std::transform(n.begin(), n.end(), n.begin(), [](unsigned char c) { return char(std::tolower(c)); });
        if (t == n) return i;
    }
    throw UsageError("filtro inválido: " + text +
                     " (use retangular, triangular, hermite, bell, spline, lanczos3 ou mitchell)");
}

// The kind of picture the output's extension names.
static PictureKind kindForOutput(const std::string& path) {
    const std::string ext = lowerExtension(path);
    if (ext == "bmp") return PictureKind::Bitmap;
    if (ext == "png") return PictureKind::Png;
    if (ext == "jpg" || ext == "jpeg") return PictureKind::Jpeg;
    if (ext == "gif") return PictureKind::Gif;
    if (ext == "pcx") return PictureKind::Pcx;
    throw UsageError("formato de saída desconhecido (use .bmp, .png, .jpg, .gif ou .pcx): " + path);
}

// Loads the input in one read into a buffer of its exact size (huge pages where the
// system offers them): pictures here are often tens of megabytes, and growing a
// buffer chunk by chunk costs more than the resize itself.
static Picture loadWhole(const std::string& path) {
    std::unique_ptr<FILE, int (*)(FILE*)> f(std::fopen(path.c_str(), "rb"), &std::fclose);
    if (!f) throw PictureError("Não foi possível abrir o arquivo: " + path);
    if (std::fseek(f.get(), 0, SEEK_END) != 0) return Picture::load(path);
    const long size = std::ftell(f.get());
    if (size <= 0 || std::fseek(f.get(), 0, SEEK_SET) != 0) return Picture::load(path);
    constexpr size_t kHuge = size_t(2) << 20;
    const size_t rounded = (size_t(size) + kHuge - 1) / kHuge * kHuge;
    std::unique_ptr<uint8_t, void (*)(void*)> buf(static_cast<uint8_t*>(std::aligned_alloc(kHuge, rounded)), &std::free);
    if (!buf) throw PictureError("Memória insuficiente para ler o arquivo: " + path);
#if defined(MADV_HUGEPAGE)
    madvise(buf.get(), rounded, MADV_HUGEPAGE);
#endif
    if (std::fread(buf.get(), 1, size_t(size), f.get()) != size_t(size))
        throw PictureError("Erro ao ler o arquivo: " + path);
    try {
        return Picture::decode(ByteView(buf.get(), size_t(size)), lowerExtension(path));
    } catch (const PictureError& e) {
        throw PictureError(std::string(e.what()) + " (" + path + ")");
    }
}

// The command holds a few very large blocks at once (intermediate, target, encoded
// file). Taken fresh from the system, each is faulted in 4 KiB at a time, which costs
// more than the resize itself. Here they are carved from one heap reserve marked for
// huge pages instead. Only this one-shot command does this; the program does not.
static void reserveHugeHeap(size_t bytes) {
#if defined(__GLIBC__) && defined(MADV_HUGEPAGE)
    constexpr size_t kHuge = size_t(2) << 20;
    if (bytes < 16 * kHuge || bytes > (size_t(3) << 30)) return;
    mallopt(M_MMAP_MAX, 0);        // large blocks from the heap, inside the reserve
    mallopt(M_TRIM_THRESHOLD, -1); // and the reserve kept when they are freed
    void* p = std::malloc(bytes);
    if (!p) return;
    const uintptr_t a = (reinterpret_cast<uintptr_t>(p) + kHuge - 1) & ~(kHuge - 1);
    const uintptr_t e = (reinterpret_cast<uintptr_t>(p) + bytes) & ~(kHuge - 1);
    if (e > a) madvise(reinterpret_cast<void*>(a), e - a, MADV_HUGEPAGE);
    std::free(p);
#else
    (void)bytes;
#endif
}

static int runResize(const Args& argsIn) {
    Args args = argsIn;
    std::string v;
    int filter = FilterBox;
    if (takeOption(args, "--filter", v)) filter = parseResizeFilter(v);
    if (args.size() != 3) throw UsageError("informe ENTRADA, SAÍDA e LARGURAxALTURA");
    int w = 0, h = 0;
    parseSize(args[2], w, h);
    const PictureKind kind = kindForOutput(args[1]);
    if (w > 0 && h > 0 && w <= kMaxResizeSide && h <= kMaxResizeSide) {
        // Room for the file, its pixels, the intermediate rows (a guess: twice the
        // pixels), the target and its encoding. Untouched room costs nothing.
        std::error_code ec;
        const uintmax_t file = std::filesystem::file_size(args[0], ec);
        const size_t target = (3 * size_t(w) + 4) * size_t(h);
        if (!ec && file < (uintmax_t(1) << 30)) reserveHugeHeap(4 * size_t(file) + 2 * target + (size_t(32) << 20));
    }
    Picture in = loadWhole(args[0]);
    if (in.bitmap().empty()) throw PictureError("Formato Inválido");
    Bitmap out;
    FilteredResize(w, h, filter, 0.0f, in.bitmap(), out);
    Picture::fromBitmap(std::move(out), kind).save(args[1]);
    return 0;
}

TAVORN_CLI_COMMAND("resize",
                   "  resize ENTRADA SAÍDA LARGURAxALTURA\n"
                   "         [--filter retangular|triangular|hermite|bell|spline|lanczos3|mitchell]\n"
                   "                             redimensiona (filtro retangular se omitido) e grava no\n"
                   "                             formato da extensão de SAÍDA",
                   &runResize);

} // namespace tavorn::cli
