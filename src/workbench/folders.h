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

// The program folder when the first argument is exactly "1", else privateTempFolder().
std::string workFolderFor(const std::vector<std::string>& argsWithoutProgram, const std::string& programFolder);

} // namespace tavorn
