/*
 * Takes the text of a formula through the front end, the back end and the assembler, then runs the
 * resulting machine code in a context of its own. The constructor does all the compiling and sets
 * up the data block, so an object is ready for Run once built. RunForZ runs the code and reads z
 * back from the context.
 */
#pragma once
// A formula entry compiled by the back end and assembled into its per-pixel routine as a slot would, with
// its own link context, data block and run-time context.
#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>

#include "compiler/CompBackEnd.h"
#include "compiler/CompIterationCode.h"
#include "compiler/CompLanguage.h"
#include "compiler/CompObjects.h"
#include "foundation/GenUtils.h"
#include "foundation/entries/CompEntries.h"

namespace zv::test {

class TNoListener final : public TOwnedParserListener {
public:
  void ResolveFileName(std::string&) override {}
  void ReportWarning(int32_t, int32_t, int32_t, const std::string&) override {}
};

struct TCompiledFormula {
  // The same limit goes into the compile-time constants and the run-time context, so both agree.
  explicit TCompiledFormula(const std::string& body, int32_t maxIter = 50) {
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
    Context = CreateRunTimeContext(Float);
    Context->Common.MaxIter = maxIter;
    // Allocation is the address to free and Block the aligned one inside it that the code uses.
    // The minimum of 16 bytes gives a formula without globals a block too.
    Allocation = AllocAlignedZeroed(static_cast<size_t>(std::max(BackEnd->Globals().StorageSize(), 16)), Block);
    BackEnd->Globals().InitializeStorage(Block, nullptr, Context);
    Context->Common.FormulaData = Block;
  }
  ~TCompiledFormula() {
    // The globals are finalized first, while both their block and the context still exist.
    BackEnd->Globals().FinalizeStorage(Block, Context);
    std::free(Allocation);
    FreeRunTimeContext(Context);
  }
  TCompiledFormula(const TCompiledFormula&) = delete;
  TCompiledFormula& operator=(const TCompiledFormula&) = delete;

  void Run() { RunCompiledCode(Code->CodeAddress(), Context); }
  // Runs and answers the real part of z at double precision.
  double RunForZ() {
    Run();
    return Context->Vars.Double.Z[0];
  }

  // Members are destroyed in reverse order, so the back end goes before the link context it refers
  // to, and that before Float and Constants.
  TFloatConfiguration Float;
  TFormulaConstants Constants;
  std::unique_ptr<TCompilerConfiguration> Configuration;
  std::unique_ptr<TEntryReader> Reader;
  std::shared_ptr<ICompilerFrontEnd> FrontEnd;
  TNoListener Listener;
  std::unique_ptr<TLinkContext> Link;
  std::unique_ptr<TCompilerBackEnd> BackEnd;
  std::unique_ptr<TExecutableCodeAssembler> Code;
  bool HasCode = false;
  TRunTimeContext* Context = nullptr;
  void* Block = nullptr;
  void* Allocation = nullptr;
};

}  // namespace zv::test
