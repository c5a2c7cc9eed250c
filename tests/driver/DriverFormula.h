#pragma once
// What the subcommands that compile and run formulas share: the float options, the compile of one entry
// (of a formula file through the compiler object, as a formula slot compiles it, with its parameter
// values; of text or a class library through the front end and the back end), its global storage block,
// a run-time context, and the shortest text of numbers.
#include <memory>
#include <string>
#include <vector>

#include "compiler/CompBackEnd.h"
#include "compiler/CompCodeClasses.h"
#include "compiler/CompCompiler.h"
#include "compiler/CompFrontEnd.h"
#include "compiler/CompParameters.h"
#include "compiler/CompRunTimeContext.h"
#include "foundation/bigfloat/HugeMath.h"
#include "foundation/entries/CompEntries.h"
#include "tests/driver/Driver.h"

namespace zv::driver {

struct TFormulaOptions {
  uint8_t FloatType = ftDouble;
  int32_t Digits = 30;  // at arbitrary precision
  bool SSE2 = false;  // the product's default
  int32_t MaxIter = 100;
  uint8_t Periodicity = 0;  // a TPeriodicityMode; "on" is normal
  // The size of one pixel, the base of the periodicity tolerance; small by default, so that only points
  // that come back almost exactly count as periodic.
  long double PixelSize = 1e-12L;
  // NAME, VALUE in parameter-text form; NAME is a dotted path into class parameters.
  std::vector<std::pair<std::string, std::string>> Params;
};

// Takes the options it knows out of args ("--precision double|extended|arbitrary:DIGITS", "--sse2 on|off"; with run options
// also "--maxiter N", "--param NAME=VALUE", "--periodicity off|on|conservative|normal|rough",
// "--pixel-size S") and returns the other arguments.
Arguments ParseFormulaOptions(const Arguments& args, TFormulaOptions& options, bool runOptions);

// One compiled entry with its code, its storage block and a context to run it with.
class TCompiledFormula {
public:
  // A compile error is printed as "LINE:COL<TAB>NAME<TAB>TEXT" on standard error and ends the program with 1.
  TCompiledFormula(TEntryCollection& collection, int32_t index, const TFormulaOptions& options,
                   std::unique_ptr<TCompilerConfiguration> configuration);
  // The entry of a formula file through the compiler object, with the options' parameter values: class
  // parameters take a class reference or an image file name, and are set before the values inside them,
  // whatever the order given.
  TCompiledFormula(const std::string& fileName, const std::string& entryName, const TFormulaOptions& options,
                   std::unique_ptr<TCompilerConfiguration> configuration);
  ~TCompiledFormula();
  TCompiledFormula(const TCompiledFormula&) = delete;
  TCompiledFormula& operator=(const TCompiledFormula&) = delete;

  TCompilerBackEnd& BackEnd() { return FCompiler ? FCompiler->BackEnd() : *FBackEnd; }
  ICompilerFrontEnd& FrontEnd() { return FCompiler ? FCompiler->FrontEnd() : *FFrontEnd; }
  TRunTimeContext* Context() { return FContext; }
  // The compiler object of an entry of a formula file; null for the other kinds.
  TCompiler* Compiler() { return FCompiler.get(); }
  bool Huge() const { return FloatConfiguration().FloatType() == ftArbitrary; }
  uint8_t* Block() { return static_cast<uint8_t*>(FBlock); }
  const TFloatConfiguration& FloatConfiguration() const { return FCompiler ? FCompiler->FloatConfiguration() : FFloat; }
  // The offset of a variable of the entry in the storage block; -1 when it has none.
  int32_t VariableOffset(const std::string& name);
  // Runs one section's routine between an entry and an exit with the block as frame.
  void RunSection(const std::string& name);
  // The messages added since the last call: "msg<TAB>LINE:COL<TAB>NAME<TAB>TEXT" lines.
  std::string TakeMessages();

private:
  // The context, the numbers of arbitrary precision and the storage block for the compiled code; owner
  // is the source of the code's messages.
  void Prepare(const TFormulaOptions& options, const void* owner);
  // Prints the compiler's last error as a compile error does and ends the program with 1.
  [[noreturn]] void ExitWithCompilerError();

  std::unique_ptr<TCompilerConfiguration> FConfiguration;
  std::unique_ptr<TCompiler> FCompiler;
  std::shared_ptr<ICompilerFrontEnd> FFrontEnd;
  TFloatConfiguration FFloat;
  TFormulaConstants FConstants;
  std::unique_ptr<TAnimationContainer> FParamContainer;
  std::unique_ptr<TParamList> FParams;
  std::unique_ptr<TLinkContext> FLinkContext;
  std::unique_ptr<TCompilerBackEnd> FBackEnd;
  TRunTimeContext* FContext = nullptr;
  // At arbitrary precision: the numbers behind the context's z, pixel and the other float fields.
  std::vector<std::unique_ptr<THugeFloatMath>> FHugeFields;
  void* FBlock = nullptr;
  void* FAllocation = nullptr;
  int32_t FMessagesSeen = 0;
};

// The decimal text of a number at its digits, as printing shows it.
std::string HugeText(const THugeFloatBase* number);

// Shortest text that reads back to the same value.
std::string ShortestText(double value);
std::string ShortestText(long double value);

}  // namespace zv::driver
