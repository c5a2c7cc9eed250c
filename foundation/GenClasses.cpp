/*
 * Implements listener lists, file saving through a temporary file, a fixed-size memory stream and
 * the drawing of preview bitmaps. A save opened with fmCreate writes to a temporary name beside
 * the target; Commit flushes it, renames it over the target and clears leftovers, while
 * destruction without a completed Commit deletes it. The advisory lock taken on the temporary file
 * is what lets one save tell another live save from a leftover. Previews are sampled from a source
 * image, nine points to a pixel.
 */
#include "foundation/GenClasses.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "foundation/GenUtils.h"
#include "foundation/ListenerList.h"
#include "platform/FilePaths.h"

namespace zv {

// ---- TNotificationManager

void TNotificationManager::Add(const TNotifyEvent& listener) {
  TLocker locker(*this);
  FListeners.push_back(listener);
}

// Removes one match only, so a listener added twice needs two removals; an unknown one is ignored.
void TNotificationManager::Remove(const TNotifyEvent& listener) {
  TLocker locker(*this);
  for (auto it = FListeners.begin(); it != FListeners.end(); ++it)
    if (SameMethod(*it, listener)) {
      FListeners.erase(it);
      return;
    }
}

void TNotificationManager::Notify() {
  // Held while the listeners run, so an Add or Remove from another thread waits until all have
  // been called.
  TLocker locker(*this);
  NotifyListeners<TObject*>(FListeners, this);
}

// ---- TSafeFileStream

namespace {

// lstat does not follow links, so a dangling link counts as an existing name.
bool FileExists(const std::string& name) {
  struct stat info;
  return ::lstat(name.c_str(), &info) == 0;
}

std::string ChangeExtension(const std::string& fileName, const std::string& extension) {
  const size_t slash = fileName.find_last_of('/');
  const size_t dot = fileName.find_last_of('.');
  // A dot before the last slash belongs to a folder: "a.b/c" gets the extension appended, while
  // "pic.par" has its own replaced.
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return fileName + extension;
  return fileName.substr(0, dot) + extension;
}

// Index 0 to 255 gives two hexadecimal digits, so "pic.par" with 10 becomes "pic.$0A". Targets
// that differ only in their extension share these names.
std::string TempNameFor(const std::string& fileName, int index) {
  char suffix[8];
  std::snprintf(suffix, sizeof suffix, ".$%.2X", index);
  return ChangeExtension(fileName, suffix);
}

// Removes the temporary files of the target's name that a save cut short left (a killed process): regular
// files of this user that no live save holds locked. Links and anything else stay.
void RemoveStaleTempFiles(const std::string& fileName, const std::string& ownTempName) {
  for (int i = 0; i < 256; ++i) {
    const std::string name = TempNameFor(fileName, i);
    if (name == ownTempName) continue;
    // O_NONBLOCK keeps the open from hanging on a pipe of that name, and O_NOFOLLOW makes it fail
    // on a link.
    const int handle = ::open(name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (handle < 0) continue;
    struct stat opened, named;
    // The lock attempt fails while a live save holds the file. The device and inode are compared
    // after locking because the name may by then stand for another file than the one opened.
    if (::fstat(handle, &opened) == 0 && S_ISREG(opened.st_mode) && opened.st_uid == ::geteuid() &&
        ::flock(handle, LOCK_EX | LOCK_NB) == 0 && ::lstat(name.c_str(), &named) == 0 &&
        named.st_dev == opened.st_dev && named.st_ino == opened.st_ino)
      ::unlink(name.c_str());
    ::close(handle);
  }
}

}  // namespace

// Only suggests a name and reserves nothing; with the first 255 taken it gives the last one, free
// or not. The constructor does its own search.
std::string TSafeFileStream::MakeTempName(const std::string& fileName) {
  for (int i = 0; i < 255; ++i) {
    const std::string name = TempNameFor(fileName, i);
    if (!FileExists(name)) return name;
  }
  return TempNameFor(fileName, 255);
}

std::string TSafeFileStream::TempName(const std::string& fileName, int index) { return TempNameFor(fileName, index); }

void (*TSafeFileStream::BeforeReplace)(const std::string& tempName) = nullptr;

TSafeFileStream::TSafeFileStream(const std::string& fileName, uint32_t mode) {
  // Other modes open the file itself; FTempName stays empty, which Commit and the destructor use
  // to tell the two cases apart.
  if (mode != fmCreate) {
    OpenFile(fileName, mode);
    return;
  }
  FTargetName = fileName;
  // Create exclusively, so a name taken between the test and the creation is skipped.
  for (int i = 0; i < 256 && FHandle < 0; ++i) {
    const std::string name = TempNameFor(fileName, i);
    // Never through a link someone left under a temporary name.
    const int flags = O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | (i < 255 ? O_EXCL : O_TRUNC);
    // Names 0 to 254 must be new; the last, 255, is emptied and reused if it exists, so leftovers
    // alone cannot block a save.
    FHandle = ::open(name.c_str(), flags, 0666);
    if (FHandle >= 0) {
      FTempName = name;
      // Held while the save lives, so that another save of the name knows it from one left by a kill.
      ::flock(FHandle, LOCK_EX | LOCK_NB);
    } else if (errno != EEXIST || i == 255) {
      throw EFCreateError("Cannot create file \"" + name + "\". " + SystemErrorText(errno));
    }
  }
  FFileName = FTempName;
  // The replacement keeps the permissions of the file it replaces.
  struct stat target;
  if (::stat(FTargetName.c_str(), &target) == 0 && S_ISREG(target.st_mode))
    ::fchmod(FHandle, target.st_mode & 07777);
}

// Also cleans up after a failed Commit, since FCommitted is set only once the rename has
// succeeded; until then the target is untouched.
TSafeFileStream::~TSafeFileStream() {
  if (!FTempName.empty() && !FCommitted) {
    CloseHandle();
    ::unlink(FTempName.c_str());
  }
}

void TSafeFileStream::Commit() {
  if (FCommitted) return;
  auto fail = [&](const std::string& what, int error) {
    throw ESafeSaveError("Could not save '" + (FTempName.empty() ? FFileName : FTargetName) + "': " + what + " " +
                         SystemErrorText(error));
  };
  // The data must reach the disk before the rename, or a crash could leave the target's name on an
  // incomplete file.
  if (FHandle >= 0 && ::fsync(FHandle) != 0) fail("writing failed.", errno);
  if (FTempName.empty()) {
    FCommitted = true;
    return;
  }
  const int handle = FHandle;
  // Cleared before closing, so that after a failed close the destructor does not close the same
  // number again.
  FHandle = -1;
  if (::close(handle) != 0) fail("writing failed.", errno);
  if (BeforeReplace) BeforeReplace(FTempName);
  // Rename over the target: at every moment the target holds the old content or the new.
  if (::rename(FTempName.c_str(), FTargetName.c_str()) != 0) fail("the file could not be replaced.", errno);
  // Set at once, because the temporary name is now free and the destructor must not delete a file
  // another save creates there.
  FCommitted = true;
  // Make the rename itself durable. Some file systems cannot sync a folder; the data is safe then.
  const int folder = ::open(FolderOf(FTargetName).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder >= 0) {
    ::fsync(folder);
    ::close(folder);
  }
  RemoveStaleTempFiles(FTargetName, FTempName);
}

void TSafeFileStream::RaiseWriteError() {
  throw ESafeSaveError("Could not save '" + (FTempName.empty() ? FFileName : FTargetName) + "': writing failed. " +
                       SystemErrorText(FLastError ? FLastError : EIO));
}

// Saving renames over the target, which would replace a link by a plain file; resolving it first
// keeps the link and replaces the file behind it. A link to anything but a regular file is
// returned as given.
std::string DocumentSaveTarget(const std::string& fileName) {
  struct stat info;
  if (::lstat(fileName.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return fileName;
  char resolved[PATH_MAX];
  if (!::realpath(fileName.c_str(), resolved)) return fileName;  // a dangling link is replaced
  struct stat target;
  if (::stat(resolved, &target) != 0 || !S_ISREG(target.st_mode)) return fileName;
  return resolved;
}

// A rename needs write permission on the folder, not on the file, so it would not be stopped by a
// read-only target. The mode bits are tested besides access because access grants root writing
// regardless of them. A missing file is not read-only.
bool IsReadOnlyFile(const std::string& fileName) {
  struct stat info;
  return ::stat(fileName.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
         ((info.st_mode & 0222) == 0 || ::access(fileName.c_str(), W_OK) != 0);
}

std::string ReadOnlyFileMessage(const std::string& fileName) {
  return "Could not save '" + fileName + "': the file is read-only.";
}

// ---- TAccessMemoryStream

int64_t TAccessMemoryStream::Write(const void* buffer, int64_t count) {
  // The memory never grows: a write past its end is cut short and the smaller count returned, 0
  // once the end is reached.
  if (count <= 0 || FPosition >= FSize) return 0;
  const int64_t n = std::min(count, FSize - FPosition);
  std::memcpy(FMemory + FPosition, buffer, static_cast<size_t>(n));
  FPosition += n;
  return n;
}

// ---- TGenericImageReader

TGenericImageReader::TGenericImageReader(const std::string& fileName)
    : FStream(std::make_unique<TFileStream>(fileName, fmOpenRead | fmShareDenyWrite)) {}

// ---- TPreviewBitmap

void TPreviewBitmap::SetSize(int width, int height) {
  // Negative sizes become 0, and any earlier picture is cleared even when the size stays the same.
  FWidth = std::max(width, 0);
  FHeight = std::max(height, 0);
  FPixels.assign(static_cast<size_t>(FWidth) * FHeight, 0);
}

// Each pixel gathers 3 by 3 source samples. With a source 300 wide and a width of 100, dx is 1 and
// the columns run -1, 0, 1, 2: pixel 0 uses -1 to 1, pixel 1 uses 2 to 4.
void TPreviewBitmap::Render() {
  if (FWidth == 0 || FHeight == 0) return;
  int sourceWidth = 0, sourceHeight = 0;
  GetSourceSize(sourceWidth, sourceHeight);
  const double dx = static_cast<double>(sourceWidth) / (3.0 * FWidth);
  const double dy = static_cast<double>(sourceHeight) / (3.0 * FHeight);
  // Sample positions run on by repeated addition and round halves to even.
  std::vector<int> columns(static_cast<size_t>(FWidth) * 3);
  double x = -dx;
  for (auto& column : columns) {
    column = static_cast<int>(std::nearbyint(x));
    x += dx;
  }
  double y = -dy;
  // The y position runs on from row to row, so rows must be handled in order; the columns are the
  // same for each row and computed once.
  for (int row = 0; row < FHeight; ++row) {
    int rows[3];
    for (int& r : rows) {
      r = static_cast<int>(std::nearbyint(y));
      y += dy;
    }
    TPackedColor* line = GetScanLine(row);
    for (int c = 0; c < FWidth; ++c) {
      TArgbAccumulator acc;
      InitArgbAccumulator(acc, false);
      for (const int sy : rows)
        for (int k = 0; k < 3; ++k) {
          const int sx = columns[static_cast<size_t>(c) * 3 + k];
          // The first position lies one step before the source, and samples outside it are left
          // out.
          if (sx >= 0 && sx < sourceWidth && sy >= 0 && sy < sourceHeight) AddToArgbAccumulator(acc, GetPixel(sx, sy), 255);
        }
      TPackedColor color = ArgbAccumulatorResult(acc);
      if (PackedAlpha(color) < 255) {
        // Squares of 4 by 4 pixels show through where the colour is not opaque: in row 0 columns 0
        // to 3 give 255 and 4 to 7 give 192; from row 4 the two swap.
        const uint8_t grey = ((c + (row & 4)) & 4) ? 192 : 255;
        color = BlendPackedColors(color, PackGray(grey, 0));
      }
      line[c] = color;
    }
  }
}

}  // namespace zv
