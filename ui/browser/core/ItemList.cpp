/*
 * Supplies an item list with column layouts, display texts and an ordering. CompareListItems ranks
 * two items in stages and falls through to the column comparison only while the earlier stages
 * tie. That comparison reads either the numbers kept beside an item or its sub-item texts, so its
 * column numbers must follow the order in the ListColumns tables. The text functions scan a body
 * line by line through one shared helper and hold no state between calls.
 */
#include "ui/browser/core/ItemList.h"

#include <cmath>
#include <cstdio>

#include "foundation/GenUtils.h"
#include "platform/AsciiText.h"

namespace zv {

// The tables are function-local statics, so the returned reference stays valid and can be kept; an
// unknown kind gives the empty table.
const std::vector<TListColumn>& ListColumns(int viewKind) {
  static const std::vector<TListColumn> none;
  static const std::vector<TListColumn> computer = {
      {"Name", 200, false}, {"Type", 90, false}, {"Total Size", 80, true}, {"Free Space", 80, true}};
  static const std::vector<TListColumn> folder = {
      {"Name", 200, false}, {"Size", 80, true}, {"Type", 90, false}, {"Modified", 100, false}};
  static const std::vector<TListColumn> parameters = {{"Title", 200, false}, {"Identifier", 80, false},
                                                      {"Type", 80, false},   {"Author", 90, false},
                                                      {"Date", 80, false},   {"Comments", 200, false}};
  static const std::vector<TListColumn> entries = {
      {"Title", 200, false}, {"Identifier", 80, false}, {"Type", 80, false}, {"Comments", 200, false}};
  switch (viewKind) {
    case vkComputer: return computer;
    case vkFolder: return folder;
    case vkParameters: return parameters;
    case vkGradient:
    case vkFormula: return entries;
    default: return none;
  }
}

// Works in KB from the start, so 1048576 is the number of KB in a GB: 4294967296 bytes are 4194304
// KB and become "4GB". Large values are cut, not rounded: 1048575 bytes give "1023KB".
std::string FormatSize(uint64_t bytes) {
  double value = static_cast<double>(bytes) / 1024.0;
  const char* unit = "KB";
  if (value >= 1048576.0) {
    value /= 1048576.0;
    unit = "GB";
  } else if (value >= 1024.0) {
    value /= 1024.0;
    unit = "MB";
  }
  char text[64];
  // "%.3g" would print 1000 as "1e+03".
  if (value >= 1000.0)
    std::snprintf(text, sizeof text, "%.0f%s", std::floor(value), unit);
  else
    std::snprintf(text, sizeof text, "%.3g%s", value, unit);
  return text;
}

std::string FormatKilobytes(uint64_t bytes) {
  // The remainder decides the rounding, so nothing is added to the byte count that could overflow:
  // 1025 bytes give 2, 1024 give 1 and 0 stays 0.
  const std::string digits = std::to_string(bytes / 1024 + (bytes % 1024 != 0 ? 1 : 0));
  std::string text;
  for (size_t i = 0; i < digits.size(); ++i) {
    // A comma goes in where the digits still to come form whole groups of three: for "4194304" at
    // i = 1 (6 left) and i = 4 (3 left).
    if (i > 0 && (digits.size() - i) % 3 == 0) text += ',';
    text += digits[i];
  }
  return text + "KB";
}

namespace {

int CompareNumbers(double a, double b) { return CompareFloats(a, b); }

// Reduces a comparison to -1, 0 or 1, since string::compare may return any int and
// CompareListItems negates the result.
int Sign(int value) { return value < 0 ? -1 : value > 0 ? 1 : 0; }

int CompareTexts(const std::string& a, const std::string& b) {
  const int folded = Sign(LowerAscii(a).compare(LowerAscii(b)));
  // Texts that differ only in case are ordered by their exact characters, so the result is 0 only
  // for identical texts and the order stays definite.
  return folded != 0 ? folded : Sign(a.compare(b));
}

// Column 0 is the caption, so column n is sub-item n - 1. An item with too few sub-items compares
// as if the text were empty.
const std::string& SubItem(const TVirtualListItem& item, int index) {
  static const std::string empty;
  return index >= 0 && index < static_cast<int>(item.SubItems.size()) ? item.SubItems[static_cast<size_t>(index)]
                                                                      : empty;
}

// Value1 and Value2 change meaning with the view: total and free space for drives, size and
// modification time in a folder, and Value1 alone as the date of a parameter set.
int CompareColumn(int viewKind, int column, const TVirtualListItem& a, const TVirtualListItem& b) {
  if (column == 0) return CompareTexts(a.Caption, b.Caption);
  switch (viewKind) {
    case vkComputer:
      if (column == 2) return CompareNumbers(a.Value1, b.Value1);
      if (column == 3) return CompareNumbers(a.Value2, b.Value2);
      return CompareTexts(SubItem(a, 0), SubItem(b, 0));
    case vkFolder:
      if (column == 1) return CompareNumbers(a.Value1, b.Value1);
      if (column == 3) return CompareNumbers(a.Value2, b.Value2);
      return CompareTexts(SubItem(a, 1), SubItem(b, 1));
    case vkParameters:
      if (column == 4) return CompareNumbers(a.Value1, b.Value1);
      return CompareTexts(SubItem(a, column - 1), SubItem(b, column - 1));
    default:
      return CompareTexts(SubItem(a, column - 1), SubItem(b, column - 1));
  }
}

}  // namespace

int CompareListItems(int viewKind, int sortColumn, bool ascending, const TVirtualListItem& a,
                     const TVirtualListItem& b, bool groupByRating) {
  int result = 0;
  if (viewKind == vkFolder) {
    const bool folderA = a.ImageIndex == FolderImageIndex, folderB = b.ImageIndex == FolderImageIndex;
    if (folderA != folderB) result = folderA ? -1 : 1;
  }
  if (result == 0 && groupByRating) {
    // Group 0 (recommended) first, group 1 (not recommended) last.
    const auto order = [](int group) { return group == 0 ? 0 : group == 1 ? 2 : 1; };
    // With groups 1 and 3 this gives 2 - 1 = 1, so the item of group 1 comes later; the column
    // counts only within equal ranks.
    result = order(a.RatingGroup) - order(b.RatingGroup);
  }
  if (result == 0) result = CompareColumn(viewKind, sortColumn, a, b);
  return ascending ? result : -result;
}

namespace {

// Calls visit with every line of the text, without its line break.
template <typename TVisit>
void ForEachLine(const std::string& text, TVisit visit) {
  for (size_t start = 0; start < text.size();) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    visit(text.substr(start, end - start));
    // Steps over the line break. After a last line without one, start lies past the end and the
    // loop stops; a final line break adds no empty line. A '\r' stays in the line, so visitors
    // trim it themselves.
    start = end + 1;
  }
}

}  // namespace

std::string GradientKindText(const std::string& body) {
  bool color = false, opacity = false;
  ForEachLine(body, [&](const std::string& line) {
    const size_t first = line.find_first_not_of(" \t\r");
    if (first == std::string::npos) return;
    // The whole trimmed line must equal the label, so "gradient:" with more text behind it does
    // not count as a section.
    const std::string label = LowerAscii(line.substr(first, line.find_last_not_of(" \t\r") - first + 1));
    color = color || label == "gradient:";
    opacity = opacity || label == "alpha:" || label == "opacity:";
  });
  if (!color) return "Opacity Gradient";
  return opacity ? "Color/Opacity Gradient" : "Color Gradient";
}

std::string MapPaletteComments(const std::string& text) {
  std::string comments;
  ForEachLine(text, [&](const std::string& line) {
    const size_t first = line.find_first_not_of(" \t0123456789");
    const size_t last = line.find_last_not_of(" \t\r");
    // For "0 0 0\r" the first match is the '\r' and the last is the final digit before it, so last
    // < first marks a line without a comment. "255 0 0 red" yields "red".
    if (first == std::string::npos || last == std::string::npos || last < first) return;
    if (!comments.empty()) comments += ' ';
    comments += line.substr(first, last - first + 1);
  });
  return comments;
}

std::string ItemCountText(int count, int selected) {
  return selected > 0 ? " " + std::to_string(selected) + " item(s) selected" : " " + std::to_string(count) + " item(s)";
}

std::string FolderSizeText(bool anySelected, uint64_t bytes, uint64_t freeBytes) {
  if (anySelected) return " " + FormatSize(bytes);
  return " " + FormatSize(bytes) + " (Disk free space: " + FormatSize(freeBytes) + ")";
}

}  // namespace zv
