#pragma once
// The reader of the formula collection's ZIP archives. It reads the local headers one after another
// from the start of the file and never uses the central directory, which only ends the list. Archives
// come from the network: every size is checked against the file and a cap before use, names that
// could leave the target folder are refused, and each entry's CRC-32 is checked while it is inflated.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "foundation/GenUtils.h"
#include "platform/Exception.h"
#include "platform/Stream.h"

namespace zv {

class EZipError : public Exception {
public:
  using Exception::Exception;
};

// Caps on what one archive may hold: bytes of one entry, number of entries, bytes of all entries.
constexpr uint32_t ZipMaxEntrySize = 64u << 20;
constexpr int ZipMaxEntries = 65536;
constexpr int64_t ZipMaxTotalSize = int64_t{1} << 30;

// Signatures of the records that may begin an archive or end its list of entries.
constexpr uint32_t ZipLocalHeaderSignature = 0x04034B50;
constexpr uint32_t ZipCentralHeaderSignature = 0x02014B50;
constexpr uint32_t ZipEndRecordSignature = 0x06054B50;

// Receives the uncompressed bytes of an entry in pieces.
using TZipSink = std::function<void(const uint8_t* data, size_t size)>;

class TZipEntry {
public:
  // Reads the local header at the stream's position and moves past the entry's data; raises EZipError.
  explicit TZipEntry(TStream& archive);

  bool IsCompressed() const { return FMethod != 0; }
  // The entry's modification time (local time, as stored) and its packed DOS form.
  TDateTime GetDate() const;
  uint32_t GetDosDate() const { return FDosDate; }
  // The name after the last separator ("/" or "\"), and the part before it with its separator.
  const std::string& GetFileName() const { return FFileName; }
  const std::string& GetFolder() const { return FFolder; }
  // A folder entry ("dir/") has no file name and nothing to install.
  bool IsFolder() const { return FFileName.empty(); }
  int64_t GetDataOffset() const { return FDataOffset; }
  uint32_t GetSize() const { return FSize; }
  uint32_t GetCrc() const { return FCrc; }

  // Hands the uncompressed bytes to the sink; wrong sizes, damaged data and a CRC that does not match
  // raise "Error while decompressing ZIP file" (the sink may have seen part of the data then).
  void Extract(const TZipSink& sink) const;
  void ExtractTo(TStream& stream) const;

private:
  TStream* FArchive;  // not owned
  uint16_t FMethod = 0;
  uint32_t FDosDate = 0;
  uint32_t FCrc = 0;
  uint32_t FCompressedSize = 0;
  uint32_t FSize = 0;
  int64_t FDataOffset = 0;
  std::string FFileName;
  std::string FFolder;
};

class TZipReader {
public:
  // Reads every local header at once; raises EZipError for what cannot be installed safely.
  explicit TZipReader(TStream& archive);

  int Count() const { return static_cast<int>(FEntries.size()); }
  const TZipEntry& Entries(int index) const { return FEntries.at(static_cast<size_t>(index)); }
  // Inflates every entry and checks its size and CRC, writing nothing: an archive that passes installs
  // whole, one that fails installs nothing.
  void CheckAll() const;

private:
  std::vector<TZipEntry> FEntries;
};

// The name of an archive entry is one a file may be installed under: relative, with no ".." component,
// no control characters, and a last component other than "." (empty for a folder entry).
bool IsSafeZipEntryName(const std::string& name);

// A packed DOS date and time as a date-time value; 0 for an impossible date.
TDateTime DosDateTimeToDateTime(uint32_t dosDate);

}  // namespace zv
