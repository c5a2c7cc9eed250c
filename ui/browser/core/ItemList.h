#pragma once
// The rules of the browser's item list that need no window: its columns per view kind, the size texts,
// the sort order (folders first, by the value a column shows rather than its text) and the status texts.
#include <cstdint>
#include <string>
#include <vector>

#include "ui/browser/core/VirtualListItems.h"

namespace zv {

// What the list shows (the view kinds).
constexpr int vkNone = 0, vkComputer = 1, vkFolder = 2, vkParameters = 3, vkGradient = 4, vkFormula = 5;

// The folder image of a list item: folders sort before files.
constexpr int FolderImageIndex = 8;

struct TListColumn {
  const char* Caption;
  int Width;
  bool RightAligned;
};

// The columns of a view kind, left to right (none for vkNone).
const std::vector<TListColumn>& ListColumns(int viewKind);

// A byte count in its largest unit of KB, MB and GB, three significant digits ("1.5KB", "4GB"); a value of
// 1000 or more in its unit is a whole number ("1000KB").
std::string FormatSize(uint64_t bytes);
// The Size column of a file: kilobytes rounded up, with thousands separators ("4,194,304KB").
std::string FormatKilobytes(uint64_t bytes);

// Below 0 when a sorts before b in the view kind by the column: folders first, then with groupByRating
// recommended items, then average, unrated and rating-less ones, then not recommended ones, then by the
// column's value (numbers as numbers, texts without case); descending negates the whole result.
int CompareListItems(int viewKind, int sortColumn, bool ascending, const TVirtualListItem& a,
                     const TVirtualListItem& b, bool groupByRating = false);

// The Type column of a gradient entry from its body's sections: "Color Gradient" (a "gradient" section
// alone), "Color/Opacity Gradient" (with an "alpha" or "opacity" section too) or "Opacity Gradient".
std::string GradientKindText(const std::string& body);
// The Comments column of a MAP palette: of every line the part after its leading tabs, blanks and
// digits, trimmed on the right, joined with single blanks.
std::string MapPaletteComments(const std::string& text);

// The status bar's two panels. Panel 1 is empty outside the Folder view.
std::string ItemCountText(int count, int selected);
std::string FolderSizeText(bool anySelected, uint64_t bytes, uint64_t freeBytes);

}  // namespace zv
