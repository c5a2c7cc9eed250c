/*
 * Converts colours between the packed, Windows, float, hue-based and text forms, blends two of
 * them and averages weighted sets. The conversions keep no state: each result depends on the
 * arguments alone. The integer hue functions split a colour into channels and extremes on the way
 * in and share one sector table on the way back; the float ones follow the same geometry with hue
 * in sixths of the circle. Averaging keeps its sums in a caller's accumulator, which is
 * initialised first, then fed one colour at a time, then turned into a result without being
 * changed.
 */
#include "foundation/GenColor.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>

#include "platform/Exception.h"

namespace zv {

// The swap clears the top byte, so the alpha can be merged with a plain OR whatever the colour
// value held there.
TPackedColor PackColor(TColorRef color, uint8_t alpha) { return SwapRedBlue(color) | uint32_t{alpha} << 24; }

TColorRef PackedToColor(TPackedColor packed) { return SwapRedBlue(packed); }

uint32_t SwapRedBlue(uint32_t value) {
  return (value & 0xFF) << 16 | (value & 0xFF00) | (value >> 16 & 0xFF);
}

// The multiplication copies the level into all three colour bytes: 0x80 gives 0x808080.
TPackedColor PackGray(uint8_t level, uint8_t alpha) { return uint32_t{alpha} << 24 | level * 0x010101u; }

void PackedToRgbBytes(TPackedColor packed, uint8_t bytes[3]) {
  bytes[0] = static_cast<uint8_t>(packed >> 16);
  bytes[1] = static_cast<uint8_t>(packed >> 8);
  bytes[2] = static_cast<uint8_t>(packed);
}

void PackedToRgbaBytes(const TPackedColor* pixels, uint8_t* bytes, int64_t count) {
  // Blue and red change places within each little-endian word: a loop the compiler turns into vector
  // shuffles.
  static_assert(std::endian::native == std::endian::little);
  for (int64_t i = 0; i < count; ++i) {
    const uint32_t p = pixels[i];
    const uint32_t rgba = (p & 0xFF00FF00u) | (p >> 16 & 0xFFu) | (p & 0xFFu) << 16;
    // Copying through memcpy lets the byte buffer start at any address; a store through a cast
    // pointer would need 4-byte alignment.
    std::memcpy(bytes + 4 * i, &rgba, 4);
  }
}

TFloatColor PackedToFloatColor(TPackedColor packed) {
  return {static_cast<float>(packed >> 16 & 0xFF) / 255.0f, static_cast<float>(packed >> 8 & 0xFF) / 255.0f,
          static_cast<float>(packed & 0xFF) / 255.0f, static_cast<float>(packed >> 24) / 255.0f};
}

float ClampUnitSingle(float x) {
  uint32_t bits;
  std::memcpy(&bits, &x, 4);
  // An exponent of all ones marks a NaN or an infinity, and both become 0, so positive infinity
  // does not give 1. Without this test a NaN would fail both comparisons and be returned as it is.
  if ((bits & 0x7F800000u) == 0x7F800000u || x <= 0) return 0;
  if (x >= 1) return 1;
  return x;
}

TFloatColor ClampFloatColor(const TFloatColor& c) {
  return {ClampUnitSingle(c.Red), ClampUnitSingle(c.Green), ClampUnitSingle(c.Blue), ClampUnitSingle(c.Alpha)};
}

namespace {

// Times 255, rounded to the nearest integer with halves to even (the default rounding mode).
uint32_t UnitToByte(float x) { return static_cast<uint32_t>(std::nearbyint(ClampUnitSingle(x) * 255.0f)); }

}  // namespace

// Undoes PackedToFloatColor exactly for every byte value, because the rounding absorbs the float
// error. Channels are clamped first, so 1.5 becomes 255, and 0.5 becomes 127.5 and then 128.
TPackedColor FloatColorToPacked(const TFloatColor& c) {
  return UnitToByte(c.Alpha) << 24 | UnitToByte(c.Red) << 16 | UnitToByte(c.Green) << 8 | UnitToByte(c.Blue);
}

// Moves each channel of the back colour towards the fore colour by the fore alpha. The back alpha
// is ignored and the result's top byte is 0. The division truncates towards zero, so a channel
// never leaves the range between its two inputs: fore 0 over back 255 at alpha 128 gives 255 - 128
// = 127.
TPackedColor BlendPackedColors(TPackedColor fore, TPackedColor back) {
  const int alpha = static_cast<int>(fore >> 24);
  uint32_t result = 0;
  for (int shift = 0; shift <= 16; shift += 8) {
    const int f = static_cast<int>(fore >> shift & 0xFF);
    const int b = static_cast<int>(back >> shift & 0xFF);
    result |= static_cast<uint32_t>(b + (f - b) * alpha / 255) << shift;
  }
  return result;
}

std::string PackedColorToText(TPackedColor color) { return std::to_string(color); }

TPackedColor TextToPackedColor(const std::string& text) {
  int64_t value = 0;
  const char* begin = text.data();
  const char* end = begin + text.size();
  // from_chars accepts a minus sign but no plus sign, so a leading plus is skipped here.
  if (begin != end && *begin == '+') ++begin;
  const auto [ptr, ec] = std::from_chars(begin, end, value);
  // Overflow of 64 bits, trailing characters and a text without digits all raise. Within range the
  // low 32 bits are kept: "-1" gives 0xFFFFFFFF and "4294967297" gives 1.
  if (ec != std::errc() || ptr != end || begin == end)
    throw EConvertError("'" + text + "' is not a valid integer value");
  return static_cast<TPackedColor>(static_cast<uint64_t>(value));
}

namespace {

struct TRgb {
  int R, G, B, Max, Min, Delta;
};

TRgb SplitRgb(TColorRef color) {
  TRgb c;
  c.R = color & 0xFF;
  c.G = color >> 8 & 0xFF;
  c.B = color >> 16 & 0xFF;
  c.Max = std::max({c.R, c.G, c.B});
  c.Min = std::min({c.R, c.G, c.B});
  c.Delta = c.Max - c.Min;
  return c;
}

// Delta must not be 0; both callers return early for greys. The largest channel picks a third of
// the circle and the smallest picks the half of it. Red 255, green 128, blue 0 gives 60 - 127 * 60
// / 255 = 31.
int IntegerHue(const TRgb& c) {
  int hue;
  if (c.Max == c.R)
    hue = c.Min == c.G ? 300 + (c.R - c.B) * 60 / c.Delta : 60 - (c.R - c.G) * 60 / c.Delta;
  else if (c.Max == c.G)
    hue = c.Min == c.B ? 60 + (c.G - c.R) * 60 / c.Delta : 180 - (c.G - c.B) * 60 / c.Delta;
  else
    hue = c.Min == c.R ? 180 + (c.B - c.G) * 60 / c.Delta : 300 - (c.B - c.R) * 60 / c.Delta;
  // Pure red comes out as 300 + 60 = 360 and must wrap, since sector 6 would be drawn as magenta
  // by SectorColor.
  return hue >= 360 ? 0 : hue;
}

TColorRef MakeColorRef(int r, int g, int b) {
  return static_cast<uint32_t>(r & 0xFF) | static_cast<uint32_t>(g & 0xFF) << 8 | static_cast<uint32_t>(b & 0xFF) << 16;
}

// The six sectors of the hue circle, shared by the HSL and HSV forms.
TColorRef SectorColor(int sector, int high, int low, int t) {
  // A packed hue can hold up to 65535, so sector 5 and everything above it share the default form.
  switch (sector) {
    case 0: return MakeColorRef(high, low + t, low);
    case 1: return MakeColorRef(high - t, high, low);
    case 2: return MakeColorRef(low, high, low + t);
    case 3: return MakeColorRef(low, high - t, high);
    case 4: return MakeColorRef(low + t, low, high);
    default: return MakeColorRef(high, low, high - t);
  }
}

}  // namespace

// Takes red in the low byte, so a packed colour must go through PackedToColor first.
TPackedHsl PackedToHsl(TColorRef color) {
  const TRgb c = SplitRgb(color);
  const int lightness = (c.Max + c.Min) >> 1;
  if (lightness == 0) return 0;
  if (c.Delta == 0) return MakePackedHsl(0, 0, lightness);
  // Neither divisor can be 0: the first has a sum of at least 2, and the second would need white,
  // which has already returned as a grey.
  const int saturation = lightness <= 127 ? c.Delta * 255 / (c.Max + c.Min) : c.Delta * 255 / (510 - c.Max - c.Min);
  return MakePackedHsl(IntegerHue(c), saturation, lightness);
}

// Integer truncation makes the round trip inexact. Pure red is stored as hue 0, saturation 255,
// lightness 127, which gives m2 = 127 * 510 / 255 = 254 and m1 = 0, so red returns as 254.
TColorRef HslToPacked(TPackedHsl hsl) {
  const uint32_t h = hsl & 0xFFFF, s = hsl >> 16 & 0xFF, l = hsl >> 24;
  const int m2 = static_cast<int>(l <= 127 ? l * (s + 255) / 255 : l + s - l * s / 255);
  if (m2 <= 0) return 0;
  const int m1 = static_cast<int>(2 * l) - m2;
  const int t = static_cast<int>(h % 60) * (m2 - m1) / 60;
  return SectorColor(static_cast<int>(h / 60), m2, m1, t);
}

TPackedHsl PackedToHsv(TColorRef color) {
  const TRgb c = SplitRgb(color);
  if (c.Max == 0) return 0;
  if (c.Delta == 0) return MakePackedHsl(0, 0, c.Max);
  return MakePackedHsl(IntegerHue(c), c.Delta * 255 / c.Max, c.Max);
}

TColorRef HsvToPacked(TPackedHsl hsv) {
  const int h = static_cast<int>(hsv & 0xFFFF), s = static_cast<int>(hsv >> 16 & 0xFF), v = static_cast<int>(hsv >> 24);
  // The chroma is the distance between the highest and lowest channel. Hue 30 with full saturation
  // and value gives t = 255 * 30 / 60 = 127, hence red 255, green 127, blue 0.
  const int chroma = v * s / 255;
  const int t = chroma * (h % 60) / 60;
  return SectorColor(h / 60, v, v - chroma, t);
}

void FloatRgbToHsl(const TFloatColor& color, TFloatHsl& hsl) {
  FloatRgbToSatLight(color, hsl.Saturation, hsl.Lightness);
  FloatRgbToHue(color, hsl.Hue);
}

void FloatRgbToSatLight(const TFloatColor& color, float& saturation, float& lightness) {
  const float mn = std::min({color.Red, color.Green, color.Blue});
  const float mx = std::max({color.Red, color.Green, color.Blue});
  lightness = (mn + mx) / 2;
  saturation = 0;
  // The negated comparison also stops on a NaN, leaving saturation at 0.
  if (!(lightness > 0)) return;
  const float d = mx - mn;
  if (!(d > 0)) return;
  if (lightness <= 0.5f) {
    saturation = d / (mx + mn);
  } else {
    const float divisor = 2 - mx - mn;
    // Channels above 1 can bring the divisor to 0 or below, as 1.5 and 0.5 do; saturation is then
    // fixed at 1.
    saturation = divisor > 0 ? d / divisor : 1;
  }
}

void FloatRgbToHue(const TFloatColor& color, float& hue) {
  const float r = color.Red, g = color.Green, b = color.Blue;
  const float mn = std::min({r, g, b});
  const float mx = std::max({r, g, b});
  hue = 0;
  if (!((mn + mx) / 2 > 0)) return;
  const float d = mx - mn;
  if (!(d > 0)) return;
  // Blue is tested first, then green, then red, so a tie for the largest channel goes to red
  // before green and green before blue. Black and grey have already left with hue 0.
  if (mx != r && mx != g) {
    hue = mn != r ? 5 - (b - r) / d : 3 + (b - g) / d;
  } else if (mx != r) {
    hue = mn != b ? 3 - (g - b) / d : 1 + (g - r) / d;
  } else if (mn != g) {
    hue = 1 - (r - g) / d;
  } else {
    hue = 5 + (r - b) / d;
    // Pure red reaches 5 + 1 = 6 here. FloatHslToRgb would read 6 as the start of the last sector,
    // magenta, so it wraps to 0.
    if (hue >= 6) hue = 0;
  }
}

void FloatHslToRgb(const TFloatHsl& hsl, TFloatColor& color) {
  const float h = hsl.Hue, s = hsl.Saturation, l = hsl.Lightness;
  const float m2 = l >= 0.5f ? l + s - l * s : l * (s + 1);
  if (!(m2 > 0)) {
    color.Red = color.Green = color.Blue = 0;
    return;
  }
  // The whole part of the hue is the sector and the fraction is the position inside it. Hue 0.5,
  // saturation 1, lightness 0.5 gives m2 = 1, m1 = 0 and t = 0.5, which is orange.
  const float k = std::trunc(h);
  const float m1 = 2 * l - m2;
  const float t = (m2 - m1) * (h - k);
  float r, g, b;
  // Sectors outside 0 to 4 (including a NaN hue) take the last form.
  switch (k >= 0 && k <= 4 ? static_cast<int>(k) : 5) {
    case 0: r = m2; g = m1 + t; b = m1; break;
    case 1: r = m2 - t; g = m2; b = m1; break;
    case 2: r = m1; g = m2; b = m1 + t; break;
    case 3: r = m1; g = m2 - t; b = m2; break;
    case 4: r = m1 + t; g = m1; b = m2; break;
    default: r = m2; g = m1; b = m2 - t; break;
  }
  color.Red = r;
  color.Green = g;
  color.Blue = b;
}

// The mode set here must stay the same until the result is taken, because adding and dividing both
// depend on it.
void InitColorAccumulator(TColorAccumulator& acc, bool straight) {
  acc = TColorAccumulator{};
  acc.Straight = straight;
}

void AddToColorAccumulator(TColorAccumulator& acc, const TFloatColor& c, double weight) {
  if (acc.Straight) {
    acc.Red += static_cast<float>(weight * c.Red);
    acc.Green += static_cast<float>(weight * c.Green);
    acc.Blue += static_cast<float>(weight * c.Blue);
  } else {
    // Weighting colour by alpha keeps transparent pixels from tinting the average: opaque red and
    // fully transparent green at equal weight give pure red at alpha 0.5.
    const double x = weight * c.Alpha;
    acc.Red += static_cast<float>(x * c.Red);
    acc.Green += static_cast<float>(x * c.Green);
    acc.Blue += static_cast<float>(x * c.Blue);
  }
  acc.Alpha += static_cast<float>(weight * c.Alpha);
  acc.Weight += weight;
}

void ColorAccumulatorResult(const TColorAccumulator& acc, TFloatColor& color) {
  color = {acc.Red, acc.Green, acc.Blue, acc.Alpha};
  // A divisor that is 0, negative or NaN leaves the sums undivided.
  if (!acc.Straight) {
    if (acc.Alpha > 0) {
      const float f = 1 / acc.Alpha;
      color.Red *= f;
      color.Green *= f;
      color.Blue *= f;
    }
    if (acc.Weight > 0) color.Alpha = static_cast<float>(acc.Alpha / acc.Weight);
  } else if (acc.Weight > 0) {
    const double f = 1 / acc.Weight;
    color.Red = static_cast<float>(color.Red * f);
    color.Green = static_cast<float>(color.Green * f);
    color.Blue = static_cast<float>(color.Blue * f);
    color.Alpha = static_cast<float>(color.Alpha * f);
  }
}

void InitArgbAccumulator(TArgbAccumulator& acc, bool straight) {
  acc = TArgbAccumulator{};
  acc.Straight = straight;
}

// The sums are 32-bit: with positive weights, opaque white overflows them once the weights total
// more than 8421504.
void AddToArgbAccumulator(TArgbAccumulator& acc, TPackedColor c, int32_t weight) {
  const int32_t alpha = static_cast<int32_t>(c >> 24);
  // Straight mode averages plain channels by weight (no caller uses it).
  const int32_t w = acc.Straight ? weight : alpha * weight / 255;
  acc.Red += static_cast<int32_t>(c >> 16 & 0xFF) * w;
  acc.Green += static_cast<int32_t>(c >> 8 & 0xFF) * w;
  acc.Blue += static_cast<int32_t>(c & 0xFF) * w;
  acc.Alpha += alpha * weight;
  acc.Weight += weight;
}

TPackedColor ArgbAccumulatorResult(const TArgbAccumulator& acc) {
  int32_t r = 0, g = 0, b = 0, a = 0;
  const int32_t colorDivisor = acc.Straight ? acc.Weight : acc.Alpha;
  if (colorDivisor > 0) {
    // Adding divided the colour weight by 255 but not the alpha sum, so the factor is restored
    // here. An opaque red of 200 and a transparent pixel, each of weight 4, sum to 800 and 1020:
    // 800 * 255 / 1020 = 200, with alpha 1020 / 8 = 127.
    const int32_t scale = acc.Straight ? 1 : 255;
    // The product is widened to 64 bits because a sum that fits 32 bits may not fit once
    // multiplied by 255.
    r = static_cast<int32_t>(int64_t{acc.Red} * scale / colorDivisor);
    g = static_cast<int32_t>(int64_t{acc.Green} * scale / colorDivisor);
    b = static_cast<int32_t>(int64_t{acc.Blue} * scale / colorDivisor);
  }
  if (acc.Weight > 0) a = acc.Alpha / acc.Weight;
  return static_cast<uint32_t>(a & 0xFF) << 24 | static_cast<uint32_t>(r & 0xFF) << 16 |
         static_cast<uint32_t>(g & 0xFF) << 8 | static_cast<uint32_t>(b & 0xFF);
}

}  // namespace zv
