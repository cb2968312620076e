#include "workbench/jpeg_generation.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <limits>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tavorn {

std::string bytesText(int64_t bytes) { return FormatThousands(uint64_t(bytes < 0 ? 0 : bytes)) + " bytes"; }

std::string dimensionsText(int width, int height) {
    return std::to_string(width) + " x " + std::to_string(height);
}

int compressionPercent(int64_t originalBytes, int64_t generatedBytes) {
    if (originalBytes <= 0) return 0;
    // Doubles keep N*100 exact far beyond any real file size and cannot overflow.
    double raw = 100.0 - (double(generatedBytes) * 100.0) / double(originalBytes);
    raw = std::trunc(raw);
    constexpr double lo = std::numeric_limits<int>::min();
    if (raw < lo) return std::numeric_limits<int>::min();
    return static_cast<int>(raw);
}

bool warningShouldRun(int percent, bool warningDone) { return percent <= 0 && !warningDone; }

WarningState::Tick WarningState::tick() {
    Tick t;
    ++count_;
    t.labelRed = (count_ % 2) == 1;
    phase_ = !phase_;
    t.led = phase_;
    if (count_ >= 4) {
        done_ = true;
        t.stop = true;
    }
    return t;
}

void WarningState::resetForNewPicture() {
    count_ = 0;
    done_ = false;
}

namespace {

mode_t newFileMode() {
    static const mode_t mode = [] {
        mode_t mask = ::umask(0);
        ::umask(mask);
        return mode_t(0666 & ~mask);
    }();
    return mode;
}

// Writes the whole file under a temporary name beside it and renames it over
// the target, so readers see either the old file or the complete new one.
void writeFileReplacing(const std::string& path, ByteView data) {
    std::string tmp = path + ".XXXXXX";
    int fd = ::mkstemp(tmp.data());
    if (fd < 0) throw PictureError("Não foi possível gravar o arquivo " + path);
    const uint8_t* p = data.data();
    size_t left = data.size();
    bool ok = true;
    while (left > 0) {
        ssize_t n = ::write(fd, p, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            ok = false;
            break;
        }
        p += n;
        left -= size_t(n);
    }
    ok = ok && ::fchmod(fd, newFileMode()) == 0;
    ok = (::close(fd) == 0) && ok;
    if (!ok || ::rename(tmp.c_str(), path.c_str()) != 0) {
        ::unlink(tmp.c_str());
        throw PictureError("Não foi possível gravar o arquivo " + path);
    }
}

} // namespace

GeneratedJpeg generateJpegFile(const Bitmap& source, const JpegOptions& opt, const std::string& outPath) {
    Bytes encoded = encodeJpeg(source, opt);
    writeFileReplacing(outPath, encoded);
    GeneratedJpeg g;
    g.fileSize = int64_t(encoded.size());
    // The bytes just written are the file: decoding them spares reading it
    // back, and the picture keeps them without a copy.
    g.picture = Picture::decode(std::move(encoded), ".jpg");
    return g;
}

const Bitmap& originalAsBitmap(const Picture& old) {
    switch (old.kind()) {
    case PictureKind::Bitmap:
    case PictureKind::Jpeg:
    case PictureKind::Png:
    case PictureKind::Gif:
    case PictureKind::Pcx:
        if (!old.bitmap().empty()) return old.bitmap();
        break;
    default: break;
    }
    throw PictureError("Formato Inválido");
}

} // namespace tavorn
