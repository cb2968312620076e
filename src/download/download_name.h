#pragma once
// Where a downloaded picture goes and which address is fetched, decided from
// the typed address alone. No Qt here: the CLI and the tests use it as is.

#include <string>

namespace tavorn {

// Shorter addresses (in characters) are ignored without a word.
inline constexpr int kMinDownloadAddressLength = 4;

// The extension of the stored file: the at most three characters after the
// last "." of the address ("" when it ends with the "."), or the whole
// address when it holds no ".". Characters are UTF-8 code points. The
// four-letter extensions of the kinds read through their own libraries
// ("webp", "tiff", "avif", "heic", "heif", any letter case) are kept whole when nothing but a "?", "#", "/"
// or the end follows them.
std::string DownloadExtension(const std::string& address);

// Only letters and digits (ASCII) may reach a file name, so the address can
// never steer the output path ("/", "..", ":" and the like are refused); an
// empty extension is refused too.
bool IsSafeDownloadExtension(const std::string& extension);

// The extension for a picture kind read through its own library, from an
// answer's Content-Type ("image/webp; q=1" gives "webp", "image/tiff" gives
// "tif"); "" for any other type. For addresses whose own extension names no
// kind the program reads.
std::string DownloadExtensionForContentType(const std::string& contentType);

// "imagem." + extension.
std::string DownloadFileName(const std::string& extension);

// The address to fetch: http and https as typed (scheme in any case), no
// scheme at all tried as https, "" for any other scheme.
std::string DownloadRequestUrl(const std::string& address);

enum class DownloadPlanStatus { TooShort, Refused, Ready };

struct DownloadPlan {
    DownloadPlanStatus status = DownloadPlanStatus::TooShort;
    std::string url;       // what is fetched (Ready only)
    std::string extension; // as derived, also when refused
    std::string fileName;  // "imagem.<ext>" (Ready only)
};

// Every decision of a download before any file is touched. Blanks around
// the typed address are dropped first.
DownloadPlan PlanDownload(const std::string& address);

} // namespace tavorn
