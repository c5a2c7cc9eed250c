#pragma once
// The colouring's "OLDZ": FINAL may read the iterate z of an earlier iteration. INIT and LOOP record
// every iterate in an array, and a call OLDZ(n) becomes a guarded read of that array.
#include <memory>

#include "compiler/CompClasses.h"

namespace zv {

// The handler's own variables. Source names cannot start with "." or "/", so no entry can meet them.
// "/oldz.z" (complex, 1 + #maxiter elements) holds z after INIT and after every iteration, "/oldz.i" (int)
// counts the iterations recorded, "./oldz.temp" (int) holds the index a call asks for.
inline constexpr const char OldZTempName[] = "./oldz.temp";
inline constexpr const char OldZArrayName[] = "/oldz.z";
inline constexpr const char OldZCounterName[] = "/oldz.i";

class TOldZHandler final : public TCustomFunctionHandler {
public:
  // The colouring's three code sections; the handler adds its statements to the first two and accepts
  // calls only in the last.
  TOldZHandler(TFormulaSection* init, TFormulaSection* loop, TFormulaSection* final);

  // OLDZ(n) becomes ("./oldz.temp" = n) then choose(0 <= "./oldz.temp" <= #numiter, "/oldz.z"["./oldz.temp"],
  // 0): z after iteration n (after INIT for n = 0), or 0 outside the iterations done.
  std::unique_ptr<TExpression> ProcessExpression(std::unique_ptr<TExpression> call, TFormulaSection* section) override;
  // Appends the recording to the ends of INIT and LOOP; a missing INIT or LOOP section is created in its
  // place, since the iterates must be recorded whatever sections the entry wrote.
  void ProcessSection(TExpressionList* list) override;

private:
  TFormulaSection* FInit;
  TFormulaSection* FLoop;
  TFormulaSection* FFinal;
};

}  // namespace zv
