/*
 * Draws new positions, colours and opacities for a gradient's points and applies them as one
 * gradient update. A generation takes one of two paths: when everything the active lists can hold
 * is to be drawn, the list is cleared and built again with a drawn count; otherwise the saved
 * gradient comes back first and its points are respaced and recoloured. Both paths share NextGap
 * and RandomPointColor, so spacing and colour follow the same rules. The numbers are drawn in call
 * order, so a draw added or moved changes what a given seed yields.
 */
#include "ui/gradient/core/Randomizer.h"

#include <algorithm>
#include <vector>

#include "engine/FracGradient.h"
#include "foundation/GenRandom.h"
#include "ui/gradient/core/GradientUpdate.h"
#include "ui/gradient/core/ColorAdjust.h"

namespace zv {

// Max gives way, so Min <= Max still holds: 4..10 with SetMin(12) becomes 12..12. A valid pair can
// be set in either order; from 4..10, a minimum of 20 and a maximum of 30 end as 20..30 whichever
// comes first.
void TRandomRange::SetMin(int value) {
  if (value == Min) return;
  Min = value;
  if (Max < Min) Max = Min;
}

void TRandomRange::SetMax(int value) {
  if (value == Max) return;
  Max = value;
  if (Min > Max) Min = Max;
}

// The + 1 lets Max itself come up: 4..10 asks RandInt for one of 7 values.
int TRandomRange::Draw() const { return Min + RandInt(Max - Min + 1); }

bool SetRandomizeSetting(TRandomizeSettings& s, const std::string& key, int value) {
  const struct {
    const char* Key;
    bool* Flag;
  } flags[] = {{"Position", &s.Position}, {"SpaceRandomly", &s.SpaceRandomly}, {"Color", &s.Color},
               {"Hue", &s.Hue},           {"Saturation", &s.Saturation},       {"Luminance", &s.Luminance},
               {"Opacity", &s.Opacity}};
  for (const auto& flag : flags)
    if (key == flag.Key) {
      if (value != 0 && value != 1) return false;
      *flag.Flag = value != 0;
      return true;
    }
  const struct {
    const char* Name;
    TRandomRange* Range;
    int Lowest, Highest;
  } ranges[] = {{"Count", &s.Count, RandomizeCountMin, RandomizeCountMax}, {"Hue", &s.HueRange, 0, RandomizeHueMax},
                {"Sat", &s.SatRange, 0, RandomizeByteMax},                 {"EvenLum", &s.EvenLum, 0, RandomizeByteMax},
                {"OddLum", &s.OddLum, 0, RandomizeByteMax},                {"Opac", &s.OpacRange, 0, RandomizeByteMax}};
  for (const auto& range : ranges) {
    // "MinHue" and "MaxHue" are range limits, while plain "Hue" was already taken as a flag above.
    // A value outside the limits is refused before the range is touched.
    const bool min = key == std::string("Min") + range.Name, max = key == std::string("Max") + range.Name;
    if (!min && !max) continue;
    if (value < range.Lowest || value > range.Highest) return false;
    if (min) range.Range->SetMin(value);
    else range.Range->SetMax(value);
    return true;
  }
  return false;
}

namespace {

bool ColorListActive(const TGradient& gradient) { return gradient.ColorNodes().IsActive(); }
bool OpacityListActive(const TGradient& gradient) { return gradient.OpacityNodes().IsActive(); }

// The list the randomizer works on: the colour list when it is active, else the opacity list.
TGradientItems& ActiveList(TGradient& gradient) {
  if (ColorListActive(gradient)) return gradient.ColorNodes();
  return gradient.OpacityNodes();
}

// The next gap of the spacing: an even share of what remains, or a random gap around it.
int32_t NextGap(const TRandomizeSettings& settings, int32_t& remaining, int pointsLeft) {
  // With 400 remaining and 5 points left the even gap is 80; spaced randomly it is 40..119, and
  // later calls share out the difference. The callers count the stretch behind the last point as a
  // share too, so five even points stand at 0, 80, 160, 240 and 320.
  int32_t gap = remaining / pointsLeft;
  if (settings.SpaceRandomly) gap = RandInt(gap) + gap / 2;
  gap = std::max(gap, 1);
  remaining -= gap;
  return gap;
}

void RebuildPoints(TGradient& gradient, const TRandomizeSettings& settings) {
  TAnimationSuspension suspension(gradient.GetController());
  const int count = std::max(settings.Count.Draw(), 1);
  TGradientItems& list = ActiveList(gradient);
  list.Clear();
  list.Insert(0);
  int32_t remaining = GradientPositionCount;
  for (int i = 0; i + 1 < count; ++i) {
    const int32_t gap = NextGap(settings, remaining, count - i);
    // Point i is the one inserted last: ties at 399 go behind it.
    list.Insert(std::min(list.Nodes(i)->Position() + gap, GradientPositionCount - 1));
  }
  const bool colors = ColorListActive(gradient), opacities = OpacityListActive(gradient);
  for (int i = 0; i < list.Count(); ++i) {
    // Points count from one here, so index 0 draws from OddLum, while RecolorPoints starts with
    // EvenLum. The black base does not show through, since a full rebuild of an active colour list
    // draws all three components.
    if (colors) gradient.ColorNodes().ColorNodes(i)->SetColor(RandomPointColor(settings, 0xFF000000u, (i + 1) % 2 != 0));
    if (opacities) gradient.OpacityNodes().OpacityNodes(i)->SetOpacity(settings.OpacRange.Draw());
  }
}

void RespacePoints(TGradient& gradient, const TRandomizeSettings& settings) {
  TGradientItems& list = ActiveList(gradient);
  if (!settings.Position || list.Count() == 0) return;
  std::vector<int32_t> positions(static_cast<size_t>(list.Count()));
  SpacePositions(settings, list.Count(), positions.data());
  list.SetNodePositions(positions);
}

void RecolorPoints(TGradient& gradient, const TRandomizeSettings& settings) {
  if (ColorListActive(gradient)) {
    TGradientColorItems& colors = gradient.ColorNodes();
    for (int i = 0; i < colors.Count(); ++i) {
      TGradientColorNode* node = colors.ColorNodes(i);
      node->SetColor(RandomPointColor(settings, node->GetColor(), i % 2 != 0));
    }
  }
  // Opacities change only when Color is on as well as Opacity.
  if (OpacityListActive(gradient) && settings.Color && settings.Opacity) {
    TGradientOpacityItems& opacities = gradient.OpacityNodes();
    for (int i = 0; i < opacities.Count(); ++i) opacities.OpacityNodes(i)->SetOpacity(settings.OpacRange.Draw());
  }
}

}  // namespace

// Settings of an inactive list do not count: with just the opacity list active, Hue may be off and
// the list is still rebuilt.
bool IsFullRebuild(const TRandomizeSettings& settings, const TGradient& gradient) {
  if (!settings.Position || !settings.Color) return false;
  if (ColorListActive(gradient) && !(settings.Hue && settings.Saturation && settings.Luminance)) return false;
  if (OpacityListActive(gradient) && !settings.Opacity) return false;
  return true;
}

TPackedColor RandomPointColor(const TRandomizeSettings& settings, TPackedColor color, bool odd) {
  if (!settings.Color) return color;
  // Hue takes the low 16 bits because it runs to 359; saturation and luminance have a byte each
  // above it. Components that are not checked go back in as read here.
  const TPackedHsl hsl = PackedToHsl(SwapRedBlue(color));
  int hue = static_cast<int>(hsl & 0xFFFF), saturation = static_cast<int>(hsl >> 16 & 0xFF),
      luminance = static_cast<int>(hsl >> 24);
  if (settings.Hue) hue = settings.HueRange.Draw();
  if (settings.Saturation) saturation = settings.SatRange.Draw();
  if (settings.Luminance) luminance = (odd ? settings.OddLum : settings.EvenLum).Draw();
  return PackColor(HslToPacked(MakePackedHsl(hue, saturation, luminance)), 255);
}

void SpacePositions(const TRandomizeSettings& settings, int count, int32_t* positions) {
  if (count <= 0) return;
  positions[0] = 0;
  int32_t remaining = GradientPositionCount;
  // The share count runs from count down to 2, as in RebuildPoints, so both paths space alike.
  for (int b = 1; b < count; ++b) positions[b] = positions[b - 1] + NextGap(settings, remaining, count - b + 1);
}

void GenerateRandomGradient(TGradient& gradient, const TRandomizeSettings& settings,
                            const TPointSelection& selection) {
  InsideGradientUpdate(gradient, std::nullopt, [&] {
    if (IsFullRebuild(settings, gradient)) {
      RebuildPoints(gradient, settings);
    } else {
      // Going back first keeps generations from piling up: what is not randomized has its saved
      // value, not one left by the run before.
      gradient.RevertToSaved();
      RestorePointSelection(gradient, selection);
      RespacePoints(gradient, settings);
      RecolorPoints(gradient, settings);
    }
  });
}

}  // namespace zv
