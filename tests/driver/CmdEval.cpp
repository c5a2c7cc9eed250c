// zvdriver eval [--precision double|extended|arbitrary:DIGITS] [--sse2 on|off] TYPE EXPR [NAME:TYPE=VALUE]...: compiles
// "TYPE result = EXPR" after the bindings (variables assigned their VALUE in parameter-text form, a complex
// as RE/IM, a colour as R/G/B/A) and runs it. Without bindings the expression folds at compile time; with
// them it runs as code. Prints the value (a float at arbitrary precision in decimal at the run's digits; a
// complex as RE<TAB>IM, a colour as four numbers) and
// "<TAB>folded" or "<TAB>run".
#include <cstdio>
#include <cstring>
#include <string>

#include "compiler/CompLanguage.h"
#include "foundation/entries/CompEntries.h"
#include "tests/driver/DriverFormula.h"

namespace zv::driver {
namespace {

const char* const TypeNames[] = {"complex", "float", "int", "bool", "color"};

bool KnownType(const std::string& type) {
  for (const char* name : TypeNames)
    if (type == name) return true;
  return false;
}

// Splits the value at its slashes and joins the pieces with commas behind the opening text.
// Missing pieces become 0 and pieces beyond count are dropped: "1/2" with "rgba(" and 4 gives
// "rgba(1, 2, 0, 0)", while "1/2/3" with "(" and 2 gives "(1, 2)".
std::string Parts(const std::string& value, const char* open, int32_t count) {
  std::string text = open;
  size_t from = 0;
  for (int32_t i = 0; i < count; ++i) {
    const size_t slash = value.find('/', from);
    text += (i > 0 ? ", " : "") + value.substr(from, slash == std::string::npos ? std::string::npos : slash - from);
    if (slash == std::string::npos) {
      for (int32_t j = i + 1; j < count; ++j) text += ", 0";
      break;
    }
    from = slash + 1;
  }
  return text + ")";
}

// Float and int values go into the source exactly as typed, so the compiler judges them. A bool is
// matched case-sensitively, and text other than yes, true or 1 counts as false.
std::string ValueExpression(const std::string& type, const std::string& value) {
  if (type == "complex") return Parts(value, "(", 2);
  if (type == "color") return Parts(value, "rgba(", 4);
  if (type == "bool") return value == "yes" || value == "true" || value == "1" ? "true" : "false";
  return value;
}

std::string FloatText(const uint8_t* at, uint8_t floatType) {
  if (floatType == ftArbitrary) {
    // At arbitrary precision the slot holds a pointer to the number, so the pointer is copied out
    // first and then followed.
    const THugeFloatBase* number;
    std::memcpy(&number, at, sizeof number);
    return HugeText(number);
  }
  if (floatType == ftExtended) {
    long double value;
    std::memcpy(&value, at, sizeof value);
    return ShortestText(value);
  }
  double value;
  std::memcpy(&value, at, sizeof value);
  return ShortestText(value);
}

int Run(const Arguments& arguments) {
  TFormulaOptions options;
  const Arguments args = ParseFormulaOptions(arguments, options, false);
  if (args.size() < 2 || !KnownType(args[0])) throw UsageError{};
  const std::string& type = args[0];
  std::string body = "Eval {\ninit:\n";
  for (size_t i = 2; i < args.size(); ++i) {
    const size_t colon = args[i].find(':');
    const size_t equal = args[i].find('=');
    // The first colon and the first equals sign split the binding, so the value itself may contain
    // either character.
    if (colon == std::string::npos || equal == std::string::npos || equal < colon) throw UsageError{"NAME:TYPE=VALUE"};
    const std::string bindingType = args[i].substr(colon + 1, equal - colon - 1);
    if (!KnownType(bindingType)) throw UsageError{"unknown type " + bindingType};
    // With z:complex=1/2 this adds the line "complex z = (1, 2)". Bindings keep their argument
    // order and precede the result line.
    body += bindingType + " " + args[i].substr(0, colon) + " = " + ValueExpression(bindingType, args[i].substr(equal + 1)) + "\n";
  }
  body += type + " zvdriverResult = " + args[1] + "\n}\n";
  const auto reader = TEntryReader::CreateFromText(body, true);
  TCompiledFormula formula(*reader, 0, options, CreateFormulaConfiguration());
  // The declarations sit in the init section, so it has to run before the result is read from the
  // block.
  formula.RunSection("INIT");
  const int32_t offset = formula.VariableOffset("zvdriverResult");
  if (offset < 0) throw Exception("The result has no storage");
  const uint8_t* at = formula.Block() + offset;
  const uint8_t floatType = formula.FloatConfiguration().FloatType();
  const int32_t floatSize = formula.FloatConfiguration().FloatSize();
  std::string text;
  if (type == "complex") {
    // The imaginary part follows the real part directly, one float of the run's precision further
    // on.
    text = FloatText(at, floatType) + "\t" + FloatText(at + floatSize, floatType);
  } else if (type == "float") {
    text = FloatText(at, floatType);
  } else if (type == "int") {
    int32_t value;
    std::memcpy(&value, at, sizeof value);
    text = std::to_string(value);
  } else if (type == "bool") {
    text = *at != 0 ? "true" : "false";
  } else {
    // A colour is read as four single-precision channels whatever the chosen precision; KnownType
    // leaves no other type for this branch.
    float channels[4];
    std::memcpy(channels, at, sizeof channels);
    for (int32_t i = 0; i < 4; ++i) text += (i > 0 ? "\t" : "") + ShortestText(static_cast<double>(channels[i]));
  }
  // The word depends only on whether bindings were given; the compiler is not asked whether it
  // folded the expression.
  std::printf("%s\t%s\n", text.c_str(), args.size() > 2 ? "run" : "folded");
  std::fputs(formula.TakeMessages().c_str(), stdout);
  return 0;
}

Registration reg("eval", "eval [--precision double|extended|arbitrary:DIGITS] [--sse2 on|off] TYPE EXPR [NAME:TYPE=VALUE]...", &Run);

}  // namespace
}  // namespace zv::driver
