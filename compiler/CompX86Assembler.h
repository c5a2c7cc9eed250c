#pragma once
// The encoder of the x86-64 instructions that generated formula code uses: general-register, x87 and SSE2
// operations over registers 0 to 15, memory operands with REX, SIB and RIP-relative forms, and jumps and
// calls that always go through labels and fix-ups or recorded references, never through counted distances.
// Operands are given in Intel order (destination first); integer operations take their width first.
#include <cstdint>
#include <string>
#include <vector>

#include "compiler/CompGeneral.h"

namespace zv {

class TCodeAssembler;

enum TX86Register : uint8_t { rAX, rCX, rDX, rBX, rSP, rBP, rSI, rDI, r8, r9, r10, r11, r12, r13, r14, r15 };
enum TXmmRegister : uint8_t {
  xmm0, xmm1, xmm2, xmm3, xmm4, xmm5, xmm6, xmm7, xmm8, xmm9, xmm10, xmm11, xmm12, xmm13, xmm14, xmm15
};

// Operand width of integer operations. Ints are 32-bit, booleans 8-bit (AL, CL, DL or BL only), pointers
// and objects 64-bit.
enum TX86Width : uint8_t { w8 = 8, w32 = 32, w64 = 64 };

constexpr int32_t NoRegister = -1;
constexpr int32_t RipRegister = 16;

// A memory operand: [base + index * scale + displacement], or [RIP + disp32] reaching Target, whose
// displacement the code buffer fills in once the code is placed.
struct TX86Operand {
  int32_t Base = NoRegister;
  int32_t Index = NoRegister;
  int32_t Scale = 1;
  int32_t Displacement = 0;
  uintptr_t Target = 0;
  friend bool operator==(const TX86Operand&, const TX86Operand&) = default;
};

TX86Operand MakeOperand(int32_t base, int32_t index, int32_t scale, int32_t displacement);
TX86Operand MakeBaseOperand(int32_t base, int32_t displacement);
// In 64-bit code an absolute operand is RIP-relative to the address.
TX86Operand MakeAbsoluteOperand(const void* address);

enum TX86Condition : uint8_t {
  ccEqual,
  ccNotEqual,
  ccAbove,
  ccAboveEqual,
  ccBelow,
  ccBelowEqual,
  ccGreater,
  ccGreaterEqual,
  ccLess,
  ccLessEqual,
  ccSign,
  ccNotSign
};
constexpr int32_t X86ConditionCount = 12;
// The condition nibble of Jcc, SETcc and CMOVcc.
uint8_t ConditionCode(TX86Condition condition);
// The condition's mnemonic suffix ("ae").
const char* ConditionName(TX86Condition condition);

// Branch hints of Jcc.
constexpr uint8_t bhNone = 0;
constexpr uint8_t bhNotTaken = 1;
constexpr uint8_t bhTaken = 2;

bool IsShortDisplacement(int64_t value);

// A position in the code, defined once; jumps to it before it is defined are patched when it is.
struct TX86Label {
  int32_t Index = -1;
  bool IsValid() const { return Index >= 0; }
};

// An operation the encoder refuses: a register or operand it cannot encode.
class EX86EncodeError : public EInternalCompilerError {
public:
  using EInternalCompilerError::EInternalCompilerError;
};

// One instruction while it is encoded.
struct TX86Instruction {
  static constexpr uint8_t ifNoModRM = 0x01;
  static constexpr uint8_t ifMemory = 0x02;
  static constexpr uint8_t ifImm8 = 0x04;
  static constexpr uint8_t ifImm32 = 0x08;
  static constexpr uint8_t ifImm16 = 0x10;
  static constexpr uint8_t ifImm64 = 0x20;
  static constexpr uint8_t ifRexW = 0x40;

  uint8_t Prefix = 0;  // a mandatory prefix (0x66, 0xF2, 0xF3) or a branch hint; 0 for none
  uint8_t Opcode[3] = {0, 0, 0};
  uint8_t OpcodeLength = 0;
  uint8_t Reg = 0;  // ModRM reg field: a register or the /digit; with ifNoModRM, the register added to the opcode
  uint8_t RM = 0;   // register form: the ModRM r/m register
  TX86Operand Memory;
  int64_t Immediate = 0;
  uint8_t Flags = 0;
};

class TX86Assembler {
public:
  explicit TX86Assembler(TCodeAssembler& code);
  TX86Assembler(const TX86Assembler&) = delete;
  TX86Assembler& operator=(const TX86Assembler&) = delete;

  TCodeAssembler& Code() { return *FCode; }
  int32_t Position() const;

  void EmitInstruction(const TX86Instruction& instruction);
  // Copied bytes count as a call and as an SSE instruction: they may be a template that calls out or
  // computes in XMM registers, or a call itself.
  void AppendBytes(const void* buffer, int32_t length);
  // How many calls were emitted so far; after a call, no XMM register holds what it held before.
  int32_t CallCount() const { return FCallCount; }
  // How many SSE instructions (MXCSR loads and stores too) were emitted so far: code without any runs
  // the same under every MXCSR.
  int32_t SseCount() const { return FSseCount; }

  // ---- labels
  TX86Label NewLabel();
  void Bind(TX86Label label);
  bool IsBound(TX86Label label) const;
  int32_t LabelPosition(TX86Label label) const;
  // The 4-byte field at fieldPosition receives the label's position less the end of its instruction, which
  // lies trailingBytes after the field.
  void AddFixup(TX86Label label, int32_t fieldPosition, int32_t trailingBytes = 0);
  int32_t PendingFixupCount() const { return FPendingFixups; }
  // Whether a label is bound after position: code there may be reached by a jump.
  bool AnyLabelBoundAfter(int32_t position) const;
  // Forgets labels and fix-ups; raises when a fix-up is still waiting for its label.
  void FinishLabels();
  void ResetLabels();

  // ---- general registers
  void AddMemImm(TX86Width width, const TX86Operand& m, int32_t imm);
  void AddRegImm(TX86Width width, TX86Register r, int32_t imm);
  void AddRegMem(TX86Width width, TX86Register r, const TX86Operand& m);
  void AddRegReg(TX86Width width, TX86Register r, TX86Register r2);
  void AndRegImm(TX86Width width, TX86Register r, int32_t imm);
  void OrRegImm(TX86Width width, TX86Register r, int32_t imm);
  void SubMemImm(TX86Width width, const TX86Operand& m, int32_t imm);
  void SubRegImm(TX86Width width, TX86Register r, int32_t imm);
  void SubRegMem(TX86Width width, TX86Register r, const TX86Operand& m);
  void SubRegReg(TX86Width width, TX86Register r, TX86Register r2);
  void CmpMemImm(TX86Width width, const TX86Operand& m, int32_t imm);
  void CmpRegImm(TX86Width width, TX86Register r, int32_t imm);
  void CmpRegMem(TX86Width width, TX86Register r, const TX86Operand& m);
  void CmpRegReg(TX86Width width, TX86Register r, TX86Register r2);
  void TestRegImm(TX86Width width, TX86Register r, int32_t imm);
  void TestRegReg(TX86Width width, TX86Register r, TX86Register r2);
  void OrRegReg(TX86Width width, TX86Register r, TX86Register r2);
  void XorRegReg(TX86Width width, TX86Register r, TX86Register r2);
  void ImulRegImm(TX86Width width, TX86Register r, int32_t imm);
  void ImulRegMem(TX86Width width, TX86Register r, const TX86Operand& m);
  void ImulRegReg(TX86Width width, TX86Register r, TX86Register r2);
  void IncReg(TX86Width width, TX86Register r);
  void DecReg(TX86Width width, TX86Register r);
  void NegReg(TX86Width width, TX86Register r);
  // EDX:EAX := sign extension of EAX; then EAX := quotient, EDX := remainder of the division by r.
  void Cdq();
  void IdivReg(TX86Width width, TX86Register r);
  void ShlRegImm(TX86Width width, TX86Register r, int32_t imm);
  void LeaRegMem(TX86Width width, TX86Register r, const TX86Operand& m);
  // 8-bit: B0+r ib; 32-bit: B8+r id, zero-extending; 64-bit: C7 /0 id, sign-extending.
  void MovRegImm(TX86Width width, TX86Register r, int32_t imm);
  // MOVABS: pointers into the C++ heap and call targets.
  void MovRegImm64(TX86Register r, int64_t imm);
  void MovMemImm(TX86Width width, const TX86Operand& m, int32_t imm);
  void MovRegMem(TX86Width width, TX86Register r, const TX86Operand& m);
  void MovMemReg(TX86Width width, const TX86Operand& m, TX86Register r);
  void MovRegReg(TX86Width width, TX86Register destination, TX86Register source);
  void CmovRegReg(TX86Width width, TX86Register destination, TX86Register source, TX86Condition condition);
  void SetccReg8(TX86Register r, TX86Condition condition);
  void PushReg(TX86Register r);
  void PopReg(TX86Register r);

  // ---- control flow
  void Jmp(TX86Label label);
  void Jcc(TX86Condition condition, TX86Label label, uint8_t hint = bhNone);
  void CallLabel(TX86Label label);
  // rel32 to a fixed address, recorded as a reference that the buffer resolves once the code is placed.
  void JmpAddress(const void* target);
  void JccAddress(TX86Condition condition, const void* target);
  void CallAddress(const void* target);
  void CallMem(const TX86Operand& m);
  void CallReg(TX86Register r);
  void JmpMem(const TX86Operand& m);
  void Ret(int32_t n = 0);
  void Nop();
  void Cld();
  void Sahf();
  // String copies and fills of RCX units from [RSI] to [RDI] (RAX to [RDI]); unit width 8, 32 or 64.
  void RepMovs(TX86Width unit);
  void RepStos(TX86Width unit);
  // NOPs up to the next multiple of boundary; returns the aligned position.
  int32_t Align(int32_t boundary);

  // ---- x87
  void FldReg(int32_t i);
  void FstReg(int32_t i);
  void FstpReg(int32_t i);
  void FxchReg(int32_t i);
  void FldMem64(const TX86Operand& m);
  void FstMem64(const TX86Operand& m);
  void FstpMem64(const TX86Operand& m);
  void FldMem80(const TX86Operand& m);
  void FstpMem80(const TX86Operand& m);
  void FildMem(const TX86Operand& m);
  void FisttpMem(const TX86Operand& m);
  void FistMem(const TX86Operand& m);
  void FistpMem(const TX86Operand& m);
  void FldMem32(const TX86Operand& m);
  void FstMem32(const TX86Operand& m);
  void FstpMem32(const TX86Operand& m);
  // Arithmetic with a single in memory; Fsubr and Fdivr take the memory operand first (ST(0) := m - ST(0)).
  void FaddMem32(const TX86Operand& m);
  void FmulMem32(const TX86Operand& m);
  void FsubMem32(const TX86Operand& m);
  void FsubrMem32(const TX86Operand& m);
  void FdivMem32(const TX86Operand& m);
  void FdivrMem32(const TX86Operand& m);
  void FcompMem32(const TX86Operand& m);
  // Register arithmetic in Intel's meaning: Fop(i) is ST(0) := ST(0) op ST(i); FopTo(i) is
  // ST(i) := ST(i) op ST(0); the R forms exchange the operands of op; the P forms also pop.
  void FaddReg(int32_t i);
  void FaddToReg(int32_t i);
  void FaddpReg(int32_t i);
  void FmulReg(int32_t i);
  void FmulToReg(int32_t i);
  void FmulpReg(int32_t i);
  void FsubReg(int32_t i);
  void FsubrReg(int32_t i);
  void FsubToReg(int32_t i);
  void FsubrToReg(int32_t i);
  void FsubpReg(int32_t i);
  void FsubrpReg(int32_t i);
  void FdivReg(int32_t i);
  void FdivrReg(int32_t i);
  void FdivToReg(int32_t i);
  void FdivrToReg(int32_t i);
  void FdivpReg(int32_t i);
  void FdivrpReg(int32_t i);
  void FcompReg(int32_t i);
  void FcomipReg(int32_t i);
  void Fcompp();
  void FnstswAx();
  void Fchs();
  void Fabs();
  void Ftst();
  void Fxam();
  void Fld1();
  void Fldz();
  void Fldl2e();
  void Fldln2();
  void Fldpi();
  void F2xm1();
  void Fyl2x();
  void Fptan();
  void Fpatan();
  void Fprem();
  void Fsqrt();
  void Fsincos();
  void Frndint();
  void Fscale();
  void Fsin();
  void Fcos();
  void Fwait();
  void FnstenvMem(const TX86Operand& m);
  void FldenvMem(const TX86Operand& m);
  void Fdecstp();
  void Fincstp();
  void Fninit();
  void Fnclex();
  void FldcwMem(const TX86Operand& m);
  void FnstcwMem(const TX86Operand& m);

  // ---- SSE2
  void MovssRegMem(TXmmRegister x, const TX86Operand& m);
  void MovsdRegMem(TXmmRegister x, const TX86Operand& m);
  void MovsdRegReg(TXmmRegister x, TXmmRegister x2);
  // The whole register, which leaves no dependence on the target's old value.
  void MovapdRegReg(TXmmRegister x, TXmmRegister x2);
  void MovsdMemReg(const TX86Operand& m, TXmmRegister x);
  void AddsdRegMem(TXmmRegister x, const TX86Operand& m);
  void AddsdRegReg(TXmmRegister x, TXmmRegister x2);
  void SubsdRegReg(TXmmRegister x, TXmmRegister x2);
  void MulsdRegReg(TXmmRegister x, TXmmRegister x2);
  void DivsdRegReg(TXmmRegister x, TXmmRegister x2);
  void SqrtsdRegReg(TXmmRegister x, TXmmRegister x2);
  // Conversions stay 32-bit on the integer side: an out-of-range value gives -2147483648.
  void Cvtsi2sdRegMem(TXmmRegister x, const TX86Operand& m);
  void Cvtsi2sdRegReg(TXmmRegister x, TX86Register r);
  void Cvtsd2siRegReg(TX86Register r, TXmmRegister x);
  void ComisdRegReg(TXmmRegister x, TXmmRegister x2);
  void AndpdRegMem(TXmmRegister x, const TX86Operand& m);
  void XorpdRegMem(TXmmRegister x, const TX86Operand& m);
  void XorpdRegReg(TXmmRegister x, TXmmRegister x2);
  void LdmxcsrMem(const TX86Operand& m);
  void StmxcsrMem(const TX86Operand& m);

private:
  // Each label's waiting fix-ups form a chain through this list, so that binding a label visits its own
  // fix-ups only: a chain of thousands of ELSEIFs keeps thousands of jumps to its end waiting.
  struct TFixup {
    int32_t FieldPosition;
    int32_t TrailingBytes;
    int32_t Next;  // the label's fix-up added before this one; -1 at the chain's end
  };

  void AluRegImm(TX86Width width, uint8_t digit, TX86Register r, int32_t imm, bool alwaysLong = false);
  void AluMemImm(TX86Width width, uint8_t digit, const TX86Operand& m, int32_t imm);
  void AluRegMem(TX86Width width, uint8_t opcode32, TX86Register r, const TX86Operand& m);
  void AluRegRm(TX86Width width, uint8_t opcode32, uint8_t reg, uint8_t rm);
  void Group(TX86Width width, uint8_t opcode8, uint8_t opcode32, uint8_t digit, TX86Register r);
  void StringOperation(TX86Width unit, uint8_t opcode8);
  void X87Stack(uint8_t first, uint8_t second, int32_t i);
  void X87(uint8_t first, uint8_t second);
  void X87Mem(uint8_t opcode, uint8_t digit, const TX86Operand& m);
  void SseRegReg(uint8_t prefix, uint8_t opcode, uint8_t reg, uint8_t rm);
  void SseRegMem(uint8_t prefix, uint8_t opcode, uint8_t reg, const TX86Operand& m);
  void Rel32(const uint8_t* opcode, int32_t length, TX86Label label);
  void Rel32To(const uint8_t* opcode, int32_t length, const void* target);

  TCodeAssembler* FCode;
  std::vector<int32_t> FLabels;  // positions, -1 while undefined
  std::vector<int32_t> FLastFixups;  // per label: its fix-up added last while it is undefined, else -1
  std::vector<TFixup> FFixups;  // every fix-up since the labels were reset
  int32_t FPendingFixups = 0;
  int32_t FCallCount = 0;
  int32_t FSseCount = 0;
};

}  // namespace zv
