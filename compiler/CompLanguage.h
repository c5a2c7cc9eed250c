#pragma once
// The four dialects of the formula language: fractal formulas, colourings, transformations and class
// libraries, each a configuration of sections, symbol access, settings and labels.
#include <memory>

#include "compiler/CompClasses.h"

namespace zv {

// Predefined-symbol sets by code.
constexpr uint32_t CommonSymbols = 0x0157FFBD;    // every code but LASTSQR, NUMITER, INDEX, SOLID, COLOR
constexpr uint32_t GlobalSymbols = 0x0147CCB8;    // PI, E, MAXITER, SCREENMAX, WIDTH, HEIGHT, CENTER,
                                                  // MAGN, ANGLE, STRETCH, SKEW, RANDOMRANGE, CALCULATIONPURPOSE
constexpr uint32_t ConstantSymbolFlags = 0x0107CCA0;  // the global symbols less PI, E and RANDOMRANGE

// The base that formulas, colourings and transformations share: the root, "GLOBAL" (kind 1) and a
// "DEFAULT" section (kind 5) with the literal setting "PRECISION" (int), which is returned to the caller
// to hang it into the tree. Not yet linked under any section.
std::unique_ptr<TCompilerConfiguration> CreateSlotConfiguration(TFormulaSection*& defaultSection);

std::unique_ptr<TCompilerConfiguration> CreateFormulaConfiguration();
// Registers the handler of "OLDZ", through which FINAL reads the iterates of earlier iterations.
std::unique_ptr<TCompilerConfiguration> CreateColoringConfiguration();
std::unique_ptr<TCompilerConfiguration> CreateTransformConfiguration();
std::unique_ptr<TCompilerConfiguration> CreateClassCompilerConfiguration();

}  // namespace zv
