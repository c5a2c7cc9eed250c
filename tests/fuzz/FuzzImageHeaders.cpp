// PNG and JPEG files whose headers claim what a hostile file may claim (any width and height), around
// image data that is well formed as far as the input allows, so that the fuzzer spends its time on
// sizes and data, not on checksums. The readers refuse them or read them with memory that follows the
// data that arrives.
//
// Byte 0, bit 0: a JPEG, else a PNG.
// PNG: bytes 1-4 width and 5-8 height, big-endian as the header stores them; byte 9 the colour type
// (6 when odd, else 2); byte 10 the largest IDAT chunk; byte 11 bit 0: the rest is deflated into the
// image data, else stored as the image data itself; the rest: the rows (each a filter byte and samples).
// JPEG: bytes 1-2 width and 3-4 height, patched into the frame header of a small JPEG made at start;
// the rest replaces its entropy-coded data.
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <string>

#include "foundation/GenJPEG.h"
#include "foundation/GenPNG.h"
#include "platform/Stream.h"
#include "tests/fuzz/ImageRows.h"

namespace {

// The headers are the point here: a few rows show that reading starts well.
constexpr int64_t MaxPixels = 1 << 16;

std::string Big32(uint32_t value) {
  std::string bytes;
  for (int shift = 24; shift >= 0; shift -= 8) bytes += static_cast<char>(value >> shift);
  return bytes;
}

std::string Chunk(const std::string& type, const std::string& data) {
  const std::string body = type + data;
  const uLong crc = crc32(0, reinterpret_cast<const Bytef*>(body.data()), static_cast<uInt>(body.size()));
  return Big32(static_cast<uint32_t>(data.size())) + body + Big32(static_cast<uint32_t>(crc));
}

std::string Deflated(const std::string& raw) {
  uLongf size = compressBound(static_cast<uLong>(raw.size()));
  std::string out(size, '\0');
  compress2(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(raw.data()),
            static_cast<uLong>(raw.size()), 6);
  out.resize(size);
  return out;
}

std::string MakePng(const std::string& input) {
  if (input.size() < 12) return std::string();
  // Width and height, bit depth 8, the colour type, then compression, filter and interlace method 0.
  const std::string header = input.substr(1, 8) + '\x08' + ((input[9] & 1) ? '\x06' : '\x02') + std::string(3, '\0');
  const size_t split = std::max<size_t>(1, static_cast<uint8_t>(input[10]) * 16);
  const std::string rows = input.substr(12);
  const std::string data = (input[11] & 1) ? Deflated(rows) : rows;
  std::string png = std::string("\x89PNG\r\n\x1a\n", 8) + Chunk("IHDR", header);
  for (size_t at = 0; at < data.size() || at == 0; at += split) png += Chunk("IDAT", data.substr(at, split));
  return png + Chunk("IEND", "");
}

// A 16 x 16 JPEG of our own writer.
const std::string& JpegTemplate() {
  static const std::string bytes = [] {
    zv::TMemoryStream stream;
    {
      zv::TJPEGWriter writer(stream);
      writer.SetWidth(16);
      writer.SetHeight(16);
      std::string row(16 * 3, '\0');
      for (int y = 0; y < 16; ++y) {
        for (size_t x = 0; x < row.size(); ++x) row[x] = static_cast<char>(x * 5 + y * 9);
        writer.WriteRow(reinterpret_cast<const uint8_t*>(row.data()));
      }
    }
    return stream.ToString();
  }();
  return bytes;
}

std::string MakeJpeg(const std::string& input) {
  if (input.size() < 5) return std::string();
  std::string jpeg = JpegTemplate();
  const size_t frame = jpeg.find("\xFF\xC0");
  const size_t scan = jpeg.find("\xFF\xDA");
  if (frame == std::string::npos || scan == std::string::npos || scan + 4 > jpeg.size()) return std::string();
  jpeg[frame + 5] = input[3];  // height, then width, big-endian
  jpeg[frame + 6] = input[4];
  jpeg[frame + 7] = input[1];
  jpeg[frame + 8] = input[2];
  const size_t scanHeader = static_cast<uint8_t>(jpeg[scan + 2]) << 8 | static_cast<uint8_t>(jpeg[scan + 3]);
  jpeg.resize(std::min(jpeg.size(), scan + 2 + scanHeader));
  return jpeg + input.substr(5) + "\xFF\xD9";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const std::string input(reinterpret_cast<const char*>(data), size);
  if (data[0] & 1) {
    const std::string jpeg = MakeJpeg(input);
    if (!jpeg.empty())
      zv::fuzz::ReadSomeRows<zv::TJPEGReader>(zv::fuzz::WriteInputFile("jpeg-header", jpeg), MaxPixels);
  } else {
    const std::string png = MakePng(input);
    if (!png.empty())
      zv::fuzz::ReadSomeRows<zv::TPNGReader>(zv::fuzz::WriteInputFile("png-header", png), MaxPixels);
  }
  return 0;
}
