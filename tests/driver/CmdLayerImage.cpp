// zvdriver layerimage codes|colors|calctime: reads one value per line from standard input, given as
// the hexadecimal bits of the number so that it arrives exact, and prints what the layer image or
// the timer makes of it.
//   codes     a single position          -> the index-format code, decimal
//   colors    four singles r g b a       -> the colour-format pixel, 8 hexadecimal digits AARRGGBB
//   calctime  a double, a time in days   -> the calculation time text
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <sstream>
#include <string>

#include "engine/FracImage.h"
#include "engine/FracTimer.h"
#include "tests/driver/Driver.h"

namespace zv::driver {
namespace {

uint64_t ReadBits(std::istringstream& line) {
  std::string word;
  if (!(line >> word)) throw UsageError{"a hexadecimal value expected"};
  size_t used = 0;
  const uint64_t bits = std::stoull(word, &used, 16);
  if (used != word.size()) throw UsageError{"not hexadecimal: " + word};
  return bits;
}

float SingleOf(uint64_t bits) {
  const uint32_t word = static_cast<uint32_t>(bits);
  float value;
  std::memcpy(&value, &word, 4);
  return value;
}

int Run(const Arguments& args) {
  if (args.size() != 1) throw UsageError{"one of codes, colors, calctime expected"};
  const std::string& mode = args[0];
  if (mode != "codes" && mode != "colors" && mode != "calctime") throw UsageError{"unknown mode " + mode};
  TLayerImage image;
  image.SetFormat(ifColor);
  image.SetSize(1, 1);
  for (std::string text; std::getline(std::cin, text);) {
    std::istringstream line(text);
    if (mode == "codes") {
      std::printf("%u\n", TLayerImage::MappedCode(SingleOf(ReadBits(line))));
    } else if (mode == "colors") {
      TFloatColor color;
      color.Red = SingleOf(ReadBits(line));
      color.Green = SingleOf(ReadBits(line));
      color.Blue = SingleOf(ReadBits(line));
      color.Alpha = SingleOf(ReadBits(line));
      image.SetColor(0, 0, color);
      std::printf("%08X\n", image.GetPackedPixel(0, 0));
    } else {
      const uint64_t bits = ReadBits(line);
      double days;
      std::memcpy(&days, &bits, 8);
      std::printf("%s\n", FormatCalculationTime(days).c_str());
    }
  }
  return 0;
}

Registration reg("layerimage", "layerimage codes|colors|calctime < values", &Run);

}  // namespace
}  // namespace zv::driver
