/*
 * Checks an x86-64 assembler by comparing the bytes it emits, written as hex text, with encodings
 * worked out by hand. A table of lambdas covers single instructions, each emitted into a new
 * buffer, so a case cannot depend on its neighbours. Separate tests follow the state that outlives
 * one instruction: labels with the jumps that wait for them, and the list of references to outside
 * addresses. Labels come from NewLabel, may be jumped to before or after Bind, and are checked by
 * FinishLabels at the end. Nothing emitted here is executed.
 */
#include "compiler/CompX86Assembler.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "compiler/CompCodeClasses.h"

namespace zv {
namespace {

// Formats the half-open range from..to; a negative to stands for the end of the code, and an empty
// range gives an empty string.
std::string Hex(const TCodeAssembler& code, int32_t from = 0, int32_t to = -1) {
  std::string text;
  if (to < 0) to = code.Size();
  for (int32_t i = from; i < to; ++i) {
    // Four characters hold the longest piece: a space, two hex digits and the terminating zero.
    char byte[4];
    std::snprintf(byte, sizeof byte, i == from ? "%02X" : " %02X", code.Bytes()[i]);
    text += byte;
  }
  return text;
}

// The buffer is a TRoutineAssembler because RIP-relative operands need its reference list; a plain
// TCodeAssembler makes the assembler throw. FinishLabels is not called, so cases should not leave
// labels open.
std::string Encode(const std::function<void(TX86Assembler&)>& emit) {
  TRoutineAssembler code;
  TX86Assembler assembler(code);
  emit(assembler);
  return Hex(code);
}

// Name becomes part of the test's name, so it must be unique and made of letters, digits and
// underscores. Bytes must match the format of Hex: upper case, single spaces, none at the end.
struct TCase {
  const char* Name;
  std::function<void(TX86Assembler&)> Emit;
  const char* Bytes;
};

class Encoding : public ::testing::TestWithParam<TCase> {};

TEST_P(Encoding, GivesTheExpectedBytes) { EXPECT_EQ(Encode(GetParam().Emit), GetParam().Bytes); }

// In 8B 44 24 00 the ModRM byte 44 has rm 100, which announces a SIB byte instead of naming RSP;
// 24 then means base RSP, no index. R12 shares those low three bits and differs by the prefix 41,
// so it needs the SIB too. RBP and R13 share 101, which without a displacement would mean
// RIP-relative, hence their zero disp8. R12 can still be an index, since REX.X sets it apart from
// "no index": 43 8B 44 A5 00 is r13 + r12 * 4.
const TCase Cases[] = {
    // Memory forms of the base registers.
    {"RspBaseTakesSibAndDisp8", [](TX86Assembler& a) { a.MovRegMem(w32, rAX, MakeBaseOperand(rSP, 0)); }, "8B 44 24 00"},
    {"RbpBaseTakesDisp8", [](TX86Assembler& a) { a.MovRegMem(w32, rAX, MakeBaseOperand(rBP, 0)); }, "8B 45 00"},
    {"RaxBaseTakesNoDisplacement", [](TX86Assembler& a) { a.MovRegMem(w32, rAX, MakeBaseOperand(rAX, 0)); }, "8B 00"},
    {"R12BaseTakesSib", [](TX86Assembler& a) { a.MovRegMem(w32, rAX, MakeBaseOperand(r12, 0)); }, "41 8B 44 24 00"},
    {"R13BaseTakesDisp8", [](TX86Assembler& a) { a.MovRegMem(w32, rAX, MakeBaseOperand(r13, 0)); }, "41 8B 45 00"},
    {"R12IsAValidIndex", [](TX86Assembler& a) { a.MovRegMem(w32, rAX, MakeOperand(r13, r12, 4, 0)); },
     "43 8B 44 A5 00"},
    {"Displacement127IsShort", [](TX86Assembler& a) { a.MovRegMem(w32, rAX, MakeBaseOperand(rCX, 127)); }, "8B 41 7F"},
    {"DisplacementMinus128IsShort", [](TX86Assembler& a) { a.MovRegMem(w32, rAX, MakeBaseOperand(rCX, -128)); },
     "8B 41 80"},
    {"Displacement128IsLong", [](TX86Assembler& a) { a.MovRegMem(w32, rAX, MakeBaseOperand(rCX, 128)); },
     "8B 81 80 00 00 00"},
    {"DisplacementMinus129IsLong", [](TX86Assembler& a) { a.MovRegMem(w32, rAX, MakeBaseOperand(rCX, -129)); },
     "8B 81 7F FF FF FF"},
    {"RipRelativeLeavesTheDisplacementOpen",
     [](TX86Assembler& a) { a.MovRegMem(w32, rAX, MakeAbsoluteOperand(reinterpret_cast<void*>(16))); },
     "8B 05 00 00 00 00"},
    {"MovsdWithExtendedBase", [](TX86Assembler& a) { a.MovsdRegMem(xmm1, MakeBaseOperand(r15, 8)); },
     "F2 41 0F 10 4F 08"},
    {"Cvtsi2sdStays32Bit", [](TX86Assembler& a) { a.Cvtsi2sdRegMem(xmm0, MakeBaseOperand(r14, 8)); },
     "F2 41 0F 2A 46 08"},
    // Immediates choose between the short and the long form at the same bounds.
    {"Imm127IsShort", [](TX86Assembler& a) { a.AddRegImm(w32, rCX, 127); }, "83 C1 7F"},
    {"ImmMinus128IsShort", [](TX86Assembler& a) { a.AddRegImm(w32, rCX, -128); }, "83 C1 80"},
    {"Imm128IsLong", [](TX86Assembler& a) { a.AddRegImm(w32, rCX, 128); }, "81 C1 80 00 00 00"},
    {"ImmMinus129IsLong", [](TX86Assembler& a) { a.SubMemImm(w32, MakeBaseOperand(rCX, 0), -129); },
     "81 29 7F FF FF FF"},
    {"AndIsAlwaysLong", [](TX86Assembler& a) { a.AndRegImm(w32, rAX, 1); }, "81 E0 01 00 00 00"},
    // Widths: ints without REX.W, pointers with it, bytes with the 8-bit opcodes.
    {"PointerMoveIs64Bit", [](TX86Assembler& a) { a.MovRegReg(w64, rAX, r9); }, "4C 89 C8"},
    {"IntMoveIs32Bit", [](TX86Assembler& a) { a.MovRegReg(w32, rAX, r9); }, "44 89 C8"},
    {"ByteCompare", [](TX86Assembler& a) { a.CmpRegImm(w8, rDX, 1); }, "80 FA 01"},
    {"ByteStoreThroughR14KeepsTheByteRegister", [](TX86Assembler& a) { a.MovMemReg(w8, MakeBaseOperand(r14, 3), rCX); },
     "41 88 4E 03"},
    {"IncIsNeverAOneByteForm", [](TX86Assembler& a) { a.IncReg(w32, rAX); }, "FF C0"},
    {"DecOfR8", [](TX86Assembler& a) { a.DecReg(w64, r8); }, "49 FF C8"},
    {"Movabs", [](TX86Assembler& a) { a.MovRegImm64(r11, 0x1122334455667788); }, "49 BB 88 77 66 55 44 33 22 11"},
    {"CallThroughR11", [](TX86Assembler& a) { a.CallReg(r11); }, "41 FF D3"},
    {"PushR15", [](TX86Assembler& a) { a.PushReg(r15); }, "41 57"},
    {"Ret0", [](TX86Assembler& a) { a.Ret(0); }, "C3"},
    {"Ret8", [](TX86Assembler& a) { a.Ret(8); }, "C2 08 00"},
    {"SetccAboveEqual", [](TX86Assembler& a) { a.SetccReg8(rAX, ccAboveEqual); }, "0F 93 C0"},
    {"CmovBelow", [](TX86Assembler& a) { a.CmovRegReg(w32, rAX, rCX, ccBelow); }, "0F 42 C1"},
    {"FxchSt3", [](TX86Assembler& a) { a.FxchReg(3); }, "D9 CB"},
    {"FstpMem80", [](TX86Assembler& a) { a.FstpMem80(MakeBaseOperand(rBP, -16)); }, "DB 7D F0"},
};

// GoogleTest would number the cases without this function; with it a failure names its row of the
// table.
std::string CaseName(const ::testing::TestParamInfo<TCase>& info) { return info.param.Name; }

INSTANTIATE_TEST_SUITE_P(X86Assembler, Encoding, ::testing::ValuesIn(Cases), CaseName);

// The distance to a bound label is known when the jump is emitted, so the assembler can choose
// between two and five bytes.
TEST(X86Assembler, BackwardJumpsTakeTheShortFormWhenInReach) {
  TRoutineAssembler code;
  TX86Assembler a(code);
  const TX86Label back = a.NewLabel();
  a.Bind(back);
  for (int i = 0; i < 10; ++i) a.Nop();
  a.Jmp(back);  // 10 bytes back from the start of the jump
  // The displacement counts from the end of the two-byte jump: 0 - 12 = -12, which is F4.
  EXPECT_EQ(Hex(code, 10), "EB F4");
  const TX86Label far = a.NewLabel();
  a.Bind(far);
  for (int i = 0; i < 200; ++i) a.Nop();
  const int32_t at = code.Size();
  a.Jmp(far);  // 200 bytes back
  // The label is at 12 and the long jump ends at 217, so the field holds 12 - 217. Even the
  // two-byte form would need -202, below the -128 a signed byte can hold.
  EXPECT_EQ(Hex(code, at), "E9 33 FF FF FF");  // -205
}

// The distance ahead is unknown at the jump, so the rel32 form is emitted with a zero field and a
// fixup is kept until Bind fills it in.
TEST(X86Assembler, ForwardJumpsArePatchedWhenTheirLabelIsDefined) {
  TRoutineAssembler code;
  TX86Assembler a(code);
  const TX86Label ahead = a.NewLabel();
  a.Jmp(ahead);
  EXPECT_EQ(Hex(code), "E9 00 00 00 00");
  // The hint bhTaken adds the prefix 3E, which makes this jump seven bytes long instead of six.
  a.Jcc(ccNotEqual, ahead, bhTaken);
  a.CallLabel(ahead);
  EXPECT_EQ(a.PendingFixupCount(), 3);
  a.Nop();
  a.Bind(ahead);
  EXPECT_EQ(a.PendingFixupCount(), 0);
  // The label is at 18 and the three instructions end at 5, 12 and 17, which gives displacements
  // of 13, 6 and 1.
  EXPECT_EQ(Hex(code), "E9 0D 00 00 00 3E 0F 85 06 00 00 00 E8 01 00 00 00 90");
  EXPECT_NO_THROW(a.FinishLabels());
}

// Jumps to several labels, interleaved: binding one label patches its own jumps and leaves the others
// waiting, as the branches of an ELSEIF chain bind their labels among the jumps to the chain's end.
TEST(X86Assembler, BindingALabelPatchesOnlyItsOwnJumps) {
  TRoutineAssembler code;
  TX86Assembler a(code);
  const TX86Label first = a.NewLabel();
  const TX86Label second = a.NewLabel();
  const TX86Label end = a.NewLabel();
  a.Jmp(end);     // 0: E9 rel32
  a.Jmp(first);   // 5
  a.Jmp(end);     // 10
  a.Jmp(second);  // 15
  a.Jmp(first);   // 20
  EXPECT_EQ(a.PendingFixupCount(), 5);
  a.Bind(first);  // at 25
  EXPECT_EQ(a.PendingFixupCount(), 3);
  // The field follows the E9 of the jump at 5, and that jump ends at 10.
  EXPECT_EQ(code.ReadInt32(6), 25 - 10);
  // This jump ends at 25, exactly where the label lies, so its patched displacement is 0 as well.
  // The fall of the pending count from 5 to 3 is what shows that it was patched.
  EXPECT_EQ(code.ReadInt32(21), 0);
  // The jump at 0 goes to the label end, still unbound, so its field keeps the zero it was emitted
  // with.
  EXPECT_EQ(code.ReadInt32(1), 0);
  a.Jmp(end);     // 25
  a.Jmp(first);   // 30, back to a bound label: a short jump
  // The jump ends at 32 and first is at 25: 25 - 32 = -7, or F9. It is complete at once and adds
  // no fixup, so the four pending ones are three jumps to end and one to second.
  EXPECT_EQ(Hex(code, 30), "EB F9");
  EXPECT_EQ(a.PendingFixupCount(), 4);
  a.Bind(second);  // at 32
  // Two labels may share an offset; no code lies between the two binds, so both stand at 32.
  a.Bind(end);
  EXPECT_EQ(a.PendingFixupCount(), 0);
  EXPECT_EQ(code.ReadInt32(16), 32 - 20);
  for (const int32_t jump : {0, 10, 25}) EXPECT_EQ(code.ReadInt32(jump + 1), 32 - (jump + 5)) << jump;
  EXPECT_NO_THROW(a.FinishLabels());
}

// FinishLabels throws while a jump still waits for its label. The assembler stays usable after
// that, so the same object serves the next two mistakes: binding a label twice, and jumping to a
// default-constructed label that NewLabel did not hand out.
TEST(X86Assembler, LabelMistakesAreInternalErrors) {
  TRoutineAssembler code;
  TX86Assembler a(code);
  const TX86Label never = a.NewLabel();
  a.Jmp(never);
  EXPECT_THROW(a.FinishLabels(), EX86EncodeError);
  const TX86Label twice = a.NewLabel();
  a.Bind(twice);
  EXPECT_THROW(a.Bind(twice), EX86EncodeError);
  EXPECT_THROW(a.Jmp(TX86Label{}), EX86EncodeError);
}

TEST(X86Assembler, AFixupFromOutsideReachesTheLabel) {
  TRoutineAssembler code;
  TX86Assembler a(code);
  const TX86Label target = a.NewLabel();
  const uint8_t jump[] = {0x0F, 0x84, 0, 0, 0, 0};
  a.AppendBytes(jump, sizeof jump);
  // The rel32 field starts at 2, behind the opcode 0F 84. The jump ends at 6 and the label is
  // bound at 7 after the Nop, so the field becomes 1.
  a.AddFixup(target, 2);
  a.Nop();
  a.Bind(target);
  EXPECT_EQ(code.ReadInt32(2), 1);
}

// A RIP-relative displacement counts from the end of the instruction, not of its field, so a
// reference must also record how many immediate bytes follow. The compare is two bytes of opcode
// and ModRM, the field and an imm8: Offset 2, TrailingBytes 1.
TEST(X86Assembler, RipOperandsAndFixedTargetsAreRecordedWithTheirTrailingBytes) {
  TRoutineAssembler code;
  TX86Assembler a(code);
  int target = 0;
  a.CmpMemImm(w32, MakeAbsoluteOperand(&target), 5);       // imm8 after the field
  a.MovMemImm(w32, MakeAbsoluteOperand(&target), 100000);  // imm32 after the field
  a.CallAddress(&target);
  const TExternalRefList& references = code.References();
  ASSERT_EQ(references.Count(), 3);
  EXPECT_EQ(references.Item(0).Offset, 2);
  EXPECT_EQ(references.Item(0).TrailingBytes, 1);
  EXPECT_EQ(references.Item(0).Kind, erRipData);
  EXPECT_EQ(references.Item(1).TrailingBytes, 4);
  EXPECT_EQ(references.Item(2).Kind, erCall);
  // The call ends with its four-byte field and is the last instruction, so the field starts four
  // bytes before the end.
  EXPECT_EQ(references.Item(2).Offset, code.Size() - 4);
  for (int32_t i = 0; i < references.Count(); ++i) {
    EXPECT_EQ(references.Item(i).Target, reinterpret_cast<uintptr_t>(&target));
    EXPECT_EQ(references.Item(i).Id, -1);
  }
}

TEST(X86Assembler, RefusesWhatItCannotEncode) {
  // In order: a byte move with rSI, rSP as an index, a scale of 3, an index without a base, an
  // address with neither register, an 8-bit LEA, an x87 register beyond ST(7), and an immediate
  // too large for a byte.
  const std::vector<std::function<void(TX86Assembler&)>> refused = {
      [](TX86Assembler& a) { a.MovRegMem(w8, rSI, MakeBaseOperand(rAX, 0)); },
      [](TX86Assembler& a) { a.MovRegMem(w32, rAX, MakeOperand(rAX, rSP, 1, 0)); },
      [](TX86Assembler& a) { a.MovRegMem(w32, rAX, MakeOperand(rAX, rCX, 3, 0)); },
      [](TX86Assembler& a) { a.MovRegMem(w32, rAX, MakeOperand(NoRegister, rCX, 4, 0)); },
      [](TX86Assembler& a) { a.MovRegMem(w32, rAX, MakeOperand(NoRegister, NoRegister, 1, 64)); },
      [](TX86Assembler& a) { a.LeaRegMem(w8, rAX, MakeBaseOperand(rAX, 0)); },
      [](TX86Assembler& a) { a.FstpReg(8); },
      [](TX86Assembler& a) { a.MovRegImm(w8, rAX, 256); },
  };
  for (size_t i = 0; i < refused.size(); ++i) {
    TRoutineAssembler code;
    TX86Assembler a(code);
    EXPECT_THROW(refused[i](a), EX86EncodeError) << "case " << i;
    // A refusal must come before the first byte is written, or half an instruction would stay in
    // the buffer.
    EXPECT_EQ(code.Size(), 0) << "case " << i;
  }
  // A buffer without a reference list takes no RIP-relative operand.
  TCodeAssembler plain;
  TX86Assembler a(plain);
  int target = 0;
  EXPECT_THROW(a.MovRegMem(w32, rAX, MakeAbsoluteOperand(&target)), EX86EncodeError);
}

}  // namespace
}  // namespace zv
