/*
 * Checks typed numbers, converts between stored values and what the controls show, and moves the
 * folder settings in and out of a plain struct. Both parsers trim the text first and report bad
 * input as an empty optional, and the duration conversion builds on the floating-point one. The
 * folder functions form a pair: one reads a snapshot of the configuration, the other checks the
 * edited snapshot before it writes anything back.
 */
#include "ui/options/OptionsRules.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstdio>
#include <iterator>

#include "foundation/CommonUtils.h"
#include "platform/Exception.h"
#include "framework/GenSetup.h"

namespace zv {

namespace {

// Strips spaces and tabs only. Blank text becomes empty, which both parsers reject.
std::string Trimmed(const std::string& text) {
  const auto first = text.find_first_not_of(" \t");
  if (first == std::string::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

}  // namespace

std::optional<std::int64_t> ParseWholeNumber(const std::string& text, std::int64_t low, std::int64_t high) {
  const std::string t = Trimmed(text);
  if (t.empty()) return std::nullopt;
  std::size_t i = t[0] == '-' || t[0] == '+' ? 1 : 0;
  // A sign with no digits after it is not a number.
  if (i == t.size()) return std::nullopt;
  // strtoll stops quietly at the first odd character, so "12a" would pass as 12 without this
  // check.
  for (std::size_t k = i; k < t.size(); ++k)
    if (t[k] < '0' || t[k] > '9') return std::nullopt;
  // strtoll sets errno on overflow but does not clear it on success. The clamped value it then
  // returns could still lie within wide bounds, so the range test alone is not enough.
  errno = 0;
  const long long value = std::strtoll(t.c_str(), nullptr, 10);
  if (errno == ERANGE || value < low || value > high) return std::nullopt;
  return value;
}

std::optional<double> ParseNumber(const std::string& text, double low, double high) {
  const std::string t = Trimmed(text);
  if (t.empty()) return std::nullopt;
  char* end = nullptr;
  errno = 0;
  const double value = std::strtod(t.c_str(), &end);
  // The end test rejects trailing text such as "1.5x". strtod also reads "nan", which compares
  // false with both bounds and would slip through them without isfinite.
  if (end != t.c_str() + t.size() || errno == ERANGE || !std::isfinite(value) || value < low || value > high)
    return std::nullopt;
  return value;
}

std::optional<std::int32_t> DurationMilliseconds(const std::string& secondsText) {
  const std::optional<double> seconds = ParseNumber(secondsText, 0.1, 10);
  if (!seconds) return std::nullopt;
  // Rounded, not cut off: 1.2346 seconds gives 1235, where a plain cast gives 1234.
  return static_cast<std::int32_t>(std::lround(*seconds * 1000));
}

std::string DurationText(std::int32_t milliseconds) {
  std::string text = std::to_string(milliseconds / 1000);
  if (const int rest = milliseconds % 1000; rest != 0) {
    char digits[8];
    // The leading zeros keep the place value: 1050 leaves 50, printed as "050" and trimmed to
    // "05", so the text is "1.05". As the rest is not zero, the trimming stops at a digit.
    std::snprintf(digits, sizeof digits, "%03d", rest);
    std::string fraction = digits;
    while (fraction.back() == '0') fraction.pop_back();
    text += "." + fraction;
  }
  return text;
}

void StoreThreads(TFractalConfiguration& fractal, std::int32_t minimum, std::int32_t maximum) {
  fractal.MaxThreads = maximum;
  // A minimum of 8 with a maximum of 4 stores 4 for both.
  fractal.MinThreads = std::min(minimum, maximum);
}

const std::vector<std::string>& InputDelayChoices() {
  static const std::vector<std::string> choices = {"0.5 seconds", "1 second",  "2 seconds", "3 seconds",
                                                   "4 seconds",   "5 seconds", "Off"};
  return choices;
}

namespace {
// Matched by position with InputDelayChoices, -1 being "Off"; a new delay goes to the same place
// in both lists.
constexpr std::int32_t InputDelays[] = {500, 1000, 2000, 3000, 4000, 5000, -1};
}

int InputDelayIndex(std::int32_t milliseconds) {
  const auto* found = std::find(std::begin(InputDelays), std::end(InputDelays), milliseconds);
  return found == std::end(InputDelays) ? 0 : static_cast<int>(found - std::begin(InputDelays));
}

std::int32_t InputDelayValue(int index) {
  // An index outside the list, such as -1 for no selection, gives 500.
  return index >= 0 && index < static_cast<int>(std::size(InputDelays)) ? InputDelays[index] : InputDelays[0];
}

int StartupActionIndex(std::int32_t stored) { return stored >= 0 && stored <= 3 ? stored : -1; }

// Not a full inverse of StartupActionIndex: a stored 9 shows as -1 and comes back as 4.
std::int32_t StartupActionValue(int index) { return index >= 0 && index <= 3 ? index : 4; }

std::int64_t PreviewCacheMegabytes(std::int64_t width, std::int64_t height, std::int64_t images) {
  // Three bytes a pixel: 160 by 120 with 1000 images is 57,600,000 bytes, or 55 MB after rounding.
  // Small results are raised to 1.
  const double bytes = static_cast<double>(width * height) * static_cast<double>(images * 3);
  return std::max<std::int64_t>(1, std::llround(bytes / 1048576.0));
}

std::string PreviewCacheNote(std::int64_t width, std::int64_t height, std::int64_t images) {
  return "The maximum size of the preview cache in the system folder is now " +
         std::to_string(PreviewCacheMegabytes(width, height, images)) + " MB.";
}

TFolderPageValues ReadFolderPage(const TFolderConfiguration& folders) {
  TFolderPageValues values;
  // Pushed in order of kind, so the kind is the index ApplyFolderPage uses.
  for (int kind = 0; kind < FolderKindCount; ++kind) values.Folders.push_back(folders.GetFolder(kind));
  values.SearchPaths = folders.GetSearchPathsText();
  values.Remember[0] = folders.RememberOpenFolder;
  values.Remember[1] = folders.RememberFractalFolder;
  values.Remember[2] = folders.RememberExportFolder;
  return values;
}

bool PublicFolderInsideFormulaFolder(const std::string& formulaFolder, const std::string& publicFolder) {
  const std::string formula = AddTrailingDelimiter(formulaFolder);
  // "/library/" does not match "/lib/", and equal folders fail the size test.
  const std::string inner = AddTrailingDelimiter(publicFolder);
  // With both ending in a delimiter, a prefix match is a match of whole components.
  return formula.size() < inner.size() && inner.compare(0, formula.size(), formula) == 0;
}

void ApplyFolderPage(TFolderConfiguration& folders, const TFolderPageValues& values) {
  // Comes first because the lines below index the vector by kind.
  if (values.Folders.size() != static_cast<std::size_t>(FolderKindCount))
    throw Exception("The folder list is incomplete");
  if (!PublicFolderInsideFormulaFolder(values.Folders[fkFormula], values.Folders[fkFormulaPublic]))
    throw Exception("The Public formulas folder must be located in the main formula library");
  for (int kind = 0; kind < FolderKindCount; ++kind) folders.SetFolder(kind, values.Folders[kind]);
  folders.SetSearchPathsText(values.SearchPaths);
  folders.RememberOpenFolder = values.Remember[0];
  folders.RememberFractalFolder = values.Remember[1];
  folders.RememberExportFolder = values.Remember[2];
}

}  // namespace zv
