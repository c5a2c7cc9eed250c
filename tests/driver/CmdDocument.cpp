// doc-par FILE ENTRY OUT.txt [--formulas DIR]: loads the entry of the parameter file into a document
// and writes the whole parameter set back as one entry named after the document's title.
// doc-render FILE ENTRY W H OUT.png [--threads N] [--formulas DIR] [--sse2 on|off]: loads the entry
// into a displayed document of W x H, calculates every layer and writes the merged image as the
// display shows it, RGBA. Formulas compile to x87 code unless --sse2 on, as in the program. --work
// prints "work POINTS ITERATIONS": the points calculated and their iterations.
#include <algorithm>
#include <vector>

#include "foundation/GenClasses.h"
#include "platform/Stream.h"
#include "tests/driver/DriverDocument.h"
#include "tests/driver/DriverImages.h"
#include "tests/driver/DriverLayer.h"

namespace zv::driver {
namespace {

int RunPar(const Arguments& arguments) {
  TLayerOptions options;
  const Arguments args = ParseLayerOptions(arguments, options);
  if (args.size() != 3) throw UsageError{};
  const auto hooks = ApplyLayerOptions(options);
  TCustomFractal fractal(fpPreview);
  LoadEntry(fractal, args[0], args[1], lfImageSize | lfResolution | lfGamma);
  fractal.StopLayers();
  TParWriter writer;
  fractal.SaveToPar(writer);
  std::string name = fractal.GetTitle();
  std::replace(name.begin(), name.end(), ' ', '_');
  TSafeFileStream output(args[2], fmCreate);
  output.WriteString(writer.GetEntryText(name.empty() ? "Untitled" : name, false));
  output.Commit();
  return 0;
}

int RunRender(const Arguments& arguments) {
  TLayerOptions options;
  Arguments args = ParseLayerOptions(arguments, options);
  const bool work = TakeWorkOption(args);
  if (args.size() != 5) throw UsageError{};
  const auto hooks = ApplyLayerOptions(options);
  TWaitingFractal fractal;
  LoadSizedEntry(fractal, args);
  fractal.WaitForEnd();
  WriteMergedPng(fractal, args[4]);
  if (work) PrintCalculatedWork();
  return 0;
}

const Registration parRegistration("doc-par", "doc-par FILE ENTRY OUT.txt [--formulas DIR]", RunPar);
// A Fractint parameter entry reads like any other parameter set: the document hands it to its importer.
const Registration fractintRegistration("fractint-import", "fractint-import FILE ENTRY OUT.txt [--formulas DIR]",
                                        RunPar);
const Registration renderRegistration(
    "doc-render", "doc-render FILE ENTRY W H OUT.png [--threads N] [--formulas DIR] [--sse2 on|off] [--work]", RunRender);

}  // namespace
}  // namespace zv::driver
