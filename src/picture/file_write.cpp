#include "picture/file_write.h"

#include "picture/bitmap.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tavorn {

namespace {

constexpr const char* kCannotWriteText = "Não foi possível gravar o arquivo: "; // + the file

std::atomic<int> rememberedMask{-1};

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
    const int dir = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return true;
}

void writeFile(const std::string& pathIn, std::span<const uint8_t> data, Durability durability) {
    std::string path = pathIn;
    std::error_code ec;
    if (std::filesystem::is_symlink(path, ec)) {
        const auto target = std::filesystem::weakly_canonical(path, ec);
        if (!ec) path = target.string();
    }
    mode_t mode = 0666 & ~fileCreationMask();
    struct stat old{};
    if (::stat(path.c_str(), &old) == 0) {
        if (S_ISDIR(old.st_mode)) throw PictureError(kCannotWriteText + pathIn);
        mode = old.st_mode & 07777;
    }

    std::string temp = path + ".XXXXXX";
    const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0) throw PictureError(kCannotWriteText + pathIn);
    bool ok = writeAll(fd, data.data(), data.size());
    ok = ok && ::fchmod(fd, mode) == 0;
    const bool synced = durability == Durability::Synced;
    ok = ok && (!synced || syncFile(fd));
    ok = (::close(fd) == 0) && ok;
    if (!ok || !replaceFile(temp, path, durability)) {
        ::unlink(temp.c_str());
        throw PictureError("Erro ao gravar o arquivo: " + pathIn);
    }
}

} // namespace tavorn
