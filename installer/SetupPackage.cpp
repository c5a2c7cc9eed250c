#include "installer/SetupPackage.h"

#include <zlib.h>

#include <algorithm>
#include <memory>
#include <string>
#include <unordered_set>

#include "platform/AsciiText.h"

namespace zv {
namespace {

[[noreturn]] void RaiseCorrupted() { throw ESetupError(SetupCorruptedError); }

// A list of the directory being read: where it must end, the folder entry that holds it, and the names
// it has given so far.
struct TListFrame {
  int64_t End;
  size_t Folder;
  std::unordered_set<std::string> Names;
};

constexpr size_t noFolder = static_cast<size_t>(-1);

}  // namespace

TSetupPackage::TSetupPackage(TDataSource source) : FSource(std::move(source)) {
  TStream& stream = *FSource.Stream;
  stream.SetPosition(FSource.Start);
  if (FSource.Size < 8) throw ESetupError(SetupSignatureError);
  FHeader.Read(stream);
  if (FSource.Size < SetupHeaderSize || FHeader.DataSize > FSource.Size - SetupHeaderSize) RaiseCorrupted();
  const int64_t dataStart = FSource.Start + SetupHeaderSize;
  const int64_t dataEnd = dataStart + FHeader.DataSize;
  if (StreamAdler32(stream, FHeader.DataSize) != FHeader.Checksum) RaiseCorrupted();
  stream.SetPosition(dataStart);
  if (FHeader.DataSize < VersionRecordSize) RaiseCorrupted();
  ReadVersionRecord(stream, FVersion);
  ReadDirectory(dataStart + VersionRecordSize, dataEnd);
}

void TSetupPackage::ReadDirectory(int64_t position, int64_t end) {
  TStream& stream = *FSource.Stream;
  // An explicit stack of open lists: any nesting is read without recursion.
  std::vector<TListFrame> lists;
  lists.push_back({end, noFolder, {}});
  TSetupEntryRecord record;
  while (!lists.empty()) {
    TListFrame& list = lists.back();
    if (list.End - position < SetupEntrySize) RaiseCorrupted();
    stream.SetPosition(position);
    record.Read(stream);
    position += SetupEntrySize;
    if (record.IsEnd()) {
      // A folder's skip covers its list up to and with the end record, exactly.
      if (list.Folder != noFolder) {
        if (position != list.End) RaiseCorrupted();
        FEntries[list.Folder].SubtreeEnd = FEntries.size();
      }
      lists.pop_back();
      continue;
    }
    if (!IsValidSetupEntryName(record.Name) || record.Skip > list.End - position) RaiseCorrupted();
    // One name once per folder, file or folder alike: extracting a second one would overwrite the first or
    // fail halfway, after earlier entries were written. The whole directory is read before anything is.
    if (!list.Names.insert(record.Name).second) RaiseCorrupted();
    TSetupEntry entry;
    entry.Name = record.Name;
    entry.Size = record.Size;
    entry.DosDate = record.DosDate;
    entry.Depth = static_cast<int>(lists.size()) - 1;
    if (record.IsFolder()) {
      if (entry.Depth >= SetupMaxFolderDepth) RaiseCorrupted();
      lists.push_back({position + record.Skip, FEntries.size(), {}});
      FEntries.push_back(std::move(entry));
      continue;
    }
    if (record.Size < 0 || record.Size > int64_t{record.Skip} * SetupMaxInflateRatio) RaiseCorrupted();
    entry.DataPosition = position;
    entry.DataLength = record.Skip;
    entry.SubtreeEnd = FEntries.size() + 1;
    FEntries.push_back(std::move(entry));
    position += record.Skip;
  }
}

int TSetupPackage::FindTopLevel(std::string_view name, bool folder) const {
  int folded = -1;
  for (size_t i = 0; i < FEntries.size(); i = FEntries[i].SubtreeEnd) {
    const TSetupEntry& entry = FEntries[i];
    if (entry.IsFolder() != folder) continue;
    if (entry.Name == name) return static_cast<int>(i);
    if (folded < 0 && SameTextAscii(entry.Name, name)) folded = static_cast<int>(i);
  }
  return folded;
}

void TSetupPackage::Inflate(const TSetupEntry& entry, const TSink& sink) {
  TStream& stream = *FSource.Stream;
  stream.SetPosition(entry.DataPosition);
  z_stream z = {};
  if (inflateInit(&z) != Z_OK) throw ESetupError("Out of memory");
  const std::unique_ptr<z_stream, int (*)(z_stream*)> guard(&z, inflateEnd);
  constexpr size_t blockSize = 65536;
  std::vector<uint8_t> input(std::min<size_t>(blockSize, std::max<size_t>(entry.DataLength, 1)));
  std::vector<uint8_t> output(std::min<size_t>(blockSize, static_cast<size_t>(entry.Size) + 1));
  int64_t unread = entry.DataLength;
  int64_t produced = 0;
  int result = Z_OK;
  while (result != Z_STREAM_END) {
    if (z.avail_in == 0) {
      if (unread == 0) RaiseCorrupted();  // the stream ends before its data does
      const int64_t n = std::min<int64_t>(unread, static_cast<int64_t>(input.size()));
      stream.ReadBuffer(input.data(), n);
      unread -= n;
      z.next_in = input.data();
      z.avail_in = static_cast<uInt>(n);
    }
    // Never more room than the size left plus one byte: one byte too many is enough to refuse.
    const size_t room = static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(output.size()), entry.Size - produced + 1));
    z.next_out = output.data();
    z.avail_out = static_cast<uInt>(room);
    result = inflate(&z, Z_NO_FLUSH);
    if (result != Z_OK && result != Z_STREAM_END && result != Z_BUF_ERROR) RaiseCorrupted();
    const size_t got = room - z.avail_out;
    produced += static_cast<int64_t>(got);
    if (produced > entry.Size) RaiseCorrupted();
    if (got > 0 && sink) sink(output.data(), got);
    if (result == Z_BUF_ERROR && z.avail_in > 0) RaiseCorrupted();
  }
  if (produced != entry.Size || unread != 0 || z.avail_in != 0) RaiseCorrupted();
}

void TSetupPackage::CheckFiles(size_t first, size_t last) {
  for (size_t i = first; i < last && i < FEntries.size(); ++i)
    if (!FEntries[i].IsFolder()) Inflate(FEntries[i], nullptr);
}

}  // namespace zv
