/*
 * Compiles an entry under the given options and runs single sections of it in a run-time context.
 * ParseFormulaOptions fills the options; a constructor then compiles, sets the parameter values
 * and hands over to Prepare, which creates the context and the storage block that the sections
 * work on. One constructor drives front end and back end directly, the other goes through
 * TCompiler. A compile error ends the process instead of returning, while a wrong parameter value
 * raises an exception. After a section has run, TakeMessages returns what it reported.
 */
#include "tests/driver/DriverFormula.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "compiler/CompErrors.h"
#include "compiler/CompImages.h"
#include "compiler/CompLiterals.h"
#include "compiler/CompObjects.h"
#include "compiler/CompParameters.h"
#include "compiler/CompParametersText.h"
#include "compiler/CompX86Generator.h"
#include "foundation/GenUtils.h"
#include "foundation/bigfloat/HugeFPU.h"
#include "platform/Exception.h"

namespace zv::driver {

namespace {

// Its address, not its value, is the key under which the error manager files messages for the
// constructor that works without a TCompiler.
const char MessageSource = 0;

// Leaves file names as they are and drops warnings; errors still arrive, as exceptions from
// Compile.
class TQuietListener final : public TOwnedParserListener {
public:
  void ResolveFileName(std::string&) override {}
  void ReportWarning(int32_t, int32_t, int32_t, const std::string&) override {}
};

// The position of name in a comma-separated choice list; -1 when it is not there.
int32_t ChoiceIndex(const char* choices, const std::string& name) {
  int32_t index = 0;
  // Ends at a match or at the last choice, which has no comma after it. In "a,b,c" the name "b" is
  // found in the second round and gives 1.
  for (const char* p = choices;; ++index) {
    const char* comma = std::strchr(p, ',');
    const std::string choice = comma ? std::string(p, comma) : std::string(p);
    if (SameName(choice, name)) return index;
    if (comma == nullptr) return -1;
    p = comma + 1;
  }
}

// Sets a parameter's value from parameter-text form: a complex as "RE/IM", a boolean as yes or no, a
// colour as its packed number, a function parameter as the function's name.
void SetParamValue(TParam& param, const std::string& value) {
  IAnimatedObject* object = param.Value();
  bool valid = true;
  switch (param.Type()) {
    case tyComplex: {
      const size_t slash = value.find('/');
      // Without a slash, substr(0, npos) takes the whole text, so "1.5" means 1.5 with imaginary
      // part 0.
      const std::string re = value.substr(0, slash), im = slash == std::string::npos ? "0" : value.substr(slash + 1);
      const TIntfRef<IComplexValue> complex = QueryIntf<IComplexValue>(object);
      // Both parts are checked before either is set, so a bad imaginary part does not leave a
      // half-changed value.
      valid = complex->IsValidRealText(re) && complex->IsValidImagText(im);
      if (valid) {
        complex->SetRealText(re);
        complex->SetImagText(im);
      }
      break;
    }
    case tyFloat: {
      const TIntfRef<IFloatValue> number = QueryIntf<IFloatValue>(object);
      valid = number->IsValidText(value);
      if (valid) number->SetText(value);
      break;
    }
    case tyInt:
    case tyBool: {
      // For a boolean, "yes", "true" and "1" give 1 and other text gives 0.
      const int32_t number = param.Type() == tyBool ? (value == "yes" || value == "true" || value == "1")
                                                    : std::atoi(value.c_str());
      const TIntfRef<IOrdinalValue> ordinal = QueryIntf<IOrdinalValue>(object);
      valid = ordinal->IsInRange(number);
      if (valid) ordinal->SetValue(number);
      break;
    }
    case tyColor: {
      char* end = nullptr;
      // Base 0 accepts decimal, 0x and leading-zero octal, so 255, 0xFF and 0377 are the same
      // colour. Empty text needs its own test because strtoull then stops at the terminator, just
      // as it does after a complete number.
      const unsigned long long packed = std::strtoull(value.c_str(), &end, 0);
      valid = !value.empty() && *end == 0 && packed <= 0xFFFFFFFFull;
      if (valid) QueryIntf<IColorValue>(object)->SetColor(static_cast<TPackedColor>(packed));
      break;
    }
    case tyFunction:
    case tyColorFunction: {
      // The parameter stores the function's position in the list, so the type must select the
      // matching list of names.
      const int32_t index = ChoiceIndex(param.Type() == tyFunction ? ComplexFunctionNames : ColorFunctionNames, value);
      valid = index >= 0;
      if (valid) QueryIntf<IOrdinalValue>(object)->SetValue(index);
      break;
    }
    default: throw Exception("Parameter " + param.Info().Name + " takes no value here");
  }
  if (!valid) throw Exception("Invalid value for " + param.Info().Name + ": " + value);
}

// "LINE:COL<TAB>NAME<TAB>TEXT" on standard error, and the end of the program with 1.
[[noreturn]] void PrintCompileError(TCompileError code, TSourcePosition position, const std::string& text) {
  // Flushing first keeps earlier output ahead of the error when both streams go to the same place.
  // std::exit does not unwind the stack, so the destructors of local objects and of a partly built
  // TCompiledFormula do not run.
  std::fflush(stdout);
  std::fprintf(stderr, "%d:%d\t%s\t%s\n", position.Line, position.Column, CompileErrorName(code).c_str(), text.c_str());
  std::exit(1);
}

// The value a dotted path names: every part before the last a class parameter whose own list holds the
// rest; the last part a parameter or a function parameter.
TParam* FindParamPath(TParamList& list, const std::string& path) {
  TParamList* current = &list;
  size_t start = 0;
  // For "a.b.c" the loop steps through class parameters "a" and "b", and "c" is looked up in the
  // list of "b". A part that is missing or is no class parameter makes the cast give null, and the
  // path names nothing.
  for (size_t dot; (dot = path.find('.', start)) != std::string::npos; start = dot + 1) {
    auto* classParam = dynamic_cast<TClassParam*>(current->Find(path.substr(start, dot - start), nsParameters));
    if (classParam == nullptr) return nullptr;
    current = &classParam->Params();
  }
  return current->Find(path.substr(start), nsParameters | nsFunctions);
}

// Class parameters first, the outer ones before those inside them, so that every value finds the class
// it belongs to whatever the order given; the others in the order given.
void SetParamValues(TParamList& list, const std::vector<std::pair<std::string, std::string>>& values) {
  // Holds pointers into values, which must stay unchanged until both passes are done.
  std::vector<const std::pair<std::string, std::string>*> order;
  for (const auto& value : values) order.push_back(&value);
  const auto depth = [](const std::string& path) { return std::count(path.begin(), path.end(), '.'); };
  // Depth is the number of dots: "a.b", "x", "a" have depths 1, 0, 0 and become "x", "a", "a.b".
  // The stable sort keeps the given order among equal depths.
  std::stable_sort(order.begin(), order.end(), [&](const auto* a, const auto* b) { return depth(a->first) < depth(b->first); });
  for (const bool classes : {true, false})
    for (const auto* value : order) {
      // Looked up again in each pass, because a path such as "a.b" can only be found once the
      // class for "a" has been set. A name still missing in the second pass is an error.
      TParam* param = FindParamPath(list, value->first);
      // A value inside a class parameter may wait for its class.
      if (param == nullptr && classes) continue;
      if (param == nullptr) throw Exception("No parameter " + value->first);
      auto* classParam = dynamic_cast<TClassParam*>(param);
      // Lets each pass handle its own kind, so a value is applied in one pass and not in both.
      if ((classParam != nullptr) != classes) continue;
      if (classParam != nullptr)
        ReadClassParamText(*classParam, value->second);
      else
        SetParamValue(*param, value->second);
    }
}

}  // namespace

// Options may stand anywhere among the arguments. Whatever is not recognised is returned in its
// order, and that includes the run options when runOptions is false. A repeated option overrides
// the earlier one, except --param, which adds up.
Arguments ParseFormulaOptions(const Arguments& args, TFormulaOptions& options, bool runOptions) {
  Arguments rest;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    // Advances i past the value, so the loop does not see it as an argument of its own: in "--sse2
    // on" the call at index 0 returns "on" and leaves i at 1.
    const auto value = [&]() -> const std::string& {
      if (i + 1 >= args.size()) throw UsageError{a + " needs a value"};
      return args[++i];
    };
    if (a == "--precision") {
      const std::string& v = value();
      if (v == "double") options.FloatType = ftDouble;
      else if (v == "extended") options.FloatType = ftExtended;
      else if (v.rfind("arbitrary:", 0) == 0) {
        options.FloatType = ftArbitrary;
        const std::string digits = v.substr(std::strlen("arbitrary:"));
        int32_t value = 0;
        // The whole text must be a number: "50" passes, "50x" stops early at the x, and a number
        // too large for int32_t sets the error.
        const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
        if (digits.empty() || error != std::errc() || end != digits.data() + digits.size())
          throw UsageError{"--precision arbitrary:DIGITS"};
        // What PRECISION allows, 2 to 16384 digits.
        options.Digits = ClampHugeDigits(value);
      } else {
        throw UsageError{"unknown precision " + v};
      }
    } else if (a == "--sse2") {
      const std::string& v = value();
      if (v != "on" && v != "off") throw UsageError{"--sse2 on|off"};
      options.SSE2 = v == "on";
    } else if (runOptions && a == "--maxiter") {
      // atoi gives 0 for text that is no number, so the range test below rejects that too.
      options.MaxIter = std::atoi(value().c_str());
      if (options.MaxIter < 1) throw UsageError{"--maxiter takes a positive number"};
    } else if (runOptions && a == "--periodicity") {
      const std::string& v = value();
      static const std::pair<const char*, TPeriodicityMode> modes[] = {
          {"off", pmOff}, {"on", pmNormal}, {"conservative", pmConservative}, {"normal", pmNormal}, {"rough", pmRough}};
      const auto* mode = std::find_if(std::begin(modes), std::end(modes), [&](const auto& m) { return v == m.first; });
      if (mode == std::end(modes)) throw UsageError{"--periodicity off|on|conservative|normal|rough"};
      options.Periodicity = mode->second;
    } else if (runOptions && a == "--pixel-size") {
      const std::string& v = value();
      char* end = nullptr;
      options.PixelSize = std::strtold(v.c_str(), &end);
      // Written as a negated comparison so that NaN is rejected as well; the test for a negative
      // size would let it through.
      if (v.empty() || *end != 0 || !(options.PixelSize >= 0)) throw UsageError{"--pixel-size takes a size of 0 or more"};
    } else if (runOptions && a == "--param") {
      const std::string& v = value();
      // Splits at the first equals sign, so the value may hold more of them: "a=b=c" sets "a" to
      // "b=c".
      const size_t equal = v.find('=');
      if (equal == std::string::npos) throw UsageError{"--param NAME=VALUE"};
      options.Params.emplace_back(v.substr(0, equal), v.substr(equal + 1));
    } else {
      rest.push_back(a);
    }
  }
  return rest;
}

// Here the object itself owns the configuration, front end, parameter list, link context and back
// end, and builds them in the order in which each needs the one before.
TCompiledFormula::TCompiledFormula(TEntryCollection& collection, int32_t index, const TFormulaOptions& options,
                                   std::unique_ptr<TCompilerConfiguration> configuration)
    : FConfiguration(std::move(configuration)) {
  // The switch is process-wide; code and folding follow it alike.
  if (!options.SSE2) DisableSSE2CodeGeneration();
  // FFloat and FConstants are filled in before their addresses go to the link context, from which
  // the code is generated.
  FFloat.SetFloatType(options.FloatType);
  if (options.FloatType == ftArbitrary) FFloat.SetPrecision(options.Digits);
  FConstants.SetMaxIter(options.MaxIter);
  ErrorManager().SetSource(&MessageSource, "zvdriver");
  ErrorManager().ClearFor(&MessageSource);
  // Formulas find the built-in class "Image" as they do in the program.
  GetImageClass();
  TQuietListener listener;
  FFrontEnd = CreateFrontEnd(FConfiguration.get(), nullptr);
  try {
    FFrontEnd->Compile(collection, index, &listener);
  } catch (const ECompileError& error) {
    PrintCompileError(error.Code(), error.Position(), error.Message());
  }
  // The values the code is compiled with, as a formula slot keeps them: parameters by name, function
  // parameters by "fn" name.
  FParamContainer = std::make_unique<TAnimationContainer>(DummyAnimationController());
  FParams = std::make_unique<TParamList>(FParamContainer.get());
  // The list is made from the parameters that the front end found, so it can only follow a
  // successful compile, and the values must be set before Generate reads them.
  FParams->CreateParams(FFrontEnd->GetParams());
  SetParamValues(*FParams, options.Params);
  FLinkContext = std::make_unique<TLinkContext>(&FFloat, 0, &FConstants);
  FBackEnd = std::make_unique<TCompilerBackEnd>(*FLinkContext, nullptr);
  FBackEnd->Generate(FFrontEnd.get(), FParams.get());
  Prepare(options, &MessageSource);
}

// Settings go into the compiler's own float configuration and constants, not into FFloat and
// FConstants.
TCompiledFormula::TCompiledFormula(const std::string& fileName, const std::string& entryName,
                                   const TFormulaOptions& options,
                                   std::unique_ptr<TCompilerConfiguration> configuration)
    : FConfiguration(std::move(configuration)) {
  if (!options.SSE2) DisableSSE2CodeGeneration();
  GetImageClass();
  FCompiler = std::make_unique<TCompiler>(nullptr, FConfiguration.get());
  // One batch: the float type, the entry and the values give one compile and one relink.
  FCompiler->BeginUpdate();
  FCompiler->FloatConfiguration().SetFloatType(options.FloatType);
  if (options.FloatType == ftArbitrary) FCompiler->FloatConfiguration().SetPrecision(options.Digits);
  FCompiler->Constants().SetMaxIter(options.MaxIter);
  FCompiler->OpenFormula(fileName, entryName);
  // Checked before the values are set, because the parameter list belongs to an entry that has
  // compiled.
  if (FCompiler->HasError()) ExitWithCompilerError();
  try {
    SetParamValues(FCompiler->Params(), options.Params);
  } catch (const ECompileError& error) {
    // A class that a parameter selects does not compile, or does not fit the parameter.
    PrintCompileError(error.Code(), error.Position(), error.Message());
  }
  FCompiler->EndUpdate();
  // The values take effect at the latest when the batch ends, which can bring errors that the
  // first check could not see.
  if (FCompiler->HasError()) ExitWithCompilerError();
  Prepare(options, FCompiler.get());
}

void TCompiledFormula::ExitWithCompilerError() {
  TCompilerMessage last = TCompilerMessage::CreateError(ceNone, TSourcePosition{}, "The compile failed.", "");
  // Goes through the whole list so that the latest error wins and other kinds of message are
  // passed over. With no error recorded, the prepared text stays.
  for (int32_t i = 0; i < ErrorManager().Count(); ++i)
    if (TCompilerMessage message = ErrorManager().GetMessage(i); message.Kind == TCompilerMessage::mkError)
      last = std::move(message);
  // The compiler's message ends with a full stop that the exception's text does not have.
  if (!last.Text.empty() && last.Text.back() == '.') last.Text.pop_back();
  PrintCompileError(last.ErrorCode, last.Position, last.Text);
}

// Both constructors end here, once the code exists. The owner's address goes into the storage
// block to mark whose messages the code raises.
void TCompiledFormula::Prepare(const TFormulaOptions& options, const void* owner) {
  FContext = CreateRunTimeContext(FloatConfiguration());
  FContext->Common.MaxIter = options.MaxIter;
  if (Huge()) {
    THugeFractalVars& vars = FContext->Vars.Huge;
    for (THugeFloatMath** field : {&vars.Z[0], &vars.Z[1], &vars.SavedPoint[0], &vars.SavedPoint[1], &vars.Pixel[0],
                                   &vars.Pixel[1], &vars.ScreenPixel[0], &vars.ScreenPixel[1], &vars.Random[0],
                                   &vars.Random[1], &vars.Index}) {
      // The context gets plain pointers while FHugeFields owns the numbers. Each number is
      // allocated on its own, so its address stays valid when the vector grows.
      FHugeFields.push_back(std::make_unique<THugeFloatMath>(FContext->Common.HugeProcessor->Digits()));
      *field = FHugeFields.back().get();
    }
  }
  // At least 16 bytes, so that a formula without variables still has a block to initialize: a
  // storage size of 0 gives 16, 40 stays 40.
  const int32_t size = std::max(BackEnd().Globals().StorageSize(), 16);
  // The block counts against the context's storage cap, as a slot's block does in a calculation.
  if (size > FContext->StorageLimit - FContext->StorageUsed) {
    // Freed by hand, because the destructor does not run for an object whose constructor throws.
    FreeRunTimeContext(std::exchange(FContext, nullptr));
    throw Exception(RunTimeErrorText(reOutOfMemory));
  }
  FAllocation = AllocAlignedZeroed(static_cast<size_t>(size), FBlock);
  FContext->StorageUsed += size;
  // The block's first word names the source of its messages.
  BackEnd().Globals().InitializeStorage(FBlock, const_cast<void*>(owner), FContext);
  FContext->Common.FormulaData = FBlock;
  // Starts after the messages already there, so TakeMessages does not report those from compiling.
  FMessagesSeen = ErrorManager().Count();
}

// Tears down in the reverse order of Prepare: finalizing needs both the block and the context, so
// it comes before either is freed.
TCompiledFormula::~TCompiledFormula() {
  if (FBlock != nullptr) {
    BackEnd().Globals().FinalizeStorage(FBlock, FContext);
    // Must be the same size that Prepare added, including the minimum of 16, or the context's
    // count would be off.
    FContext->StorageUsed -= std::max(BackEnd().Globals().StorageSize(), 16);
  }
  // Frees the address that was allocated, not FBlock, the aligned address that the code works
  // with.
  std::free(FAllocation);
  if (FContext != nullptr) FreeRunTimeContext(FContext);
  ErrorManager().ReleaseSource(&MessageSource);
}

// Gives the variable's place in the storage block, or -1 for an unknown name. A position in the
// front end's variable list is also the index that Globals().Offset takes.
int32_t TCompiledFormula::VariableOffset(const std::string& name) {
  TVariableList& variables = *FrontEnd().GetVariables();
  for (int32_t i = 0; i < variables.Count(); ++i)
    if (SameName(variables.Item(i)->Name, name)) return BackEnd().Globals().Offset(i);
  return -1;
}

// A section that is absent or empty is skipped without an error. Otherwise the routine is wrapped
// in entry and exit code, assembled anew for each call, and run on the context. Variables keep
// their values from one section to the next, because the block belongs to the object and not to
// the call.
void TCompiledFormula::RunSection(const std::string& name) {
  TRoutineAssembler* routine = BackEnd().FindRoutine(name);
  if (routine == nullptr || routine->Size() == 0) return;
  TExecutableCodeAssembler code(FloatConfiguration());
  code.EmitEntry();
  // The frame is set up from the context's FormulaData field, where Prepare stored the block, so
  // Prepare must have run.
  code.EmitFrameEnter(ctx::FormulaData);
  code.AppendRoutine(*routine);
  code.EmitFrameLeave();
  code.EmitExit();
  RunCompiledCode(code.CodeAddress(), FContext);
}

std::string TCompiledFormula::TakeMessages() {
  std::string text;
  // Read once, so the loop and the new mark agree: with 2 seen and 5 present, messages 2, 3 and 4
  // are read and the next call starts at 5.
  const int32_t count = ErrorManager().Count();
  for (int32_t i = FMessagesSeen; i < count; ++i) {
    const TCompilerMessage message = ErrorManager().GetMessage(i);
    // Other kinds are left out of the text but still count as seen.
    if (message.Kind != TCompilerMessage::mkRunTime) continue;
    const std::string kind = message.RunTimeCode == reNone ? "print" : RunTimeErrorName(message.RunTimeCode);
    text += "msg\t" + std::to_string(message.Position.Line) + ":" + std::to_string(message.Position.Column) + "\t" +
            kind + "\t" + message.Text + "\n";
  }
  FMessagesSeen = count;
  return text;
}

// A number that was never created reads as zero.
std::string HugeText(const THugeFloatBase* number) { return number != nullptr ? number->ToString() : "0"; }

std::string ShortestText(double value) {
  char buffer[64];
  // Without a format or precision, to_chars writes the fewest digits that read back as the same
  // value, so 0.1 stays "0.1". It adds no terminator, hence the end pointer.
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  return std::string(buffer, result.ptr);
}

// Converting to double first would round away digits that an extended value holds.
std::string ShortestText(long double value) {
  char buffer[96];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  return std::string(buffer, result.ptr);
}

}  // namespace zv::driver
