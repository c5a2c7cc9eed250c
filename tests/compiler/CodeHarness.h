#pragma once
// Builds small routines in executable memory and runs them with a context of their own, with a data block
// that the frame entry points R14 and RBP at.
#include <cstdint>
#include <memory>

#include "compiler/CompExecutable.h"
#include "compiler/CompRunTimeContext.h"
#include "compiler/CompStorage.h"

namespace zv::harness {

struct TTestCode {
  explicit TTestCode(uint8_t floatType = ftDouble) {
    Configuration.SetFloatType(floatType);
    Configuration.SetPrecision(30);
    Code = std::make_unique<TExecutableCodeAssembler>(Configuration);
    Storage = std::make_unique<TStorageAllocator>(&Configuration);
    Storage->Reset(nullptr, -1);
    Context = CreateRunTimeContext(Configuration);
    Context->Common.FormulaData = Block;
  }
  ~TTestCode() { FreeRunTimeContext(Context); }
  TTestCode(const TTestCode&) = delete;
  TTestCode& operator=(const TTestCode&) = delete;

  TX86Assembler& A() { return Code->Assembler(); }
  // Entry, and the frame of the data block.
  void Begin() {
    Code->EmitEntry();
    Code->EmitFrameEnter(ctx::FormulaData);
  }
  void End() {
    Code->EmitFrameLeave();
    Code->EmitExit();
  }
  void Run() { RunCompiledCode(Code->CodeAddress(), Context); }
  // An operand of the data block, through the frame register.
  TX86Operand Data(int32_t offset) const { return MakeBaseOperand(rBP, offset); }
  template <class T>
  T& At(int32_t offset) {
    return *reinterpret_cast<T*>(Block + offset);
  }

  TFloatConfiguration Configuration;
  std::unique_ptr<TExecutableCodeAssembler> Code;
  std::unique_ptr<TStorageAllocator> Storage;
  TRunTimeContext* Context = nullptr;
  alignas(16) uint8_t Block[4096] = {};
};

}  // namespace zv::harness
