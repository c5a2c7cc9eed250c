/*
 * Turns a folder tree into setup data: a header, the version record, then nested lists in which a
 * file's record is followed by its zlib stream and a folder's record by its own list, closed by an
 * end record. Lengths, sizes and the checksum are known only after the bytes they describe, so
 * records and header go out first and are patched in place. The target must therefore allow
 * seeking and reading back as well as writing. Failures leave as exceptions, with a partly written
 * target behind them.
 */
#include "installer/SetupWriter.h"

#include <dirent.h>
#include <sys/stat.h>
#include <zlib.h>

#include <algorithm>
#include <limits>
#include <memory>
#include <vector>

#include "foundation/GenClasses.h"
#include "installer/SetupData.h"
#include "installer/SetupImage.h"

namespace zv {
namespace {

// readdir gives names in no set order; sorting them by bytes makes the same tree give the same
// entry order each time.
std::vector<std::string> SortedNames(const std::string& folder) {
  const std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(folder.c_str()), ::closedir);
  if (!dir) throw ESetupError("Could not read the folder '" + folder + "'. " + SystemErrorText(errno));
  std::vector<std::string> names;
  while (const dirent* item = ::readdir(dir.get())) {
    const std::string name = item->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  std::sort(names.begin(), names.end());
  return names;
}

// Deflates the file onto the stream at the default level; returns the uncompressed size.
int64_t WriteCompressed(const std::string& fileName, TStream& target) {
  TFileStream source(fileName, fmOpenRead);
  z_stream z = {};
  if (deflateInit(&z, Z_DEFAULT_COMPRESSION) != Z_OK) throw ESetupError("Out of memory");
  const std::unique_ptr<z_stream, int (*)(z_stream*)> guard(&z, deflateEnd);
  std::vector<uint8_t> input(65536), output(65536);
  int64_t total = 0;
  int flush = Z_NO_FLUSH;
  while (flush != Z_FINISH) {
    const int64_t n = source.Read(input.data(), static_cast<int64_t>(input.size()));
    total += n;
    // The size is stored in a signed 32-bit field where -1 means a folder, so 2147483647 bytes is
    // the most a file may have.
    if (total > std::numeric_limits<int32_t>::max())
      throw ESetupError("'" + fileName + "' is too large for setup data");
    // The empty read at the end of the file triggers one last pass that finishes the stream, so an
    // empty file still gets a complete zlib stream.
    flush = n == 0 ? Z_FINISH : Z_NO_FLUSH;
    z.next_in = input.data();
    z.avail_in = static_cast<uInt>(n);
    // A full output block may mean deflate holds more, so it is called again until it leaves room.
    do {
      z.next_out = output.data();
      z.avail_out = static_cast<uInt>(output.size());
      deflate(&z, flush);
      target.WriteBuffer(output.data(), static_cast<int64_t>(output.size() - z.avail_out));
    } while (z.avail_out == 0);
  }
  return total;
}

// Overwrites four bytes at an absolute stream position, then returns to where writing stood so
// that appending goes on.
void PatchWord(TStream& target, int64_t position, uint32_t value) {
  const int64_t end = target.GetPosition();
  target.SetPosition(position);
  target.WriteUInt32(value);
  target.SetPosition(end);
}

// A folder being written: its sorted names, the next one, and where its record stands.
struct TFolderFrame {
  std::string Path;
  std::vector<std::string> Names;
  size_t Next = 0;
  int64_t Record = -1;  // -1 for the top-level list
};

}  // namespace

void WriteSetupData(const std::string& folder, TStream& target, const TProgramVersion& version, TDateTime date) {
  // The target may already hold a program image, so the header's place is relative to this
  // position, not to zero.
  const int64_t base = target.GetPosition();
  target.WriteString(std::string(SetupHeaderSize, '\0'));
  version.SaveToStream(target);
  uint32_t fileCount = 0;
  // Counts the bytes written since the end of a record: a file's compressed length, or a folder's
  // whole list. An empty folder gives exactly SetupEntrySize, its end record alone.
  auto skipSince = [&](int64_t record) {
    const int64_t skip = target.GetPosition() - (record + SetupEntrySize);
    if (skip > std::numeric_limits<uint32_t>::max()) throw ESetupError("The setup data would exceed 4 GiB");
    return static_cast<uint32_t>(skip);
  };

  // An explicit stack of open folders: any depth the format allows is walked without recursion.
  std::vector<TFolderFrame> folders;
  folders.push_back({folder, SortedNames(folder)});
  while (!folders.empty()) {
    TFolderFrame& frame = folders.back();
    if (frame.Next == frame.Names.size()) {
      // The end record must be written before the skip is measured, because the reader requires a
      // folder's skip to cover it exactly.
      TSetupEntryRecord().Write(target);
      if (frame.Record >= 0) PatchWord(target, frame.Record + 68, skipSince(frame.Record));
      folders.pop_back();
      continue;
    }
    // Name and path are copies, and the index moves on now, because pushing a subfolder below may
    // reallocate the stack and leave the frame reference dangling.
    const std::string name = frame.Names[frame.Next++];
    const std::string path = frame.Path + "/" + name;
    if (!IsValidSetupEntryName(name)) throw ESetupError("The name '" + path + "' cannot be stored in setup data");
    struct stat info;
    // lstat does not follow links, so a symbolic link ends in the refusal below instead of being
    // packed as its target.
    if (::lstat(path.c_str(), &info) != 0) throw ESetupError("Could not read '" + path + "'. " + SystemErrorText(errno));
    TSetupEntryRecord record;
    record.Name = name;
    const int64_t position = target.GetPosition();
    if (S_ISDIR(info.st_mode)) {
      // One open list means depth 0; this is the same limit the reader applies.
      if (static_cast<int>(folders.size()) - 1 >= SetupMaxFolderDepth)
        throw ESetupError("The folders below '" + folder + "' nest too deep for setup data");
      record.Size = -1;
      record.Write(target);
      folders.push_back({path, SortedNames(path), 0, position});
    } else if (S_ISREG(info.st_mode)) {
      record.DosDate = UnixTimeToDosDateTime(info.st_mtime);
      record.Write(target);
      const int64_t size = WriteCompressed(path, target);
      // The skip has to be taken right after the stream, before another record is appended.
      PatchWord(target, position + 68, skipSince(position));
      PatchWord(target, position + 72, static_cast<uint32_t>(size));
      ++fileCount;
    } else {
      throw ESetupError("'" + path + "' is not a regular file or folder");
    }
  }

  const int64_t end = target.GetPosition();
  // Each skip was checked alone, but the total with the version record must fit 32 bits too.
  if (end - base - SetupHeaderSize > std::numeric_limits<uint32_t>::max())
    throw ESetupError("The setup data would exceed 4 GiB");
  TSetupHeader header;
  header.DataSize = static_cast<uint32_t>(end - base - SetupHeaderSize);
  target.SetPosition(base + SetupHeaderSize);
  // Reads the finished data back, so it has to run after the last patch.
  header.Checksum = StreamAdler32(target, header.DataSize);
  header.Date = date;
  header.FileCount = fileCount;
  target.SetPosition(base);
  header.Write(target);
  target.SetPosition(end);
}

void WriteSetupPackage(const std::string& folder, const std::string& packageFile, const TProgramVersion& version,
                       TDateTime date, const std::string& imageFile) {
  TSafeFileStream target(packageFile, fmCreate);
  if (!imageFile.empty()) {
    auto image = OpenRegularFile(imageFile);
    CopyImageForData(*image, target, false);
    // The result is a program like its image.
    struct stat info;
    // Carries over the execute bits but not set-user-ID, set-group-ID or sticky.
    if (::fstat(image->GetHandle(), &info) == 0) ::fchmod(target.GetHandle(), info.st_mode & 0777);
  }
  WriteSetupData(folder, target, version, date);
  target.Commit();
}

}  // namespace zv
