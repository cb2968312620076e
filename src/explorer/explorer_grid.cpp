/*
 * Holds the explorer's list as text, column by column, with the header in row 0 and entries from
 * row 1. All size changes go through resize, which keeps every column rows_ cells long, and
 * listedCount decides which row the next entry takes. Reads outside the grid give an empty string
 * and writes there are dropped.
 */
#include "explorer/explorer_grid.h"

#include <algorithm>
#include <filesystem>

namespace tavorn {

const char* const ExplorerGrid::kHeader[kColumns] = {"Imagem", "Dimensão", "Tamanho (bytes)", "Pasta"};

ExplorerGrid::ExplorerGrid() {
    resize(kColumns, 2);
    clear();
}

const std::string& ExplorerGrid::cell(int column, int row) const {
    // Static, so the reference returned for a cell outside the grid stays valid after the call.
    static const std::string none;
    if (column < 0 || column >= columnCount() || row < 0 || row >= rows_) return none;
    return cells_[size_t(column)][size_t(row)];
}

void ExplorerGrid::setCell(int column, int row, std::string text) {
    if (column < 0 || column >= columnCount() || row < 0 || row >= rows_) return;
    cells_[size_t(column)][size_t(row)] = std::move(text);
}

void ExplorerGrid::resize(int columns, int rows) {
    columns = std::max(columns, 1);
    rows_ = std::max(rows, 1);
    cells_.resize(size_t(columns));
    for (auto& c : cells_) c.resize(size_t(rows_));
}

// A list file may have left fewer columns; entries always fill four.
void ExplorerGrid::ensureColumns() {
    if (columnCount() < kColumns) resize(kColumns, rows_);
}

void ExplorerGrid::writeHeader() {
    ensureColumns();
    for (int c = 0; c < kColumns; ++c) setCell(c, 0, kHeader[c]);
}

void ExplorerGrid::clear() {
    resize(columnCount(), 2);
    listedCount = 0;
    writeHeader();
    for (int c = 0; c < kColumns; ++c) setCell(c, 1, kBlank);
}

void ExplorerGrid::beginListing(bool increment) {
    if (!increment) {
        clear();
        return;
    }
    // The entry in row 1 stays: only the header is written again.
    writeHeader();
}

int ExplorerGrid::appendEntry(const FolderEntry& e, const std::string& folder) {
    ensureColumns();
    ++listedCount;
    // Row 0 is the header, so the raised count is the row itself: after 3 entries the next goes to
    // row 4 and the grid has 5 rows.
    const int row = listedCount;
    resize(columnCount(), row + 1);
    setCell(0, row, e.name);
    setCell(1, row, dimensionText(e.width, e.height));
    setCell(2, row, std::to_string(e.size));
    setCell(3, row, folder);
    return row;
}

bool ExplorerGrid::isEntry(int row) const { return row >= 1 && row < rows_ && cell(0, row) != kBlank; }

std::string ExplorerGrid::pathOf(int row) const { return joinPath(cell(3, row), cell(0, row)); }

std::string dimensionText(int width, int height) { return std::to_string(width) + "x" + std::to_string(height); }

std::string folderCellText(const std::string& folder) {
    namespace fs = std::filesystem;
    std::error_code ec;
    fs::path p = fs::absolute(fs::path(folder), ec);
    if (ec) p = folder;
    // Works on the text alone and resolves no links: "/a/./b/../c/" becomes "/a/c/", and the loop
    // then cuts the last slash.
    std::string s = p.lexically_normal().string();
    while (s.size() > 1 && s.back() == '/') s.pop_back();
    return s;
}

} // namespace tavorn
