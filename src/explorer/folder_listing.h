#pragma once
// Listing a folder for the explorer: every picture file of the six listed
// extensions with its header's dimensions and its size, in the order the
// file system returns the entries.

#include "explorer/picture_header.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace tavorn {

struct FolderEntry {
    std::string name;   // the file system's own bytes, without the folder
    int width = 0, height = 0;
    int64_t size = 0;   // bytes
};

// ".bmp", ".jpg", ".gif", ".pcx", ".png", ".ico" and the kinds read through
// their own libraries (".webp", ".tif", ".tiff", ".avif",
// ".heic", ".heif"), compared in lower case; ".jpeg" is not listed.
bool isListedExtension(const std::string& name);

// Reads a file's dimensions (header only by default; the benchmark passes a
// full decoder to compare). nullopt leaves the file out.
using DimensionReader = std::function<std::optional<PictureDimensions>(const std::string& path)>;

// Calls `found` for each listed picture as it is found; stops early when
// `stop` becomes true or `found` returns false. Regular files only: links are
// followed, FIFOs, devices and sockets are skipped without being opened.
// Returns false when the folder cannot be read (it then lists nothing).
bool listFolder(const std::string& folder, const std::function<bool(const FolderEntry&)>& found,
                const std::atomic<bool>* stop = nullptr, const DimensionReader& reader = {});

// "a/b/" + "c" with exactly one separator.
std::string joinPath(const std::string& folder, const std::string& name);

} // namespace tavorn
