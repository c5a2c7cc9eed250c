// #z in registers across the iteration sections. In SSE2 double code, LOOP and BAILOUT keep the iterate in
// XMM8 and XMM9, which no other code of the generator uses, so that one iteration's result feeds the next
// without a round trip through memory. Every store to #z still writes memory as well: functions, methods,
// colourings, the loop tail and FINAL read #z there and see exactly what they would without the copy.
// The copy is trusted only while no call was emitted and no store bypassed it; otherwise the next
// instruction boundary loads it again from memory, so it holds #z at every boundary and at the end.
// Extended LOOP code whose last statement stores #z leaves it on the x87 stack for BAILOUT and the next
// turn; where the sections touch #z nowhere else, call nothing and cannot fault, the loop may leave out
// that store and write #z only where it ends.
#include "compiler/CompClasses.h"
#include "compiler/CompRunTimeContext.h"
#include "compiler/CompX86Generator.h"

namespace zv {

namespace {

constexpr TXmmRegister IterateRegister[2] = {xmm8, xmm9};

bool IsIterationSection(const std::string& name) {
  return SameName(name, "LOOP") || SameName(name, "BAILOUT");
}

// Whether a store to operand may change #z: a write into the context's #z, or through an address.
bool MayWriteIterate(const TX86Operand& operand) {
  if (operand.Base == RegContext && operand.Index == NoRegister)
    return operand.Displacement > ctx::DoubleZ - 8 && operand.Displacement < ctx::DoubleZ + 16;
  return operand.Base != RegStorage && operand.Base != RegFrame;
}

}  // namespace

void TX86CodeGenerator::SetSection(const std::string& name) {
  FIterateSection = IsIterationSection(name);
  FIterateLoopSection = SameName(name, "LOOP");
  FIterateSwitch = SpeedPathsEnabled();
}

bool TX86CodeGenerator::KeepsIterateInRegisters() const {
  return FIterateSection && FIterateSwitch && FSSE2 && FConfiguration->FloatType() == ftDouble;
}

void TX86CodeGenerator::LoadIterateRegisters() {
  for (int32_t part = 0; part < 2; ++part)
    FAssembler->MovsdRegMem(IterateRegister[part], MakeBaseOperand(RegContext, ctx::DoubleZ + 8 * part));
  FIterateCalls = FAssembler->CallCount();
  FIterateStale = false;
}

int32_t TX86CodeGenerator::IteratePart(const TX86Operand& operand) {
  if (operand.Base != RegContext || operand.Index != NoRegister) return -1;
  if (operand.Displacement == ctx::DoubleZ) return 0;
  if (operand.Displacement == ctx::DoubleZ + 8) return 1;
  return -1;
}

bool TX86CodeGenerator::IterateRegistersValid() const {
  return KeepsIterateInRegisters() && !FIterateStale && FAssembler->CallCount() == FIterateCalls;
}

void TX86CodeGenerator::LoadDoubleInto(uint8_t x, const TX86Operand& memory) {
  const int32_t part = IteratePart(memory);
  if (part >= 0 && IterateRegistersValid())
    FAssembler->MovapdRegReg(static_cast<TXmmRegister>(x), IterateRegister[part]);
  else
    FAssembler->MovsdRegMem(static_cast<TXmmRegister>(x), memory);
}

void TX86CodeGenerator::NoteFloatStore(const TX86Operand& operand, int32_t x) {
  if (!KeepsIterateInRegisters() || !MayWriteIterate(operand)) return;
  const int32_t part = IteratePart(operand);
  if (part >= 0 && x >= 0 && IterateRegistersValid())
    FAssembler->MovapdRegReg(IterateRegister[part], static_cast<TXmmRegister>(x));
  else
    FIterateStale = true;
}

void TX86CodeGenerator::KeepIterateRegisters(const TByteCodeInstruction& instruction) {
  if (!KeepsIterateInRegisters()) return;
  // A block copy may land on #z.
  if (instruction.Opcode == bcCopyBytes || instruction.Opcode == bcCopyFloats) FIterateStale = true;
  if (FIterateStale || FAssembler->CallCount() != FIterateCalls) LoadIterateRegisters();
}

void TX86CodeGenerator::NoteIterateStoreOnFpu(const TX86Operand& operand, int32_t start) {
  FIterateStoreStart = -1;
  FIterateStoreEnd = -1;
  if (!FIterateLoopSection || !FIterateSwitch || FConfiguration->FloatType() != ftExtended) return;
  if (operand.Base != RegContext || operand.Index != NoRegister || operand.Displacement != ctx::ExtendedZ) return;
  FIterateStoreStart = start;
  FIterateStoreEnd = FRoutine->Size();
}

void TX86CodeGenerator::LeaveIterateOnFpu() {
  // Only a store that ends the code, and that no jump to the routine's end bypasses, leaves #z behind.
  if (FIterateStoreStart < 0 || FIterateStoreEnd != FRoutine->Size() || FAssembler->PendingFixupCount() != 0 ||
      FAssembler->AnyLabelBoundAfter(FIterateStoreStart))
    return;
  if (FFpu->Depth() != 0) return;
  FRoutine->Seek(FIterateStoreStart);
  FAssembler->FldReg(0);
  FAssembler->FstpMem80(MakeBaseOperand(RegContext, ctx::ExtendedZ));
  FAssembler->FldReg(1);
  FAssembler->FstpMem80(MakeBaseOperand(RegContext, ctx::ExtendedZ + 16));
  FRoutine->SetLeavesIterateOnFpu(true);
  FRoutine->SetIterateStoreSize(FRoutine->Size() - FIterateStoreStart);
}

void TX86CodeGenerator::NoteIterateAccess(const TByteCodeInstruction& instruction) {
  if (!FIterateSection || FConfiguration->FloatType() != ftExtended) return;
  // A jump back to a label already bound may run the one load again.
  if (instruction.Opcode == bcJump || instruction.Opcode == bcBranch) {
    for (const int64_t label : {instruction.First, instruction.Opcode == bcBranch ? instruction.Second : blExit})
      if (label >= 0 && FAssembler->IsBound(LabelOf(label))) FIterateLooped = true;
    return;
  }
  if (instruction.Opcode != bcLoad && instruction.Opcode != bcStore && instruction.Opcode != bcStoreKeep &&
      instruction.Opcode != bcLoadAddress)
    return;
  const TByteCodeOperand operand = TByteCodeList::OperandOf(instruction);
  if (operand.Kind == opContext && operand.Offset >= ctx::ExtendedPixel && operand.Offset < ctx::ExtendedPixel + 32 &&
      instruction.Opcode != bcLoad)
    FPixelChanged = true;
  if (operand.Kind != opContext || operand.Offset < ctx::ExtendedZ || operand.Offset >= ctx::ExtendedZ + 32) return;
  if (instruction.Opcode == bcLoad) ++FIterateReads;
  else if (instruction.Opcode == bcLoadAddress) FIterateAddressed = true;
  else ++FIterateWrites;
}

void TX86CodeGenerator::NoteIterateOnlyAtEnds(int32_t callsAtStart) {
  FRoutine->SetIterateOnlyAtEnds(FIterateSection && FIterateSwitch && FConfiguration->FloatType() == ftExtended &&
                                 FIterateReads == 1 && !FIterateAddressed && !FIterateLooped &&
                                 FIterateWrites == (FRoutine->LeavesIterateOnFpu() ? 1 : 0) &&
                                 FRoutine->Addresses().Count() == 0 &&
                                 FAssembler->CallCount() == callsAtStart + FCopiesWithoutCalls);
}

void TX86CodeGenerator::NoteRoutineCopy(int32_t id) {
  TRoutineAssembler::TLoopJoints& joints = FRoutine->LoopJoints();
  if (joints.FirstCopyId >= 0 || RunTimeRoutines().Item(id).Length == 0) return;
  joints.FirstCopyPosition = FAssembler->Position();
  joints.FirstCopyId = id;
}

void TX86CodeGenerator::NoteJump(int64_t label) {
  FLastJumpEnd = FAssembler->Position();
  FLastJumpLabel = label;
}

void TX86CodeGenerator::NoteExitBranch() {
  // Jumps to labels not yet bound take the rel32 form, so one that ends the code and goes to its end ends in
  // that field.
  if (FLastJumpEnd < 0 || FLastJumpEnd != FRoutine->Size()) return;
  const TX86Label label = LabelOf(FLastJumpLabel);
  if (FAssembler->IsBound(label) && FAssembler->LabelPosition(label) == FLastJumpEnd)
    FRoutine->LoopJoints().ExitBranchField = FLastJumpEnd - 4;
}

void TX86CodeGenerator::StartPixelLoads() {
  FPixelChanged = false;
  FPixelLoadMarks.clear();
  const bool record = FIterateSection && FIterateSwitch && FConfiguration->FloatType() == ftExtended;
  FFpu->RecordContextLoads(record ? &FPixelLoadMarks : nullptr);
}

void TX86CodeGenerator::NotePixelLoads() {
  FFpu->RecordContextLoads(nullptr);
  // The code starts by loading #z, imaginary part first, when its first two loads are those, back to back.
  constexpr int32_t size = TRoutineAssembler::ContextLoadSize;
  const auto loadsAt = [&](size_t i, int32_t position, int32_t displacement) {
    return FPixelLoadMarks.size() > i && FPixelLoadMarks[i].Position == position &&
           FPixelLoadMarks[i].Displacement == displacement && FPixelLoadMarks[i].Size == size;
  };
  if (loadsAt(0, 0, ctx::ExtendedZ + 16) && loadsAt(1, size, ctx::ExtendedZ))
    FRoutine->LoopJoints().IterateFpuLoadSize = 2 * size;
  std::vector<TRoutineAssembler::TPixelLoad> loads;
  for (const TX86FPUAllocator::TContextLoad& load : FPixelLoadMarks) {
    const int32_t part = load.Displacement == ctx::ExtendedPixel        ? 0
                         : load.Displacement == ctx::ExtendedPixel + 16 ? 1
                                                                        : -1;
    if (part < 0) continue;
    // The end that leaves #z on the stack was written again over whatever lay there.
    if (FRoutine->LeavesIterateOnFpu() && load.Position >= FRoutine->Size() - FRoutine->IterateStoreSize()) {
      FPixelChanged = true;
      continue;
    }
    loads.push_back({load.Position, load.Depth, part, load.Size});
  }
  FRoutine->SetPixelLoads(std::move(loads), !FPixelChanged);
}

}  // namespace zv
