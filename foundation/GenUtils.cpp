/*
 * Offers independent helpers for error reports, wait cursors, folders and paths, texts, numbers,
 * dates, angles and small pieces of user interface. Little state is kept between calls: processor
 * facts, found once, and the stack of wait cursors, which belongs to the main thread. Whatever
 * needs the screen, fonts or windows goes through the Gui hooks. Dates are day counts from 30
 * December 1899, turned into year, month and day and back by one pair of calendar calculations.
 * Text positions in the LastPos functions count from 1, with 0 for not found.
 */
#include "foundation/GenUtils.h"

#include "platform/AsciiText.h"

#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <numbers>
#include <vector>

#include "foundation/CommonClasses.h"
#include "foundation/GuiHooks.h"
#include "foundation/ShellUtils.h"
#include "platform/ProcessorFeatures.h"
#include "platform/UserFolders.h"

namespace zv {

// ---- crash reporter

void ShowExceptionReport(std::exception_ptr error) {
  try {
    GuiErrorReports().ShowExceptionReport(ExceptionClassName(error), ExceptionMessage(error));
  } catch (...) {
    // The reporter's own failure must not reach the thread that reported.
  }
}

void ShowExceptionReport() { ShowExceptionReport(std::current_exception()); }

// ---- processor and system

uint8_t CpuFeatures() {
  static const uint8_t features = DetectCpuFeatures();
  return features;
}

int ProcessorCount() {
  static const int count = DetectProcessorCount();
  return count;
}

int ScreenColorDepth() { return GuiDesktop().ScreenColorDepth(); }

// ---- checksums

// zlib computes the same standard CRC-32 (reflected polynomial 0xEDB88320, inverted before and
// after) with sliced tables, an order of magnitude faster than a byte-wise table.
uint32_t UpdateCrc32(uint32_t crc, const void* data, size_t length) {
  // Null data yields 0 and not the running value, so it restarts a checksum built in pieces.
  if (!data) return 0;
  return static_cast<uint32_t>(crc32_z(crc, static_cast<const Bytef*>(data), length));
}

// ---- wait cursor

namespace {

std::vector<int>& CursorStack() {
  static std::vector<int> stack;
  return stack;
}

}  // namespace

// Each call on the main thread saves the cursor in force, so pairs nest: from an arrow, two calls
// save arrow and hourglass, and two EndWaitCursor calls bring back first the hourglass, then the
// arrow. Calls from other threads do nothing, which also keeps the unlocked stack on one thread.
void BeginWaitCursor() {
  if (!IsMainThread()) return;
  CursorStack().push_back(GuiDesktop().GetScreenCursor());
  GuiDesktop().SetScreenCursor(crHourGlass);
}

void EndWaitCursor() {
  if (!IsMainThread() || CursorStack().empty()) return;
  const int saved = CursorStack().back();
  CursorStack().pop_back();
  GuiDesktop().SetScreenCursor(saved);
}

// ---- folders and paths

namespace {


std::string LastComponent(const std::string& path) {
  const size_t slash = path.find_last_of("/\\");
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Leaves "/" and drive roots such as "C:\" whole, since without the delimiter they would name
// something else.
std::string WithoutTrailingSlashes(const std::string& path) {
  std::string result = path;
  while (result.size() > 1 && (result.back() == '/' || result.back() == '\\') && !IsDriveRoot(result)) result.pop_back();
  return result;
}

bool IsDelimiter(char c) { return c == '/' || c == '\\'; }

// Whether the path is the prefix or begins with it and a delimiter.
bool StartsWithComponent(const std::string& path, const std::string& prefix) {
  // The delimiter test keeps the prefix "/home/u/Doc" from matching "/home/u/Docs".
  if (prefix.empty() || path.compare(0, prefix.size(), prefix) != 0) return false;
  return path.size() == prefix.size() || IsDelimiter(path[prefix.size()]) || IsDelimiter(prefix.back());
}

}  // namespace

// Swaps a folder's full path and its short name at the front of the text; the first of documents,
// application data and desktop that fits is used. With documents in "/home/u/Documents",
// "/home/u/Documents/a.zpr" shortens to "Documents/a.zpr" and expands back.
std::string ConvertFolderAbbreviation(const std::string& text, bool expand) {
  const std::string folders[3] = {GetMyDocumentsFolder(), GetAppDataFolder(), GetSpecialFolder(sfDesktopFolder)};
  for (int i = 0; i < 3; ++i) {
    // A folder that is a root would match nearly every absolute path.
    if (folders[i].empty() || folders[i] == "/" || IsDriveRoot(folders[i])) continue;
    const std::string full = WithoutTrailingSlashes(folders[i]);
    const std::string shortName = i == 1 ? "Application Data" : LastComponent(full);
    // Whole components in exact case: "Documents.zpr" is a file name, not the documents folder.
    if (expand && StartsWithComponent(text, shortName)) return full + text.substr(shortName.size());
    if (!expand && StartsWithComponent(text, full)) return shortName + text.substr(full.size());
  }
  return text;
}

std::string AbbreviateFolder(const std::string& path) {
  return WithoutTrailingSlashes(ConvertFolderAbbreviation(path, false));
}

std::string ExpandFolder(const std::string& text) {
  return WithoutTrailingSlashes(ConvertFolderAbbreviation(text, true));
}

// Shortens in two stages: first the folder part loses characters from its end, then, if even "..."
// and the name are too wide, the name loses its own. "/home/user/plans/a.zpr" may become
// "/home/us.../a.zpr".
std::string EllipsizePath(const std::string& path, int width) {
  IGuiFonts& hooks = GuiFonts();
  if (hooks.MeasureTextWidth(path) <= width) return path;
  const size_t slash = path.find_last_of("/\\");
  const std::string name = slash == std::string::npos ? path : path.substr(slash);
  const std::string head = slash == std::string::npos ? std::string() : path.substr(0, slash);
  // Keep as much of the front as fits before "..." and the file name.
  for (size_t keep = head.size(); keep-- > 0;) {
    const std::string candidate = head.substr(0, keep) + "..." + name;
    if (hooks.MeasureTextWidth(candidate) <= width) return candidate;
  }
  std::string shortest = "..." + name;
  while (shortest.size() > 3 && hooks.MeasureTextWidth(shortest) > width) shortest.pop_back();
  return shortest;
}

std::string GetTrueCaseName(const std::string& folder, const std::string& name) {
  if (folder.empty() && name.size() == 2 && name[1] == ':' && std::isalpha(static_cast<unsigned char>(name[0])))
    return std::string(1, static_cast<char>(std::toupper(static_cast<unsigned char>(name[0])))) + ":";
  struct stat info;
  const std::string base = folder.empty() ? "." : folder;
  if (name.empty() || ::lstat(JoinPath(base, name).c_str(), &info) == 0) return name;
  // A spelling that differs only in case is taken only when it is the one such name: with "Docs"
  // and "docs" both there, "DOCS" names neither.
  std::string match;
  int matches = 0;
  TFileEnumerator entries(JoinPath(base, "*.*"), faAnyFile | faHidden);
  while (entries.Next())
    if (SameTextAscii(entries.GetName(), name) && ++matches == 1) match = entries.GetName();
  return matches == 1 ? match : name;
}

// Works from the left, because each component is looked up in the folder already corrected.
// Doubled and trailing delimiters drop out as empty components: "/Docs//a/" is looked up as Docs
// in "/", then a in that folder.
std::string GetTrueCasePath(const std::string& path) {
  std::string result = !path.empty() && IsDelimiter(path[0]) ? "/" : "";
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find_first_of("/\\", start);
    if (end == std::string::npos) end = path.size();
    const std::string component = path.substr(start, end - start);
    if (!component.empty()) {
      const std::string corrected = GetTrueCaseName(result, component);
      result = result.empty() ? corrected : JoinPath(result, corrected);
    }
    start = end + 1;
  }
  return result;
}

// Searches depth first: the exact name in this folder, then its one spelling in another case, then
// the subfolders in listing order. An empty result means not found.
std::string FindFileInFolderTree(const std::string& folder, const std::string& name) {
  struct stat info;
  const std::string candidate = JoinPath(folder, name);
  if (::stat(candidate.c_str(), &info) == 0 && !S_ISDIR(info.st_mode)) return candidate;
  const std::string spelled = JoinPath(folder, GetTrueCaseName(folder, name));
  if (spelled != candidate && ::stat(spelled.c_str(), &info) == 0 && !S_ISDIR(info.st_mode)) return spelled;
  std::vector<std::string> subfolders;
  {
    TFileEnumerator entries(JoinPath(folder, "*.*"), faDirectory);
    while (entries.Next())
      if (entries.IsSubfolder()) subfolders.push_back(entries.GetName());
  }
  for (const auto& subfolder : subfolders) {
    const std::string found = FindFileInFolderTree(JoinPath(folder, subfolder), name);
    if (!found.empty()) return found;
  }
  return {};
}

namespace {

void DeleteTree(const std::string& path) {
  struct stat info;
  // With a trailing slash, lstat would follow a link to a folder, and the folder's contents would
  // be deleted instead of the link.
  const std::string target = path.size() > 1 && path.back() == '/' ? path.substr(0, path.size() - 1) : path;
  if (::lstat(target.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) {
    // The names are gathered before anything is deleted, so the listing does not change while it
    // is read.
    std::vector<std::string> names;
    {
      TFileEnumerator entries(JoinPath(target, "*.*"), faAnyFile | faHidden);
      while (entries.Next())
        if (entries.GetName() != "." && entries.GetName() != "..") names.push_back(entries.GetName());
    }
    for (const auto& name : names) DeleteTree(JoinPath(target, name));
    if (::rmdir(target.c_str()) != 0) throw Exception("Could not delete '" + path + "'.");
    return;
  }
  if (::unlink(target.c_str()) != 0) throw Exception("Could not delete '" + path + "'.");
}

}  // namespace

void DeleteFileOrFolder(const std::string& path) {
  // A file system mounted inside the tree is not the tree's: nothing is deleted then.
  const std::string mount = FindMountInside(path.size() > 1 && path.back() == '/' ? path.substr(0, path.size() - 1) : path);
  if (!mount.empty()) throw Exception("Could not delete '" + mount + "'.");
  DeleteTree(path);
}

bool IsDriveRoot(const std::string& text) {
  return text.size() == 3 && std::isalpha(static_cast<unsigned char>(text[0])) && text[1] == ':' && IsDelimiter(text[2]);
}

bool IsRelativePath(const std::string& path) {
  if (!path.empty() && IsDelimiter(path[0])) return false;
  if (path.size() >= 3 && std::isalpha(static_cast<unsigned char>(path[0])) && path[1] == ':' && IsDelimiter(path[2]))
    return false;
  return true;
}

// The first that applies wins: root, home folder, label, last component. Without a label
// "/media/u/STICK" shows as "STICK".
std::string DriveDisplayName(const std::string& root, const std::string& label) {
  const std::string path = WithoutTrailingSlashes(root);
  if (path == "/") return "File System";
  const std::string home = WithoutTrailingSlashes(HomeFolder());
  if (!home.empty() && path == home) return "Home";
  if (!label.empty()) return label;
  const std::string name = LastComponent(path);
  return name.empty() ? path : name;
}

std::string ReplaceInvalidFileNameChars(const std::string& text) {
  std::string result = text;
  for (char& c : result)
    if (std::strchr("\"*/:<>?\\|", c) && c != 0) c = ' ';
  return result;
}

std::string ReadFixedString(TStream& stream, int n) {
  if (n <= 0) return {};
  // Tested before the allocation, so a damaged length cannot ask for more memory than the stream
  // has bytes.
  if (n > stream.GetSize() - stream.GetPosition()) throw EReadError();
  std::string text(static_cast<size_t>(n), '\0');
  stream.ReadBuffer(text.data(), n);
  return text;
}

// ---- texts

namespace {

// Digits only; false for anything else or a value beyond 64 bits.
bool ReadNonNegative(const std::string& text, int64_t& value) {
  if (text.empty()) return false;
  const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The end pointer rejects trailing text such as "12a", and the sign test rejects "-0", whose
  // value alone would pass.
  return ec == std::errc() && ptr == text.data() + text.size() && value >= 0 && text[0] != '-' && text[0] != '+';
}

}  // namespace

// Counts up on repeated copying: "Plan", "Copy of Plan", "Copy (2) of Plan", "Copy (3) of Plan". A
// name starting with "Copy (" but without a number and ")" gets the plain prefix again.
std::string MakeCopyName(const std::string& name) {
  if (name.size() <= 8 || name.compare(0, 5, "Copy ") != 0) return "Copy of " + name;
  if (name.compare(0, 8, "Copy of ") == 0) return "Copy (2) of " + name.substr(8);
  if (name.compare(0, 6, "Copy (") == 0) {
    const size_t close = name.find(')', 6);
    int64_t n;
    if (close != std::string::npos && ReadNonNegative(name.substr(6, close - 6), n)) {
      const std::string rest = close + 5 <= name.size() ? name.substr(close + 5) : std::string();
      return "Copy (" + std::to_string(n + 1) + ") of " + rest;
    }
  }
  return "Copy of " + name;
}

std::string MakeUniqueCaption(const std::string& base) {
  const std::vector<std::string> captions = GuiWindows().OpenFormCaptions();
  for (int n = 1;; ++n) {
    const std::string caption = base + std::to_string(n);
    bool taken = false;
    for (const auto& c : captions) taken = taken || c == caption;
    if (!taken) return caption;
  }
}

// Text may hold both forms: "1 wall|%d walls" gives "1 wall" for 1 and "3 walls" for 3. Without a
// bar an "s" is added, and 0 counts as plural.
std::string PluralText(const std::string& text, int count) {
  const size_t bar = text.find('|');
  if (bar == std::string::npos) return count == 1 ? text : text + "s";
  if (count == 1) return text.substr(0, bar);
  std::string plural = text.substr(bar + 1);
  const size_t d = plural.find("%d");
  if (d != std::string::npos) plural.replace(d, 2, std::to_string(count));
  return plural;
}

// Puts text on one line: CR LF, CR or LF becomes "/n" and "/" becomes "//". UnescapeSlashText
// reverses it but writes each line end as CR LF, so a lone LF does not come back as it was.
std::string EscapeSlashText(const std::string& text) {
  std::string result;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\r')
      result += "/n";
    else if (c == '\n') {
      if (i == 0 || text[i - 1] != '\r') result += "/n";  // a lone LF is a line end too
    } else if (c == '/')
      result += "//";
    else
      result += c;
  }
  return result;
}

std::string UnescapeSlashText(const std::string& text) {
  std::string result;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '/') {
      result += text[i];
      continue;
    }
    if (i + 1 >= text.size()) break;  // a "/" at the very end is dropped
    const char next = text[++i];
    if (next == '/') result += '/';
    else if (next == 'n') result += "\r\n";
    // any other character after "/" is dropped with it
  }
  return result;
}

std::string StripQuotesAndBraces(const std::string& text) {
  std::string result;
  for (const char c : text)
    if (c != '"' && c != '{' && c != '}') result += c;
  return result;
}

std::string TitleCaseIfUpper(const std::string& text) {
  for (const char c : text)
    if (c >= 'a' && c <= 'z') return text;
  std::string result = text;
  for (char& c : result) c = LowerAscii(c);
  if (!result.empty() && result[0] >= 'a' && result[0] <= 'z') result[0] = static_cast<char>(result[0] - 32);
  return result;
}

// Each line end, with the blanks after it, becomes one space: CR LF and two spaces between a and b
// give "a b". Blanks before a line end stay, and an empty line adds a space of its own.
std::string FlattenWhitespace(const std::string& text) {
  std::string result;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c != '\r' && c != '\n') {
      result += c;
      continue;
    }
    if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    result += ' ';
    while (i + 1 < text.size() && (text[i + 1] == ' ' || text[i + 1] == '\t')) ++i;
  }
  return result;
}

int LastPos(const std::string& pattern, const std::string& text) {
  return LastPosFrom(pattern, text, static_cast<int>(text.size()));
}

int LastPosFrom(const std::string& pattern, const std::string& text, int start) {
  if (pattern.empty() || start < 1) return 0;
  // The start bounds where a match begins, not where it ends: in "banana", "a" from 5 is found at
  // 4.
  const size_t from = static_cast<size_t>(start - 1);
  const size_t found = text.rfind(pattern, from);
  return found == std::string::npos ? 0 : static_cast<int>(found) + 1;
}

// ---- numbers as text

std::string FloatToGeneralText(double x, int precision) {
  if (std::isnan(x)) return "NAN";
  if (std::isinf(x)) return x < 0 ? "-INF" : "INF";
  if (x == 0) return "0";
  precision = std::clamp(precision, 1, 30);
  char buffer[64];
  // One digit stands before the point, so precision - 1 follow it. Unlike printf, to_chars pays no
  // heed to the locale.
  const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, std::fabs(x), std::chars_format::scientific, precision - 1);
  if (ec != std::errc()) return {};
  // "d.ddde±xx": the digits and the decimal exponent.
  const std::string text(buffer, end);
  const size_t e = text.find('e');
  std::string digits = text.substr(0, 1) + (e > 2 ? text.substr(2, e - 2) : "");
  const int exponent = std::atoi(text.c_str() + e + 1);
  while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
  std::string result = x < 0 ? "-" : "";
  // Examples at precision 15: 1234.5 has digits 12345 and exponent 3 and gives "1234.5"; 0.00012
  // has exponent -4 and gives "0.00012"; 1e15 has exponent 15 and gives "1E15".
  if (exponent < -4 || exponent >= precision) {
    result += digits.substr(0, 1);
    if (digits.size() > 1) result += "." + digits.substr(1);
    result += "E" + std::to_string(exponent);
  } else if (exponent < 0) {
    result += "0." + std::string(static_cast<size_t>(-exponent - 1), '0') + digits;
  } else {
    const size_t whole = static_cast<size_t>(exponent) + 1;
    if (digits.size() <= whole) {
      result += digits + std::string(whole - digits.size(), '0');
    } else {
      result += digits.substr(0, whole) + "." + digits.substr(whole);
    }
  }
  return result;
}

std::string FloatToFullText(double x) { return FloatToGeneralText(x, 19); }

std::string FloatToShortText(double x) {
  std::string text = FloatToGeneralText(x, 15);
  const size_t point = text.find('.');
  if (point == std::string::npos) return text;
  size_t fractionEnd = text.find('E', point);
  if (fractionEnd == std::string::npos) fractionEnd = text.size();
  // Only fraction digits are cut; an exponent stays.
  if (fractionEnd - point - 1 > 3) text.erase(point + 4, fractionEnd - point - 4);
  return text;
}

// ---- dates

namespace {

const char* const monthNames[12] = {"January", "February", "March",     "April",   "May",      "June",
                                    "July",    "August",   "September", "October", "November", "December"};

// Days from 1 January 1970 in the Gregorian calendar, for dates before its introduction too. Years
// start in March here, so a leap day falls at the end; 146097 days make a 400-year era. For 1
// January 1970, y becomes 1969, era 4, yoe 369, doy 306 and doe 135080, and 584388 + 135080 -
// 719468 = 0.
int64_t DaysFromCivil(int64_t y, int64_t m, int64_t d) {
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yoe = y - era * 400;
  const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

// The value is -25569, so 1 January 1970 is date 25569.
const int64_t dateDelta = DaysFromCivil(1899, 12, 30);

bool IsLeapYear(int year) { return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0); }

[[noreturn]] void RaiseInvalidDate(const std::string& text) {
  throw EConvertError("'" + text + "' is not a valid date");
}

}  // namespace

bool TryEncodeDate(int year, int month, int day, TDateTime& date) {
  static const int monthDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1) return false;
  if (day > monthDays[month - 1] + (month == 2 && IsLeapYear(year) ? 1 : 0)) return false;
  date = static_cast<double>(DaysFromCivil(year, month, day) - dateDelta);
  return true;
}

TDateTime EncodeDate(int year, int month, int day) {
  TDateTime date;
  if (!TryEncodeDate(year, month, day, date)) throw EConvertError("Invalid argument to date encode");
  return date;
}

void DecodeDate(TDateTime date, int& year, int& month, int& day) {
  // Cuts off the time of day towards zero: -1.25 is day -1, 29 December 1899.
  const int64_t z = static_cast<int64_t>(std::trunc(date)) + dateDelta + 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const int64_t doe = z - era * 146097;
  // The three divisions take out the leap days, so that dividing by 365 gives the year of the era.
  // Date 25569 has doe 135080: (135080 - 92 + 3 - 0) / 365 is 369, doy is 306 and mp 10, which is
  // January 1970.
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  year = static_cast<int>(yoe + era * 400 + (month <= 2));
}

std::string FormatDateNumeric(TDateTime date) {
  int y, m, d;
  DecodeDate(date, y, m, d);
  char text[32];
  std::snprintf(text, sizeof text, "%d/%d/%04d", m, d, y);
  return text;
}

std::string FormatDateLong(TDateTime date) {
  int y, m, d;
  DecodeDate(date, y, m, d);
  return std::string(monthNames[m - 1]) + " " + std::to_string(d) + ", " + std::to_string(y);
}

TDateTime ParseDateNumeric(const std::string& text) {
  const size_t first = text.find('/');
  const size_t second = first == std::string::npos ? first : text.find('/', first + 1);
  if (second == std::string::npos || text.find('/', second + 1) != std::string::npos) RaiseInvalidDate(text);
  int64_t month, day, year;
  TDateTime date;
  // The upper limits are tested on the 64-bit values, before the casts to int could cut a huge
  // number down to a valid one.
  if (!ReadNonNegative(text.substr(0, first), month) || !ReadNonNegative(text.substr(first + 1, second - first - 1), day) ||
      !ReadNonNegative(text.substr(second + 1), year) || month > 12 || day > 31 || year > 9999 ||
      !TryEncodeDate(static_cast<int>(year), static_cast<int>(month), static_cast<int>(day), date))
    RaiseInvalidDate(text);
  return date;
}

// Expects the month name first, then day and year with blanks or commas between, as FormatDateLong
// writes them: "May 3, 2024". Text after the year is ignored.
TDateTime ParseDateLong(const std::string& text) {
  int month = 0;
  size_t i = 0;
  for (int m = 0; m < 12 && month == 0; ++m)
    if (StartsWithAscii(text, monthNames[m])) {
      month = m + 1;
      i = std::strlen(monthNames[m]);
    }
  auto skip = [&](const char* set) {
    while (i < text.size() && std::strchr(set, text[i]) && text[i] != 0) ++i;
  };
  // No digit gives 0, which is reported as an invalid date below. Stopping at 100000 prevents
  // overflow and still fails the range checks.
  auto number = [&]() {
    int64_t value = 0;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9' && value < 100000) value = value * 10 + (text[i++] - '0');
    return value;
  };
  skip(" \t");
  const int64_t day = number();
  skip(" \t,");
  const int64_t year = number();
  if (month == 0 || day == 0 || year == 0) RaiseInvalidDate(text);
  if (day > 31 || year > 9999) throw EConvertError("Invalid argument to date encode");
  return EncodeDate(static_cast<int>(year), month, static_cast<int>(day));
}

// ---- comparisons and arithmetic

bool SameWithin(double x, double y, double tolerance) { return std::fabs(x - y) <= tolerance; }

int CompareFloats(double a, double b) {
  if (a > b) return 1;
  if (a == b) return 0;
  return -1;  // less, or unordered
}

int CompareCardinals(uint32_t a, uint32_t b) { return a < b ? -1 : a > b ? 1 : 0; }

int FloorToInt(double x) {
  const double f = std::floor(x);
  // The negated range test catches NaN as well; casting such values to int would be undefined.
  if (!(f >= -2147483648.0 && f <= 2147483647.0)) return INT_MIN;
  return static_cast<int>(f);
}

double FracPart(double x) { return x - std::trunc(x); }

// Saves the x87 control word and masks its six exceptions, so an invalid operation gives NaN and a
// division by zero infinity instead of a signal. RestoreFpuControlWord must get the saved word
// afterwards. SSE arithmetic has its own register and is not affected.
void MaskFpuExceptions(uint16_t& savedWord) {
  uint16_t word;
  asm volatile("fnstcw %0" : "=m"(word));
  savedWord = word;
  const uint16_t masked = 0x137F;
  asm volatile("fldcw %0" : : "m"(masked));
}

// Pending exception flags are cleared first; a word that unmasks them would otherwise raise them
// at the next x87 instruction.
void RestoreFpuControlWord(uint16_t word) { asm volatile("fnclex\n\tfldcw %0" : : "m"(word)); }

void* AlignPointer(void* pointer, size_t alignment) {
  if (alignment == 0) return pointer;
  const uintptr_t p = reinterpret_cast<uintptr_t>(pointer);
  return reinterpret_cast<void*>((p + alignment - 1) / alignment * alignment);
}

void* AllocAlignedZeroed(size_t size, void*& aligned) {
  // Aligning moves the start by 15 bytes at most. The returned allocation, not aligned, is the
  // pointer to free.
  void* allocation = std::malloc(size + 16);
  if (!allocation) throw EOutOfMemory();
  aligned = AlignPointer(allocation, 16);
  std::memset(aligned, 0, size);
  return allocation;
}

// Tests 2^0 to 2^31 only: 64 sets k to 6, while 0, negative and larger values give false and leave
// k alone.
bool IsPowerOf2(int64_t value, int& k) {
  for (int bit = 0; bit < 32; ++bit)
    if (value == int64_t{1} << bit) {
      k = bit;
      return true;
    }
  return false;
}

// Unsigned subtraction survives the counter's wrap: from 0xFFFFFFF0 to 0x10 is 32 ms. Spans must
// stay under about 49 days.
uint32_t MillisecondsSince(uint32_t start) { return MillisecondCounter() - start; }

// ---- angles

double ArcTan2Float(double y, double x) {
  if (x > 0) return std::atan(y / x);
  // Differs from std::atan2 at the edges: both zero gives -pi / 2 here, and y = 0 with negative x
  // gives -pi.
  if (x == 0) return y > 0 ? std::numbers::pi / 2 : -std::numbers::pi / 2;
  return y > 0 ? std::atan(y / x) + std::numbers::pi : std::atan(y / x) - std::numbers::pi;
}

// Brings an angle into one turn: 5 pi / 2 becomes pi / 2. For negative angles FracPart would be
// negative, so whole turns are added: -pi / 2 becomes 3 pi / 2.
double WrapAngle(double a) {
  constexpr double twoPi = 2 * std::numbers::pi;
  if (a >= 0) return FracPart(a / twoPi) * twoPi;
  return a + (std::trunc(-a / twoPi) + 1) * twoPi;
}

// Measures from the positive y axis towards positive x: (0, 1) gives 0, (1, 1) pi / 4, (1, 0) pi /
// 2 and (-1, 0) 3 pi / 2. The zero vector gives 0.
double VectorAngle(int x, int y) {
  constexpr double pi = std::numbers::pi;
  if (x == 0) return y >= 0 ? 0 : pi;
  if (y == 0) return x > 0 ? pi / 2 : 3 * pi / 2;
  const float ratio = static_cast<float>(static_cast<double>(y) / x);
  return WrapAngle((x > 0 ? pi / 2 : 3 * pi / 2) - std::atan(static_cast<double>(ratio)));
}

// ---- user interface

int DrawProgressBar(TProgressBarCanvas* canvas, const TRect& bounds, double fraction) {
  const bool themed = GuiDesktop().ThemesEnabled();
  // A height of 16 gives classic blocks of 12 * 2 / 3 + 2 = 10 pixels; the minimum of 1 guards the
  // division below.
  const int w = themed ? 7 : std::max((bounds.Height() - 4) * 2 / 3 + 2, 1);
  const int count = static_cast<int>(std::trunc((bounds.Width() - 2) * fraction)) / w;
  if (!canvas) return count;
  if (themed) {
    const TRect content = canvas->DrawThemedFrame(bounds);
    for (int k = 0; k < count; ++k) {
      const int left = content.Left + k * w;
      if (left >= content.Right) break;
      canvas->DrawThemedChunk({left, content.Top, std::min(left + w - 1, content.Right), content.Bottom});
    }
  } else {
    canvas->DrawSunkenFrame(bounds);
    for (int k = 0; k < count; ++k) {
      const int left = bounds.Left + 3 + k * w;
      if (left >= bounds.Right - 3) break;
      canvas->FillHighlight({left, bounds.Top + 3, std::min(left + w - 2, bounds.Right - 3), bounds.Bottom - 3});
    }
  }
  return count;
}

void SetToolFormCaption(TCaptionTarget& form, const std::string& title, const std::string& subject) {
  const std::string caption = subject.empty() ? title : title + " - " + subject;
  if (form.GetCaption() != caption) form.SetCaption(caption);
}

bool PostToForm(void* window, uint32_t message, intptr_t wParam, intptr_t lParam) {
  // A null window gives false without a posting attempt.
  return window && GuiWindows().PostToWindow(TPostTarget(window), message, wParam, lParam);
}

}  // namespace zv
