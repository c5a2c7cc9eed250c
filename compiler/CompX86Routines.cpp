/*
 * Builds the set of routine templates and hands out their bytes for copying into generated code.
 * The constructor lets the builders write every template into one code block, then turns the
 * recorded marks into table entries that point into that block. EmitRoutine gets the current set
 * from RunTimeRoutines, looks up the entry with Item and appends its bytes. The current set is the
 * installed one if there is one, else the program's own, which is made under a once flag before
 * its pointer is read.
 */
#include "compiler/CompX86Routines.h"

#include <atomic>
#include <mutex>

#include "compiler/CompX86ColorTemplates.h"
#include "compiler/CompX86FloatTemplates.h"
#include "compiler/CompX86Templates.h"

namespace zv {

namespace {

// Indexed by id, so the order must match TRoutineId exactly. A new id needs its name at the same
// position; a name left out shifts the later ones and leaves a null pointer at the end.
const char* const RoutineNames[RoutineCount] = {
    "rtNone", "rtResetFPU", "rtCopyBytes", "rtCopyDwords", "rtCopyQwords", "rtCopyBlocks16", "rtCopyHugeFloats",
    "rtPrintComplex", "rtPrintFloat", "rtPrintInt", "rtPrintBool", "rtPrintColor", "rtPrintString",
    "rtPrintObject", "rtFlushPrint", "rtRunTimeError", "rtCreateHugeFloats", "rtFreeObjects", "rtSetArrayLength",
    "rtZeroDwords", "rtReleaseObject", "rtZeroDwords2", "rtFreeObject", "rtCastObject", "rtPushComplexZero",
    "rtComplexAdd", "rtComplexSubtract", "rtComplexSubtractSwapped", "rtComplexMultiply", "rtComplexDivide",
    "rtComplexDivideSwapped", "rtComplexPower", "rtComplexPowerSwapped", "rtComplexNegate", "rtComplexSin",
    "rtComplexArcSin", "rtComplexSinh", "rtComplexArcSinh", "rtComplexCos", "rtComplexArcCos", "rtComplexCosh",
    "rtComplexArcCosh", "rtComplexTan", "rtComplexArcTan", "rtComplexTanh", "rtComplexArcTanh", "rtComplexCotan",
    "rtComplexCotanh", "rtComplexSqr", "rtComplexTimesTwo", "rtComplexTimesI", "rtComplexTimesMinusI",
    "rtComplexCube", "rtComplexFourth", "rtComplexSqrt", "rtComplexLog", "rtComplexExp", "rtComplexAbs",
    "rtComplexModulus", "rtComplexModulusComplex", "rtComplexNorm", "rtComplexReciprocal", "rtComplexConjugate",
    "rtComplexReal", "rtComplexImag", "rtComplexFlip", "rtComplexZero", "rtComplexFloor", "rtComplexCeil",
    "rtComplexTrunc", "rtComplexRound", "rtComplexArg", "rtComplexCompare", "rtPushZero", "rtFloatAdd",
    "rtFloatSubtract", "rtFloatSubtractSwapped", "rtFloatMultiply", "rtFloatDivide", "rtFloatDivideSwapped",
    "rtFloatModulo", "rtFloatModuloSwapped", "rtFloatPower", "rtFloatPowerSwapped", "rtFloatNegate", "rtFloatSin",
    "rtFloatArcSin", "rtFloatSinh", "rtFloatArcSinh", "rtFloatCos", "rtFloatArcCos", "rtFloatCosh",
    "rtFloatArcCosh", "rtFloatTan", "rtFloatArcTan", "rtFloatTanh", "rtFloatArcTanh", "rtFloatCotan",
    "rtFloatCotanh", "rtFloatSqr", "rtFloatTimesTwo", "rtFloatTimesI", "rtFloatTimesMinusI", "rtFloatCube",
    "rtFloatFourth", "rtFloatSqrt", "rtFloatLog", "rtFloatExp", "rtFloatAbs", "rtFloatReciprocal", "rtFloatFloor",
    "rtFloatCeil", "rtFloatRound", "rtFloatTrunc", "rtFloatCompare", "rtFloatCompareSwapped", "rtFloatIsInf",
    "rtFloatIsNaN", "rtIntAdd", "rtIntSubtract", "rtIntMultiply", "rtIntModulo", "rtIntNegate", "rtIntSqr",
    "rtIntTimesTwo", "rtIntAbs", "rtIntRandom", "rtIntCompare", "rtOtherCompare", "rtBoolAnd", "rtBoolOr",
    "rtBoolNot", "rtComplexTimesFloat", "rtFloatTimesComplex", "rtComplexPlusFloat", "rtFloatPlusComplex",
    "rtComplexMinusFloat", "rtFloatMinusComplex", "rtFloatMinusComplexSwapped", "rtComplexMinusFloatSwapped",
    "rtComplexDivFloat", "rtComplexDivFloatSwapped", "rtPushColorBlack", "rtColorAdd", "rtColorSubtract",
    "rtColorTimesFloat", "rtColorDivFloat", "rtRgb", "rtRgba", "rtHsl", "rtHsla", "rtColorRed", "rtColorGreen",
    "rtColorBlue", "rtColorHue", "rtColorSat", "rtColorLum", "rtColorAlpha", "rtGradientInside",
    "rtGradientOutside", "rtColorBlend", "rtColorCompose", "rtMergeNormal", "rtMergeMultiply", "rtMergeScreen",
    "rtMergeOverlay", "rtMergeSoftLight", "rtMergeHardLight", "rtMergeDarken", "rtMergeLighten",
    "rtMergeDifference", "rtMergeHue", "rtMergeSaturation", "rtMergeColor", "rtMergeLuminance", "rtMergeAddition",
    "rtMergeSubtraction", "rtMergeHslAddition", "rtMergeRed", "rtMergeGreen", "rtMergeBlue", "rtFloatToComplex",
    "rtIntToComplex", "rtIntToFloat", "rtBoolToComplex", "rtBoolToFloat", "rtBoolToInt"};

const TRoutineTemplates* Templates = nullptr;  // made once, never freed: code copies its bytes any time
// Also orders access to the plain pointer Templates: a thread that has passed call_once sees the
// finished set.
std::once_flag TemplatesOnce;
// Null while the program's own set is in use. Atomic because it can be exchanged while other
// threads read it.
std::atomic<const TRoutineTemplates*> InstalledTemplates{nullptr};

}  // namespace

const char* RoutineName(int32_t id) { return id >= 0 && id < RoutineCount ? RoutineNames[id] : ""; }

// FCode is built from FConfiguration, so that member must stay declared first. The entries point
// into FCode, and the set must therefore outlive every use of them.
TRoutineTemplates::TRoutineTemplates() : FCode(FConfiguration) {
  TTemplateBuilder builder(FCode);
  BuildGeneralTemplates(builder);
  BuildFloatTemplates(builder);
  BuildColorTemplates(builder);
  // Templates are copied byte for byte to other addresses, where a reference to a place outside
  // the template would miss its target.
  if (FCode.ExternalRefs()->Count() != 0)
    throw EInternalCompilerError("A run-time routine refers to an address outside itself");
  // One placement for every template.
  const uint8_t* code = FCode.GetCode();
  for (const TTemplateBuilder::TMark& mark : builder.Marks()) {
    // A comparison may have both forms under one id, so the status-word form goes to its own table
    // and does not count as a duplicate.
    TRoutineTemplate& item = mark.Form == rfComparisonStatusWord ? FStatusWordItems[mark.Id] : FItems[mark.Id];
    // A filled Code means that an earlier mark had the same id and form; without this test the
    // later template would silently replace it.
    if (item.Code != nullptr) throw EInternalCompilerError(std::string(RoutineName(mark.Id)) + " is made twice");
    item.Code = code + mark.Start;
    item.Length = mark.Length;
    item.FpuNeed = mark.FpuNeed;
    item.CallsOut = mark.CallsOut;
    item.UsesSse = mark.UsesSse;
    item.Opening = mark.Opening;
    item.OpeningSize = mark.OpeningSize;
  }
}

// Throws for an id outside 0 to RoutineCount - 1. A valid id without a template gives an entry
// with null Code and Length 0.
const TRoutineTemplate& TRoutineTemplates::Item(int32_t id, TRoutineForm form) const {
  if (id < 0 || id >= RoutineCount) throw EInternalCompilerError("Routine id " + std::to_string(id) + " is unknown");
  const TRoutineTemplate& second = FStatusWordItems[static_cast<size_t>(id)];
  // Asking for the status-word form is allowed for any id: where none was made, the ordinary entry
  // is returned.
  if (form == rfComparisonStatusWord && second.Code != nullptr) return second;
  return FItems[static_cast<size_t>(id)];
}

void StartRunTimeRoutines() {
  // If the constructor throws, the exception reaches the caller and the flag stays unset, so the
  // next call tries again.
  std::call_once(TemplatesOnce, [] { Templates = new TRoutineTemplates; });
}

const TRoutineTemplates& RunTimeRoutines() {
  StartRunTimeRoutines();
  // Read on each call, so a newly installed set takes effect with the next routine emitted. The
  // program's own set is made even when another is installed.
  if (const TRoutineTemplates* installed = InstalledTemplates.load()) return *installed;
  return *Templates;
}

// Takes no ownership: the caller keeps the set alive while it is installed, and restores the
// earlier state by passing the returned pointer back, null included.
const TRoutineTemplates* InstallRunTimeRoutines(const TRoutineTemplates* routines) {
  return InstalledTemplates.exchange(routines);
}

void EmitRoutine(TX86Assembler& assembler, int32_t id, TRoutineForm form) {
  const TRoutineTemplate& item = RunTimeRoutines().Item(id, form);
  // The copied bytes have no return at the end, so execution runs on into whatever is appended
  // next.
  if (item.Length > 0) assembler.AppendBytes(item.Code, item.Length);
}

}  // namespace zv
