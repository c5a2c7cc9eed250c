// timeline-edit [--formulas DIR] < COMMANDS: the Timeline window's edits on a document's keys, each
// inside one update of the document as the window makes it. Rows are named by their captions from
// the top of the tree, joined by "/", in double quotes when they hold blanks ("Top/Location/Center").
// Commands, one a line:
//   load FILE ENTRY            opens a parameter set
//   select ROW [K...]          selects the row whole, or (adding) keys K of its value
//   rows                       prints "row PATH IMAGE SELECTION" for every row, depth first, after
//                              its step line
//   clear                      clears every selection
//   insert ROW FRAME           a key of the row's value
//   delete                     deletes the selection
//   drag body D... | drag left|right ROW D...   a drag in steps of D frames by the keys or by a
//                              handle of the focus row ROW, one undo step
//   frame F | in K | out K     the selected keys' frame or interpolation (0 none, 1 linear, 2 smooth)
//   value TEXT                 the selected keys' value, as the value's text form writes it
//   begin ROW F | end ROW F    the row's first or last key moved there, the keys between stretched
//   rate UNITS                 the document's time units per frame
//   undo | redo
// After each command: "step COUNT INDEX CAPTION ACCEPTED" (ACCEPTED 0 when the edit was refused), then
// "keys ROW KEY..." for every value row with keys, each key as FRAME@TIME:IN:OUT=VALUE.
#include <iostream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "document/FracPersistent.h"
#include "foundation/anim/AnimClasses.h"
#include "foundation/anim/AnimController.h"
#include "tests/driver/DriverDocument.h"
#include "tests/driver/DriverLayer.h"
#include "ui/animation/core/TimelineEdits.h"

namespace zv::driver {
namespace {

using TEditFractal = TWaitingDocument<TPersistentFractal>;

struct TRow {
  std::string Path;
  TTimelineNode* Node;
};

void Collect(TTimelineNode& node, const std::string& path, std::vector<TRow>& rows) {
  for (int32_t i = 0; i < node.GetChildCount(); ++i) {
    TTimelineNode* child = node.GetChild(i);
    if (child == nullptr) continue;
    const std::string childPath = path.empty() ? child->GetCaption() : path + "/" + child->GetCaption();
    rows.push_back({childPath, child});
    Collect(*child, childPath, rows);
  }
}

class TTimelineScript {
public:
  TTimelineScript() { FRoot.Bind(&FFractal, "Fractal"); }
  ~TTimelineScript() { FFractal.StopLayers(); }

  void Run(const std::string& line) {
    std::istringstream words(line);
    std::string command;
    words >> command;
    std::vector<std::string> args;
    // A row's path holds blanks: it is given in double quotes.
    for (std::string word; words >> std::ws && words.peek() != EOF;) {
      if (words.peek() == '"') {
        words.get();
        std::getline(words, word, '"');
      } else {
        words >> word;
      }
      args.push_back(word);
    }
    bool accepted = true;
    if (command == "load") {
      if (args.size() < 2) throw UsageError{};
      std::string entry = args[1];
      for (size_t i = 2; i < args.size(); ++i) entry += " " + args[i];
      InsideFractalUpdate(FFractal, "Open Parameters",
                          [&] { LoadEntry(FFractal, args[0], entry, lfImageSize | lfResolution | lfGamma); });
    } else if (command == "select") {
      TTimelineNode& row = Find(Arg(args, 0));
      if (args.size() == 1) row.SetSelection(tsWhole);
      for (size_t i = 1; i < args.size(); ++i) row.SelectKey(ParseLayerNumber(args[i], 0, 1 << 20), true);
    } else if (command == "rows") {
      FPrintRows = true;
    } else if (command == "clear") {
      FRoot.ClearSelections();
    } else if (command == "insert") {
      TTimelineNode& row = Find(Arg(args, 0));
      const int32_t frame = ParseFrame(Arg(args, 1));
      Edit([&] { accepted = InsertKey(row, frame, TimePerFrame()) >= 0; });
    } else if (command == "delete") {
      Edit([&] { DeleteSelection(Rows()); });
    } else if (command == "drag") {
      const std::string kind = Arg(args, 0);
      if (kind != "body" && kind != "left" && kind != "right") throw UsageError{};
      TTimelineNode* focus = kind == "body" ? nullptr : &Find(Arg(args, 1));
      FFractal.BeginMergeChanges();
      try {
        for (size_t i = focus ? 2 : 1; i < args.size(); ++i) {
          const int32_t frames = ParseFrame(args[i]);
          Edit([&] {
            accepted = (kind == "body" ? MoveSelection(Rows(), frames, TimePerFrame())
                                       : StretchSelection(Rows(), *focus, kind == "right", frames, TimePerFrame())) &&
                       accepted;
          });
        }
      } catch (...) {
        FFractal.EndMergeChanges();
        throw;
      }
      FFractal.EndMergeChanges();
    } else if (command == "frame") {
      const int32_t frame = ParseFrame(Arg(args, 0));
      Edit([&] { accepted = SetKeyFrames(SelectedKeys(Rows()), frame, TimePerFrame()); });
    } else if (command == "in" || command == "out") {
      const int32_t kind = ParseLayerNumber(Arg(args, 0), 0, 2);
      Edit([&] { SetKeyKinds(SelectedKeys(Rows()), command == "in" ? 0 : 1, kind); });
    } else if (command == "value") {
      std::string text = line.substr(line.find("value") + 5);
      text.erase(0, text.find_first_not_of(' '));
      Edit([&] {
        for (IAnimationKey* key : SelectedKeys(Rows())) dynamic_cast<TAnimationKey&>(*key).SetValueText(text);
      });
    } else if (command == "begin" || command == "end") {
      TTimelineNode& row = Find(Arg(args, 0));
      const int32_t frame = ParseFrame(Arg(args, 1));
      Edit([&] {
        accepted = command == "begin" ? SetRowBegin(row, frame, TimePerFrame()) : SetRowEnd(row, frame, TimePerFrame());
      });
    } else if (command == "rate") {
      const int32_t units = ParseLayerNumber(Arg(args, 0), 1, 1 << 30);
      InsideFractalUpdate(FFractal, {}, [&] { FFractal.GetAnimationController().SetTimePerFrame(units); });
    } else if (command == "undo") {
      FFractal.Undo();
    } else if (command == "redo") {
      FFractal.Redo();
    } else {
      throw UsageError{"unknown command '" + command + "'"};
    }
    FRoot.Bind(&FFractal, "Fractal");
    FFractal.ResumeLayers();
    FFractal.WaitForEnd(true);
    Print(accepted);
  }

private:
  static const std::string& Arg(const std::vector<std::string>& args, size_t i) {
    if (i >= args.size()) throw UsageError{};
    return args[i];
  }
  static int32_t ParseFrame(const std::string& text) {
    const long long value = std::stoll(text);
    if (value < INT32_MIN || value > INT32_MAX) throw UsageError{"'" + text + "' is no 32-bit frame"};
    return static_cast<int32_t>(value);
  }
  int32_t TimePerFrame() { return FFractal.GetAnimationController().GetTimePerFrame(); }

  template <class F>
  void Edit(F&& work) {
    InsideFractalUpdate(FFractal, {}, work);
  }

  std::vector<TRow> AllRows() {
    std::vector<TRow> rows;
    Collect(FRoot, "", rows);
    return rows;
  }
  std::vector<TTimelineNode*> Rows() {
    std::vector<TTimelineNode*> nodes;
    for (const TRow& row : AllRows()) nodes.push_back(row.Node);
    return nodes;
  }
  TTimelineNode& Find(const std::string& path) {
    for (const TRow& row : AllRows())
      if (row.Path == path) return *row.Node;
    throw Exception("No row '" + path + "'");
  }

  void Print(bool accepted) {
    std::cout << "step\t" << FFractal.GetHistoryCount() << "\t" << FFractal.GetHistoryIndex() << "\t"
              << FFractal.GetCurrentCaption() << "\t" << (accepted ? 1 : 0) << "\n";
    if (std::exchange(FPrintRows, false))
      for (const TRow& row : AllRows())
        std::cout << "row\t" << row.Path << "\t" << int{row.Node->ImageIndex()} << "\t" << int{row.Node->Selection()}
                  << "\n";
    for (const TRow& row : AllRows()) {
      IAnimatedObject* value = row.Node->GetAnimatedObject();
      if (value == nullptr || value->GetKeyCount() == 0) continue;
      std::cout << "keys\t" << row.Path;
      for (int32_t i = 0; i < value->GetKeyCount(); ++i) {
        IAnimationKey* key = value->GetKey(i);
        std::cout << "\t" << key->GetFrame() << "@" << key->GetTime() << ":" << int{key->GetInKind()} << ":"
                  << int{key->GetOutKind()} << "=" << dynamic_cast<TAnimationKey&>(*key).GetValueText();
      }
      std::cout << "\n";
    }
    std::cout.flush();
  }

  TEditFractal FFractal;
  TFractalTimelineNode FRoot;
  bool FPrintRows = false;
};

int Run(const Arguments& arguments) {
  TLayerOptions options;
  const Arguments args = ParseLayerOptions(arguments, options);
  if (!args.empty()) throw UsageError{};
  const auto hooks = ApplyLayerOptions(options);
  TTimelineScript script;
  std::string line;
  while (std::getline(std::cin, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line[0] == '#') continue;
    script.Run(line);
  }
  return 0;
}

const Registration registration("timeline-edit", "timeline-edit [--formulas DIR] < COMMANDS", &Run);

}  // namespace
}  // namespace zv::driver
