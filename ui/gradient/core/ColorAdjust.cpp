/*
 * Computes adjusted colours and runs the live edit that dialogs make on a gradient.
 * ApplyColorAdjustment starts again from the saved gradient each time, puts the selection back and
 * sends the colour points through AdjustColor. TGradientEdit brackets those calls: it saves the
 * selection, begins the edit, and ends it by applying or cancelling.
 */
#include "ui/gradient/core/ColorAdjust.h"

#include <algorithm>
#include <cmath>

#include "engine/FracGradient.h"
#include "ui/gradient/core/GradientUpdate.h"

namespace zv {

namespace {

// ln(10) / 50 and its inverse: the slider spans two decades around 1.
constexpr double GammaStep = 0.046051702;
constexpr double GammaPositionsPerLog = 21.7147241;

uint8_t Byte(int value) { return static_cast<uint8_t>(std::clamp(value, 0, 255)); }

}  // namespace

// For c = 200, s = -50 gives 200 * 50 / 100 = 100, and s = 50 gives 255 - 55 * 50 / 100 = 228.
// With s = 0 the byte is unchanged.
int ScaleByte(int c, int s) {
  if (s <= 0) return c * (s + 100) / 100;
  return 255 - (255 - c) * (100 - s) / 100;
}

void EffectiveBalance(const TColorAdjustSettings& settings, int& red, int& green, int& blue) {
  red = settings.Red;
  green = settings.Green;
  blue = settings.Blue;
  if (!settings.PreserveLuminosity) return;
  // Red 60 with green and blue 0 has mean 20 and becomes 40, -20, -20. The clamp matters at the
  // extremes: 100, -100, -100 has mean -33, and red would reach 133.
  const int mean = (red + green + blue) / 3;
  red = std::clamp(red - mean, AdjustSliderMin, AdjustSliderMax);
  green = std::clamp(green - mean, AdjustSliderMin, AdjustSliderMax);
  blue = std::clamp(blue - mean, AdjustSliderMin, AdjustSliderMax);
}

// Above 0 the byte moves away from the middle, toward 0 or 255; otherwise it moves toward 128.
// With contrast 50, 100 becomes 50 and 200 becomes 228; with -50 they become 114 and 164.
uint8_t ContrastByte(int c, int contrast) {
  if (contrast > 0) return Byte(c <= 128 ? c * (100 - contrast) / 100 : 255 - (255 - c) * (100 - contrast) / 100);
  return Byte(c < 128 ? 128 - (128 - c) * (contrast + 100) / 100 : 128 + (c - 128) * (contrast + 100) / 100);
}

double GammaValue(int position) { return 0.1 * std::exp(position * GammaStep); }

int GammaPosition(double gamma) {
  // Written as a negation so that NaN also gives the lowest position.
  if (!(gamma > 0)) return GammaPositionMin;
  const double position = std::nearbyint(std::log(10 * gamma) * GammaPositionsPerLog);
  return static_cast<int>(std::clamp(position, double{GammaPositionMin}, double{GammaPositionMax}));
}

// The steps run in a fixed order, balance, HSL shift, contrast, brightness, gamma, and each works
// on the rounded result of the one before, so swapping them changes colours.
TPackedColor AdjustColor(TPackedColor color, const TColorAdjustSettings& settings) {
  int rgb[3] = {static_cast<int>(color >> 16 & 0xFF), static_cast<int>(color >> 8 & 0xFF),
                static_cast<int>(color & 0xFF)};
  uint32_t alpha = color >> 24;

  int balance[3];
  EffectiveBalance(settings, balance[0], balance[1], balance[2]);
  for (int i = 0; i < 3; ++i) rgb[i] = ScaleByte(rgb[i], balance[i]);

  // With all three shifts at 0 the trip through HSL is skipped, and with it the rounding of the
  // conversion.
  if (settings.Hue != 0 || settings.Saturation != 0 || settings.Luminance != 0) {
    const TPackedHsl hsl = PackedToHsl(SwapRedBlue(static_cast<uint32_t>(rgb[0] << 16 | rgb[1] << 8 | rgb[2])));
    int hue = static_cast<int>(hsl & 0xFFFF) + settings.Hue;
    // One correction is enough for a shift within -180..180: hue 300 shifted by 100 gives 400,
    // then 40.
    if (hue < 0) hue += 360;
    else if (hue > 359) hue -= 360;
    const int saturation = ScaleByte(static_cast<int>(hsl >> 16 & 0xFF), settings.Saturation);
    const int luminance = ScaleByte(static_cast<int>(hsl >> 24), settings.Luminance);
    const TPackedColor packed = PackColor(HslToPacked(MakePackedHsl(hue, saturation, luminance)), 255);
    rgb[0] = static_cast<int>(packed >> 16 & 0xFF);
    rgb[1] = static_cast<int>(packed >> 8 & 0xFF);
    rgb[2] = static_cast<int>(packed & 0xFF);
    alpha = 255;
  }

  for (int& c : rgb) c = ContrastByte(c, settings.Contrast);
  for (int& c : rgb) c = ScaleByte(c, settings.Brightness);
  if (settings.Gamma != GammaPositionNeutral) {
    const double g = GammaValue(settings.Gamma);
    for (int& c : rgb) c = static_cast<int>(std::nearbyint(255 * std::pow(c / 255.0, g)));
  }
  return alpha << 24 | uint32_t{Byte(rgb[0])} << 16 | uint32_t{Byte(rgb[1])} << 8 | Byte(rgb[2]);
}

namespace {

std::vector<bool> ListSelection(const TGradientItems& list) {
  std::vector<bool> selected(static_cast<size_t>(list.Count()));
  for (int i = 0; i < list.Count(); ++i) selected[static_cast<size_t>(i)] = list.Nodes(i)->IsSelected();
  return selected;
}

void RestoreListSelection(TGradientItems& list, const std::vector<bool>& selected) {
  if (static_cast<size_t>(list.Count()) != selected.size()) return;
  for (int i = 0; i < list.Count(); ++i)
    if (list.Nodes(i)->IsSelected() != selected[static_cast<size_t>(i)]) list.Nodes(i)->SetSelected(selected[static_cast<size_t>(i)]);
}

}  // namespace

TPointSelection SavePointSelection(const TGradient& gradient) {
  return {ListSelection(gradient.ColorNodes()), ListSelection(gradient.OpacityNodes())};
}

void RestorePointSelection(TGradient& gradient, const TPointSelection& selection) {
  InsideGradientUpdate(gradient, std::nullopt, [&] {
    RestoreListSelection(gradient.ColorNodes(), selection.Colors);
    RestoreListSelection(gradient.OpacityNodes(), selection.Opacities);
  });
}

TGradientEdit::TGradientEdit(TGradient& gradient) : FGradient(gradient), FSelection(SavePointSelection(gradient)) {
  FGradient.BeginEdit();
}

TGradientEdit::~TGradientEdit() { Finish(false, {}); }

void TGradientEdit::Finish(bool apply, const std::string& caption) {
  if (!FOpen) return;
  // Cleared before the edit ends, so that the destructor's call after an explicit Finish does
  // nothing.
  FOpen = false;
  if (apply) {
    FGradient.EndEdit(geApply, caption);
  } else {
    FGradient.EndEdit(geCancel, {});
    // Must follow the cancel, because going back to the saved state can itself change the
    // selection.
    RestorePointSelection(FGradient, FSelection);
  }
}

void ApplyColorAdjustment(TGradient& gradient, const TColorAdjustSettings& settings, bool selectionOnly,
                          const TPointSelection& selection) {
  InsideGradientUpdate(gradient, std::nullopt, [&] {
    // Reverting first keeps adjustments from piling up: moving a slider to 10 and then to 20 gives
    // the effect of 20, not of both.
    gradient.RevertToSaved();
    // Before the loop, which reads the selection to decide which points to skip.
    RestorePointSelection(gradient, selection);
    TGradientColorItems& colors = gradient.ColorNodes();
    for (int i = 0; i < colors.Count(); ++i) {
      TGradientColorNode* node = colors.ColorNodes(i);
      if (selectionOnly && !node->IsSelected()) continue;
      node->SetColor(AdjustColor(node->GetColor(), settings));
    }
  });
}

}  // namespace zv
