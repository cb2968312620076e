/*
 * Converts the settings between their live values, a record and the fixed bytes on disk. Saving
 * goes from fromValues through encodeSettings to writeFile; loading reads exactly one record's
 * bytes, and decodeSettings and toValues lead back. Texts are cut to their slots on the way out
 * and brought to UTF-8 on the way in. Failures come back as a status or false, and a record is
 * filled in only after a complete read.
 */
#include "settings/settings_record.h"

#include "picture/file_write.h"
#include "picture/bitmap.h"

#include <cstring>
#include <filesystem>
#include <system_error>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tavorn {

namespace {

// Byte offsets in the file. A text slot takes one length byte plus its capacity: the delay runs
// from 2 to 6, the editor from 19 to 274, so each ends just before the next field.
constexpr std::size_t kOani = 0, kOcapt = 1, kDelay = 2, kAutoviz = 7, kSendto = 8, kAjust = 9, kColor = 12,
                      kMin = 16, kInvert = 17, kProgress = 18, kEditor = 19, kError = 275;

// Checks that each lead byte is followed by as many continuation bytes as it announces. Empty and
// plain ASCII texts pass.
bool isValidUtf8(const std::string& s) {
    std::size_t i = 0;
    while (i < s.size()) {
        const auto c = static_cast<unsigned char>(s[i]);
        std::size_t n;
        if (c < 0x80) n = 0;
        else if ((c >> 5) == 0x6) n = 1;
        else if ((c >> 4) == 0xE) n = 2;
        else if ((c >> 3) == 0x1E) n = 3;
        else return false;
        // The text ends inside a character; without this test the loop below would read past its
        // end.
        if (i + n >= s.size() && n > 0) return false;
        for (std::size_t k = 1; k <= n; ++k)
            if ((static_cast<unsigned char>(s[i + k]) >> 6) != 0x2) return false;
        i += n + 1;
    }
    return true;
}

// Three bytes are enough here: the callers pass Latin-1 values or entries of the table below, the
// largest being 0x2122.
void appendUtf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// Windows-1252 0x80..0x9F; the rest of the code page is Latin-1.
constexpr char16_t kCp1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// The whole text is judged at once: one malformed sequence makes every byte count as Windows-1252.
// A lone 0x80 becomes 0x20AC and then E2 82 AC. The result can be longer than the slot it came
// from; encoding cuts it again.
std::string fromStored(const std::string& raw) {
    if (isValidUtf8(raw)) return raw;
    std::string out;
    for (char ch : raw) {
        const auto c = static_cast<unsigned char>(ch);
        appendUtf8(out, c >= 0x80 && c < 0xA0 ? char32_t(kCp1252High[c - 0x80]) : char32_t(c));
    }
    return out;
}

// The capacity must not exceed 255, or the length would not fit its byte. Bytes after the text are
// left alone, and encodeSettings has zeroed them.
void putShortString(SettingsBytes& b, std::size_t at, std::size_t capacity, const std::string& text) {
    const std::string cut = cutUtf8(text, capacity);
    b[at] = static_cast<uint8_t>(cut.size());
    std::memcpy(b.data() + at + 1, cut.data(), cut.size());
}

std::string getShortString(const SettingsBytes& b, std::size_t at, std::size_t capacity) {
    // A damaged length must not reach into the next field: 200 in the delay slot still reads 4
    // bytes.
    const std::size_t len = std::min<std::size_t>(b[at], capacity);
    return fromStored(std::string(reinterpret_cast<const char*>(b.data() + at + 1), len));
}

} // namespace

std::string cutUtf8(const std::string& text, std::size_t capacity) {
    if (text.size() <= capacity) return text;
    // text[end] is the first byte dropped. With capacity 4, "abc" plus a two-byte character has a
    // continuation byte at 4, so end backs off to 3 and "abc" remains.
    std::size_t end = capacity;
    // Back off over continuation bytes so the last character stays whole.
    while (end > 0 && (static_cast<unsigned char>(text[end]) >> 6) == 0x2) --end;
    return text.substr(0, end);
}

SettingsRecord SettingsRecord::fromValues(const SettingsValues& v) {
    SettingsRecord r;
    r.oani = v.oani;
    r.ocapt = v.ocapt;
    // Cutting already here makes the record hold what the file will hold, so for valid UTF-8 it
    // compares equal to its decoded bytes.
    r.ocapttime = cutUtf8(v.ocapttime, kDelayCapacity);
    r.autoviz = v.autoviz;
    r.sendto = v.sendto;
    r.ajust = v.ajust;
    r.captureColor = static_cast<int32_t>(v.captureColor);
    r.min = v.min;
    r.invert = v.invert;
    r.progress = v.progress;
    r.editor = cutUtf8(v.editor, kEditorCapacity);
    r.error = v.error;
    return r;
}

SettingsValues SettingsRecord::toValues() const {
    SettingsValues v;
    v.oani = oani;
    v.ocapt = ocapt;
    v.ocapttime = ocapttime;
    v.autoviz = autoviz;
    v.sendto = sendto;
    v.ajust = ajust;
    v.captureColor = static_cast<uint32_t>(captureColor);
    v.min = min;
    v.invert = invert;
    v.progress = progress;
    v.editor = editor;
    v.error = error;
    return v;
}

SettingsBytes encodeSettings(const SettingsRecord& r) {
    SettingsBytes b{};
    b[kOani] = r.oani;
    b[kOcapt] = r.ocapt;
    putShortString(b, kDelay, kDelayCapacity, r.ocapttime);
    b[kAutoviz] = r.autoviz;
    b[kSendto] = r.sendto;
    b[kAjust] = r.ajust;
    const auto color = static_cast<uint32_t>(r.captureColor);
    // Shifting fixes the byte order whatever the machine's own: 0x000000FF is stored as FF 00 00
    // 00.
    for (int i = 0; i < 4; ++i) b[kColor + i] = static_cast<uint8_t>(color >> (8 * i));
    b[kMin] = r.min;
    b[kInvert] = r.invert;
    b[kProgress] = r.progress;
    putShortString(b, kEditor, kEditorCapacity, r.editor);
    b[kError] = r.error;
    return b;
}

SettingsRecord decodeSettings(const SettingsBytes& b) {
    SettingsRecord r;
    r.oani = b[kOani] != 0;
    r.ocapt = b[kOcapt] != 0;
    r.ocapttime = getShortString(b, kDelay, kDelayCapacity);
    r.autoviz = b[kAutoviz] != 0;
    r.sendto = b[kSendto] != 0;
    r.ajust = b[kAjust] != 0;
    uint32_t color = 0;
    for (int i = 0; i < 4; ++i) color |= uint32_t(b[kColor + i]) << (8 * i);
    r.captureColor = static_cast<int32_t>(color);
    r.min = b[kMin] != 0;
    r.invert = b[kInvert] != 0;
    r.progress = b[kProgress] != 0;
    r.editor = getShortString(b, kEditor, kEditorCapacity);
    r.error = b[kError] != 0;
    return r;
}

SettingsLoadResult loadSettingsRecord(const std::string& path) {
    SettingsLoadResult result;
    std::error_code ec;
    const auto st = std::filesystem::status(path, ec);
    if (ec || !std::filesystem::exists(st)) {
        // Only a file that does not exist counts as Missing; another error, such as a folder that
        // may not be searched, gives Unreadable.
        result.status = ec && ec != std::errc::no_such_file_or_directory ? SettingsLoadStatus::Unreadable
                                                                          : SettingsLoadStatus::Missing;
        return result;
    }
    // Each early return from here on reports this, until a whole record has been decoded.
    result.status = SettingsLoadStatus::Unreadable;
    // Only a regular file is read: a FIFO or a device by that name would wait
    // for a writer for ever, before any window. Opened without blocking and
    // checked again on the descriptor, as the picture readers do.
    if (!std::filesystem::is_regular_file(st)) return result;
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return result;
    struct stat fst {};
    SettingsBytes bytes{};
    std::size_t got = 0;
    // The path may name another file since the first check, so the type is asked of the open
    // descriptor.
    if (::fstat(fd, &fst) == 0 && S_ISREG(fst.st_mode)) {
        while (got < bytes.size()) {
            // A read may deliver fewer bytes than asked for, so the loop continues where the last
            // one stopped.
            const ssize_t n = ::read(fd, bytes.data() + got, bytes.size() - got);
            if (n < 0 && errno == EINTR) continue;
            // End of file and a real error both stop here, leaving the count short for the test
            // below.
            if (n <= 0) break;
            got += std::size_t(n);
        }
    }
    ::close(fd);
    if (got != bytes.size()) return result;
    result.record = decodeSettings(bytes);
    result.status = SettingsLoadStatus::Loaded;
    return result;
}

bool saveSettingsRecord(const std::string& path, const SettingsRecord& r) {
    const SettingsBytes bytes = encodeSettings(r);
    // Only PictureError turns into false; another exception would pass on to the caller.
    try {
        writeFile(path, bytes);
        return true;
    } catch (const PictureError&) {
        return false;
    }
}

} // namespace tavorn
