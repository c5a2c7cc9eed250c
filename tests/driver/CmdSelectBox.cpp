// select-box W H CX CY HALF ROT STRETCH SKEW: drives a selection box on a W x H image by lines of standard
// input, each answered by one line:
//   "key NAME [ctrl] [shift]" (pageup pagedown end home left right up down insert delete plus minus)
//   "press X Y [ctrl]"  the state an idle box's press starts: "state N"
//   "move X Y"          drags in that state
//   "hit X Y"           "hit N" of the screen point (-1 outside)
//   "points"            the six screen points "points X Y ..."
//   "default", "reset"  opens the box by default (half height H / 6), resets it (W / 6)
//   "set CX CY HALF ROT STRETCH SKEW"  puts the box there, idle
// key, move, default, reset and set answer "box CX CY HALF ROT STRETCH SKEW".
#include <sstream>

#include "tests/driver/DriverGeometry.h"
#include "document/FractalGeometry.h"

namespace zv::driver {
namespace {

TSelectKey ParseKey(const std::string& name) {
  static const std::pair<const char*, TSelectKey> keys[] = {
      {"pageup", TSelectKey::PageUp}, {"pagedown", TSelectKey::PageDown}, {"end", TSelectKey::End},
      {"home", TSelectKey::Home},     {"left", TSelectKey::Left},         {"right", TSelectKey::Right},
      {"up", TSelectKey::Up},         {"down", TSelectKey::Down},         {"insert", TSelectKey::Insert},
      {"delete", TSelectKey::Delete}, {"plus", TSelectKey::Plus},         {"minus", TSelectKey::Minus}};
  for (const auto& [text, key] : keys)
    if (name == text) return key;
  throw LineError{"unknown key " + name};
}

std::string BoxLine(const TSelectionGeometry& box) {
  return "box " + std::to_string(box.CentreX) + " " + std::to_string(box.CentreY) + " " + std::to_string(box.Half) +
         " " + RealText(box.Rotation) + " " + RealText(box.Stretch) + " " + RealText(box.Skew);
}

// CX CY HALF ROT STRETCH SKEW from args[first].
void ReadBox(TSelectionGeometry& box, const Arguments& args, size_t first) {
  box.CentreX = ParseInt(args[first]);
  box.CentreY = ParseInt(args[first + 1]);
  box.Half = ParseInt(args[first + 2]);
  box.Rotation = ParseReal(args[first + 3]);
  box.Stretch = ParseReal(args[first + 4]);
  box.Skew = ParseReal(args[first + 5]);
  if (box.Half < 1 || !(box.Stretch > 0)) throw UsageError{"the half height and the stretch must be above 0"};
}

int Run(const Arguments& args) {
  if (args.size() != 8) throw UsageError{};
  TSelectionGeometry box;
  box.ImageWidth = ParseImageSide(args[0]);
  box.ImageHeight = ParseImageSide(args[1]);
  ReadBox(box, args, 2);
  uint8_t state = ssIdle;
  TIntPoint grab;
  double grabAngle = 0;
  return RunLines({}, [&](const std::string& line) -> std::string {
    std::istringstream in(line);
    std::string verb;
    in >> verb;
    Arguments words;
    for (std::string word; in >> word;) words.push_back(word);
    auto point = [&] {
      if (words.size() < 2) throw LineError{verb + " needs X Y"};
      try {
        return TIntPoint{ParseInt(words[0]), ParseInt(words[1])};
      } catch (const UsageError& error) {
        throw LineError{error.text};
      }
    };
    auto modifiers = [&](size_t first) {
      try {
        return ParseModifiers(words, first);
      } catch (const UsageError& error) {
        throw LineError{error.text};
      }
    };
    if (verb == "key") {
      if (words.empty()) throw LineError{"key needs a name"};
      box.KeyStep(ParseKey(words[0]), modifiers(1));
      return BoxLine(box);
    }
    if (verb == "press") {
      const TIntPoint at = point();
      state = SelectPressState(box.HitTest(box.ToLocal(at)), modifiers(2) & kmCtrl);
      grab = {at.X - box.CentreX, at.Y - box.CentreY};
      grabAngle = SelectGrabAngle(box, at);
      return "state " + std::to_string(state);
    }
    if (verb == "move") {
      box.DragTo(state, point(), grab, grabAngle);
      return BoxLine(box);
    }
    if (verb == "set") {
      if (words.size() != 6) throw LineError{"set needs CX CY HALF ROT STRETCH SKEW"};
      try {
        ReadBox(box, words, 0);
      } catch (const UsageError& error) {
        throw LineError{error.text};
      }
      state = ssIdle;
      return BoxLine(box);
    }
    if (verb == "default" || verb == "reset") {
      if (verb == "default")
        box.OpenDefault();
      else
        box.Reset();
      return BoxLine(box);
    }
    if (verb == "hit") return "hit " + std::to_string(box.HitTest(box.ToLocal(point())));
    if (verb == "points") {
      TIntPoint points[6];
      box.ScreenPoints(points);
      std::string text = "points";
      for (const TIntPoint& p : points) text += " " + std::to_string(p.X) + " " + std::to_string(p.Y);
      return text;
    }
    throw LineError{"unknown verb " + verb};
  });
}

Registration reg("select-box", "select-box W H CX CY HALF ROT STRETCH SKEW < lines", &Run);

}  // namespace
}  // namespace zv::driver
