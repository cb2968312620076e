/*
 * Makes pictures from seeds or formulas, runs outside programs and captures what they print, and
 * measures how far two pictures differ. The readers form a chain: a command goes through readWith
 * to runProgram, and parsePnm turns the captured standard output into a 24 bpp Bitmap, with a
 * non-zero exit or unparsable output coming back as nullopt. File-size limits and the SIGXFSZ
 * handler are state of the whole process, so they are either set in a forked child or put back by
 * a destructor.
 */
#include "support/test_support.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <fcntl.h>
#include <random>
#include <set>
#include <csignal>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace tavorn::test {

TempDir::TempDir() {
    // mkdtemp writes the chosen name over the X's, so it needs a writable, null-terminated copy of
    // the template.
    std::string tmpl = (std::filesystem::temp_directory_path() / "tavorn-test-XXXXXX").string();
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    buf.push_back('\0');
    if (!mkdtemp(buf.data())) throw std::runtime_error("mkdtemp failed");
    path_ = buf.data();
}

TempDir::~TempDir() {
    // With an error_code, a failed removal is ignored instead of throwing out of a destructor.
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}

Bitmap randomBitmap(int width, int height, uint32_t seed) {
    Bitmap b(width, height, 24);
    std::mt19937 rng(seed);
    for (int y = 0; y < height; ++y) {
        uint8_t* r = b.row(y);
        // One draw per byte, row by row, keeping the low 8 bits: the same size and seed give the
        // same picture.
        for (int x = 0; x < width * 3; ++x) r[x] = uint8_t(rng());
    }
    return b;
}

Bitmap fewColours(int w, int h, int n, uint32_t seed) {
    std::mt19937 rng(seed);
    std::vector<Rgb> cols;
    std::set<uint32_t> seen;
    // Repeated colours are drawn again until n different ones exist, so n must be from 1 to 2^24.
    while (int(cols.size()) < n) {
        Rgb c{uint8_t(rng()), uint8_t(rng()), uint8_t(rng())};
        if (seen.insert(toColorValue(c)).second) cols.push_back(c);
    }
    Bitmap b(w, h, 24);
    // Colours repeat in reading order across row ends: with w = 4 and n = 3, row 0 uses 0 1 2 0
    // and row 1 starts at 1. All n appear only if w * h is at least n.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) b.setPixel(x, y, cols[size_t(y * w + x) % size_t(n)]);
    return b;
}

Bitmap gradientBitmap(int width, int height) {
    Bitmap b(width, height, 24);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            // Runs from 0 in the first column to 255 in the last; a width of 1 divides by 1
            // instead of 0.
            uint8_t r = uint8_t(x * 255 / (width > 1 ? width - 1 : 1));
            uint8_t g = uint8_t(y * 255 / (height > 1 ? height - 1 : 1));
            // Blue is a checkerboard of 8-pixel squares, which gives the hard edges: (8,0) is 200,
            // (8,8) is 40 again.
            uint8_t bl = (x / 8 + y / 8) % 2 ? 200 : 40;
            b.setPixel(x, y, {r, g, bl});
        }
    return b;
}

// Reads from the current offset to the end. Appending by count keeps the zero bytes of binary
// rasters.
static std::string drain(int fd) {
    std::string s;
    char buf[4096];
    ssize_t n;
    while ((n = read(fd, buf, sizeof buf)) > 0) s.append(buf, size_t(n));
    return s;
}

void limitFileSize(int64_t bytes) {
    // Past the limit a write fails with EFBIG instead of the signal ending us.
    signal(SIGXFSZ, SIG_IGN);
    // The hard limit drops too, and an unprivileged process cannot raise it again.
    struct rlimit limit{rlim_t(bytes), rlim_t(bytes)};
    setrlimit(RLIMIT_FSIZE, &limit);
}

FileSizeLimit::FileSizeLimit(int64_t bytes) {
    struct rlimit limit{};
    getrlimit(RLIMIT_FSIZE, &limit);
    oldSoft_ = limit.rlim_cur;
    // The earlier handler is kept for the destructor; nested limits must therefore end in reverse
    // order.
    oldHandler_ = signal(SIGXFSZ, SIG_IGN);
    // Only the soft limit, so the old one can be set again.
    limit.rlim_cur = rlim_t(bytes);
    setrlimit(RLIMIT_FSIZE, &limit);
}

FileSizeLimit::~FileSizeLimit() {
    struct rlimit limit{};
    getrlimit(RLIMIT_FSIZE, &limit);
    // The limit goes back before the handler, so SIGXFSZ stays ignored for as long as the small
    // limit holds.
    limit.rlim_cur = rlim_t(oldSoft_);
    setrlimit(RLIMIT_FSIZE, &limit);
    signal(SIGXFSZ, oldHandler_);
}

// argv needs at least the program name, which execvp looks up on PATH. The size limit also covers
// the captured output, since the child writes that to files.
int runProgram(const std::vector<std::string>& argv, std::string* out, std::string* err, int64_t fileSizeLimit) {
    // Files rather than pipes, so a chatty child never blocks.
    const std::string tmp = std::filesystem::temp_directory_path().string();
    std::string outName = tmp + "/tavorn-run-out-XXXXXX";
    std::string errName = tmp + "/tavorn-run-err-XXXXXX";
    int outFd = mkstemp(outName.data()), errFd = mkstemp(errName.data());
    pid_t pid = fork();
    if (pid == 0) {
        dup2(outFd, 1);
        dup2(errFd, 2);
        if (fileSizeLimit >= 0) {
            limitFileSize(fileSizeLimit);
            // As under a shell's `ulimit -f`: the program itself must keep the
            // signal from ending it.
            signal(SIGXFSZ, SIG_DFL);
        }
        std::vector<char*> args;
        for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        execvp(args[0], args.data());
        // Reached only when execvp fails. _exit skips the exit handlers and buffered output
        // inherited from the test process; 127 is the shell's status for a command not found.
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    // The child's writes moved the file offset both processes share, so without rewinding drain
    // would start at the end.
    lseek(outFd, 0, SEEK_SET);
    lseek(errFd, 0, SEEK_SET);
    std::string o = drain(outFd), e = drain(errFd);
    close(outFd);
    close(errFd);
    unlink(outName.c_str());
    unlink(errName.c_str());
    if (out) *out = o;
    if (err) *err = e;
    // Death by a signal is reported as a shell does: SIGKILL (9) gives 137.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

std::string pillowPython() {
    // The search runs once per process, and an empty result is remembered too. A missing
    // interpreter counts as a failed import, through status 127.
    static const std::string found = [] {
        for (const char* python : {"python3", "/usr/bin/python3"})
            if (runProgram({python, "-c", "import PIL.Image, PIL.ImageOps, PIL.WebPImagePlugin"}) == 0) return std::string(python);
        return std::string();
    }();
    return found;
}

namespace {
// The closing slashes matter: names are appended directly, and missingPhoto matches these as
// prefixes.
const std::string kMatePhotos = "/usr/share/backgrounds/mate/";
const std::string kSkimageData = "/usr/lib/python3/dist-packages/skimage/data/";
} // namespace

std::string matePhoto(const std::string& relative) { return kMatePhotos + relative; }
std::string skimageSample(const std::string& name) { return kSkimageData + name; }

std::string missingPhoto(const std::string& path) {
    if (std::filesystem::is_regular_file(path)) return "";
    const std::string package = path.rfind(kMatePhotos, 0) == 0    ? "mate-backgrounds"
                                : path.rfind(kSkimageData, 0) == 0 ? "python3-skimage"
                                                                   : "the package that holds it";
    return "the photo " + path + " is missing: install " + package + " (scripts/install-deps.sh)";
}

bool haveProgram(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::string dirs = path ? path : "/usr/bin:/bin";
    size_t start = 0;
    // The <= lets an empty last entry be tried as well; an empty entry leaves the bare name,
    // looked up in the current directory.
    while (start <= dirs.size()) {
        size_t end = dirs.find(':', start);
        if (end == std::string::npos) end = dirs.size();
        std::filesystem::path candidate = std::filesystem::path(dirs.substr(start, end - start)) / name;
        if (access(candidate.c_str(), X_OK) == 0) return true;
        start = end + 1;
    }
    return false;
}

// Parses P4, P5 or P6 (maxval up to 255) into 24 bpp; nullopt when it is not one.
std::optional<Bitmap> parsePnm(const std::string& s) {
    size_t p = 0;
    auto skipSpace = [&] {
        while (p < s.size()) {
            if (s[p] == '#') {
                while (p < s.size() && s[p] != '\n') ++p;
            } else if (std::isspace(static_cast<unsigned char>(s[p]))) {
                ++p;
            } else {
                break;
            }
        }
    };
    // Returns -1 when no digit follows, which the header checks reject.
    auto number = [&]() -> long {
        skipSpace();
        long v = 0;
        bool any = false;
        while (p < s.size() && std::isdigit(static_cast<unsigned char>(s[p]))) {
            v = v * 10 + (s[p++] - '0');
            any = true;
        }
        return any ? v : -1;
    };
    if (s.size() < 2 || s[0] != 'P' || (s[1] != '4' && s[1] != '5' && s[1] != '6')) return std::nullopt;
    const char kind = s[1];
    p = 2;
    long w = number(), h = number();
    // P4 has no maxval field; reading one would consume raster bytes.
    long maxval = kind == '4' ? 1 : number();
    if (w <= 0 || h <= 0 || maxval <= 0 || maxval > 255) return std::nullopt;
    ++p; // the single white space before the raster
    Bitmap out(int(w), int(h), 24);
    // P4 rows are padded to whole bytes: 10 pixels take 17 / 8 = 2 bytes.
    const size_t rowBytes = kind == '4' ? size_t(w + 7) / 8 : size_t(w) * (kind == '5' ? 1 : 3);
    // Too little data is refused before any row is read; extra data after the raster is ignored.
    if (s.size() < p + rowBytes * size_t(h)) return std::nullopt;
    for (long y = 0; y < h; ++y) {
        const auto* r = reinterpret_cast<const uint8_t*>(s.data() + p + rowBytes * size_t(y));
        uint8_t* d = out.row(int(y));
        for (long x = 0; x < w; ++x) {
            if (kind == '4') {
                // The leftmost pixel is the highest bit: x = 10 is byte 1, shifted right by 5.
                uint8_t v = (r[x >> 3] >> (7 - (x & 7))) & 1 ? 0 : 255; // 1 is black in PBM
                d[3 * x] = d[3 * x + 1] = d[3 * x + 2] = v;
            } else {
                for (int c = 0; c < 3; ++c) {
                    unsigned v = kind == '5' ? r[x] : r[3 * x + c];
                    // Scales to 0..255 with rounding: 50 of maxval 100 gives 12800 / 100 = 128,
                    // and maxval 255 leaves values unchanged.
                    d[3 * x + c] = uint8_t((v * 255 + unsigned(maxval) / 2) / unsigned(maxval));
                }
            }
        }
    }
    return out;
}

// Runs a converter that writes PNM to its standard output and parses it.
std::optional<Bitmap> readWith(const std::vector<std::string>& argv) {
    std::string out, err;
    if (runProgram(argv, &out, &err) != 0) return std::nullopt;
    return parsePnm(out);
}

// The file as ImageMagick reads it.
std::optional<Bitmap> readWithImageMagick(const std::string& path) {
    // The 8-bit depth keeps maxval within the 255 that parsePnm accepts.
    return readWith({"convert", path, "-depth", "8", "ppm:-"});
}

// First differing pixel as text, or "" when equal (24 bpp views of both).
std::string firstDifference(const Bitmap& a, const Bitmap& b) {
    // Checked first, so the loop below never asks b for a pixel outside it.
    if (a.width() != b.width() || a.height() != b.height())
        return "size " + std::to_string(a.width()) + "x" + std::to_string(a.height()) + " vs " +
               std::to_string(b.width()) + "x" + std::to_string(b.height());
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            Rgb p = a.pixel(x, y), q = b.pixel(x, y);
            if (!(p == q))
                return "pixel " + std::to_string(x) + "," + std::to_string(y) + ": " + std::to_string(p.r) + " " +
                       std::to_string(p.g) + " " + std::to_string(p.b) + " vs " + std::to_string(q.r) + " " +
                       std::to_string(q.g) + " " + std::to_string(q.b);
        }
    return "";
}

std::string copyFolderIn(const std::string& privateFolder) {
    std::error_code ec;
    // With the error_code, a folder that cannot be opened yields no entries. Directory order is
    // unspecified, so the result is predictable only with a single matching folder.
    for (const auto& e : std::filesystem::directory_iterator(privateFolder, ec))
        if (e.is_directory() && e.path().filename().string().rfind("copia-", 0) == 0) return e.path().string() + "/";
    return {};
}


std::optional<Bitmap> readWithPillow(const std::string& path) {
    if (pillowPython().empty()) return std::nullopt;
    // The path travels as its own argument, so it needs no quoting. A decoding error ends Python
    // with a non-zero status, hence nullopt.
    return readWith({pillowPython(), "-c",
                     "import sys; from PIL import Image; im = Image.open(sys.argv[1]); im.load(); "
                     "im.convert('RGB').save(sys.stdout.buffer, 'PPM')",
                     path});
}

int largestDifference(const Bitmap& a, const Bitmap& b) {
    int worst = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const Rgb p = a.pixel(x, y), q = b.pixel(x, y);
            // The channels are promoted to int before subtracting, so negative differences do not
            // wrap.
            worst = std::max({worst, std::abs(p.r - q.r), std::abs(p.g - q.g), std::abs(p.b - q.b)});
        }
    return worst;
}

double meanDifference(const Bitmap& a, const Bitmap& b) {
    double sum = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const Rgb p = a.pixel(x, y), q = b.pixel(x, y);
            sum += std::abs(p.r - q.r) + std::abs(p.g - q.g) + std::abs(p.b - q.b);
        }
    // Averages over channels, not pixels: a single pixel off by 3, 0, 0 gives 1.0. The pictures
    // must not be empty.
    return sum / (3.0 * a.width() * a.height());
}

// Red stays in 40..209, green in 30..219 and blue in 48..208, so no channel wraps around and makes
// a hard edge.
Bitmap smoothPicture(int width, int height) {
    Bitmap b(width, height, 24);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            b.setPixel(x, y, Rgb{uint8_t(40 + x * 170 / width), uint8_t(30 + y * 190 / height),
                                 uint8_t(128 + 80 * std::sin(x * 0.11 + y * 0.07))});
    return b;
}

} // namespace tavorn::test
