#pragma once
// The rules of the render dialog that need no window: sizes and resolutions in their units, the
// anti-aliasing and motion blur choices, tiles, the 2 GB limit and the destination's checks.
#include <cstdint>
#include <string>
#include <vector>

#include "document/FracRenderData.h"

namespace zv {

// The longest side of an image or portion the dialog takes, in pixels (the resolution's limit is
// MaxRenderResolution, per inch).
constexpr int32_t MaxRenderSide = 100000;

// Size units and resolution units.
constexpr int ruPixels = 0, ruInch = 1, ruCm = 2;
constexpr int ruPerInch = 0, ruPerCm = 1;

// A number as typed (blanks around it allowed); false for no number or one that is not finite.
bool ParseRenderNumber(const std::string& text, double& value);
// The format's first extension: the one a destination without one of the format's gets.
std::string RenderExtension(int32_t formatIndex);

// A size text in the unit as pixels; false when it is no number or not 1 .. 100000 pixels.
bool RenderSizeToPixels(const std::string& text, int unit, double resolution, int32_t& pixels);
// Pixels shown in the unit.
std::string RenderPixelsToText(int32_t pixels, int unit, double resolution);
// A resolution text as pixels per inch; false when it is no number or not 1 .. 10000 per inch.
bool RenderResolutionToPerInch(const std::string& text, int unit, double& perInch);

// Anti-aliasing choices: Off, Quick, Normal, Non-adaptive, Custom.
struct TRenderAntiAliasing {
  int32_t Depth = 0;
  int32_t Subdivision = 0;
  double Threshold = 0;
};
TRenderAntiAliasing RenderAntiAliasing(int choice, const TRenderAntiAliasing& custom);
// Motion blur choices: Off, Minimum, Normal, Maximum, Custom (percent).
double RenderMotionBlur(int choice, double customPercent);

// One tile of a split: its rectangle and the name suffix (" A1").
struct TRenderTile {
  int32_t Left, Top, Right, Bottom;
  std::string Suffix;
};
// Rows top to bottom, columns left to right; the last column and row reach the full size.
std::vector<TRenderTile> SplitRenderTiles(int32_t width, int32_t height, int32_t horizontal, int32_t vertical);
// "1 tile, numbered A1" or "6 tiles, numbered from A1 to C2".
std::string RenderTilesInfo(int32_t horizontal, int32_t vertical);
// Whether one image (or one tile) of 4 bytes a pixel stays below 2 GB.
bool RenderSizeFits(int64_t width, int64_t height, int32_t horizontal, int32_t vertical);
// The destination with the format's first extension unless it has one of the format's extensions.
std::string RenderDestinationName(const std::string& fileName, int32_t formatIndex);
// Whether a file name of the destination's series (base + anything + extension) exists.
bool RenderDestinationMayExist(const std::string& fileName);
// Whether a file of that name may be made (an absolute name in a folder where a new file can be
// created); an existing file is never opened for writing.
bool RenderDestinationValid(const std::string& fileName);
// Free bytes for the caller (-1: unknown) and the device of the nearest existing folder of a path.
struct TFolderSpace {
  int64_t Free = -1;
  uint64_t Device = 0;
};
TFolderSpace ReadFolderSpace(const std::string& path);
// Free bytes for the caller where the path (or its nearest existing parent) lies; -1 when unknown.
int64_t FreeDiskSpace(const std::string& path);

}  // namespace zv
