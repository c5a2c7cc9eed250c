// A fractal file is outside input (mail, downloads, a shared folder): any bytes opened as a whole file
// give a document or the reader's error, never a crash, a leak or memory beyond what the file's
// regions hold. The file goes through the full reader: header, parameter text with its formulas
// (embedded entries are restored into a formula folder of the target's own), resume states and the
// zlib streams of the layer images. Small images, no more layers than a small memory holds, few
// iterations, and the layers stop as soon as the file is read.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "document/FracFile.h"
#include "document/FracMain.h"
#include "document/FracParReaders.h"
#include "platform/ByteOrder.h"
#include "tests/fuzz/FuzzDocuments.h"

namespace {

using namespace zv;

// Images beyond this many pixels cost the fuzzer time without reaching other code: the reader's
// size checks are the same for every size.
constexpr int64_t MaxPixels = 64 * 64;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size >= 44 && int64_t{GetInt32LE(data + 36)} * GetInt32LE(data + 40) > MaxPixels) return 0;
  if (fuzz::AsksForManyIterations(data, size)) return 0;
  fuzz::TFuzzFolder& folder = fuzz::FuzzFolder();
  const fuzz::TDocumentLimits limits;
  const std::string path = folder.WriteInput("input.zfr", data, size);
  {
    TCustomFractal fractal(fpPreview);
    try {
      TFractalReader(fractal, path).Execute();
    } catch (const EFractalFileError&) {
    } catch (const EInvalidParFile&) {
    } catch (const ELoadCancelled&) {
    } catch (const EAbort&) {
    }
    fractal.StopLayers();
    if (fractal.IsUpdating()) __builtin_trap();
  }
  folder.Clear();
  return 0;
}
