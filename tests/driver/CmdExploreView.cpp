// explore-view: evaluates the explorer's conversions, one per line of standard input, and prints one
// line each. The view is given as its span WIDTH and its centre's two texts; the start value, when
// needed, follows:
//   v2p WIDTH CRE CIM SRE SIM W H   -> "X Y", the pixel of the start value in a W x H panel
//   p2v WIDTH CRE CIM W H X Y C     -> "RE IM", the value under pixel (X, Y); C 1 for coarse steps
//   pan WIDTH CRE CIM W H DX DY     -> "RE IM", the centre after a mouse movement
//   ruler WIDTH CRE CIM             -> "UNITS HOFFSET VOFFSET"
//   digits WIDTH                    -> the precision in decimal digits
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "tests/driver/Driver.h"
#include "engine/ExploreView.h"

namespace zv::driver {
namespace {

std::string Evaluate(const std::string& line) {
  std::istringstream in(line);
  std::vector<std::string> f;
  for (std::string word; in >> word;) f.push_back(word);
  auto need = [&](size_t count) {
    if (f.size() != count) throw LineError{"expected " + std::to_string(count - 1) + " arguments"};
  };
  auto integer = [&](size_t i) { return static_cast<int32_t>(std::strtol(f[i].c_str(), nullptr, 10)); };
  if (f.empty()) throw LineError{"empty line"};
  TExploreView view;
  if (f.size() >= 2) view.Width = std::strtold(f[1].c_str(), nullptr);
  if (f.size() >= 4) view.SetStartValue(f[2], f[3]);
  const std::string& op = f[0];
  if (op == "v2p") {
    need(8);
    view.StartValue().SetTexts(f[4], f[5]);
    const TExplorePoint p = view.ValueToPoint(integer(6), integer(7));
    return std::to_string(p.X) + " " + std::to_string(p.Y);
  }
  if (op == "p2v") {
    need(9);
    TComplexValue value;
    view.PointToValue(integer(4), integer(5), integer(6), integer(7), value, f[8] == "1");
    return value.GetRealText() + " " + value.GetImagText();
  }
  if (op == "pan") {
    need(8);
    view.Pan(integer(4), integer(5), integer(6), integer(7));
    return view.Center().GetRealText() + " " + view.Center().GetImagText();
  }
  if (op == "ruler") {
    need(4);
    const TRulerSettings r = view.GetRulerSettings();
    return std::to_string(r.UnitCount) + " " + std::to_string(r.HorizontalOffset) + " " +
           std::to_string(r.VerticalOffset);
  }
  if (op == "digits") {
    need(2);
    return std::to_string(view.GetPrecision());
  }
  throw LineError{"unknown operation " + op};
}

int Run(const Arguments& args) { return RunLines(args, Evaluate); }

Registration reg("explore-view", "explore-view  (v2p|p2v|pan|ruler|digits lines on standard input)", &Run);

}  // namespace
}  // namespace zv::driver
