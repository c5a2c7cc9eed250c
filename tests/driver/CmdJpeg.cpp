// jpeg-write IN W H QUALITY OUT: writes W x H pixels (R G B bytes, rows top-down) as JPEG.
// jpeg-read IN OUT: prints "W H" and writes the pixels as R G B bytes.
#include <charconv>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "foundation/GenJPEG.h"
#include "tests/driver/Driver.h"
#include "tests/driver/DriverImages.h"

namespace zv::driver {
namespace {

// A positive image side from an argument, refused when it is not a number from 1 to 65535.
int32_t ParseDimension(const std::string& text) {
  int32_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || value < 1 || value > 65535)
    throw Exception("'" + text + "' is not an image size");
  return value;
}

int WriteJpeg(const Arguments& args) {
  if (args.size() != 5) throw UsageError{};
  const int32_t width = ParseDimension(args[1]);
  const int32_t height = ParseDimension(args[2]);
  int32_t quality = -1;
  std::from_chars(args[3].data(), args[3].data() + args[3].size(), quality);
  if (quality < 0 || quality > 100) throw UsageError{"QUALITY is 0 to 100"};
  const size_t rowSize = static_cast<size_t>(width) * 3;
  TFileStream input(args[0], fmOpenRead);
  if (input.GetSize() != static_cast<int64_t>(rowSize) * height)
    throw Exception("input holds " + std::to_string(input.GetSize()) + " bytes, not " +
                    std::to_string(static_cast<int64_t>(rowSize) * height));
  TFileStream output(args[4], fmCreate);
  TJPEGWriter writer(output);
  writer.SetWidth(width);
  writer.SetHeight(height);
  writer.SetQuality(quality);
  std::vector<uint8_t> row(rowSize);
  for (int32_t y = 0; y < height; ++y) {
    input.ReadBuffer(row.data(), static_cast<int64_t>(rowSize));
    for (size_t x = 0; x < rowSize; x += 3) std::swap(row[x], row[x + 2]);  // the writer takes B G R
    writer.WriteRow(row.data());
  }
  return 0;
}

int ReadJpeg(const Arguments& args) {
  if (args.size() != 2) throw UsageError{};
  TJPEGReader reader(args[0]);
  if (!reader.IsValid()) throw Exception("JPEG Error");
  WriteImageSamples(reader, args[1], false);
  std::printf("%d %d\n", reader.GetWidth(), reader.GetHeight());
  return 0;
}

Registration writeReg("jpeg-write", "jpeg-write IN W H QUALITY OUT", &WriteJpeg);
Registration readReg("jpeg-read", "jpeg-read IN OUT", &ReadJpeg);

}  // namespace
}  // namespace zv::driver
