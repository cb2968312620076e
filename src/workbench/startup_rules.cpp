/*
 * Judges the program's path and arguments purely as text, without touching the disk: the arguments
 * become one string, whose extension is cut out and compared with a fixed list.
 */
#include "workbench/startup_rules.h"

#include <array>

namespace tavorn {

bool isFloppyPath(const std::string& executablePath) {
    if (executablePath.empty()) return false;
    char c = executablePath.front();
    return c == 'A' || c == 'a' || c == 'B' || c == 'b';
}

std::string commandLineText(const std::vector<std::string>& argsWithoutProgram) {
    std::string text;
    for (size_t i = 0; i < argsWithoutProgram.size(); ++i) {
        if (i) text += ' ';
        text += argsWithoutProgram[i];
    }
    return text;
}

std::string commandLineExtension(const std::string& text) {
    size_t dot = text.rfind('.');
    if (dot == std::string::npos) return {};
    // A dot before the last separator belongs to a folder: "my.dir/photo" has its dot at 2 and its
    // separator at 6, so the result is empty.
    size_t sep = text.find_last_of("/\\");
    if (sep != std::string::npos && sep > dot) return {};
    return text.substr(dot);
}

bool isAcceptedCommandLineExtension(const std::string& ext) {
    static const std::array<const char*, 12> accepted{".bmp", ".jpg", ".jpeg", ".pcx", ".png", ".gif",
                                                      ".webp", ".tif", ".tiff", ".avif", ".heic", ".heif"};
    for (const char* a : accepted)
        if (ext == a) return true;
    return false;
}

} // namespace tavorn
