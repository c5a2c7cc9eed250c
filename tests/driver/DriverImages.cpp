/*
 * Converts between rows of packed colours and files, one row at a time, so that memory use does
 * not grow with the image height. One direction drains a reader into raw sample bytes, the other
 * pulls rows from a callback into a PNG writer.
 */
#include "tests/driver/DriverImages.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "foundation/GenPNG.h"
#include "platform/Stream.h"

namespace zv::driver {

void WriteImageSamples(TGenericImageReader& reader, const std::string& fileName, bool alpha) {
  constexpr size_t PiecePixels = 65536;
  const size_t width = static_cast<size_t>(reader.GetWidth());
  const size_t channels = alpha ? 4 : 3;
  TReservedRow row(width);
  // A width of 0 ends here too, because mmap refuses a length of 0.
  if (row.Get() == nullptr) throw EOutOfMemory();
  // Caps the conversion buffer at 65536 pixels however wide the row claims to be: a width of
  // 100000 is written as pieces of 65536 and 34464 pixels.
  std::vector<uint8_t> piece(std::min(width, PiecePixels) * channels);
  TSafeFileStream output(fileName, fmCreate);
  for (int32_t y = 0; y < reader.GetHeight(); ++y) {
    reader.ReadLine(row.Get());
    for (size_t start = 0; start < width; start += PiecePixels) {
      const size_t count = std::min(width - start, PiecePixels);
      for (size_t x = 0; x < count; ++x) {
        const TPackedColor colour = row.Get()[start + x];
        uint8_t* sample = piece.data() + x * channels;
        // The alpha byte is the highest and blue the lowest: 0x80FF4000 gives FF 40 00, then 80
        // when alpha is asked for.
        sample[0] = static_cast<uint8_t>(colour >> 16);
        sample[1] = static_cast<uint8_t>(colour >> 8);
        sample[2] = static_cast<uint8_t>(colour);
        if (alpha) sample[3] = static_cast<uint8_t>(colour >> 24);
      }
      output.WriteBuffer(piece.data(), static_cast<int64_t>(count * channels));
    }
  }
  output.Commit();
}

void WritePackedPng(const std::string& fileName, int32_t width, int32_t height,
                    const std::function<void(int32_t row, TPackedColor* pixels)>& supply) {
  TPNGWriteSettings settings;
  settings.Width = width;
  settings.Height = height;
  settings.Alpha = true;
  settings.Title = "zvdriver";
  settings.CreationTime = 45000;
  TFileStream output(fileName, fmCreate);
  TPNGWriter writer(output, settings);
  std::vector<TPackedColor> line(static_cast<size_t>(width));
  std::vector<uint8_t> row(static_cast<size_t>(width) * 4);
  for (int32_t y = 0; y < height; ++y) {
    // The same line buffer serves every row, so supply must set all width pixels; one it leaves
    // out keeps the colour of the row before.
    supply(y, line.data());
    PackedToRgbaBytes(line.data(), row.data(), width);
    writer.WriteRow(row.data());
  }
  writer.Finish();
}

}  // namespace zv::driver
