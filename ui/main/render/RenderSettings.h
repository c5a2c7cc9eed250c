#pragma once
// The values of the render dialog: what it keeps between runs under its form key, and the facts of
// what it renders (a fractal, or the sets of a parameter file), which the dialog cannot change.
#include <cstdint>
#include <string>

#include "document/FracExport.h"
#include "ui/main/render/RenderRules.h"

namespace zv {

class TStructuredSerializer;

struct TRenderSettings {
  int32_t FormatIndex = ExportFormatIndex(DefaultExportFormat);
  int32_t ImageWidth = 640, ImageHeight = 480;
  double Resolution = 300;
  int32_t ImageUnits = ruPixels, ResolutionUnits = ruPerInch;
  bool OriginalAspect = true;
  // Left, top, right, bottom in pixels.
  int32_t Portion[4] = {0, 0, 640, 480};
  bool PortionEnabled = false;
  int32_t HorTiles = 2, VerTiles = 2;
  bool TilesEnabled = false;
  // Tiles exist for a single fractal only; the parameter-file dialog keeps the stored choice unused.
  bool TilesAllowed = true;
  int32_t AntiAliasing = 2;
  TRenderAntiAliasing Custom{1, 1, 0.1};
  // Single frame, Entire animation, Custom frame range.
  int32_t FrameRange = 1, BeginFrame = 1, EndFrame = 100;
  int32_t MotionBlur = 2;
  double BlurAmount = 0.5;  // the custom amount as a fraction
  bool ForceLinear = false, GenerateLog = true, OpenFinished = false;
  // Parameter-file mode: All, Skip existing, Select; Stills and animations, Only stills, Only animations.
  int32_t FileSelect = 0, FileType = 0;
  TExportSettings Export;

  // Reads or writes every value, the export settings' own keys first; what is read is clamped to its range.
  void Serialize(TStructuredSerializer& serializer);
  bool Tiled() const { return TilesEnabled && TilesAllowed; }
  // Tiles take the place of a portion.
  bool PortionRendered() const { return PortionEnabled && !Tiled(); }
  // The whole image as the portion.
  void ResetPortion();
};

constexpr int32_t rfOnlyStills = 1;

// What the dialog renders.
struct TRenderSource {
  int32_t Flags = 0;  // 1 animated, 2 a portion can be rendered
  int32_t FrameCount = 1, CurrentFrame = 1;
  double AspectRatio = 1.0;
  std::string Title, ParameterText, SourceName;
  bool ParameterFileMode = false;

  bool Animated() const { return (Flags & 1) != 0; }
  bool PartialAllowed() const { return (Flags & 2) != 0; }
};

}  // namespace zv
