/*
 * Passes the dialog's values through one serializer, with the same calls for reading and writing,
 * and forces the numbers into the ranges the controls use. The order of the calls matters, because
 * some values supply the default or the lower limit of later ones.
 */
#include "ui/main/render/RenderSettings.h"

#include <algorithm>
#include <cmath>

#include "foundation/Serializers.h"

namespace zv {

void TRenderSettings::Serialize(TStructuredSerializer& s) {
  Export.Serialize(s);
  const auto integer = [&s](const char* name, int32_t& value, int32_t byDefault, int32_t low, int32_t high) {
    value = std::clamp(s.SerializeIntegerValue(name, value, byDefault), low, high);
  };
  const auto flag = [&s](const char* name, bool& value, bool byDefault) {
    // Flags are kept as 0 or 1, and any other non-zero number reads as true.
    value = s.SerializeIntegerValue(name, value ? 1 : 0, byDefault ? 1 : 0) != 0;
  };
  integer("FileFormat", FormatIndex, ExportFormatIndex(DefaultExportFormat), 0, ExportFormatCount - 1);
  integer("ImageWidth", ImageWidth, 640, 1, MaxRenderSide);
  integer("ImageHeight", ImageHeight, 480, 1, MaxRenderSide);
  Resolution = std::clamp(s.SerializeFloatValue("Resolution", Resolution, 300), 1.0, MaxRenderResolution);
  // clamp lets a NaN through, since every comparison with it is false; this line catches it.
  // Infinities have been clamped already.
  if (!std::isfinite(Resolution)) Resolution = 300;
  integer("PortionLeft", Portion[0], 0, -MaxRenderSide, MaxRenderSide);
  integer("PortionTop", Portion[1], 0, -MaxRenderSide, MaxRenderSide);
  // The default is the full image, so the image size must be handled before the portion. Edges may
  // lie outside the image, down to -100000 and up to 200000.
  integer("PortionRight", Portion[2], ImageWidth, -MaxRenderSide, 2 * MaxRenderSide);
  integer("PortionBottom", Portion[3], ImageHeight, -MaxRenderSide, 2 * MaxRenderSide);
  flag("PortionEnabled", PortionEnabled, false);
  integer("HorTiles", HorTiles, 2, 1, 9);
  integer("VerTiles", VerTiles, 2, 1, 9);
  flag("TilesEnabled", TilesEnabled, false);
  integer("AntiAliasing", AntiAliasing, 2, 0, 4);
  integer("Depth", Custom.Depth, 1, 0, 4);
  Custom.Threshold = std::clamp(s.SerializeFloatValue("Threshold", Custom.Threshold, 0.1), 0.0, 3.0);
  integer("Subdivisions", Custom.Subdivision, 1, 0, 1);
  integer("FrameRange", FrameRange, 1, 0, 2);
  integer("BeginFrame", BeginFrame, 1, 1, 1 << 30);
  // The begin frame is the lower limit here and must come first: a stored range of 50 to 20
  // becomes 50 to 50.
  integer("EndFrame", EndFrame, 100, BeginFrame, 1 << 30);
  integer("MotionBlur", MotionBlur, 2, 0, 4);
  // A fraction, so the upper limit of 10.0 stands for 1000 percent.
  BlurAmount = std::clamp(s.SerializeFloatValue("MotionBlurAmount", BlurAmount, 0.5), 0.0, 10.0);
  flag("ForceLinear", ForceLinear, false);
  flag("GenerateLog", GenerateLog, true);
  flag("OpenFinished", OpenFinished, false);
  flag("OriginalAspect", OriginalAspect, true);
  integer("ImageUnits", ImageUnits, ruPixels, 0, 2);
  integer("ResolutionUnits", ResolutionUnits, ruPerInch, 0, 1);
  integer("SelectOption", FileSelect, 0, 0, 2);
  integer("TypeOption", FileType, 0, 0, 2);
}

// Sets the edges only; whether a portion is rendered stays as chosen.
void TRenderSettings::ResetPortion() {
  Portion[0] = Portion[1] = 0;
  Portion[2] = ImageWidth;
  Portion[3] = ImageHeight;
}

}  // namespace zv
