/*
 * Gathers the files behind a set of compilers, and reloads such a set together inside one document
 * update.
 */
#include "document/FracReload.h"

#include <algorithm>

#include "compiler/CompCompiler.h"
#include "document/FracMain.h"

namespace zv {

std::vector<std::string> UsedFiles(const std::vector<TCompiler*>& compilers) {
  std::vector<std::string> files;
  // First occurrence wins: lists a, b and b, c give a, b, c.
  for (TCompiler* compiler : compilers)
    for (const std::string& file : compiler->GetUsedFiles())
      if (std::find(files.begin(), files.end(), file) == files.end()) files.push_back(file);
  return files;
}

void ReloadFormulas(TCustomFractal& fractal, const std::string& caption, const std::vector<TCompiler*>& compilers) {
  // Without this, an empty list would still run an update with the caption.
  if (compilers.empty()) return;
  InsideFractalUpdate(fractal, caption, [&] {
    for (TCompiler* compiler : compilers) compiler->Reload();
  });
}

}  // namespace zv
