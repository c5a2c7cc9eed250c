/*
 * Encodes x86-64 general, x87 and SSE2 instructions as bytes and writes them to a code buffer.
 * Instruction methods check their operands, and most fill a TX86Instruction that EmitInstruction
 * turns into prefix, REX, opcode, ModRM, SIB, displacement and immediate; short fixed encodings go
 * to the buffer directly. Jumps to labels get a 32-bit field that is patched at once when the
 * label is bound and otherwise waits on that label's fixup list until Bind. References to fixed
 * addresses go to the buffer's external reference list instead. FinishLabels must follow the last
 * Bind, since it rejects jumps still waiting.
 */
#include "compiler/CompX86Assembler.h"

#include <cstring>
#include <limits>

#include "compiler/CompCodeClasses.h"

namespace zv {

// Nothing is checked here; a bad combination is accepted and raises its error in CheckMemory, when
// an instruction using the operand is emitted.
TX86Operand MakeOperand(int32_t base, int32_t index, int32_t scale, int32_t displacement) {
  TX86Operand operand;
  operand.Base = base;
  operand.Index = index;
  operand.Scale = scale;
  operand.Displacement = displacement;
  return operand;
}

TX86Operand MakeBaseOperand(int32_t base, int32_t displacement) {
  return MakeOperand(base, NoRegister, 1, displacement);
}

// The full 64-bit address stays in Target, because the instruction has room for a 32-bit distance
// only. EmitInstruction leaves that distance zero and passes the address on as an external
// reference.
TX86Operand MakeAbsoluteOperand(const void* address) {
  TX86Operand operand;
  operand.Base = RipRegister;
  operand.Target = reinterpret_cast<uintptr_t>(address);
  return operand;
}

namespace {

// Entry i of both tables belongs to TX86Condition value i, so the enumeration and the two tables
// must change together. The code is added to a base opcode: "e" has code 4, giving 0x74 for a
// short jump, 0F 84 for a long one, 0F 44 for CMOV and 0F 94 for SETcc.
constexpr uint8_t ConditionCodes[X86ConditionCount] = {4, 5, 7, 3, 2, 6, 15, 13, 12, 14, 8, 9};
const char* const ConditionNames[X86ConditionCount] = {"e", "ne", "a", "ae", "b", "be", "g", "ge", "l", "le", "s", "ns"};

using TInstruction = TX86Instruction;

// The list must fit the Opcode array, as its length is not checked. The prefix is kept apart from
// the opcode because a REX byte may have to go between them.
TInstruction Op(std::initializer_list<uint8_t> opcode, uint8_t prefix = 0) {
  TInstruction instruction;
  instruction.Prefix = prefix;
  for (uint8_t byte : opcode) instruction.Opcode[instruction.OpcodeLength++] = byte;
  return instruction;
}

// reg holds either a register or the opcode extension digit of a one-operand instruction; both
// share the same ModRM field. The argument itself is returned, so the call can be nested in
// EmitInstruction.
TInstruction& WithReg(TInstruction& instruction, uint8_t reg, uint8_t rm) {
  instruction.Reg = reg;
  instruction.RM = rm;
  return instruction;
}

// With ifMemory set, the emitter encodes the operand and ignores RM.
TInstruction& WithMemory(TInstruction& instruction, uint8_t reg, const TX86Operand& m) {
  instruction.Reg = reg;
  instruction.Memory = m;
  instruction.Flags |= TInstruction::ifMemory;
  return instruction;
}

void CheckRegister(int32_t r) {
  if (r < 0 || r > 15) throw EX86EncodeError("Register " + std::to_string(r) + " does not exist");
}

// Byte operations use AL, CL, DL and BL only: with a REX prefix, codes 4 to 7 would mean SPL to DIL.
void CheckByteRegister(TX86Width width, int32_t r) {
  CheckRegister(r);
  if (width == w8 && r > 3) throw EX86EncodeError("Byte operations use AL, CL, DL or BL only");
}

void CheckNoByteForm(TX86Width width, const char* operation) {
  if (width == w8) throw EX86EncodeError(std::string(operation) + " has no 8-bit form");
}

// REX.W is needed for w64 alone. Byte operations differ by opcode, which the callers choose.
void SetWidth(TInstruction& instruction, TX86Width width) {
  if (width == w64) instruction.Flags |= TInstruction::ifRexW;
}

// An 8-bit immediate may be written signed or unsigned.
void CheckByteImmediate(TX86Width width, int32_t imm) {
  // Both -1 and 255 pass and encode as 0xFF; 256 and -129 are refused.
  if (width == w8 && (imm < -128 || imm > 255))
    throw EX86EncodeError("Immediate " + std::to_string(imm) + " does not fit in a byte");
}

// The index is added to the second opcode byte, so 8 would run into another instruction: FldReg(8)
// would give D9 C8, which is FXCH ST(0).
void CheckStackRegister(int32_t i) {
  if (i < 0 || i > 7) throw EX86EncodeError("x87 register ST(" + std::to_string(i) + ") does not exist");
}

// Rejects operands that EmitInstruction has no encoding for. It runs before the first byte is
// built, so a refused operand leaves the buffer unchanged.
void CheckMemory(const TX86Operand& m) {
  if (m.Base == RipRegister) {
    // ModRM has no RIP-relative form with a SIB byte, so there is nowhere to put an index.
    if (m.Index != NoRegister) throw EX86EncodeError("A RIP-relative operand takes no index");
    return;
  }
  if (m.Base != NoRegister) CheckRegister(m.Base);
  if (m.Index != NoRegister) {
    CheckRegister(m.Index);
    // Index bits 100 without REX.X mean "no index" in a SIB byte. R12 has the same low bits but is
    // allowed, since REX.X tells it apart.
    if (m.Index == rSP) throw EX86EncodeError("RSP cannot be an index");
    if (m.Base == NoRegister) throw EX86EncodeError("An index needs a base register");
  } else if (m.Base == NoRegister) {
    throw EX86EncodeError("Absolute operands are RIP-relative");
  }
  if (m.Scale != 1 && m.Scale != 2 && m.Scale != 4 && m.Scale != 8)
    throw EX86EncodeError("Scale " + std::to_string(m.Scale) + " is not 1, 2, 4 or 8");
}

// The scale sits in the top two bits of the SIB byte. The default case stands for scale 1, as
// CheckMemory has refused other values by then.
uint8_t ScaleBits(int32_t scale) {
  switch (scale) {
    case 2: return 0x40;
    case 4: return 0x80;
    case 8: return 0xC0;
    default: return 0x00;
  }
}

}  // namespace

// The condition indexes the table unchecked, so it must be below X86ConditionCount.
uint8_t ConditionCode(TX86Condition condition) { return ConditionCodes[condition]; }

const char* ConditionName(TX86Condition condition) { return ConditionNames[condition]; }

// Tells whether a value survives being stored as one byte that the processor sign-extends.
// Displacements, immediates and jump distances all use this test; 127 passes and 128 does not.
bool IsShortDisplacement(int64_t value) { return value >= -128 && value <= 127; }

// The buffer is held by pointer, so it must outlive the assembler.
TX86Assembler::TX86Assembler(TCodeAssembler& code) : FCode(&code) {}

int32_t TX86Assembler::Position() const { return FCode->Position(); }

void TX86Assembler::EmitInstruction(const TX86Instruction& instruction) {
  // Prefix, REX, ModRM, SIB, a 4-byte displacement and an 8-byte immediate take 16 bytes at most,
  // which leaves 16 for the opcode.
  uint8_t bytes[32];
  int32_t n = 0;
  const bool memory = (instruction.Flags & TInstruction::ifMemory) != 0;
  const bool modRM = (instruction.Flags & TInstruction::ifNoModRM) == 0;
  if (memory) CheckMemory(instruction.Memory);
  const TX86Operand& m = instruction.Memory;

  // A prefix such as F2 or 66 has to come before REX: the processor ignores a REX byte that does
  // not stand directly before the opcode.
  if (instruction.Prefix != 0) bytes[n++] = instruction.Prefix;
  uint8_t rex = 0;
  if (instruction.Flags & TInstruction::ifRexW) rex |= 0x08;
  // Without ModRM the register is part of the opcode byte, and its fourth bit goes into REX.B
  // (0x01). With ModRM, that bit of Reg goes into REX.R (0x04), of the index into REX.X (0x02),
  // and of the base or RM into REX.B.
  if (!modRM) {
    if (instruction.Reg & 8) rex |= 0x01;
  } else {
    if (instruction.Reg & 8) rex |= 0x04;
    if (memory) {
      if (m.Index != NoRegister && (m.Index & 8)) rex |= 0x02;
      if (m.Base != NoRegister && m.Base != RipRegister && (m.Base & 8)) rex |= 0x01;
    } else if (instruction.RM & 8) {
      rex |= 0x01;
    }
  }
  if (rex != 0) bytes[n++] = static_cast<uint8_t>(0x40 | rex);
  for (int32_t i = 0; i < instruction.OpcodeLength; ++i) bytes[n++] = instruction.Opcode[i];
  // The low three register bits are added to the last opcode byte. PushReg of register 12 starts
  // from 0x50 and gives 41 54: REX.B for the fourth bit, then 0x50 + 4.
  if (!modRM) bytes[n - 1] = static_cast<uint8_t>(bytes[n - 1] + (instruction.Reg & 7));

  int32_t ripField = -1;
  if (modRM) {
    const auto reg = static_cast<uint8_t>((instruction.Reg & 7) << 3);
    if (!memory) {
      bytes[n++] = static_cast<uint8_t>(0xC0 | reg | (instruction.RM & 7));
    } else if (m.Base == RipRegister) {
      // Mod 00 with r/m 101 means RIP plus a 32-bit displacement in 64-bit code. The four zero
      // bytes hold its place, and ripField remembers where they start.
      bytes[n++] = static_cast<uint8_t>(0x05 | reg);
      ripField = n;
      for (int32_t i = 0; i < 4; ++i) bytes[n++] = 0;
    } else {
      const uint8_t base = static_cast<uint8_t>(m.Base & 7);
      const bool shortDisplacement = IsShortDisplacement(m.Displacement);
      // A base whose low bits are 101 (RBP, R13) has no form without displacement; one whose low bits are
      // 100 (RSP, R12) always takes a SIB byte and keeps an 8-bit displacement of 0.
      const bool noDisplacement = m.Displacement == 0 && base != 5 && (m.Index != NoRegister || base != 4);
      // Picks no displacement, one byte or four. With RBP as base, displacement 0 takes mod 0x40
      // and a zero byte, 100 also fits one byte, and 200 needs mod 0x80 with four.
      const uint8_t mod = noDisplacement ? 0x00 : shortDisplacement ? 0x40 : 0x80;
      if (m.Index != NoRegister) {
        // An r/m field of 4 announces the SIB byte. Base 0 with index 1 and scale 8 gives SIB
        // 0xC8: 0xC0 for the scale, 1 << 3 for the index, 0 for the base.
        bytes[n++] = static_cast<uint8_t>(mod | reg | 4);
        bytes[n++] = static_cast<uint8_t>(ScaleBits(m.Scale) | ((m.Index & 7) << 3) | base);
      } else {
        bytes[n++] = static_cast<uint8_t>(mod | reg | base);
        // SIB 0x24 says "no index, base 100", the way to address plainly through RSP or R12.
        if (base == 4) bytes[n++] = 0x24;
      }
      if (mod == 0x40) {
        bytes[n++] = static_cast<uint8_t>(m.Displacement);
      } else if (mod == 0x80) {
        std::memcpy(bytes + n, &m.Displacement, 4);
        n += 4;
      }
    }
  }
  // Counts the immediate bytes behind the displacement. The processor measures a RIP-relative
  // distance from the end of the instruction, so whoever fills in the field needs this count. The
  // flags are tested in turn, so at most one immediate is written.
  int32_t trailing = 0;
  if (instruction.Flags & TInstruction::ifImm8) {
    bytes[n++] = static_cast<uint8_t>(instruction.Immediate);
    trailing = 1;
  } else if (instruction.Flags & TInstruction::ifImm16) {
    const auto value = static_cast<uint16_t>(instruction.Immediate);
    std::memcpy(bytes + n, &value, 2);
    n += 2;
    trailing = 2;
  } else if (instruction.Flags & TInstruction::ifImm32) {
    const auto value = static_cast<int32_t>(instruction.Immediate);
    std::memcpy(bytes + n, &value, 4);
    n += 4;
    trailing = 4;
  } else if (instruction.Flags & TInstruction::ifImm64) {
    std::memcpy(bytes + n, &instruction.Immediate, 8);
    n += 8;
    trailing = 8;
  }

  if (ripField >= 0) {
    TExternalRefList* references = FCode->ExternalRefs();
    // Tested before Write, so a buffer without a reference list receives no half-finished
    // instruction.
    if (references == nullptr) throw EX86EncodeError("This code buffer takes no RIP-relative operands");
    const int32_t start = Position();
    FCode->Write(bytes, n);
    TExternalRef reference;
    reference.Kind = erRipData;
    reference.TrailingBytes = static_cast<uint8_t>(trailing);
    // Offset is the field's position in the buffer, not in the instruction. A 32-bit AddMemImm of
    // 5 to an absolute operand encodes as 83 05, four zero bytes and 05, so emitted at position
    // 100 it records offset 102 and one trailing byte.
    reference.Offset = start + ripField;
    reference.Id = -1;
    // A displacement moves the target: the second part of a complex constant lies one float further.
    reference.Target = m.Target + static_cast<uintptr_t>(static_cast<intptr_t>(m.Displacement));
    references->Add(reference);
    return;
  }
  FCode->Write(bytes, n);
}

// The bytes are not inspected. The block counts as one call and one SSE instruction whatever it
// holds, so both counters become nonzero after it.
void TX86Assembler::AppendBytes(const void* buffer, int32_t length) {
  FCode->Write(buffer, length);
  ++FCallCount;
  ++FSseCount;
}

// ---- labels

TX86Label TX86Assembler::NewLabel() {
  // Both vectors grow together, since each label has one entry in each: its position and the head
  // of its fixup list, with -1 for "unbound" and "empty". Capacity starts at 128 and doubles.
  if (FLabels.size() == FLabels.capacity()) {
    FLabels.reserve(std::max<size_t>(FLabels.size() * 2, 128));
    FLastFixups.reserve(FLabels.capacity());
  }
  FLabels.push_back(-1);
  FLastFixups.push_back(-1);
  return TX86Label{static_cast<int32_t>(FLabels.size()) - 1};
}

// An index out of range gives false rather than an error, so callers that must tell an unknown
// label from an unbound one check the index themselves.
bool TX86Assembler::IsBound(TX86Label label) const {
  return label.Index >= 0 && label.Index < static_cast<int32_t>(FLabels.size()) &&
         FLabels[static_cast<size_t>(label.Index)] >= 0;
}

int32_t TX86Assembler::LabelPosition(TX86Label label) const {
  if (!IsBound(label)) throw EX86EncodeError("Label is not defined");
  return FLabels[static_cast<size_t>(label.Index)];
}

bool TX86Assembler::AnyLabelBoundAfter(int32_t position) const {
  // Unbound labels hold -1 and so do not count for any position from -1 up. A label exactly at the
  // position does not count either.
  for (const int32_t bound : FLabels)
    if (bound > position) return true;
  return false;
}

// A label can be bound once, at the current end of the code. Fixups are linked through their
// indices, newest first: two forward jumps to one label store records 0 and 1, the list head is 1,
// record 1 points to 0, and record 0 ends the chain with -1.
void TX86Assembler::Bind(TX86Label label) {
  if (label.Index < 0 || label.Index >= static_cast<int32_t>(FLabels.size())) throw EX86EncodeError("Unknown label");
  if (FLabels[static_cast<size_t>(label.Index)] >= 0) throw EX86EncodeError("Label is defined twice");
  const int32_t position = Position();
  FLabels[static_cast<size_t>(label.Index)] = position;
  int32_t& last = FLastFixups[static_cast<size_t>(label.Index)];
  for (int32_t at = last; at >= 0; at = FFixups[static_cast<size_t>(at)].Next) {
    const TFixup& fixup = FFixups[static_cast<size_t>(at)];
    FCode->PatchRel32(fixup.FieldPosition, fixup.TrailingBytes, intptr_t{position});
    --FPendingFixups;
  }
  // The records stay in FFixups until ResetLabels; emptying the list head only detaches them.
  last = -1;
}

// The field must already be in the buffer, because a bound label is patched here immediately. For
// an unbound label the new record goes to the front of its list, with the former head as its Next.
void TX86Assembler::AddFixup(TX86Label label, int32_t fieldPosition, int32_t trailingBytes) {
  if (label.Index < 0 || label.Index >= static_cast<int32_t>(FLabels.size())) throw EX86EncodeError("Unknown label");
  if (IsBound(label)) {
    FCode->PatchRel32(fieldPosition, trailingBytes, intptr_t{LabelPosition(label)});
    return;
  }
  int32_t& last = FLastFixups[static_cast<size_t>(label.Index)];
  if (FFixups.size() == FFixups.capacity()) FFixups.reserve(std::max<size_t>(FFixups.size() * 2, 256));
  FFixups.push_back({fieldPosition, trailingBytes, last});
  last = static_cast<int32_t>(FFixups.size()) - 1;
  ++FPendingFixups;
}

void TX86Assembler::FinishLabels() {
  // The pending count covers all labels, so one unresolved jump is enough to raise the error. In
  // that case the label tables are left as they are.
  if (FPendingFixups != 0) throw EX86EncodeError("A jump leads to a label that is never defined");
  ResetLabels();
}

// Label numbers start again from 0 afterwards, so a TX86Label obtained earlier must not be used
// any more.
void TX86Assembler::ResetLabels() {
  FLabels.clear();
  FLastFixups.clear();
  FFixups.clear();
  FPendingFixups = 0;
}

// ---- general registers

void TX86Assembler::AluRegImm(TX86Width width, uint8_t digit, TX86Register r, int32_t imm, bool alwaysLong) {
  // The digit selects the operation in the ModRM reg field: 0 adds, 1 ors, 4 ands, 5 subtracts and
  // 7 compares.
  CheckByteRegister(width, r);
  CheckByteImmediate(width, imm);
  TInstruction instruction;
  if (width == w8) {
    instruction = Op({0x80});
    instruction.Flags |= TInstruction::ifImm8;
  } else if (!alwaysLong && IsShortDisplacement(imm)) {
    instruction = Op({0x83});
    instruction.Flags |= TInstruction::ifImm8;
  } else {
    instruction = Op({0x81});
    instruction.Flags |= TInstruction::ifImm32;
  }
  SetWidth(instruction, width);
  instruction.Immediate = imm;
  EmitInstruction(WithReg(instruction, digit, r));
}

void TX86Assembler::AluMemImm(TX86Width width, uint8_t digit, const TX86Operand& m, int32_t imm) {
  // Chooses the form as AluRegImm does. No byte-register check is needed, as the registers here
  // only form the address; width says how much memory is changed.
  CheckByteImmediate(width, imm);
  TInstruction instruction;
  if (width == w8) {
    instruction = Op({0x80});
    instruction.Flags |= TInstruction::ifImm8;
  } else if (IsShortDisplacement(imm)) {
    instruction = Op({0x83});
    instruction.Flags |= TInstruction::ifImm8;
  } else {
    instruction = Op({0x81});
    instruction.Flags |= TInstruction::ifImm32;
  }
  SetWidth(instruction, width);
  instruction.Immediate = imm;
  EmitInstruction(WithMemory(instruction, digit, m));
}

// opcode32 is the 32/64-bit opcode; its 8-bit twin is one less.
void TX86Assembler::AluRegMem(TX86Width width, uint8_t opcode32, TX86Register r, const TX86Operand& m) {
  // The opcode also decides the direction: 0x8B loads r from memory, while 0x89 stores r to it.
  CheckByteRegister(width, r);
  TInstruction instruction = Op({static_cast<uint8_t>(width == w8 ? opcode32 - 1 : opcode32)});
  SetWidth(instruction, width);
  EmitInstruction(WithMemory(instruction, r, m));
}

void TX86Assembler::AluRegRm(TX86Width width, uint8_t opcode32, uint8_t reg, uint8_t rm) {
  // Whether reg or rm is the destination depends on the opcode. It is reg for 0x03, 0x2B, 0x33 and
  // 0x0B, but rm for 0x89.
  CheckByteRegister(width, reg);
  CheckByteRegister(width, rm);
  TInstruction instruction = Op({static_cast<uint8_t>(width == w8 ? opcode32 - 1 : opcode32)});
  SetWidth(instruction, width);
  EmitInstruction(WithReg(instruction, reg, rm));
}

void TX86Assembler::Group(TX86Width width, uint8_t opcode8, uint8_t opcode32, uint8_t digit, TX86Register r) {
  // One-operand instructions share an opcode pair, and the digit tells them apart: F7 with digit 3
  // negates, with 7 divides.
  CheckByteRegister(width, r);
  TInstruction instruction = Op({width == w8 ? opcode8 : opcode32});
  SetWidth(instruction, width);
  EmitInstruction(WithReg(instruction, digit, r));
}

void TX86Assembler::AddMemImm(TX86Width width, const TX86Operand& m, int32_t imm) { AluMemImm(width, 0, m, imm); }
void TX86Assembler::AddRegImm(TX86Width width, TX86Register r, int32_t imm) { AluRegImm(width, 0, r, imm); }
void TX86Assembler::AddRegMem(TX86Width width, TX86Register r, const TX86Operand& m) { AluRegMem(width, 0x03, r, m); }
void TX86Assembler::AddRegReg(TX86Width width, TX86Register r, TX86Register r2) { AluRegRm(width, 0x03, r, r2); }
// Passes alwaysLong, so a mask of 15 on a 32-bit register is still written as 81 with the
// immediate 0F 00 00 00.
void TX86Assembler::AndRegImm(TX86Width width, TX86Register r, int32_t imm) { AluRegImm(width, 4, r, imm, true); }
void TX86Assembler::OrRegImm(TX86Width width, TX86Register r, int32_t imm) { AluRegImm(width, 1, r, imm); }
void TX86Assembler::SubMemImm(TX86Width width, const TX86Operand& m, int32_t imm) { AluMemImm(width, 5, m, imm); }
void TX86Assembler::SubRegImm(TX86Width width, TX86Register r, int32_t imm) { AluRegImm(width, 5, r, imm); }
void TX86Assembler::SubRegMem(TX86Width width, TX86Register r, const TX86Operand& m) { AluRegMem(width, 0x2B, r, m); }
// 0x2B computes r - r2 into r, and 0x3B compares in that same order, so conditions such as "b" and
// "l" read as r below or less than r2.
void TX86Assembler::SubRegReg(TX86Width width, TX86Register r, TX86Register r2) { AluRegRm(width, 0x2B, r, r2); }
void TX86Assembler::CmpMemImm(TX86Width width, const TX86Operand& m, int32_t imm) { AluMemImm(width, 7, m, imm); }
void TX86Assembler::CmpRegImm(TX86Width width, TX86Register r, int32_t imm) { AluRegImm(width, 7, r, imm); }
void TX86Assembler::CmpRegMem(TX86Width width, TX86Register r, const TX86Operand& m) { AluRegMem(width, 0x3B, r, m); }
void TX86Assembler::CmpRegReg(TX86Width width, TX86Register r, TX86Register r2) { AluRegRm(width, 0x3B, r, r2); }
void TX86Assembler::TestRegReg(TX86Width width, TX86Register r, TX86Register r2) { AluRegRm(width, 0x85, r, r2); }
void TX86Assembler::XorRegReg(TX86Width width, TX86Register r, TX86Register r2) { AluRegRm(width, 0x33, r, r2); }
void TX86Assembler::OrRegReg(TX86Width width, TX86Register r, TX86Register r2) { AluRegRm(width, 0x0B, r, r2); }

void TX86Assembler::TestRegImm(TX86Width width, TX86Register r, int32_t imm) {
  CheckByteRegister(width, r);
  CheckByteImmediate(width, imm);
  // TEST has no form with a sign-extended byte for wider registers, so even a small mask takes
  // four immediate bytes there.
  TInstruction instruction = Op({static_cast<uint8_t>(width == w8 ? 0xF6 : 0xF7)});
  instruction.Flags |= width == w8 ? TInstruction::ifImm8 : TInstruction::ifImm32;
  instruction.Immediate = imm;
  SetWidth(instruction, width);
  EmitInstruction(WithReg(instruction, 0, r));
}

// IMUL with an immediate names source and destination separately; r is given as both, which makes
// it r = r * imm.
void TX86Assembler::ImulRegImm(TX86Width width, TX86Register r, int32_t imm) {
  CheckNoByteForm(width, "IMUL");
  CheckRegister(r);
  TInstruction instruction = Op({static_cast<uint8_t>(IsShortDisplacement(imm) ? 0x6B : 0x69)});
  instruction.Flags |= IsShortDisplacement(imm) ? TInstruction::ifImm8 : TInstruction::ifImm32;
  instruction.Immediate = imm;
  SetWidth(instruction, width);
  EmitInstruction(WithReg(instruction, r, r));
}

void TX86Assembler::ImulRegMem(TX86Width width, TX86Register r, const TX86Operand& m) {
  CheckNoByteForm(width, "IMUL");
  CheckRegister(r);
  TInstruction instruction = Op({0x0F, 0xAF});
  SetWidth(instruction, width);
  EmitInstruction(WithMemory(instruction, r, m));
}

void TX86Assembler::ImulRegReg(TX86Width width, TX86Register r, TX86Register r2) {
  CheckNoByteForm(width, "IMUL");
  CheckRegister(r);
  CheckRegister(r2);
  TInstruction instruction = Op({0x0F, 0xAF});
  SetWidth(instruction, width);
  EmitInstruction(WithReg(instruction, r, r2));
}

// Never the one-byte 40+r and 48+r forms: in 64-bit code those bytes are REX prefixes.
void TX86Assembler::IncReg(TX86Width width, TX86Register r) { Group(width, 0xFE, 0xFF, 0, r); }
void TX86Assembler::DecReg(TX86Width width, TX86Register r) { Group(width, 0xFE, 0xFF, 1, r); }
void TX86Assembler::NegReg(TX86Width width, TX86Register r) { Group(width, 0xF6, 0xF7, 3, r); }
void TX86Assembler::IdivReg(TX86Width width, TX86Register r) {
  // IDIV divides the register pair RDX:RAX, or EDX:EAX at 32 bits, so the high half must hold the
  // sign of the dividend beforehand. Cdq prepares it for the 32-bit case.
  CheckNoByteForm(width, "IDIV");
  Group(width, 0xF6, 0xF7, 7, r);
}

// Without REX.W this sign-extends EAX into EDX; it does not prepare a 64-bit division.
void TX86Assembler::Cdq() {
  const uint8_t byte = 0x99;
  FCode->Write(&byte, 1);
}

void TX86Assembler::ShlRegImm(TX86Width width, TX86Register r, int32_t imm) {
  CheckNoByteForm(width, "SHL");
  // Checked before encoding, because the count is stored in one byte and 63 is the highest count a
  // 64-bit shift can use.
  if (imm < 0 || imm > 63) throw EX86EncodeError("Shift count " + std::to_string(imm) + " is out of range");
  CheckRegister(r);
  TInstruction instruction = Op({0xC1});
  instruction.Flags |= TInstruction::ifImm8;
  instruction.Immediate = imm;
  SetWidth(instruction, width);
  EmitInstruction(WithReg(instruction, 4, r));
}

// Computes the address without reading memory. With an absolute operand it yields the address
// itself, through the same RIP-relative reference.
void TX86Assembler::LeaRegMem(TX86Width width, TX86Register r, const TX86Operand& m) {
  CheckNoByteForm(width, "LEA");
  CheckRegister(r);
  TInstruction instruction = Op({0x8D});
  SetWidth(instruction, width);
  EmitInstruction(WithMemory(instruction, r, m));
}

void TX86Assembler::MovRegImm(TX86Width width, TX86Register r, int32_t imm) {
  CheckByteRegister(width, r);
  CheckByteImmediate(width, imm);
  TInstruction instruction;
  // C7 with REX.W sign-extends its 32-bit immediate, so -1 fills all 64 bits. The 32-bit form
  // below clears the upper half of the register instead, so there -1 becomes 0x00000000FFFFFFFF.
  if (width == w64) {
    instruction = Op({0xC7});
    instruction.Flags |= TInstruction::ifImm32 | TInstruction::ifRexW;
    instruction.Immediate = imm;
    EmitInstruction(WithReg(instruction, 0, r));
    return;
  }
  instruction = Op({static_cast<uint8_t>(width == w8 ? 0xB0 : 0xB8)});
  instruction.Flags |= TInstruction::ifNoModRM | (width == w8 ? TInstruction::ifImm8 : TInstruction::ifImm32);
  instruction.Reg = r;
  instruction.Immediate = imm;
  EmitInstruction(instruction);
}

// Takes ten bytes, with the whole value in the instruction; needed for values that a sign-extended
// 32-bit immediate cannot express.
void TX86Assembler::MovRegImm64(TX86Register r, int64_t imm) {
  CheckRegister(r);
  TInstruction instruction = Op({0xB8});
  instruction.Flags |= TInstruction::ifNoModRM | TInstruction::ifImm64 | TInstruction::ifRexW;
  instruction.Reg = r;
  instruction.Immediate = imm;
  EmitInstruction(instruction);
}

void TX86Assembler::MovMemImm(TX86Width width, const TX86Operand& m, int32_t imm) {
  CheckByteImmediate(width, imm);
  TInstruction instruction = Op({static_cast<uint8_t>(width == w8 ? 0xC6 : 0xC7)});
  // Even at w64 the immediate is four bytes, and the processor sign-extends it to fill the eight
  // bytes in memory.
  instruction.Flags |= width == w8 ? TInstruction::ifImm8 : TInstruction::ifImm32;
  instruction.Immediate = imm;
  SetWidth(instruction, width);
  EmitInstruction(WithMemory(instruction, 0, m));
}

void TX86Assembler::MovRegMem(TX86Width width, TX86Register r, const TX86Operand& m) { AluRegMem(width, 0x8B, r, m); }

void TX86Assembler::MovMemReg(TX86Width width, const TX86Operand& m, TX86Register r) { AluRegMem(width, 0x89, r, m); }

void TX86Assembler::MovRegReg(TX86Width width, TX86Register destination, TX86Register source) {
  // Opcode 0x89 takes its source in reg and its destination in r/m, hence the swapped arguments.
  // Destination 0 and source 1 give 89 C8.
  AluRegRm(width, 0x89, source, destination);
}

void TX86Assembler::CmovRegReg(TX86Width width, TX86Register destination, TX86Register source,
                               TX86Condition condition) {
  // The condition reads the flags of an earlier instruction. At 32 bits the upper half of the
  // destination is cleared even when the condition is false.
  CheckNoByteForm(width, "CMOV");
  CheckRegister(destination);
  CheckRegister(source);
  TInstruction instruction = Op({0x0F, static_cast<uint8_t>(0x40 + ConditionCode(condition))});
  SetWidth(instruction, width);
  EmitInstruction(WithReg(instruction, destination, source));
}

// Writes the low byte and leaves the other bits of the register alone. To get a clean 0 or 1 by
// XorRegReg, clear the register before the comparison, since XOR changes the flags.
void TX86Assembler::SetccReg8(TX86Register r, TX86Condition condition) {
  CheckByteRegister(w8, r);
  TInstruction instruction = Op({0x0F, static_cast<uint8_t>(0x90 + ConditionCode(condition))});
  EmitInstruction(WithReg(instruction, 0, r));
}

void TX86Assembler::PushReg(TX86Register r) {
  // PUSH and POP work on 64 bits without REX.W; registers 8 to 15 still get a REX byte for their
  // fourth bit.
  CheckRegister(r);
  TInstruction instruction = Op({0x50});
  instruction.Flags |= TInstruction::ifNoModRM;
  instruction.Reg = r;
  EmitInstruction(instruction);
}

void TX86Assembler::PopReg(TX86Register r) {
  CheckRegister(r);
  TInstruction instruction = Op({0x58});
  instruction.Flags |= TInstruction::ifNoModRM;
  instruction.Reg = r;
  EmitInstruction(instruction);
}

// ---- control flow

void TX86Assembler::Rel32(const uint8_t* opcode, int32_t length, TX86Label label) {
  // Checked before Write, so an unknown label adds no bytes. The opcode may have at most four
  // bytes, as the local buffer also holds the 32-bit field.
  if (label.Index < 0 || label.Index >= static_cast<int32_t>(FLabels.size())) throw EX86EncodeError("Unknown label");
  uint8_t bytes[8];
  std::memcpy(bytes, opcode, static_cast<size_t>(length));
  std::memset(bytes + length, 0, 4);
  // Taken before Write moves the position; the field starts right behind the opcode.
  const int32_t field = Position() + length;
  FCode->Write(bytes, length + 4);
  AddFixup(label, field);
}

void TX86Assembler::Rel32To(const uint8_t* opcode, int32_t length, const void* target) {
  // For targets outside the buffer: the distance depends on where the code finally lies, so the
  // field stays zero and the target address is recorded for it.
  TExternalRefList* references = FCode->ExternalRefs();
  if (references == nullptr) throw EX86EncodeError("This code buffer takes no references to fixed addresses");
  uint8_t bytes[8];
  std::memcpy(bytes, opcode, static_cast<size_t>(length));
  std::memset(bytes + length, 0, 4);
  const int32_t field = Position() + length;
  FCode->Write(bytes, length + 4);
  TExternalRef reference;
  reference.Kind = erCall;
  reference.Offset = field;
  reference.Id = -1;
  reference.Target = reinterpret_cast<uintptr_t>(target);
  references->Add(reference);
}

// A backward jump within reach takes two bytes, and its distance counts from its own end. From
// position 150 to a label at 100 the distance is -50, and -50 - 2 = -52 gives EB CC. Forward jumps
// use the long form, as their distance is still unknown when they are written.
void TX86Assembler::Jmp(TX86Label label) {
  if (IsBound(label)) {
    const int32_t distance = LabelPosition(label) - Position();
    if (IsShortDisplacement(distance - 2)) {
      const uint8_t bytes[2] = {0xEB, static_cast<uint8_t>(distance - 2)};
      FCode->Write(bytes, 2);
      return;
    }
  }
  const uint8_t opcode[1] = {0xE9};
  Rel32(opcode, 1, label);
}

void TX86Assembler::Jcc(TX86Condition condition, TX86Label label, uint8_t hint) {
  uint8_t opcode[3];
  int32_t length = 0;
  // The hint is a prefix byte, so it lengthens the instruction and must be included in the end
  // position from which the distance is counted.
  if (hint == bhNotTaken) opcode[length++] = 0x2E;
  if (hint == bhTaken) opcode[length++] = 0x3E;
  const uint8_t cc = ConditionCode(condition);
  if (IsBound(label)) {
    // The short form ends two bytes behind the hint. From position 150 to a label at 100, "e"
    // without a hint gives 152 and -52, or 74 CC; with a hint the end is 153 and the byte is CB.
    const int32_t end = Position() + length + 2;
    const int32_t distance = LabelPosition(label) - end;
    if (IsShortDisplacement(distance)) {
      opcode[length++] = static_cast<uint8_t>(0x70 + cc);
      opcode[length++] = static_cast<uint8_t>(distance);
      FCode->Write(opcode, length);
      return;
    }
  }
  opcode[length++] = 0x0F;
  opcode[length++] = static_cast<uint8_t>(0x80 + cc);
  Rel32(opcode, length, label);
}

void TX86Assembler::CallLabel(TX86Label label) {
  // Calls are counted in all their forms; jumps are not.
  ++FCallCount;
  const uint8_t opcode[1] = {0xE8};
  Rel32(opcode, 1, label);
}

void TX86Assembler::JmpAddress(const void* target) {
  const uint8_t opcode[1] = {0xE9};
  Rel32To(opcode, 1, target);
}

void TX86Assembler::JccAddress(TX86Condition condition, const void* target) {
  const uint8_t opcode[2] = {0x0F, static_cast<uint8_t>(0x80 + ConditionCode(condition))};
  Rel32To(opcode, 2, target);
}

void TX86Assembler::CallAddress(const void* target) {
  ++FCallCount;
  const uint8_t opcode[1] = {0xE8};
  Rel32To(opcode, 1, target);
}

// Near calls and jumps through r/m are 64-bit without REX.W.
void TX86Assembler::CallMem(const TX86Operand& m) {
  ++FCallCount;
  TInstruction instruction = Op({0xFF});
  EmitInstruction(WithMemory(instruction, 2, m));
}

void TX86Assembler::CallReg(TX86Register r) {
  ++FCallCount;
  CheckRegister(r);
  TInstruction instruction = Op({0xFF});
  EmitInstruction(WithReg(instruction, 2, r));
}

void TX86Assembler::JmpMem(const TX86Operand& m) {
  TInstruction instruction = Op({0xFF});
  EmitInstruction(WithMemory(instruction, 4, m));
}

void TX86Assembler::Ret(int32_t n) {
  // The immediate is an unsigned 16-bit number of stack bytes to remove after the return address.
  // Zero uses the one-byte form.
  if (n < 0 || n > 0xFFFF) throw EX86EncodeError("RET removes 0 to 65535 bytes");
  if (n == 0) {
    const uint8_t byte = 0xC3;
    FCode->Write(&byte, 1);
    return;
  }
  TInstruction instruction = Op({0xC2});
  instruction.Flags |= TInstruction::ifNoModRM | TInstruction::ifImm16;
  instruction.Immediate = n;
  EmitInstruction(instruction);
}

void TX86Assembler::Nop() {
  const uint8_t byte = 0x90;
  FCode->Write(&byte, 1);
}

// Clears the direction flag, so that RepMovs and RepStos move upward through memory.
void TX86Assembler::Cld() {
  const uint8_t byte = 0xFC;
  FCode->Write(&byte, 1);
}

// Copies AH into the flags. After an x87 comparison and FnstswAx the result can be tested with the
// unsigned conditions "a", "b" and "e"; the signed ones do not apply.
void TX86Assembler::Sahf() {
  const uint8_t byte = 0x9E;
  FCode->Write(&byte, 1);
}

void TX86Assembler::StringOperation(TX86Width unit, uint8_t opcode8) {
  uint8_t bytes[3];
  int32_t n = 0;
  // F3 repeats the operation RCX times, counted in units and not in bytes, and must precede REX.
  // RepMovs with w64 gives F3 48 A5, which copies RCX times eight bytes from RSI to RDI.
  bytes[n++] = 0xF3;
  if (unit == w64) bytes[n++] = 0x48;
  bytes[n++] = static_cast<uint8_t>(unit == w8 ? opcode8 : opcode8 + 1);
  FCode->Write(bytes, n);
}

void TX86Assembler::RepMovs(TX86Width unit) { StringOperation(unit, 0xA4); }
void TX86Assembler::RepStos(TX86Width unit) { StringOperation(unit, 0xAA); }

int32_t TX86Assembler::Align(int32_t boundary) {
  while (Position() % boundary != 0) Nop();
  // Padding is one NOP per byte: from position 13 a boundary of 8 adds three and returns 16. The
  // boundary must not be 0, since the position is divided by it.
  return Position();
}

// ---- x87

void TX86Assembler::X87(uint8_t first, uint8_t second) {
  const uint8_t bytes[2] = {first, second};
  FCode->Write(bytes, 2);
}

void TX86Assembler::X87Mem(uint8_t opcode, uint8_t digit, const TX86Operand& m) {
  // The opcode and digit together fix the operation as well as the size and type of the memory
  // operand, so there is no width argument.
  TInstruction instruction = Op({opcode});
  EmitInstruction(WithMemory(instruction, digit, m));
}

// The register number goes into the low three bits of the second byte: FaddReg(3) gives D8 C3.
void TX86Assembler::X87Stack(uint8_t first, uint8_t second, int32_t i) {
  CheckStackRegister(i);
  X87(first, static_cast<uint8_t>(second + i));
}

void TX86Assembler::FldReg(int32_t i) {
  CheckStackRegister(i);
  X87(0xD9, static_cast<uint8_t>(0xC0 + i));
}

void TX86Assembler::FstReg(int32_t i) {
  CheckStackRegister(i);
  X87(0xDD, static_cast<uint8_t>(0xD0 + i));
}

void TX86Assembler::FstpReg(int32_t i) {
  CheckStackRegister(i);
  X87(0xDD, static_cast<uint8_t>(0xD8 + i));
}

void TX86Assembler::FxchReg(int32_t i) {
  CheckStackRegister(i);
  X87(0xD9, static_cast<uint8_t>(0xC8 + i));
}

void TX86Assembler::FldMem64(const TX86Operand& m) { X87Mem(0xDD, 0, m); }
void TX86Assembler::FstMem64(const TX86Operand& m) { X87Mem(0xDD, 2, m); }
void TX86Assembler::FstpMem64(const TX86Operand& m) { X87Mem(0xDD, 3, m); }
void TX86Assembler::FldMem80(const TX86Operand& m) { X87Mem(0xDB, 5, m); }
// The 80-bit format has a popping store only. To keep the value on the stack, duplicate it with
// FldReg(0) first.
void TX86Assembler::FstpMem80(const TX86Operand& m) { X87Mem(0xDB, 7, m); }
void TX86Assembler::FildMem(const TX86Operand& m) { X87Mem(0xDB, 0, m); }
// Truncates whatever the rounding mode is, while FistMem and FistpMem round as the control word
// says.
void TX86Assembler::FisttpMem(const TX86Operand& m) { X87Mem(0xDB, 1, m); }
void TX86Assembler::FistMem(const TX86Operand& m) { X87Mem(0xDB, 2, m); }
void TX86Assembler::FistpMem(const TX86Operand& m) { X87Mem(0xDB, 3, m); }
void TX86Assembler::FldMem32(const TX86Operand& m) { X87Mem(0xD9, 0, m); }
void TX86Assembler::FstMem32(const TX86Operand& m) { X87Mem(0xD9, 2, m); }
void TX86Assembler::FstpMem32(const TX86Operand& m) { X87Mem(0xD9, 3, m); }
void TX86Assembler::FaddMem32(const TX86Operand& m) { X87Mem(0xD8, 0, m); }
void TX86Assembler::FmulMem32(const TX86Operand& m) { X87Mem(0xD8, 1, m); }
void TX86Assembler::FcompMem32(const TX86Operand& m) { X87Mem(0xD8, 3, m); }
// Subtracts memory from ST(0); the reversed form below computes memory minus ST(0). The two
// divisions are paired the same way.
void TX86Assembler::FsubMem32(const TX86Operand& m) { X87Mem(0xD8, 4, m); }
void TX86Assembler::FsubrMem32(const TX86Operand& m) { X87Mem(0xD8, 5, m); }
void TX86Assembler::FdivMem32(const TX86Operand& m) { X87Mem(0xD8, 6, m); }
void TX86Assembler::FdivrMem32(const TX86Operand& m) { X87Mem(0xD8, 7, m); }
// Writes 28 bytes and then masks the x87 exceptions; FldenvMem brings the saved state back.
void TX86Assembler::FnstenvMem(const TX86Operand& m) { X87Mem(0xD9, 6, m); }
void TX86Assembler::FldenvMem(const TX86Operand& m) { X87Mem(0xD9, 4, m); }
void TX86Assembler::FaddReg(int32_t i) { X87Stack(0xD8, 0xC0, i); }
void TX86Assembler::FaddToReg(int32_t i) { X87Stack(0xDC, 0xC0, i); }
// The popping forms write ST(i) and then pop, so the result ends up in ST(i - 1).
void TX86Assembler::FaddpReg(int32_t i) { X87Stack(0xDE, 0xC0, i); }
void TX86Assembler::FmulReg(int32_t i) { X87Stack(0xD8, 0xC8, i); }
void TX86Assembler::FmulToReg(int32_t i) { X87Stack(0xDC, 0xC8, i); }
void TX86Assembler::FmulpReg(int32_t i) { X87Stack(0xDE, 0xC8, i); }
void TX86Assembler::FsubReg(int32_t i) { X87Stack(0xD8, 0xE0, i); }
void TX86Assembler::FsubrReg(int32_t i) { X87Stack(0xD8, 0xE8, i); }
// The second bytes for the plain and reversed forms change places when ST(i) is the destination:
// 0xE8 is reversed after D8 but plain after DC and DE. FsubToReg(1) gives DC E9, which is ST(1) =
// ST(1) - ST(0). Division follows the same pattern with 0xF0 and 0xF8.
void TX86Assembler::FsubToReg(int32_t i) { X87Stack(0xDC, 0xE8, i); }
void TX86Assembler::FsubrToReg(int32_t i) { X87Stack(0xDC, 0xE0, i); }
void TX86Assembler::FsubpReg(int32_t i) { X87Stack(0xDE, 0xE8, i); }
void TX86Assembler::FsubrpReg(int32_t i) { X87Stack(0xDE, 0xE0, i); }
void TX86Assembler::FdivReg(int32_t i) { X87Stack(0xD8, 0xF0, i); }
void TX86Assembler::FdivrReg(int32_t i) { X87Stack(0xD8, 0xF8, i); }
void TX86Assembler::FdivToReg(int32_t i) { X87Stack(0xDC, 0xF8, i); }
void TX86Assembler::FdivrToReg(int32_t i) { X87Stack(0xDC, 0xF0, i); }
void TX86Assembler::FdivpReg(int32_t i) { X87Stack(0xDE, 0xF8, i); }
void TX86Assembler::FdivrpReg(int32_t i) { X87Stack(0xDE, 0xF0, i); }
void TX86Assembler::FcompReg(int32_t i) { X87Stack(0xD8, 0xD8, i); }
// Sets the processor flags directly, so a conditional jump can follow without FnstswAx and Sahf.
// FcompReg leaves its result in the x87 status word.
void TX86Assembler::FcomipReg(int32_t i) { X87Stack(0xDF, 0xF0, i); }
void TX86Assembler::Fcompp() { X87(0xDE, 0xD9); }
void TX86Assembler::FnstswAx() { X87(0xDF, 0xE0); }
void TX86Assembler::Fchs() { X87(0xD9, 0xE0); }
void TX86Assembler::Fabs() { X87(0xD9, 0xE1); }
void TX86Assembler::Ftst() { X87(0xD9, 0xE4); }
void TX86Assembler::Fxam() { X87(0xD9, 0xE5); }
void TX86Assembler::Fld1() { X87(0xD9, 0xE8); }
void TX86Assembler::Fldl2e() { X87(0xD9, 0xEA); }
void TX86Assembler::Fldpi() { X87(0xD9, 0xEB); }
void TX86Assembler::Fldln2() { X87(0xD9, 0xED); }
void TX86Assembler::Fldz() { X87(0xD9, 0xEE); }
// Computes 2^x - 1 and is defined for x from -1 to 1 only, so larger exponents must be split, with
// Fscale applying the whole part.
void TX86Assembler::F2xm1() { X87(0xD9, 0xF0); }
// Replaces ST(1) by ST(1) * log2(ST(0)) and pops.
void TX86Assembler::Fyl2x() { X87(0xD9, 0xF1); }
// Pushes 1.0 above the tangent, so the caller has one more stack entry to remove.
void TX86Assembler::Fptan() { X87(0xD9, 0xF2); }
void TX86Assembler::Fpatan() { X87(0xD9, 0xF3); }
// Gives a partial remainder when the operands are far apart; status bit C2 stays set until the
// reduction is complete, so it is normally run in a loop.
void TX86Assembler::Fprem() { X87(0xD9, 0xF8); }
void TX86Assembler::Fsqrt() { X87(0xD9, 0xFA); }
// Leaves the cosine in ST(0) and the sine in ST(1).
void TX86Assembler::Fsincos() { X87(0xD9, 0xFB); }
void TX86Assembler::Frndint() { X87(0xD9, 0xFC); }
// Multiplies ST(0) by two to the truncated ST(1) and does not pop, so the exponent remains on the
// stack.
void TX86Assembler::Fscale() { X87(0xD9, 0xFD); }
void TX86Assembler::Fsin() { X87(0xD9, 0xFE); }
void TX86Assembler::Fcos() { X87(0xD9, 0xFF); }

void TX86Assembler::Fwait() {
  const uint8_t byte = 0x9B;
  FCode->Write(&byte, 1);
}
// Moves the stack top without changing any register or its empty mark, so it neither pushes nor
// pops a value.
void TX86Assembler::Fdecstp() { X87(0xD9, 0xF6); }
void TX86Assembler::Fincstp() { X87(0xD9, 0xF7); }
// Also resets the control word, so a rounding or precision mode set by FldcwMem is lost.
void TX86Assembler::Fninit() { X87(0xDB, 0xE3); }
void TX86Assembler::Fnclex() { X87(0xDB, 0xE2); }
void TX86Assembler::FldcwMem(const TX86Operand& m) { X87Mem(0xD9, 5, m); }
void TX86Assembler::FnstcwMem(const TX86Operand& m) { X87Mem(0xD9, 7, m); }

// ---- SSE2

void TX86Assembler::SseRegReg(uint8_t prefix, uint8_t opcode, uint8_t reg, uint8_t rm) {
  // Also serves the conversions, where one of the two numbers is a general register. The prefix
  // chooses the data type: F2 for scalar double, 66 for packed double. Adding register 1 to
  // register 8 gives F2 44 0F 58 C1, with REX between prefix and opcode.
  CheckRegister(reg);
  CheckRegister(rm);
  ++FSseCount;
  TInstruction instruction = Op({0x0F, opcode}, prefix);
  EmitInstruction(WithReg(instruction, reg, rm));
}

void TX86Assembler::SseRegMem(uint8_t prefix, uint8_t opcode, uint8_t reg, const TX86Operand& m) {
  CheckRegister(reg);
  ++FSseCount;
  TInstruction instruction = Op({0x0F, opcode}, prefix);
  EmitInstruction(WithMemory(instruction, reg, m));
}

void TX86Assembler::MovssRegMem(TXmmRegister x, const TX86Operand& m) { SseRegMem(0xF3, 0x10, x, m); }
// Loading from memory clears the upper half of the register, while the register form below keeps
// it. MovapdRegReg copies all 16 bytes.
void TX86Assembler::MovsdRegMem(TXmmRegister x, const TX86Operand& m) { SseRegMem(0xF2, 0x10, x, m); }
void TX86Assembler::MovsdRegReg(TXmmRegister x, TXmmRegister x2) { SseRegReg(0xF2, 0x10, x, x2); }
void TX86Assembler::MovapdRegReg(TXmmRegister x, TXmmRegister x2) { SseRegReg(0x66, 0x28, x, x2); }
// Opcode 0x11 is the store direction, so x in the reg field is the source here.
void TX86Assembler::MovsdMemReg(const TX86Operand& m, TXmmRegister x) { SseRegMem(0xF2, 0x11, x, m); }
void TX86Assembler::AddsdRegMem(TXmmRegister x, const TX86Operand& m) { SseRegMem(0xF2, 0x58, x, m); }
void TX86Assembler::AddsdRegReg(TXmmRegister x, TXmmRegister x2) { SseRegReg(0xF2, 0x58, x, x2); }
void TX86Assembler::SubsdRegReg(TXmmRegister x, TXmmRegister x2) { SseRegReg(0xF2, 0x5C, x, x2); }
void TX86Assembler::MulsdRegReg(TXmmRegister x, TXmmRegister x2) { SseRegReg(0xF2, 0x59, x, x2); }
void TX86Assembler::DivsdRegReg(TXmmRegister x, TXmmRegister x2) { SseRegReg(0xF2, 0x5E, x, x2); }
void TX86Assembler::SqrtsdRegReg(TXmmRegister x, TXmmRegister x2) { SseRegReg(0xF2, 0x51, x, x2); }
void TX86Assembler::Cvtsi2sdRegMem(TXmmRegister x, const TX86Operand& m) { SseRegMem(0xF2, 0x2A, x, m); }
// There is no REX.W in either conversion, so the integer is a 32-bit one. Cvtsd2siRegReg rounds by
// the mode in MXCSR.
void TX86Assembler::Cvtsi2sdRegReg(TXmmRegister x, TX86Register r) { SseRegReg(0xF2, 0x2A, x, r); }
void TX86Assembler::Cvtsd2siRegReg(TX86Register r, TXmmRegister x) { SseRegReg(0xF2, 0x2D, r, x); }
// Sets the flags as an unsigned comparison does, so use "a", "b" and "e" with their variants. A
// NaN makes both "b" and "e" true.
void TX86Assembler::ComisdRegReg(TXmmRegister x, TXmmRegister x2) { SseRegReg(0x66, 0x2F, x, x2); }
// The packed memory operand is 16 bytes long and must lie on a 16-byte boundary, or the processor
// faults.
void TX86Assembler::AndpdRegMem(TXmmRegister x, const TX86Operand& m) { SseRegMem(0x66, 0x54, x, m); }
void TX86Assembler::XorpdRegMem(TXmmRegister x, const TX86Operand& m) { SseRegMem(0x66, 0x57, x, m); }
void TX86Assembler::XorpdRegReg(TXmmRegister x, TXmmRegister x2) { SseRegReg(0x66, 0x57, x, x2); }
// The 2 and 3 are opcode digits and not registers; prefix 0 means that no prefix byte is written.
// Both instructions raise the SSE count too.
void TX86Assembler::LdmxcsrMem(const TX86Operand& m) { SseRegMem(0, 0xAE, 2, m); }
void TX86Assembler::StmxcsrMem(const TX86Operand& m) { SseRegMem(0, 0xAE, 3, m); }

}  // namespace zv
