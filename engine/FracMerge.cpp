/*
 * Works on runs of packed 8-bit pixels, changing the top run in place from a second run, a mask or
 * a single value. The products it needs come from shared tables that are built at the first call
 * and then only read. ApplyMode picks a merge mode by number; the modes change colour alone,
 * channel by channel, through HSL, or by keeping one channel. Coverage is left to the alpha
 * operations and blends, so a caller applies the mode first and blends afterwards.
 */
#include "engine/FracMerge.h"

#include <algorithm>

namespace zv {

namespace {

TMergeTables BuildTables() {
  TMergeTables tables;
  // Adding 127 rounds to the nearest value; there are no ties because 255 is odd. A factor of 255
  // returns the other factor exactly, so two products whose weights add up to 255 never sum above
  // 255. 128 x 128 gives 64.
  for (int a = 0; a < 256; ++a)
    for (int b = 0; b < 256; ++b) tables.Product[a][b] = static_cast<uint8_t>((a * b + 127) / 255);
  // c / (n + c - n c / 255) x 255 = c x 65025 / (255 n + 255 c - n c), rounded with halves to even.
  for (int n = 0; n < 256; ++n) {
    // With both alphas 0 the formula below would divide by zero; from c = 1 on its denominator is
    // at least 255.
    tables.Union[n][0] = 0;
    for (int c = 1; c < 256; ++c) {
      // For n = c = 128 this is 8323200 / 48896, quotient 170 with remainder 10880, so the entry
      // stays 170.
      const int numerator = c * 65025;
      const int denominator = 255 * n + 255 * c - n * c;
      int quotient = numerator / denominator;
      const int twice = 2 * (numerator % denominator);
      if (twice > denominator || (twice == denominator && (quotient & 1))) ++quotient;
      tables.Union[n][c] = static_cast<uint8_t>(quotient);
    }
  }
  // Hsl8ToRgb indexes both tables with hues up to 359, and Div60 also with a channel span of at
  // most 254 times a remainder of at most 59, which is 14986.
  for (int i = 0; i < 512; ++i) tables.Mod60[i] = static_cast<uint8_t>(i % 60);
  for (int i = 0; i < 16384; ++i) tables.Div60[i] = static_cast<uint16_t>(i / 60);
  return tables;
}

inline uint32_t Blue(TPackedColor c) { return c & 0xFF; }
inline uint32_t Green(TPackedColor c) { return c >> 8 & 0xFF; }
inline uint32_t Red(TPackedColor c) { return c >> 16 & 0xFF; }
inline uint32_t Alpha(TPackedColor c) { return c >> 24; }
// Nothing is masked here: each argument must be within 0..255, or its high bits would spill into
// the next channel.
inline TPackedColor Pack(uint32_t blue, uint32_t green, uint32_t red, uint32_t alpha) {
  return blue | green << 8 | red << 16 | alpha << 24;
}
inline TPackedColor WithAlpha(TPackedColor c, uint32_t alpha) { return (c & 0x00FFFFFF) | alpha << 24; }

// Each colour channel of top becomes f (s, d) of its own value s and below's value d.
template <class F>
void ChannelMode(const TPackedColor* below, TPackedColor* top, int32_t count, F f) {
  for (int32_t i = 0; i < count; ++i) {
    const TPackedColor d = below[i], s = top[i];
    top[i] = Pack(f(Blue(s), Blue(d)), f(Green(s), Green(d)), f(Red(s), Red(d)), Alpha(s));
  }
}

// Top's colour becomes the HSL that f makes of the HSL of top (s) and below (d).
template <class F>
void HslMode(const TPackedColor* below, TPackedColor* top, int32_t count, F f) {
  for (int32_t i = 0; i < count; ++i) {
    const TPackedColor d = below[i], s = top[i];
    const THsl8 hs = RgbToHsl8(Red(s), Green(s), Blue(s));
    const THsl8 hd = RgbToHsl8(Red(d), Green(d), Blue(d));
    top[i] = Hsl8ToRgb(f(hs, hd), static_cast<uint8_t>(Alpha(s)));
  }
}

// Top keeps the channel at the given shift and takes the others from below.
template <int Shift>
void KeepChannel(const TPackedColor* below, TPackedColor* top, int32_t count) {
  // Alpha is kept along with the chosen channel: shift 16 is red, 8 green and 0 blue.
  constexpr TPackedColor kept = 0xFF000000u | 0xFFu << Shift;
  for (int32_t i = 0; i < count; ++i) top[i] = (top[i] & kept) | (below[i] & ~kept);
}

using TModeOperation = void (*)(const TPackedColor* below, TPackedColor* top, int32_t count);

void Multiply(const TPackedColor* below, TPackedColor* top, int32_t count) {
  const auto& p = MergeTables().Product;
  ChannelMode(below, top, count, [&](uint32_t s, uint32_t d) { return p[s][d]; });
}

void Screen(const TPackedColor* below, TPackedColor* top, int32_t count) {
  const auto& p = MergeTables().Product;
  // Never darker than either value: 128 on 128 gives 255 - 63 = 192.
  ChannelMode(below, top, count, [&](uint32_t s, uint32_t d) { return 255 - p[255 - s][255 - d]; });
}

void Overlay(const TPackedColor* below, TPackedColor* top, int32_t count) {
  const auto& p = MergeTables().Product;
  ChannelMode(below, top, count, [&](uint32_t s, uint32_t d) {
    // Below's value picks the half, which keeps the doubled index at 254 or less. With s = 128, d
    // = 64 gives p[128][128] = 64 and d = 192 gives 255 - p[126][127] = 192.
    return d < 128 ? p[2 * d][s] : 255 - p[2 * (255 - d)][255 - s];
  });
}

void SoftLight(const TPackedColor* below, TPackedColor* top, int32_t count) {
  const auto& p = MergeTables().Product;
  ChannelMode(below, top, count, [&](uint32_t s, uint32_t d) {
    // Top moves below's value between about half and halfway to white; both index forms stay
    // within 127..254. For d = 200, s = 0 gives 100, s = 127 gives 199 and s = 255 gives 228.
    return s < 128 ? p[d][s + 127] : 255 - p[255 - d][382 - s];
  });
}

void HardLight(const TPackedColor* below, TPackedColor* top, int32_t count) {
  const auto& p = MergeTables().Product;
  ChannelMode(below, top, count, [&](uint32_t s, uint32_t d) {
    // The same curve as Overlay with the roles exchanged: here top's own value picks the half.
    return s < 128 ? p[2 * s][d] : 255 - p[2 * (255 - s)][255 - d];
  });
}

void Darken(const TPackedColor* below, TPackedColor* top, int32_t count) {
  ChannelMode(below, top, count, [](uint32_t s, uint32_t d) { return std::min(s, d); });
}

void Lighten(const TPackedColor* below, TPackedColor* top, int32_t count) {
  ChannelMode(below, top, count, [](uint32_t s, uint32_t d) { return std::max(s, d); });
}

void Difference(const TPackedColor* below, TPackedColor* top, int32_t count) {
  ChannelMode(below, top, count, [](uint32_t s, uint32_t d) { return s > d ? s - d : d - s; });
}

void Hue(const TPackedColor* below, TPackedColor* top, int32_t count) {
  HslMode(below, top, count, [](const THsl8& s, const THsl8& d) { return THsl8{s.Hue, d.Saturation, d.Lightness}; });
}

void Saturation(const TPackedColor* below, TPackedColor* top, int32_t count) {
  HslMode(below, top, count, [](const THsl8& s, const THsl8& d) { return THsl8{d.Hue, s.Saturation, d.Lightness}; });
}

void Color(const TPackedColor* below, TPackedColor* top, int32_t count) {
  HslMode(below, top, count, [](const THsl8& s, const THsl8& d) { return THsl8{s.Hue, s.Saturation, d.Lightness}; });
}

void Luminance(const TPackedColor* below, TPackedColor* top, int32_t count) {
  HslMode(below, top, count, [](const THsl8& s, const THsl8& d) { return THsl8{d.Hue, d.Saturation, s.Lightness}; });
}

void Addition(const TPackedColor* below, TPackedColor* top, int32_t count) {
  ChannelMode(below, top, count, [](uint32_t s, uint32_t d) { return std::min(s + d, 255u); });
}

void Subtraction(const TPackedColor* below, TPackedColor* top, int32_t count) {
  ChannelMode(below, top, count, [](uint32_t s, uint32_t d) { return d > s ? d - s : 0u; });
}

void HslAdd(const TPackedColor* below, TPackedColor* top, int32_t count) {
  HslMode(below, top, count, [](const THsl8& s, const THsl8& d) {
    // The hues add up around the circle, 300 + 100 giving 40. A 128 in top means no change to
    // saturation or lightness: 200 below with 100 on top gives 172.
    return THsl8{(d.Hue + s.Hue) % 360, std::clamp(d.Saturation + s.Saturation - 128, 0, 255),
                 std::clamp(d.Lightness + s.Lightness - 128, 0, 255)};
  });
}

// Indexed by the merge-mode value; pass-through and normal do nothing.
constexpr TModeOperation ModeOperations[MergeModeCount] = {
    nullptr,   nullptr, Multiply, Screen, Overlay,   SoftLight,  HardLight, Darken,      Lighten, Difference,
    Hue,       Saturation, Color, Luminance, Addition, Subtraction, HslAdd, KeepChannel<16>, KeepChannel<8>,
    KeepChannel<0>};

}  // namespace

const TMergeTables& MergeTables() {
  static const TMergeTables tables = BuildTables();
  return tables;
}

THsl8 RgbToHsl8(int32_t r, int32_t g, int32_t b) {
  const int32_t mn = std::min({r, g, b});
  const int32_t mx = std::max({r, g, b});
  THsl8 hsl;
  hsl.Lightness = (mn + mx) / 2;
  const int32_t diff = mx - mn;
  // A grey, white among them, has neither hue nor saturation; nothing is divided by zero.
  if (hsl.Lightness == 0 || diff == 0) return hsl;
  // Both divisors are at least as large as diff, so the result stays within 0..255; the early
  // return has ruled out white, where the first would be 0.
  hsl.Saturation = hsl.Lightness >= 128 ? diff * 255 / (510 - mx - mn) : diff * 255 / (mx + mn);
  if (mx == r) {
    if (mn == g) {
      // Each branch places the middle channel within one 60-degree sector. Here blue lies between
      // green and red, so the hue runs from 300 to 360, reached when blue equals green and folded
      // back to 0.
      hsl.Hue = (r - b) * 60 / diff + 300;
      if (hsl.Hue >= 360) hsl.Hue = 0;
    } else {
      hsl.Hue = 60 - (r - g) * 60 / diff;
    }
  } else if (mx == g) {
    hsl.Hue = mn == b ? (g - r) * 60 / diff + 60 : 180 - (g - b) * 60 / diff;
  } else {
    hsl.Hue = mn == r ? (b - g) * 60 / diff + 180 : 300 - (b - r) * 60 / diff;
  }
  return hsl;
}

TPackedColor Hsl8ToRgb(const THsl8& hsl, uint8_t alpha) {
  const TMergeTables& t = MergeTables();
  const int32_t l = hsl.Lightness, s = hsl.Saturation;
  // m2 becomes the largest channel and m1 the smallest, equally far from the lightness. Hue 31,
  // saturation 255 and lightness 127 give m2 = 254, m1 = 0 and step = 254 x 31 / 60 = 131, hence
  // red 254, green 131, blue 0.
  const int32_t m2 = l >= 128 ? l + s - t.Product[l][s] : l * (s + 255) / 255;
  if (m2 <= 0) return Pack(0, 0, 0, alpha);
  const int32_t m1 = 2 * l - m2;
  const int32_t step = t.Div60[(m2 - m1) * t.Mod60[hsl.Hue]];
  const uint32_t up = static_cast<uint32_t>(m1 + step), down = static_cast<uint32_t>(m2 - step);
  const uint32_t hi = static_cast<uint32_t>(m2), lo = static_cast<uint32_t>(m1);
  // In each sixth of the circle one channel is at m2, one at m1 and one moves: up rises from m1
  // and down falls from m2 as the hue grows.
  switch (t.Div60[hsl.Hue]) {
    case 0: return Pack(lo, up, hi, alpha);
    case 1: return Pack(lo, hi, down, alpha);
    case 2: return Pack(up, hi, lo, alpha);
    case 3: return Pack(hi, down, lo, alpha);
    case 4: return Pack(hi, lo, up, alpha);
    default: return Pack(down, lo, hi, alpha);
  }
}

void MultiplyAlpha(TPackedColor* top, const TPackedColor* mask, int32_t count) {
  const auto& p = MergeTables().Product;
  for (int32_t i = 0; i < count; ++i) top[i] = WithAlpha(top[i], p[Alpha(mask[i])][Alpha(top[i])]);
}

void BlendOver(const TPackedColor* below, TPackedColor* top, int32_t count) {
  const auto& p = MergeTables().Product;
  for (int32_t i = 0; i < count; ++i) {
    const TPackedColor d = below[i], s = top[i];
    const uint32_t a = Alpha(s), rest = 255 - a;
    // Below is treated as opaque and its alpha is not read. Top's alpha stays in the result, so a
    // caller that needs an opaque row has to set it afterwards.
    top[i] = Pack(p[rest][Blue(d)] + p[a][Blue(s)], p[rest][Green(d)] + p[a][Green(s)],
                  p[rest][Red(d)] + p[a][Red(s)], a);
  }
}

void BlendOverBy(const TPackedColor* original, TPackedColor* top, const TPackedColor* weight, int32_t count) {
  const auto& p = MergeTables().Product;
  for (int32_t i = 0; i < count; ++i) {
    const TPackedColor o = original[i], s = top[i];
    const uint32_t w = Alpha(weight[i]), rest = 255 - w;
    top[i] = Pack(p[rest][Blue(o)] + p[w][Blue(s)], p[rest][Green(o)] + p[w][Green(s)],
                  p[rest][Red(o)] + p[w][Red(s)], Alpha(s));
  }
}

void Composite(const TPackedColor* below, TPackedColor* top, int32_t count) {
  const TMergeTables& t = MergeTables();
  const auto& p = t.Product;
  for (int32_t i = 0; i < count; ++i) {
    const TPackedColor d = below[i], s = top[i];
    const uint32_t da = Alpha(d), sa = Alpha(s);
    // The colours are not premultiplied, so top is weighted by its share of the union: two alphas
    // of 128 give w = 170 and a resulting alpha of 192. Where both are 0, below's colour stays.
    const uint32_t w = t.Union[da][sa], rest = 255 - w;
    top[i] = Pack(p[w][Blue(s)] + p[rest][Blue(d)], p[w][Green(s)] + p[rest][Green(d)],
                  p[w][Red(s)] + p[rest][Red(d)], da + sa - p[da][sa]);
  }
}

void ScaleAlpha(TPackedColor* top, uint8_t value, int32_t count) {
  const uint8_t* scale = MergeTables().Product[value];
  for (int32_t i = 0; i < count; ++i) top[i] = WithAlpha(top[i], scale[Alpha(top[i])]);
}

void Mix(const TPackedColor* below, TPackedColor* top, uint8_t value, int32_t count) {
  const auto& p = MergeTables().Product;
  const uint8_t* keep = p[value];
  const uint8_t* under = p[255 - value];
  for (int32_t i = 0; i < count; ++i) {
    const TPackedColor d = below[i], s = top[i];
    top[i] = Pack(under[Blue(d)] + keep[Blue(s)], under[Green(d)] + keep[Green(s)], under[Red(d)] + keep[Red(s)],
                  Alpha(s));
  }
}

void MaskToGrey(TPackedColor* top, int32_t count) {
  for (int32_t i = 0; i < count; ++i) {
    const uint32_t a = Alpha(top[i]);
    top[i] = Pack(a, a, a, 255);
  }
}

void FillBackground(TPackedColor* top, int32_t x, bool small, int32_t count, int32_t row) {
  // The pattern depends on the absolute column, so runs that start at different x join without a
  // seam.
  for (int32_t i = 0; i < count; ++i) top[i] = IsCheckerGrey(x + i, small, row) ? 0x00C0C0C0u : 0x00FFFFFFu;
}

void ApplyMode(const TPackedColor* below, TPackedColor* top, int32_t mode, int32_t count) {
  // The range test must come first, since mode indexes the table.
  if (mode < 0 || mode >= MergeModeCount || !ModeOperations[mode]) return;
  ModeOperations[mode](below, top, count);
}

void FillAlpha(TPackedColor* top, uint8_t value, int32_t count) {
  for (int32_t i = 0; i < count; ++i) top[i] = WithAlpha(top[i], value);
}

void Fill(TPackedColor* top, TPackedColor color, int32_t count) { std::fill_n(top, count, color); }

}  // namespace zv
