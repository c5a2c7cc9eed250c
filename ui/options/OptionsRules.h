#pragma once
// The rules of the Options dialog that hold apart from its controls: how an edited value is checked
// and stored, and the texts computed from values. Qt-free, so the rules are tested on their own.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zv {

class TFolderConfiguration;
class TFractalConfiguration;

// A whole number in [low, high] from the text of an edit, else none.
std::optional<std::int64_t> ParseWholeNumber(const std::string& text, std::int64_t low, std::int64_t high);
// A number in [low, high] (a decimal point, no exponent needed), else none.
std::optional<double> ParseNumber(const std::string& text, double low, double high);

// The animated-zoom duration: seconds as typed, 0.1 to 10, stored as whole milliseconds.
std::optional<std::int32_t> DurationMilliseconds(const std::string& secondsText);
std::string DurationText(std::int32_t milliseconds);

// Threads: the maximum is stored first and the minimum never exceeds it.
void StoreThreads(TFractalConfiguration& fractal, std::int32_t minimum, std::int32_t maximum);

// The input box delay choices "0.5 seconds" ... "Off" and what each stores; a stored value not among
// them shows the first choice.
const std::vector<std::string>& InputDelayChoices();
int InputDelayIndex(std::int32_t milliseconds);
std::int32_t InputDelayValue(int index);

// The start-up action list holds actions 0 to 3; any other stored value selects nothing, and no
// selection stores 4, which starts nothing.
int StartupActionIndex(std::int32_t stored);
std::int32_t StartupActionValue(int index);

// "The maximum size of the preview cache in the system folder is now N MB."
std::int64_t PreviewCacheMegabytes(std::int64_t width, std::int64_t height, std::int64_t images);
std::string PreviewCacheNote(std::int64_t width, std::int64_t height, std::int64_t images);

// The Folders page: the ten folders by kind, the search-path text and the three remember flags.
struct TFolderPageValues {
  std::vector<std::string> Folders;  // FolderKindCount entries, expanded
  std::string SearchPaths;
  bool Remember[3] = {true, true, true};  // open, fractal, export
};
TFolderPageValues ReadFolderPage(const TFolderConfiguration& folders);
// Checks the public-formula rule first and raises its error without storing anything; else stores
// every folder with a trailing delimiter, the search paths and the flags.
void ApplyFolderPage(TFolderConfiguration& folders, const TFolderPageValues& values);
// The public formulas folder lies strictly inside the formula library, compared by whole path
// components as the names are on disk.
bool PublicFolderInsideFormulaFolder(const std::string& formulaFolder, const std::string& publicFolder);

}  // namespace zv
