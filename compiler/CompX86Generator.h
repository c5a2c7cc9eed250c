#pragma once
// The x86-64 code generator: turns the byte code of one section or function into machine code in a routine
// assembler. It walks the byte code once with an operand stack that mirrors the byte code's evaluation
// stack, keeps integer-like values in RAX, RDX and RCX, doubles in XMM registers while SSE2 code applies
// and every other float on the x87 stack, and lowers each operator either inline or by copying the run-time
// routine's template.
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "compiler/CompCodeClasses.h"
#include "compiler/CompX86Assembler.h"
#include "compiler/CompX86Classes.h"
#include "compiler/CompX86Lowering.h"

namespace zv {

// The configuration flags of the colourings (the slot kind compiled), which select the colour mapper of
// "GRADIENT".
constexpr uint8_t OutsideColoringFlags = 1;
constexpr uint8_t InsideColoringFlags = 2;

// Generated code after this call uses x87 code only (the user's setting to generate SSE2 code is off).
void DisableSSE2CodeGeneration();
// Either form for the generators created from now on: for tests and benchmarks that compare SSE2 and x87
// code in one process. The program itself only switches SSE2 code off, once, at its start.
void SetSSE2CodeGeneration(bool on);
bool SSE2CodeGenerationEnabled();

class TX86CodeGenerator : public TPlatformCodeGenerator {
public:
  TX86CodeGenerator(const TFloatConfiguration& configuration, uint8_t configurationFlags,
                    TStorageAllocator* storage);
  ~TX86CodeGenerator() override;

  TRoutineAssembler& GetRoutine() override { return *FRoutine; }
  TRoutineAssembler& Generate(TByteCodeList& code) override;

  // Whether this generator emits SSE2 code for doubles; it starts from the module's switch.
  bool UsesSSE2() const { return FSSE2; }
  void SetUsesSSE2(bool on) { FSSE2 = on; }
  // Whether float truncation uses FISTTP; it starts from the processor's SSE3 support.
  void SetUsesFisttp(bool on) { FFisttp = on; }
  // Debug builds of the code: each label compares the x87 depth with the bookkeeping.
  void SetDepthChecks(bool on) { FDepthChecks = on; }
  void SetSection(const std::string& name) override;

private:
  // A value that a jump carries to a label: in RAX, or on the x87 stack by its type.
  struct TPendingValue {
    int32_t Label;
    TVariableType Type;
  };

  // ---- handlers
  void Load(const TByteCodeInstruction& instruction);
  void PushConstant(TVariableType type, int64_t value);
  void Store(const TByteCodeInstruction& instruction, bool keep);
  void StoreFloat(const TX86Operand& operand, bool keep);
  void Drop();
  void BinaryOperator(uint8_t op);
  void UnaryOperator(uint8_t op);
  void CallBuiltIn(TBuiltInCode function);
  void Jump(int32_t index, const TByteCodeInstruction& instruction);
  void Branch(const TByteCodeInstruction& instruction);
  void Label(int64_t label);
  void CheckIndex(const TByteCodeInstruction& instruction);

  // ---- operands
  TX86Operand VariableOperand(const TByteCodeInstruction& instruction);
  // Turns a comparison still in the flags on top of the operand stack into a boolean.
  void FlushFlags();
  uint8_t LoadGeneral(TX86StackItem* item, int32_t preferred = -1);
  uint8_t LoadXmm(TX86StackItem* item);
  void XmmToMemory(TX86StackItem* item);
  // Puts a float or complex value (re on top, im below) on top of the x87 stack.
  void BringToFpu(TX86StackItem* re, TX86StackItem* im);
  // Brings the float-like value on top into XMM registers when SSE2 code applies, else onto the x87 stack.
  void BringIntoRegister();
  // Moves every value of the operand stack to memory, as control flow splits or meets.
  void SpillEverything();
  bool SSE2Applies(int32_t items) const;
  int32_t ItemsOf(int32_t depth) const;
  void ReleaseItem(TX86StackItem* item);
  void FreeSlot(TX86StackItem* item);
  // Replaces the top count items with one result held in the register of the given allocator.
  TX86StackItem* ReplaceTop(int32_t count, TVariableType type, TX86RegisterAllocator& allocator, uint8_t r);

  // ---- lowering
  void CallRoutine(const TRoutineChoice& call);
  // Frees RAX, RDX and RCX after a routine and pushes its result: floats on the x87 stack, a colour on
  // the machine stack, anything else in RAX.
  void PushRoutineResult(TVariableType result, int32_t resultRegisters);
  bool TryInlineInteger(int32_t id);
  void IntegerOperation(int32_t id);
  void IntegerModulo(int32_t power);
  void PlaceInOrder(int32_t items, int32_t need, int32_t extraResults);
  // Returns whether the operands ended swapped, so that the routine's twin applies.
  bool PlaceWithSwap(int32_t need);
  void PushComparison(int32_t op, TVariableType x, bool swapped);

  TX86Label LabelOf(int64_t label);

  // ---- memory, objects and calls (CompX86GenObjects.cpp, CompX86GenCalls.cpp)
  // A call of a compiled function between its bcBeginCall and its bcCall.
  struct TCallFrame {
    bool Method;
    bool ColorResult;
  };
  // [register + offset] with the address popped from the operand stack; the register stays reserved until
  // ReleaseAddress.
  TX86Operand IndirectOperand(int32_t offset);
  void ReleaseAddress();
  bool AddressInRegister() const { return FAddressRegister >= 0; }
  void LoadAddress(const TByteCodeInstruction& instruction);
  void PushThis();
  void PushString(int64_t address);
  void StoreInteger(TVariableType type, const TX86Operand& operand, bool keep);
  void StoreObject(const TX86Operand& operand, bool keep, bool computedAddress);
  void AddPointer();
  int32_t PositionId(int64_t line, int64_t column);
  void NullCheck(uint8_t r);
  void AddReference(uint8_t r);
  // An object carried to a label or returned holds a reference of its own.
  void TakeReference(TX86StackItem* item);
  // Releases the object in r, a register acquired without an owner, and frees the register.
  void ReleaseObjectIn(uint8_t r);
  void ReleaseOwnedObject(TX86StackItem* item);
  void KeepPendingTemporary(uint8_t r);
  // Owned objects that a comparison consumes live to the end of the statement, so the flags stay intact.
  void KeepOwnedOperands();
  void ReleasePendingTemporaries();
  // Out-calls behind a branch: the x87 and XMM values move to memory before the branch, so that both paths
  // meet with the same state; inside it, the general registers are saved around the call and reloaded.
  void PrepareBranchCall();
  void BranchCall(int32_t id, std::initializer_list<std::pair<TX86Register, int64_t>> immediates,
                  int32_t operand = -1);
  void RaiseError(const TByteCodeInstruction& instruction);
  void EndPrint(const TByteCodeInstruction& instruction);
  void CopyBlock(const TByteCodeInstruction& instruction, bool floats);
  void CallObjectRoutine(const TRoutineChoice& call);
  void BeginCall(const TByteCodeInstruction& instruction);
  void EndArgument();
  void HugeArgument();
  void CallFunction(const TByteCodeInstruction& instruction);

  std::vector<int32_t> FPendingTemporaries;
  std::vector<TCallFrame> FCalls;
  int32_t FAddressRegister = -1;
  int64_t FPositionLine = 0;
  int64_t FPositionColumn = 0;

  // ---- float, complex and colour lowering (CompX86GenFloat.cpp)
  // The inline forms of a float-like X: SSE2 code, then truncation by FISTTP.
  bool TryInlineFloat(int32_t id, int32_t operands);
  bool TryInlineSSE2(int32_t id, int32_t operands);
  bool TryInlineComplexSSE2(int32_t id, int32_t items);
  bool TryInlineTruncation(int32_t id);
  // An integer in memory converted straight into an XMM register or onto the x87 stack.
  bool TryInlineIntToFloat(int32_t id);
  // XMM registers for one operation: the operands' registers are never handed out as scratch.
  uint8_t PickXmm(const std::vector<uint8_t>& busy) const;
  uint8_t XmmScratch(std::vector<uint8_t>& busy);
  void LoadXmmOperands(int32_t items, uint8_t* registers, std::vector<uint8_t>& busy);
  // Releases the registers of the operation, pops its items and pushes the result in re (and im).
  void XmmResult(int32_t items, TVariableType type, uint8_t re, int32_t im, const std::vector<uint8_t>& busy);
  // Doubles to integers by CVTSD2SI under the MXCSR word of the rounding (negative: the run word).
  void XmmToInteger(int32_t mxcsr, bool addHalf);
  // Colours live on the machine stack, 16 bytes each, in the order of the operand stack.
  void PushColorItem();
  void CopyColor(const TX86Operand& to, const TX86Operand& from);
  void LoadColor(const TX86Operand& operand);
  void StoreColor(const TX86Operand& operand, bool keep);
  void DropColor();
  // A colour that a jump carries stays on the machine stack; a returned one goes to the colour result area.
  void CarryColor(bool returned);

  // ---- arbitrary precision (CompX86GenHuge.cpp)
  // Whether the routine runs as its arbitrary-precision twin: in arbitrary precision, every id with one.
  bool HugeTwinApplies(int32_t id) const;
  // Places the operands on the emulated register stack with the twin's register need, calls the twin and
  // pushes its result; a comparison leaves the flags of TEST EAX,EAX for signed conditions.
  void CallHugeTwin(const TRoutineChoice& call);

  // ---- #z in XMM8 (re) and XMM9 (im) across LOOP and BAILOUT (CompX86GenIterate.cpp)
  // The registers hold #z at the routine's start, after every instruction and at its end; every store to
  // #z also goes to memory, so functions, methods and colourings read it there. After a call they are
  // loaded again from memory.
  bool KeepsIterateInRegisters() const;
  void LoadIterateRegisters();
  // 0 or 1 for the real or imaginary part of #z, -1 for any other operand.
  static int32_t IteratePart(const TX86Operand& operand);
  bool IterateRegistersValid() const;
  // A double from memory into x, from the register copy of #z where it holds the value.
  void LoadDoubleInto(uint8_t x, const TX86Operand& memory);
  // A store of the double in x (or, with x negative, of a value from the x87 stack) to operand.
  void NoteFloatStore(const TX86Operand& operand, int32_t x);
  // After each instruction: the registers come back from memory when a call or a store past them spoilt them.
  void KeepIterateRegisters(const TByteCodeInstruction& instruction);
  // Extended LOOP code whose last statement stores #z keeps it on the x87 stack for BAILOUT: the two
  // stores become copies. Called where the routine ends, before its exit label.
  void NoteIterateStoreOnFpu(const TX86Operand& operand, int32_t start);
  void LeaveIterateOnFpu();
  // Counts the byte code's accesses of extended #z in LOOP and BAILOUT; at the end, whether they allow the
  // loop to hold #z on the x87 stack alone (callsAtStart: the call count where the routine began).
  void NoteIterateAccess(const TByteCodeInstruction& instruction);
  void NoteIterateOnlyAtEnds(int32_t callsAtStart);
  // Extended LOOP and BAILOUT code records where it loads #pixel, and whether it may change it; and where
  // it loads #z at its start.
  void StartPixelLoads();
  void NotePixelLoads();
  // What the iteration loop joins the sections by: the first routine copied, and the jump that ends the code
  // at its end (BAILOUT's false way out). NoteJump follows each jump to a byte code label.
  void NoteRoutineCopy(int32_t id);
  void NoteJump(int64_t label);
  void NoteExitBranch();
  int32_t FLastJumpEnd = -1;
  int64_t FLastJumpLabel = 0;
  std::vector<TX86FPUAllocator::TContextLoad> FPixelLoadMarks;
  bool FPixelChanged = false;
  // The deepest x87 stack so far, and the copied routines that call nothing (CallCount counts them too).
  int32_t FFpuDepthUsed = 0;
  int32_t FCopiesWithoutCalls = 0;
  int32_t FCopiesWithoutSse = 0;
  bool FIterateSection = false;
  bool FIterateLoopSection = false;
  int32_t FIterateStoreStart = -1;
  int32_t FIterateStoreEnd = -1;
  int32_t FIterateReads = 0;
  int32_t FIterateWrites = 0;
  bool FIterateAddressed = false;
  bool FIterateLooped = false;
  bool FIterateSwitch = true;
  bool FIterateStale = false;
  int32_t FIterateCalls = 0;

  std::unique_ptr<TRoutineAssembler> FRoutine;
  std::unique_ptr<TX86Assembler> FAssembler;
  std::unique_ptr<TX86RegisterAllocator> FGeneral;
  std::unique_ptr<TX86RegisterAllocator> FXmm;
  std::unique_ptr<TX86FPUAllocator> FFpu;
  std::unique_ptr<TX86Stack> FStack;
  std::vector<TX86Label> FLabels;
  TX86Label FExitLabel;
  std::vector<TPendingValue> FPendingValues;
  const TByteCodeList* FCode = nullptr;
  bool FSSE2;
  bool FFisttp;
  bool FDepthChecks = false;
  bool FLastWasSwap = false;
  bool FDead = false;  // the last instruction was an unconditional jump
};

// Program start, before calculation threads exist: reserves the code arena, makes the run-time routines,
// installs this processor's generator as the one the back end creates, and keeps SSE2 code off unless the
// General setting "GenerateSSE2Code" is on (it takes effect at the next start).
void StartX86CodeGeneration(bool generateSSE2Code);

// The generator class of this processor, for InstallPlatformCodeGeneratorFactory.
std::unique_ptr<TPlatformCodeGenerator> CreateX86CodeGenerator(const TFloatConfiguration& configuration,
                                                               uint8_t configurationFlags,
                                                               TStorageAllocator* storage);

}  // namespace zv
