/*
 * Finds, copies and patches the marker record that tells a program file where its appended data
 * begins, and opens that data as a stream with a start and a size. LocateImageMarker works on a
 * file's bytes, while the running program reads the same record from its own memory.
 * CopyImageForData joins the two sides: it patches the record in a copy, and the copy sees the new
 * values when it runs. The data openers leave the stream at the start of its range. ESetupError
 * reports files that do not qualify.
 */
#include "installer/SetupImage.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "installer/SetupData.h"
#include "platform/FilePaths.h"

namespace zv {
namespace {

// Mirrors the record's bytes in the file: 16 of magic, then two 32-bit words, 24 in all. The
// assertion below fails the build if padding or a new field shifts them.
struct TImageMarker {
  uint8_t Magic[ImageMarkerMagicSize];
  uint32_t DataOffset;
  uint32_t Uninstaller;
};
static_assert(sizeof(TImageMarker) == ImageMarkerSize);

// Volatile, so the compiler never folds the magic into code: the record's bytes in the data
// section are the only place they stand in the program file.
__attribute__((used)) volatile TImageMarker imageMarker = {
    {'Z', 'O', '-', 'S', 'E', 'T', 'U', 'P', '-', 'I', 'M', 'A', 'G', 'E', 0xC3, 0x7E}, 0, 0};

void CopyMagic(uint8_t* target) {
  // Copied element by element because memcpy does not take a pointer to volatile data.
  for (int i = 0; i < ImageMarkerMagicSize; ++i) target[i] = imageMarker.Magic[i];
}

uint32_t LittleEndian32(const uint8_t* bytes) {
  return uint32_t{bytes[0]} | uint32_t{bytes[1]} << 8 | uint32_t{bytes[2]} << 16 | uint32_t{bytes[3]} << 24;
}

// The position of the first magic at or after from and before limit, or -1.
int64_t FindMagic(TStream& stream, int64_t from, int64_t limit) {
  uint8_t magic[ImageMarkerMagicSize];
  CopyMagic(magic);
  std::vector<uint8_t> block(65536);
  int64_t position = from;
  // Only a magic lying wholly before limit counts. A full block of 65,536 bytes moves the search
  // on by 65,521, so the last 15 bytes are read again.
  while (limit - position >= ImageMarkerMagicSize) {
    const int64_t n = std::min<int64_t>(static_cast<int64_t>(block.size()), limit - position);
    stream.SetPosition(position);
    stream.ReadBuffer(block.data(), n);
    const void* found = ::memmem(block.data(), static_cast<size_t>(n), magic, ImageMarkerMagicSize);
    if (found) return position + (static_cast<const uint8_t*>(found) - block.data());
    if (position + n >= limit) break;
    // Overlap the blocks so a magic across their border is found.
    position += n - (ImageMarkerMagicSize - 1);
  }
  return -1;
}

// Reads memory that stays owned elsewhere; writes move nothing.
class TReadOnlyMemoryStream : public TCustomMemoryStream {
public:
  // The cast only satisfies SetPointer's signature. The memory must outlive the stream.
  TReadOnlyMemoryStream(const void* data, int64_t size) { SetPointer(const_cast<void*>(data), size); }
};

bool IsOwnedAndPrivate(const struct stat& info) {
  // Mode 0644 passes and 0664 does not; read permission for others is no obstacle.
  return info.st_uid == ::geteuid() && (info.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

}  // namespace

uint32_t RunningImageDataOffset() { return imageMarker.DataOffset; }

bool IsUninstallerExe() { return imageMarker.Uninstaller == 1; }

std::string RunningImagePath() {
  std::vector<char> buffer(4096);
  const ssize_t n = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
  // readlink cuts a long path short without an error and adds no NUL, so a result that fills the
  // buffer is refused as possibly incomplete.
  if (n <= 0 || static_cast<size_t>(n) >= buffer.size())
    throw ESetupError("The program's own file cannot be found. " + SystemErrorText(errno));
  return std::string(buffer.data(), static_cast<size_t>(n));
}

// Moves the stream's position. The search for a second marker ends at the image's end, so one
// inside the appended data, say a packed installer, does not count.
TImageLayout LocateImageMarker(TStream& image) {
  const int64_t fileSize = image.GetSize();
  TImageLayout layout;
  layout.MarkerPosition = FindMagic(image, 0, fileSize);
  if (layout.MarkerPosition < 0 || fileSize - layout.MarkerPosition < ImageMarkerSize)
    throw ESetupError("The program file carries no setup marker");
  uint8_t words[8];
  image.SetPosition(layout.MarkerPosition + ImageMarkerMagicSize);
  image.ReadBuffer(words, 8);
  layout.DataOffset = LittleEndian32(words);
  layout.Uninstaller = LittleEndian32(words + 4) == 1;
  layout.ImageSize = layout.DataOffset > 0 ? layout.DataOffset : fileSize;
  // The image must hold the whole record and end within the file: with the marker at 5000, a data
  // offset below 5024 is refused.
  if (layout.ImageSize < layout.MarkerPosition + ImageMarkerSize || layout.ImageSize > fileSize)
    throw ESetupError(SetupCorruptedError);
  // A second record inside the image would leave it open which one the program reads.
  if (FindMagic(image, layout.MarkerPosition + 1, layout.ImageSize) >= 0)
    throw ESetupError("The program file carries more than one setup marker");
  return layout;
}

int64_t CopyImageForData(TStream& image, TStream& target, bool uninstaller) {
  const TImageLayout layout = LocateImageMarker(image);
  // The target need not be empty: the patch position counts from here, while the stored offset
  // counts from the image's first byte.
  const int64_t base = target.GetPosition();
  image.SetPosition(0);
  // Only the image is copied; data already appended to the source stays behind.
  target.CopyFrom(image, layout.ImageSize);
  const int64_t end = target.GetPosition();
  target.SetPosition(base + layout.MarkerPosition + ImageMarkerMagicSize);
  target.WriteUInt32(static_cast<uint32_t>(layout.ImageSize));
  target.WriteUInt32(uninstaller ? 1 : 0);
  // Back to the end, or the caller's data would overwrite the image just after the marker.
  target.SetPosition(end);
  return layout.ImageSize;
}

std::unique_ptr<TFileStream> OpenRegularFile(const std::string& fileName) {
  // Checked before opening, so a pipe or device is never opened (which could block); checked
  // again on the open file, which is what is read.
  struct stat info;
  // A failed stat does not decide anything here; the open and the check after it do.
  if (::stat(fileName.c_str(), &info) == 0 && !S_ISREG(info.st_mode))
    throw ESetupError("'" + fileName + "' is not a regular file");
  auto file = std::make_unique<TFileStream>(fileName, fmOpenRead | fmShareDenyWrite);
  if (::fstat(file->GetHandle(), &info) != 0 || !S_ISREG(info.st_mode))
    throw ESetupError("'" + fileName + "' is not a regular file");
  return file;
}

TDataSource OpenDataFile(const std::string& fileName) {
  TDataSource source;
  auto file = OpenRegularFile(fileName);
  const int64_t size = file->GetSize();
  char head[4] = {};
  // Files shorter than four bytes count as bare data. An ELF file without a marker raises an error
  // in LocateImageMarker instead of being read whole.
  const bool program = file->Read(head, 4) == 4 && std::memcmp(head, "\x7F" "ELF", 4) == 0;
  if (program) {
    const TImageLayout layout = LocateImageMarker(*file);
    source.Start = layout.ImageSize;
  }
  source.Size = size - source.Start;
  file->SetPosition(source.Start);
  source.Stream = std::move(file);
  return source;
}

TDataSource MemoryDataSource(const void* data, int64_t size) {
  TDataSource source;
  source.Stream = std::make_unique<TReadOnlyMemoryStream>(data, size);
  source.Size = size;
  return source;
}

TDataSource OpenRunningImageData() {
  TDataSource source;
  // On Linux this link leads to the running file even after it was renamed or deleted.
  auto file = OpenRegularFile("/proc/self/exe");
  const int64_t size = file->GetSize();
  // The offset comes from memory, without a search; limiting it to the file's size keeps Size from
  // going negative if the file is shorter.
  source.Start = std::min<int64_t>(RunningImageDataOffset() > 0 ? RunningImageDataOffset() : size, size);
  source.Size = size - source.Start;
  file->SetPosition(source.Start);
  source.Stream = std::move(file);
  return source;
}

void CheckOwnedFile(const TFileStream& file, bool checkFolder) {
  const std::string refusal =
      "'" + file.GetFileName() + "' is not used: it belongs to another user or others may change it";
  struct stat info;
  // fstat judges the file that is open, not whatever its path names by now.
  if (::fstat(file.GetHandle(), &info) != 0 || !IsOwnedAndPrivate(info)) throw ESetupError(refusal);
  // Whoever may write to the folder could replace the file in it, hence the same test there.
  if (checkFolder && (::stat(FolderOf(file.GetFileName()).c_str(), &info) != 0 || !IsOwnedAndPrivate(info)))
    throw ESetupError(refusal);
}

}  // namespace zv
