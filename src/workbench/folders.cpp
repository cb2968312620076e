#include "workbench/folders.h"

#include <cerrno>
#include <cstdlib>
#include <stdexcept>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

namespace tavorn {

std::string programFolderOf(const std::string& executablePath) {
    size_t sep = executablePath.find_last_of('/');
    if (sep == std::string::npos) return "./";
    return executablePath.substr(0, sep + 1);
}

namespace {

std::string systemTempFolder() {
    const char* env = std::getenv("TMPDIR");
    std::string dir = (env && *env) ? env : "/tmp";
    if (dir.back() != '/') dir += '/';
    return dir;
}

// A shared temporary folder lets anyone pre-create our name as a symlink or
// a folder of theirs: accept only our own private real directory.
bool isOurPrivateFolder(const std::string& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return false;
    return S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() && (st.st_mode & 0777) == 0700;
}

} // namespace

std::string privateTempFolder() {
    const std::string base = systemTempFolder() + "tavorn-image-" + std::to_string(::geteuid());
    for (int attempt = 0; attempt < 16; ++attempt) {
        std::string path = attempt == 0 ? base : base + "-" + std::to_string(attempt);
        if (::mkdir(path.c_str(), 0700) == 0) {
            // The umask may have narrowed the mode; make it exactly 0700.
            ::chmod(path.c_str(), 0700);
            if (isOurPrivateFolder(path)) return path + '/';
        } else if (errno == EEXIST && isOurPrivateFolder(path)) {
            return path + '/';
        }
    }
    throw std::runtime_error("Não foi possível criar a pasta temporária em " + systemTempFolder());
}

std::string workFolderFor(const std::vector<std::string>& argsWithoutProgram, const std::string& programFolder) {
    if (!argsWithoutProgram.empty() && argsWithoutProgram.front() == "1") return programFolder;
    return privateTempFolder();
}

} // namespace tavorn
