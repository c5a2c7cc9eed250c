#include "compiler/CompChecker.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "compiler/CompCheckerHost.h"
#include "compiler/CompFrontEnd.h"
#include "compiler/CompLanguage.h"
#include "compiler/CompLiterals.h"
#include "compiler/CompObjects.h"
#include "compiler/CompParameters.h"
#include "foundation/entries/CompEntries.h"
#include "foundation/entries/CompPersistent.h"
#include "tests/compiler/ErrorCaseNames.h"
#include "tests/support/FormulaFolderHooks.h"
#include "tests/support/TestSupport.h"

namespace zv {
namespace {

// ---- rule tables

TEST(CheckerRules, CommonTypeRanksObjectComplexFloatIntBool) {
  struct TCase {
    TVariableType A, B, Expected;
  };
  // The pair of strings has no numeric type in common and falls back to bool, while a color beside
  // a float yields float. That result alone doesn't make such an expression legal: the statement
  // cases below refuse 1 + c for a color c.
  const TCase cases[] = {
      {tyBool, tyBool, tyBool},         {tyBool, tyInt, tyInt},         {tyInt, tyFloat, tyFloat},
      {tyFloat, tyComplex, tyComplex},  {tyComplex, tyObject, tyObject}, {tyBool, tyComplex, tyComplex},
      {tyColor, tyFloat, tyFloat},      {tyString, tyString, tyBool},    {tyInt, tyInt, tyInt},
  };
  for (const TCase& c : cases) {
    // Both orders are checked because the common type must not depend on which operand stands on
    // the left; the streamed numbers tell which order failed.
    EXPECT_EQ(CommonType(c.A, c.B), c.Expected) << int(c.A) << "," << int(c.B);
    EXPECT_EQ(CommonType(c.B, c.A), c.Expected) << int(c.B) << "," << int(c.A);
  }
}

TEST(CheckerRules, TypeNamesAndTheTypeErrorDetail) {
  EXPECT_EQ(CheckerTypeName(tyComplex), "complex");
  EXPECT_EQ(CheckerTypeName(tyArray), "array");
  EXPECT_EQ(CheckerTypeName(tyString), "string");
  EXPECT_EQ(CheckerTypeName(tyColor), "color");
  // The optional second argument supplies the class name for object and class types. Without it an
  // object is plain "object", and types that no value can be described by share the text "no
  // type".
  EXPECT_EQ(CheckerTypeName(tyObject, "Shape"), "object Shape");
  EXPECT_EQ(CheckerTypeName(tyClass, "Shape"), "class Shape");
  EXPECT_EQ(CheckerTypeName(tyObject), "object");
  EXPECT_EQ(CheckerTypeName(tyUnknown), "no type");
  EXPECT_EQ(CheckerTypeName(tyFunction), "no type");
  // The expected type comes first and the found one second; swapping the arguments would reverse
  // the meaning of the message while still compiling.
  EXPECT_EQ(TypeErrorDetail("int", "float"), "expected 'int', found 'float'");
}

// ---- through the front end

struct TWarningAt {
  TCompileWarning Code;
  TSourcePosition Position;
};

// Records warnings in the order in which they are reported, so that a test can compare the whole
// list as one string. A missing, additional or reordered warning then changes the text and fails
// the comparison.
class TWarningCollector final : public TOwnedParserListener {
public:
  // Leaves the name as it was passed in.
  void ResolveFileName(std::string&) override {}
  // The message text is dropped, since the warning tests compare code and position alone.
  void ReportWarning(int32_t code, int32_t line, int32_t column, const std::string&) override {
    Warnings.push_back({static_cast<TCompileWarning>(code), TSourcePosition{line, column}});
  }
  std::vector<TWarningAt> Warnings;

  // "CODE@LINE:COL" of every warning in order, lines less the offset; "none" when there is none.
  std::string Text(int32_t lineOffset = 0) const {
    std::string text;
    for (const TWarningAt& w : Warnings)
      text += (text.empty() ? "" : " ") + CompileWarningName(w.Code) + "@" + std::to_string(w.Position.Line - lineOffset) +
              ":" + std::to_string(w.Position.Column);
    return text.empty() ? "none" : text;
  }
};

// Holds a finished compile together with all that it used. The front end is created from a raw
// pointer to the configuration, so the configuration has to live as long as the front end; members
// are destroyed in reverse order of declaration, which releases this reference to the front end
// before the reader and the configuration go.
struct TChecked {
  std::unique_ptr<TCompilerConfiguration> Configuration;
  std::unique_ptr<TEntryReader> Reader;
  std::shared_ptr<ICompilerFrontEnd> FrontEnd;
  TWarningCollector Listener;
  // Stays ceNone when the compile succeeds; Message and ErrorPosition carry meaning only when it
  // differs.
  TCompileError Error = ceNone;
  std::string Message;
  TSourcePosition ErrorPosition;
};

// Lines count from the entry's header line (0), so the body's first line is 1.
std::unique_ptr<TChecked> CheckBody(const std::string& body,
                                    std::unique_ptr<TCompilerConfiguration> configuration = CreateFormulaConfiguration()) {
  auto result = std::make_unique<TChecked>();
  result->Configuration = std::move(configuration);
  result->Reader = TEntryReader::CreateFromText("Test {\n" + body + "\n}\n", true);
  result->FrontEnd = CreateFrontEnd(result->Configuration.get(), nullptr);
  // A compile error is an ordinary outcome here and is stored for the caller. Any other exception
  // passes through and fails the test, so it can't be mistaken for an expected diagnosis.
  try {
    result->FrontEnd->Compile(*result->Reader, 0, &result->Listener);
  } catch (const ECompileError& error) {
    result->Error = error.Code();
    result->Message = error.Message();
    result->ErrorPosition = error.Position();
  }
  return result;
}

std::string ErrorText(const TChecked& checked) {
  if (checked.Error == ceNone) return "none";
  return CompileErrorName(checked.Error) + "@" + std::to_string(checked.ErrorPosition.Line) + ":" +
         std::to_string(checked.ErrorPosition.Column);
}

// The type of the value assigned by the first statement of the loop section.
TVariableType AssignedValueType(const TChecked& checked) {
  for (auto* node = checked.FrontEnd->GetExpressions()->Head(); node; node = node->Next.get()) {
    auto* binary = dynamic_cast<TBinaryOperatorExpression*>(node->Expression.get());
    if (binary && binary->Operator == boAssign && binary->Position().Line > 0) {
      // Reading the type of the right side directly would give the target's type whenever a
      // conversion had been inserted. The test on the code is a range test and depends on the
      // conversion codes from ToInt to ToComplex being adjacent in the enumeration. One level is
      // removed, so conversions of the operands inside an expression don't matter.
      const TExpression* value = binary->Right.get();
      // Look through an implicit conversion to what it converts.
      if (auto* call = dynamic_cast<const TBuiltInFunctionExpression*>(value);
          call && call->Code >= TBuiltInCode::ToInt && call->Code <= TBuiltInCode::ToComplex)
        value = call->Item(0);
      return value->GetReturnType();
    }
  }
  // Reached when no assignment qualifies; no table expects tyUnknown, so the comparison in the
  // calling test fails.
  return tyUnknown;
}

// One source that must be refused. Line counts from the entry's header and Column from 0, as
// CheckBody's positions do.
struct TErrorCase {
  const char* Body;
  TCompileError Code;
  int Line;
  int Column;
};

class CheckerErrorTest : public testing::TestWithParam<TErrorCase> {};

// Compares code and position as one string, so the right error at the wrong place fails as well. A
// body that compiles gives "none", which matches no case.
TEST_P(CheckerErrorTest, ReportsTheCodeAtItsPosition) {
  const auto checked = CheckBody(GetParam().Body);
  EXPECT_EQ(ErrorText(*checked), CompileErrorName(GetParam().Code) + "@" + std::to_string(GetParam().Line) + ":" +
                                     std::to_string(GetParam().Column))
      << GetParam().Body << "\n" << checked->Message;
}

INSTANTIATE_TEST_SUITE_P(
    Statements, CheckerErrorTest,
    testing::Values(
        TErrorCase{"init:\nint x = 7 / 2", ceTypeError, 2, 10},
        TErrorCase{"loop:\nz = z^2\nbailout:\n|z| < 4\n|z| > 0", ceLabelExpected, 5, 4},
        TErrorCase{"loop:\nif true\nelse\nelse\nendif", ceElseAfterElse, 4, 0},
        TErrorCase{"loop:\nif true\nendwhile", ceEndIfExpected, 3, 0},
        TErrorCase{"loop:\nuntil true", ceUntilMisplaced, 2, 0},
        TErrorCase{"loop:\nelseif true", ceElseIfMisplaced, 2, 0},
        TErrorCase{"loop:\nelse", ceElseMisplaced, 2, 0},
        TErrorCase{"loop:\nendif", ceEndIfMisplaced, 2, 0},
        TErrorCase{"loop:\nendwhile", ceEndWhileMisplaced, 2, 0},
        TErrorCase{"loop:\nwhile true\nendif", ceEndWhileExpected, 3, 0},
        TErrorCase{"loop:\nrepeat\nendif", ceUntilExpected, 3, 0},
        TErrorCase{"loop:\nwhile true\nuntil false", ceEndWhileExpected, 3, 0},
        TErrorCase{"loop:\nif true\nrepeat\nuntil true", ceEndIfExpected, 5, 0},
        TErrorCase{"init:\nif true\nloop:\nendif", ceEndIfExpected, 3, 0},
        TErrorCase{"global:\nfloat func f()\nendfunc", ceReturnExprExpected, 3, 0},
        TErrorCase{"global:\nfunc f()\nreturn 1\nendfunc", ceReturnExprMisplaced, 3, 7},
        TErrorCase{"global:\nfloat func f()\nreturn\nendfunc", ceReturnExprExpected, 3, 0},
        TErrorCase{"init:\nx = 1\nloop:\nfunc f()\ny = x\nendfunc", ceMemberNotAccessible, 5, 4},
        TErrorCase{"global:\nfunc f()\ny = w + 1\nendfunc", ceVariableNotDeclared, 3, 4},
        TErrorCase{"loop:\nz = sin(z, z)", ceInvalidArguments, 2, 4},
        TErrorCase{"loop:\nz = nosuch(z)", ceInvalidFunction, 2, 4},
        TErrorCase{"global:\n@p = 1", ceGlobalWriteToParameter, 2, 0},
        TErrorCase{"init:\nfunc f()\n@p = 1\nendfunc", ceFuncWriteToParameter, 3, 0},
        TErrorCase{"init:\n#pixel = 1", ceWritePredefined, 2, 0},
        TErrorCase{"init:\nz = #lastsqr", ceReadPredefined, 2, 4},
        TErrorCase{"global:\nint n = 2\ninit:\nn = 3", ceLocalWriteToGlobal, 4, 0},
        TErrorCase{"init:\nfloat x = 1\nfloat x", ceVariableAlreadyDeclared, 3, 6},
        TErrorCase{"init:\nfloat a[x]", ceConstantExpected, 2, 8},
        TErrorCase{"init:\nfloat a[2]\nz = a[1, 1]", ceInvalidArrayReference, 3, 4},
        TErrorCase{"init:\nfloat a[2]\nz = length(a)", ceDynArrayExpected, 3, 11},
        TErrorCase{"init:\ncolor c = rgb(1, 0, 0)\nfloat x = 1 + c", ceTypeError, 3, 14},
        TErrorCase{"init:\nbool b = true\nz = -b", ceTypeError, 3, 5},
        TErrorCase{"init:\nbool b = true < false", ceTypeError, 2, 9},
        TErrorCase{"init:\n1 = z", ceCannotAssign, 2, 0},
        TErrorCase{"init:\nfunc f()\nx = this\nendfunc", ceKeywordMisplaced, 3, 4},
        TErrorCase{"init:\nz = @p == \"a\"", ceEnumParamExpected, 2, 10},
        TErrorCase{"init:\nbool b = @mode == \"three\"\ndefault:\nint param mode\n enum = \"one\" \"two\"\nendparam",
                   ceInvalidEnumValue, 2, 18},
        TErrorCase{"default:\nfloat param size\n default = @other\nendparam", ceParameterNotAllowed, 3, 11},
        TErrorCase{"init:\nfunc f(float & a)\nendfunc\nf(1)", ceCannotAssign, 4, 2},
        TErrorCase{"init:\nfunc f(float & a)\nendfunc\nf(q)", ceVariableNotDeclared, 4, 2},
        TErrorCase{"init:\nfunc f(float & a)\nendfunc\nint i = 1\nf(i)", ceTypeError, 5, 2},
        TErrorCase{"global:\nfunc g()\nendfunc\ninit:\ng()", ceLocalCallToGlobal, 5, 0},
        TErrorCase{"global:\nfunc f(const float a)\na = 1\nendfunc", ceCannotAssign, 3, 0}),
    test::ErrorCaseNames());

// The table above compares code and position but not wording. Division yields float even for two
// ints, so 7 / 2 doesn't fit an int and the message has to say so.
TEST(Checker, SevenHalvesIntoAnIntNamesIntExpectedAndFloatFound) {
  const auto checked = CheckBody("init:\nint x = 7 / 2");
  EXPECT_EQ(checked->Error, ceTypeError);
  EXPECT_NE(checked->Message.find("expected 'int', found 'float'"), std::string::npos) << checked->Message;
}

// Narrowing is an error and never a silent truncation: 1.5 doesn't become 1, and a complex
// constant doesn't lose its imaginary part. Color and string stand apart from the numbers, and
// color is refused in both directions.
TEST(Checker, ConversionRefusalsNameBothTypes) {
  struct TCase {
    const char* Body;
    const char* Detail;
  };
  const TCase cases[] = {
      {"init:\nint i = 1.5", "expected 'int', found 'float'"},
      {"init:\nfloat f = (1, 2)", "expected 'float', found 'complex'"},
      {"init:\ncolor c = 1", "expected 'color', found 'int'"},
      {"init:\nint i = rgb(1, 1, 1)", "expected 'int', found 'color'"},
      {"init:\nfloat f = \"text\"", "expected 'float', found 'string'"},
  };
  for (const TCase& c : cases) {
    const auto checked = CheckBody(c.Body);
    EXPECT_EQ(checked->Error, ceTypeError) << c.Body;
    // Searches for a substring, so the text around the two type names may change freely.
    EXPECT_NE(checked->Message.find(c.Detail), std::string::npos) << c.Body << ": " << checked->Message;
  }
}

// One source that must compile, with the full list of warnings it gives.
struct TWarningCase {
  const char* Body;
  const char* Expected;  // warnings in order, "none" when none
};

class CheckerWarningTest : public testing::TestWithParam<TWarningCase> {};

TEST_P(CheckerWarningTest, WarnsExactlyAtThesePositions) {
  const auto checked = CheckBody(GetParam().Body);
  // Stops at once on an error, because the list of an interrupted compile may be incomplete and
  // its comparison would hide the real cause.
  ASSERT_EQ(checked->Error, ceNone) << GetParam().Body << "\n" << checked->Message;
  EXPECT_EQ(checked->Listener.Text(), GetParam().Expected) << GetParam().Body;
}

// The order within a statement matters. In bool b = true + true, both operands become int (columns
// 9 and 16), then the sum becomes bool again (column 14), and reading b into z adds a fourth
// warning on the next line. Initialisation is followed through branches: a variable set in both
// arms of an if counts as initialised, one set in a single arm is reported where it is read.
// Widening an int to complex gives no warning.
INSTANTIATE_TEST_SUITE_P(
    Warnings, CheckerWarningTest,
    testing::Values(
        // An undeclared name that is first written is declared complex without warning.
        TWarningCase{"init:\nv = 1, v = v * 2.5\nloop:\nz = v", "none"},
        TWarningCase{"loop:\nz = w", "cwUndeclaredVariable@2:4"},
        // In a fractal formula an undeclared z is the predefined symbol.
        TWarningCase{"loop:\nz = z * z", "none"},
        TWarningCase{"loop:\nif z\nendif", "cwConvertToBool@2:3"},
        TWarningCase{"loop:\nbool b = z < z\nz = b", "cwComplexCompare@2:11 cwBoolConversion@3:4"},
        TWarningCase{"init:\n@p = 1\nz = @p", "cwWriteToParameter@2:0"},
        TWarningCase{"init:\nint i = true + true\nz = i", "cwBoolConversion@2:8 cwBoolConversion@2:15"},
        TWarningCase{"init:\nbool b = true + true\nz = b",
                     "cwBoolConversion@2:9 cwBoolConversion@2:16 cwConvertToBool@2:14 cwBoolConversion@3:4"},
        TWarningCase{"init:\nfloat x\nz = x", "cwUninitializedVariable@3:4"},
        TWarningCase{"init:\nfloat x\nx = 1", "cwVariableNeverRead@2:6"},
        TWarningCase{"init:\nfloat x", "cwVariableNeverUsed@2:6"},
        TWarningCase{"init:\nz + 1", "cwResultIgnored@2:2"},
        TWarningCase{"init:\nfloat x\nif true\nx = 1\nelse\nx = 2\nendif\nz = x", "none"},
        TWarningCase{"init:\nfloat x\nif true\nx = 1\nendif\nz = x", "cwUninitializedVariable@6:4"},
        TWarningCase{"init:\nfloat func twice(float a)\nreturn 2 * a\nendfunc\nz = twice(3)", "none"},
        TWarningCase{"global:\nfunc f()\nfloat u\nendfunc", "cwVariableNeverUsed@3:6"},
        TWarningCase{"init:\nint i = 1\nz = i % 2 + i ^ 2", "none"},
        TWarningCase{"init:\nprint(\"x=\", z, rgb(1, 1, 1))", "none"},
        TWarningCase{"init:\nbool b = @mode == \"two\"\nz = b\ndefault:\nint param mode\n enum = \"one\" \"two\"\nendparam",
                     "cwBoolConversion@3:4"}),
    test::CaseNames([](const TWarningCase& c) { return test::IdentifierFrom(std::string(c.Expected) + " " + c.Body); }));

// The same call gets a different type from the variable it initialises. Since AssignedValueType
// looks beneath conversions, tyComplex proves that sqrt itself was made complex; a float sqrt
// converted afterwards would report tyFloat.
TEST(Checker, SqrtFollowsWhatTheTargetExpects) {
  // The object returned by CheckBody is a temporary that lives until the end of the full
  // expression, long enough for its expression list to be read.
  EXPECT_EQ(AssignedValueType(*CheckBody("init:\ncomplex c = sqrt(-1)\nz = c")), tyComplex);
  EXPECT_EQ(AssignedValueType(*CheckBody("init:\nfloat f = sqrt(-1)\nz = f")), tyFloat);
}

// Pins the type an expression has by itself. Division and power give float even for ints, while %
// keeps int for ints and turns to float when one side is float. Arithmetic on bools gives int, and
// conj gives complex even for an int argument.
TEST(Checker, ResultTypesOfOperatorsAndFunctions) {
  struct TCase {
    const char* Expression;
    // Type given to r in the generated declaration. It has to accept the expression, or the
    // compile fails before a type can be read. If 2 ^ 2 became int, the declaration would still
    // compile but the conversion would be looked through and tyInt reported.
    const char* Declared;
    TVariableType Expected;
  };
  const TCase cases[] = {
      {"7 / 2", "float", tyFloat},       {"7 % 2", "int", tyInt},        {"7.0 % 2", "float", tyFloat},
      {"2 ^ 2", "float", tyFloat},       {"|z|", "float", tyFloat},      {"round(1.5)", "int", tyInt},
      {"cabs(z)", "float", tyFloat},     {"random(4)", "int", tyInt},    {"isnan(1)", "bool", tyBool},
      {"red(rgb(1,0,0))", "float", tyFloat}, {"blend(rgb(1,0,0), rgb(0,0,1), 0.5)", "color", tyColor},
      {"abs(true)", "int", tyInt},       {"sqr(2.0)", "float", tyFloat}, {"conj(1)", "complex", tyComplex},
      {"ident(3)", "int", tyInt},        {"true + true", "int", tyInt},  {"rgb(1,1,1) * 2", "color", tyColor},
      {"rgb(1,1,1) + rgb(0,0,0)", "color", tyColor},
  };
  for (const TCase& c : cases) {
    const auto checked = CheckBody(std::string("loop:\n") + c.Declared + " r = " + c.Expression);
    ASSERT_EQ(checked->Error, ceNone) << c.Expression << ": " << checked->Message;
    EXPECT_EQ(AssignedValueType(*checked), c.Expected) << c.Expression;
  }
}

// Using a parameter is enough to create it: neither seed nor P1 has a default section here, yet
// both must be in the parameter list after the compile.
TEST(Checker, UndeclaredParameterBecomesAComplexParameter) {
  const auto checked = CheckBody("init:\nz = @seed + P1");
  ASSERT_EQ(checked->Error, ceNone) << checked->Message;
  TParamInfoList& params = *checked->FrontEnd->GetParams();
  // Has to be an ASSERT, since the index is used for the lookup right below and a negative one
  // means that the name is absent.
  ASSERT_GE(params.IndexOf("seed", nsParameters), 0);
  EXPECT_EQ(params.GetItem(params.IndexOf("seed", nsParameters))->Type, tyComplex);
  EXPECT_GE(params.IndexOf("P1", nsParameters), 0);
}

// Assigning to a parameter must leave the parameter itself intact, so writes and later reads use a
// variable instead. That variable needs the parameter's value before the first statement runs,
// which is why the test looks at where its initialisation stands.
TEST(Checker, WrittenParameterGoesToAHiddenCopyInitialisedFromIt) {
  const auto checked = CheckBody("init:\n@p = 1\nloop:\nz = @p");
  ASSERT_EQ(checked->Error, ceNone) << checked->Message;
  // The copy is initialised from the parameter right after the first code section's marker.
  auto* node = checked->FrontEnd->GetExpressions()->Head();
  while (node && node->Expression->Kind() != exSection) node = node->Next.get();
  // The search ends with null when the list has no section marker, so this and the next check
  // guard the dereferences that follow.
  ASSERT_NE(node, nullptr);
  ASSERT_NE(node->Next, nullptr);
  auto* init = dynamic_cast<TBinaryOperatorExpression*>(node->Next->Expression.get());
  ASSERT_NE(init, nullptr);
  // Storage on the left and a parameter on the right tell this assignment from the body's own @p =
  // 1, whose right side is a constant.
  EXPECT_EQ(init->Left->Kind(), exStorage);
  EXPECT_EQ(init->Right->Kind(), exParameter);
  // The copy is registered with the @ in its name, which keeps it distinct from an ordinary
  // variable called p.
  EXPECT_NE(checked->FrontEnd->GetVariables()->FindOwn("@p"), nullptr);
}

// Both arrays are declared inside a while loop, yet their creation must come before the loop's
// code. Left where they are written, they would be made anew on each pass.
TEST(Checker, LocalArraysAreMadeAtTheStartOfTheirFunctionInDeclarationOrder) {
  const auto checked = CheckBody("global:\nfunc f()\nwhile true\nfloat a[3]\nint b[2]\na[0] = b[1]\nendwhile\nendfunc");
  ASSERT_EQ(checked->Error, ceNone) << checked->Message;
  std::vector<std::string> order;
  // Keeps function starts and array creations and skips all other nodes, so the vector shows their
  // relative order. The kind is tested before the static_cast, which does no check of its own.
  for (auto* node = checked->FrontEnd->GetExpressions()->Head(); node; node = node->Next.get())
    if (node->Expression->Kind() == exArrayInit || node->Expression->Kind() == exFunctionDecl)
      order.push_back(node->Expression->Kind() == exArrayInit
                          ? static_cast<TArrayInitExpression&>(*node->Expression).Storage->Name
                          : "func");
  EXPECT_EQ(order, (std::vector<std::string>{"func", "a", "b"}));
  // Nothing but the declarations of the loop stands between the function's start and its arrays.
  auto* node = checked->FrontEnd->GetExpressions()->Head();
  while (node->Expression->Kind() != exFunctionDecl) node = node->Next.get();
  // The order above would also hold with loop code between the function start and the first array;
  // this check rules that out.
  EXPECT_EQ(node->Next->Expression->Kind(), exArrayInit);
}

// Uses the transformation configuration and a source without any code section. The expressions in
// the parameter blocks still have to be resolved: enabled reads another parameter, and visible
// reads the very parameter it belongs to.
TEST(Checker, TransformationWithOnlyADefaultSectionDoesNotCrash) {
  const auto checked =
      CheckBody("default:\ntitle = \"Only settings\"\nfloat param size\n default = 2\nendparam\n"
                "bool param show\n enabled = @size > 1\n visible = @show\nendparam",
                CreateTransformConfiguration());
  EXPECT_EQ(checked->Error, ceNone) << checked->Message;
}

// The body is the one refused above with ceTypeError, so compiling it without an exception shows
// that type checking was skipped.
TEST(Checker, AParseOnlyFrontEndLeavesTheTreesUnchecked) {
  auto configuration = CreateFormulaConfiguration();
  auto reader = TEntryReader::CreateFromText("Test {\ninit:\nint x = 7 / 2\n}\n", true);
  auto frontEnd = CreateFrontEnd(configuration.get(), nullptr);
  // The mode has to be set between creating the front end and compiling, which is why this test
  // doesn't go through CheckBody.
  frontEnd->SetParseOnly(true);
  EXPECT_NO_THROW(frontEnd->Compile(*reader, 0, nullptr));
}

// ---- classes: libraries in a search folder, compiled through the class cache

// A class library shared by the cases below. Lines count from each class's header line.
const char* const ShapeLibrary =
    "class Shape {\n"             // 0
    "public:\n"                   // 1
    "  func Shape(float size)\n"  // 2
    "    guarded = size\n"
    "    secret = size\n"
    "  endfunc\n"
    "  float func area(float scale)\n"
    "    hidden()\n"
    "    return secret * scale\n"
    "  endfunc\n"
    "  Shape func twin()\n"
    "    return this\n"
    "  endfunc\n"
    "protected:\n"
    "  float guarded\n"
    "private:\n"
    "  float secret\n"
    "  func hidden()\n"
    "  endfunc\n"
    "}\n"
    "class Circle(Shape) {\n"
    "public:\n"
    "  float func area(float scale)\n"
    "    return guarded * scale\n"
    "  endfunc\n"
    "  Circle func twin()\n"
    "    return this\n"
    "  endfunc\n"
    "}\n"
    "class Plain {\n"
    "}\n";

// Gives each test its own folder with the shape library in it, so that formulas can import
// "shapes.zlb" and ClassError can put a library of its own beside it. ClassError sets the header
// line and the warnings that Warnings() reads, so it has to be called first.
class CheckerClassTest : public testing::Test {
protected:
  void SetUp() override { test::WriteFile(FFolder / "shapes.zlb", ShapeLibrary); }

  // Compiles one class of a library written for the case; "none" or "CODE@LINE:COL" of its error, the
  // line counted from the class's header line.
  std::string ClassError(const std::string& library, const std::string& className) {
    // Stored before compiling because both the error text below and a later Warnings() subtract
    // it.
    FHeader = HeaderLine(library, className);
    const std::string path = FFolder / "case.zlb";
    // Successive calls overwrite the same path, so a loop over cases depends on GetClass compiling
    // the text just written and not returning a class from the previous case.
    test::WriteFile(path, library);
    const TEntryFileHandle file = FileManager().OpenFile(path, false);
    const int index = file->IndexOfEntry(className, true);
    // GoogleTest's ASSERT macros return without a value and can't be used in a function that
    // returns a string.
    EXPECT_GE(index, 0) << className;
    std::string result = "none";
    // Without this, a test that compiles several classes would see the warnings of the earlier
    // ones too.
    FListener.Warnings.clear();
    try {
      // The result is added to FHeld, a member of the fixture, and not dropped at the end of the
      // statement. When GetClass throws, nothing is added.
      FHeld.Add(ClassCompilerCache().GetClass(*file, index, &FListener));
    } catch (const ECompileError& error) {
      result = CompileErrorName(error.Code()) + "@" + std::to_string(error.Position().Line - FHeader) + ":" +
               std::to_string(error.Position().Column);
      FMessage = error.Message();
    }
    return result;
  }

  // Relative to the header of the class last passed to ClassError.
  std::string Warnings() const { return FListener.Text(FHeader); }

  // Finds the zero-based line on which a class is declared, by comparing the start of each line.
  // The space or parenthesis after the name is part of the comparison, so looking for K doesn't
  // stop at a class whose name merely begins with K.
  static int32_t HeaderLine(const std::string& library, const std::string& className) {
    int32_t line = 0;
    for (size_t start = 0; start < library.size(); ++line) {
      // On a last line without a newline, end is npos; substr then takes the rest of the text and
      // the loop breaks before start could wrap around.
      const size_t end = library.find('\n', start);
      const std::string text = library.substr(start, end - start);
      if (text.rfind("class " + className + " ", 0) == 0 || text.rfind("class " + className + "(", 0) == 0) return line;
      if (end == std::string::npos) break;
      start = end + 1;
    }
    // With no match the offset is 0 and positions stay relative to the top of the file.
    return 0;
  }

  // Has to be declared before FHooks, whose initialiser takes the folder's path; the hooks are
  // also destroyed first, while the folder still exists.
  test::TempFolder FFolder;
  test::FormulaFolderHooks FHooks{FFolder.Path()};
  int32_t FHeader = 0;
  TWarningCollector FListener;
  TFormulaClassDeclarationList FHeld;
  // Text of the most recent compile error, streamed into failure output; a successful compile
  // leaves it unchanged.
  std::string FMessage;
};

TEST_F(CheckerClassTest, ALibraryWithEveryAccessLevelChecksAndWarnsOnlyOfUnusedPrivateFields) {
  const std::string library = std::string(ShapeLibrary) +
                              "class Quiet {\n"
                              "public:\n"
                              "  float open\n"
                              "  func Quiet()\n"
                              "    kept = 1\n"
                              "  endfunc\n"
                              "protected:\n"
                              "  float shared\n"
                              "private:\n"
                              "  float never\n"
                              "  float kept\n"
                              "}\n";
  EXPECT_EQ(ClassError(library, "Circle"), "none") << FMessage;
  // This call clears the warnings of the one before, so the comparison below covers Quiet alone.
  // Of its private fields, never is not touched at all and kept is written by the constructor but
  // not read, which gives two different warnings.
  EXPECT_EQ(ClassError(library, "Quiet"), "none") << FMessage;
  // Public and protected fields are for others to use; a private one no method uses is dead.
  EXPECT_EQ(Warnings(), "cwVariableNeverUsed@9:8 cwVariableNeverRead@10:8");
}

// An override must repeat the parameters' number, types, passing mode and names, though letter
// case is free: AREA(float SCALE) is accepted, factor in place of scale is not. Refused overrides
// are reported at the function's name, so int func area gives column 11 and float func area column
// 13. Access to a protected member depends on the class that declares it: K, a descendant of
// Shape, may read guarded through a Circle, while an unrelated class may not read it even through
// a Shape.
TEST_F(CheckerClassTest, ConstructorsOverridesAndAccessAcrossClasses) {
  struct TCase {
    const char* Library;  // appended to the shape library
    const char* Class;
    const char* Expected;
  };
  const TCase cases[] = {
      // A constructor has no result and is neither static nor const.
      {"class K {\npublic:\n  float func K()\n    return 1\n  endfunc\n}\n", "K", "ceInvalidConstructor@2:13"},
      {"class K {\npublic:\n  static func K()\n  endfunc\n}\n", "K", "ceInvalidConstructor@2:14"},
      {"class K {\npublic:\n  func K() const\n  endfunc\n}\n", "K", "ceInvalidConstructor@2:7"},
      // An override keeps the overridden signature; an object result may narrow to a descendant.
      {"class K(Shape) {\npublic:\n  int func area(float scale)\n    return 1\n  endfunc\n}\n", "K",
       "ceInvalidOverride@2:11"},
      {"class K(Shape) {\npublic:\n  float func area(float factor)\n    return 1\n  endfunc\n}\n", "K",
       "ceInvalidOverride@2:13"},
      {"class K(Shape) {\npublic:\n  float func area(int scale)\n    return 1\n  endfunc\n}\n", "K",
       "ceInvalidOverride@2:13"},
      {"class K(Shape) {\npublic:\n  float func area(float & scale)\n    return 1\n  endfunc\n}\n", "K",
       "ceInvalidOverride@2:13"},
      {"class K(Shape) {\npublic:\n  float func area()\n    return 1\n  endfunc\n}\n", "K",
       "ceInvalidOverride@2:13"},
      {"class K(Shape) {\npublic:\n  Plain func twin()\n    return 0\n  endfunc\n}\n", "K",
       "ceInvalidOverride@2:13"},
      {"class K(Shape) {\npublic:\n  func K(float size)\n  endfunc\n  float func AREA(float SCALE)\n"
       "    return SCALE\n  endfunc\n}\n",
       "K", "none"},
      // An inherited constructor is overridden like any virtual function.
      {"class K(Shape) {\npublic:\n  func K()\n  endfunc\n}\n", "K", "ceInvalidOverride@2:7"},
      // Protected members are for descendants, private ones for the declaring class alone.
      {"class K(Shape) {\npublic:\n  func K(float size)\n    guarded = size\n  endfunc\n}\n", "K", "none"},
      {"class K(Shape) {\npublic:\n  func K(float size)\n    secret = size\n  endfunc\n}\n", "K",
       "ceMemberNotAccessible@3:4"},
      {"class K(Shape) {\npublic:\n  func K(float size)\n    hidden()\n  endfunc\n}\n", "K",
       "ceMemberNotAccessible@3:4"},
      {"class K {\npublic:\n  float func peek(Shape s)\n    return s.guarded\n  endfunc\n}\n", "K",
       "ceMemberNotAccessible@3:13"},
      {"class K(Shape) {\npublic:\n  float func peek(Circle c)\n    return c.guarded\n  endfunc\n}\n", "K",
       "none"},
  };
  // The case is appended after the shape library, which makes Shape, Circle and Plain available to
  // it without an import.
  for (const TCase& c : cases)
    EXPECT_EQ(ClassError(std::string(ShapeLibrary) + c.Library, c.Class), c.Expected) << c.Library << FMessage;
}

// A class parameter leads to its base class and its default class, and those lead on through their
// own parameters. Coming back to the class being compiled is an error at the parameter's
// declaration. Because A and B refer to each other, either may be compiled first and must report
// the circle in its own block. Plain has no constructor and so draws a warning while the user may
// select it, but not with selectable = false.
TEST_F(CheckerClassTest, ClassParametersResolveTheirClassesAndRefuseCircles) {
  struct TCase {
    const char* Library;
    const char* Class;
    const char* Expected;
    const char* Warnings;
  };
  const TCase cases[] = {
      {"class K {\ndefault:\n  K param inner\n  endparam\n}\n", "K", "ceCircularParams@2:2", "none"},
      // Through the parameters of another class, in either order of compiling.
      {"class A {\ndefault:\n  B param b\n    selectable = false\n  endparam\n}\n"
       "class B {\ndefault:\n  A param a\n    selectable = false\n  endparam\n}\n",
       "A", "ceCircularParams@2:2", "none"},
      {"class A {\ndefault:\n  B param b\n    selectable = false\n  endparam\n}\n"
       "class B {\ndefault:\n  A param a\n    selectable = false\n  endparam\n}\n",
       "B", "ceCircularParams@2:2", "none"},
      // The default class can close the circle too.
      {"class K(Shape) {\npublic:\n  func K(float size)\n  endfunc\ndefault:\n  Shape param inner\n"
       "    default = K\n  endparam\n}\n",
       "K", "ceCircularParams@5:2", "none"},
      {"class K {\ndefault:\n  Nowhere param p\n  endparam\n}\n", "K", "ceClassNotDeclared@2:2", "none"},
      {"class K {\ndefault:\n  Circle param p\n    default = Plain\n  endparam\n}\n", "K", "ceTypeError@2:2",
       "none"},
      // A class the user may choose should be constructible; an inherited constructor is enough.
      {"class K {\ndefault:\n  Plain param p\n  endparam\n}\n", "K", "none", "cwClassParamNeedsConstructor@2:2"},
      {"class K {\ndefault:\n  Plain param p\n    selectable = false\n  endparam\n}\n", "K", "none", "none"},
      {"class K {\ndefault:\n  Circle param p\n  endparam\n}\n", "K", "none", "none"},
  };
  for (const TCase& c : cases) {
    EXPECT_EQ(ClassError(std::string(ShapeLibrary) + c.Library, c.Class), c.Expected) << c.Library << FMessage;
    // Must follow the ClassError call above, which fills the list read here. Cases that fail are
    // compared too, so an error must not bring stray warnings with it.
    EXPECT_EQ(Warnings(), c.Warnings) << c.Library;
  }
  // Compiles the mismatched default once more for its message, since the table compares code and
  // position only; the returned text isn't needed.
  ClassError(std::string(ShapeLibrary) + "class K {\ndefault:\n  Circle param p\n    default = Plain\n  endparam\n}\n",
             "K");
  EXPECT_NE(FMessage.find("Plain does not descend from Circle"), std::string::npos) << FMessage;
}

// A formula stands outside every class, so protected and private members are both closed to it. A
// Circle may be passed where a Shape is wanted but not the other way round, and new Circle without
// arguments fails because the inherited constructor requires a size.
TEST_F(CheckerClassTest, FormulasSeeOnlyPublicMembersAndResolveTheirFunctionsClasses) {
  struct TCase {
    const char* Body;
    const char* Expected;
  };
  const TCase cases[] = {
      {"init:\nimport \"shapes.zlb\"\nShape s = new Shape(2)\nz = s.area(1)", "none"},
      {"init:\nimport \"shapes.zlb\"\nShape s = new Shape(2)\nz = s.guarded", "ceMemberNotAccessible@4:6"},
      {"init:\nimport \"shapes.zlb\"\nShape s = new Shape(2)\ns.hidden()", "ceMemberNotAccessible@4:2"},
      // Circle inherits Shape's constructor, arguments and all.
      {"init:\nimport \"shapes.zlb\"\nCircle c = new Circle(1)\nz = c.area(2)", "none"},
      {"init:\nimport \"shapes.zlb\"\nCircle c = new Circle\nz = c.area(2)", "ceInvalidArguments@3:11"},
      // The classes of a function's arguments and result are resolved before any call is checked.
      {"init:\nimport \"shapes.zlb\"\nfunc f(Circle c)\nendfunc\nf(new Shape(1))", "ceTypeError@5:2"},
      {"init:\nimport \"shapes.zlb\"\nfunc f(Shape s)\nendfunc\nf(new Circle(1))", "none"},
      {"init:\nimport \"shapes.zlb\"\nNowhere func f()\nreturn 0\nendfunc", "ceClassNotDeclared@3:13"},
  };
  for (const TCase& c : cases) {
    // The import is looked up in the folder that the fixture's hooks were given, where SetUp has
    // written the library.
    const auto checked = CheckBody(c.Body);
    EXPECT_EQ(ErrorText(*checked), c.Expected) << c.Body << "\n" << checked->Message;
  }
}

// The parameter's type names the base class and its default setting names a descendant; both must
// be resolved to declarations once the compile has finished.
TEST_F(CheckerClassTest, AFormulasClassParameterHoldsItsBaseAndDefaultClass) {
  const auto checked =
      CheckBody("init:\nimport \"shapes.zlb\"\nz = 0\ndefault:\nShape param shape\n  default = Circle\nendparam");
  ASSERT_EQ(checked->Error, ceNone) << checked->Message;
  TParamInfoList& params = *checked->FrontEnd->GetParams();
  const int32_t index = params.IndexOf("shape", nsParameters);
  ASSERT_GE(index, 0);
  // The cast is unchecked and relies on the parameter having been declared with a class as its
  // type.
  auto& info = static_cast<TClassParamInfo&>(*params.GetItem(index));
  ASSERT_NE(info.BaseClass, nullptr);
  EXPECT_EQ(static_cast<const TClassDeclaration*>(info.BaseClass)->GetClassName(), "Shape");
  // The source says just Shape; the stored reference also carries the library file it was found
  // in, separated by a colon.
  EXPECT_EQ(info.BaseReference, "shapes.zlb:Shape");
  ASSERT_NE(info.DefaultClass, nullptr);
  EXPECT_EQ(info.DefaultClass->ClassName(), "Circle");
}

}  // namespace
}  // namespace zv
