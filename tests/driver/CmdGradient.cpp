// gradient-text IN: the first entry of IN read as a gradient and written again as parameter text
//   (both sections with active flags, title, comments and selection).
// gradient-table IN OUT: table entries 0..51199 of that gradient, as blue, green, red, opacity bytes.
// gradient-map MAP: the entry that the import of a MAP palette file makes.
// color-map DENSITY TRANSFER OFFSET REPEAT: the gradient position of each index on standard input,
//   one per line; TRANSFER is 0..9 or its name, REPEAT yes or no.
#include <charconv>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <memory>
#include <string>

#include "engine/FracColorMapping.h"
#include "engine/FracGradient.h"
#include "engine/FracGradientText.h"
#include "foundation/entries/CompPersistent.h"
#include "foundation/anim/GenValues.h"
#include "framework/GenSetup.h"
#include "platform/AsciiText.h"
#include "tests/driver/Driver.h"
#include "tests/driver/GradientFiles.h"

namespace zv::driver {

// A gradient that starts from the built-in default, whatever the user's settings name.
std::unique_ptr<TGradient> NewGradient() {
  ConfigManager().Gradient->DefaultFile.clear();
  return std::make_unique<TGradient>();
}

std::unique_ptr<TGradient> ReadGradient(const std::string& fileName) {
  TMemoryStream file;
  file.LoadFromFile(fileName);
  TParReader reader;
  try {
    reader.LoadText(file.ToString());
  } catch (const EEntryError&) {
    throw reader.CreateError();
  }
  auto gradient = NewGradient();
  gradient->ReadFromPar(reader, 0);
  return gradient;
}

namespace {

int RunGradientText(const Arguments& args) {
  if (args.size() != 1) throw UsageError{};
  auto gradient = ReadGradient(args[0]);
  TParWriter writer;
  gradient->WriteToPar(writer, gwColor | gwOpacity | gwActive | gwTitle | gwSelected);
  writer.Finish();
  const std::string text = writer.ToString();
  std::fwrite(text.data(), 1, text.size(), stdout);
  return 0;
}

int RunGradientTable(const Arguments& args) {
  if (args.size() != 2) throw UsageError{};
  auto gradient = ReadGradient(args[0]);
  const TGradientTableRef table = gradient->Table();
  std::string bytes;
  bytes.reserve(GradientEntryCount * 4);
  for (int32_t i = 0; i < GradientEntryCount; ++i)
    for (int shift = 0; shift < 32; shift += 8) bytes += static_cast<char>(table->Entries[i] >> shift & 0xFF);
  std::ofstream out(args[1], std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw UsageError{"cannot write '" + args[1] + "'"};
  return 0;
}

int RunGradientMap(const Arguments& args) {
  if (args.size() != 1) throw UsageError{};
  ConfigManager().Gradient->DefaultFile.clear();
  const std::string text = CreatePaletteEntry(args[0])->GetText();
  std::fwrite(text.data(), 1, text.size(), stdout);
  return 0;
}

uint8_t ParseTransfer(const std::string& text) {
  int value = -1;
  const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec == std::errc() && ptr == text.data() + text.size() && value >= 0 && value < TransferFunctionCount)
    return static_cast<uint8_t>(value);
  const std::string names = std::string(TransferFunctionNames) + ",";
  size_t start = 0;
  for (uint8_t index = 0; index < TransferFunctionCount; ++index) {
    const size_t comma = names.find(',', start);
    if (SameTextAscii(names.substr(start, comma - start), text)) return index;
    start = comma + 1;
  }
  throw UsageError{"'" + text + "' is no transfer function"};
}

int32_t ParseOffset(const std::string& text) {
  int32_t value = 0;
  const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || ec != std::errc() || ptr != text.data() + text.size())
    throw UsageError{"'" + text + "' is not an integer"};
  return value;
}

// A decimal number, "nan", "inf" or "-inf", as a single.
float ParseIndex(const std::string& text) {
  if (SameTextAscii(text, "nan")) return NAN;
  if (SameTextAscii(text, "inf")) return INFINITY;
  if (SameTextAscii(text, "-inf")) return -INFINITY;
  double value = 0;
  const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || (ec != std::errc() && ec != std::errc::result_out_of_range) || ptr != text.data() + text.size())
    throw UsageError{"'" + text + "' is not a number"};
  return static_cast<float>(value);
}

int RunColorMap(const Arguments& args) {
  if (args.size() != 4) throw UsageError{};
  const float density = ParseIndex(args[0]);
  const uint8_t transfer = ParseTransfer(args[1]);
  const int32_t offset = ParseOffset(args[2]);
  if (args[3] != "yes" && args[3] != "no") throw UsageError{"'" + args[3] + "' is not yes or no"};
  const TGradientInterpolator interpolator;
  const TColoringMapper mapper(density, offset, transfer, args[3] == "yes", 0, &interpolator);
  std::string line, out;
  char buffer[64];
  while (std::getline(std::cin, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const float position = mapper.ApplyTransfer(mapper.ApplyDensity(ParseIndex(line)));
    std::snprintf(buffer, sizeof buffer, "%.9g\n", static_cast<double>(position));
    out += buffer;
  }
  std::fwrite(out.data(), 1, out.size(), stdout);
  return 0;
}

Registration gradientText("gradient-text", "gradient-text IN", &RunGradientText);
Registration gradientTable("gradient-table", "gradient-table IN OUT.bin", &RunGradientTable);
Registration gradientMap("gradient-map", "gradient-map MAP", &RunGradientMap);
Registration colorMap("color-map", "color-map DENSITY TRANSFER OFFSET REPEAT", &RunColorMap);

}  // namespace
}  // namespace zv::driver
