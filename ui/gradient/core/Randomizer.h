#pragma once
// The custom randomizer of a gradient: new positions for the points of the active list, evenly or
// randomly spaced, and colours drawn from hue, saturation and luminance ranges, or opacities from an
// opacity range. The numbers come from the program's generator (GenRandom), which a test seeds to
// make a run repeatable.
#include <cstdint>
#include <string>

#include "foundation/GenColor.h"

namespace zv {

class TGradient;
struct TPointSelection;

// A minimum and a maximum that never cross: raising the minimum above the maximum raises the
// maximum with it, and lowering the maximum below the minimum lowers the minimum.
struct TRandomRange {
  int Min = 0, Max = 0;
  void SetMin(int value);
  void SetMax(int value);
  // A value in Min..Max.
  int Draw() const;
  bool operator==(const TRandomRange&) const = default;
};

// The count limits and the ranges of each value.
constexpr int RandomizeCountMin = 1, RandomizeCountMax = 400;
constexpr int RandomizeHueMax = 359, RandomizeByteMax = 255;

struct TRandomizeSettings {
  bool Position = true;
  bool SpaceRandomly = true;
  bool Color = true;
  bool Hue = true, Saturation = true, Luminance = true, Opacity = true;
  TRandomRange Count{4, 10};
  TRandomRange HueRange{0, 359};
  TRandomRange SatRange{0, 255};
  TRandomRange EvenLum{0, 255};
  TRandomRange OddLum{0, 255};
  TRandomRange OpacRange{0, 255};

  bool operator==(const TRandomizeSettings&) const = default;
};

// Sets one setting by its stored key ("MinCount", "Hue", ...), keeping its range within the limits
// and the minimum at most the maximum; false for an unknown key or a value outside the limits.
bool SetRandomizeSetting(TRandomizeSettings& settings, const std::string& key, int value);

// Whether a generation rebuilds the active list from nothing: positions and colours both asked for,
// and every component of the active lists.
bool IsFullRebuild(const TRandomizeSettings& settings, const TGradient& gradient);

// The colour with the checked components drawn from their ranges; odd points take the odd luminance
// range. Unchanged when colours are not randomized.
TPackedColor RandomPointColor(const TRandomizeSettings& settings, TPackedColor color, bool odd);

// Positions of count points from 0 on, the gaps sharing 400 evenly or at random.
void SpacePositions(const TRandomizeSettings& settings, int count, int32_t* positions);

// One generation on a gradient in edit mode: a full rebuild, or the gradient as saved when the edit
// began (with the selection it had then) with its points respaced and recoloured. One gradient update
// without a caption; the animation stays suspended while points are rebuilt, so the new values make no
// keys.
void GenerateRandomGradient(TGradient& gradient, const TRandomizeSettings& settings, const TPointSelection& selection);

}  // namespace zv
