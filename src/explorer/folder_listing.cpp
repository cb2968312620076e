/*
 * Makes one pass over a directory, testing each entry by extension, then type and size, before the
 * costlier header read, and hands what is left to the caller's callback. It runs on the calling
 * thread and keeps no state between calls.
 */
#include "explorer/folder_listing.h"

#include <cctype>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>

namespace tavorn {

bool isListedExtension(const std::string& name) {
    // The last dot decides: "foto.old.PNG" gives ".png".
    const size_t dot = name.rfind('.');
    if (dot == std::string::npos) return false;
    std::string ext = name.substr(dot);
    for (char& c : ext) c = char(std::tolower(static_cast<unsigned char>(c)));
    return ext == ".bmp" || ext == ".jpg" || ext == ".gif" || ext == ".pcx" || ext == ".png" || ext == ".ico" ||
           ext == ".webp" || ext == ".tif" || ext == ".tiff" || ext == ".avif" || ext == ".heic" || ext == ".heif";
}

std::string joinPath(const std::string& folder, const std::string& name) {
    if (folder.empty()) return name;
    return folder.back() == '/' ? folder + name : folder + '/' + name;
}

bool listFolder(const std::string& folder, const std::function<bool(const FolderEntry&)>& found,
                const std::atomic<bool>* stop, const DimensionReader& reader) {
    if (folder.empty()) return false;
    std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(folder.c_str()), &::closedir);
    if (!dir) return false;
    const int dirFd = ::dirfd(dir.get());
    while (const dirent* e = ::readdir(dir.get())) {
        // Tested once per entry, so a header read under way finishes first.
        if (stop && stop->load(std::memory_order_relaxed)) break;
        const std::string name = e->d_name;
        if (!isListedExtension(name)) continue;
        // The entry's own type first: a FIFO or device is never opened.
        if (e->d_type != DT_REG && e->d_type != DT_LNK && e->d_type != DT_UNKNOWN) continue;
        struct stat st {};
        // Flag 0 follows links: one to a regular file passes, one to a folder or to nothing is
        // skipped. Entries of unknown type are settled here too.
        if (::fstatat(dirFd, e->d_name, &st, 0) != 0 || !S_ISREG(st.st_mode)) continue;
        if (st.st_size <= 0) continue;
        const std::string path = joinPath(folder, name);
        const std::optional<PictureDimensions> dims = reader ? reader(path) : readPictureDimensions(path);
        if (!dims) continue;
        if (!found(FolderEntry{name, dims->width, dims->height, int64_t(st.st_size)})) break;
    }
    // A stopped listing also returns true.
    return true;
}

} // namespace tavorn
