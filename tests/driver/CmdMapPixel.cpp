// map-pixel W H MAPPING-TEXT: reads lines "X Y" (pixel column and row, possibly fractional) from standard
// input and prints, per line, the mapped location "RE<TAB>IM" at the precision the mapping chooses for its
// size and magnification. MAPPING-TEXT is a "mapping" or "location" section of parameter text, given
// bare or as an entry. Doubles and extended numbers print as the shortest text that reads back exactly;
// arbitrary-precision numbers print all their digits.
#include <charconv>
#include <cstdio>
#include <iostream>
#include <sstream>
#include <string>

#include "compiler/CompRunTimeContext.h"
#include "engine/FracMapping.h"
#include "foundation/anim/AnimGeneral.h"
#include "foundation/anim/GenValues.h"
#include "tests/driver/Driver.h"

namespace zv::driver {
namespace {

// The whole text must be one number: from_chars stops at the first character it can't use, so
// "640x" fails on ptr, and a number too big for int32_t fails on ec. 65535 passes, 65536 is
// refused.
int32_t ParseSize(const std::string& text) {
  int32_t value = 0;
  const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || ec != std::errc() || ptr != text.data() + text.size() || value <= 0 || value > 65535)
    throw UsageError{"'" + text + "' is not an image size (1..65535)"};
  return value;
}

// Called without a format or precision, to_chars gives the fewest digits that read back to the
// same value of type T, so a double and an extended number near it may print differently.
template <class T>
std::string ShortestText(T value) {
  char buffer[64];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  return std::string(buffer, result.ptr);
}

// Ties the context to the scope, so it is also freed when a bad input line throws out of the loop
// in RunMapPixel. A copy would free the same context twice.
struct TContextHolder {
  explicit TContextHolder(const TFloatConfiguration& configuration) : Context(CreateRunTimeContext(configuration)) {}
  ~TContextHolder() { FreeRunTimeContext(Context); }
  TRunTimeContext* Context;
};

int RunMapPixel(const Arguments& args) {
  if (args.size() != 3) throw UsageError{};
  const int32_t width = ParseSize(args[0]);
  const int32_t height = ParseSize(args[1]);
  std::string text = args[2];
  // A brace anywhere marks the text as a complete entry; bare text becomes the body of a "mapping"
  // section.
  if (text.find('{') == std::string::npos) text = "mapping {\n" + text + "\n}\n";

  TAnimationContainer container{TIntfRef<IAnimationController>(new TDummyAnimationController)};
  TMapping mapping(&container);
  mapping.SetImageSize(width, height);
  TParReader reader;
  try {
    reader.LoadText(text);
  } catch (const EEntryError&) {
    throw reader.CreateError();
  }
  mapping.ReadFromPar(reader, TMapping::OpaqueBlack);
  // The digits depend on the location just read, so this has to follow ReadFromPar. The sum is
  // made in 64 bits so that it can't overflow int32_t.
  const TPrecisionChoice choice =
      ChoosePrecision(int64_t{mapping.GetLocationDigits()} + mapping.TransformsPrecision());
  mapping.SetFloatType(choice.FloatType, choice.Digits);

  // Created only after SetFloatType, because the context is built from the configuration chosen
  // there.
  TContextHolder holder(mapping.FloatConfiguration());
  TRunTimeContext& context = *holder.Context;
  const int32_t digits = mapping.FloatConfiguration().Precision();
  // The context keeps only the addresses of these four numbers, so they must outlive the loop.
  THugeFloatMath x(digits), y(digits), re(digits), im(digits);
  context.Vars.Huge.ScreenPixel[0] = &x;
  context.Vars.Huge.ScreenPixel[1] = &y;
  context.Vars.Huge.Pixel[0] = &re;
  context.Vars.Huge.Pixel[1] = &im;
  // Skipped for ftArbitrary, which needs the pointers just stored in Vars.
  if (choice.FloatType != ftArbitrary) context.Vars.Double = {};

  // Results are collected and written after the last line, so a bad line leaves standard output
  // empty.
  std::string out;
  for (std::string line; std::getline(std::cin, line);) {
    std::istringstream fields(line);
    std::string xText, yText;
    // A blank line is an error too, while anything after the second field is ignored: "3 4 5" maps
    // 3, 4.
    if (!(fields >> xText >> yText)) throw UsageError{"expected X Y on every line"};
    if (!IsValidFloatText(xText) || !IsValidFloatText(yText)) throw UsageError{"invalid pixel '" + line + "'"};
    switch (choice.FloatType) {
      case ftDouble:
        context.Vars.Double.ScreenPixel[0] = static_cast<double>(TextToFloat(xText));
        context.Vars.Double.ScreenPixel[1] = static_cast<double>(TextToFloat(yText));
        mapping.Mapper().Map(context);
        out += ShortestText(context.Vars.Double.Pixel[0]) + "\t" + ShortestText(context.Vars.Double.Pixel[1]);
        break;
      case ftExtended:
        context.Vars.Extended.ScreenPixel[0] = TextToFloat(xText);
        context.Vars.Extended.ScreenPixel[1] = TextToFloat(yText);
        mapping.Mapper().Map(context);
        out += ShortestText(context.Vars.Extended.Pixel[0]) + "\t" + ShortestText(context.Vars.Extended.Pixel[1]);
        break;
      default:
        // Parsing into x and y is enough, as ScreenPixel already points to them; the results
        // arrive in re and im the same way.
        x.Parse(xText);
        y.Parse(yText);
        mapping.Mapper().Map(context);
        out += re.ToString() + "\t" + im.ToString();
        break;
    }
    out += "\n";
  }
  std::fwrite(out.data(), 1, out.size(), stdout);
  return 0;
}

const Registration registration("map-pixel", "map-pixel W H MAPPING-TEXT < pixels", RunMapPixel);

}  // namespace
}  // namespace zv::driver
