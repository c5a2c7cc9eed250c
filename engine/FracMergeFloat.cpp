/*
 * Blends runs of float pixels in place: results overwrite top, while the other runs are only read.
 * ApplyMode picks a mode from a table by number; a mode works channel by channel through
 * ChannelMode, in HSL through HslMode, or by copying in KeepChannel. Modes do not weigh by alpha,
 * so coverage is a separate step: BlendOver, BlendOverBy and Composite mix top's colour with
 * another run, and of these three only Composite changes alpha.
 */
#include "engine/FracMergeFloat.h"

#include <algorithm>
#include <cmath>

#include "engine/FracMerge.h"

namespace zv {

namespace {

// Each colour channel of top becomes f (s, d) of its own value s and below's value d.
template <class F>
void ChannelMode(const TFloatColor* below, TFloatColor* top, int32_t count, F f) {
  for (int32_t i = 0; i < count; ++i) {
    const TFloatColor& d = below[i];
    TFloatColor& s = top[i];
    s.Red = f(s.Red, d.Red);
    s.Green = f(s.Green, d.Green);
    s.Blue = f(s.Blue, d.Blue);
  }
}

// Top's colour becomes the HSL that f makes of top (s) and below (d).
template <class F>
void HslMode(const TFloatColor* below, TFloatColor* top, int32_t count, F f) {
  // f returns a finished HSL value before FloatHslToRgb writes to the pixel, so f still sees top's
  // old colour.
  for (int32_t i = 0; i < count; ++i) FloatHslToRgb(f(top[i], below[i]), top[i]);
}

TFloatHsl HslOf(const TFloatColor& color) {
  TFloatHsl hsl;
  FloatRgbToHsl(color, hsl);
  return hsl;
}

// 2 s d below the middle, the screen of the doubled values above it.
float Light(float a, float b, bool lower) { return lower ? 2 * a * b : 1 - 2 * (1 - a) * (1 - b); }

using TFloatModeOperation = void (*)(const TFloatColor* below, TFloatColor* top, int32_t count);

void Multiply(const TFloatColor* below, TFloatColor* top, int32_t count) {
  ChannelMode(below, top, count, [](float s, float d) { return s * d; });
}

void Screen(const TFloatColor* below, TFloatColor* top, int32_t count) {
  ChannelMode(below, top, count, [](float s, float d) { return 1 - (1 - s) * (1 - d); });
}

void Overlay(const TFloatColor* below, TFloatColor* top, int32_t count) {
  // The value below picks the branch: s 0.4 over d 0.75 gives 1 - 2 * 0.6 * 0.25 = 0.7. At d = 0.5
  // both branches give s, so there is no jump.
  ChannelMode(below, top, count, [](float s, float d) { return Light(s, d, !(d >= 0.5f)); });
}

void SoftLight(const TFloatColor* below, TFloatColor* top, int32_t count) {
  // Both branches give d at s = 0.5, so a middle grey on top changes nothing. With d = 0.4, s = 1
  // gives 0.7 and s = 0 gives 0.2.
  ChannelMode(below, top, count, [](float s, float d) { return s >= 0.5f ? 1 - (1.5f - s) * (1 - d) : d * (s + 0.5f); });
}

void HardLight(const TFloatColor* below, TFloatColor* top, int32_t count) {
  // Overlay with the test moved to top's own value: s 0.75 over d 0.4 gives 0.7, s 0.25 gives 0.2.
  ChannelMode(below, top, count, [](float s, float d) { return Light(s, d, !(s >= 0.5f)); });
}

void Darken(const TFloatColor* below, TFloatColor* top, int32_t count) {
  ChannelMode(below, top, count, [](float s, float d) { return std::min(s, d); });
}

void Lighten(const TFloatColor* below, TFloatColor* top, int32_t count) {
  ChannelMode(below, top, count, [](float s, float d) { return std::max(s, d); });
}

void Difference(const TFloatColor* below, TFloatColor* top, int32_t count) {
  ChannelMode(below, top, count, [](float s, float d) { return std::fabs(s - d); });
}

// Top's colour takes hue, saturation and lightness each from top or from below.
template <bool HueOfTop, bool SaturationOfTop, bool LightnessOfTop>
void PickHsl(const TFloatColor* below, TFloatColor* top, int32_t count) {
  HslMode(below, top, count, [](const TFloatColor& s, const TFloatColor& d) {
    const TFloatHsl hs = HslOf(s), hd = HslOf(d);
    return TFloatHsl{HueOfTop ? hs.Hue : hd.Hue, SaturationOfTop ? hs.Saturation : hd.Saturation,
                     LightnessOfTop ? hs.Lightness : hd.Lightness};
  });
}

void Addition(const TFloatColor* below, TFloatColor* top, int32_t count) {
  ChannelMode(below, top, count, [](float s, float d) { return std::min(s + d, 1.0f); });
}

void Subtraction(const TFloatColor* below, TFloatColor* top, int32_t count) {
  // Top is taken away from below, not the reverse; 0.3 below and 0.5 on top stop at 0.
  ChannelMode(below, top, count, [](float s, float d) { return std::max(d - s, 0.0f); });
}

void HslAdd(const TFloatColor* below, TFloatColor* top, int32_t count) {
  HslMode(below, top, count, [](const TFloatColor& s, const TFloatColor& d) {
    const TFloatHsl hs = HslOf(s), hd = HslOf(d);
    TFloatHsl hsl;
    hsl.Hue = hd.Hue + hs.Hue;
    // Hue runs round a circle of length 6, so one subtraction is enough while both hues are below
    // 6: 4.5 + 3 becomes 1.5.
    if (hsl.Hue >= 6) hsl.Hue -= 6;
    // A value of 0.5 on top is neutral, so top can lower as well as raise: 0.6 + 0.5 gives 0.6,
    // while 0.8 + 0.9 is cut from 1.2 to 1.
    hsl.Saturation = std::clamp(hd.Saturation + hs.Saturation - 0.5f, 0.0f, 1.0f);
    hsl.Lightness = std::clamp(hd.Lightness + hs.Lightness - 0.5f, 0.0f, 1.0f);
    return hsl;
  });
}

template <float TFloatColor::*Kept>
void KeepChannel(const TFloatColor* below, TFloatColor* top, int32_t count) {
  for (int32_t i = 0; i < count; ++i) {
    // Saved first, because the copies from below overwrite all three colour channels, this one
    // included.
    const float kept = top[i].*Kept;
    top[i].Red = below[i].Red;
    top[i].Green = below[i].Green;
    top[i].Blue = below[i].Blue;
    top[i].*Kept = kept;
  }
}

constexpr TFloatModeOperation PickHue = PickHsl<true, false, false>;
constexpr TFloatModeOperation PickSaturation = PickHsl<false, true, false>;
constexpr TFloatModeOperation PickColor = PickHsl<true, true, false>;
constexpr TFloatModeOperation PickLuminance = PickHsl<false, false, true>;

// Indexed by the merge-mode value; pass-through and normal do nothing.
constexpr TFloatModeOperation FloatModeOperations[MergeModeCount] = {
    nullptr,   nullptr,    Multiply, Screen,    Overlay,  SoftLight,   HardLight,
    Darken,    Lighten,    Difference, PickHue, PickSaturation, PickColor, PickLuminance,
    Addition,  Subtraction, HslAdd,  KeepChannel<&TFloatColor::Red>, KeepChannel<&TFloatColor::Green>,
    KeepChannel<&TFloatColor::Blue>};

inline float Unit(uint8_t value) { return static_cast<float>(value) / 255; }

}  // namespace

void MultiplyAlpha(TFloatColor* top, const TFloatColor* mask, int32_t count) {
  for (int32_t i = 0; i < count; ++i) top[i].Alpha *= mask[i].Alpha;
}

void BlendOver(const TFloatColor* below, TFloatColor* top, int32_t count) {
  for (int32_t i = 0; i < count; ++i) {
    TFloatColor& s = top[i];
    const TFloatColor& d = below[i];
    // Top's colour is not premultiplied, so it is weighed here: at alpha 0.25, 0.8 over 0.4 gives
    // 0.2 + 0.3 = 0.5.
    const float a = s.Alpha, rest = 1 - a;
    s.Red = s.Red * a + rest * d.Red;
    s.Green = s.Green * a + rest * d.Green;
    s.Blue = s.Blue * a + rest * d.Blue;
  }
}

void BlendOverBy(const TFloatColor* original, TFloatColor* top, const TFloatColor* weight, int32_t count) {
  for (int32_t i = 0; i < count; ++i) {
    TFloatColor& s = top[i];
    const TFloatColor& o = original[i];
    // The alpha of weight decides, not top's own: 1 keeps top, 0 brings the original colour back.
    const float w = weight[i].Alpha, rest = 1 - w;
    s.Red = s.Red * w + rest * o.Red;
    s.Green = s.Green * w + rest * o.Green;
    s.Blue = s.Blue * w + rest * o.Blue;
  }
}

void Composite(const TFloatColor* below, TFloatColor* top, int32_t count) {
  for (int32_t i = 0; i < count; ++i) {
    TFloatColor& s = top[i];
    const TFloatColor& d = below[i];
    // The union of both coverages: 0.5 over 0.5 gives 0.75, and top's share of the colour is then
    // 0.5 / 0.75, about 0.67.
    const float a = d.Alpha + s.Alpha - d.Alpha * s.Alpha;
    // When both alphas are 0, w becomes 0 instead of 0 / 0, and below's colour is taken.
    const float w = a > 0 ? s.Alpha / a : 0, rest = 1 - w;
    s.Red = s.Red * w + rest * d.Red;
    s.Green = s.Green * w + rest * d.Green;
    s.Blue = s.Blue * w + rest * d.Blue;
    s.Alpha = a;
  }
}

void ScaleAlpha(TFloatColor* top, uint8_t value, int32_t count) {
  const float f = Unit(value);
  for (int32_t i = 0; i < count; ++i) top[i].Alpha *= f;
}

void Mix(const TFloatColor* below, TFloatColor* top, uint8_t value, int32_t count) {
  const float f = Unit(value), rest = 1 - f;
  for (int32_t i = 0; i < count; ++i) {
    TFloatColor& s = top[i];
    const TFloatColor& d = below[i];
    s.Red = f * s.Red + rest * d.Red;
    s.Green = f * s.Green + rest * d.Green;
    s.Blue = f * s.Blue + rest * d.Blue;
  }
}

void MaskToGrey(TFloatColor* top, int32_t count) {
  for (int32_t i = 0; i < count; ++i) top[i] = {top[i].Alpha, top[i].Alpha, top[i].Alpha, 1};
}

void FillBackground(TFloatColor* top, int32_t x, bool small, int32_t count, int32_t row) {
  // The pattern depends on x + i, not on i alone, so runs that start at different columns of a row
  // join without a seam.
  for (int32_t i = 0; i < count; ++i)
    top[i] = IsCheckerGrey(x + i, small, row) ? TFloatColor{0.75f, 0.75f, 0.75f, 0} : TFloatColor{1, 1, 1, 0};
}

void ApplyMode(const TFloatColor* below, TFloatColor* top, int32_t mode, int32_t count) {
  // The range tests must come before the table lookup they guard. An unknown mode leaves top
  // unchanged, just as the null entries do.
  if (mode < 0 || mode >= MergeModeCount || !FloatModeOperations[mode]) return;
  FloatModeOperations[mode](below, top, count);
}

void FillAlpha(TFloatColor* top, uint8_t value, int32_t count) {
  const float f = Unit(value);
  for (int32_t i = 0; i < count; ++i) top[i].Alpha = f;
}

void Fill(TFloatColor* top, TPackedColor color, int32_t count) { std::fill_n(top, count, PackedToFloatColor(color)); }

}  // namespace zv
