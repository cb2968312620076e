/*
 * Turns a typed address into a download plan by string work alone, keeping no state between calls.
 * PlanDownload trims the text, measures it, then derives the extension and the URL independently
 * and refuses the plan if either is unusable. The extension is first cut out raw and judged
 * afterwards, so it may hold odd characters until that test. The content type lookup stands
 * outside this path, for callers that already have an answer's header.
 */
#include "download/download_name.h"

#include <cstddef>

namespace tavorn {

namespace {

// In UTF-8 the bytes after the first of a character have the form 10xxxxxx, so counting the other
// bytes counts characters.
bool isContinuation(unsigned char c) { return (c & 0xC0) == 0x80; }

size_t codePointCount(const std::string& s) {
    size_t n = 0;
    for (unsigned char c : s)
        if (!isContinuation(c)) ++n;
    return n;
}

// The first `count` code points of s.
std::string firstCodePoints(const std::string& s, size_t count) {
    // Stops at the first byte of the character after the last one wanted, so no character is cut
    // in half: three from "ação" keep 5 bytes, one for "a" and two each for "ç" and "ã".
    size_t i = 0;
    for (size_t taken = 0; i < s.size(); ++i) {
        if (isContinuation(static_cast<unsigned char>(s[i]))) continue;
        if (taken == count) break;
        ++taken;
    }
    return s.substr(0, i);
}

bool isAsciiAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isAsciiDigit(char c) { return c >= '0' && c <= '9'; }

char lower(char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; }

} // namespace

// The last "." decides, wherever it stands: "site.com/foto" gives "com" and "x.png?v=1.5" gives
// "5". "foto.WEBP?w=20" gives "WEBP" with its case kept, while "foto.jpeg" gives "jpe" because
// that name is not in the list.
std::string DownloadExtension(const std::string& address) {
    const size_t dot = address.rfind('.');
    if (dot == std::string::npos) return address;
    const std::string after = address.substr(dot + 1);
    // The size is tested first, so after[4] is read only when it exists. The character there must
    // end the extension: "webpx" falls through and gives "web".
    if (after.size() >= 4 && (after.size() == 4 || after[4] == '?' || after[4] == '#' || after[4] == '/')) {
        std::string four;
        for (size_t i = 0; i < 4; ++i) four += lower(after[i]);
        for (const char* kept : {"webp", "tiff", "avif", "heic", "heif"})
            if (four == kept) return after.substr(0, 4);
    }
    return firstCodePoints(after, 3);
}

bool IsSafeDownloadExtension(const std::string& extension) {
    if (extension.empty()) return false; // "imagem." names no kind of picture
    for (char c : extension)
        if (!isAsciiAlpha(c) && !isAsciiDigit(c)) return false;
    return true;
}

// Parameters after ";" are cut off, and blanks and letter case are ignored. Without a ";" find
// returns npos, and substr then takes the whole text.
std::string DownloadExtensionForContentType(const std::string& contentType) {
    std::string type;
    for (char c : contentType.substr(0, contentType.find(';')))
        if (c != ' ' && c != '\t') type += lower(c);
    static const struct {
        const char* type;
        const char* extension;
    } known[] = {{"image/webp", "webp"}, {"image/tiff", "tif"}, {"image/avif", "avif"}, {"image/heic", "heic"},
                   {"image/heic-sequence", "heic"}, {"image/heif", "heif"}, {"image/heif-sequence", "heif"}};
    for (const auto& k : known)
        if (type == k.type) return k.extension;
    return {};
}

std::string DownloadFileName(const std::string& extension) { return "imagem." + extension; }

std::string DownloadRequestUrl(const std::string& address) {
    // A scheme: a letter, then letters, digits, "+", "-" or ".", then ":".
    size_t i = 0;
    if (!address.empty() && isAsciiAlpha(address[0])) {
        i = 1;
        while (i < address.size() && (isAsciiAlpha(address[i]) || isAsciiDigit(address[i]) || address[i] == '+' ||
                                      address[i] == '-' || address[i] == '.'))
            ++i;
    }
    const bool colon = i > 0 && i < address.size() && address[i] == ':';
    // "localhost:8080/x" is a host and its port, not a scheme.
    const bool port = colon && i + 1 < address.size() && isAsciiDigit(address[i + 1]);
    if (!colon || port) return "https://" + address;
    std::string scheme;
    for (size_t k = 0; k < i; ++k) scheme += lower(address[k]);
    // "mailto:", "file:", "data:" and the rest are refused.
    if (scheme != "http" && scheme != "https") return "";
    // The colon at i guarantees that i + 1 is at most the length, so compare cannot throw.
    // "http:foto" lacks the "//" and is refused.
    return address.compare(i + 1, 2, "//") == 0 ? address : "";
}

DownloadPlan PlanDownload(const std::string& typed) {
    DownloadPlan plan;
    // Blanks pasted around an address are not part of it.
    const size_t first = typed.find_first_not_of(" \t\r\n");
    const std::string address =
        first == std::string::npos ? std::string() : typed.substr(first, typed.find_last_not_of(" \t\r\n") - first + 1);
    // Counted in characters, not bytes. The plan still has its initial TooShort status and empty
    // texts here.
    if (codePointCount(address) < size_t(kMinDownloadAddressLength)) return plan;
    plan.extension = DownloadExtension(address);
    plan.url = DownloadRequestUrl(address);
    if (plan.url.empty() || !IsSafeDownloadExtension(plan.extension)) {
        plan.status = DownloadPlanStatus::Refused;
        // The extension stays for the caller to see, but a refused plan carries no URL that could
        // be fetched.
        plan.url.clear();
        return plan;
    }
    plan.status = DownloadPlanStatus::Ready;
    plan.fileName = DownloadFileName(plan.extension);
    return plan;
}

} // namespace tavorn
