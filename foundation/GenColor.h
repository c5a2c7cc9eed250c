#pragma once
// The packed 32-bit colour and the float colour, their conversions, integer and float HSL and
// HSV, the colour accumulators, blending, and the text form of a colour.
#include <cstdint>
#include <string>

namespace zv {

// Bytes blue, green, red, alpha in memory: 0xAARRGGBB as a number. Alpha 255 is opaque.
using TPackedColor = uint32_t;
// Windows colour value order: red in bits 0-7, green 8-15, blue 16-23, top byte 0.
using TColorRef = uint32_t;
// Hue 0..359 in bits 0-15, saturation in 16-23, lightness (or value) in 24-31.
using TPackedHsl = uint32_t;

struct TFloatColor {
  float Red = 0, Green = 0, Blue = 0, Alpha = 0;
};

struct TFloatHsl {
  float Hue = 0;  // sixths of the circle, 0 to below 6
  float Saturation = 0;
  float Lightness = 0;
};

struct TColorAccumulator {
  float Red = 0, Green = 0, Blue = 0, Alpha = 0;
  double Weight = 0;
  bool Straight = false;
};

struct TArgbAccumulator {
  int32_t Red = 0, Green = 0, Blue = 0, Alpha = 0, Weight = 0;
  bool Straight = false;
};

TPackedColor PackColor(TColorRef color, uint8_t alpha);
TColorRef PackedToColor(TPackedColor packed);
uint32_t SwapRedBlue(uint32_t value);
TPackedColor PackGray(uint8_t level, uint8_t alpha);
inline uint8_t PackedAlpha(TPackedColor packed) { return static_cast<uint8_t>(packed >> 24); }
void PackedToRgbBytes(TPackedColor packed, uint8_t bytes[3]);
// count pixels as bytes red, green, blue, alpha (the order of PNG and most image files).
void PackedToRgbaBytes(const TPackedColor* pixels, uint8_t* bytes, int64_t count);
inline bool SamePackedColor(TPackedColor a, TPackedColor b) { return a == b; }
TFloatColor PackedToFloatColor(TPackedColor packed);
TPackedColor FloatColorToPacked(const TFloatColor& color);
float ClampUnitSingle(float x);
TFloatColor ClampFloatColor(const TFloatColor& color);
TPackedColor BlendPackedColors(TPackedColor fore, TPackedColor back);

// Unsigned decimal; the reader takes any 64-bit decimal and keeps its low 32 bits, and raises
// EConvertError for a text that is no number.
std::string PackedColorToText(TPackedColor color);
TPackedColor TextToPackedColor(const std::string& text);

// Integer HSL and HSV on Windows colour values.
TPackedHsl PackedToHsl(TColorRef color);
TColorRef HslToPacked(TPackedHsl hsl);
TPackedHsl PackedToHsv(TColorRef color);
TColorRef HsvToPacked(TPackedHsl hsv);
inline TPackedHsl MakePackedHsl(int hue, int saturation, int lightness) {
  return static_cast<uint32_t>(hue & 0xFFFF) | static_cast<uint32_t>(saturation & 0xFF) << 16 |
         static_cast<uint32_t>(lightness & 0xFF) << 24;
}

// Float HSL on red, green and blue; alpha is never touched.
void FloatRgbToHsl(const TFloatColor& color, TFloatHsl& hsl);
void FloatRgbToSatLight(const TFloatColor& color, float& saturation, float& lightness);
void FloatRgbToHue(const TFloatColor& color, float& hue);
void FloatHslToRgb(const TFloatHsl& hsl, TFloatColor& color);

void InitColorAccumulator(TColorAccumulator& acc, bool straight);
void AddToColorAccumulator(TColorAccumulator& acc, const TFloatColor& color, double weight);
void ColorAccumulatorResult(const TColorAccumulator& acc, TFloatColor& color);
void InitArgbAccumulator(TArgbAccumulator& acc, bool straight);
void AddToArgbAccumulator(TArgbAccumulator& acc, TPackedColor color, int32_t weight);
TPackedColor ArgbAccumulatorResult(const TArgbAccumulator& acc);

}  // namespace zv
