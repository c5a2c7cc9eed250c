// Formulas built from the language's grammar, compiled to machine code at a precision the input picks
// (or at every one) and run on a few pixels with the limits a calculation thread has: its stack size
// and stack limit, a storage cap, and a stop flag that a watchdog raises when a pixel takes too long.
// Compile errors, run-time messages, a stack overflow, a refused storage request and a stop are all
// ordinary outcomes; a crash, a sanitizer report or any other exception is a fault.
//
// The input is a list of choices, one byte each, that the generator below takes in order: what to
// declare, which statement or expression shape comes next, which variable, which edge value. Once the
// bytes run out every choice is the first, which always closes what is open, so any input gives a
// finite formula. Most choices stay within the types the checker accepts, so that most formulas reach
// the code generator; a few choices break a rule on purpose (a wrong type, an unknown name, a bad token).
#include <pthread.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "compiler/CompBackEnd.h"
#include "compiler/CompErrors.h"
#include "compiler/CompExecutable.h"
#include "compiler/CompFrontEnd.h"
#include "compiler/CompImages.h"
#include "compiler/CompIterationCode.h"
#include "compiler/CompLanguage.h"
#include "compiler/CompObjects.h"
#include "compiler/CompParameters.h"
#include "compiler/CompRunTimeContext.h"
#include "compiler/CompX86Generator.h"
#include "foundation/GenUtils.h"
#include "foundation/anim/AnimGeneral.h"
#include "foundation/bigfloat/HugeFPU.h"
#include "foundation/bigfloat/HugeMath.h"
#include "foundation/entries/CompEntries.h"
#include "platform/Exception.h"
#include "tests/fuzz/FuzzWorker.h"

namespace zv::fuzz {
namespace {

// ---- choices

class TChoices {
public:
  TChoices(const uint8_t* data, size_t size) : FData(data), FSize(size) {}
  // 0 to count - 1; 0 once the input is used up.
  uint32_t Pick(uint32_t count) {
    if (count <= 1 || FAt >= FSize) return 0;
    return FData[FAt++] % count;
  }
  // True for about one choice in count; false once the input is used up.
  bool OneIn(uint32_t count) { return Pick(count) == count - 1; }
  template <class T, size_t N>
  const T& From(const T (&items)[N]) {
    return items[Pick(N)];
  }

private:
  const uint8_t* FData;
  size_t FSize;
  size_t FAt = 0;
};

// ---- the generator

enum TKind : uint8_t { kInt, kFloat, kComplex, kBool, kColor, kObject, KindCount };
constexpr uint8_t PlainKindCount = kObject;  // the kinds that arrays and parameters take
const char* const KindNames[] = {"int", "float", "complex", "bool", "color"};

struct TType {
  TKind Kind = kInt;
  int32_t Class = -1;  // of an object
};

struct TVariable {
  std::string Name;
  TType Type;
  int32_t Dimensions = 0;  // 0 a scalar, 1 or 2 a static array
  bool Dynamic = false;    // a dynamic one-dimensional array
  int32_t Sizes[2] = {0, 0};
  // Declared in GLOBAL: functions may read it, and only GLOBAL may write it.
  bool Global = false;
  bool ReadOnly = false;
};

struct TFunction {
  std::string Name;
  TType Result;
  bool HasResult = true;
  bool Static = false;
  std::vector<TType> Arguments;
};

struct TClass {
  std::string Name;
  int32_t Parent = -1;
  std::vector<TVariable> Fields;
  std::vector<TFunction> Methods;
  std::vector<TType> ConstructorArguments;
  bool HasConstructor = false;
};

// Bounds that keep every formula small enough to compile in a few milliseconds.
constexpr int32_t MaxExpressionDepth = 4;
constexpr int32_t MaxBlockDepth = 3;
constexpr size_t MaxText = 12000;

const char* const IntEdges[] = {"0", "1", "2", "-1", "3", "7", "100", "2147483647", "-2147483647", "65536"};
const char* const FloatEdges[] = {"0", "0.5", "1", "2.5", "-3", "1e300", "1e-300", "4", "0.001"};
// Lengths for SETLENGTH: empty, negative, small, past the storage cap, past 32 bits of bytes.
const char* const Lengths[] = {"3", "0", "-1", "10", "1000", "100000", "268435456", "2147483647"};
const char* const RealFunctions[] = {"sin", "cos", "sinh", "cosh", "tan", "tanh", "exp", "cotan", "recip", "abs"};
const char* const ComplexFunctions[] = {"sqr",  "sqrt", "log",  "asin", "acos", "atan", "atanh", "asinh",
                                        "acosh", "conj", "flip", "exp",  "sin",  "recip", "zero", "ident"};
const char* const MergeFunctions[] = {"mergenormal", "mergemultiply", "mergescreen", "mergehue", "mergeaddition"};
// The symbols GLOBAL may read come first; the sections read them all.
const char* const IntSymbols[] = {"#maxiter", "#width", "#height", "#x", "#y"};
constexpr uint32_t GlobalIntSymbols = 3;
const char* const FloatSymbols[] = {"#pi", "#e", "#magn", "#angle"};
constexpr uint32_t GlobalFloatSymbols = 4;
const char* const ComplexSymbols[] = {"#center", "#screenmax", "#pixel", "z", "#z", "#random", "#screenpixel"};
constexpr uint32_t GlobalComplexSymbols = 2;
// Text that the grammar does not expect where an expression stands.
const char* const Breakers[] = {")", "(", ",", "endif", "[", "#nothing", "@", "1..2", "\"", "$", "new", "this"};

// The parts in order. Operands of + are not sequenced, so a text made of several choices is joined
// through a braced list, which is: the same input then gives the same formula with every compiler.
std::string Cat(std::initializer_list<std::string> parts) {
  std::string text;
  for (const std::string& part : parts) text += part;
  return text;
}

class TGenerator {
public:
  explicit TGenerator(TChoices& choices) : C(choices) {}

  std::string Formula() {
    std::string text = "Fuzz {\n";
    if (C.OneIn(3)) text += "$define DEBUG\n";
    const int32_t classCount = static_cast<int32_t>(C.Pick(4));
    std::string classes;
    for (int32_t i = 0; i < classCount; ++i) classes += Class(i);
    const int32_t paramCount = static_cast<int32_t>(C.Pick(3));
    for (int32_t i = 0; i < paramCount; ++i) {
      TVariable param{"p" + std::to_string(i), {static_cast<TKind>(C.Pick(3))}};
      FParams.push_back(param);
    }
    FFunctionParams = static_cast<int32_t>(C.Pick(3));

    text += "global:\n";
    FInGlobal = true;
    text += Block(1, 0);
    FInGlobal = false;
    for (TVariable& v : FVisible) v.ReadOnly = true;
    text += "init:\n";
    text += Block(1, 0);
    text += "  z = " + Expression({kComplex}, 0) + "\n";
    text += "loop:\n";
    text += Block(1, 0);
    text += std::string("  z = ") + C.From({"sqr(z) + #pixel", "z * z + #pixel", "z^3 + #pixel", "z"}) + std::string("\n");
    if (C.OneIn(3)) text += "  z = " + Expression({kComplex}, 0) + "\n";
    text += "bailout:\n";
    text += "  " + (C.OneIn(3) ? Expression({kBool}, 0) : std::string("|z| <= 4")) + "\n";
    text += "default:\n";
    if (C.OneIn(4)) text += std::string("  precision = ") + C.From({"30", "0", "1", "16385", "100000", "-5"}) + "\n";
    for (const TVariable& param : FParams) {
      text += "  " + std::string(KindNames[param.Type.Kind]) + " param " + param.Name + "\n";
      text += "    default = " + Literal(param.Type.Kind) + "\n  endparam\n";
    }
    for (int32_t i = 1; i <= FFunctionParams; ++i)
      text += "  func fn" + std::to_string(i) + "\n    default = " + C.From(ComplexFunctions) + "()\n  endfunc\n";
    text += "}\n";
    return text + classes;
  }

private:
  // ---- classes

  std::string Class(int32_t index) {
    TClass declared;
    declared.Name = "C" + std::to_string(index);
    if (index > 0 && C.OneIn(2)) declared.Parent = static_cast<int32_t>(C.Pick(static_cast<uint32_t>(index)));
    FClasses.push_back(declared);
    TClass& own = FClasses.back();
    std::string text = "class " + own.Name;
    if (own.Parent >= 0) text += "(" + FClasses[own.Parent].Name + ")";
    text += " {\npublic:\n";
    // Fields are in scope of every method, with those of the parents.
    const size_t mark = FVisible.size();
    for (int32_t c = own.Parent; c >= 0; c = FClasses[c].Parent)
      for (const TVariable& field : FClasses[c].Fields) FVisible.push_back(field);
    const int32_t fieldCount = 1 + static_cast<int32_t>(C.Pick(4));
    for (int32_t i = 0; i < fieldCount; ++i) {
      TVariable field = NewVariable("f" + std::to_string(index) + "_" + std::to_string(i), true);
      text += "  " + Declaration(field) + "\n";
      FClasses[index].Fields.push_back(field);
      FVisible.push_back(field);
    }
    FInClass = index;
    if (C.Pick(3) != 0) {
      TFunction constructor;
      constructor.Name = FClasses[index].Name;
      constructor.HasResult = false;
      text += FunctionDefinition(constructor, 1);
      FClasses[index].HasConstructor = true;
      FClasses[index].ConstructorArguments = constructor.Arguments;
    }
    const int32_t methodCount = static_cast<int32_t>(C.Pick(4));
    for (int32_t i = 0; i < methodCount; ++i) {
      TFunction method;
      // A method of a parent's name overrides it (with its own argument list, which may not fit).
      method.Name = C.OneIn(4) && index > 0 ? "m0_0" : "m" + std::to_string(index) + "_" + std::to_string(i);
      method.Static = C.OneIn(5);
      method.Result = {static_cast<TKind>(C.Pick(PlainKindCount))};
      text += FunctionDefinition(method, 1);
    }
    FInClass = -1;
    FVisible.resize(mark);
    return text + "}\n";
  }

  // Defines a function or method at the given indent; its signature is chosen here, and it is added to
  // the functions in scope (or to the class in FInClass) before its body, so that it may call itself.
  std::string FunctionDefinition(TFunction& function, int32_t indent) {
    const std::string pad(2 * indent, ' ');
    const int32_t argumentCount = static_cast<int32_t>(C.Pick(4));
    std::vector<TVariable> arguments;
    for (int32_t i = 0; i < argumentCount; ++i) {
      TVariable argument;
      argument.Name = "a" + std::to_string(FNextName++);
      argument.Type = ScalarType();
      function.Arguments.push_back(argument.Type);
      arguments.push_back(argument);
    }
    std::string text = pad;
    if (function.Static) text += "static ";
    if (function.HasResult) text += TypeName(function.Result) + " ";
    text += "func " + function.Name + "(";
    for (size_t i = 0; i < arguments.size(); ++i)
      text += (i > 0 ? ", " : "") + TypeName(arguments[i].Type) + " " + arguments[i].Name;
    text += ")\n";
    if (FInClass >= 0) {
      if (function.Name != FClasses[FInClass].Name) FClasses[FInClass].Methods.push_back(function);
    } else {
      FFunctions.push_back(function);
    }
    // A function sees its arguments and locals, the fields of its class unless it is static, and the
    // variables of GLOBAL (read-only); now and then, what the checker refuses: everything visible where
    // it is declared.
    const std::vector<TVariable> outer = FVisible;
    if (function.Static) {
      FVisible.clear();
    } else if (FInClass < 0 && !C.OneIn(8)) {
      std::erase_if(FVisible, [](const TVariable& v) { return !v.Global; });
      for (TVariable& v : FVisible) v.ReadOnly = true;
    }
    FVisible.insert(FVisible.end(), arguments.begin(), arguments.end());
    const bool wasInFunction = FInFunction;
    FInFunction = true;
    FGlobalFunction = FInGlobal;
    text += Block(indent + 1, 1);
    if (function.HasResult) {
      // "return (" reads as a call of a function named return: a bracketed result goes through a local.
      const std::string result = Expression(function.Result, 1);
      if (result.front() == '(') {
        const std::string local = "r" + std::to_string(FNextName++);
        text += pad + "  " + TypeName(function.Result) + " " + local + " = " + result + "\n";
        text += pad + "  return " + local + "\n";
      } else {
        text += pad + "  return " + result + "\n";
      }
    }
    FGlobalFunction = false;
    FInFunction = wasInFunction;
    FVisible = outer;
    return text + pad + "endfunc\n";
  }

  // ---- statements

  std::string Block(int32_t indent, int32_t depth) {
    std::string text;
    const int32_t count = static_cast<int32_t>(C.Pick(depth == 0 ? 8 : 4));
    const size_t mark = FVisible.size();
    for (int32_t i = 0; i < count && FSize < MaxText; ++i) {
      const std::string statement = Statement(indent, depth);
      FSize += statement.size();
      text += statement;
    }
    // Declarations inside a block end with it.
    if (depth > 0) FVisible.resize(mark);
    return text;
  }

  std::string Statement(int32_t indent, int32_t depth) {
    const std::string pad(2 * indent, ' ');
    const bool nested = depth < MaxBlockDepth;
    switch (C.Pick(12)) {
      case 0: return pad + Assignment() + "\n";
      case 1:
      case 2: {
        TVariable variable = NewVariable("v" + std::to_string(FNextName++), false);
        variable.Global = FInGlobal && !FInFunction;
        std::string text = pad + Declaration(variable);
        if (variable.Dimensions == 0 && !variable.Dynamic && C.Pick(3) != 0)
          text += " = " + Expression(variable.Type, 0);
        FVisible.push_back(variable);
        text += "\n";
        if (variable.Dynamic && C.Pick(3) != 0) text += pad + "setlength(" + variable.Name + ", " + Length() + ")\n";
        return text;
      }
      case 3: {
        const TVariable* array = Find([](const TVariable& v) { return v.Dynamic && !v.ReadOnly; });
        if (array == nullptr) return pad + Assignment() + "\n";
        return pad + "setlength(" + Reference(*array) + ", " + Length() + ")\n";
      }
      case 4: {
        if (!nested) return pad + Assignment() + "\n";
        std::string text = Cat({pad, "if ", Expression({kBool}, 0), "\n", Block(indent + 1, depth + 1)});
        while (C.OneIn(3)) text += Cat({pad, "elseif ", Expression({kBool}, 0), "\n", Block(indent + 1, depth + 1)});
        if (C.OneIn(2)) text += pad + "else\n" + Block(indent + 1, depth + 1);
        return text + pad + "endif\n";
      }
      case 5: {
        if (!nested) return pad + Assignment() + "\n";
        // A counted loop; now and then one whose end only the stop flag brings.
        const std::string counter = "i" + std::to_string(FNextName++);
        std::string condition = counter + " < " + C.From({"3", "10", "0", "1000"});
        if (C.OneIn(6)) condition = "true";
        else if (C.OneIn(3)) condition += " && " + Expression({kBool}, 1);
        std::string text = pad + "int " + counter + " = 0\n" + pad + "while " + condition + "\n";
        text += pad + "  " + counter + " = " + counter + " + 1\n";
        FVisible.push_back({counter, {kInt}});
        return text + Block(indent + 1, depth + 1) + pad + "endwhile\n";
      }
      case 6: {
        if (!nested) return pad + Assignment() + "\n";
        const std::string counter = "i" + std::to_string(FNextName++);
        std::string text = pad + "int " + counter + " = 0\n" + pad + "repeat\n";
        text += pad + "  " + counter + " = " + counter + " + 1\n";
        FVisible.push_back({counter, {kInt}});
        text += Block(indent + 1, depth + 1);
        return Cat({text, pad, "until ", counter, " >= ", C.From({"2", "5", "1"}),
                    C.OneIn(3) ? " || " + Expression({kBool}, 1) : std::string(), "\n"});
      }
      case 7: {
        std::string text = pad + "print(" + Expression(ScalarType(), 1);
        while (C.OneIn(3)) text += ", " + Expression(ScalarType(), 1);
        return text + ")\n";
      }
      case 8: {
        // Functions are declared in sections, not inside other functions or blocks.
        if (FInFunction || depth > 0) return pad + Assignment() + "\n";
        TFunction function;
        function.Name = "g" + std::to_string(FNextName++);
        function.HasResult = C.Pick(4) != 0;
        function.Result = ScalarType();
        return FunctionDefinition(function, indent);
      }
      case 9: {
        // A call whose result is dropped.
        const std::string call = Call({kInt}, 1, true);
        return pad + (call.empty() ? Assignment() : call) + "\n";
      }
      case 10:
        if (C.OneIn(4)) return Cat({pad, C.From(Breakers), " ", Expression(ScalarType(), 1), "\n"});
        return pad + Assignment() + "\n";
      default: {
        // An element at an edge index, in reach of the index checks.
        const TVariable* array =
            Find([](const TVariable& v) { return (v.Dimensions > 0 || v.Dynamic) && !v.ReadOnly; });
        if (array == nullptr) return pad + Assignment() + "\n";
        return Cat({pad, Element(*array, true), " = ", Expression(array->Type, 0), "\n"});
      }
    }
  }

  std::string Assignment() {
    const TVariable* found = Find([](const TVariable& v) { return !v.ReadOnly; });
    // GLOBAL may not write z; elsewhere it is the commonest target.
    if (found == nullptr || (C.OneIn(4) && !FInGlobal)) {
      if (FInGlobal) return "print(" + Expression({kInt}, 1) + ")";
      return "z = " + Expression({kComplex}, 0);
    }
    const TVariable& target = *found;
    if (target.Dimensions > 0 || target.Dynamic) return Cat({Element(target, false), " = ", Expression(target.Type, 0)});
    if (target.Type.Kind == kObject && C.OneIn(2)) {
      // A field of the object: it may be null, which is the null-read path.
      const TClass& owner = FClasses[target.Type.Class];
      if (!owner.Fields.empty()) {
        const TVariable& field = owner.Fields[C.Pick(static_cast<uint32_t>(owner.Fields.size()))];
        if (field.Dimensions > 0 || field.Dynamic)
          return Cat({target.Name, ".", Element(field, false), " = ", Expression(field.Type, 0)});
        return target.Name + "." + field.Name + " = " + Expression(field.Type, 0);
      }
    }
    return target.Name + " = " + Expression(target.Type, 0);
  }

  // ---- declarations

  TType ScalarType() {
    if (!FClasses.empty() && C.OneIn(5))
      return {kObject, static_cast<int32_t>(C.Pick(static_cast<uint32_t>(FClasses.size())))};
    return {static_cast<TKind>(C.Pick(PlainKindCount))};
  }

  std::string TypeName(const TType& type) const {
    return type.Kind == kObject ? FClasses[type.Class].Name : KindNames[type.Kind];
  }

  TVariable NewVariable(const std::string& name, bool field) {
    TVariable variable;
    variable.Name = name;
    variable.Type = ScalarType();
    switch (C.Pick(4)) {
      case 1: {
        variable.Dimensions = 1 + static_cast<int32_t>(C.Pick(2));
        for (int32_t d = 0; d < variable.Dimensions; ++d)
          variable.Sizes[d] = static_cast<int32_t>(C.From({1, 2, 4, 10, 100}));
        // Now and then a large static array, or one past the storage rules.
        if (C.OneIn(8)) variable.Sizes[0] = C.From({1 << 16, 1 << 26, 0x7FFFFFFF, 0});
        break;
      }
      case 2: variable.Dynamic = true; break;
      default: break;
    }
    (void)field;
    return variable;
  }

  std::string Declaration(const TVariable& variable) const {
    std::string text = TypeName(variable.Type) + " " + variable.Name;
    if (variable.Dynamic) return text + "[]";
    if (variable.Dimensions == 1) return text + "[" + std::to_string(variable.Sizes[0]) + "]";
    if (variable.Dimensions == 2)
      return text + "[" + std::to_string(variable.Sizes[0]) + ", " + std::to_string(variable.Sizes[1]) + "]";
    return text;
  }

  std::string Length() { return C.OneIn(3) ? Expression({kInt}, 2) : std::string(C.From(Lengths)); }

  // ---- expressions

  template <class Match>
  const TVariable* Find(Match match) {
    std::vector<const TVariable*> found;
    for (const TVariable& v : FVisible)
      if (match(v)) found.push_back(&v);
    if (found.empty()) return nullptr;
    return found[C.Pick(static_cast<uint32_t>(found.size()))];
  }

  static bool Fits(const TType& wanted, const TType& have) {
    return wanted.Kind == have.Kind && (wanted.Kind != kObject || wanted.Class == have.Class);
  }

  std::string Reference(const TVariable& v) const { return v.Name; }

  // An index: mostly in range, often at an edge just outside it.
  std::string Index(int32_t size) {
    switch (C.Pick(6)) {
      case 0: return "0";
      case 1: return std::to_string(size > 0 ? size - 1 : 0);
      case 2: return std::to_string(size);
      case 3: return C.From({"-1", "2147483647", "-2147483647", "65536"});
      case 4: return Symbol(IntSymbols, GlobalIntSymbols);
      default: return Expression({kInt}, 2);
    }
  }

  std::string Element(const TVariable& v, bool edge) {
    const int32_t size = v.Dynamic ? 3 : v.Sizes[0];
    (void)edge;
    std::string text = v.Name + "[" + Index(size) + "]";
    if (v.Dimensions == 2) text.insert(text.size() - 1, ", " + Index(v.Sizes[1]));
    return text;
  }

  std::string Literal(TKind kind) {
    switch (kind) {
      case kInt: return C.From(IntEdges);
      case kFloat: return C.From(FloatEdges);
      case kComplex: return Cat({"(", C.From(FloatEdges), ", ", C.From(FloatEdges), ")"});
      case kBool: return C.OneIn(2) ? "true" : "false";
      default: return std::string("rgb(") + C.From(FloatEdges) + ", 0.5, 1)";
    }
  }

  // A variable, element or field of the type; empty when none is in scope.
  std::string Variable(const TType& type, int32_t depth) {
    const TVariable* v = Find([&](const TVariable& x) { return Fits(type, x.Type); });
    if (v == nullptr) return {};
    if (v->Dimensions > 0 || v->Dynamic) return Element(*v, false);
    (void)depth;
    return v->Name;
  }

  // A call of a function, method or function parameter giving the type; empty when there is none.
  std::string Call(const TType& type, int32_t depth, bool anyResult = false) {
    // A method of an array's element is named by its index once it is picked.
    struct TCandidate {
      std::string Name;
      const TFunction* Function;
      const TVariable* Array;
    };
    std::vector<TCandidate> candidates;
    for (const TFunction& f : FFunctions)
      if (anyResult || (f.HasResult && Fits(type, f.Result))) candidates.push_back({f.Name, &f, nullptr});
    if (FInClass >= 0)
      for (int32_t c = FInClass; c >= 0; c = FClasses[c].Parent)
        for (const TFunction& m : FClasses[c].Methods)
          if (anyResult || Fits(type, m.Result)) candidates.push_back({m.Name, &m, nullptr});
    for (const TVariable& v : FVisible) {
      if (v.Type.Kind != kObject) continue;
      const bool array = v.Dimensions > 0 || v.Dynamic;
      for (int32_t c = v.Type.Class; c >= 0; c = FClasses[c].Parent)
        for (const TFunction& m : FClasses[c].Methods)
          if ((anyResult || Fits(type, m.Result)) && !(array && m.Static))
            candidates.push_back({(m.Static ? FClasses[c].Name : array ? "" : v.Name) + "." + m.Name, &m, array ? &v : nullptr});
    }
    if (candidates.empty()) return {};
    const TCandidate& chosen = candidates[C.Pick(static_cast<uint32_t>(candidates.size()))];
    std::string text = (chosen.Array != nullptr ? Element(*chosen.Array, false) : std::string()) + chosen.Name + "(";
    for (size_t i = 0; i < chosen.Function->Arguments.size(); ++i)
      text += (i > 0 ? ", " : "") + Expression(chosen.Function->Arguments[i], depth + 1);
    return text + ")";
  }

  std::string NewObject(int32_t classIndex, int32_t depth) {
    // Any class derived from the one wanted will do.
    std::vector<int32_t> fitting;
    for (int32_t c = 0; c < static_cast<int32_t>(FClasses.size()); ++c)
      for (int32_t p = c; p >= 0; p = FClasses[p].Parent)
        if (p == classIndex) {
          fitting.push_back(c);
          break;
        }
    const TClass& chosen = FClasses[fitting[C.Pick(static_cast<uint32_t>(fitting.size()))]];
    const TClass* withConstructor = &chosen;
    while (!withConstructor->HasConstructor && withConstructor->Parent >= 0)
      withConstructor = &FClasses[withConstructor->Parent];
    // Past the depth bound the arguments are left out (a wrong count, when the constructor has some), so
    // that a constructor taking its own class ends.
    if (!withConstructor->HasConstructor || depth > MaxExpressionDepth + 2) return "new " + chosen.Name;
    std::string text = "new " + chosen.Name + "(";
    for (size_t i = 0; i < withConstructor->ConstructorArguments.size(); ++i)
      text += (i > 0 ? ", " : "") + Expression(withConstructor->ConstructorArguments[i], depth + 1);
    return text + ")";
  }

  // A predefined symbol that the section may read; now and then one it may not.
  template <size_t N>
  std::string Symbol(const char* const (&symbols)[N], uint32_t globalCount) {
    const bool global = (FInGlobal || FGlobalFunction) && !C.OneIn(16);
    return symbols[C.Pick(global ? globalCount : static_cast<uint32_t>(N))];
  }

  std::string Leaf(const TType& type, int32_t depth) {
    if (C.OneIn(2)) {
      const std::string variable = Variable(type, depth);
      if (!variable.empty()) return variable;
    }
    switch (type.Kind) {
      case kInt: return C.OneIn(3) ? Symbol(IntSymbols, GlobalIntSymbols) : Literal(kInt);
      case kFloat: return C.OneIn(4) ? Symbol(FloatSymbols, GlobalFloatSymbols) : Literal(kFloat);
      case kComplex: {
        if (C.OneIn(3)) return Symbol(ComplexSymbols, GlobalComplexSymbols);
        for (const TVariable& param : FParams)
          if (param.Type.Kind == kComplex && C.OneIn(2)) return "@" + param.Name;
        return Literal(kComplex);
      }
      case kObject: {
        const std::string variable = Variable(type, depth);
        if (!variable.empty() && C.Pick(3) != 0) return variable;
        return NewObject(type.Class, depth);
      }
      default: return Literal(type.Kind);
    }
  }

  std::string Expression(const TType& type, int32_t depth) {
    if (depth >= MaxExpressionDepth || FSize > MaxText) return Leaf(type, depth);
    const int32_t next = depth + 1;
    const auto sub = [&](TKind kind) { return Expression({kind}, next); };
    const auto binary = [&](TKind kind, const char* const* operators, size_t count) {
      return Cat({"(", sub(kind), " ", operators[C.Pick(static_cast<uint32_t>(count))], " ", sub(kind), ")"});
    };
    // Shared shapes first: a call, a parameter, a deliberate break of the rules.
    switch (C.Pick(14)) {
      case 1: {
        const std::string call = Call(type, depth);
        if (!call.empty()) return call;
        break;
      }
      case 2:
        if (C.OneIn(6)) return Expression({static_cast<TKind>(C.Pick(PlainKindCount))}, next);
        if (C.OneIn(16)) return Cat({C.From(Breakers), sub(type.Kind == kObject ? kInt : type.Kind)});
        break;
      case 3: {
        for (const TVariable& param : FParams)
          if (Fits(type, param.Type) && C.OneIn(2)) return "@" + param.Name;
        break;
      }
      case 4: {
        // A field read through an object, which may be null.
        const TVariable* object =
            Find([](const TVariable& v) { return v.Type.Kind == kObject && v.Dimensions == 0 && !v.Dynamic; });
        if (object == nullptr) break;
        for (int32_t c = object->Type.Class; c >= 0; c = FClasses[c].Parent)
          for (const TVariable& field : FClasses[c].Fields)
            if (Fits(type, field.Type) && C.OneIn(2))
              return object->Name + "." + (field.Dimensions > 0 || field.Dynamic ? Element(field, false) : field.Name);
        break;
      }
      default: break;
    }
    static const char* const Arithmetic[] = {"+", "-", "*", "/", "^"};
    switch (type.Kind) {
      case kInt:
        switch (C.Pick(4)) {
          case 1: {
            // "/" of two ints gives a float.
            static const char* const Ops[] = {"+", "-", "*", "%"};
            return binary(kInt, Ops, std::size(Ops));
          }
          case 2: return "-" + sub(kInt);
          case 3: {
            const TVariable* array = Find([](const TVariable& v) { return v.Dynamic; });
            if (array != nullptr) return "length(" + array->Name + ")";
            break;
          }
          default: break;
        }
        break;
      case kFloat:
        switch (C.Pick(8)) {
          case 1: return binary(kFloat, Arithmetic, std::size(Arithmetic));
          case 2: return Cat({C.From({"real(", "imag(", "cabs(", "atan2("}), sub(kComplex), ")"});
          case 3: return "|" + sub(kComplex) + "|";
          case 4: return Cat({C.From(RealFunctions), "(", sub(kFloat), ")"});
          case 7: return Cat({C.From({"round(", "trunc(", "floor(", "ceil("}), sub(kFloat), ")"});
          case 5: return Cat({C.From({"red(", "green(", "alpha(", "hue(", "lum("}), sub(kColor), ")"});
          case 6: return Cat({"(", sub(kInt), " ", C.From({"+", "/", "*"}), " ", sub(kFloat), ")"});
          default: break;
        }
        break;
      case kComplex:
        switch (C.Pick(6)) {
          case 1: return binary(kComplex, Arithmetic, std::size(Arithmetic));
          case 2: return Cat({C.From(ComplexFunctions), "(", sub(kComplex), ")"});
          case 3: return Cat({"(", sub(kFloat), " + flip(", sub(kFloat), "))"});
          case 4:
            if (FFunctionParams > 0)
              return Cat({"fn", std::to_string(1 + C.Pick(static_cast<uint32_t>(FFunctionParams))), "(", sub(kComplex), ")"});
            break;
          case 5: return "-" + sub(kComplex);
          default: break;
        }
        break;
      case kBool:
        switch (C.Pick(7)) {
          case 1: {
            static const char* const Ops[] = {"<", "<=", ">", ">=", "==", "!="};
            return binary(C.OneIn(2) ? kInt : kFloat, Ops, std::size(Ops));
          }
          case 2: {
            static const char* const Ops[] = {"&&", "||", "==", "!="};
            return binary(kBool, Ops, std::size(Ops));
          }
          case 3: return "!" + sub(kBool);
          case 4: return Cat({C.From({"isnan(", "isinf("}), sub(kFloat), ")"});
          case 5: return Cat({"(", sub(kComplex), " ", C.From({"==", "!="}), " ", sub(kComplex), ")"});
          case 6:
            if (!FClasses.empty()) {
              const TType object{kObject, static_cast<int32_t>(C.Pick(static_cast<uint32_t>(FClasses.size())))};
              return Cat({"(", Expression(object, next), " ", C.From({"==", "!="}), " ", Expression(object, next), ")"});
            }
            break;
          default: break;
        }
        break;
      case kColor:
        switch (C.Pick(6)) {
          case 1: return Cat({"rgb(", sub(kFloat), ", ", sub(kFloat), ", ", sub(kFloat), ")"});
          case 2: return Cat({"hsla(", sub(kFloat), ", ", sub(kFloat), ", ", sub(kFloat), ", ", sub(kFloat), ")"});
          case 3: return Cat({C.From({"blend(", "compose("}), sub(kColor), ", ", sub(kColor), ", ", sub(kFloat), ")"});
          case 4: return Cat({C.From(MergeFunctions), "(", sub(kColor), ", ", sub(kColor), ")"});
          case 5:
            return Cat({"gradient(", sub(kFloat), ")"});
          default: break;
        }
        break;
      case kObject:
        if (C.OneIn(3)) {
          // A cast to the class, of an object of any class: null when it does not fit.
          const TType any{kObject, static_cast<int32_t>(C.Pick(static_cast<uint32_t>(FClasses.size())))};
          return FClasses[type.Class].Name + "(" + Expression(any, next) + ")";
        }
        break;
      default: break;
    }
    return Leaf(type, depth);
  }

  TChoices& C;
  std::vector<TClass> FClasses;
  std::vector<TFunction> FFunctions;
  std::vector<TVariable> FVisible;
  std::vector<TVariable> FParams;
  int32_t FFunctionParams = 0;
  int32_t FInClass = -1;
  bool FInFunction = false;
  bool FInGlobal = false;
  bool FGlobalFunction = false;  // a function declared in GLOBAL reads only what GLOBAL may
  int32_t FNextName = 0;
  size_t FSize = 0;
};

// ---- compiling and running

class TQuietListener final : public TOwnedParserListener {
public:
  void ResolveFileName(std::string&) override {}
  void ReportWarning(int32_t, int32_t, int32_t, const std::string&) override {}
};

// The limits of a run, small so that every input is cheap: storage is made and cleared whole, and a
// loop that does not end runs until the stop. Past either limit the code is the same at any size.
constexpr int64_t StorageCap = int64_t{1} << 20;
// The cap counts an arbitrary-precision array by its number references only, not by the numbers
// behind them (some ten times as much memory, and slow to make under the sanitizer): a lower cap there.
constexpr int64_t HugeStorageCap = int64_t{64} << 10;
constexpr auto PixelTime = std::chrono::milliseconds(3);
constexpr int32_t MaxIter = 20;
const char MessageSource = 0;
// ZV_FUZZ_PRINT set: each formula and what became of it go to standard error, to read what the
// generator makes and to minimise a finding.
const bool Print = std::getenv("ZV_FUZZ_PRINT") != nullptr;

void Report(const char* stage, const std::string& text) {
  if (Print) std::fprintf(stderr, "%s: %s\n", stage, text.c_str());
}

// Raises the stop flag of the context it watches once its deadline passes.
class TWatchdog {
public:
  TWatchdog() {
    pthread_t thread;
    pthread_create(&thread, nullptr, &Loop, this);
    pthread_detach(thread);
  }
  void Arm(TRunTimeContext* context) {
    std::lock_guard<std::mutex> lock(FLock);
    context->Common.Stop.store(0, std::memory_order_relaxed);
    FContext = context;
    FDeadline = std::chrono::steady_clock::now() + PixelTime;
    FChanged.notify_all();
  }
  void Disarm() {
    std::lock_guard<std::mutex> lock(FLock);
    FContext = nullptr;
  }

private:
  static void* Loop(void* data) {
    auto& self = *static_cast<TWatchdog*>(data);
    std::unique_lock<std::mutex> lock(self.FLock);
    for (;;) {
      if (self.FContext == nullptr) {
        self.FChanged.wait(lock);
        continue;
      }
      if (self.FChanged.wait_until(lock, self.FDeadline) == std::cv_status::timeout && self.FContext != nullptr &&
          std::chrono::steady_clock::now() >= self.FDeadline)
        self.FContext->Common.Stop.store(1, std::memory_order_relaxed);
    }
  }

  std::mutex FLock;
  std::condition_variable FChanged;
  TRunTimeContext* FContext = nullptr;  // guarded by FLock
  std::chrono::steady_clock::time_point FDeadline;
};

TWatchdog& Watchdog() {
  // Never destroyed: its thread waits on it until the process ends.
  static TWatchdog& watchdog = *new TWatchdog;
  return watchdog;
}

struct TPrecision {
  uint8_t FloatType;
  int32_t Digits;
};

// A run that ended through one of the outcomes a calculation turns into a message.
template <class F>
void RunExpected(TRunTimeContext* context, F run) {
  Watchdog().Arm(context);
  try {
    run();
  } catch (const EStackOverflow&) {
    Report("run", "stack overflow");
  } catch (const EOutOfMemory&) {
    Report("run", "out of memory");
  }
  Watchdog().Disarm();
  if (context->Common.Stop.load(std::memory_order_relaxed) != 0) Report("run", "stopped");
}

void SetPixel(TRunTimeContext& context, int32_t pixel) {
  static const long double Pixels[][2] = {{0.25L, 0.5L}, {-1.5L, 0.0L}, {2.0L, -2.0L}};
  const long double re = Pixels[pixel][0], im = Pixels[pixel][1];
  switch (context.FloatType) {
    case ftArbitrary:
      context.Vars.Huge.Pixel[0]->SetExtended(re);
      context.Vars.Huge.Pixel[1]->SetExtended(im);
      context.Vars.Huge.Z[0]->SetZero();
      context.Vars.Huge.Z[1]->SetZero();
      break;
    case ftExtended:
      context.Vars.Extended.Pixel[0] = re;
      context.Vars.Extended.Pixel[1] = im;
      context.Vars.Extended.Z[0] = context.Vars.Extended.Z[1] = 0;
      break;
    default:
      context.Vars.Double.Pixel[0] = static_cast<double>(re);
      context.Vars.Double.Pixel[1] = static_cast<double>(im);
      context.Vars.Double.Z[0] = context.Vars.Double.Z[1] = 0;
      break;
  }
  context.Common.NumIter = 0;
  context.Common.PixelX = pixel;
  context.Common.PixelY = pixel;
}

// Generates the code of the compiled entry at one precision and runs GLOBAL and then a few pixels.
void CompileAndRun(ICompilerFrontEnd& frontEnd, const TPrecision& precision) {
  TFloatConfiguration floats;
  floats.SetFloatType(precision.FloatType);
  if (precision.FloatType == ftArbitrary) floats.SetPrecision(precision.Digits);
  TFormulaConstants constants;
  constants.SetMaxIter(MaxIter);
  TAnimationContainer container(DummyAnimationController());
  TParamList params(&container);
  params.CreateParams(frontEnd.GetParams());
  TLinkContext link(&floats, 0, &constants);
  TCompilerBackEnd backEnd(link, nullptr);
  try {
    backEnd.Generate(&frontEnd, &params);
  } catch (const ECompileError& error) {
    Report("generate", error.what());
    return;
  } catch (const EOutOfMemory&) {
    return;
  }
  TExecutableCodeAssembler code(floats);
  TIterationSections sections;
  sections.Init = backEnd.FindRoutine("INIT");
  sections.Loop = backEnd.FindRoutine("LOOP");
  sections.Bailout = backEnd.FindRoutine("BAILOUT");
  sections.DataOffset = ctx::FormulaData;
  sections.ColoringCalls = false;
  const bool hasCode = AssembleIterationCode(code, sections);

  TRunTimeContext* context = CreateRunTimeContext(floats);
  context->StorageLimit = precision.FloatType == ftArbitrary ? HugeStorageCap : StorageCap;
  context->Common.MaxIter = MaxIter;
  std::vector<std::unique_ptr<THugeFloatMath>> numbers;
  if (precision.FloatType == ftArbitrary) {
    THugeFractalVars& vars = context->Vars.Huge;
    for (THugeFloatMath** field : {&vars.Z[0], &vars.Z[1], &vars.SavedPoint[0], &vars.SavedPoint[1], &vars.Pixel[0],
                                   &vars.Pixel[1], &vars.ScreenPixel[0], &vars.ScreenPixel[1], &vars.Random[0],
                                   &vars.Random[1], &vars.Index}) {
      numbers.push_back(std::make_unique<THugeFloatMath>(context->Common.HugeProcessor->Digits()));
      *field = numbers.back().get();
    }
  }
  // The data block counts against the cap, as a calculation's does; no code runs without it.
  const int64_t size = std::max(backEnd.Globals().StorageSize(), 16);
  void* block = nullptr;
  void* allocation = nullptr;
  if (size <= context->StorageLimit - context->StorageUsed) {
    allocation = AllocAlignedZeroed(static_cast<size_t>(size), block);
    context->StorageUsed += size;
    backEnd.Globals().InitializeStorage(block, const_cast<char*>(&MessageSource), context);
    context->Common.FormulaData = block;

    if (TRoutineAssembler* global = backEnd.FindRoutine("GLOBAL"); global != nullptr && global->Size() > 0) {
      TExecutableCodeAssembler globalCode(floats);
      globalCode.EmitEntry();
      globalCode.EmitFrameEnter(ctx::FormulaData);
      globalCode.AppendRoutine(*global);
      globalCode.EmitFrameLeave();
      globalCode.EmitExit();
      RunExpected(context, [&] { RunCompiledCode(globalCode.CodeAddress(), context); });
    }
    if (hasCode)
      for (int32_t pixel = 0; pixel < 3; ++pixel) {
        SetPixel(*context, pixel);
        RunExpected(context, [&] { RunCompiledCode(code.CodeAddress(), context); });
      }
    backEnd.Globals().FinalizeStorage(block, context);
    std::free(allocation);
  }
  numbers.clear();
  FreeRunTimeContext(context);
}

void CompileAndRunAll(const std::string& text, const std::vector<TPrecision>& precisions) {
  ErrorManager().SetSource(&MessageSource, "fuzz");
  ErrorManager().ClearFor(&MessageSource);
  GetImageClass();
  auto configuration = CreateFormulaConfiguration();
  auto reader = TEntryReader::CreateFromText(text, true);
  if (reader == nullptr || reader->Count() == 0) return;
  TQuietListener listener;
  std::shared_ptr<ICompilerFrontEnd> frontEnd = CreateFrontEnd(configuration.get(), nullptr);
  try {
    frontEnd->Compile(*reader, 0, &listener);
  } catch (const ECompileError& error) {
    Report("compile", std::to_string(error.Position().Line) + ": " + error.what());
    return;
  }
  for (const TPrecision& precision : precisions) {
    CompileAndRun(*frontEnd, precision);
    if (Print)
      for (int32_t i = 0; i < ErrorManager().Count(); ++i) Report("message", ErrorManager().GetMessage(i).Text);
    ErrorManager().ClearFor(&MessageSource);
  }
  ErrorManager().ClearFor(&MessageSource);
}

}  // namespace

// The formula text an input makes; the first byte chooses the code options, the rest the formula.
std::string CompiledFormulaText(const uint8_t* data, size_t size) {
  TChoices choices(data, size);
  return TGenerator(choices).Formula();
}

}  // namespace zv::fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace zv;
  if (size < 1) return 0;
  // Byte 0: SSE2 code or x87 code for double, the digits of arbitrary precision, and the precision the
  // formula is compiled at: one of the three, or all of them in turn (a compile costs most of an input).
  const bool sse2 = (data[0] & 1) != 0;
  const int32_t digits = (data[0] >> 1) % 4 == 0 ? 2 : 10 + 20 * ((data[0] >> 1) % 4);
  SetSSE2CodeGeneration(sse2);
  std::string text = fuzz::CompiledFormulaText(data + 1, size - 1);
  // ZV_FUZZ_FORMULA names a file whose text replaces the generated one: a finding is minimised by hand
  // there, with the options of the input's first byte.
  if (const char* file = std::getenv("ZV_FUZZ_FORMULA"); file != nullptr) {
    std::ifstream stream(file, std::ios::binary);
    text.assign(std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>());
  }
  fuzz::Report("formula", "\n" + text);
  const std::vector<fuzz::TPrecision> all = {{ftDouble, 0}, {ftExtended, 0}, {ftArbitrary, digits}};
  const uint32_t choice = (data[0] >> 3) % 4;
  const std::vector<fuzz::TPrecision> precisions = choice == 3 ? all : std::vector<fuzz::TPrecision>{all[choice]};
  // The stack of a calculation thread: the stack limit and the overflow test see what they see there.
  static fuzz::TFuzzWorker& worker = *new fuzz::TFuzzWorker(8 << 20);
  worker.Run([&] { fuzz::CompileAndRunAll(text, precisions); });
  return 0;
}
