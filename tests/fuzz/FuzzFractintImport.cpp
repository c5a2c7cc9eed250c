// Fractint parameter entries and palettes come from other people's files: any bytes give a document,
// the reader's error or a refused palette, never a crash. The first byte picks the reader: a "colors="
// text alone, or a whole entry imported into a document. The entry meets small stand-ins of the
// compatibility libraries, so that each input costs little to compile, small images (the default size
// an entry without one takes, and a memory that refuses the large sizes an entry may ask for) and few
// iterations.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "document/FracImport.h"
#include "document/FracMain.h"
#include "foundation/entries/CompPersistent.h"
#include "platform/Stream.h"
#include "tests/fuzz/FuzzDocuments.h"
#include "tests/support/FormulaFolderHooks.h"

namespace {

using namespace zv;

const char* const StandIns[][2] = {
    {"Fractint.zfm",
     "mandel {\ninit:\n  z = @perturb\nloop:\n  z = sqr(z) + #pixel\nbailout:\n  |z| < @bailout\ndefault:\n"
     "  complex param perturb\n  endparam\n  func fn1\n    default = sin()\n  endfunc\n"
     "  float param bailout\n    default = 4\n  endparam\n  int param test\n  endparam\n}\n"
     "fn[z*z] {\ninit:\n  z = #pixel\nloop:\n  z = fn1(sqr(z))\nbailout:\n  |z| < @bailout\ndefault:\n"
     "  func fn1\n    default = sin()\n  endfunc\n  func fn2\n    default = cos()\n  endfunc\n"
     "  float param bailout\n    default = 64\n  endparam\n  int param test\n  endparam\n}\n"},
    {"Fractint.zcl",
     "inside {\nfinal:\n  #index = @n / 256\ndefault:\n  int param inside\n  endparam\n  int param n\n  endparam\n"
     "  bool param smooth\n  endparam\n}\n"
     "outside {\nfinal:\n  #index = #numiter / 256\ndefault:\n  int param outside\n  endparam\n"
     "  int param n\n  endparam\n  int param logmap\n  endparam\n  int param biomorph\n  endparam\n"
     "  bool param smooth\n  endparam\n}\n"
     "decomp {\nfinal:\n  #index = atan2(#z)\ndefault:\n  int param decomp\n  endparam\n  int param logmap\n"
     "  endparam\n  bool param smooth\n  endparam\n}\n"
     "potential {\nfinal:\n  #index = @slope * |#z|\ndefault:\n  int param maxcol\n  endparam\n"
     "  float param slope\n  endparam\n  int param logmap\n  endparam\n  bool param smooth\n  endparam\n}\n"},
    {"Fractint.zxf",
     "ViewWindow {\ntransform:\n  #pixel = #pixel * @ar\ndefault:\n  float param ar\n    default = 0.75\n"
     "  endparam\n}\n"
     "SkewStretch {\ntransform:\n  #pixel = #pixel * @xmag + @skew\ndefault:\n  float param skew\n  endparam\n"
     "  float param xmag\n  endparam\n}\n"
     "Inverse {\ntransform:\n  #pixel = @center + @radius / #pixel\ndefault:\n  float param radius\n"
     "  endparam\n  complex param center\n  endparam\n}\n"},
};

// The stand-in libraries in a folder of their own, made once per process.
const std::string& LibraryFolder() {
  static const std::string folder = [] {
    std::string pattern = "/tmp/zvfuzz-fractint-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) std::abort();
    for (const auto& [name, text] : StandIns) {
      TSafeFileStream file(pattern + "/" + name, fmCreate);
      file.WriteString(text);
      file.Commit();
    }
    return pattern + "/";
  }();
  return folder;
}

void ImportEntry(const uint8_t* data, size_t size) {
  test::FormulaFolderHooks hooks(LibraryFolder());
  const fuzz::TDocumentLimits limits;
  TCustomFractal fractal(fpPreview);
  fractal.SetImageSize(32, 24);
  const std::string text = "Fuzz {\n" + std::string(reinterpret_cast<const char*>(data), size) + "\n}\n";
  try {
    TParReader reader;
    reader.LoadText(text);
    fractal.LoadFromParReader(reader, (size & 1) ? lfImageSize : 0);
  } catch (const EInvalidParFile&) {
  } catch (const EAbortException&) {
    // A library entry the input names that does not exist: "Could not find".
  } catch (const Exception&) {
    // Palette files that cannot be read, and the entry stream's own errors.
  }
  fractal.StopLayers();
  if (fractal.GetLayerCount() < 1) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  if (data[0] & 1) {
    TPackedColor palette[256];
    try {
      DecodePalette(std::string(reinterpret_cast<const char*>(data + 1), size - 1), palette);
    } catch (const EImportError&) {
    }
    return 0;
  }
  if (fuzz::AsksForManyIterations(data + 1, size - 1)) return 0;
  ImportEntry(data + 1, size - 1);
  return 0;
}
