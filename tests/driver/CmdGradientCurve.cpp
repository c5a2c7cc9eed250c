// gradient-curve WxH CHANNEL IN < SCRIPT: the first gradient of IN edited through one curve of
//   W x H pixels (CHANNEL red, green, blue, hue, saturation, luminance or opacity). Script lines:
//     press X Y [shift] [ctrl] | move X Y [shift] [ctrl] | release X Y [shift] [ctrl]
//     hover X Y (a move with no button) | right (a right press) | insert on|off | undo | nodes
//     lines (the curve's polylines, one "line X,Y X,Y ..." each)
//   A move is a drag past the threshold of 4 pixels. A press that inserts in insert mode prints
//   "inserted"; a right press prints "popup yes" or "popup no"; "nodes" prints the nodes so far.
//   At the end: the nodes ("node INDEX POSITION VALUE selected|-", position order), the drag state,
//   and the undo history ("undo CAPTION" oldest first, then "redo CAPTION").
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/AsciiText.h"
#include "tests/driver/Driver.h"
#include "tests/driver/GradientFiles.h"
#include "ui/gradient/core/Curve.h"

namespace zv::driver {
namespace {

constexpr int DragThreshold = 4;

int ParseChannel(const std::string& text) {
  static const char* const names[] = {"red", "green", "blue", "hue", "saturation", "luminance", "opacity"};
  for (int i = 0; i < CurveChannelCount; ++i)
    if (SameTextAscii(text, names[i])) return i;
  throw UsageError{"'" + text + "' is no channel"};
}

int ParseInt(const std::string& text) {
  size_t used = 0;
  int value = 0;
  try {
    value = std::stoi(text, &used);
  } catch (const std::exception&) {
    used = 0;
  }
  if (text.empty() || used != text.size()) throw UsageError{"'" + text + "' is not an integer"};
  return value;
}

struct TCurveSession {
  TCurveModel Model;
  std::string Out;

  explicit TCurveSession(int channel) : Model(channel) {}
  void Changed(TObject*) { Model.GradientChanged(); }

  void PrintNodes() {
    const TGradientItems& list = *Model.NodeList();
    for (int i = 0; i < list.Count(); ++i) {
      const TGradientNode& node = *list.Nodes(i);
      Out += "node " + std::to_string(i) + " " + std::to_string(node.Position()) + " " +
             std::to_string(CurveNodeValue(Model.Channel(), node)) + (node.IsSelected() ? " selected\n" : " -\n");
    }
  }
};

int RunGradientCurve(const Arguments& args) {
  if (args.size() != 3) throw UsageError{};
  const size_t cross = args[0].find('x');
  if (cross == std::string::npos) throw UsageError{"the size is WxH"};
  const int width = ParseInt(args[0].substr(0, cross));
  const int height = ParseInt(args[0].substr(cross + 1));
  auto gradient = ReadGradient(args[2]);
  // The history starts at the file's state: the script's steps are all it shows.
  gradient->History().KeepCurrentOnly();
  TCurveSession session(ParseChannel(args[1]));
  session.Model.SetSize(width, height);
  session.Model.SetGradient(gradient.get());
  gradient->OnChange = [&session](TObject* sender) { session.Changed(sender); };
  TCurveModel& model = session.Model;

  std::string line;
  while (std::getline(std::cin, line)) {
    std::istringstream words(line);
    std::vector<std::string> w;
    for (std::string word; words >> word;) w.push_back(word);
    if (w.empty()) continue;
    const std::string& verb = w[0];
    uint32_t keys = 0;
    for (size_t i = 3; i < w.size(); ++i) {
      if (w[i] == "shift")
        keys |= ckShift;
      else if (w[i] == "ctrl")
        keys |= ckCtrl;
      else
        throw UsageError{"'" + w[i] + "' is no key"};
    }
    auto point = [&] {
      if (w.size() < 3) throw UsageError{"'" + verb + "' takes X and Y"};
      return TPoint{ParseInt(w[1]), ParseInt(w[2])};
    };
    if (verb == "press") {
      if (model.Press(point(), keys).Inserted) session.Out += "inserted\n";
    } else if (verb == "move") {
      model.Move(point(), keys, true, DragThreshold);
    } else if (verb == "hover") {
      model.Move(point(), keys, false, DragThreshold);
    } else if (verb == "release") {
      model.Release(point(), keys);
    } else if (verb == "right") {
      session.Out += model.RightPress() ? "popup yes\n" : "popup no\n";
    } else if (verb == "insert" && w.size() == 2) {
      model.SetInsertMode(w[1] == "on");
    } else if (verb == "undo") {
      gradient->History().Undo();
    } else if (verb == "nodes") {
      session.PrintNodes();
    } else if (verb == "lines") {
      for (const std::vector<TPoint>& polyline : CurvePolylines(model)) {
        session.Out += "line";
        for (const TPoint& p : polyline) session.Out += " " + std::to_string(p.X) + "," + std::to_string(p.Y);
        session.Out += "\n";
      }
    } else {
      throw UsageError{"'" + line + "' is no script line"};
    }
  }
  gradient->OnChange = {};
  session.PrintNodes();
  session.Out += "state " + std::to_string(model.DragState()) + "\n";
  THistoryList& history = gradient->History();
  for (int32_t i = 1; i < history.Count(); ++i)
    session.Out += (i <= history.Current() ? "undo " : "redo ") + history.Items(i).Caption + "\n";
  std::cout << session.Out;
  return 0;
}

Registration gradientCurve("gradient-curve", "gradient-curve WxH CHANNEL IN < SCRIPT", &RunGradientCurve);

}  // namespace
}  // namespace zv::driver
