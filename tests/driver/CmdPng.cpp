// png-write IN W H OUT [alpha]: writes W x H pixels (R G B or R G B A bytes, rows top-down) as PNG.
// png-read IN OUT: prints "W H A" and writes the pixels as R G B A bytes.
// ZVDRIVER_PNG_COMMENT sets the comment text of png-write; ZVDRIVER_PNG_CHUNK_LIMIT lowers the
// largest image data chunk.
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "foundation/GenPNG.h"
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

int WritePng(const Arguments& args) {
  if (args.size() != 4 && !(args.size() == 5 && args[4] == "alpha")) throw UsageError{};
  const int32_t width = ParseDimension(args[1]);
  const int32_t height = ParseDimension(args[2]);
  const bool alpha = args.size() == 5;
  const size_t rowSize = static_cast<size_t>(width) * (alpha ? 4 : 3);
  TFileStream input(args[0], fmOpenRead);
  if (input.GetSize() != static_cast<int64_t>(rowSize) * height)
    throw Exception("input holds " + std::to_string(input.GetSize()) + " bytes, not " +
                    std::to_string(static_cast<int64_t>(rowSize) * height));
  if (const char* limit = std::getenv("ZVDRIVER_PNG_CHUNK_LIMIT")) TPNGWriter::SetChunkLimitForTesting(std::atoll(limit));
  TPNGWriteSettings settings;
  settings.Width = width;
  settings.Height = height;
  settings.Alpha = alpha;
  settings.Title = "zvdriver";
  settings.CreationTime = 45000;
  if (const char* comment = std::getenv("ZVDRIVER_PNG_COMMENT")) settings.Comment = comment;
  TFileStream output(args[3], fmCreate);
  TPNGWriter writer(output, settings);
  std::vector<uint8_t> row(rowSize);
  for (int32_t y = 0; y < height; ++y) {
    input.ReadBuffer(row.data(), static_cast<int64_t>(rowSize));
    writer.WriteRow(row.data());
  }
  writer.Finish();
  return 0;
}

int ReadPng(const Arguments& args) {
  if (args.size() != 2) throw UsageError{};
  TPNGReader reader(args[0]);
  if (!reader.IsValid()) throw Exception("Invalid PNG file");
  WriteImageSamples(reader, args[1], true);
  std::printf("%d %d %d\n", reader.GetWidth(), reader.GetHeight(), reader.HasAlpha() ? 1 : 0);
  return 0;
}

Registration writeReg("png-write", "png-write IN W H OUT [alpha]", &WritePng);
Registration readReg("png-read", "png-read IN OUT", &ReadPng);

}  // namespace
}  // namespace zv::driver
