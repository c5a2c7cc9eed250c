// zvdriver x86: reads one encoder operation per line from standard input, in the encoder's own names with
// a width suffix for integer operations ("MovRegMem.64 rax [r15+8]", "Jcc ae L1", "Label L1"), and prints
// the bytes of each line as hex once every label is known, or "error<TAB>TEXT" for an operation the
// encoder refuses. Memory operands are [base+index*scale+displacement] or [rip+TARGET]; the displacement
// of a RIP-relative operand stays 0 until the code is placed. Exits with 1 when a line could not be read.
#include <cctype>
#include <cstdio>
#include <functional>
#include <iostream>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "compiler/CompCodeClasses.h"
#include "compiler/CompX86Assembler.h"
#include "tests/driver/Driver.h"

namespace zv::driver {
namespace {

// A line the driver cannot read, as opposed to one the encoder refuses.
struct SyntaxError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// The operands of one line as Parse reads them, ready for an Invoke lambda to pick from. One
// struct serves every operation, so a lambda must read only the fields that its operand letters
// cause Parse to fill; the rest keep their defaults.
struct TArguments {
  TX86Width Width = w32;
  // General and XMM registers share this list in the order they were written, and memory operands
  // take no place in it. For "MovMemReg.64 [rax] rcx" the letters are MR and rcx is entry 0,
  // although it is the second operand.
  std::vector<int32_t> Registers;
  TX86Operand Memory;
  // Holds the value for the letters I, Q, N and S alike. It is 64 bits wide for the sake of Q; the
  // other users narrow it through I().
  int64_t Immediate = 0;
  TX86Condition Condition = ccEqual;
  std::string Label;
  uint8_t Hint = bhNone;
};

using TInvoke = std::function<void(TX86Assembler&, TArguments&, const std::function<TX86Label(const std::string&)>&)>;

// One row of the operation table. The letters drive Parse, which takes one word per letter from
// left to right, and Invoke then passes the parsed fields to the encoder method. The two must
// agree: a register index in Invoke counts only the R and X letters.
struct TOperation {
  // Letters of the operands: R general register, X XMM register, M memory, I 32-bit immediate, Q 64-bit
  // immediate, C condition, L label, N number, S x87 register; H an optional branch hint.
  const char* Operands;
  // When true, Parse insists on a suffix of 8, 32 or 64; when false, it rejects a suffix, and
  // Invoke does not look at Width.
  bool Sized;  // takes a width suffix
  // The third parameter turns a label name into the encoder's label. It is passed in because the
  // name table lives in Run; only the jump and call operations with an L operand use it.
  TInvoke Invoke;
};

// Indexes with at(), so a row whose lambda asks for more registers than its letters supply throws
// std::out_of_range instead of reading past the list. The number is cast straight to the encoder's
// enumeration, which therefore has to follow the numbering used by GeneralRegister.
TX86Register R(const TArguments& a, size_t i) { return static_cast<TX86Register>(a.Registers.at(i)); }
TXmmRegister X(const TArguments& a, size_t i) { return static_cast<TXmmRegister>(a.Registers.at(i)); }
// Narrows to 32 bits. For the letter I Parse has already checked the range and folded the value,
// so nothing is lost there.
int32_t I(const TArguments& a) { return static_cast<int32_t>(a.Immediate); }

// Maps the operation name, matched with its exact case, to its row. The table is a local static:
// it is built on the first lookup and the same map is returned from then on, so the iterators Run
// gets from find stay valid.
const std::map<std::string, TOperation>& Operations() {
  using A = TX86Assembler;
  using G = const std::function<TX86Label(const std::string&)>;
  // To add an operation, give the letters in the order the operands are written, say whether it is
  // sized, and take registers by their place among the registers alone. In Cvtsi2sdRegReg, "XR"
  // makes X(a, 0) the target and R(a, 1) the source, while in CmovRegReg the C after RR fills
  // Condition and uses no register index.
  static const std::map<std::string, TOperation> table = {
      {"AddMemImm", {"MI", true, [](A& s, TArguments& a, G&) { s.AddMemImm(a.Width, a.Memory, I(a)); }}},
      {"AddRegImm", {"RI", true, [](A& s, TArguments& a, G&) { s.AddRegImm(a.Width, R(a, 0), I(a)); }}},
      {"AddRegMem", {"RM", true, [](A& s, TArguments& a, G&) { s.AddRegMem(a.Width, R(a, 0), a.Memory); }}},
      {"AddRegReg", {"RR", true, [](A& s, TArguments& a, G&) { s.AddRegReg(a.Width, R(a, 0), R(a, 1)); }}},
      {"AndRegImm", {"RI", true, [](A& s, TArguments& a, G&) { s.AndRegImm(a.Width, R(a, 0), I(a)); }}},
      {"OrRegImm", {"RI", true, [](A& s, TArguments& a, G&) { s.OrRegImm(a.Width, R(a, 0), I(a)); }}},
      {"SubMemImm", {"MI", true, [](A& s, TArguments& a, G&) { s.SubMemImm(a.Width, a.Memory, I(a)); }}},
      {"SubRegImm", {"RI", true, [](A& s, TArguments& a, G&) { s.SubRegImm(a.Width, R(a, 0), I(a)); }}},
      {"SubRegMem", {"RM", true, [](A& s, TArguments& a, G&) { s.SubRegMem(a.Width, R(a, 0), a.Memory); }}},
      {"SubRegReg", {"RR", true, [](A& s, TArguments& a, G&) { s.SubRegReg(a.Width, R(a, 0), R(a, 1)); }}},
      {"CmpMemImm", {"MI", true, [](A& s, TArguments& a, G&) { s.CmpMemImm(a.Width, a.Memory, I(a)); }}},
      {"CmpRegImm", {"RI", true, [](A& s, TArguments& a, G&) { s.CmpRegImm(a.Width, R(a, 0), I(a)); }}},
      {"CmpRegMem", {"RM", true, [](A& s, TArguments& a, G&) { s.CmpRegMem(a.Width, R(a, 0), a.Memory); }}},
      {"CmpRegReg", {"RR", true, [](A& s, TArguments& a, G&) { s.CmpRegReg(a.Width, R(a, 0), R(a, 1)); }}},
      {"TestRegReg", {"RR", true, [](A& s, TArguments& a, G&) { s.TestRegReg(a.Width, R(a, 0), R(a, 1)); }}},
      {"XorRegReg", {"RR", true, [](A& s, TArguments& a, G&) { s.XorRegReg(a.Width, R(a, 0), R(a, 1)); }}},
      {"ImulRegImm", {"RI", true, [](A& s, TArguments& a, G&) { s.ImulRegImm(a.Width, R(a, 0), I(a)); }}},
      {"ImulRegMem", {"RM", true, [](A& s, TArguments& a, G&) { s.ImulRegMem(a.Width, R(a, 0), a.Memory); }}},
      {"ImulRegReg", {"RR", true, [](A& s, TArguments& a, G&) { s.ImulRegReg(a.Width, R(a, 0), R(a, 1)); }}},
      {"IncReg", {"R", true, [](A& s, TArguments& a, G&) { s.IncReg(a.Width, R(a, 0)); }}},
      {"DecReg", {"R", true, [](A& s, TArguments& a, G&) { s.DecReg(a.Width, R(a, 0)); }}},
      {"NegReg", {"R", true, [](A& s, TArguments& a, G&) { s.NegReg(a.Width, R(a, 0)); }}},
      {"ShlRegImm", {"RI", true, [](A& s, TArguments& a, G&) { s.ShlRegImm(a.Width, R(a, 0), I(a)); }}},
      {"LeaRegMem", {"RM", true, [](A& s, TArguments& a, G&) { s.LeaRegMem(a.Width, R(a, 0), a.Memory); }}},
      {"MovRegImm", {"RI", true, [](A& s, TArguments& a, G&) { s.MovRegImm(a.Width, R(a, 0), I(a)); }}},
      {"MovRegImm64", {"RQ", false, [](A& s, TArguments& a, G&) { s.MovRegImm64(R(a, 0), a.Immediate); }}},
      {"MovMemImm", {"MI", true, [](A& s, TArguments& a, G&) { s.MovMemImm(a.Width, a.Memory, I(a)); }}},
      {"MovRegMem", {"RM", true, [](A& s, TArguments& a, G&) { s.MovRegMem(a.Width, R(a, 0), a.Memory); }}},
      {"MovMemReg", {"MR", true, [](A& s, TArguments& a, G&) { s.MovMemReg(a.Width, a.Memory, R(a, 0)); }}},
      {"MovRegReg", {"RR", true, [](A& s, TArguments& a, G&) { s.MovRegReg(a.Width, R(a, 0), R(a, 1)); }}},
      {"CmovRegReg",
       {"RRC", true, [](A& s, TArguments& a, G&) { s.CmovRegReg(a.Width, R(a, 0), R(a, 1), a.Condition); }}},
      {"SetccReg8", {"RC", false, [](A& s, TArguments& a, G&) { s.SetccReg8(R(a, 0), a.Condition); }}},
      {"PushReg", {"R", false, [](A& s, TArguments& a, G&) { s.PushReg(R(a, 0)); }}},
      {"PopReg", {"R", false, [](A& s, TArguments& a, G&) { s.PopReg(R(a, 0)); }}},
      {"Jmp", {"L", false, [](A& s, TArguments& a, G& label) { s.Jmp(label(a.Label)); }}},
      {"Jcc", {"CLH", false, [](A& s, TArguments& a, G& label) { s.Jcc(a.Condition, label(a.Label), a.Hint); }}},
      {"CallLabel", {"L", false, [](A& s, TArguments& a, G& label) { s.CallLabel(label(a.Label)); }}},
      {"CallMem", {"M", false, [](A& s, TArguments& a, G&) { s.CallMem(a.Memory); }}},
      {"CallReg", {"R", false, [](A& s, TArguments& a, G&) { s.CallReg(R(a, 0)); }}},
      {"JmpMem", {"M", false, [](A& s, TArguments& a, G&) { s.JmpMem(a.Memory); }}},
      {"Ret", {"N", false, [](A& s, TArguments& a, G&) { s.Ret(I(a)); }}},
      {"Nop", {"", false, [](A& s, TArguments&, G&) { s.Nop(); }}},
      {"Cld", {"", false, [](A& s, TArguments&, G&) { s.Cld(); }}},
      {"FaddReg", {"S", false, [](A& s, TArguments& a, G&) { s.FaddReg(I(a)); }}},
      {"FaddToReg", {"S", false, [](A& s, TArguments& a, G&) { s.FaddToReg(I(a)); }}},
      {"FaddpReg", {"S", false, [](A& s, TArguments& a, G&) { s.FaddpReg(I(a)); }}},
      {"FmulReg", {"S", false, [](A& s, TArguments& a, G&) { s.FmulReg(I(a)); }}},
      {"FmulToReg", {"S", false, [](A& s, TArguments& a, G&) { s.FmulToReg(I(a)); }}},
      {"FmulpReg", {"S", false, [](A& s, TArguments& a, G&) { s.FmulpReg(I(a)); }}},
      {"FsubReg", {"S", false, [](A& s, TArguments& a, G&) { s.FsubReg(I(a)); }}},
      {"FsubrReg", {"S", false, [](A& s, TArguments& a, G&) { s.FsubrReg(I(a)); }}},
      {"FsubToReg", {"S", false, [](A& s, TArguments& a, G&) { s.FsubToReg(I(a)); }}},
      {"FsubrToReg", {"S", false, [](A& s, TArguments& a, G&) { s.FsubrToReg(I(a)); }}},
      {"FsubpReg", {"S", false, [](A& s, TArguments& a, G&) { s.FsubpReg(I(a)); }}},
      {"FsubrpReg", {"S", false, [](A& s, TArguments& a, G&) { s.FsubrpReg(I(a)); }}},
      {"FdivReg", {"S", false, [](A& s, TArguments& a, G&) { s.FdivReg(I(a)); }}},
      {"FdivrReg", {"S", false, [](A& s, TArguments& a, G&) { s.FdivrReg(I(a)); }}},
      {"FdivToReg", {"S", false, [](A& s, TArguments& a, G&) { s.FdivToReg(I(a)); }}},
      {"FdivrToReg", {"S", false, [](A& s, TArguments& a, G&) { s.FdivrToReg(I(a)); }}},
      {"FdivpReg", {"S", false, [](A& s, TArguments& a, G&) { s.FdivpReg(I(a)); }}},
      {"FdivrpReg", {"S", false, [](A& s, TArguments& a, G&) { s.FdivrpReg(I(a)); }}},
      {"FcompReg", {"S", false, [](A& s, TArguments& a, G&) { s.FcompReg(I(a)); }}},
      {"FcomipReg", {"S", false, [](A& s, TArguments& a, G&) { s.FcomipReg(I(a)); }}},
      {"FistMem", {"M", false, [](A& s, TArguments& a, G&) { s.FistMem(a.Memory); }}},
      {"FistpMem", {"M", false, [](A& s, TArguments& a, G&) { s.FistpMem(a.Memory); }}},
      {"FldMem32", {"M", false, [](A& s, TArguments& a, G&) { s.FldMem32(a.Memory); }}},
      {"FstMem32", {"M", false, [](A& s, TArguments& a, G&) { s.FstMem32(a.Memory); }}},
      {"FstpMem32", {"M", false, [](A& s, TArguments& a, G&) { s.FstpMem32(a.Memory); }}},
      {"FaddMem32", {"M", false, [](A& s, TArguments& a, G&) { s.FaddMem32(a.Memory); }}},
      {"FmulMem32", {"M", false, [](A& s, TArguments& a, G&) { s.FmulMem32(a.Memory); }}},
      {"FsubMem32", {"M", false, [](A& s, TArguments& a, G&) { s.FsubMem32(a.Memory); }}},
      {"FsubrMem32", {"M", false, [](A& s, TArguments& a, G&) { s.FsubrMem32(a.Memory); }}},
      {"FdivMem32", {"M", false, [](A& s, TArguments& a, G&) { s.FdivMem32(a.Memory); }}},
      {"FdivrMem32", {"M", false, [](A& s, TArguments& a, G&) { s.FdivrMem32(a.Memory); }}},
      {"FcompMem32", {"M", false, [](A& s, TArguments& a, G&) { s.FcompMem32(a.Memory); }}},
      {"FnstenvMem", {"M", false, [](A& s, TArguments& a, G&) { s.FnstenvMem(a.Memory); }}},
      {"FldenvMem", {"M", false, [](A& s, TArguments& a, G&) { s.FldenvMem(a.Memory); }}},
      {"Fcompp", {"", false, [](A& s, TArguments&, G&) { s.Fcompp(); }}},
      {"FnstswAx", {"", false, [](A& s, TArguments&, G&) { s.FnstswAx(); }}},
      {"Fchs", {"", false, [](A& s, TArguments&, G&) { s.Fchs(); }}},
      {"Fabs", {"", false, [](A& s, TArguments&, G&) { s.Fabs(); }}},
      {"Ftst", {"", false, [](A& s, TArguments&, G&) { s.Ftst(); }}},
      {"Fxam", {"", false, [](A& s, TArguments&, G&) { s.Fxam(); }}},
      {"Fld1", {"", false, [](A& s, TArguments&, G&) { s.Fld1(); }}},
      {"Fldz", {"", false, [](A& s, TArguments&, G&) { s.Fldz(); }}},
      {"Fldl2e", {"", false, [](A& s, TArguments&, G&) { s.Fldl2e(); }}},
      {"Fldln2", {"", false, [](A& s, TArguments&, G&) { s.Fldln2(); }}},
      {"Fldpi", {"", false, [](A& s, TArguments&, G&) { s.Fldpi(); }}},
      {"F2xm1", {"", false, [](A& s, TArguments&, G&) { s.F2xm1(); }}},
      {"Fyl2x", {"", false, [](A& s, TArguments&, G&) { s.Fyl2x(); }}},
      {"Fptan", {"", false, [](A& s, TArguments&, G&) { s.Fptan(); }}},
      {"Fpatan", {"", false, [](A& s, TArguments&, G&) { s.Fpatan(); }}},
      {"Fprem", {"", false, [](A& s, TArguments&, G&) { s.Fprem(); }}},
      {"Fsqrt", {"", false, [](A& s, TArguments&, G&) { s.Fsqrt(); }}},
      {"Fsincos", {"", false, [](A& s, TArguments&, G&) { s.Fsincos(); }}},
      {"Frndint", {"", false, [](A& s, TArguments&, G&) { s.Frndint(); }}},
      {"Fscale", {"", false, [](A& s, TArguments&, G&) { s.Fscale(); }}},
      {"Fsin", {"", false, [](A& s, TArguments&, G&) { s.Fsin(); }}},
      {"Fcos", {"", false, [](A& s, TArguments&, G&) { s.Fcos(); }}},
      {"Fwait", {"", false, [](A& s, TArguments&, G&) { s.Fwait(); }}},
      {"Cdq", {"", false, [](A& s, TArguments&, G&) { s.Cdq(); }}},
      {"Sahf", {"", false, [](A& s, TArguments&, G&) { s.Sahf(); }}},
      {"RepMovs", {"", true, [](A& s, TArguments& a, G&) { s.RepMovs(a.Width); }}},
      {"RepStos", {"", true, [](A& s, TArguments& a, G&) { s.RepStos(a.Width); }}},
      {"TestRegImm", {"RI", true, [](A& s, TArguments& a, G&) { s.TestRegImm(a.Width, R(a, 0), I(a)); }}},
      {"OrRegReg", {"RR", true, [](A& s, TArguments& a, G&) { s.OrRegReg(a.Width, R(a, 0), R(a, 1)); }}},
      {"IdivReg", {"R", true, [](A& s, TArguments& a, G&) { s.IdivReg(a.Width, R(a, 0)); }}},
      {"MovssRegMem", {"XM", false, [](A& s, TArguments& a, G&) { s.MovssRegMem(X(a, 0), a.Memory); }}},
      {"FldReg", {"S", false, [](A& s, TArguments& a, G&) { s.FldReg(I(a)); }}},
      {"FstReg", {"S", false, [](A& s, TArguments& a, G&) { s.FstReg(I(a)); }}},
      {"FstpReg", {"S", false, [](A& s, TArguments& a, G&) { s.FstpReg(I(a)); }}},
      {"FxchReg", {"S", false, [](A& s, TArguments& a, G&) { s.FxchReg(I(a)); }}},
      {"FldMem64", {"M", false, [](A& s, TArguments& a, G&) { s.FldMem64(a.Memory); }}},
      {"FstMem64", {"M", false, [](A& s, TArguments& a, G&) { s.FstMem64(a.Memory); }}},
      {"FstpMem64", {"M", false, [](A& s, TArguments& a, G&) { s.FstpMem64(a.Memory); }}},
      {"FldMem80", {"M", false, [](A& s, TArguments& a, G&) { s.FldMem80(a.Memory); }}},
      {"FstpMem80", {"M", false, [](A& s, TArguments& a, G&) { s.FstpMem80(a.Memory); }}},
      {"FildMem", {"M", false, [](A& s, TArguments& a, G&) { s.FildMem(a.Memory); }}},
      {"FisttpMem", {"M", false, [](A& s, TArguments& a, G&) { s.FisttpMem(a.Memory); }}},
      {"Fdecstp", {"", false, [](A& s, TArguments&, G&) { s.Fdecstp(); }}},
      {"Fincstp", {"", false, [](A& s, TArguments&, G&) { s.Fincstp(); }}},
      {"Fninit", {"", false, [](A& s, TArguments&, G&) { s.Fninit(); }}},
      {"Fnclex", {"", false, [](A& s, TArguments&, G&) { s.Fnclex(); }}},
      {"FldcwMem", {"M", false, [](A& s, TArguments& a, G&) { s.FldcwMem(a.Memory); }}},
      {"FnstcwMem", {"M", false, [](A& s, TArguments& a, G&) { s.FnstcwMem(a.Memory); }}},
      {"MovsdRegMem", {"XM", false, [](A& s, TArguments& a, G&) { s.MovsdRegMem(X(a, 0), a.Memory); }}},
      {"MovsdRegReg", {"XX", false, [](A& s, TArguments& a, G&) { s.MovsdRegReg(X(a, 0), X(a, 1)); }}},
      {"MovsdMemReg", {"MX", false, [](A& s, TArguments& a, G&) { s.MovsdMemReg(a.Memory, X(a, 0)); }}},
      {"AddsdRegMem", {"XM", false, [](A& s, TArguments& a, G&) { s.AddsdRegMem(X(a, 0), a.Memory); }}},
      {"AddsdRegReg", {"XX", false, [](A& s, TArguments& a, G&) { s.AddsdRegReg(X(a, 0), X(a, 1)); }}},
      {"SubsdRegReg", {"XX", false, [](A& s, TArguments& a, G&) { s.SubsdRegReg(X(a, 0), X(a, 1)); }}},
      {"MulsdRegReg", {"XX", false, [](A& s, TArguments& a, G&) { s.MulsdRegReg(X(a, 0), X(a, 1)); }}},
      {"DivsdRegReg", {"XX", false, [](A& s, TArguments& a, G&) { s.DivsdRegReg(X(a, 0), X(a, 1)); }}},
      {"SqrtsdRegReg", {"XX", false, [](A& s, TArguments& a, G&) { s.SqrtsdRegReg(X(a, 0), X(a, 1)); }}},
      {"Cvtsi2sdRegMem", {"XM", false, [](A& s, TArguments& a, G&) { s.Cvtsi2sdRegMem(X(a, 0), a.Memory); }}},
      {"Cvtsi2sdRegReg", {"XR", false, [](A& s, TArguments& a, G&) { s.Cvtsi2sdRegReg(X(a, 0), R(a, 1)); }}},
      {"Cvtsd2siRegReg", {"RX", false, [](A& s, TArguments& a, G&) { s.Cvtsd2siRegReg(R(a, 0), X(a, 1)); }}},
      {"ComisdRegReg", {"XX", false, [](A& s, TArguments& a, G&) { s.ComisdRegReg(X(a, 0), X(a, 1)); }}},
      {"AndpdRegMem", {"XM", false, [](A& s, TArguments& a, G&) { s.AndpdRegMem(X(a, 0), a.Memory); }}},
      {"XorpdRegMem", {"XM", false, [](A& s, TArguments& a, G&) { s.XorpdRegMem(X(a, 0), a.Memory); }}},
      {"XorpdRegReg", {"XX", false, [](A& s, TArguments& a, G&) { s.XorpdRegReg(X(a, 0), X(a, 1)); }}},
      {"LdmxcsrMem", {"M", false, [](A& s, TArguments& a, G&) { s.LdmxcsrMem(a.Memory); }}},
      {"StmxcsrMem", {"M", false, [](A& s, TArguments& a, G&) { s.StmxcsrMem(a.Memory); }}},
  };
  return table;
}

std::string Lower(std::string text) {
  // The cast to unsigned char is needed because std::tolower is undefined for negative values,
  // which a plain char above 127 can be.
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// Any name of a general register (rax, eax, ax, al; r8, r8d, r8w, r8b) gives its number.
std::optional<int32_t> GeneralRegister(const std::string& name) {
  // The position in each of these four arrays is the register's number in x86 machine code, which
  // is why rcx and rdx come before rbx. Reordering them would change the registers that get
  // encoded.
  static const char* const names64[] = {"rax", "rcx", "rdx", "rbx", "rsp", "rbp", "rsi", "rdi"};
  static const char* const names32[] = {"eax", "ecx", "edx", "ebx", "esp", "ebp", "esi", "edi"};
  static const char* const names16[] = {"ax", "cx", "dx", "bx", "sp", "bp", "si", "di"};
  // Numbers 4 to 7 are spl, bpl, sil and dil here. The old high-byte names ah, ch, dh and bh are
  // not listed, so they are not recognised as registers.
  static const char* const names8[] = {"al", "cl", "dl", "bl", "spl", "bpl", "sil", "dil"};
  const std::string n = Lower(name);
  // The width implied by the name is dropped: eax and rax both give 0. The operation's suffix
  // alone decides the width, so "MovRegReg.64 eax ecx" means the same as with rax and rcx.
  for (int32_t i = 0; i < 8; ++i)
    if (n == names64[i] || n == names32[i] || n == names16[i] || n == names8[i]) return i;
  // The numbered registers: the digits after the r are the number and whatever follows is the size
  // letter. For "r10d" end stops at 3, which gives number 10 and suffix "d". Requiring a digit
  // keeps words like "rip" out of std::stoi, which would throw on them.
  if (n.size() >= 2 && n[0] == 'r' && std::isdigit(static_cast<unsigned char>(n[1]))) {
    size_t end = 1;
    while (end < n.size() && std::isdigit(static_cast<unsigned char>(n[end]))) ++end;
    const std::string suffix = n.substr(end);
    const int32_t number = std::stoi(n.substr(1, end - 1));
    // Only 8 to 15 are accepted in this form, so "r3" and "r16" are not registers, and neither is
    // "r8x" with its unknown suffix.
    if (number >= 8 && number <= 15 && (suffix.empty() || suffix == "d" || suffix == "w" || suffix == "b"))
      return number;
  }
  // An empty result is not an error in itself. Memory uses it to tell a displacement from a
  // register, while Parse turns it into a SyntaxError.
  return std::nullopt;
}

// Reads a whole word as a number with an optional sign and throws SyntaxError for anything else,
// so callers need no check of their own. It does no range check beyond 64 bits; callers that need
// a narrower range test the result.
int64_t Number(const std::string& text) {
  size_t used = 0;
  int64_t value = 0;
  try {
    // The sign is cut off first and the rest parsed as unsigned, so that a full 64-bit pattern
    // such as 0xffffffffffffffff is accepted and becomes -1. Base 0 lets the prefix choose: "0x10"
    // is 16, "010" is octal 8 and "10" is 10.
    value = static_cast<int64_t>(std::stoull(text[0] == '-' || text[0] == '+' ? text.substr(1) : text, &used, 0));
  } catch (const std::exception&) {
    // Covers both exceptions of std::stoull, no digits at all (also an empty word) and a value too
    // large, so that Run sees a line error and goes on with the next line.
    throw SyntaxError("'" + text + "' is not a number");
  }
  // std::stoull stops quietly at the first foreign character, so "12abc" would pass as 12.
  // Comparing the characters used with the length, less the sign that was cut off, rejects such
  // words.
  if (used != text.size() - (text[0] == '-' || text[0] == '+' ? 1 : 0)) throw SyntaxError("'" + text + "' is not a number");
  return text[0] == '-' ? -value : value;
}

// Splits the text between the brackets into signed terms and sorts each into base, index or
// displacement. "[r15+rax*4-8]" gives Base 15, then Index 0 with Scale 4, then displacement -8. It
// relies on Words having removed the blanks inside the brackets.
TX86Operand Memory(const std::string& text) {
  if (text.size() < 2 || text.front() != '[' || text.back() != ']') throw SyntaxError("'" + text + "' is no memory operand");
  TX86Operand operand;
  // Summed in 64 bits across all numeric terms, so "[rax+8+8]" gives 16. Whether the sum has to
  // fit in 32 bits is known only after the loop, once the base is final.
  int64_t displacement = 0;
  std::string inner = text.substr(1, text.size() - 2);
  size_t at = 0;
  while (at < inner.size()) {
    bool negative = false;
    // Takes at most one sign per term. The first term may go without one; later terms start at the
    // sign that ended the term before.
    if (inner[at] == '+' || inner[at] == '-') {
      negative = inner[at] == '-';
      ++at;
    }
    size_t end = at;
    while (end < inner.size() && inner[end] != '+' && inner[end] != '-') ++end;
    const std::string term = inner.substr(at, end - at);
    at = end;
    // Reached by a doubled or trailing sign, as in "[rax+-8]" or "[rax+]", where no characters lie
    // between the sign and the next sign or the end.
    if (term.empty()) throw SyntaxError("empty term in '" + text + "'");
    const size_t star = term.find('*');
    // Has to come before the other cases, because GeneralRegister does not know "rip" and the word
    // would end up in Number and be refused.
    if (Lower(term) == "rip") {
      operand.Base = RipRegister;
    } else if (star != std::string::npos) {
      const auto index = GeneralRegister(term.substr(0, star));
      // x86 addressing can only add an index, so a minus sign before a scaled register is refused
      // along with an unknown register name.
      if (!index || negative) throw SyntaxError("bad index in '" + text + "'");
      operand.Index = *index;
      operand.Scale = static_cast<int32_t>(Number(term.substr(star + 1)));
    } else if (const auto r = GeneralRegister(term)) {
      if (negative) throw SyntaxError("bad register in '" + text + "'");
      // The first plain register becomes the base and the next one the index, with Scale left at
      // the operand's default. In "[rax*2+rcx]" the index is already taken by rax, and rcx still
      // finds the base free.
      if (operand.Base == NoRegister) operand.Base = *r;
      else if (operand.Index == NoRegister) operand.Index = *r;
      else throw SyntaxError("too many registers in '" + text + "'");
    } else {
      displacement += negative ? -Number(term) : Number(term);
    }
  }
  // With rip as base the sum is kept as a full address in Target and skips the 32-bit check, since
  // a distance can be worked out only when the code's own address is known. Otherwise it is a real
  // displacement, and the instruction format has at most a signed 32-bit field for it here.
  if (operand.Base == RipRegister) {
    operand.Target = static_cast<uintptr_t>(displacement);
  } else {
    if (displacement < INT32_MIN || displacement > INT32_MAX) throw SyntaxError("displacement out of range");
    operand.Displacement = static_cast<int32_t>(displacement);
  }
  return operand;
}

// Tries the encoder's conditions one after another, so just the one spelling that ConditionName
// gives for each is understood. The input is lowered first, so "AE" and "ae" are the same.
TX86Condition Condition(const std::string& text) {
  const std::string name = Lower(text);
  for (int32_t c = 0; c < X86ConditionCount; ++c)
    if (name == ConditionName(static_cast<TX86Condition>(c))) return static_cast<TX86Condition>(c);
  throw SyntaxError("'" + text + "' is no condition");
}

// Words of a line; a bracketed operand may hold blanks.
std::vector<std::string> Words(const std::string& line) {
  std::vector<std::string> words;
  std::string current;
  // Above zero while inside brackets. There blanks are dropped and commas no longer separate, so
  // "MovRegMem.64 rax, [r15 + 8]" yields the three words "MovRegMem.64", "rax" and "[r15+8]".
  int depth = 0;
  for (char c : line) {
    if (c == '[') ++depth;
    if (c == ']') --depth;
    if ((c == ' ' || c == '\t' || c == ',') && depth == 0) {
      // Several separators in a row, such as a comma and a blank, add no empty word. Run depends
      // on this when it looks at words[0][0].
      if (!current.empty()) words.push_back(current);
      current.clear();
    } else if (!(depth > 0 && (c == ' ' || c == '\t'))) {
      current += c;
    }
  }
  if (!current.empty()) words.push_back(current);
  return words;
}

// Walks the operand letters and the words side by side and fills the fields for the letters. It
// throws SyntaxError before anything is encoded, so a line that fails here has added no bytes.
TArguments Parse(const TOperation& operation, const std::string& suffix, const std::vector<std::string>& words) {
  TArguments arguments;
  if (operation.Sized) {
    if (suffix == "8") arguments.Width = w8;
    else if (suffix == "32") arguments.Width = w32;
    else if (suffix == "64") arguments.Width = w64;
    else throw SyntaxError("the operation needs a width suffix .8, .32 or .64");
  } else if (!suffix.empty()) {
    throw SyntaxError("the operation takes no width suffix");
  }
  const std::string letters = operation.Operands;
  // Word 0 is the operation itself.
  size_t word = 1;
  for (char letter : letters) {
    // Handled ahead of the "too few operands" test because the hint may be missing. It works only
    // as the last letter, as in "CLH", since an optional operand in the middle would swallow the
    // next one.
    if (letter == 'H') {
      if (word < words.size()) {
        const std::string hint = Lower(words[word++]);
        if (hint == "taken") arguments.Hint = bhTaken;
        else if (hint == "nottaken") arguments.Hint = bhNotTaken;
        else throw SyntaxError("'" + hint + "' is no branch hint");
      }
      continue;
    }
    if (word >= words.size()) throw SyntaxError("too few operands");
    const std::string& text = words[word++];
    switch (letter) {
      case 'R': {
        const auto r = GeneralRegister(text);
        if (!r) throw SyntaxError("'" + text + "' is no general register");
        arguments.Registers.push_back(*r);
        break;
      }
      case 'X': {
        const std::string name = Lower(text);
        // rfind with position 0 tests for the prefix only. A bare "xmm" leaves an empty string,
        // which Number refuses.
        if (name.rfind("xmm", 0) != 0) throw SyntaxError("'" + text + "' is no XMM register");
        const int64_t number = Number(name.substr(3));
        if (number < 0 || number > 15) throw SyntaxError("'" + text + "' is no XMM register");
        arguments.Registers.push_back(static_cast<int32_t>(number));
        break;
      }
      case 'M': arguments.Memory = Memory(text); break;
      case 'I': {
        arguments.Immediate = Number(text);
        // Accepts the signed and the unsigned reading of 32 bits, so both -1 and 0xffffffff are
        // allowed.
        if (arguments.Immediate < INT32_MIN || arguments.Immediate > UINT32_MAX)
          throw SyntaxError("'" + text + "' does not fit in 32 bits");
        // Folds the unsigned reading onto the signed one: 0xfffffff0 is 4294967280 and becomes
        // -16, the same as writing -16. The encoder thus gets one value for one bit pattern.
        arguments.Immediate = static_cast<int32_t>(static_cast<uint32_t>(arguments.Immediate));
        break;
      }
      case 'Q':
      case 'N': arguments.Immediate = Number(text); break;
      case 'S': {
        std::string name = Lower(text);
        // Accepts "st(2)", "st2" and "2": the prefix goes first, then the parentheses, and 2 is
        // left. A bare "st" leaves nothing to parse and is refused, so the top register has to be
        // written "st0" or "st(0)".
        if (name.rfind("st", 0) == 0) name = name.substr(2);
        if (name.size() > 2 && name.front() == '(' && name.back() == ')') name = name.substr(1, name.size() - 2);
        arguments.Immediate = Number(name);
        break;
      }
      case 'C': arguments.Condition = Condition(text); break;
      case 'L': arguments.Label = text; break;
      default: break;
    }
  }
  if (word != words.size()) throw SyntaxError("too many operands");
  return arguments;
}

// What Run remembers about one input line until all input is read. Start and End are byte
// positions in the code, with End just past the last byte; they are equal for lines that produce
// nothing.
struct TLine {
  int32_t Start = 0;
  int32_t End = 0;
  std::string Error;
  std::string Label;  // a label the line jumps to
};

// Works in two passes. The first encodes all lines into one routine and notes the byte range of
// each; the second prints them. The bytes cannot be printed at once, because a jump to a label
// further down gets its distance only when that label is bound.
int Run(const Arguments& args) {
  if (!args.empty()) throw UsageError{};
  TRoutineAssembler code;
  TX86Assembler assembler(code);
  std::map<std::string, TX86Label> labels;
  // Creates the label when its name is first mentioned, whether by a jump or by its definition, so
  // forward and backward jumps share one label per name. Label names are case-sensitive.
  const auto labelOf = [&](const std::string& name) {
    auto found = labels.find(name);
    if (found == labels.end()) found = labels.emplace(name, assembler.NewLabel()).first;
    return found->second;
  };
  std::vector<TLine> lines;
  bool unreadable = false;
  std::string text;
  while (std::getline(std::cin, text)) {
    // Input with CR LF line ends would otherwise leave the CR stuck to the last word.
    if (!text.empty() && text.back() == '\r') text.pop_back();
    TLine line;
    // Taken before parsing, so that it is valid whichever way the line ends, and serves as the
    // point to go back to after a refused operation.
    line.Start = assembler.Position();
    const std::vector<std::string> words = Words(text);
    // Each line has its own try block: a bad line becomes an error text in its place in the output
    // and the following lines are still encoded.
    try {
      if (!words.empty() && words[0][0] != '#') {
        const size_t dot = words[0].find('.');
        const std::string name = words[0].substr(0, dot);
        const std::string suffix = dot == std::string::npos ? "" : words[0].substr(dot + 1);
        if (name == "Label") {
          if (words.size() != 2 || !suffix.empty()) throw SyntaxError("Label takes one name");
          // A second definition is reported and not bound, so jumps keep going to the first one.
          if (assembler.IsBound(labelOf(words[1]))) throw SyntaxError("label " + words[1] + " is defined twice");
          assembler.Bind(labelOf(words[1]));
        } else {
          const auto found = Operations().find(name);
          if (found == Operations().end()) throw SyntaxError("unknown operation '" + name + "'");
          TArguments arguments = Parse(found->second, suffix, words);
          // Stored only after Parse has succeeded and before the encoder runs. The lambdas with an
          // L operand look the name up through labelOf, so the labels.at call in the printing loop
          // finds it.
          line.Label = arguments.Label;
          found->second.Invoke(assembler, arguments, labelOf);
        }
      }
    } catch (const SyntaxError& error) {
      line.Error = error.what();
      unreadable = true;
    } catch (const EX86EncodeError& error) {
      line.Error = error.what();
      // The encoder may have written part of the operation before refusing it. Going back to Start
      // keeps those bytes out of the next line's range. Unlike an unreadable line, a refusal is an
      // expected answer and does not change the exit code.
      code.Seek(line.Start);
    }
    line.End = assembler.Position();
    // Every input line gets an entry, also blank lines, comments and labels, so output line N
    // always answers input line N.
    lines.push_back(line);
  }
  for (const TLine& line : lines) {
    if (!line.Error.empty()) {
      // A line that already failed is reported with its own error first, and its label is not
      // looked at.
      std::printf("error\t%s\n", line.Error.c_str());
    } else if (!line.Label.empty() && !assembler.IsBound(labels.at(line.Label))) {
      // Can be decided only now, since the definition might have come on any later line. It does
      // not affect the exit code either.
      std::printf("error\tlabel %s is never defined\n", line.Label.c_str());
    } else {
      std::string hex;
      for (int32_t i = line.Start; i < line.End; ++i) {
        // Room for a blank, two hex digits and the terminating zero.
        char byte[4];
        std::snprintf(byte, sizeof byte, i == line.Start ? "%02x" : " %02x", code.Bytes()[i]);
        hex += byte;
      }
      // Lines without bytes print as an empty line, which keeps the numbering in step with the
      // input.
      std::printf("%s\n", hex.c_str());
    }
  }
  if (unreadable) {
    // Puts the listing out ahead of the message when both streams go to the same place, since
    // stdout may be buffered.
    std::fflush(stdout);
    std::fputs("some lines could not be read\n", stderr);
    return 1;
  }
  return 0;
}

Registration reg("x86", "x86 < OPERATIONS", &Run);

}  // namespace
}  // namespace zv::driver
