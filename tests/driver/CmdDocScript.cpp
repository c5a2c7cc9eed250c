// doc-script [--formulas DIR] < COMMANDS: a window's document driven by text commands, one a line:
//   load FILE ENTRY      opens a parameter set (undo step "Open Parameters")
//   open FILE.zfr        opens a fractal file
//   save FILE.zfr        saves a fractal file
//   new NAME             a new layer before the active one
//   select K             makes the item of flat index K active and the only selected one
//   delete               deletes the selected items
//   set KEY VALUE        a value of the active layer: magn, maxiter or opacity
//   zoom F               every layer's magnification times F (undo step "Zoom In" or "Zoom Out")
//   undo, redo, goto N   steps through the history
//   clear                keeps only the current state
//   and the Fractal Properties window's layer commands (see CmdLayerMove.cpp)
// After each command the calculations run to their end, then one line: "step", the number of states,
// the current index, its caption, the modified mark (0 or 1), the calculations started during the
// command, the number of layers and the CRC-32 of every layer's image in flat order (8 hex digits).
#include <atomic>
#include <cstdio>
#include <iostream>
#include <sstream>
#include <string>

#include "document/FracPersistent.h"
#include "engine/FracFormula.h"
#include "engine/FracMapping.h"
#include "foundation/GenUtils.h"
#include "tests/driver/DriverDocument.h"
#include "tests/driver/DriverLayer.h"

namespace zv::driver {

bool RunLayerMoveCommand(TCustomFractal& fractal, const std::string& command, const std::string& argument);

namespace {

class TScriptFractal final : public TWaitingDocument<TPersistentFractal> {
public:
  void CalculationStarted(TLayerEngine* layer, bool resuming) override {
    ++Starts;
    TWaitingDocument<TPersistentFractal>::CalculationStarted(layer, resuming);
  }
  std::atomic<int32_t> Starts{0};
};

std::string ImageChecksum(TLayerEngine& layer) {
  TMemoryStream stream;
  layer.GetImage().WriteToStream(stream);
  char text[9];
  std::snprintf(text, sizeof text, "%08x", UpdateCrc32(0, stream.GetMemory(), static_cast<size_t>(stream.GetSize())));
  return text;
}

void PrintStep(TScriptFractal& fractal, int32_t starts) {
  std::printf("step\t%d\t%d\t%s\t%d\t%d\t%d", fractal.GetHistoryCount(), fractal.GetHistoryIndex(),
              fractal.GetCurrentCaption().c_str(), fractal.IsModified() ? 1 : 0, starts, fractal.GetLayerCount());
  const TLayerRefList& flat = fractal.GetFlatList();
  for (int i = -1; flat.NextLayer(i);) std::printf("\t%s", ImageChecksum(*flat.Layers(i)).c_str());
  std::printf("\n");
  std::fflush(stdout);
}

TLayerEngine& ActiveLayer(TCustomFractal& fractal) {
  TLayerEngine* layer = fractal.GetActiveEngine();
  if (layer == nullptr) throw Exception("The active item is no layer");
  return *layer;
}

void SetValue(TCustomFractal& fractal, const std::string& key, const std::string& value) {
  TLayerEngine& layer = ActiveLayer(fractal);
  if (key == "magn")
    layer.GetMapping().Magnification().SetText(value);
  else if (key == "maxiter")
    layer.GetFormula().MaxIter().SetValue(ParseLayerNumber(value, 1, 1000000000));
  else if (key == "opacity")
    QueryIntf<IOrdinalValue>(layer.GetOpacityValue())->SetValue(ParseLayerNumber(value, 0, 100));
  else
    throw UsageError{};
}

void Zoom(TPersistentFractal& fractal, const std::string& factorText) {
  const long double factor = std::stold(factorText);
  if (!(factor > 0)) throw UsageError{};
  InsideFractalUpdate(fractal, factor >= 1 ? "Zoom In" : "Zoom Out", [&] {
    // As after the view's transition: the images of the state being left are kept first.
    fractal.StoreLayerImages();
    const TLayerRefList& flat = fractal.GetFlatList();
    for (int i = -1; flat.NextLayer(i);) {
      IFloatValue& magnification = flat.Layers(i)->GetMapping().Magnification();
      magnification.SetValue(magnification.GetValue() * factor);
    }
  });
}

void SelectOnly(TCustomFractal& fractal, int32_t index) {
  const TLayerRefList& flat = fractal.GetFlatList();
  if (index < 0 || index >= flat.Count()) throw UsageError{};
  InsideFractalUpdate(fractal, {}, [&] {
    fractal.SetActiveLayer(index);
    for (int i = 0; i < flat.Count(); ++i) flat.Items(i)->SetSelected(i == index);
  });
}

void RunCommand(TScriptFractal& fractal, const std::string& line) {
  std::istringstream words(line);
  std::string command, first, second;
  words >> command >> first;
  std::getline(words >> std::ws, second);
  if (command == "load") {
    if (first.empty() || second.empty()) throw UsageError{};
    InsideFractalUpdate(fractal, "Open Parameters",
                        [&] { LoadEntry(fractal, first, second, lfImageSize | lfResolution | lfGamma); });
  } else if (command == "open") {
    fractal.LoadFromFile(first);
  } else if (command == "save") {
    fractal.SaveToFile(first);
  } else if (command == "new") {
    fractal.NewLayer(first.empty() ? "Layer" : first);
  } else if (command == "select") {
    SelectOnly(fractal, ParseLayerNumber(first, 0, 1 << 20));
  } else if (command == "delete") {
    fractal.DeleteSelectedLayers();
  } else if (command == "set") {
    SetValue(fractal, first, second);
  } else if (command == "zoom") {
    Zoom(fractal, first);
  } else if (command == "undo") {
    fractal.Undo();
  } else if (command == "redo") {
    fractal.Redo();
  } else if (command == "goto") {
    fractal.GoToHistoryState(ParseLayerNumber(first, 0, 1 << 20));
  } else if (command == "clear") {
    fractal.ClearHistory();
  } else if (RunLayerMoveCommand(fractal, command, first)) {
  } else {
    throw UsageError{};
  }
}

int RunDocScript(const Arguments& arguments) {
  TLayerOptions options;
  const Arguments args = ParseLayerOptions(arguments, options);
  if (!args.empty()) throw UsageError{};
  const auto hooks = ApplyLayerOptions(options);
  TScriptFractal fractal;
  fractal.WaitForEnd(true);
  std::string line;
  while (std::getline(std::cin, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line[0] == '#') continue;
    const int32_t before = fractal.Starts;
    RunCommand(fractal, line);
    fractal.ResumeLayers();
    fractal.WaitForEnd(true);
    PrintStep(fractal, fractal.Starts - before);
  }
  fractal.StopLayers();
  return 0;
}

const Registration registration("doc-script", "doc-script [--formulas DIR] < COMMANDS", RunDocScript);

}  // namespace
}  // namespace zv::driver
