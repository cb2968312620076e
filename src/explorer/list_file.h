#pragma once
// Explorer list files (".tvn"): CR LF lines; the column count, the row count,
// then every cell column by column, each as it stands. The header row is
// written in Windows-1252; names as the file system's own bytes (UTF-8
// here). On reading, a line that is valid UTF-8 is taken as it is and any
// other as Windows-1252, so lists written by the Windows program read too.

#include "explorer/explorer_grid.h"

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace tavorn {

// The list file cannot be used: missing, unreadable or malformed.
class ListError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Cells beyond this make a list absurd whatever its length.
inline constexpr int64_t kMaxListCells = int64_t(1) << 24;

std::string encodeList(const ExplorerGrid& grid);
// Fills `grid` (cells and size; the listed-entry count is left alone), or
// throws ListError leaving it untouched. Only lists the explorer could have
// written are taken: four columns and at least two rows.
void decodeList(std::string_view data, ExplorerGrid& grid);

void SaveList(const ExplorerGrid& grid, const std::string& path); // throws ListError
void LoadList(ExplorerGrid& grid, const std::string& path);       // throws ListError

// Text conversions used by the list files.
bool isValidUtf8(std::string_view s);
std::string cp1252ToUtf8(std::string_view s);
// nullopt when a character has no Windows-1252 byte.
std::optional<std::string> utf8ToCp1252(std::string_view s);

} // namespace tavorn
