/*
 * Gathers small helpers for paths, numbers, checksums and interface scaling, and a larger part
 * that moves or copies files and folder trees. MoveOrCopyTree enters a recursion: MoveOrCopyItem
 * examines an item, sends files and links to CopyEntry or MoveEntry, and folders to
 * MoveOrCopyFolder, which calls it again for each name inside. Copied content is built under a
 * temporary name beside the destination and then renamed into place. An entry that fails ends the
 * work with an exception, and entries already handled stay as they are. The interface helpers
 * share a stored font and a cached text height.
 */
#include "foundation/CommonUtils.h"

#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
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
  // An empty path stays empty, so JoinPath("", "a") gives the relative name "a" and not "/a".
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

std::string ExtractFilePath(const std::string& path) {
  const size_t slash = path.find_last_of(PathDelim);
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string ExtractBaseName(const std::string& path) {
  std::string name = ExtractFileName(path);
  // Only the last extension goes: "x/archive.tar.gz" gives "archive.tar".
  const size_t dot = name.find_last_of('.');
  return dot == std::string::npos ? name : name.substr(0, dot);
}

// A lone "/" is kept, since removing it would turn the root into an empty path; "/a//" becomes
// "/a".
std::string WithoutTrailingDelimiter(std::string path) {
  while (path.size() > 1 && path.back() == PathDelim) path.pop_back();
  return path;
}

std::string GetProgramFolder() { return AddTrailingDelimiter(ExecutableFolder()); }

// ---- numbers

int ClampInt(int value, int min, int max) {
  if (value < min) value = min;
  // This test comes last, so max wins if the bounds are crossed.
  if (value > max) value = max;
  return value;
}

// Computes a * b / c, rounded to the nearest integer; the fallback answers a zero divisor and a
// result outside the 64-bit range. 5 * 1 / 2 leaves quotient 2 and remainder 1; twice the
// remainder reaches the divisor, so the result is 3, and -5 * 1 / 2 gives -3.
int64_t MulDiv(int64_t a, int64_t b, int64_t c, int64_t fallback) {
  if (c == 0) return fallback;
  // The product of two 64-bit values always fits in 128 bits, so only the final quotient needs a
  // range test.
  const __int128 product = static_cast<__int128>(a) * b;
  // Negated as unsigned, because the magnitude of the lowest signed value has no signed
  // counterpart of the same width.
  const unsigned __int128 dividend = product < 0 ? -static_cast<unsigned __int128>(product) : product;
  const unsigned __int128 divisor = c < 0 ? -static_cast<unsigned __int128>(static_cast<__int128>(c)) : c;
  // The magnitude is rounded, then the sign applied: halves go away from zero on both sides.
  const unsigned __int128 magnitude = dividend / divisor + (2 * (dividend % divisor) >= divisor ? 1 : 0);
  const bool negative = (product < 0) != (c < 0);
  // The negative side reaches one further: a magnitude of 2^63 is valid as INT64_MIN but not as a
  // positive result.
  if (magnitude > static_cast<unsigned __int128>(INT64_MAX) + (negative ? 1 : 0)) return fallback;
  return negative ? static_cast<int64_t>(-magnitude) : static_cast<int64_t>(magnitude);
}

double ClampFloat(double value, double min, double max) {
  double result = value;
  if (value < min) result = min;
  // NaN fails both comparisons and would pass through unchanged, so it is tested by name and
  // becomes max.
  if (value > max || std::isnan(value)) result = max;
  return result;
}

// Accepts an optional sign, digits with at most one point, and an optional exponent, with nothing
// before or after. "5.", ".5" and "+1e-3" pass; "", ".", "1e", " 1", "inf" and hexadecimal text do
// not.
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
  // Digits on both sides of the point share one count, so either side may be empty but not both.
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
  // The syntax is tested first because from_chars would also take "inf" and "nan".
  if (!IsDecimalFloatText(text)) return fallback;
  const char* begin = text.data();
  // from_chars accepts a leading minus but no plus.
  if (*begin == '+') ++begin;
  double value = 0;
  const auto [ptr, ec] = std::from_chars(begin, text.data() + text.size(), value);
  // Well-formed text can still fail here: "1e999" is out of range for a double and gives the
  // fallback.
  if (ec != std::errc() || ptr != text.data() + text.size()) return fallback;
  return value;
}

std::string FloatToRoundTripText(double value) {
  char buffer[64];
  const auto [ptr, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
  return ec == std::errc() ? std::string(buffer, ptr) : std::string();
}

// Start with 1 and pass each result into the next call; data split over several calls then gives
// the same sum as one call. From 1, the single byte 97 makes both sums 98, so the result is
// 0x00620062. Null data returns the starting value 1, whatever was passed in.
uint32_t UpdateAdler32(uint32_t adler, const void* data, size_t length) {
  if (!data) return 1;
  const auto* bytes = static_cast<const uint8_t*>(data);
  // The low half holds the running byte sum, the high half the sum of those sums.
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
  // Built on first use, so code that runs during static initialization can already ask for the
  // font.
  static TFontSpec font;
  return font;
}

// Zero means not measured yet; ScaleForDpi never leaves it at zero.
int cachedTextHeight = 0;
uint32_t measuredGeneration = 0;

}  // namespace

const TFontSpec& UiFont() { return UiFontStore(); }

void InitUiFont() {
  // If the font is not installed, the stored one stays as it was.
  if (GuiFonts().IsFontInstalled("Segoe UI")) UiFontStore() = TFontSpec{"Segoe UI", 9};
}

void SetUiFont(const TFontSpec& font) { UiFontStore() = font; }

void ApplyUiFont(void* form) {
  if (form) GuiFonts().ApplyUiFont(TFormHandle(form));
}

// Scales a length designed for a reference text height of 13. With a measured height of 16, 10
// becomes 160 / 13 = 12, as the division drops the fraction. The height is measured again only
// when the font generation has changed.
int ScaleForDpi(int a) {
  if (cachedTextHeight == 0 || measuredGeneration != GuiFontsGeneration()) {
    measuredGeneration = GuiFontsGeneration();
    cachedTextHeight = GuiFonts().MeasureReferenceTextHeight();
    // A failed measurement falls back to the reference height, which leaves lengths unscaled.
    if (cachedTextHeight <= 0) cachedTextHeight = 13;
  }
  // Widened before multiplying, so a large length does not overflow in the intermediate product.
  return static_cast<int>(static_cast<int64_t>(a) * cachedTextHeight / 13);
}

TPoint GetCursorPosition() { return GuiDesktop().GetCursorPosition(); }
bool IsCtrlDown() { return GuiDesktop().IsCtrlDown(); }
bool IsDragFullWindows() { return GuiDesktop().IsDragFullWindows(); }

// An empty file name means the running program. An index outside 0 to 6, a path that cannot be
// resolved or another file gives an empty text.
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
    // Both paths are resolved, so a symbolic link to the program counts as the program itself.
    if (!realpath(fileName.c_str(), named) || !realpath("/proc/self/exe", self) || std::string(named) != self) return {};
  }
  return fields[field];
}

// ---- MoveOrCopyTree

namespace {

// The names in a folder, without "." and ".."; links are listed as links.
std::vector<std::string> FolderNames(const std::string& folder) {
  std::vector<std::string> names;
  TFileEnumerator entries(AddTrailingDelimiter(folder) + "*.*", faAnyFile);
  while (entries.Next())
    if (entries.GetName() != "." && entries.GetName() != "..") names.push_back(entries.GetName());
  return names;
}

// Whether a folder is the root of a mount: another device than its parent, or marked so by the
// kernel (a bind mount of the same file system keeps the device).
bool IsMountRoot(const std::string& path, dev_t parentDevice) {
  struct statx info {};
  if (::statx(AT_FDCWD, path.c_str(), AT_SYMLINK_NOFOLLOW, STATX_BASIC_STATS, &info) != 0) return false;
  if (makedev(info.stx_dev_major, info.stx_dev_minor) != parentDevice) return true;
  // The mask tells whether the kernel and file system report this attribute at all; the flag means
  // something only then.
  return (info.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT) && (info.stx_attributes & STATX_ATTR_MOUNT_ROOT);
}

// Searches depth first and returns the first mount found, or an empty text. The device passed down
// stays valid at every level, because a folder on another device is returned and never entered.
std::string FindMountBelow(const std::string& folder, dev_t device, int depth) {
  // Deeper than this is a loop or a mistake; the walk that follows refuses it as well.
  if (depth > 256) return folder;
  for (const std::string& name : FolderNames(folder)) {
    const std::string path = JoinPath(folder, name);
    struct stat info;
    // lstat does not follow links, so a link to a folder is skipped and the search stays inside
    // the tree. Entries that cannot be examined are skipped too.
    if (::lstat(path.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) continue;
    if (IsMountRoot(path, device)) return path;
    const std::string found = FindMountBelow(path, device, depth + 1);
    if (!found.empty()) return found;
  }
  return {};
}

bool IsSameOrInside(const std::string& inner, const std::string& outer) {
  if (inner == outer) return true;
  // The added slash stops "/a/bc" from counting as inside "/a/b". The root already ends in one.
  const std::string prefix = outer == "/" ? outer : outer + "/";
  return inner.compare(0, prefix.size(), prefix) == 0;
}

// Why a file-system call failed, as the error texts give it after the sentence.
std::string FailureReason(int error) {
  if (error == EEXIST) return " A file or folder of that name already exists.";
  return error ? " " + SystemErrorText(error) : std::string();
}

[[noreturn]] void RaiseCopy(const std::string& source, const std::string& destination, int error) {
  throw EFileMoveError("Could not copy '" + source + "' to '" + destination + "'." + FailureReason(error));
}

[[noreturn]] void RaiseMove(const std::string& source, const std::string& destination, int error) {
  throw EFileMoveError("Could not move '" + source + "' to '" + destination + "'." + FailureReason(error));
}

// A free name beside the destination for building the copy before it replaces anything.
std::string TempBeside(const std::string& destination) {
  // Tries suffixes 0, 1, 2 and so on; lstat makes a dangling link count as taken. The name is not
  // reserved, so the creating call must itself refuse an existing one. Being in the same folder
  // lets the later rename replace the destination in one step.
  for (int i = 0;; ++i) {
    const std::string name = destination + ".zvtmp" + std::to_string(i);
    struct stat info;
    if (::lstat(name.c_str(), &info) != 0) return name;
  }
}

// Writes a copy of the file or link under temp; on failure nothing is left behind and the result is
// the error number (0 on success).
int CopyEntryTo(const std::string& source, const struct stat& info, const std::string& temp) {
  if (S_ISLNK(info.st_mode)) {
    // Some links report size 0, so PATH_MAX stands in. The extra byte holds the terminator, which
    // readlink does not write: a target of 4 characters gets 5 bytes.
    std::vector<char> target(static_cast<size_t>(info.st_size > 0 ? info.st_size : PATH_MAX) + 1);
    const ssize_t n = ::readlink(source.c_str(), target.data(), target.size() - 1);
    if (n < 0) return errno;
    target[static_cast<size_t>(n)] = 0;
    return ::symlink(target.data(), temp.c_str()) == 0 ? 0 : errno;
  }
  if (!S_ISREG(info.st_mode)) return EINVAL;  // devices, pipes and sockets are not copied
  // O_NOFOLLOW makes the open fail if the file was exchanged for a link after it was examined.
  const int in = ::open(source.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (in < 0) return errno;
  const int out = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, info.st_mode & 07777);
  if (out < 0) {
    // Saved at once, since close may change errno.
    const int error = errno;
    ::close(in);
    return error;
  }
  int error = 0;
  std::vector<char> buffer(65536);
  while (!error) {
    const ssize_t n = ::read(in, buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) error = errno;
    if (n <= 0) break;
    for (ssize_t done = 0; !error && done < n;) {
      // A write may take only part of the block; done moves forward by what was accepted and the
      // loop sends the rest.
      const ssize_t w = ::write(out, buffer.data() + done, static_cast<size_t>(n - done));
      if (w < 0 && errno == EINTR) continue;
      if (w < 0) error = errno;
      else if (w == 0) error = EIO;
      else done += w;
    }
  }
  // The copy keeps the source's modification time, as a file copy on the desktop does.
  const timespec times[2] = {info.st_atim, info.st_mtim};
  ::futimens(out, times);
  // Flushed before the caller renames the copy into place, so a late write error shows up while
  // the old destination still exists. The first error is the one kept.
  if (::fsync(out) != 0 && !error) error = errno;
  // Some file systems report a failed write only on close, so its result counts as well.
  if (::close(out) != 0 && !error) error = errno;
  ::close(in);
  if (error) ::unlink(temp.c_str());
  return error;
}

void CopyEntry(const std::string& source, const struct stat& info, const std::string& destination, bool overwrite) {
  struct stat existing;
  // lstat sees a link at the destination as an entry of its own, even when its target is gone.
  const bool exists = ::lstat(destination.c_str(), &existing) == 0;
  if (exists && !overwrite) return;  // skipped silently
  // A read-only file is not replaced, as the desktop's copy refuses it.
  if (exists && !S_ISLNK(existing.st_mode) && ::access(destination.c_str(), W_OK) != 0)
    RaiseCopy(source, destination, errno);
  const std::string temp = TempBeside(destination);
  if (const int error = CopyEntryTo(source, info, temp)) RaiseCopy(source, destination, error);
  // Rename over the target: it holds the old content or the new, never neither. Without overwrite,
  // a file that appeared meanwhile is kept.
  const int replaced = overwrite ? ::rename(temp.c_str(), destination.c_str())
                                 : ::renameat2(AT_FDCWD, temp.c_str(), AT_FDCWD, destination.c_str(), RENAME_NOREPLACE);
  if (replaced != 0) {
    const int error = errno;
    ::unlink(temp.c_str());
    if (!overwrite && error == EEXIST) return;
    RaiseCopy(source, destination, error);
  }
}

// Tries a plain rename first and copies only when source and destination lie on different file
// systems. Unlike CopyEntry, it raises an error for an existing destination without overwrite,
// because skipping would leave the source unmoved.
void MoveEntry(const std::string& source, const struct stat& info, const std::string& destination, bool overwrite) {
  struct stat existing;
  if (::lstat(destination.c_str(), &existing) == 0) {
    if (!overwrite) RaiseMove(source, destination, EEXIST);
    if (S_ISDIR(existing.st_mode)) RaiseMove(source, destination, EISDIR);
    if (!S_ISLNK(existing.st_mode) && ::access(destination.c_str(), W_OK) != 0) RaiseMove(source, destination, errno);
  }
  // Without overwrite nothing is replaced, not even a file that appeared since the test above.
  auto moveTo = [overwrite](const std::string& from, const std::string& to) {
    return overwrite ? ::rename(from.c_str(), to.c_str())
                     : ::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE);
  };
  if (moveTo(source, destination) == 0) return;
  if (errno != EXDEV) RaiseMove(source, destination, errno);
  // Across file systems: copy, then remove the source.
  const std::string temp = TempBeside(destination);
  int error = CopyEntryTo(source, info, temp);
  if (!error && moveTo(temp, destination) != 0) error = errno;
  if (error) {
    ::unlink(temp.c_str());
    RaiseMove(source, destination, error);
  }
  // The source goes only after the destination is complete. If this fails, both exist and the
  // error is raised.
  if (::unlink(source.c_str()) != 0) RaiseMove(source, destination, errno);
}

void MoveOrCopyItem(const std::string& source, const std::string& destination, int flags, bool topLevel);

void MoveOrCopyFolder(const std::string& sourcePath, const std::string& destinationPath, int flags) {
  const bool copying = flags & mcCopy;
  struct stat existing;
  const bool exists = ::lstat(destinationPath.c_str(), &existing) == 0;
  // A folder moved to a free name on the same file system goes in one step.
  if (!copying && !exists &&
      ::renameat2(AT_FDCWD, sourcePath.c_str(), AT_FDCWD, destinationPath.c_str(), RENAME_NOREPLACE) == 0)
    return;
  const std::string sourceFolder = AddTrailingDelimiter(sourcePath);
  const std::string destinationFolder = AddTrailingDelimiter(destinationPath);
  // The names are collected before anything is created or moved, so the changes below cannot
  // disturb the listing.
  const std::vector<std::string> names = FolderNames(sourcePath);
  // An existing folder is merged into. If something else has the name, including a link to a
  // folder, mkdir fails and the error is raised.
  if (!exists || !S_ISDIR(existing.st_mode)) {
    if (::mkdir(destinationPath.c_str(), 0777) != 0)
      throw EFileMoveError("Could not create the folder '" + destinationFolder + "'." + FailureReason(errno));
  }
  for (const auto& name : names) MoveOrCopyItem(sourceFolder + name, destinationFolder + name, flags, false);
  // rmdir removes only an empty folder, so anything added to the source meanwhile is kept and
  // reported.
  if (!copying && ::rmdir(sourcePath.c_str()) != 0)
    throw EFileMoveError("Could not remove the folder '" + sourceFolder + "'." + FailureReason(errno));
}

// The checks of the whole tree run once, for the item the caller named.
void MoveOrCopyItem(const std::string& source, const std::string& destination, int flags, bool topLevel) {
  const bool copying = flags & mcCopy;
  const bool overwrite = flags & mcOverwrite;
  // With a trailing slash, lstat would follow a link to a folder; without it the link itself is
  // moved or copied.
  const std::string sourcePath = WithoutTrailingDelimiter(source);
  const std::string destinationPath = WithoutTrailingDelimiter(destination);
  struct stat info;
  if (::lstat(sourcePath.c_str(), &info) != 0) {
    const int error = errno;
    if (copying) RaiseCopy(source, destination, error);
    RaiseMove(source, destination, error);
  }
  if (!S_ISDIR(info.st_mode)) {
    if (copying)
      CopyEntry(sourcePath, info, destinationPath, overwrite);
    else
      MoveEntry(sourcePath, info, destinationPath, overwrite);
    return;
  }
  if (topLevel) {
    // Resolved first, so links cannot hide the nesting. Copying "/a" to "/a/b/c" would otherwise
    // keep finding its own output.
    if (IsSameOrInside(ResolvePath(destinationPath), ResolvePath(sourcePath)))
      throw EFileMoveError("Cannot " + std::string(copying ? "copy" : "move") + " the folder '" + sourcePath +
                           "' into itself.");
    // Looked for before the first change, so a refused tree is left untouched.
    const std::string mount = FindMountInside(sourcePath);
    if (!mount.empty())
      throw EFileMoveError("The folder '" + mount + "' is another file system; nothing was " +
                           (copying ? "copied." : "moved."));
  }
  MoveOrCopyFolder(sourcePath, destinationPath, flags);
}

}  // namespace

// For files that already exist and no mcOverwrite, a copy skips them while a move raises an error.
// Existing folders are merged either way.
void MoveOrCopyTree(const std::string& source, const std::string& destination, int flags) {
  MoveOrCopyItem(source, destination, flags, true);
}

// Resolves the longest part of the path that exists and appends the rest unchanged, so it also
// serves destinations not created yet. If only "/home/x" exists, "/home/x/new/f" moves "f" and
// then "new" into the tail, resolves the head and joins them again. A relative path with no
// existing part comes back as given.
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
    // Stops at the root, as cutting at position 0 would leave an empty head.
    head = slash == 0 ? "/" : head.substr(0, slash);
  }
}

void RenameNoReplace(const std::string& from, const std::string& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return;
  const int error = errno;
  // These errors are taken to mean that the no-replace rename is unsupported. There is no fallback
  // to a plain rename, which could overwrite the target.
  const std::string reason = error == EINVAL || error == ENOSYS || error == EOPNOTSUPP
                                 ? " The file system cannot rename without replacing."
                                 : FailureReason(error);
  throw EFileMoveError("Could not rename '" + from + "' to '" + to + "'." + reason);
}

// Testing and creating are one step with O_EXCL, so of several callers racing for a name only one
// gets true. An existing entry, even a dangling link, gives false; other failures throw.
bool CreateNewFile(const std::string& path) {
  const int handle = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (handle >= 0) {
    ::close(handle);
    return true;
  }
  if (errno == EEXIST) return false;
  throw EFCreateError("Cannot create file \"" + path + "\". " + SystemErrorText(errno));
}

std::string FindMountInside(const std::string& folder) {
  struct stat info;
  // A link, a file or a path that cannot be examined gives the same empty result as a folder
  // without mounts.
  if (::lstat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) return {};
  return FindMountBelow(folder, info.st_dev, 0);
}

}  // namespace zv
