#pragma once
// Reloading formulas from their files as one undo step of their document: Layer Properties' Reload and
// the formula editor's save both do it.
#include <string>
#include <vector>

namespace zv {

class TCompiler;
class TCustomFractal;

// The files the compilers' entries come from and use (class libraries), each once, in order.
std::vector<std::string> UsedFiles(const std::vector<TCompiler*>& compilers);

// Each compiler reloads from its files inside one update of the document, closed with the caption.
void ReloadFormulas(TCustomFractal& fractal, const std::string& caption, const std::vector<TCompiler*>& compilers);

}  // namespace zv
