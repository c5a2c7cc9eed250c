#pragma once
// The run-time routines of compiled formula code: short templates of x87 and general-register code that
// the code generator copies into the code at the place of use, so that a routine costs no call. They are
// built once, at start-up, through the encoder into one block of executable memory; each template's copy
// length is measured from its labels. Templates keep to the calling convention of generated code:
// - float operands on the x87 stack (X in ST(0)), a complex value in two registers with the real part on
//   top, results in place of the operands;
// - integer-like operands in RAX, RDX and RCX (operand k in the k-th), an integer-like result in EAX, a
//   comparison in the flags;
// - colours as 16 bytes on the machine stack: a routine that consumes one removes it, one that produces
//   one leaves it at [RSP]; with two, C1 is at [RSP] and C2 at [RSP + 16], and the result replaces C2;
// - R15 the run-time context, R14 the storage block or object; RAX, RCX, RDX, RSI, RDI and R8 to R11 may
//   change; the x87 control word is the context's run word outside the rounding routines.
// A template that calls into the program (CallsOut) expects an x87 stack that holds only its operands; it
// moves them to memory before the call, switches MXCSR around it and tests the abort code after it.
#include <array>
#include <cstdint>

#include "compiler/CompExecutable.h"
#include "compiler/CompGeneral.h"

namespace zv {

enum TRoutineId : uint8_t {
  rtNone,
  rtResetFPU,
  rtCopyBytes,
  rtCopyDwords,
  rtCopyQwords,
  rtCopyBlocks16,
  rtCopyHugeFloats,
  rtPrintComplex,
  rtPrintFloat,
  rtPrintInt,
  rtPrintBool,
  rtPrintColor,
  rtPrintString,
  rtPrintObject,
  rtFlushPrint,
  rtRunTimeError,
  rtCreateHugeFloats,
  rtFreeObjects,
  rtSetArrayLength,
  rtZeroDwords,
  rtReleaseObject,
  rtZeroDwords2,
  rtFreeObject,
  rtCastObject,
  rtPushComplexZero,
  rtComplexAdd,
  rtComplexSubtract,
  rtComplexSubtractSwapped,
  rtComplexMultiply,
  rtComplexDivide,
  rtComplexDivideSwapped,
  rtComplexPower,
  rtComplexPowerSwapped,
  rtComplexNegate,
  rtComplexSin,
  rtComplexArcSin,
  rtComplexSinh,
  rtComplexArcSinh,
  rtComplexCos,
  rtComplexArcCos,
  rtComplexCosh,
  rtComplexArcCosh,
  rtComplexTan,
  rtComplexArcTan,
  rtComplexTanh,
  rtComplexArcTanh,
  rtComplexCotan,
  rtComplexCotanh,
  rtComplexSqr,
  rtComplexTimesTwo,
  rtComplexTimesI,
  rtComplexTimesMinusI,
  rtComplexCube,
  rtComplexFourth,
  rtComplexSqrt,
  rtComplexLog,
  rtComplexExp,
  rtComplexAbs,
  rtComplexModulus,
  rtComplexModulusComplex,
  rtComplexNorm,
  rtComplexReciprocal,
  rtComplexConjugate,
  rtComplexReal,
  rtComplexImag,
  rtComplexFlip,
  rtComplexZero,
  rtComplexFloor,
  rtComplexCeil,
  rtComplexTrunc,
  rtComplexRound,
  rtComplexArg,
  rtComplexCompare,
  rtPushZero,
  rtFloatAdd,
  rtFloatSubtract,
  rtFloatSubtractSwapped,
  rtFloatMultiply,
  rtFloatDivide,
  rtFloatDivideSwapped,
  rtFloatModulo,
  rtFloatModuloSwapped,
  rtFloatPower,
  rtFloatPowerSwapped,
  rtFloatNegate,
  rtFloatSin,
  rtFloatArcSin,
  rtFloatSinh,
  rtFloatArcSinh,
  rtFloatCos,
  rtFloatArcCos,
  rtFloatCosh,
  rtFloatArcCosh,
  rtFloatTan,
  rtFloatArcTan,
  rtFloatTanh,
  rtFloatArcTanh,
  rtFloatCotan,
  rtFloatCotanh,
  rtFloatSqr,
  rtFloatTimesTwo,
  rtFloatTimesI,
  rtFloatTimesMinusI,
  rtFloatCube,
  rtFloatFourth,
  rtFloatSqrt,
  rtFloatLog,
  rtFloatExp,
  rtFloatAbs,
  rtFloatReciprocal,
  rtFloatFloor,
  rtFloatCeil,
  rtFloatRound,
  rtFloatTrunc,
  rtFloatCompare,
  rtFloatCompareSwapped,
  rtFloatIsInf,
  rtFloatIsNaN,
  rtIntAdd,
  rtIntSubtract,
  rtIntMultiply,
  rtIntModulo,
  rtIntNegate,
  rtIntSqr,
  rtIntTimesTwo,
  rtIntAbs,
  rtIntRandom,
  rtIntCompare,
  rtOtherCompare,
  rtBoolAnd,
  rtBoolOr,
  rtBoolNot,
  rtComplexTimesFloat,
  rtFloatTimesComplex,
  rtComplexPlusFloat,
  rtFloatPlusComplex,
  rtComplexMinusFloat,
  rtFloatMinusComplex,
  rtFloatMinusComplexSwapped,
  rtComplexMinusFloatSwapped,
  rtComplexDivFloat,
  rtComplexDivFloatSwapped,
  rtPushColorBlack,
  rtColorAdd,
  rtColorSubtract,
  rtColorTimesFloat,
  rtColorDivFloat,
  rtRgb,
  rtRgba,
  rtHsl,
  rtHsla,
  rtColorRed,
  rtColorGreen,
  rtColorBlue,
  rtColorHue,
  rtColorSat,
  rtColorLum,
  rtColorAlpha,
  rtGradientInside,
  rtGradientOutside,
  rtColorBlend,
  rtColorCompose,
  rtMergeNormal,
  rtMergeMultiply,
  rtMergeScreen,
  rtMergeOverlay,
  rtMergeSoftLight,
  rtMergeHardLight,
  rtMergeDarken,
  rtMergeLighten,
  rtMergeDifference,
  rtMergeHue,
  rtMergeSaturation,
  rtMergeColor,
  rtMergeLuminance,
  rtMergeAddition,
  rtMergeSubtraction,
  rtMergeHslAddition,
  rtMergeRed,
  rtMergeGreen,
  rtMergeBlue,
  rtFloatToComplex,
  rtIntToComplex,
  rtIntToFloat,
  rtBoolToComplex,
  rtBoolToFloat,
  rtBoolToInt
};
constexpr int32_t RoutineCount = rtBoolToInt + 1;

// The name of a routine id ("rtComplexAdd"); empty outside the list.
const char* RoutineName(int32_t id);

// Which of two templates a comparison uses: the FCOMI form, which every x86-64 processor runs, or the form
// through the x87 status word (FNSTSW, SAHF). They give the same flags, also for values that are not
// numbers. Only ids 72, 114 and 115 have the second form.
enum TRoutineForm : uint8_t { rfComparisonFcomi, rfComparisonStatusWord };

// How a template starts on the complex value [x, y] on top of the x87 stack, where the iteration loop can
// share work between LOOP and BAILOUT: with the squares of its parts, [y², x², x, y], or with its norm,
// [x² + y²].
enum TRoutineOpening : uint8_t { roOther, roSquares, roNorm };

struct TRoutineTemplate {
  const uint8_t* Code = nullptr;  // null for an id without template
  int32_t Length = 0;             // the bytes to copy: the template without its final return
  int32_t FpuNeed = 0;            // x87 registers that must be free besides the operands
  bool CallsOut = false;          // calls into the program
  bool UsesSse = false;           // has SSE instructions, which depend on MXCSR
  TRoutineOpening Opening = roOther;
  int32_t OpeningSize = 0;        // the bytes of that opening
};

// Every template, made at once in one block of executable memory. A check routine for out-calls (see
// InstallOutCallCheck) that is installed while the set is made is built into its templates.
class TRoutineTemplates {
public:
  TRoutineTemplates();
  TRoutineTemplates(const TRoutineTemplates&) = delete;
  TRoutineTemplates& operator=(const TRoutineTemplates&) = delete;

  const TRoutineTemplate& Item(int32_t id, TRoutineForm form = rfComparisonFcomi) const;

private:
  TFloatConfiguration FConfiguration;
  TExecutableCodeAssembler FCode;
  std::array<TRoutineTemplate, RoutineCount> FItems{};
  std::array<TRoutineTemplate, RoutineCount> FStatusWordItems{};
};

// The program's templates; the programs make them at start-up, and the first use makes them otherwise.
void StartRunTimeRoutines();
const TRoutineTemplates& RunTimeRoutines();
// Tests: code generated from now on copies these templates instead (null: the program's own again).
// Returns the set it replaces.
const TRoutineTemplates* InstallRunTimeRoutines(const TRoutineTemplates* routines);

// Copies the routine's template into the code (nothing for an id without one).
void EmitRoutine(TX86Assembler& assembler, int32_t id, TRoutineForm form = rfComparisonFcomi);

}  // namespace zv
