#include "engine/FracColoring.h"

#include <algorithm>
#include <memory>
#include <mutex>
#include <new>

#include "compiler/CompExecutable.h"
#include "compiler/CompX86Classes.h"
#include "foundation/anim/AnimColors.h"
#include "foundation/anim/AnimFloats.h"
#include "foundation/anim/AnimOrdinals.h"
#include "foundation/bigfloat/HugeMath.h"
#include "foundation/GenDataAlloc.h"

namespace zv {

namespace {


// The arbitrary-precision routines run in C++: the index of the context's number is written with the
// arithmetic of the numbers themselves. Never throws (called from generated code).
THugeFloatMath* HugeIndexOf(TRunTimeContext* context) { return context->Vars.Huge.Index; }

// floor(v) on an arbitrary-precision number, in place.
void FloorHuge(THugeFloatMath& v) {
  // Int drops the fraction toward zero, which is already the floor except for negative numbers
  // that are not whole. So -1.25 becomes -1, differs from v and is lowered to -2, while -2 equals
  // its whole part and stays.
  THugeFloatMath whole(v);
  whole.Int();
  if (v.IsNegative() && !whole.Equals(v)) {
    THugeFloatMath one(v.Digits(), 1);
    whole.Subtract(one);
  }
  v.Assign(whole);
}

// The factor is the single-precision 0.01 widened, not a more exact hundredth, in line with the
// single constant that EmitIterations multiplies by. 250 iterations give about 2.5.
void HugeIterationIndex(TRunTimeContext* context) noexcept {
  RunGuarded([&] {
    THugeFloatMath* index = HugeIndexOf(context);
    if (index == nullptr) return;
    index->SetInteger(context->Common.NumIter);
    THugeFloatMath hundredth(index->Digits());
    hundredth.SetExtended(static_cast<long double>(0.01f));
    index->Multiply(hundredth);
  });
}

// With re = 0.3 and im = 0.1 the floors are 1 and 0, their half is 0.5 and so is the index. With
// im = -0.1 the floors are 1 and -1, and the index is 0.
void HugeCheckerboardIndex(TRunTimeContext* context) noexcept {
  RunGuarded([&] {
    THugeFloatMath* index = HugeIndexOf(context);
    const THugeFractalVars& vars = context->Vars.Huge;
    if (index == nullptr || vars.Pixel[0] == nullptr || vars.Pixel[1] == nullptr) return;
    // Works on copies, because the multiplication and floor act in place and the context's pixel
    // must keep its value.
    THugeFloatMath re(*vars.Pixel[0]);
    re.MulInteger(4);
    FloorHuge(re);
    THugeFloatMath im(*vars.Pixel[1]);
    im.MulInteger(4);
    FloorHuge(im);
    re.Add(im);
    re.Halve();
    // Taking the floor rather than the truncated part keeps the result at 0 or 0.5 for negative
    // sums too: -0.5 has floor -1, which leaves 0.5.
    THugeFloatMath whole(re);
    FloorHuge(whole);
    re.Subtract(whole);
    index->Assign(re);
  });
}

// Both operands are integers, so the division is done at the precision of the index: column 320 of
// a 640 pixel wide image gives 0.5.
void HugeRampIndex(TRunTimeContext* context) noexcept {
  RunGuarded([&] {
    THugeFloatMath* index = HugeIndexOf(context);
    if (index == nullptr) return;
    index->SetInteger(context->Common.PixelX);
    THugeFloatMath width(index->Digits(), context->Common.ImageWidth);
    index->Divide(width);
  });
}

using THugeRoutine = void (*)(TRunTimeContext*) noexcept;

class TColoringRoutines {
public:
  TColoringRoutines() {
    FConfiguration.SetFloatType(ftDouble);
    FCode = std::make_unique<TExecutableCodeAssembler>(FConfiguration);
    TX86Assembler& a = FCode->Assembler();
    int32_t positions[3][3];
    // Positions are kept as offsets while emitting; they become addresses only once all routines
    // are written, the labels are finished and the code's base is known.
    const int32_t empty = a.Position();
    a.Ret();
    for (uint8_t floatType = ftDouble; floatType <= ftArbitrary; ++floatType) {
      positions[ikIterations][floatType] = EmitIterations(floatType);
      positions[ikCheckerboard][floatType] = EmitCheckerboard(floatType);
      positions[ikRamp][floatType] = EmitRamp(floatType);
    }
    a.FinishLabels();
    auto* base = FCode->GetCode();
    FEmpty = base + empty;
    for (int kind = 0; kind < 3; ++kind) {
      for (int floatType = 0; floatType < 3; ++floatType) FRoutines[kind][floatType] = base + positions[kind][floatType];
    }
  }

  // An unknown kind falls back to iterations and an unknown float type to the first column, so the
  // lookup stays inside the table.
  const void* Routine(uint8_t kind, uint8_t floatType) const {
    return FRoutines[kind < 3 ? kind : ikIterations][floatType < 3 ? floatType : 0];
  }
  const void* Empty() const { return FEmpty; }

private:
  // Stores ST(0) into the index of the float type and pops it.
  void StoreIndex(uint8_t floatType) {
    TX86Assembler& a = FCode->Assembler();
    if (floatType == ftExtended) {
      a.FstpMem80(ContextField(ctx::ExtendedIndex));
    } else {
      a.FstpMem64(ContextField(ctx::DoubleIndex));
    }
  }

  // A call of C++ from a callable part: RSP is 0 mod 16 here already, C++ gets its own SSE rounding, and
  // a failure leaves through the abort exit.
  int32_t EmitHugeCall(THugeRoutine routine) {
    TX86Assembler& a = FCode->Assembler();
    const int32_t start = a.Position();
    a.LdmxcsrMem(ContextField(ctx::MxcsrDefault));
    // RDI carries the first argument in the System V x86-64 calling convention, so the routine
    // receives the context that generated code keeps in R15.
    a.MovRegReg(w64, rDI, r15);
    a.MovRegImm64(r11, reinterpret_cast<int64_t>(routine));
    a.CallReg(r11);
    a.LdmxcsrMem(ContextField(ctx::MxcsrRun));
    // The C++ routine returns nothing, so a failure is seen only through the context's abort code.
    // Zero skips to the plain return; any other value jumps to the abort exit and does not return
    // to the caller.
    a.CmpMemImm(w32, ContextField(ctx::AbortCode), 0);
    TX86Label done = a.NewLabel();
    a.Jcc(ccEqual, done);
    a.JmpMem(ContextField(ctx::AbortExit));
    a.Bind(done);
    a.Ret();
    return start;
  }

  // The load pushes one x87 value and StoreIndex pops it, so the register stack is left as it was
  // found.
  int32_t EmitIterations(uint8_t floatType) {
    if (floatType == ftArbitrary) return EmitHugeCall(HugeIterationIndex);
    TX86Assembler& a = FCode->Assembler();
    const int32_t start = a.Position();
    a.FildMem(ContextField(ctx::NumIter));
    a.FmulMem32(ContextField(ctx::SingleHundredth));
    StoreIndex(floatType);
    a.Ret();
    return start;
  }

  // floor(4 v) of the value at offset, under rounding toward minus infinity.
  void EmitFloorTimesFour(uint8_t floatType, int32_t offset) {
    // Adding ST(0) to itself twice gives 2v, then 4v. Frndint obeys the current control word, so
    // the caller must load the downward one first; the result stays on the x87 stack.
    TX86Assembler& a = FCode->Assembler();
    if (floatType == ftExtended) {
      a.FldMem80(ContextField(offset));
    } else {
      a.FldMem64(ContextField(offset));
    }
    a.FaddReg(0);
    a.FaddReg(0);
    a.Frndint();
  }

  int32_t EmitCheckerboard(uint8_t floatType) {
    if (floatType == ftArbitrary) return EmitHugeCall(HugeCheckerboardIndex);
    TX86Assembler& a = FCode->Assembler();
    const int32_t start = a.Position();
    const int32_t pixel = floatType == ftExtended ? ctx::ExtendedPixel : ctx::DoublePixel;
    // Distance in bytes from the real to the imaginary part: an extended number takes 16 bytes in
    // the context, a double 8.
    const int32_t step = floatType == ftExtended ? 16 : 8;
    // Downward rounding must hold for all three Frndint steps, including the floor of the half
    // sum, and the run's control word has to be back before the return.
    a.FldcwMem(ContextField(ctx::ControlWordDown));
    EmitFloorTimesFour(floatType, pixel);
    EmitFloorTimesFour(floatType, pixel + step);
    a.FaddpReg(1);
    a.FmulMem32(ContextField(ctx::SingleHalf));  // a
    a.FldReg(0);
    a.Frndint();                          // floor(a), a
    a.FsubpReg(1);                        // a - floor(a)
    StoreIndex(floatType);
    a.FldcwMem(ContextField(ctx::ControlWordRun));
    a.Ret();
    return start;
  }

  // The column is pushed first and the width on top of it, so the division leaves column / width
  // as the single value that StoreIndex pops.
  int32_t EmitRamp(uint8_t floatType) {
    if (floatType == ftArbitrary) return EmitHugeCall(HugeRampIndex);
    TX86Assembler& a = FCode->Assembler();
    const int32_t start = a.Position();
    a.FildMem(ContextField(ctx::PixelX));
    a.FildMem(ContextField(ctx::ImageWidth));
    a.FdivpReg(1);
    StoreIndex(floatType);
    a.Ret();
    return start;
  }

  TFloatConfiguration FConfiguration;
  std::unique_ptr<TExecutableCodeAssembler> FCode;
  // Indexed by kind, then float type. The addresses point into the code owned by FCode and are
  // valid only as long as it lives.
  const void* FRoutines[3][3] = {};
  const void* FEmpty = nullptr;
};

// A function-local static is built once, even when threads race for the first call, so the
// addresses handed out stay the same.
TColoringRoutines& ColoringRoutines() {
  static TColoringRoutines routines;
  return routines;
}

}  // namespace

// Executable code support has to be started before the table's constructor assembles anything. The
// accessors come through here on each call, so repeated starts must be harmless.
void StartColoringRoutines() {
  StartExecutableCode();
  ColoringRoutines();
}

const void* BuiltInIndexRoutine(uint8_t kind, uint8_t floatType) {
  StartColoringRoutines();
  return ColoringRoutines().Routine(kind, floatType);
}

const void* EmptyRoutine() {
  StartColoringRoutines();
  return ColoringRoutines().Empty();
}

// Emits the same enter and leave pair as EmitLoopCall, into a scratch assembler, and counts the
// bytes. The two must change together, or the computed size no longer matches the inlined code.
int32_t LoopFrameSize(int32_t dataOffset) {
  TFloatConfiguration configuration;
  TExecutableCodeAssembler scratch(configuration);
  scratch.EmitFrameEnter(dataOffset);
  scratch.EmitFrameLeave();
  return scratch.Size();
}

// ---- TAbstractColoring

TAbstractColoring::TAbstractColoring(TAnimationContainer* owner, uint8_t kind,
                                     const TFloatConfiguration& floatConfiguration)
    : TAbstractFormula(owner,
                       kind == ckInside ? TFileTypeIndex::ftInsideColoring : TFileTypeIndex::ftOutsideColoring,
                       floatConfiguration),
      FKind(kind) {
  const TIntfRef<IAnimationOwner> self(static_cast<IAnimationOwner*>(this));
  FDensity = CreateAnimatedFloat(self, "1", rfMinimum | rfExponential, 0, 0);
  // The plain pointer holds no reference of its own; the object is kept alive by FDensity. The
  // other value pointers below follow the same pattern.
  FDensityValue = QueryIntf<IFloatValue>(FDensity.Get()).Get();
  // The range 0 to 9 covers the ten entries of TransferNames. The default depends on the kind:
  // none for inside, linear for outside.
  FTransfer = CreateAnimatedOrdinal(self, DefaultTransfer(), 0, 9);
  FTransferValue = QueryIntf<IOrdinalValue>(FTransfer.Get()).Get();
  FOffset = CreateAnimatedOrdinal(self, 0, -2147483647, 2147483647);
  FOffsetValue = QueryIntf<IOrdinalValue>(FOffset.Get()).Get();
  FRepeat = CreateAnimatedOrdinal(self, 1, 0, 1);
  FRepeatValue = QueryIntf<IOrdinalValue>(FRepeat.Get()).Get();
  FSolidColor = CreateAnimatedColor(self, FDefaultSolidColor, 0);
  FSolidColorValue = QueryIntf<IColorValue>(FSolidColor.Get()).Get();
  FInit = std::make_unique<TExecutableCodeAssembler>(FloatConfiguration());
  FLoop = std::make_unique<TExecutableCodeAssembler>(FloatConfiguration());
  FFinal = std::make_unique<TExecutableCodeAssembler>(FloatConfiguration());
  // A virtual call in a constructor reaches this class's version, not one of a derived class. It
  // only fills the stored texts.
  ResetSettings();
  UseIterationIndex();
}

TAbstractColoring::~TAbstractColoring() = default;

// The kind matters only while FINAL has no code, since FinalCode prefers compiled code.
void TAbstractColoring::UseIndex(uint8_t kind) {
  FIndexKind = kind;
  ClearFormula();
}

void TAbstractColoring::ReadDefaults() {
  TAbstractFormula::ReadDefaults();
  // An entry that uses #color colours directly.
  AdoptEntryDefaults(HasEntry() && FrontEnd().IsSymbolUsed(TPredefinedSymbol::Color));
}

// An inside colouring starts at transfer 0, under which a run stores its points as solid; loading
// an entry raises it to 1 so that the index shows. A transfer with keys is left alone even if its
// current value is 0.
void TAbstractColoring::AdoptEntryDefaults(bool usesColor) {
  FDirectColoring = usesColor;
  const auto animated = QueryIntf<IAnimatedObject>(FTransfer.Get());
  if (HasEntry() && FTransferValue->GetValue() == 0 && animated->GetKeyCount() == 0) FTransferValue->SetValue(1);
}

void TAbstractColoring::LinkSections() {
  TAbstractFormula::LinkSections();
  // The routine is borrowed from the back end, so the pointer is renewed at each link. Null makes
  // LoopCallSize return 0 and EmitLoopCall emit nothing.
  const TRoutineAssembler* loop = BackEnd().FindRoutine("LOOP");
  // Only a LOOP with code is inlined into the formula's loop.
  FLoopRoutine = AssembleRoutine(*FLoop, loop, true) != nullptr ? loop : nullptr;
  AssembleRoutine(*FInit, BackEnd().FindRoutine("INIT"), true);
  AssembleRoutine(*FFinal, BackEnd().FindRoutine("FINAL"), true);
  // Comes last, so that a listener finds all three sections already assembled.
  if (OnLinked) OnLinked(this);
}

const void* TAbstractColoring::InitCode() { return FInit->Size() > 0 ? FInit->CodeAddress() : EmptyRoutine(); }

const void* TAbstractColoring::LoopCode() { return FLoop->Size() > 0 ? FLoop->CodeAddress() : nullptr; }

const void* TAbstractColoring::FinalCode() {
  if (FFinal->Size() > 0) return FFinal->CodeAddress();
  return BuiltInIndexRoutine(FIndexKind, FloatConfiguration().FloatType());
}

int32_t TAbstractColoring::LoopCallSize() const {
  // The zv:: prefix is needed because this member hides the free function of the same name.
  return FLoopRoutine ? zv::LoopCallSize(ComputeDataOffset(), true, FLoopRoutine->Size()) : 0;
}

void TAbstractColoring::EmitLoopCall(TExecutableCodeAssembler& code) const {
  if (FLoopRoutine == nullptr) return;
  code.EmitFrameEnter(ComputeDataOffset());
  code.AppendRoutine(*FLoopRoutine);
  code.EmitFrameLeave();
}

void TAbstractColoring::AllocateComputeData(TRunTimeContext& context) {
  AllocateSlotData(context);
  // Gives the pointer field at a byte offset of the context as a reference; the offsets differ for
  // inside and outside, so one body serves both kinds. The loop address may be null.
  auto code = [&](int32_t offset) -> void*& {
    return *reinterpret_cast<void**>(reinterpret_cast<uint8_t*>(&context) + offset);
  };
  code(InitOffset()) = const_cast<void*>(InitCode());
  code(LoopOffset()) = const_cast<void*>(LoopCode());
  code(FinalOffset()) = const_cast<void*>(FinalCode());
}

// Senders are told apart by identity. A solid colour change goes only to its own callback and
// returns before the undoable notice; an unknown sender does nothing.
void TAbstractColoring::ValueChanged(IInterface* sender) {
  if (sender == static_cast<IInterface*>(FSolidColor.Get())) {
    if (OnSolidColorChange) OnSolidColorChange(this);
    return;
  }
  const IInterface* values[] = {FDensity.Get(), FTransfer.Get(), FOffset.Get(), FRepeat.Get()};
  // Must stay in the order of values, as both are read with the same index.
  static const char* const captions[] = {"Color Density", "Transfer Function", "Offset", "Repeat Gradient"};
  for (size_t i = 0; i < std::size(values); ++i) {
    if (sender == values[i]) NotifyUndoableChange(captions[i]);
  }
}

void TAbstractColoring::ResetSettings() {
  FStoredDensity = "1";
  FStoredOffset = "0";
  FStoredRepeat = "1";
  FStoredTransfer = std::to_string(DefaultTransfer());
  FStoredSolid = PackedColorToText(FDefaultSolidColor);
}

// Only keeps the text; parsing waits for ApplySettings. Unknown keys are ignored, and a key that
// is absent leaves the earlier text in place.
void TAbstractColoring::ReadSettingKey(TParReader& reader, const std::string& key) {
  if (key == "density") FStoredDensity = reader.GetValue();
  else if (key == "transfer") FStoredTransfer = reader.GetValue();
  else if (key == "offset") FStoredOffset = reader.GetValue();
  else if (key == "repeat") FStoredRepeat = reader.GetValue();
  else if (key == "solid") FStoredSolid = reader.GetValue();
}

void TAbstractColoring::ApplySettings(TParReader& reader) {
  // Objects and texts are paired by position, so both arrays must keep the same order.
  IInterface* objects[] = {FDensity.Get(), FTransfer.Get(), FOffset.Get(), FRepeat.Get(), FSolidColor.Get()};
  const std::string* texts[] = {&FStoredDensity, &FStoredTransfer, &FStoredOffset, &FStoredRepeat, &FStoredSolid};
  for (size_t i = 0; i < std::size(objects); ++i) {
    if (!reader.TryReadAnimated(objects[i], *texts[i])) reader.Error();
  }
}

void TAbstractColoring::WriteSettings(TParWriter& writer) {
  writer.WriteFloatValueDefault("density", FDensity.Get(), 1);
  // Transfer is written without a default because the kinds differ: a missing key would mean 0 for
  // inside and 1 for outside.
  writer.WriteOrdinalValue("transfer", FTransfer.Get());
  writer.WriteOrdinalValueDefault("offset", FOffset.Get(), 0);
  writer.WriteOrdinalValueDefault("repeat", FRepeat.Get(), 1);
  writer.WriteColorValueDefault("solid", FSolidColor.Get(), OpaqueBlackColor);
}

}  // namespace zv
