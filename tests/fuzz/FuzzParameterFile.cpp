// A parameter file (.zpr) is outside input: any bytes opened as a file give, for each of its entries,
// a loaded document or the reader's error, never a crash or a leak. Each entry goes the way the
// program opens it: through the file cache, the interactive reader (whose questions the absent
// dialogs cancel) and the document's load, which compiles the formulas the entry names and restores
// the entries the file carries embedded into the formula folder. The document keeps a small size
// (the entry's aspect is fitted into it), takes no more layers than a small memory holds, calculates
// few iterations, and its layers stop once an entry is read.
#include <cstddef>
#include <cstdint>
#include <string>

#include "document/FracMain.h"
#include "document/FracParReaders.h"
#include "foundation/entries/CompEntries.h"
#include "tests/fuzz/FuzzDocuments.h"

namespace {

using namespace zv;

// Entries beyond these are more of the same for the reader (and each one is a document of its own).
constexpr int MaxEntries = 2;

void LoadEntry(const std::string& path, const std::string& name) {
  TCustomFractal fractal(fpPreview);
  fractal.SetImageSize(32, 24);
  try {
    auto reader = TInteractiveParReader::CreateFromFile(path, name);
    fractal.LoadFromParReader(*reader, lfResolution | lfGamma | lfFitAspect);
    reader->ShowWarnings();
  } catch (const EInvalidParFile&) {
  } catch (const EEntryError&) {
  } catch (const ELoadCancelled&) {
  } catch (const EAbort&) {
  } catch (const EImageMemoryError&) {
  }
  fractal.StopLayers();
  if (fractal.IsUpdating()) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (fuzz::AsksForManyIterations(data, size)) return 0;
  fuzz::TFuzzFolder& folder = fuzz::FuzzFolder();
  const fuzz::TDocumentLimits limits;
  // A name of its own for each input: the file cache knows a file by its name and age.
  static uint64_t serial = 0;
  const std::string path = folder.WriteInput("input" + std::to_string(serial++) + ".zpr", data, size);
  std::vector<std::string> names;
  try {
    TEntryFileHandle file = FileManager().OpenFile(path, false);
    for (int i = 0; i < file->Count() && i < MaxEntries; ++i) names.push_back(file->GetEntry(i)->GetName());
  } catch (const EEntryError&) {
  } catch (const EInvalidParFile&) {
  }
  for (const std::string& name : names) LoadEntry(path, name);
  folder.Clear();
  return 0;
}
