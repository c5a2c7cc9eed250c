#include "tests/driver/DriverFormula.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "compiler/CompErrors.h"
#include "compiler/CompLiterals.h"
#include "compiler/CompObjects.h"
#include "compiler/CompParameters.h"
#include "compiler/CompX86Generator.h"
#include "foundation/GenUtils.h"
#include "foundation/bigfloat/HugeFPU.h"
#include "platform/Exception.h"

namespace zv::driver {

namespace {

const char MessageSource = 0;

class TQuietListener final : public TOwnedParserListener {
public:
  void ResolveFileName(std::string&) override {}
  void ReportWarning(int32_t, int32_t, int32_t, const std::string&) override {}
};

// The position of name in a comma-separated choice list; -1 when it is not there.
int32_t ChoiceIndex(const char* choices, const std::string& name) {
  int32_t index = 0;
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
      const std::string re = value.substr(0, slash), im = slash == std::string::npos ? "0" : value.substr(slash + 1);
      const TIntfRef<IComplexValue> complex = QueryIntf<IComplexValue>(object);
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
      const int32_t number = param.Type() == tyBool ? (value == "yes" || value == "true" || value == "1")
                                                    : std::atoi(value.c_str());
      const TIntfRef<IOrdinalValue> ordinal = QueryIntf<IOrdinalValue>(object);
      valid = ordinal->IsInRange(number);
      if (valid) ordinal->SetValue(number);
      break;
    }
    case tyColor: {
      char* end = nullptr;
      const unsigned long long packed = std::strtoull(value.c_str(), &end, 0);
      valid = !value.empty() && *end == 0 && packed <= 0xFFFFFFFFull;
      if (valid) QueryIntf<IColorValue>(object)->SetColor(static_cast<TPackedColor>(packed));
      break;
    }
    case tyFunction:
    case tyColorFunction: {
      const int32_t index = ChoiceIndex(param.Type() == tyFunction ? ComplexFunctionNames : ColorFunctionNames, value);
      valid = index >= 0;
      if (valid) QueryIntf<IOrdinalValue>(object)->SetValue(index);
      break;
    }
    default: throw Exception("Parameter " + param.Info().Name + " takes no value here");
  }
  if (!valid) throw Exception("Invalid value for " + param.Info().Name + ": " + value);
}

}  // namespace

Arguments ParseFormulaOptions(const Arguments& args, TFormulaOptions& options, bool runOptions) {
  Arguments rest;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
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
      if (v.empty() || *end != 0 || !(options.PixelSize >= 0)) throw UsageError{"--pixel-size takes a size of 0 or more"};
    } else if (runOptions && a == "--param") {
      const std::string& v = value();
      const size_t equal = v.find('=');
      if (equal == std::string::npos) throw UsageError{"--param NAME=VALUE"};
      options.Params.emplace_back(v.substr(0, equal), v.substr(equal + 1));
    } else {
      rest.push_back(a);
    }
  }
  return rest;
}

TCompiledFormula::TCompiledFormula(TEntryCollection& collection, int32_t index, const TFormulaOptions& options,
                                   std::unique_ptr<TCompilerConfiguration> configuration)
    : FConfiguration(std::move(configuration)) {
  // The switch is process-wide; code and folding follow it alike.
  if (!options.SSE2) DisableSSE2CodeGeneration();
  FFloat.SetFloatType(options.FloatType);
  if (options.FloatType == ftArbitrary) FFloat.SetPrecision(options.Digits);
  FConstants.SetMaxIter(options.MaxIter);
  ErrorManager().SetSource(&MessageSource, "zvdriver");
  ErrorManager().ClearFor(&MessageSource);
  TQuietListener listener;
  FFrontEnd = CreateFrontEnd(FConfiguration.get(), nullptr);
  try {
    FFrontEnd->Compile(collection, index, &listener);
  } catch (const ECompileError& error) {
    std::fprintf(stderr, "%d:%d\t%s\t%s\n", error.Position().Line, error.Position().Column,
                 CompileErrorName(error.Code()).c_str(), error.Message().c_str());
    std::exit(1);
  }
  // The values the code is compiled with, as a formula slot keeps them: parameters by name, function
  // parameters by "fn" name.
  FParamContainer = std::make_unique<TAnimationContainer>(DummyAnimationController());
  FParams = std::make_unique<TParamList>(FParamContainer.get());
  FParams->CreateParams(FFrontEnd->GetParams());
  for (const auto& [name, value] : options.Params) {
    TParam* param = FParams->Find(name, nsParameters | nsFunctions);
    if (param == nullptr) throw Exception("No parameter " + name);
    SetParamValue(*param, value);
  }
  FLinkContext = std::make_unique<TLinkContext>(&FFloat, 0, &FConstants);
  FBackEnd = std::make_unique<TCompilerBackEnd>(*FLinkContext, nullptr);
  FBackEnd->Generate(FFrontEnd.get(), FParams.get());
  FContext = CreateRunTimeContext(FFloat);
  FContext->Common.MaxIter = options.MaxIter;
  if (Huge()) {
    THugeFractalVars& vars = FContext->Vars.Huge;
    for (THugeFloatMath** field : {&vars.Z[0], &vars.Z[1], &vars.SavedPoint[0], &vars.SavedPoint[1], &vars.Pixel[0],
                                   &vars.Pixel[1], &vars.ScreenPixel[0], &vars.ScreenPixel[1], &vars.Random[0],
                                   &vars.Random[1], &vars.Index}) {
      FHugeFields.push_back(std::make_unique<THugeFloatMath>(FContext->Common.HugeProcessor->Digits()));
      *field = FHugeFields.back().get();
    }
  }
  const int32_t size = std::max(FBackEnd->Globals().StorageSize(), 16);
  FAllocation = AllocAlignedZeroed(static_cast<size_t>(size), FBlock);
  // The block's first word names the source of its messages.
  FBackEnd->Globals().InitializeStorage(FBlock, const_cast<char*>(&MessageSource), FContext);
  FContext->Common.FormulaData = FBlock;
  FMessagesSeen = ErrorManager().Count();
}

TCompiledFormula::~TCompiledFormula() {
  if (FBlock != nullptr) FBackEnd->Globals().FinalizeStorage(FBlock, FContext);
  std::free(FAllocation);
  FreeRunTimeContext(FContext);
  ErrorManager().ReleaseSource(&MessageSource);
}

int32_t TCompiledFormula::VariableOffset(const std::string& name) {
  TVariableList& variables = *FFrontEnd->GetVariables();
  for (int32_t i = 0; i < variables.Count(); ++i)
    if (SameName(variables.Item(i)->Name, name)) return FBackEnd->Globals().Offset(i);
  return -1;
}

void TCompiledFormula::RunSection(const std::string& name) {
  TRoutineAssembler* routine = FBackEnd->FindRoutine(name);
  if (routine == nullptr || routine->Size() == 0) return;
  TExecutableCodeAssembler code(FFloat);
  code.EmitEntry();
  code.EmitFrameEnter(ctx::FormulaData);
  code.AppendRoutine(*routine);
  code.EmitFrameLeave();
  code.EmitExit();
  RunCompiledCode(code.CodeAddress(), FContext);
}

std::string TCompiledFormula::TakeMessages() {
  std::string text;
  const int32_t count = ErrorManager().Count();
  for (int32_t i = FMessagesSeen; i < count; ++i) {
    const TCompilerMessage message = ErrorManager().GetMessage(i);
    if (message.Kind != TCompilerMessage::mkRunTime) continue;
    const std::string kind = message.RunTimeCode == reNone ? "print" : RunTimeErrorName(message.RunTimeCode);
    text += "msg\t" + std::to_string(message.Position.Line) + ":" + std::to_string(message.Position.Column) + "\t" +
            kind + "\t" + message.Text + "\n";
  }
  FMessagesSeen = count;
  return text;
}

std::string HugeText(const THugeFloatBase* number) { return number != nullptr ? number->ToString() : "0"; }

std::string ShortestText(double value) {
  char buffer[64];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  return std::string(buffer, result.ptr);
}

std::string ShortestText(long double value) {
  char buffer[96];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  return std::string(buffer, result.ptr);
}

}  // namespace zv::driver
