#pragma once
// Start-up decisions that need no window: the floppy refusal and the picture
// named on the command line.

#include <string>
#include <vector>

namespace tavorn {

inline constexpr const char* kFloppyMessage = "Este programa não pode ser executado\rdo disquete !";
inline constexpr const char* kNoPictureMessage = "Nenhuma imagem contida neste arquivo";

// Whether the executable's path starts with drive letter A or B (either case).
bool isFloppyPath(const std::string& executablePath);

// The arguments after the program's own path joined by one blank, which
// restores a path the shell split at its blanks. Empty without arguments.
std::string commandLineText(const std::vector<std::string>& argsWithoutProgram);

// From the last "." after the last path separator ('/' or '\\'), the dot
// included; "" when there is none.
std::string commandLineExtension(const std::string& text);

// Exactly ".bmp", ".jpg", ".jpeg", ".pcx", ".png", ".gif", ".webp",
// ".tif", ".tiff", ".avif", ".heic" or ".heif"; letter case matters.
bool isAcceptedCommandLineExtension(const std::string& ext);

} // namespace tavorn
