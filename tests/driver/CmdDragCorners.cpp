// drag-corners W H KIND DX DY X Y [ctrl] [shift] [alt]: the corner set of a mouse drag of the kind (zoom,
// pan, rotate, stretch, skew) from the down point (DX, DY) to (X, Y) on a W x H image. Prints
// "caption TEXT", "value ..." (what the status bar shows: the zoom factor, the pan offset, the angle in
// radians, the stretch factor and angle) and "corners X0 Y0 X1 Y1 X2 Y2". With the one argument "-",
// each line of standard input holds the arguments of one drag.
#include <ostream>

#include "tests/driver/DriverGeometry.h"
#include "document/FractalGeometry.h"

namespace zv::driver {
namespace {

uint8_t ParseKind(const std::string& text) {
  static const char* const names[] = {"zoom", "pan", "rotate", "stretch", "skew"};
  for (uint8_t i = 0; i < 5; ++i)
    if (text == names[i]) return static_cast<uint8_t>(i + 1);
  throw UsageError{"'" + text + "' is not zoom, pan, rotate, stretch or skew"};
}

void Evaluate(const Arguments& args, std::ostream& out) {
  if (args.size() < 7) throw UsageError{};
  const int32_t width = ParseImageSide(args[0]), height = ParseImageSide(args[1]);
  const uint8_t kind = ParseKind(args[2]);
  TViewDragState state;
  BeginDragState(state, kind, width, height, ParseInt(args[3]), ParseInt(args[4]));
  TAnimatedCorners corners;
  const std::string caption =
      DragCorners(state, width, height, ParseInt(args[5]), ParseInt(args[6]), ParseModifiers(args, 7), corners);
  std::string value;
  switch (kind) {
    case dkZoomDrag: value = RealText(state.ZoomFactor); break;
    case dkPanDrag: value = std::to_string(state.PanX) + " " + std::to_string(state.PanY); break;
    case dkRotateDrag: value = RealText(state.Rotation); break;
    case dkStretchDrag: value = RealText(state.StretchFactor) + " " + RealText(state.StretchAngle); break;
    default: value = RealText(state.SkewAngle); break;
  }
  out << "caption " << caption << "\nvalue " << value << "\n" << CornersLine(corners) << "\n";
}

int Run(const Arguments& args) { return RunOnceOrPerLine(args, &Evaluate); }

Registration reg("drag-corners", "drag-corners W H zoom|pan|rotate|stretch|skew DX DY X Y [ctrl] [shift] [alt] | -", &Run);

}  // namespace
}  // namespace zv::driver
