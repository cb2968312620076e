#pragma once
// Helpers shared by the tests: temporary folders, fixtures, running the CLI,
// reading files back with independent readers through their PNM output.

#include "picture/bitmap.h"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace tavorn::test {

// A fresh folder removed when the object goes away.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return path_; }
    std::string file(const std::string& name) const { return (path_ / name).string(); }

private:
    std::filesystem::path path_;
};

// Deterministic pseudo-random 24 bpp picture (seeded).
Bitmap randomBitmap(int width, int height, uint32_t seed);
// A 24 bpp picture of exactly n distinct colours in a fixed pattern (seeded).
Bitmap fewColours(int width, int height, int n, uint32_t seed);
// A smooth 24 bpp gradient with a few hard edges, photo-like but small.
Bitmap gradientBitmap(int width, int height);

// The work folder a running copy of the program made for itself inside the
// user's private temporary folder ("" while there is none yet).
std::string copyFolderIn(const std::string& privateFolder);

// Runs a program with arguments (no shell); returns the exit status, fills out/err.
// With a file-size limit (bytes), no file of the program can grow past it: its
// writes fail there, as on a full disk, unless the program lets SIGXFSZ end it
// (it is left at its default, as a shell's `ulimit -f` leaves it).
int runProgram(const std::vector<std::string>& argv, std::string* out = nullptr, std::string* err = nullptr,
               int64_t fileSizeLimit = -1);
// In this process (meant for a child): writes past `bytes` fail with EFBIG.
void limitFileSize(int64_t bytes);
// In this process while it lives: no file grows past `bytes`, a write past it
// fails with EFBIG as on a full disk; the earlier limit comes back after.
class FileSizeLimit {
public:
    explicit FileSizeLimit(int64_t bytes);
    ~FileSizeLimit();
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    uint64_t oldSoft_ = 0;
    void (*oldHandler_)(int) = nullptr;
};
// Whether a program is on PATH.
bool haveProgram(const std::string& name);

// A Python interpreter that has Pillow (python3-pil): the first python3 on
// PATH, else the system's own (a user-installed python3 often lacks it);
// "" when neither has it.
std::string pillowPython();
// Pillow's reading of a file as RGB; nullopt without Pillow or when it cannot read it.
std::optional<Bitmap> readWithPillow(const std::string& path);
// Largest difference of one channel, and the mean of the channels' absolute
// differences, between two pictures of the same size.
int largestDifference(const Bitmap& a, const Bitmap& b);
double meanDifference(const Bitmap& a, const Bitmap& b);
// Smooth colours, as a photo's are: what lossy coding keeps well.
Bitmap smoothPicture(int width, int height);

// Real photos from the test dependencies (scripts/install-deps.sh): a wallpaper
// of mate-backgrounds by its path under /usr/share/backgrounds/mate, a sample of
// python3-skimage by its file name.
std::string matePhoto(const std::string& relative);
std::string skimageSample(const std::string& name);
// "" when the photo is there; else a failure message naming the package to install.
std::string missingPhoto(const std::string& path);

// Parses P4, P5 or P6 (maxval up to 255) into 24 bpp; nullopt when it is not one.
std::optional<Bitmap> parsePnm(const std::string& s);
// Runs a converter that writes PNM to its standard output and parses it.
std::optional<Bitmap> readWith(const std::vector<std::string>& argv);
// The file as ImageMagick reads it (every frame's PNM in a row: the first is parsed).
std::optional<Bitmap> readWithImageMagick(const std::string& path);
// First differing pixel as text, or "" when equal (colours compared, any depths).
std::string firstDifference(const Bitmap& a, const Bitmap& b);

} // namespace tavorn::test
