// (fractint-import, which is doc-par under another name, lives with doc-par.)
// fractint-palette TEXT: decodes a "colors=" text and prints the 256 entries, one "R<TAB>G<TAB>B" line each.
// slot-compile FILE ENTRY [--precision double|extended|arbitrary:DIGITS] [--param NAME=VALUE]...: compiles
// the entry as the slot of its file's kind compiles it (colourings for .zcl, transformations for .zxf,
// formulas otherwise), through code generation, at the float type given, with the parameter values
// given (a class parameter takes a class of a library the entry imports; the folder holding FILE is
// the formula folder that imports search); prints "ok" or fails with the compile error.
#include <cstdio>

#include "document/FracImport.h"
#include "tests/driver/DriverEntries.h"
#include "tests/driver/DriverFormula.h"
#include "tests/support/FormulaFolderHooks.h"

namespace zv::driver {
namespace {

int RunPalette(const Arguments& args) {
  if (args.size() != 1) throw UsageError{};
  TPackedColor palette[256];
  try {
    DecodePalette(args[0], palette);
  } catch (const EImportError&) {
    throw Exception("Invalid colors text");
  }
  for (const TPackedColor color : palette)
    std::printf("%u\t%u\t%u\n", color >> 16 & 0xFF, color >> 8 & 0xFF, color & 0xFF);
  return 0;
}

int RunCompile(const Arguments& arguments) {
  TFormulaOptions options;
  const Arguments args = ParseFormulaOptions(arguments, options, true);
  if (args.size() != 2) throw UsageError{};
  const size_t slash = args[0].find_last_of('/');
  const test::FormulaFolderHooks hooks(slash == std::string::npos ? std::string("./") : args[0].substr(0, slash + 1));
  bool classLibrary = false;
  auto configuration = ConfigurationForFile(args[0], classLibrary);
  if (classLibrary) throw UsageError{};
  // A compile error ends the program with its message.
  TCompiledFormula formula(args[0], args[1], options, std::move(configuration));
  std::printf("ok\n");
  return 0;
}

const Registration paletteRegistration("fractint-palette", "fractint-palette TEXT", RunPalette);
const Registration compileRegistration("slot-compile",
                                       "slot-compile FILE ENTRY [--precision double|extended|arbitrary:DIGITS] "
                                       "[--param NAME=VALUE]...",
                                       RunCompile);

}  // namespace
}  // namespace zv::driver
