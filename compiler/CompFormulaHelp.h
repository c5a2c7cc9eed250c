#pragma once
// The formula help hook in force, for callers that need no more of the parameters (the hook and its
// installer are in CompParameters.h).
namespace zv {

class IFormulaHelpHook;
// The installed hook, else one that does nothing.
IFormulaHelpHook& FormulaHelpHook();

}  // namespace zv
