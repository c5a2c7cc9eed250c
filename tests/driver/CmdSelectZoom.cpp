// select-zoom W H CX CY HALF ROT STRETCH SKEW in|out|crop [stretch]: zooms into, out of or crops to a
// selection box on a W x H image (centre, half height in pixels, rotation and skew in radians, stretch
// 1 for the image's aspect); "stretch" is the Stretch Fractal choice, else Resize Fractal. Prints
// "size W H same|changed" and "rect L T R B" for a crop that keeps the pixels, else the corner set. A
// size of 0 pixels or beyond the limits is refused (exit 1). With the one argument "-", each input
// line holds one zoom's arguments.
#include <ostream>

#include "tests/driver/DriverGeometry.h"
#include "document/FractalGeometry.h"
#include "platform/Exception.h"

namespace zv::driver {
namespace {

void Evaluate(const Arguments& args, std::ostream& out) {
  if (args.size() != 9 && !(args.size() == 10 && args[9] == "stretch")) throw UsageError{};
  TSelectionGeometry box;
  box.ImageWidth = ParseImageSide(args[0]);
  box.ImageHeight = ParseImageSide(args[1]);
  box.CentreX = ParseInt(args[2]);
  box.CentreY = ParseInt(args[3]);
  box.Half = ParseInt(args[4]);
  if (box.Half < 1) throw UsageError{"the half height must be at least 1"};
  box.Rotation = ParseReal(args[5]);
  box.Stretch = ParseReal(args[6]);
  if (!(box.Stretch > 0)) throw UsageError{"the stretch must be above 0"};
  box.Skew = ParseReal(args[7]);
  TSelectZoom kind;
  if (args[8] == "in")
    kind = TSelectZoom::In;
  else if (args[8] == "out")
    kind = TSelectZoom::Out;
  else if (args[8] == "crop")
    kind = TSelectZoom::Crop;
  else
    throw UsageError{"'" + args[8] + "' is not in, out or crop"};
  const TSelectZoomResult result = SelectionZoom(box, kind, args.size() == 10);
  if (!result.Refusal.empty()) throw Exception(result.Refusal);
  out << "size " << result.NewWidth << " " << result.NewHeight << (result.SameSize ? " same" : " changed") << "\n";
  if (result.IsRect)
    out << "rect " << result.Left << " " << result.Top << " " << result.Right << " " << result.Bottom << "\n";
  else
    out << CornersLine(result.Corners) << "\n";
}

int Run(const Arguments& args) { return RunOnceOrPerLine(args, &Evaluate); }

Registration reg("select-zoom", "select-zoom W H CX CY HALF ROT STRETCH SKEW in|out|crop [stretch] | -", &Run);

}  // namespace
}  // namespace zv::driver
