/*
 * Assembly routines stand on both sides of generated code and record in globals what they observe.
 * RunInHarness fills the input globals and starts the caller routine, which loads canaries, calls
 * the target and stores the registers and control words it gets back; ExpectCallerStateKept then
 * compares that record. On the callee side, TCallCheckScope installs a check that counts broken
 * rules and passes each call on to its target. Because the globals are shared, one harness run
 * must finish and be examined before the next starts.
 */
#include "tests/compiler/AbiHarness.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>

#include "compiler/CompX86Classes.h"

extern "C" {
const void* zv_test_HarnessTarget = nullptr;
// The usual start values: all floating-point exceptions masked and rounding to nearest, with
// extended precision on the x87 side.
uint32_t zv_test_HarnessMxcsr = 0x1F80;
uint16_t zv_test_HarnessControlWord = 0x037F;
THarnessResult zv_test_HarnessResult;
// The probe stores RSP + 8, which skips its own return address and so gives the stack pointer as
// it was before the CALL.
uint64_t zv_test_ProbeStack = 0;
uint32_t zv_test_ProbeMxcsr = 0;
// Raised with locked increments, so calls from several threads lose no count. The check saves RAX,
// RCX and the flags around its tests, and lowers the stack by 8 before calling R10 so that the
// target meets the alignment the check itself was given.
TCallCheckCounts zv_test_CallCheckCounts;
}

// The assembly stores through plain numbers, so a field that moves must fail the build instead of
// corrupting the record. Six registers take 48 bytes; MXCSR is at 48, the control word at 52, and
// the 28-byte environment runs from 56 to 84, padded to 88.
static_assert(offsetof(THarnessResult, Mxcsr) == 48 && offsetof(THarnessResult, Environment) == 56);
static_assert(offsetof(THarnessResult, StackAfter) == 88 && offsetof(THarnessResult, StackBefore) == 96);
static_assert(offsetof(TCallCheckCounts, Misaligned) == 4 && offsetof(TCallCheckCounts, WrongMxcsr) == 8 &&
              offsetof(TCallCheckCounts, FilledX87) == 12 && offsetof(TCallCheckCounts, DirectionSet) == 16);

// At the check, RSP + 8 is the stack pointer of the out-call's CALL (three pushes: RSP + 32).
asm(R"(
    .intel_syntax noprefix
    .text
    .globl zv_test_AbiHarness
    .type zv_test_AbiHarness, @function
zv_test_AbiHarness:
    push rbp
    push rbx
    push r12
    push r13
    push r14
    push r15
    sub rsp, 24
    stmxcsr [rsp]
    fnstcw [rsp + 4]
    ldmxcsr [rip + zv_test_HarnessMxcsr]
    fldcw [rip + zv_test_HarnessControlWord]
    movabs rbx, 0xB0B0B0B0B0B0B0B1
    movabs rbp, 0xB0B0B0B0B0B0B0B2
    movabs r12, 0xB0B0B0B0B0B0B0B3
    movabs r13, 0xB0B0B0B0B0B0B0B4
    movabs r14, 0xB0B0B0B0B0B0B0B5
    movabs r15, 0xB0B0B0B0B0B0B0B6
    lea rax, [rip + zv_test_HarnessResult]
    mov [rax + 96], rsp
    call [rip + zv_test_HarnessTarget]
    lea rax, [rip + zv_test_HarnessResult]
    mov [rax], rbx
    mov [rax + 8], rbp
    mov [rax + 16], r12
    mov [rax + 24], r13
    mov [rax + 32], r14
    mov [rax + 40], r15
    stmxcsr [rax + 48]
    fnstcw [rax + 52]
    fnstenv [rax + 56]
    mov [rax + 88], rsp
    ldmxcsr [rsp]
    fldcw [rsp + 4]
    add rsp, 24
    pop r15
    pop r14
    pop r13
    pop r12
    pop rbx
    pop rbp
    ret
    .size zv_test_AbiHarness, . - zv_test_AbiHarness

    .globl zv_test_Probe
    .type zv_test_Probe, @function
zv_test_Probe:
    lea rax, [rsp + 8]
    mov [rip + zv_test_ProbeStack], rax
    stmxcsr [rip + zv_test_ProbeMxcsr]
    ret
    .size zv_test_Probe, . - zv_test_Probe

    .macro zv_scramble_xmm
    pcmpeqd xmm1, xmm1
    pcmpeqd xmm2, xmm2
    pcmpeqd xmm3, xmm3
    pcmpeqd xmm4, xmm4
    pcmpeqd xmm5, xmm5
    pcmpeqd xmm6, xmm6
    pcmpeqd xmm7, xmm7
    pcmpeqd xmm8, xmm8
    pcmpeqd xmm9, xmm9
    pcmpeqd xmm10, xmm10
    pcmpeqd xmm11, xmm11
    pcmpeqd xmm12, xmm12
    pcmpeqd xmm13, xmm13
    pcmpeqd xmm14, xmm14
    pcmpeqd xmm15, xmm15
    .endm

    .globl zv_test_CallCheck
    .type zv_test_CallCheck, @function
zv_test_CallCheck:
    push rax
    push rcx
    pushfq
    lock inc dword ptr [rip + zv_test_CallCheckCounts]
    test qword ptr [rsp], 0x400
    jz 1f
    lock inc dword ptr [rip + zv_test_CallCheckCounts + 16]
1:
    lea rax, [rsp + 32]
    test al, 15
    jz 2f
    lock inc dword ptr [rip + zv_test_CallCheckCounts + 4]
2:
    sub rsp, 32
    stmxcsr [rsp]
    mov eax, [rsp]
    and eax, 0xFFC0
    cmp eax, 0x1F80
    je 3f
    lock inc dword ptr [rip + zv_test_CallCheckCounts + 8]
3:
    fnstenv [rsp]
    fldenv [rsp]
    movzx eax, word ptr [rsp + 8]
    cmp eax, 0xFFFF
    je 4f
    lock inc dword ptr [rip + zv_test_CallCheckCounts + 12]
4:
    add rsp, 32
    popfq
    pop rcx
    pop rax
    zv_scramble_xmm
    sub rsp, 8
    call r10
    add rsp, 8
    pcmpeqd xmm0, xmm0
    zv_scramble_xmm
    ret
    .size zv_test_CallCheck, . - zv_test_CallCheck
    .att_syntax prefix
)");

namespace zv::harness {

void RunInHarness(TTestCode& test, uint32_t mxcsr, uint16_t controlWord) {
  zv_test_HarnessTarget = test.Code->CodeAddress();
  zv_test_HarnessMxcsr = mxcsr;
  zv_test_HarnessControlWord = controlWord;
  // Cleared so that values of an earlier run cannot pass for results of this one.
  zv_test_HarnessResult = {};
  // The assembly caller runs in place of the compiled code and calls that code itself. It leaves
  // RDI untouched before its call, so the context argument it receives reaches the target.
  RunCompiledCode(reinterpret_cast<const void*>(&zv_test_AbiHarness), test.Context);
}

void ExpectCallerStateKept(uint32_t mxcsr, uint16_t controlWord) {
  const THarnessResult& r = zv_test_HarnessResult;
  // The same constants, in the same order, as the assembly loads before the call.
  const uint64_t canaries[6] = {0xB0B0B0B0B0B0B0B1, 0xB0B0B0B0B0B0B0B2, 0xB0B0B0B0B0B0B0B3,
                                0xB0B0B0B0B0B0B0B4, 0xB0B0B0B0B0B0B0B5, 0xB0B0B0B0B0B0B0B6};
  const char* const names[6] = {"RBX", "RBP", "R12", "R13", "R14", "R15"};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(r.Registers[i], canaries[i]) << names[i];
  // Compared in full, so an exception flag the code raised and left set fails the test unless
  // mxcsr already had it.
  EXPECT_EQ(r.Mxcsr, mxcsr);
  EXPECT_EQ(r.ControlWord, controlWord);
  uint16_t tags = 0;
  // The tag word has two bits for each of the eight registers, and 11 means empty. All empty gives
  // 0xFFFF; an ordinary number left in the last physical register would give 0x3FFF.
  std::memcpy(&tags, r.Environment + 8, 2);
  EXPECT_EQ(tags, 0xFFFF) << "the x87 stack is empty";
  EXPECT_EQ(r.StackAfter, r.StackBefore);
}

// Keeps what the install call returns so that the destructor can hand it back. The counters
// restart here, so a nested scope also wipes the counts of the outer one.
TCallCheckScope::TCallCheckScope()
    : FPrevious(InstallOutCallCheck(reinterpret_cast<const void*>(&zv_test_CallCheck))) {
  zv_test_CallCheckCounts = {};
}

TCallCheckScope::~TCallCheckScope() { InstallOutCallCheck(FPrevious); }

}  // namespace zv::harness
