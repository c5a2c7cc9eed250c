// color-adjust SETTINGS: each colour on standard input (AARRGGBB in hex, one a line) adjusted as the
//   Adjust dialog does; SETTINGS is a comma-separated list of red, green, blue, hue, saturation,
//   luminance, contrast, brightness, gamma (the slider position 0..100), gamma-value (a typed gamma)
//   and preserve (yes or no), each as KEY=VALUE; unnamed ones are neutral, luminosity preserved.
// gradient-randomize IN --seed N [--generations K] [--cancel] [KEY=VALUE]...: the first entry of IN
//   randomized as the Randomize dialog does, with the dialog's stored keys ("MinCount=3",
//   "SpaceRandomly=0"); K generations (default 1), then OK (or Cancel). Prints the gradient's text and
//   a line "history:" with the undo captions.
#include <charconv>
#include <cstdio>
#include <iostream>
#include <memory>
#include <string>

#include "document/FracParReaders.h"
#include "engine/FracGradient.h"
#include "foundation/GenRandom.h"
#include "framework/GenSetup.h"
#include "tests/driver/Driver.h"
#include "tests/driver/DriverGeometry.h"
#include "ui/gradient/core/ColorAdjust.h"
#include "ui/gradient/core/Randomizer.h"

namespace zv::driver {
namespace {

// Accepts the text only if from_chars consumes all of it, so empty text, a leading blank or plus
// sign, and trailing characters such as "12x" are refused, as is a number too large for int. Both
// bounds are inclusive; key serves only the error message.
int ParseInRange(const std::string& key, const std::string& text, int lowest, int highest) {
  int value = 0;
  const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || ptr != text.data() + text.size() || value < lowest || value > highest)
    throw UsageError{key + " takes a whole number from " + std::to_string(lowest) + " to " + std::to_string(highest)};
  return value;
}

// Looks the key up in a table of field addresses and writes the parsed number straight through the
// matching pointer. The table points into the caller's settings, so it is built anew on each call.
// Keys match exactly, case included, and a repeated key overwrites the earlier value.
void SetAdjustSetting(TColorAdjustSettings& settings, const std::string& key, const std::string& value) {
  const struct {
    const char* Key;
    int* Field;
    int Lowest, Highest;
  } sliders[] = {{"red", &settings.Red, AdjustSliderMin, AdjustSliderMax},
                 {"green", &settings.Green, AdjustSliderMin, AdjustSliderMax},
                 {"blue", &settings.Blue, AdjustSliderMin, AdjustSliderMax},
                 {"hue", &settings.Hue, AdjustHueMin, AdjustHueMax},
                 {"saturation", &settings.Saturation, AdjustSliderMin, AdjustSliderMax},
                 {"luminance", &settings.Luminance, AdjustSliderMin, AdjustSliderMax},
                 {"contrast", &settings.Contrast, AdjustSliderMin, AdjustSliderMax},
                 {"brightness", &settings.Brightness, AdjustSliderMin, AdjustSliderMax},
                 {"gamma", &settings.Gamma, GammaPositionMin, GammaPositionMax}};
  for (const auto& slider : sliders)
    if (key == slider.Key) {
      *slider.Field = ParseInRange(key, value, slider.Lowest, slider.Highest);
      return;
    }
  if (key == "preserve") {
    if (value != "yes" && value != "no") throw UsageError{"preserve is yes or no"};
    settings.PreserveLuminosity = value == "yes";
  } else if (key == "gamma-value") {
    double gamma = 0;
    const auto [ptr, ec] = std::from_chars(value.data(), value.data() + value.size(), gamma);
    // Written as !(gamma > 0) rather than gamma <= 0 so that "nan", which from_chars parses, is
    // refused too.
    if (ec != std::errc() || ptr != value.data() + value.size() || !(gamma > 0))
      throw UsageError{"gamma-value takes a decimal number above 0"};
    // Stores into the same field as the "gamma" slider key, so whichever of the two comes later in
    // the list wins.
    settings.Gamma = GammaPosition(gamma);
  } else {
    throw UsageError{"'" + key + "' is no adjustment"};
  }
}

// Cuts the list at commas and applies the items from left to right to default settings. For
// "red=10,preserve=no" the first item ends at 6 and the next starts at 7; no further comma is
// found, so end becomes 18, start becomes 19 and the loop stops. Empty text leaves the defaults,
// and one trailing comma is accepted, but an empty item between commas has no '=' and is refused.
TColorAdjustSettings ParseAdjustSettings(const std::string& text) {
  TColorAdjustSettings settings;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find(',', start);
    if (end == std::string::npos) end = text.size();
    const std::string item = text.substr(start, end - start);
    const size_t equals = item.find('=');
    if (equals == std::string::npos) throw UsageError{"'" + item + "' is not KEY=VALUE"};
    SetAdjustSetting(settings, item.substr(0, equals), item.substr(equals + 1));
    start = end + 1;
  }
  return settings;
}

int RunColorAdjust(const Arguments& args) {
  if (args.size() != 1) throw UsageError{};
  // Parsed once, ahead of RunLines, so a bad setting fails before a colour is read.
  const TColorAdjustSettings settings = ParseAdjustSettings(args[0]);
  return RunLines({}, [&](const std::string& line) {
    uint32_t color = 0;
    const auto [ptr, ec] = std::from_chars(line.data(), line.data() + line.size(), color, 16);
    // At most 8 digits keep the value within 32 bits. Shorter input counts as having leading
    // zeros: "FF" is 000000FF, blue with alpha 0. A "0x" prefix fails because parsing stops at the
    // x.
    if (line.empty() || line.size() > 8 || ec != std::errc() || ptr != line.data() + line.size())
      throw LineError{"'" + line + "' is not a colour AARRGGBB"};
    // Eight hex digits and the terminating zero.
    char out[9];
    std::snprintf(out, sizeof out, "%08X", AdjustColor(color, settings));
    return std::string(out);
  });
}

std::unique_ptr<TGradient> ReadFirstGradient(const std::string& fileName) {
  auto reader = TCollectionParReader::CreateFromFileIndex(fileName, 0);
  // Must come before the gradient is constructed, so that it starts from the built-in default and
  // not from a file named in the user's settings.
  ConfigManager().Gradient->DefaultFile.clear();
  auto gradient = std::make_unique<TGradient>();
  gradient->ReadFromPar(*reader, grClearHistory);
  return gradient;
}

int RunGradientRandomize(const Arguments& args) {
  if (args.empty()) throw UsageError{};
  TRandomizeSettings settings;
  bool seeded = false, cancel = false;
  int generations = 1;
  // Options start after the file name and may come in any order. An option that lacks its value,
  // such as a final "--seed", falls through to the last branch and is refused there for having no
  // '='.
  for (size_t i = 1; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg == "--seed" && i + 1 < args.size()) {
      SetRandomSeed(std::stoull(args[++i]));
      seeded = true;
    } else if (arg == "--generations" && i + 1 < args.size()) {
      generations = ParseInRange("--generations", args[++i], 1, 1000);
    } else if (arg == "--cancel") {
      cancel = true;
    } else {
      const size_t equals = arg.find('=');
      if (equals == std::string::npos) throw UsageError{"'" + arg + "' is not KEY=VALUE"};
      const std::string key = arg.substr(0, equals);
      // The range of -1000 to 1000 is only a coarse first check; SetRandomizeSetting then decides
      // whether the key exists and the value suits it.
      if (!SetRandomizeSetting(settings, key, ParseInRange(key, arg.substr(equals + 1), -1000, 1000)))
        throw UsageError{"'" + arg + "' is no setting of the randomizer or lies outside its range"};
    }
  }
  if (!seeded) throw UsageError{"--seed is needed, so that a run can be repeated"};
  auto gradient = ReadFirstGradient(args[0]);
  {
    // The inner block destroys the edit before the gradient is written out below. All generations
    // work with this edit's selection and share the single Finish after the last one, which
    // receives false when --cancel was given.
    TGradientEdit edit(*gradient);
    for (int i = 0; i < generations; ++i) GenerateRandomGradient(*gradient, settings, edit.Selection());
    edit.Finish(!cancel, "Randomize");
  }
  TParWriter writer;
  gradient->WriteToPar(writer, gwColor | gwOpacity | gwActive | gwSelected);
  writer.Finish();
  std::string text = writer.ToString();
  text += "history:";
  THistoryList& history = gradient->History();
  // Starts at entry 0, unlike gradient-curve, which skips it. Captions A and B print as "history:
  // A|B".
  for (int32_t i = 0; i < history.Count(); ++i) text += (i ? "|" : " ") + history.Items(i).Caption;
  text += "\n";
  std::fwrite(text.data(), 1, text.size(), stdout);
  return 0;
}

Registration adjust("color-adjust", "color-adjust KEY=VALUE[,KEY=VALUE]... < colours", &RunColorAdjust);
Registration randomize("gradient-randomize",
                       "gradient-randomize IN --seed N [--generations K] [--cancel] [KEY=VALUE]...",
                       &RunGradientRandomize);

}  // namespace
}  // namespace zv::driver
