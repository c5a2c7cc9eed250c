#include "foundation/CommonUtils.h"

#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <charconv>
#include <cerrno>
#include <cmath>
#include <vector>

#include "foundation/CommonClasses.h"
#include "foundation/GuiHooks.h"
#include "platform/Stream.h"
#include "platform/UserFolders.h"

namespace zv {

// ---- paths

std::string AddTrailingDelimiter(const std::string& path) {
  if (path.empty() || path.back() == PathDelim) return path;
  return path + PathDelim;
}

std::string JoinPath(const std::string& folder, const std::string& name) { return AddTrailingDelimiter(folder) + name; }

std::string JoinPath3(const std::string& folder, const std::string& subfolder, const std::string& name) {
  return JoinPath(JoinPath(folder, subfolder), name);
}

std::string ExtractFileName(const std::string& path) {
  const size_t slash = path.find_last_of("/\\");
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string ExtractBaseName(const std::string& path) {
  std::string name = ExtractFileName(path);
  const size_t dot = name.find_last_of('.');
  return dot == std::string::npos ? name : name.substr(0, dot);
}

std::string GetProgramFolder() { return AddTrailingDelimiter(ExecutableFolder()); }

// ---- numbers

int ClampInt(int value, int min, int max) {
  if (value < min) value = min;
  if (value > max) value = max;
  return value;
}

int64_t MulDiv(int64_t a, int64_t b, int64_t c, int64_t fallback) {
  if (c == 0) return fallback;
  const __int128 product = static_cast<__int128>(a) * b;
  const unsigned __int128 dividend = product < 0 ? -static_cast<unsigned __int128>(product) : product;
  const unsigned __int128 divisor = c < 0 ? -static_cast<unsigned __int128>(static_cast<__int128>(c)) : c;
  // The magnitude is rounded, then the sign applied: halves go away from zero on both sides.
  const unsigned __int128 magnitude = dividend / divisor + (2 * (dividend % divisor) >= divisor ? 1 : 0);
  const bool negative = (product < 0) != (c < 0);
  if (magnitude > static_cast<unsigned __int128>(INT64_MAX) + (negative ? 1 : 0)) return fallback;
  return negative ? static_cast<int64_t>(-magnitude) : static_cast<int64_t>(magnitude);
}

double ClampFloat(double value, double min, double max) {
  double result = value;
  if (value < min) result = min;
  if (value > max || std::isnan(value)) result = max;
  return result;
}

bool IsDecimalFloatText(const std::string& text) {
  size_t i = 0;
  const size_t n = text.size();
  if (i < n && (text[i] == '+' || text[i] == '-')) ++i;
  size_t digits = 0;
  while (i < n && text[i] >= '0' && text[i] <= '9') ++i, ++digits;
  if (i < n && text[i] == '.') {
    ++i;
    while (i < n && text[i] >= '0' && text[i] <= '9') ++i, ++digits;
  }
  if (digits == 0) return false;
  if (i < n && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    if (i < n && (text[i] == '+' || text[i] == '-')) ++i;
    size_t exponentDigits = 0;
    while (i < n && text[i] >= '0' && text[i] <= '9') ++i, ++exponentDigits;
    if (exponentDigits == 0) return false;
  }
  return i == n;
}

double StrToFloatDefault(const std::string& text, double fallback) {
  if (!IsDecimalFloatText(text)) return fallback;
  const char* begin = text.data();
  if (*begin == '+') ++begin;
  double value = 0;
  const auto [ptr, ec] = std::from_chars(begin, text.data() + text.size(), value);
  if (ec != std::errc() || ptr != text.data() + text.size()) return fallback;
  return value;
}

std::string FloatToRoundTripText(double value) {
  char buffer[64];
  const auto [ptr, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
  return ec == std::errc() ? std::string(buffer, ptr) : std::string();
}

uint32_t UpdateAdler32(uint32_t adler, const void* data, size_t length) {
  if (!data) return 1;
  const auto* bytes = static_cast<const uint8_t*>(data);
  uint32_t a = adler & 0xFFFF, b = adler >> 16;
  while (length > 0) {
    // 5552 bytes is the longest run whose sums cannot overflow 32 bits before the reduction.
    const size_t run = length < 5552 ? length : 5552;
    for (size_t i = 0; i < run; ++i) {
      a += bytes[i];
      b += a;
    }
    a %= 65521;
    b %= 65521;
    bytes += run;
    length -= run;
  }
  return b << 16 | a;
}

// ---- the interface

namespace {

TFontSpec& UiFontStore() {
  static TFontSpec font;
  return font;
}

int cachedTextHeight = 0;
uint32_t measuredGeneration = 0;

}  // namespace

const TFontSpec& UiFont() { return UiFontStore(); }

void InitUiFont() {
  if (GuiFonts().IsFontInstalled("Segoe UI")) UiFontStore() = TFontSpec{"Segoe UI", 9};
}

void SetUiFont(const TFontSpec& font) { UiFontStore() = font; }

void ApplyUiFont(void* form) {
  if (form) GuiFonts().ApplyUiFont(TFormHandle(form));
}

int ScaleForDpi(int a) {
  if (cachedTextHeight == 0 || measuredGeneration != GuiFontsGeneration()) {
    measuredGeneration = GuiFontsGeneration();
    cachedTextHeight = GuiFonts().MeasureReferenceTextHeight();
    if (cachedTextHeight <= 0) cachedTextHeight = 13;
  }
  return static_cast<int>(static_cast<int64_t>(a) * cachedTextHeight / 13);
}

TPoint GetCursorPosition() { return GuiDesktop().GetCursorPosition(); }
bool IsCtrlDown() { return GuiDesktop().IsCtrlDown(); }
bool IsDragFullWindows() { return GuiDesktop().IsDragFullWindows(); }

std::string GetVersionInfoText(int field, const std::string& fileName) {
  // The program's own version block; Linux executables carry no version resource to read.
  static const char* const fields[7] = {
      "Zarvex",                                               // CompanyName
      "Zarvex Orbita",                                        // FileDescription
      "5.0.4.0",                                              // FileVersion
      "Copyright (C) 2026 The Zarvex Orbita developers",      // LegalCopyright
      "Zarvex Orbita",                                        // ProductName
      "5.04",                                                 // ProductVersion
      "",                                                     // Comments
  };
  if (field < 0 || field > 6) return {};
  if (!fileName.empty()) {
    // Only the running program's own file carries this block.
    char named[PATH_MAX], self[PATH_MAX];
    if (!realpath(fileName.c_str(), named) || !realpath("/proc/self/exe", self) || std::string(named) != self) return {};
  }
  return fields[field];
}

// ---- MoveOrCopyTree

namespace {

std::string WithoutTrailingDelimiter(std::string path) {
  while (path.size() > 1 && path.back() == PathDelim) path.pop_back();
  return path;
}

// The path with every link resolved; a missing tail is appended as written to its deepest
// existing folder, so a destination that does not exist yet still resolves.
std::string ResolvePath(const std::string& path) {
  std::string head = WithoutTrailingDelimiter(path), tail;
  while (true) {
    char resolved[PATH_MAX];
    if (realpath(head.c_str(), resolved)) {
      std::string result = resolved;
      return tail.empty() ? result : WithoutTrailingDelimiter(result) + "/" + tail;
    }
    const size_t slash = head.find_last_of('/');
    if (slash == std::string::npos) return path;
    tail = head.substr(slash + 1) + (tail.empty() ? "" : "/" + tail);
    head = slash == 0 ? "/" : head.substr(0, slash);
  }
}

bool IsSameOrInside(const std::string& inner, const std::string& outer) {
  if (inner == outer) return true;
  const std::string prefix = outer == "/" ? outer : outer + "/";
  return inner.compare(0, prefix.size(), prefix) == 0;
}

[[noreturn]] void RaiseCopy(const std::string& source, const std::string& destination) {
  throw EFileMoveError("Could not copy '" + source + "' to '" + destination + "'.");
}

[[noreturn]] void RaiseMove(const std::string& source, const std::string& destination) {
  throw EFileMoveError("Could not move '" + source + "' to '" + destination + "'.");
}

// A free name beside the destination for building the copy before it replaces anything.
std::string TempBeside(const std::string& destination) {
  for (int i = 0;; ++i) {
    const std::string name = destination + ".zvtmp" + std::to_string(i);
    struct stat info;
    if (::lstat(name.c_str(), &info) != 0) return name;
  }
}

// Writes a copy of the file or link under temp; false on failure (nothing left behind).
bool CopyEntryTo(const std::string& source, const struct stat& info, const std::string& temp) {
  if (S_ISLNK(info.st_mode)) {
    std::vector<char> target(static_cast<size_t>(info.st_size > 0 ? info.st_size : PATH_MAX) + 1);
    const ssize_t n = ::readlink(source.c_str(), target.data(), target.size() - 1);
    if (n < 0) return false;
    target[static_cast<size_t>(n)] = 0;
    return ::symlink(target.data(), temp.c_str()) == 0;
  }
  if (!S_ISREG(info.st_mode)) return false;  // devices, pipes and sockets are not copied
  const int in = ::open(source.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (in < 0) return false;
  const int out = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, info.st_mode & 07777);
  if (out < 0) {
    ::close(in);
    return false;
  }
  bool ok = true;
  std::vector<char> buffer(65536);
  while (ok) {
    const ssize_t n = ::read(in, buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) ok = false;
    if (n <= 0) break;
    for (ssize_t done = 0; ok && done < n;) {
      const ssize_t w = ::write(out, buffer.data() + done, static_cast<size_t>(n - done));
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) ok = false;
      else done += w;
    }
  }
  // The copy keeps the source's modification time, as a file copy on the desktop does.
  const timespec times[2] = {info.st_atim, info.st_mtim};
  ::futimens(out, times);
  if (::fsync(out) != 0) ok = false;
  if (::close(out) != 0) ok = false;
  ::close(in);
  if (!ok) ::unlink(temp.c_str());
  return ok;
}

void CopyEntry(const std::string& source, const struct stat& info, const std::string& destination, bool overwrite) {
  struct stat existing;
  const bool exists = ::lstat(destination.c_str(), &existing) == 0;
  if (exists && !overwrite) return;  // skipped silently
  // A read-only file is not replaced, as the desktop's copy refuses it.
  if (exists && !S_ISLNK(existing.st_mode) && ::access(destination.c_str(), W_OK) != 0) RaiseCopy(source, destination);
  const std::string temp = TempBeside(destination);
  if (!CopyEntryTo(source, info, temp)) RaiseCopy(source, destination);
  // Rename over the target: it holds the old content or the new, never neither.
  if (::rename(temp.c_str(), destination.c_str()) != 0) {
    ::unlink(temp.c_str());
    RaiseCopy(source, destination);
  }
}

void MoveEntry(const std::string& source, const struct stat& info, const std::string& destination, bool overwrite) {
  struct stat existing;
  if (::lstat(destination.c_str(), &existing) == 0) {
    if (!overwrite || S_ISDIR(existing.st_mode)) RaiseMove(source, destination);
    if (!S_ISLNK(existing.st_mode) && ::access(destination.c_str(), W_OK) != 0) RaiseMove(source, destination);
  }
  if (::rename(source.c_str(), destination.c_str()) == 0) return;
  if (errno != EXDEV) RaiseMove(source, destination);
  // Across file systems: copy, then remove the source.
  const std::string temp = TempBeside(destination);
  if (!CopyEntryTo(source, info, temp) || ::rename(temp.c_str(), destination.c_str()) != 0) {
    ::unlink(temp.c_str());
    RaiseMove(source, destination);
  }
  if (::unlink(source.c_str()) != 0) RaiseMove(source, destination);
}

}  // namespace

void MoveOrCopyTree(const std::string& source, const std::string& destination, int flags) {
  const bool copying = flags & mcCopy;
  const bool overwrite = flags & mcOverwrite;
  const std::string sourcePath = WithoutTrailingDelimiter(source);
  const std::string destinationPath = WithoutTrailingDelimiter(destination);
  struct stat info;
  if (::lstat(sourcePath.c_str(), &info) != 0) {
    if (copying) RaiseCopy(source, destination);
    RaiseMove(source, destination);
  }
  if (!S_ISDIR(info.st_mode)) {
    if (copying)
      CopyEntry(sourcePath, info, destinationPath, overwrite);
    else
      MoveEntry(sourcePath, info, destinationPath, overwrite);
    return;
  }
  const std::string sourceFolder = AddTrailingDelimiter(sourcePath);
  const std::string destinationFolder = AddTrailingDelimiter(destinationPath);
  if (IsSameOrInside(ResolvePath(destinationPath), ResolvePath(sourcePath))) return;
  std::vector<std::string> names;
  {
    TFileEnumerator entries(sourceFolder + "*.*", faAnyFile);
    while (entries.Next())
      if (entries.GetName() != "." && entries.GetName() != "..") names.push_back(entries.GetName());
  }
  struct stat existing;
  if (::lstat(destinationPath.c_str(), &existing) != 0 || !S_ISDIR(existing.st_mode)) {
    if (::mkdir(destinationPath.c_str(), 0777) != 0)
      throw EFileMoveError("Could not create the folder '" + destinationFolder + "'.");
  }
  for (const auto& name : names) MoveOrCopyTree(sourceFolder + name, destinationFolder + name, flags);
  if (!copying && ::rmdir(sourcePath.c_str()) != 0)
    throw EFileMoveError("Could not remove the folder '" + sourceFolder + "'.");
}

}  // namespace zv
