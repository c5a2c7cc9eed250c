/*
 * Compiles formula source text to machine code and runs it in the test process. The constructor
 * does the whole build: it reads the text, runs the front end and back end, assembles the init,
 * loop and bailout routines into one piece of code and the global section into another, then
 * creates the context and storage both run on. A test then calls RunGlobal, if the formula has a
 * global section, before Run, and reads the results from Context. Float and Constants are shared
 * by address with the later stages, so they must live as long as the object.
 */
#pragma once
// A formula entry compiled by the back end and assembled into its per-pixel routine, with a storage block
// and a run-time context to run it with.
#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "compiler/CompBackEnd.h"
#include "compiler/CompIterationCode.h"
#include "compiler/CompLanguage.h"
#include "compiler/CompObjects.h"
#include "foundation/GenUtils.h"
#include "foundation/bigfloat/HugeMath.h"
#include "foundation/entries/CompEntries.h"

namespace zv::harness {

// Drops warnings and leaves file names as they were given, so a formula that only causes warnings
// still compiles quietly.
class TNoListener final : public TOwnedParserListener {
public:
  void ResolveFileName(std::string&) override {}
  void ReportWarning(int32_t, int32_t, int32_t, const std::string&) override {}
};

struct TRunnable {
  explicit TRunnable(const std::string& body, int32_t maxIter = 50, uint8_t floatType = ftDouble, int32_t digits = 30) {
    Float.SetFloatType(floatType);
    if (floatType == ftArbitrary) Float.SetPrecision(digits);
    Constants.SetMaxIter(maxIter);
    Configuration = CreateFormulaConfiguration();
    Reader = TEntryReader::CreateFromText("Test {\n" + body + "\n}\n", true);
    FrontEnd = CreateFrontEnd(Configuration.get(), nullptr);
    FrontEnd->Compile(*Reader, 0, &Listener);
    Link = std::make_unique<TLinkContext>(&Float, 0, &Constants);
    BackEnd = std::make_unique<TCompilerBackEnd>(*Link, nullptr);
    BackEnd->Generate(FrontEnd.get(), nullptr);
    Code = std::make_unique<TExecutableCodeAssembler>(Float);
    TIterationSections sections;
    sections.Init = BackEnd->FindRoutine("init");
    sections.Loop = BackEnd->FindRoutine("loop");
    sections.Bailout = BackEnd->FindRoutine("bailout");
    sections.DataOffset = ctx::FormulaData;
    sections.ColoringCalls = false;
    HasCode = AssembleIterationCode(*Code, sections);
    // The global section runs on its own, before the pixels, as the calculation runs it.
    GlobalCode = std::make_unique<TExecutableCodeAssembler>(Float);
    if (const TRoutineAssembler* global = BackEnd->FindRoutine("GLOBAL"); global != nullptr && global->Size() > 0) {
      GlobalCode->EmitEntry();
      GlobalCode->EmitFrameEnter(ctx::FormulaData);
      GlobalCode->AppendRoutine(*global);
      GlobalCode->EmitFrameLeave();
      GlobalCode->EmitExit();
    }
    Context = CreateRunTimeContext(Float);
    Context->Common.MaxIter = maxIter;
    if (floatType == ftArbitrary) {
      // The float fields of the context that the formula reads and writes.
      THugeFractalVars& vars = Context->Vars.Huge;
      // An arbitrary-precision context refers to its numbers through pointers, so the real and
      // imaginary parts of z and pixel need objects before any code runs. HugeFields owns them and
      // the context only borrows them.
      for (THugeFloatMath** field : {&vars.Z[0], &vars.Z[1], &vars.Pixel[0], &vars.Pixel[1]}) {
        HugeFields.push_back(std::make_unique<THugeFloatMath>(digits));
        *field = HugeFields.back().get();
      }
    }
    // Block is the aligned address the code works on, while Allocation is the pointer that must go
    // to free. The minimum of 16 bytes gives a formula without globals a real block too: a storage
    // size of 0 still allocates 16.
    Allocation = AllocAlignedZeroed(static_cast<size_t>(std::max(BackEnd->Globals().StorageSize(), 16)), Block);
    BackEnd->Globals().InitializeStorage(Block, nullptr, Context);
    Context->Common.FormulaData = Block;
  }
  ~TRunnable() {
    // Finalizing needs both the block and the context, so it comes before either is freed.
    // HugeFields is a member and is destroyed after this body, so the context's number pointers
    // stay valid throughout.
    BackEnd->Globals().FinalizeStorage(Block, Context);
    std::free(Allocation);
    FreeRunTimeContext(Context);
  }
  // Allocation and Context are raw owned pointers, and a copy would free them twice.
  TRunnable(const TRunnable&) = delete;
  TRunnable& operator=(const TRunnable&) = delete;

  void Run() { RunCompiledCode(Code->CodeAddress(), Context); }
  // Run does not call this; globals keep their initialized storage values until the test runs it.
  void RunGlobal() { RunAssembledCode(*GlobalCode, Context); }
  double RunForZ() {
    Run();
    return ZReal();
  }
  // The real part of z after a run, at any precision.
  double ZReal() const {
    switch (Float.FloatType()) {
      case ftExtended: return static_cast<double>(Context->Vars.Extended.Z[0]);
      case ftArbitrary: return static_cast<double>(Context->Vars.Huge.Z[0]->GetExtended());
      default: return Context->Vars.Double.Z[0];
    }
  }

  TFloatConfiguration Float;
  TFormulaConstants Constants;
  std::unique_ptr<TCompilerConfiguration> Configuration;
  std::unique_ptr<TEntryReader> Reader;
  std::shared_ptr<ICompilerFrontEnd> FrontEnd;
  TNoListener Listener;
  std::unique_ptr<TLinkContext> Link;
  std::unique_ptr<TCompilerBackEnd> BackEnd;
  std::unique_ptr<TExecutableCodeAssembler> Code;
  std::unique_ptr<TExecutableCodeAssembler> GlobalCode;
  bool HasCode = false;
  TRunTimeContext* Context = nullptr;
  std::vector<std::unique_ptr<THugeFloatMath>> HugeFields;
  void* Block = nullptr;
  void* Allocation = nullptr;
};

}  // namespace zv::harness
