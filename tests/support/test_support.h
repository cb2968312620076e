#pragma once
// Helpers shared by the tests: temporary folders, fixtures, running the CLI.

#include "picture/bitmap.h"

#include <filesystem>
#include <string>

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
// A smooth 24 bpp gradient with a few hard edges, photo-like but small.
Bitmap gradientBitmap(int width, int height);

// Runs a program with arguments (no shell); returns the exit status, fills out/err.
int runProgram(const std::vector<std::string>& argv, std::string* out = nullptr, std::string* err = nullptr);
// Whether a program is on PATH.
bool haveProgram(const std::string& name);

} // namespace tavorn::test
