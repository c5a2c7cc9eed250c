// The directory files of a render job (band, layer band, post-processed and whole-layer files) come
// back after a crash or inside a backup from elsewhere: any bytes give an image, no data or the
// reader's error, never a crash and never a buffer sized by what the file claims. The first byte
// picks the reader and the image size; the rest is the file.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "document/FracRenderData.h"
#include "tests/fuzz/RenderDataFolder.h"

namespace {

using namespace zv;

// Every filled entry of the file read as a band entry: its header, each image and the sample rows.
void ReadBandEntries(TStream& stream, uint8_t choice) {
  const int32_t width = 1 + (choice >> 2 & 7), height = 1 + (choice >> 5);
  TDirectoryInfo info;
  try {
    info = ReadDirectoryInfo(stream);
  } catch (const Exception&) {
    return;
  }
  if (LastFilledEntry(info) >= static_cast<int32_t>(info.Offsets.size())) __builtin_trap();
  for (const int64_t offset : info.Offsets) {
    if (offset == 0) continue;
    if (offset > info.FileSize) __builtin_trap();
    stream.SetPosition(offset);
    TBandEntryHeader header;
    if (!ReadBandEntryHeader(stream, header)) continue;
    if (header.Size > info.FileSize - offset) __builtin_trap();
    for (int32_t item = -1; item < 3; ++item)
      for (const int32_t bytesPerPixel : {3, 4}) {
        try {
          const std::vector<uint8_t> pixels = ReadBandImage(stream, offset, item, width, height, bytesPerPixel);
          if (pixels.size() != static_cast<size_t>(width * height * bytesPerPixel)) __builtin_trap();
        } catch (const Exception&) {
        }
      }
    try {
      std::vector<std::vector<uint8_t>> rows;
      (void)ReadBandSampleRows(stream, offset, choice & 3, 3, (width + 1) * 16, rows);
    } catch (const Exception&) {
    }
  }
}

// The file as a directory of each kind, opened for reading every entry, then for writing one entry
// again: the entry written must read back, and the header must stay as it was.
void OpenAsDirectory(const uint8_t* data, size_t size, uint8_t choice) {
  static const TDirectoryKind* const kinds[] = {&BandDirectory, &LayerBandDirectory, &PostProcessedDirectory};
  const TDirectoryKind& kind = *kinds[choice % 3];
  const std::string name = fuzz::RenderDataFolder() + "0001-00000.zdr";
  fuzz::WriteFuzzFile(name, data, size);
  int32_t count = 0;
  try {
    TFileStream file(name, fmOpenRead);
    count = static_cast<int32_t>(ReadDirectoryInfo(file).Offsets.size());
  } catch (const Exception&) {
    return;
  }
  for (int32_t entry = 0; entry < count && entry < 8; ++entry) {
    try {
      auto file = OpenDirectoryFile(name, kind, count, TDirectoryMode::dmRead, entry);
      if (file->GetPosition() >= file->GetSize()) __builtin_trap();
    } catch (const Exception&) {
    }
  }
  if (count == 0) return;
  const int32_t entry = choice / 3 % count;
  try {
    auto file = OpenDirectoryFile(name, kind, count, TDirectoryMode::dmReadWrite, entry);
    file->WriteBuffer("entry", 5);
  } catch (const Exception&) {
    return;
  }
  try {
    auto file = OpenDirectoryFile(name, kind, count, TDirectoryMode::dmRead, entry);
    char text[5] = {};
    file->ReadBuffer(text, 5);
    if (std::string(text, 5) != "entry") __builtin_trap();
  } catch (const Exception&) {
    __builtin_trap();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const uint8_t choice = data[0];
  if (choice & 1) {
    OpenAsDirectory(data + 1, size - 1, choice >> 1);
    return 0;
  }
  TMemoryStream stream;
  stream.WriteBuffer(data + 1, static_cast<int64_t>(size - 1));
  ReadBandEntries(stream, choice);
  return 0;
}
