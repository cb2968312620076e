/*
 * Turns picture files into Picture objects and back, and supplies the names, labels and sizes
 * shown for them. Loading goes from the path's extension through readFile to decodeKeeping, which
 * picks a codec by extension alone and lets fromBitmap or fromFrames fill in the common fields.
 * Saving goes by the stored kind: encode produces the bytes and writeFile stores them. The
 * extension list, the decoder chain and the switches over the kind have to be kept in step when a
 * format is added.
 */
#include "picture/picture.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <new>
#include <stdexcept>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tavorn {

namespace {
// Each followed by the file's name.
constexpr const char* kCannotOpenText = "Não foi possível abrir o arquivo: ";
constexpr const char* kNotRegularText = "Não é um arquivo comum: ";
} // namespace

// A dot before the last slash belongs to a folder, so "a.b/c" has no extension. Only the last dot
// counts: "x.tar.JPG" gives "jpg".
std::string lowerExtension(const std::string& path) {
    size_t slash = path.find_last_of("/\\");
    size_t dot = path.find_last_of('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return {};
    std::string ext = path.substr(dot + 1);
    // The parameter is unsigned char because std::tolower is undefined for negative values, which
    // plain char can give for accented letters.
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return ext;
}

Bytes readFile(const std::string& path) {
    // A FIFO or a device named like a picture must not block or stream forever:
    // only regular files are read. Checked before opening, and again on the
    // descriptor (opened without blocking) in case the name changed in between.
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) throw PictureError(kCannotOpenText + path);
    if (!S_ISREG(st.st_mode)) throw PictureError(kNotRegularText + path);
    // O_NONBLOCK makes opening a FIFO return at once instead of waiting for a writer, O_NOCTTY
    // keeps a terminal from becoming the controlling one, and O_CLOEXEC keeps the descriptor out
    // of programs started by exec.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) throw PictureError(kCannotOpenText + path);
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        throw PictureError(kNotRegularText + path);
    }
    // From here fclose also closes the descriptor. Only when fdopen fails is it still ours to
    // close by hand.
    std::unique_ptr<FILE, int (*)(FILE*)> f(::fdopen(fd, "rb"), &std::fclose);
    if (!f) {
        ::close(fd);
        throw PictureError(kCannotOpenText + path);
    }
    // Read straight into a buffer of the file's size; grow only if the file grew meanwhile.
    Bytes out;
    std::error_code ec;
    // The size is only a hint: if it cannot be had, out stays empty and the loop below reads the
    // whole file in 64 KiB pieces.
    auto expected = std::filesystem::file_size(path, ec);
    if (!ec) out.resize(size_t(expected));
    size_t got = out.empty() ? 0 : std::fread(out.data(), 1, out.size(), f.get());
    // Trims the buffer if the file turned out shorter than its size said, so no zero bytes are
    // left at the end.
    out.resize(got);
    uint8_t buf[1 << 16];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f.get())) > 0) out.insert(out.end(), buf, buf + n);
    // fread returns 0 both at the end and on an error; only ferror tells them apart.
    if (std::ferror(f.get())) throw PictureError("Erro ao ler o arquivo: " + path);
    return out;
}

// Expects lower case without the dot. Each entry needs a branch in decodeKeeping, or listed files
// would fail to load as an unknown format.
bool isPictureExtension(const std::string& lowerExt) {
    static const char* const known[] = {"bmp",  "jpg", "jpeg", "png",  "gif",  "pcx", "webp", "tif",
                                        "tiff", "avif", "heic", "heif", "ico", "emf", "wmf"};
    return std::find(std::begin(known), std::end(known), lowerExt) != std::end(known);
}

std::vector<std::string> listPictureFiles(const std::string& folder) {
    namespace fs = std::filesystem;
    std::vector<std::string> names;
    std::error_code ec;
    fs::directory_iterator it(folder, fs::directory_options::skip_permission_denied, ec);
    // An error while stepping through the folder ends the loop, and the names found so far are
    // still returned.
    for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (!isPictureExtension(lowerExtension(name))) continue;
        // Only a stat, never an open: FIFOs, sockets and devices are skipped without blocking.
        std::error_code typeError;
        // The test follows symbolic links, so a link to a regular file is listed and a broken one
        // is skipped.
        if (!it->is_regular_file(typeError) || typeError) continue;
        names.push_back(name);
    }
    // Sorted by byte value, so "Z.png" comes before "a.png".
    std::sort(names.begin(), names.end());
    return names;
}

int64_t FileSizeOf(const std::string& path) {
    std::error_code ec;
    auto n = std::filesystem::file_size(path, ec);
    // Any error gives -1, not just a missing file.
    return ec ? -1 : int64_t(n);
}

std::string FormatThousands(uint64_t n) {
    std::string digits = std::to_string(n);
    std::string out;
    out.reserve(digits.size() + digits.size() / 3);
    for (size_t i = 0; i < digits.size(); ++i) {
        // A comma goes before a digit when a multiple of three digits remains: in 1234567 that is
        // at i = 1 (6 left) and i = 4 (3 left).
        if (i > 0 && (digits.size() - i) % 3 == 0) out.push_back(',');
        out.push_back(digits[i]);
    }
    return out;
}

// An empty bitmap makes an Empty picture whatever kind was asked for. The size and depth are read
// before the bitmap is moved away at the end.
Picture Picture::fromBitmap(Bitmap bmp, PictureKind kind) {
    Picture p;
    p.kind_ = bmp.empty() ? PictureKind::Empty : kind;
    p.width_ = bmp.width();
    p.height_ = bmp.height();
    if (kind == PictureKind::Png) {
        // PNG colour type 3 is indexed and 2 is truecolour, so an 8-bit bitmap gives 3 with depth
        // 8 and a 24-bit one gives 2 with depth 8. For a decoded PNG, decodeKeeping replaces these
        // with the file's own values.
        p.png_.colorType = bmp.bpp() <= 8 ? 3 : 2;
        p.png_.bitDepth = bmp.bpp() <= 8 ? bmp.bpp() : 8;
    }
    if (kind == PictureKind::Gif) p.gifFrames_ = 1;
    p.bitmap_ = std::move(bmp);
    return p;
}

Picture Picture::fromFrames(FramesDecoded decoded, PictureKind kind) {
    Picture p = fromBitmap(std::move(decoded.bitmap), kind);
    p.frames_ = decoded.frameCount;
    return p;
}

Picture Picture::decode(ByteView data, const std::string& extension) { return decodeKeeping(data, extension, nullptr); }

// The view and the pointer refer to the same bytes, so data must not be read once the vector has
// been moved from.
Picture Picture::decode(Bytes&& data, const std::string& extension) { return decodeKeeping(data, extension, &data); }

Picture Picture::decodeKeeping(ByteView data, const std::string& extension, Bytes* file) {
    // The "x." prefix lets lowerExtension treat both spellings alike: ".png" and "PNG" become
    // "x.png" and "x.PNG", and both give "png". An empty extension stays empty and ends in the
    // unknown format error.
    std::string ext = lowerExtension("x." + (extension.starts_with(".") ? extension.substr(1) : extension));
    Picture p;
    if (data.empty()) throw PictureError("Arquivo vazio");
    if (ext == "bmp") {
        p = fromBitmap(decodeBmp(data), PictureKind::Bitmap);
    } else if (ext == "jpg" || ext == "jpeg") {
        // Decoding comes first, since the branch below may move the file's bytes into the picture.
        p = fromBitmap(decodeJpeg(data), PictureKind::Jpeg);
        // The file is written back unchanged; take it when it is ours to take.
        if (file) p.jpeg_ = std::move(*file);
        else p.jpeg_.assign(data.begin(), data.end());
    } else if (ext == "png") {
        PngDecoded d = decodePng(data);
        p = fromBitmap(std::move(d.bitmap), PictureKind::Png);
        p.png_ = d.info;
    } else if (ext == "gif") {
        GifDecoded d = decodeGif(data);
        p = fromBitmap(std::move(d.bitmap), PictureKind::Gif);
        p.gifFrames_ = d.frameCount;
        p.frames_ = d.frameCount;
    } else if (ext == "pcx") {
        p = fromBitmap(decodePcx(data), PictureKind::Pcx);
    } else if (ext == "webp") {
        p = fromFrames(decodeWebp(data), PictureKind::WebP);
    } else if (ext == "tif" || ext == "tiff") {
        p = fromFrames(decodeTiff(data), PictureKind::Tiff);
    } else if (ext == "avif") {
        p = fromFrames(decodeAvif(data), PictureKind::Avif);
    } else if (ext == "heic" || ext == "heif") {
        p = fromFrames(decodeHeif(data), PictureKind::Heif);
    } else if (ext == "ico" || ext == "emf" || ext == "wmf") {
        // Icons and metafiles load as an unsupported kind, after their headers are checked.
        auto size = ext == "ico" ? icoSize(data) : ext == "emf" ? emfSize(data) : wmfSize(data);
        // No bitmap is set for this kind: only the size from the header and a display name are
        // known, and encode refuses it.
        p.kind_ = PictureKind::Other;
        p.otherKind_ = ext == "ico" ? "Ícone" : ext == "emf" ? "Metarquivo EMF" : "Metarquivo WMF";
        p.width_ = size[0];
        p.height_ = size[1];
    } else {
        throw PictureError("Formato de arquivo desconhecido: ." + ext);
    }
    return p;
}

Picture Picture::load(const std::string& path) {
    std::string ext = lowerExtension(path);
    if (!isPictureExtension(ext))
        throw PictureError("Formato de arquivo desconhecido: " + path);
    // Out of memory is told as such, naming the file; a library's own text never reaches the user.
    const std::string memoryText = kMemoryToOpenText + path;
    // The inner try adds the path to decoder messages, while readFile stays outside it so that its
    // path is not repeated. PictureMemoryError is caught ahead of PictureError so it reaches the
    // outer handlers, which give the three memory failures one text. length_error is among them
    // because a vector throws it when asked for more than its maximum size.
    try {
        Bytes data = readFile(path); // its messages name the file already
        try {
            return decode(std::move(data), ext);
        } catch (const PictureMemoryError&) {
            throw;
        } catch (const PictureError& e) {
            throw PictureError(std::string(e.what()) + " (" + path + ")");
        }
    } catch (const PictureMemoryError&) {
        throw PictureMemoryError(memoryText);
    } catch (const std::bad_alloc&) {
        throw PictureMemoryError(memoryText);
    } catch (const std::length_error&) {
        throw PictureMemoryError(memoryText);
    }
}

Bytes Picture::encode() const {
    switch (kind_) {
    case PictureKind::Bitmap: return encodeBmp(bitmap_);
    // A JPEG read from a file returns its original bytes, so jpegOptions matter only for one made
    // from a bitmap.
    case PictureKind::Jpeg: return jpeg_.empty() ? encodeJpeg(bitmap_, jpegOptions) : jpeg_;
    case PictureKind::Png: return encodePng(bitmap_, pngOptions);
    case PictureKind::Gif: return encodeGif(bitmap_, gifTransparent);
    case PictureKind::Pcx: return encodePcx(bitmap_);
    default: throw PictureError(kInvalidFormatText);
    }
}

// The encoding is finished before writeFile is called, so a picture that cannot be encoded leaves
// the file at path untouched.
void Picture::save(const std::string& path) const { writeFile(path, encode()); }

std::string PictureKindName(const Picture& p) {
    switch (p.kind()) {
    case PictureKind::Bitmap: return "Bitmap";
    case PictureKind::Jpeg: return "Jpeg";
    case PictureKind::Png: return "Png";
    case PictureKind::Gif: return "Gif";
    case PictureKind::Pcx: return "Pcx";
    case PictureKind::WebP: return "WebP";
    case PictureKind::Tiff: return "Tiff";
    case PictureKind::Avif: return "Avif";
    case PictureKind::Heif: return "Heif";
    // Empty and Other share this name; PictureExtension does tell them apart.
    default: return "nil";
    }
}

std::string PictureExtension(const Picture& p) {
    switch (p.kind()) {
    case PictureKind::Empty: return "nil";
    case PictureKind::Bitmap: return ".bmp";
    case PictureKind::Jpeg: return ".jpg";
    case PictureKind::Png: return ".png";
    case PictureKind::Gif: return ".gif";
    case PictureKind::Pcx: return ".pcx";
    case PictureKind::WebP: return ".webp";
    // The extension follows the kind, not the loaded name: a ".tiff" file gives ".tif" and a
    // ".heif" file ".heic".
    case PictureKind::Tiff: return ".tif";
    case PictureKind::Avif: return ".avif";
    case PictureKind::Heif: return ".heic";
    default: return "";
    }
}

std::string PictureKindLabel(const Picture& p) {
    std::string name = PictureKindName(p);
    // hasMoreFrames leaves GIF out, so an animated GIF keeps the plain label.
    if (p.hasMoreFrames()) name += p.kind() == PictureKind::Tiff ? " (várias páginas)" : " (animado)";
    return name;
}

// Gives a filter for exactly the kinds that encode can write; the others get "".
std::string PictureSaveFilter(const Picture& p) {
    switch (p.kind()) {
    case PictureKind::Bitmap: return "Bitmap|*.bmp";
    case PictureKind::Jpeg: return "Jpeg|*.jpg";
    case PictureKind::Png: return "Imagem Png|*.png";
    case PictureKind::Gif: return "Imagem Gif|*.gif";
    case PictureKind::Pcx: return "Imagem Pcx|*.pcx";
    default: return "";
    }
}

} // namespace tavorn
