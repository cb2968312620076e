#pragma once
// The explorer's entry grid without widgets: cells by column and row (row 0
// the header), the listed-entry count, and the rules of listing, appending
// and clearing that the window and `tavorn list` share.

#include "explorer/folder_listing.h"

#include <string>
#include <vector>

namespace tavorn {

class ExplorerGrid {
public:
    static constexpr int kColumns = 4;
    static const char* const kHeader[kColumns]; // UTF-8
    inline static const std::string kBlank = " "; // a placeholder cell

    // An emptied grid: the header and one placeholder row.
    ExplorerGrid();

    int columnCount() const { return int(cells_.size()); }
    int rowCount() const { return rows_; }
    const std::string& cell(int column, int row) const;
    void setCell(int column, int row, std::string text);
    // At least one column and one row; new cells are empty, cut ones are gone.
    void resize(int columns, int rows);

    // Entries appended since the grid was last emptied.
    int listedCount = 0;

    // "Limpar": the header and the placeholder row; the count restarts.
    void clear();
    // The start of listing a folder. Without `increment` the grid is emptied;
    // with it, what was listed stays and new entries are numbered on.
    void beginListing(bool increment);
    // Appends one entry as row listedCount + 1 and returns that row.
    int appendEntry(const FolderEntry& e, const std::string& folder);
    // Whether the row names an entry (not the header, not a placeholder).
    bool isEntry(int row) const;
    // The row's folder and name joined.
    std::string pathOf(int row) const;

    bool operator==(const ExplorerGrid& o) const = default;

private:
    void writeHeader();
    void ensureColumns();

    std::vector<std::vector<std::string>> cells_; // [column][row]
    int rows_ = 0;
};

// "640x480"
std::string dimensionText(int width, int height);
// The folder as the tree names it: absolute, no "." or "..", no trailing
// separator except for the root.
std::string folderCellText(const std::string& folder);

} // namespace tavorn
