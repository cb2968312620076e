#pragma once
// The program folder and the work folder where the temporary pictures go.

#include <string>
#include <vector>

namespace tavorn {

// Folder part of the executable's full path, ending with '/'.
std::string programFolderOf(const std::string& executablePath);

// A folder of this user only inside the system temporary folder (TMPDIR, else
// /tmp), e.g. "/tmp/tavorn-image-1000/", ending with '/'. Created with mode
// 0700; an existing entry is used only when it is a real directory (not a
// symlink) owned by the user with mode 0700, else another name is tried.
// Throws std::runtime_error when no safe folder can be had.
std::string privateTempFolder();

// Where one user's files live. Beside the program while its folder can be
// written (a build or an unpacked folder); otherwise, as for an installed
// program, "config.cfg" goes to $XDG_CONFIG_HOME/tavorn-image/ and "erro.log"
// and "Download" to $XDG_DATA_HOME/tavorn-image/. All end with '/'.
struct UserFolders {
    std::string config;
    std::string data;
};
UserFolders userFoldersFor(const std::string& programFolder, bool programFolderWritable);
// True when a file can really be created in the folder (a read-only mount
// counts as not writable, even for root). Leaves nothing behind.
bool isWritableFolder(const std::string& folder);
// Creates the folder and its parents (mode 0700 for the ones it makes).
bool makeFolders(const std::string& folder);

// The work folder of one running copy, inside the user's private folder, so
// two copies never touch each other's "preview.jpg". The copy holds a lock on
// it while it runs; folders whose lock nobody holds belong to copies that
// ended without their closing sequence and are removed by the next claim.
class CopyFolder {
public:
    // Throws std::runtime_error when no folder can be made.
    static CopyFolder claim(const std::string& privateFolder);
    CopyFolder(CopyFolder&& other) noexcept;
    CopyFolder& operator=(CopyFolder&&) = delete;
    ~CopyFolder(); // releases the lock; the folder stays until remove()
    const std::string& path() const { return path_; }
    // The closing sequence: the folder and what is left in it.
    void remove();

private:
    CopyFolder(std::string path, int lockFd) : path_(std::move(path)), lockFd_(lockFd) {}
    std::string path_;
    int lockFd_ = -1;
};

// The program folder when the first argument is exactly "1", else privateTempFolder().
std::string workFolderFor(const std::vector<std::string>& argsWithoutProgram, const std::string& programFolder);

} // namespace tavorn
