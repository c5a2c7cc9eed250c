#pragma once
// The colour adjustment of a gradient's colour points: red, green and blue balance, hue, saturation
// and luminance shifts, contrast, brightness and gamma, all on integer bytes so that a result is the
// same on every machine.
#include <cstdint>
#include <string>
#include <vector>

#include "foundation/GenColor.h"

namespace zv {

class TGradient;

// Slider ranges and neutral positions.
constexpr int AdjustSliderMin = -100, AdjustSliderMax = 100;
constexpr int AdjustHueMin = -180, AdjustHueMax = 180;
constexpr int GammaPositionMin = 0, GammaPositionMax = 100, GammaPositionNeutral = 50;

struct TColorAdjustSettings {
  int Red = 0, Green = 0, Blue = 0;
  bool PreserveLuminosity = true;
  int Hue = 0, Saturation = 0, Luminance = 0;
  int Contrast = 0, Brightness = 0;
  int Gamma = GammaPositionNeutral;  // slider position; the value is GammaValue of it

  bool operator==(const TColorAdjustSettings&) const = default;
};

// A byte scaled by a slider value in -100..100: toward 0 at or below 0, toward 255 above it.
int ScaleByte(int c, int s);
// The balance that is applied: with luminosity preserved, the sliders less their mean, each
// clamped to -100..100.
void EffectiveBalance(const TColorAdjustSettings& settings, int& red, int& green, int& blue);
uint8_t ContrastByte(int c, int contrast);

// 0.1 at position 0, 1 at 50, 10 at 100.
double GammaValue(int position);
// The position of a typed gamma value, within 0..100; values of 0 or less give 0.
int GammaPosition(double gamma);

TPackedColor AdjustColor(TPackedColor color, const TColorAdjustSettings& settings);

// Which points are selected. Reading a saved state back selects point 0 when none is, so a dialog that
// reverts to the state it opened with puts its own selection back.
struct TPointSelection {
  std::vector<bool> Colors, Opacities;
};
TPointSelection SavePointSelection(const TGradient& gradient);
// Only on lists that still have as many points.
void RestorePointSelection(TGradient& gradient, const TPointSelection& selection);

// A dialog's live edit of a gradient: begun on creation with the selection of that moment, ended once
// by Finish (applied as one undo step with the caption, or restored exactly), and restored when it
// was never finished.
class TGradientEdit {
public:
  explicit TGradientEdit(TGradient& gradient);
  ~TGradientEdit();
  TGradientEdit(const TGradientEdit&) = delete;
  TGradientEdit& operator=(const TGradientEdit&) = delete;

  TGradient& Gradient() const { return FGradient; }
  bool IsOpen() const { return FOpen; }
  const TPointSelection& Selection() const { return FSelection; }
  void Finish(bool apply, const std::string& caption);

private:
  TGradient& FGradient;
  TPointSelection FSelection;
  bool FOpen = true;
};

// The gradient as saved when its edit began, with its selection, and every colour point adjusted
// (only the selected ones with selectionOnly); opacity points are never touched. One gradient
// update, closed also when an exception passes.
void ApplyColorAdjustment(TGradient& gradient, const TColorAdjustSettings& settings, bool selectionOnly,
                          const TPointSelection& selection);

}  // namespace zv
