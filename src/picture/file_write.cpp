/*
 * Replaces a file by writing the new content beside it and renaming that over the target.
 * FileWriter's constructor settles the target and its permissions and creates the temporary file;
 * write() appends to it, and commit() sets the mode, syncs if asked, closes and renames. Two
 * members carry the state: fd_ is -1 once closed, and a non-empty temp_ names a file still to be
 * removed.
 */
#include "picture/file_write.h"

#include "picture/bitmap.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tavorn {

namespace {

constexpr const char* kCannotWriteText = "Não foi possível gravar o arquivo: "; // + the file
constexpr const char* kWriteFailedText = "Erro ao gravar o arquivo: ";          // + the file

std::atomic<int> rememberedMask{-1};

// The mask is printed in octal, so a line ending in 0022 is parsed in base 8 and gives 022.
mode_t maskFromProc() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("Umask:", 0) == 0) return mode_t(std::strtoul(line.c_str() + 6, nullptr, 8) & 0777);
    return 022;
}

// Writes everything, going on after interruptions; false on any failure.
bool writeAll(int fd, const uint8_t* p, size_t left) {
    while (left > 0) {
        const ssize_t n = ::write(fd, p, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (n == 0) return false;
        p += n;
        left -= size_t(n);
    }
    return true;
}

} // namespace

void rememberFileCreationMask() {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    rememberedMask = int(mask);
}

void ignoreFileSizeSignal() { ::signal(SIGXFSZ, SIG_IGN); }

mode_t fileCreationMask() {
    // -1 stands for not remembered; /proc is then read once and the result kept for later calls.
    const int m = rememberedMask.load();
    if (m >= 0) return mode_t(m);
    static const mode_t fromProc = maskFromProc();
    return fromProc;
}

bool syncFile(int fd) {
    while (::fsync(fd) != 0)
        if (errno != EINTR) return false;
    return true;
}

bool replaceFile(const std::string& completePath, const std::string& path, Durability durability) {
    if (::rename(completePath.c_str(), path.c_str()) != 0) return false;
    if (durability != Durability::Synced) return true;
    // The rename is done; a folder that cannot be synced (some file systems
    // refuse it) leaves it as durable as the system makes it anyway.
    const std::string folder = std::filesystem::path(path).parent_path().string();
    // A bare file name has an empty parent path, which means the current folder.
    const int dir = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return true;
}

FileWriter::FileWriter(const std::string& path, Durability durability)
    : asked_(path), path_(path), durability_(durability) {
    std::error_code ec;
    // Renaming over a link would replace the link itself, so path_ becomes its target. The
    // temporary name is built from that, which keeps both in one folder, as rename needs a single
    // file system.
    if (std::filesystem::is_symlink(path_, ec)) {
        const auto target = std::filesystem::weakly_canonical(path_, ec);
        if (!ec) path_ = target.string();
    }
    mode_ = 0666 & ~fileCreationMask();
    struct stat old{};
    if (::stat(path_.c_str(), &old) == 0) {
        if (S_ISDIR(old.st_mode)) throw PictureError(kCannotWriteText + asked_);
        mode_ = old.st_mode & 07777;
    }
    temp_ = path_ + ".XXXXXX";
    fd_ = ::mkostemp(temp_.data(), O_CLOEXEC);
    if (fd_ < 0) throw PictureError(kCannotWriteText + asked_);
}

FileWriter::~FileWriter() {
    if (fd_ >= 0) ::close(fd_);
    if (!temp_.empty()) ::unlink(temp_.c_str());
}

void FileWriter::fail() {
    // The descriptor is set to -1 as it is closed, so the destructor does not close it again.
    if (fd_ >= 0) ::close(std::exchange(fd_, -1));
    if (!temp_.empty()) ::unlink(temp_.c_str());
    temp_.clear();
    throw PictureError(kWriteFailedText + asked_);
}

void FileWriter::write(std::span<const uint8_t> data) {
    if (fd_ < 0 || !writeAll(fd_, data.data(), data.size())) fail();
}

void FileWriter::commit() {
    if (fd_ < 0) fail();
    // mkostemp creates the file readable and writable by its owner only, so the intended mode has
    // to be set here.
    bool ok = ::fchmod(fd_, mode_) == 0;
    ok = ok && (durability_ != Durability::Synced || syncFile(fd_));
    // The close comes first in the expression so that it runs even after an earlier failure.
    // Syncing and closing precede the rename, so an error in either leaves the old file in place.
    ok = (::close(std::exchange(fd_, -1)) == 0) && ok;
    if (!ok || !replaceFile(temp_, path_, durability_)) fail();
    temp_.clear(); // it is the file now
}

void writeFile(const std::string& path, std::span<const uint8_t> data, Durability durability) {
    FileWriter file(path, durability);
    file.write(data);
    file.commit();
}

} // namespace tavorn
