// timeline-geom WIDTH FRAMES [ROWS [ROW_HEIGHT]] < COMMANDS: the Timeline window's key grid on a view
// WIDTH pixels wide with FRAMES frames and ROWS rows (1 by default, 18 pixels high). Commands, one a line:
//   scale S | zoomin [N] | zoomout [N] | fit | center | hscroll P | range FIRST LAST   change the view
//   x F                 prints "x F CONTENT CLIENT"
//   frame X             prints "frame X F" (the frame at client x)
//   row Y               prints "row Y R" (-1: no row)
//   key X F...          prints "key X I" (the key nearest to X among keys at frames F..., -1: none)
//   hit X FIRST LAST    prints "hit X body|left|right|none"
//   drag X0 X1...       prints "drag X FRAMES LASTX" for each step of a drag started at X0
// View commands print "view SCALE HSCROLL RANGE ORIGIN LAST".
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/driver/Driver.h"
#include "tests/driver/DriverGeometry.h"
#include "ui/animation/core/TimelineGeometry.h"

namespace zv::driver {
namespace {

void PrintView(const TTimelineGeometry& view) {
  std::cout << "view " << view.Scale() << " " << view.HScroll() << " " << view.HRange() << " " << view.Origin() << " "
            << view.LastFrame() << "\n";
}

int32_t Arg(const std::vector<std::string>& words, size_t i) {
  if (i >= words.size()) throw UsageError{};
  return ParseInt(words[i]);
}

int Run(const Arguments& args) {
  if (args.size() < 2 || args.size() > 4) throw UsageError{};
  TTimelineGeometry view;
  view.SetClientWidth(ParseInt(args[0]));
  view.SetFrameCount(ParseInt(args[1]));
  view.SetRowHeight(args.size() > 3 ? ParseInt(args[3]) : 18);
  view.SetRowCount(args.size() > 2 ? ParseInt(args[2]) : 1);
  std::string line;
  while (std::getline(std::cin, line)) {
    std::istringstream stream(line);
    std::vector<std::string> words;
    for (std::string word; stream >> word;) words.push_back(word);
    if (words.empty() || words[0][0] == '#') continue;
    const std::string& command = words[0];
    if (command == "scale") {
      view.SetScale(Arg(words, 1));
      PrintView(view);
    } else if (command == "zoomin" || command == "zoomout") {
      const int32_t times = words.size() > 1 ? Arg(words, 1) : 1;
      for (int32_t i = 0; i < times; ++i) command == "zoomin" ? view.ZoomIn() : view.ZoomOut();
      PrintView(view);
    } else if (command == "fit") {
      view.FitAll();
      PrintView(view);
    } else if (command == "center") {
      view.CenterView();
      PrintView(view);
    } else if (command == "hscroll") {
      view.SetHScroll(Arg(words, 1));
      PrintView(view);
    } else if (command == "range") {
      view.SetRange(Arg(words, 1), Arg(words, 2));
      PrintView(view);
    } else if (command == "x") {
      const int32_t frame = Arg(words, 1);
      std::cout << "x " << frame << " " << view.ContentX(frame) << " " << view.ClientX(frame) << "\n";
    } else if (command == "frame") {
      std::cout << "frame " << Arg(words, 1) << " " << view.FrameAt(Arg(words, 1)) << "\n";
    } else if (command == "row") {
      std::cout << "row " << Arg(words, 1) << " " << view.RowAt(Arg(words, 1)) << "\n";
    } else if (command == "key") {
      std::vector<int32_t> keys;
      for (size_t i = 2; i < words.size(); ++i) keys.push_back(Arg(words, i));
      std::cout << "key " << Arg(words, 1) << " " << view.KeyAt(keys, Arg(words, 1)) << "\n";
    } else if (command == "hit") {
      static const char* const names[] = {"body", "left", "right", "none"};
      std::cout << "hit " << Arg(words, 1) << " " << names[view.RangeHit(Arg(words, 2), Arg(words, 3), Arg(words, 1))]
                << "\n";
    } else if (command == "drag") {
      TTimelineDragStepper stepper(Arg(words, 1));
      for (size_t i = 2; i < words.size(); ++i) {
        const int32_t frames = stepper.Step(Arg(words, i), view.Scale());
        std::cout << "drag " << words[i] << " " << frames << " " << stepper.LastX() << "\n";
      }
    } else {
      throw UsageError{"unknown command '" + command + "'"};
    }
  }
  return 0;
}

const Registration registration("timeline-geom", "timeline-geom WIDTH FRAMES [ROWS [ROW_HEIGHT]] < COMMANDS", &Run);

}  // namespace
}  // namespace zv::driver
