// zoom-at W H X Y FACTOR [centre]: the corner set of a zoom by FACTOR at the pixel (X, Y) of a W x H
// image; the point stays in place, or with "centre" becomes the new centre. Prints "caption TEXT" and
// "corners X0 Y0 X1 Y1 X2 Y2". With the one argument "-", each input line holds one zoom's arguments.
#include <ostream>

#include "engine/FracCorners.h"
#include "tests/driver/DriverGeometry.h"
#include "document/FractalGeometry.h"

namespace zv::driver {
namespace {

void Evaluate(const Arguments& args, std::ostream& out) {
  if (args.size() != 5 && !(args.size() == 6 && args[5] == "centre")) throw UsageError{};
  const int32_t width = ParseImageSide(args[0]), height = ParseImageSide(args[1]);
  const double factor = ParseReal(args[4]);
  if (!(factor > 0)) throw UsageError{"the factor must be above 0"};
  TAnimatedCorners corners(ViewAspect(width, height));
  const std::string caption =
      ZoomCornersAt(corners, width, height, ParseInt(args[2]), ParseInt(args[3]), factor, args.size() == 5);
  out << "caption " << caption << "\n" << CornersLine(corners) << "\n";
}

int Run(const Arguments& args) { return RunOnceOrPerLine(args, &Evaluate); }

Registration reg("zoom-at", "zoom-at W H X Y FACTOR [centre] | -", &Run);

}  // namespace
}  // namespace zv::driver
