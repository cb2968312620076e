/*
 * Turns the explorer's grid into list file bytes and back, and does the file reading and writing
 * around that. Saving encodes the whole grid in memory, then writes it. Loading checks that the
 * file is a regular one, reads it whole, parses the two counts and then takes one line per cell,
 * column by column. Failures reach the caller as ListError, and the grid is replaced only once the
 * whole list has been decoded.
 */
#include "explorer/list_file.h"

#include <cerrno>
#include <optional>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tavorn {

namespace {

// 0x80..0x9F; the five unassigned bytes map to the C1 controls, as Windows does.
constexpr char16_t kCp1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// Writes one to three bytes, enough here because no code point from Windows-1252 lies above
// U+FFFF. The euro sign U+20AC becomes E2 82 AC.
void appendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += char(c);
    } else if (c < 0x800) {
        out += char(0xC0 | (c >> 6));
        out += char(0x80 | (c & 0x3F));
    } else {
        out += char(0xE0 | (c >> 12));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    }
}

// Pascal's Readln of an integer: blanks and line ends skipped, a signed
// decimal ending at a blank or line end, the rest of its line dropped.
bool readCount(std::string_view data, size_t& at, int64_t& value) {
    while (at < data.size() && (data[at] == ' ' || data[at] == '\t' || data[at] == '\r' || data[at] == '\n')) ++at;
    bool negative = false;
    if (at < data.size() && (data[at] == '-' || data[at] == '+')) negative = data[at++] == '-';
    const size_t digits = at;
    value = 0;
    while (at < data.size() && data[at] >= '0' && data[at] <= '9') {
        value = value * 10 + (data[at++] - '0');
        // Tested after each digit, so a long run of digits is refused long before the 64-bit value
        // could overflow.
        if (value > 0x7FFFFFFF) return false;
    }
    if (at == digits) return false;
    // "4 x" reads as 4, while "4x" is refused.
    if (at < data.size() && data[at] != ' ' && data[at] != '\t' && data[at] != '\r' && data[at] != '\n') return false;
    if (negative) value = -value;
    while (at < data.size() && data[at] != '\r' && data[at] != '\n') ++at;
    // Takes a single line end only, so that an empty first cell after the row count still counts
    // as a line.
    if (at < data.size() && data[at] == '\r') ++at;
    if (at < data.size() && data[at] == '\n') ++at;
    return true;
}

// One line without its end (CR LF, LF or a lone CR); false at the end of the data.
bool readLine(std::string_view data, size_t& at, std::string_view& line) {
    if (at >= data.size()) return false;
    const size_t start = at;
    while (at < data.size() && data[at] != '\r' && data[at] != '\n') ++at;
    line = data.substr(start, at - start);
    if (at < data.size() && data[at] == '\r') {
        ++at;
        if (at < data.size() && data[at] == '\n') ++at;
    } else if (at < data.size()) {
        ++at; // a line feed alone
    }
    return true;
}

[[noreturn]] void invalid(const std::string& why) { throw ListError("Lista inválida: " + why); }

} // namespace

bool isValidUtf8(std::string_view s) {
    size_t i = 0;
    while (i < s.size()) {
        const auto c = static_cast<unsigned char>(s[i]);
        size_t n;
        char32_t cp, min;
        if (c < 0x80) { ++i; continue; }
        if ((c & 0xE0) == 0xC0) n = 1, cp = c & 0x1F, min = 0x80;
        else if ((c & 0xF0) == 0xE0) n = 2, cp = c & 0x0F, min = 0x800;
        else if ((c & 0xF8) == 0xF0) n = 3, cp = c & 0x07, min = 0x10000;
        else return false;
        // The sequence would run past the end of the text.
        if (i + n >= s.size()) return false;
        for (size_t k = 1; k <= n; ++k) {
            const auto d = static_cast<unsigned char>(s[i + k]);
            if ((d & 0xC0) != 0x80) return false;
            cp = cp << 6 | (d & 0x3F);
        }
        // Refuses overlong forms (C0 80 would give 0, below the two-byte minimum of 0x80),
        // surrogates and values beyond Unicode.
        if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
        i += n + 1;
    }
    return true;
}

std::string cp1252ToUtf8(std::string_view s) {
    std::string out;
    out.reserve(s.size() + s.size() / 4);
    for (char ch : s) {
        const auto c = static_cast<unsigned char>(ch);
        appendUtf8(out, c >= 0x80 && c < 0xA0 ? char32_t(kCp1252High[c - 0x80]) : char32_t(c));
    }
    return out;
}

std::optional<std::string> utf8ToCp1252(std::string_view s) {
    // This check comes first because the decoding below reads the following bytes without testing
    // the length.
    if (!isValidUtf8(s)) return std::nullopt;
    std::string out;
    for (size_t i = 0; i < s.size();) {
        const auto c = static_cast<unsigned char>(s[i]);
        char32_t cp;
        if (c < 0x80) cp = c, i += 1;
        else if ((c & 0xE0) == 0xC0) cp = char32_t(c & 0x1F) << 6 | (s[i + 1] & 0x3F), i += 2;
        else if ((c & 0xF0) == 0xE0) cp = char32_t(c & 0x0F) << 12 | char32_t(s[i + 1] & 0x3F) << 6 | (s[i + 2] & 0x3F), i += 3;
        else return std::nullopt; // beyond the Basic Multilingual Plane: not in Windows-1252
        // These code points equal their Windows-1252 bytes; the others are searched for in the
        // table, where U+20AC sits at index 0 and gives byte 0x80.
        if (cp < 0x80 || (cp >= 0xA0 && cp <= 0xFF)) {
            out += char(cp);
            continue;
        }
        int byte = -1;
        for (int k = 0; k < 32; ++k)
            if (kCp1252High[k] == cp) byte = 0x80 + k;
        if (byte < 0) return std::nullopt;
        out += char(byte);
    }
    return out;
}

std::string encodeList(const ExplorerGrid& grid) {
    std::string out;
    out += std::to_string(grid.columnCount()) + "\r\n" + std::to_string(grid.rowCount()) + "\r\n";
    for (int c = 0; c < grid.columnCount(); ++c) {
        for (int r = 0; r < grid.rowCount(); ++r) {
            std::string text = grid.cell(c, r);
            // Only the header row is converted, and it stays as it is when a character has no
            // Windows-1252 byte.
            if (r == 0)
                if (auto cp = utf8ToCp1252(text)) text = *cp;
            // A line break inside a cell (a name may hold one here) would shift every later cell.
            for (char& ch : text)
                if (ch == '\r' || ch == '\n') ch = ' ';
            out += text;
            out += "\r\n";
        }
    }
    return out;
}

void decodeList(std::string_view data, ExplorerGrid& grid) {
    size_t at = 0;
    int64_t columns = 0, rows = 0;
    if (!readCount(data, at, columns)) invalid("número de colunas ausente");
    if (!readCount(data, at, rows)) invalid("número de linhas ausente");
    if (columns < 0 || rows < 0) invalid("contagem negativa");
    // Only what the explorer writes: its four columns, the header and at least one row.
    if (columns != ExplorerGrid::kColumns) invalid("número de colunas diferente de 4");
    if (rows < 2) invalid("lista sem linhas");
    // Each cell is a line, and each line but the last takes at least its line end.
    const int64_t cells = columns * rows;
    // Checked before the grid is resized, so a short file with a huge row count cannot claim
    // memory. Four columns by two rows make 8 cells, which need at least 7 bytes, as the last line
    // may lack its end.
    if (cells > kMaxListCells || cells > int64_t(data.size() - at) + 1) invalid("mais células do que o arquivo contém");
    // Works on a copy, so that a throw leaves the caller's grid untouched and whatever the list
    // does not set is carried over.
    ExplorerGrid loaded = grid;
    loaded.resize(int(columns), int(rows));
    for (int c = 0; c < loaded.columnCount(); ++c)
        for (int r = 0; r < loaded.rowCount(); ++r) loaded.setCell(c, r, std::string());
    std::string_view line;
    for (int c = 0; c < int(columns); ++c)
        for (int r = 0; r < int(rows); ++r) {
            // When the lines run out early, the remaining cells become empty.
            if (!readLine(data, at, line)) line = {};
            loaded.setCell(c, r, isValidUtf8(line) ? std::string(line) : cp1252ToUtf8(line));
        }
    grid = std::move(loaded);
}

void SaveList(const ExplorerGrid& grid, const std::string& path) {
    const std::string bytes = encodeList(grid);
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) throw ListError(std::strerror(errno));
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    // Closing is checked as well, because buffered bytes may reach the disk, and fail to, only
    // then.
    const bool closed = std::fclose(f) == 0;
    if (!written || !closed) throw ListError("gravação incompleta");
}

// Opening without blocking returns at once even for a FIFO, and the type is then checked on the
// open descriptor, so the file tested is the file read.
void LoadList(ExplorerGrid& grid, const std::string& path) {
    // Regular files only: a FIFO chosen by mistake must not hang the window.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) invalid(std::strerror(errno));
    struct stat st {};
    std::string data;
    // The size limit is 1 GiB, checked before the buffer is allocated.
    bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size <= (int64_t(1) << 30);
    if (ok) {
        data.resize(size_t(st.st_size));
        size_t got = 0;
        while (got < data.size()) {
            const ssize_t n = ::read(fd, data.data() + got, data.size() - got);
            // A read may return fewer bytes than asked for, hence the loop; it ends early if the
            // file has become shorter since its size was taken.
            if (n <= 0) break;
            got += size_t(n);
        }
        data.resize(got);
    }
    ::close(fd);
    // Thrown only after the descriptor is closed, as is anything decodeList throws, so no failure
    // leaks it.
    if (!ok) invalid("não é um arquivo comum");
    decodeList(data, grid);
}

} // namespace tavorn
