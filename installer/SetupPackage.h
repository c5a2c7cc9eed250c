#pragma once
// A setup data package opened for reading: the header and checksum checked, the version record
// read and the whole directory read into a flat list in package order, every record checked
// against the bytes that hold it. File contents are inflated on demand.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/CommonClasses.h"
#include "installer/SetupData.h"
#include "installer/SetupImage.h"

namespace zv {

// One entry of the package tree. Entries stand in package order: a folder is followed by its
// descendants, which end before SubtreeEnd.
struct TSetupEntry {
  std::string Name;
  int32_t Size = 0;         // -1 for a folder
  uint32_t DosDate = 0;
  int64_t DataPosition = 0;  // a file's zlib stream, as a position of the source stream
  uint32_t DataLength = 0;
  int Depth = 0;            // 0 for the top-level list
  size_t SubtreeEnd = 0;    // index after the entry and its descendants

  bool IsFolder() const { return Size == -1; }
};

class TSetupPackage {
public:
  // Reads from the source's start. Raises ESetupError: "Invalid setup data signature" for a
  // wrong signature, "The installer appears to be corrupted. Please download it again" for a
  // checksum that does not match, data shorter than the header says, or a directory record that
  // does not fit (a bad name, a skip leaving its folder, a size its stream cannot hold, folders
  // nested too deep); the version record's text for a bad version record.
  explicit TSetupPackage(TDataSource source);

  const TSetupHeader& GetHeader() const { return FHeader; }
  const TProgramVersion& GetVersion() const { return FVersion; }
  const std::vector<TSetupEntry>& GetEntries() const { return FEntries; }

  // The top-level folder or file entry of that name: an exact match, else the first match
  // without regard to ASCII case; -1 when there is none.
  int FindTopLevel(std::string_view name, bool folder) const;

  // Inflates a file entry, handing its bytes to the sink in blocks (no sink: only checks). Raises
  // the corrupted text when the stream is damaged or does not give exactly the entry's size from
  // exactly its stream length; a sink's exception passes through.
  using TSink = std::function<void(const uint8_t* data, size_t length)>;
  void Inflate(const TSetupEntry& entry, const TSink& sink);
  // Inflates every file entry of entries [first, last) to check it.
  void CheckFiles(size_t first, size_t last);

private:
  void ReadDirectory(int64_t position, int64_t end);

  TDataSource FSource;
  TSetupHeader FHeader;
  TProgramVersion FVersion;
  std::vector<TSetupEntry> FEntries;
};

}  // namespace zv
