/*
 * Works out which directories the program uses: its own folder, a per-user folder under the system
 * temporary directory, the XDG config and data folders, and a work folder for one running copy.
 * Directory strings are passed around with a trailing '/', so callers append names directly;
 * removeTree is the exception and takes a path without it. CopyFolder::claim first sweeps folders
 * left by ended copies, then makes a new one and locks a file inside it. That lock is the state
 * shared between processes: while it is held, another claim leaves the folder alone.
 */
#include "workbench/folders.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <stdexcept>
#include <string>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tavorn {

std::string programFolderOf(const std::string& executablePath) {
    size_t sep = executablePath.find_last_of('/');
    // A bare name has no folder part, so "./" stands for the current directory and the result
    // still ends in '/'; "/opt/t/app" gives "/opt/t/".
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
    // lstat reports on the entry itself; with stat, a symlink to a directory would pass the
    // S_ISDIR test below.
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return false;
    return S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() && (st.st_mode & 0777) == 0700;
}

} // namespace

std::string privateTempFolder() {
    // The name depends only on the user id, so later runs find and reuse the same folder. For user
    // 1000 the names tried are "tavorn-image-1000", then "-1" up to "-15" added to it.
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

namespace {

constexpr const char* kNoWorkFolderText = "Não foi possível criar a pasta de trabalho em "; // + the folder

std::string withSlash(std::string dir) {
    if (dir.empty() || dir.back() != '/') dir += '/';
    return dir;
}

// $NAME when it is an absolute path (the base directory rule), else HOME + fallback.
std::string xdgFolder(const char* name, const char* fallback) {
    const char* env = std::getenv(name);
    if (env && env[0] == '/') return withSlash(env);
    const char* home = std::getenv("HOME");
    return withSlash(std::string(home && *home ? home : "/tmp") + fallback);
}

// Takes dir without a trailing slash and deletes depth first, since rmdir needs an empty
// directory. Failures are ignored, so part of the tree may remain. lstat makes a symlink to a
// directory count as a plain entry: the link is unlinked and its target is not entered.
void removeTree(const std::string& dir) {
    if (DIR* d = ::opendir(dir.c_str())) {
        while (dirent* e = ::readdir(d)) {
            const std::string name = e->d_name;
            if (name == "." || name == "..") continue;
            const std::string path = dir + "/" + name;
            struct stat st {};
            if (::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
                removeTree(path);
            else
                ::unlink(path.c_str());
        }
        ::closedir(d);
    }
    ::rmdir(dir.c_str());
}

constexpr const char* kCopyPrefix = "copia-";
constexpr const char* kLockName = ".ativa";

// Copy folders whose lock can be taken belong to copies that no longer run.
void removeStaleCopyFolders(const std::string& privateFolder) {
    DIR* d = ::opendir(privateFolder.c_str());
    if (!d) return;
    while (dirent* e = ::readdir(d)) {
        const std::string name = e->d_name;
        // rfind with position 0 matches only at the start of the name, so this is a prefix test.
        if (name.rfind(kCopyPrefix, 0) != 0) continue;
        const std::string dir = privateFolder + name;
        struct stat st {};
        if (::lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) continue;
        // Without O_CREAT a missing lock file shows up as ENOENT, which the branch below tells
        // apart from other failures. claim makes the folder before its lock file, hence the 60
        // seconds of grace there.
        const int fd = ::open((dir + "/" + kLockName).c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
        if (fd < 0) {
            // No lock file: a claim that never finished, unless it is one under way right now.
            if (errno == ENOENT && st.st_mtime < ::time(nullptr) - 60) removeTree(dir);
            continue;
        }
        // The kernel drops a flock once the owning process is gone, even after a crash, so getting
        // it means nobody runs there. LOCK_NB makes a held lock fail at once instead of waiting
        // for that copy to end. The descriptor stays open, and the lock held, until the tree is
        // deleted.
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) removeTree(dir);
        ::close(fd);
    }
    ::closedir(d);
}

} // namespace

UserFolders userFoldersFor(const std::string& programFolder, bool programFolderWritable) {
    if (programFolderWritable) return {programFolder, programFolder};
    return {xdgFolder("XDG_CONFIG_HOME", "/.config") + "tavorn-image/",
            xdgFolder("XDG_DATA_HOME", "/.local/share") + "tavorn-image/"};
}

bool isWritableFolder(const std::string& folder) {
    std::string probe = withSlash(folder) + ".tavorn-gravavel-XXXXXX";
    // mkstemp overwrites the X's in place, so it needs the string's writable buffer, and probe
    // then holds the real name to unlink.
    const int fd = ::mkstemp(probe.data());
    if (fd < 0) return false;
    ::close(fd);
    ::unlink(probe.c_str());
    return true;
}

bool makeFolders(const std::string& folder) {
    std::string path;
    // Runs one step past the end so that a last part without a slash is made too. For "/a/b" the
    // leading slash is skipped because path is still empty, then "/a" is made at the second slash
    // and "/a/b" at the end.
    for (size_t i = 0; i <= folder.size(); ++i) {
        if (i == folder.size() || folder[i] == '/') {
            if (!path.empty() && ::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return false;
        }
        if (i < folder.size()) path += folder[i];
    }
    // EEXIST is also what mkdir gives for a plain file of that name, so the end result is checked.
    // stat follows links, so a symlink to a directory is accepted.
    struct stat st {};
    return ::stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

CopyFolder CopyFolder::claim(const std::string& privateFolder) {
    const std::string base = withSlash(privateFolder);
    removeStaleCopyFolders(base);
    std::string dir = base + kCopyPrefix + std::to_string(::getpid()) + "-XXXXXX";
    // mkdtemp fills in the X's in dir itself and creates the folder with mode 0700; the process id
    // alone could repeat a leftover folder's name.
    if (!::mkdtemp(dir.data()))
        throw std::runtime_error(kNoWorkFolderText + base);
    const int fd = ::open((dir + "/" + kLockName).c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0 || ::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        // The descriptor is open here when flock was what failed; both cases delete the new folder
        // before throwing.
        if (fd >= 0) ::close(fd);
        removeTree(dir);
        throw std::runtime_error(kNoWorkFolderText + base);
    }
    return CopyFolder(dir + '/', fd);
}

CopyFolder::CopyFolder(CopyFolder&& other) noexcept : path_(std::move(other.path_)), lockFd_(other.lockFd_) {
    // An fd of -1 and an empty path turn the moved-from object's destructor and remove() into
    // no-ops, so the lock has one owner.
    other.lockFd_ = -1;
    other.path_.clear();
}

CopyFolder::~CopyFolder() {
    if (lockFd_ >= 0) ::close(lockFd_);
}

void CopyFolder::remove() {
    if (path_.empty()) return;
    // Drops the trailing '/' because removeTree adds its own. The lock is released after the
    // deletion, and the -1 below keeps the destructor from closing the descriptor twice.
    removeTree(path_.substr(0, path_.size() - 1));
    if (lockFd_ >= 0) ::close(lockFd_);
    lockFd_ = -1;
}

std::string workFolderFor(const std::vector<std::string>& argsWithoutProgram, const std::string& programFolder) {
    if (!argsWithoutProgram.empty() && argsWithoutProgram.front() == "1") return programFolder;
    return privateTempFolder();
}

} // namespace tavorn
