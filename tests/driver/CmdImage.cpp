// image-load FILE OUT: loads FILE as the formula language's Image class does (BMP, PNG, JPEG), prints "W H"
// and writes the pixels as R G B A bytes, rows top-down.
// image-color FILE: loads FILE, then reads lines "RE IM" from standard input and prints, per line, the
// bicubic colour at that point as "R G B A", each channel as the shortest text that reads back exactly.
#include <charconv>
#include <cstdio>
#include <iostream>
#include <sstream>
#include <string>

#include "compiler/CompImages.h"
#include "platform/Stream.h"
#include "tests/driver/Driver.h"

namespace zv::driver {
namespace {

std::string ShortestText(float value) {
  char buffer[32];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  return std::string(buffer, result.ptr);
}

int RunImageLoad(const Arguments& args) {
  if (args.size() != 2) throw UsageError{};
  const TImageRef image = ImportImageFile(args[0]);
  const int64_t count = int64_t{image->GetWidth()} * image->GetHeight();
  std::string bytes;
  bytes.reserve(static_cast<size_t>(count * 4));
  for (int64_t i = 0; i < count; ++i) {
    const TPackedColor pixel = image->GetPixels()[i];
    uint8_t rgb[3];
    PackedToRgbBytes(pixel, rgb);
    bytes.append(reinterpret_cast<const char*>(rgb), 3);
    bytes += static_cast<char>(PackedAlpha(pixel));
  }
  TFileStream out(args[1], fmCreate);
  out.WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
  std::printf("%d %d\n", image->GetWidth(), image->GetHeight());
  return 0;
}

int RunImageColor(const Arguments& args) {
  if (args.size() != 1) throw UsageError{};
  const TImageRef image = ImportImageFile(args[0]);
  return RunLines({}, [&](const std::string& line) {
    std::istringstream in(line);
    in.imbue(std::locale::classic());
    double re = 0, im = 0;
    if (!(in >> re >> im)) throw LineError{"expected RE IM"};
    const TFloatColor color = ImageGetColor(image.Get(), re, im);
    return ShortestText(color.Red) + " " + ShortestText(color.Green) + " " + ShortestText(color.Blue) + " " +
           ShortestText(color.Alpha);
  });
}

Registration loadReg("image-load", "image-load FILE OUT", &RunImageLoad);
Registration colorReg("image-color", "image-color FILE", &RunImageColor);

}  // namespace
}  // namespace zv::driver
