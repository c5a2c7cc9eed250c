/*
 * Checks the parser by compiling small formula bodies and comparing either the resulting trees,
 * printed as prefix text, or the code and position of the error raised. The tree and function
 * tests go through CompileFormula, which stops before the checker, while the depth tests go
 * through CompileChecked, which can run the checker as well. Dump turns a tree into the text that
 * the expected strings are written in, so a change to its format changes the expectations too. The
 * last part builds expressions at and past MaxExpressionDepth, most of them on a small stack, and
 * measures how far the checker deepens a tree.
 */
#include "compiler/CompParser.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "compiler/CompFrontEnd.h"
#include "compiler/CompLanguage.h"
#include "compiler/CompObjects.h"
#include "foundation/entries/CompEntries.h"
#include "tests/compiler/ErrorCaseNames.h"
#include "tests/support/TestSupport.h"

namespace zv {
namespace {

// Declared ahead because Dump and DumpItems call each other: an index or an argument can itself be
// a whole tree.
std::string Dump(const TExpression* e);

// Puts a space before each item, so the result can be appended straight to a name. A null item
// prints as "[]", which keeps an index left open visible: "int d[]" gives "(idx d [])".
std::string DumpItems(const TCompoundExpression& node) {
  std::string text;
  for (int32_t i = 0; i < node.Count(); ++i) text += " " + (node.Item(i) ? Dump(node.Item(i)) : std::string("[]"));
  return text;
}

// An operator without a case prints as "?", so it shows up as a mismatch in the compared text
// instead of stopping the test.
const char* BinaryName(int op) {
  switch (op) {
    case boAdd: return "+";
    case boSubtract: return "-";
    case boMultiply: return "*";
    case boDivide: return "/";
    case boPower: return "^";
    case boAssign: return "=";
    case boModulo: return "%";
    case boEqual: return "==";
    case boNotEqual: return "!=";
    case boLess: return "<";
    case boLessEqual: return "<=";
    case boGreater: return ">";
    case boGreaterEqual: return ">=";
    case boAnd: return "&&";
    case boOr: return "||";
    case boMember: return ".";
    default: return "?";
  }
}

// A compact prefix form of a tree: the shape is what the tests compare.
std::string Dump(const TExpression* e) {
  // A missing operand prints as "nil", unlike a missing list item, which DumpItems prints as "[]"
  // without coming here.
  if (e == nullptr) return "nil";
  switch (e->Kind()) {
    // The literal's own text is used, not the source spelling: "true" in a formula comes out as
    // "True".
    case exLiteral: return static_cast<const TLiteralExpression*>(e)->Literal().GetText();
    case exString: return "\"" + static_cast<const TStringExpression*>(e)->Text + "\"";
    case exVariable: {
      auto* v = static_cast<const TVariableExpression*>(e);
      // Only a variable with indices gets the "idx" form. A plain one prints as its bare name, so
      // "a[1, 2]" gives "(idx a 1 2)" and "a" gives "a".
      return v->Count() ? "(idx " + v->Name + DumpItems(*v) + ")" : v->Name;
    }
    case exParameter: return "@" + static_cast<const TParameterExpression*>(e)->Name;
    // Predefined symbols are printed by code, not by name, so "#pixel" appears as "#0" in the
    // expected trees.
    case exPredefined: return "#" + std::to_string(static_cast<const TPredefinedExpression*>(e)->Code);
    case exUnaryOperator: {
      auto* u = static_cast<const TUnaryOperatorExpression*>(e);
      // Indexed by the operator's own value, so the order here must follow that of the unary
      // operator constants, and a new operator needs its entry in the same place.
      const char* names[] = {"plus", "neg", "mod", "not"};
      return std::string("(") + names[u->Operator] + " " + Dump(u->Operand.get()) + ")";
    }
    case exBinaryOperator: {
      auto* b = static_cast<const TBinaryOperatorExpression*>(e);
      return std::string("(") + BinaryName(b->Operator) + " " + Dump(b->Left.get()) + " " + Dump(b->Right.get()) + ")";
    }
    case exFunction: {
      auto* f = static_cast<const TFunctionExpression*>(e);
      return "(call " + f->Name + DumpItems(*f) + ")";
    }
    case exUserFunction: {
      auto* f = static_cast<const TUserFunctionExpression*>(e);
      return "(ucall " + f->Name + DumpItems(*f) + ")";
    }
    case exDeclaration: {
      auto* d = static_cast<const TDeclarationExpression*>(e);
      // A built-in type has no class name and prints as its number, a class prints as its name:
      // "int i" gives "(decl 2 i)" and "Shape s" gives "(decl Shape s)".
      return "(decl " + (d->ClassName.empty() ? std::to_string(d->DeclaredType) : d->ClassName) + " " +
             Dump(d->Declared.get()) + ")";
    }
    case exKeyword: {
      auto* k = static_cast<const TKeywordExpression*>(e);
      // Keywords print by code, followed by their expression when they carry one: "while a" gives
      // "(kw 11 a)", "else" gives "(kw 2)".
      return "(kw " + std::to_string(k->Code) + (k->Expression ? " " + Dump(k->Expression.get()) : "") + ")";
    }
    case exNew: {
      auto* n = static_cast<const TNewExpression*>(e);
      // With a class parameter the constructor call has an empty name, which leaves the space in
      // "(new (call ) @shapeClass)". Expected strings must contain that space.
      return "(new " + Dump(n->Constructor.get()) + (n->ParameterName.empty() ? "" : " @" + n->ParameterName) + ")";
    }
    case exSection: return "(section " + static_cast<const TSectionExpression*>(e)->Section->Name() + ")";
    case exDirective: {
      auto* d = static_cast<const TDirectiveExpression*>(e);
      return std::string(d->Operation == 0 ? "(define " : "(undef ") + d->Name + ")";
    }
    case exFunctionDecl: return "(func " + static_cast<const TFunctionDeclExpression*>(e)->Function->Name + ")";
    // A node kind without a case prints its number in angle brackets, so a new kind is noticed in
    // the compared text.
    default: return "<" + std::to_string(e->Kind()) + ">";
  }
}

// Carries the configuration and the reader along with the front end, because the front end is
// given the configuration as a bare pointer. Moving the struct moves only the owning pointers, so
// that address stays the same.
struct TCompiled {
  std::shared_ptr<ICompilerFrontEnd> FrontEnd;
  std::unique_ptr<TCompilerConfiguration> Configuration;
  std::unique_ptr<TEntryReader> Reader;
  // The trees of every statement, one per line, sections included.
  std::string Trees() const {
    std::string text;
    for (auto* node = FrontEnd->GetExpressions()->Head(); node; node = node->Next.get())
      text += Dump(node->Expression.get()) + "\n";
    return text;
  }
};

TCompiled CompileFormula(const std::string& body) {
  TCompiled result;
  result.Configuration = CreateFormulaConfiguration();
  result.Reader = TEntryReader::CreateFromText("Test {\n" + body + "\n}\n", true);
  result.FrontEnd = CreateFrontEnd(result.Configuration.get(), nullptr);
  // The raw trees, before the checker resolves and converts them.
  result.FrontEnd->SetParseOnly(true);
  result.FrontEnd->Compile(*result.Reader, 0, nullptr);
  return result;
}

// The trees of a one-statement loop section.
std::string Tree(const std::string& statement) {
  // The "loop:" line yields a section node of its own, which is left out below. If the text parses
  // to several statements they are joined with " ; ", so an unexpected split shows in the
  // comparison.
  const TCompiled compiled = CompileFormula("loop:\n" + statement);
  auto* node = compiled.FrontEnd->GetExpressions()->Head();
  // A fatal ASSERT can only be used in a function returning void. After a failure here the loop
  // simply does not run and the empty text fails the caller's comparison as well.
  EXPECT_NE(node, nullptr);
  std::string text;
  for (; node; node = node->Next.get())
    if (node->Expression->Kind() != exSection) text += (text.empty() ? "" : " ; ") + Dump(node->Expression.get());
  return text;
}

// The default code ceNone means that no error was raised; the position has a meaning only with
// another code.
struct TErrorAt {
  TCompileError Code = ceNone;
  TSourcePosition Position;
};

// The error of compiling the body; lines count from the entry's header (line 0).
TErrorAt ErrorOf(const std::string& body) {
  // The compiled result is dropped, since only the exception matters. A body that compiles falls
  // through to the default value with ceNone.
  try {
    CompileFormula(body);
  } catch (const ECompileError& error) {
    return {error.Code(), error.Position()};
  }
  return {};
}

struct TTreeCase {
  const char* Source;
  const char* Expected;
};

class ParserTreeTest : public testing::TestWithParam<TTreeCase> {};

// Sources hold operators and spaces, which GoogleTest does not accept in a test name, so the name
// is made from the source by IdentifierFrom.
auto TreeCaseNames() {
  return test::CaseNames([](const TTreeCase& c) { return test::IdentifierFrom(c.Source); });
}

TEST_P(ParserTreeTest, ParsesToTheTreeOfPrecedenceAndGrouping) {
  EXPECT_EQ(Tree(GetParam().Source), GetParam().Expected) << GetParam().Source;
}

// Binary operators group from the left, power included: "a ^ b ^ c" is (a ^ b) ^ c. Assignment
// groups from the right. "&&" and "||" share one level, so "a || b && c" is (a || b) && c, unlike
// in C. Unary plus and brackets leave no node behind.
INSTANTIATE_TEST_SUITE_P(
    Operators, ParserTreeTest,
    testing::Values(
        // Unary minus takes only its operand: minus two squared is (-2)^2.
        TTreeCase{"x = -a^2", "(= x (^ (neg a) 2))"},
        TTreeCase{"a = b = 3", "(= a (= b 3))"},
        TTreeCase{"x = a - b - c", "(= x (- (- a b) c))"},
        TTreeCase{"x = a / b * c % d", "(= x (% (* (/ a b) c) d))"},
        TTreeCase{"x = a + b * c ^ d", "(= x (+ a (* b (^ c d))))"},
        TTreeCase{"x = a ^ b ^ c", "(= x (^ (^ a b) c))"},
        TTreeCase{"b = a < b && c < d || e", "(= b (|| (&& (< a b) (< c d)) e))"},
        TTreeCase{"b = a || b && c", "(= b (&& (|| a b) c))"},
        TTreeCase{"b = a + 1 == b - 1", "(= b (== (+ a 1) (- b 1)))"},
        TTreeCase{"b = a != b", "(= b (!= a b))"},
        TTreeCase{"b = a <= b", "(= b (<= a b))"},
        TTreeCase{"b = a >= b", "(= b (>= a b))"},
        TTreeCase{"b = a > b", "(= b (> a b))"},
        TTreeCase{"b = !a && b", "(= b (&& (not a) b))"},
        TTreeCase{"x = +a", "(= x a)"},
        TTreeCase{"x = -o.f.g ^ 2", "(= x (^ (neg (. (. o f) g)) 2))"},
        TTreeCase{"x = (a + b) * c", "(= x (* (+ a b) c))"},
        TTreeCase{"x = ((a))", "(= x a)"},
        TTreeCase{"x = |a - b| + |c|", "(= x (+ (mod (- a b)) (mod c)))"},
        TTreeCase{"x = |(|a|)|", "(= x (mod (mod a)))"},
        TTreeCase{"x = o.f(1) + o.v", "(= x (+ (. o (call f 1)) (. o v)))"}),
    TreeCaseNames());

// Repeated index brackets collect in one list, so "a[i, j + 1][k]" has three indices on a single
// node. A parameter followed by brackets becomes a "ucall" node, and "this" outside a function is
// an ordinary name.
INSTANTIATE_TEST_SUITE_P(
    Operands, ParserTreeTest,
    testing::Values(
        TTreeCase{"x = f(a[1, 2], (b))", "(= x (call f (idx a 1 2) b))"},
        TTreeCase{"x = f()", "(= x (call f))"},
        TTreeCase{"x = max(a, g(b, c))", "(= x (call max a (call g b c)))"},
        TTreeCase{"x = a[i, j + 1][k]", "(= x (idx a i (+ j 1) k))"},
        TTreeCase{"x = v[f(1, 2)]", "(= x (idx v (call f 1 2)))"},
        TTreeCase{"float v[3, n]", "(decl 1 (idx v 3 n))"},
        TTreeCase{"int d[]", "(decl 2 (idx d []))"},
        TTreeCase{"int i = 3", "(= (decl 2 i) 3)"},
        TTreeCase{"bool b = true", "(= (decl 3 b) True)"},
        TTreeCase{"Shape s = new Shape", "(= (decl Shape s) (new (call Shape)))"},
        TTreeCase{"s = new Shape(1, 2)", "(= s (new (call Shape 1 2)))"},
        TTreeCase{"s = new @shapeClass", "(= s (new (call ) @shapeClass))"},
        TTreeCase{"x = @p + #pixel", "(= x (+ @p #0))"},
        TTreeCase{"x = @fn(z)", "(= x (ucall fn z))"},
        TTreeCase{"print(\"text\")", "(call print \"text\")"},
        TTreeCase{"if a < b", "(kw 0 (< a b))"},
        TTreeCase{"elseif a", "(kw 1 a)"},
        TTreeCase{"while a", "(kw 11 a)"},
        TTreeCase{"until a", "(kw 14 a)"},
        TTreeCase{"else", "(kw 2)"},
        TTreeCase{"endif", "(kw 3)"},
        TTreeCase{"repeat", "(kw 13)"},
        TTreeCase{"endwhile", "(kw 12)"},
        TTreeCase{"this = 1", "(= this 1)"}),
    TreeCaseNames());

// A function shows up in two places: as a statement that prints only its name, and as a
// declaration in the function list. The signature is therefore checked through GetFunctions and
// not through the trees.
TEST(ParserTest, FunctionDeclarationsReturnAndThis) {
  const TCompiled compiled = CompileFormula(
      "global:\n"
      "complex func twice(const complex a, float &b, Shape s) const\n"
      "  return a * 2\n"
      "endfunc\n"
      "func nothing()\n"
      "  return\n"
      "endfunc\n"
      "Shape func make()\n"
      "endfunc\n");
  // Code 21 is the return, with or without a value, and 18 the endfunc. The body's statements
  // follow the function's node in the same flat list instead of being nested under it.
  EXPECT_EQ(compiled.Trees(),
            "(section GLOBAL)\n(func twice)\n(kw 21 (* a 2))\n(kw 18)\n(func nothing)\n(kw 21)\n(kw 18)\n"
            "(func make)\n(kw 18)\n");
  TFunctionList& functions = *compiled.FrontEnd->GetFunctions();
  ASSERT_EQ(functions.Count(), 3);
  const TFunctionDeclaration& twice = *functions.Item(0);
  EXPECT_EQ(twice.ReturnType, tyComplex);
  // Arguments are the first entries of Locals in the order they are declared: a, b and s are items
  // 0, 1 and 2.
  EXPECT_EQ(twice.ArgumentCount, 3);
  // Outside classes every function is static and so has no method slot.
  EXPECT_EQ(twice.Flags, ffStatic | ffConst);
  EXPECT_EQ(twice.Slot, -1);
  // A CONST complex is read-only and passed by reference; "&" passes by reference.
  EXPECT_EQ(twice.Locals.Item(0)->Flags, vfMayByReference | vfByReference);
  EXPECT_EQ(twice.Locals.Item(1)->Flags, vfByReference);
  EXPECT_EQ(twice.Locals.Item(2)->Type, tyObject);
  EXPECT_EQ(twice.Locals.Item(2)->ClassName, "Shape");
  // An argument gets its value from the call, so it counts as assigned without any assignment in
  // the body.
  EXPECT_TRUE(twice.Locals.Item(2)->IsAssigned());
  // A function declared without a type in front of "func" has the return type tyUnknown.
  EXPECT_EQ(functions.Item(1)->ReturnType, tyUnknown);
  EXPECT_EQ(functions.Item(2)->ReturnType, tyObject);
  EXPECT_EQ(functions.Item(2)->ReturnClassName, "Shape");
}

// Here "this" becomes keyword 25, although the function belongs to no class. In a loop section the
// same word stays a plain name, as the case "this = 1" shows.
TEST(ParserTest, ThisInsideAFunctionIsTheKeyword) {
  const TCompiled compiled = CompileFormula("global:\nfunc f()\nx = this\nendfunc\n");
  EXPECT_EQ(compiled.Trees(), "(section GLOBAL)\n(func f)\n(= x (kw 25))\n(kw 18)\n");
}

// Four ways to make the parser call itself: brackets, assignments grouping from the right, and two
// unary operators. These trees are only parsed, so the limit has to come from the parser and not
// from the checker.
TEST(ParserTest, DeepNestingIsAnErrorNotACrash) {
  const std::string open(100000, '('), close(100000, ')');
  std::string chain;
  for (int i = 0; i < 50000; ++i) chain += "a = ";
  std::string minus;
  for (int i = 0; i < 50000; ++i) minus += "- ";
  for (const std::string& statement : {"x = " + open + "1" + close, chain + "1", "x = " + minus + "1",
                                       "x = " + std::string(50000, '!') + "b"}) {
    const TErrorAt error = ErrorOf("loop:\n" + statement);
    EXPECT_EQ(error.Code, ceExprExpected);
    EXPECT_EQ(error.Position.Line, 2);
  }
  // Ordinary nesting is far from the limit.
  EXPECT_EQ(Tree("x = " + std::string(100, '(') + "1" + std::string(100, ')')), "(= x 1)");
}

struct TErrorCase {
  const char* Body;
  TCompileError Code;
  int32_t Line;
  int32_t Column;
};

class ParserErrorTest : public testing::TestWithParam<TErrorCase> {};

TEST_P(ParserErrorTest, RaisesTheErrorAtItsPosition) {
  const TErrorAt error = ErrorOf(GetParam().Body);
  // Comparing the names instead of the codes makes a failure print the error's name and not a bare
  // number.
  EXPECT_EQ(CompileErrorName(error.Code), CompileErrorName(GetParam().Code)) << GetParam().Body;
  EXPECT_EQ(error.Position.Line, GetParam().Line) << GetParam().Body;
  EXPECT_EQ(error.Position.Column, GetParam().Column) << GetParam().Body;
}

// Bodies start on line 1; "loop:" takes that line, so statements start on line 2. A statement ends
// where the next line starts: errors at its end stand there.
INSTANTIATE_TEST_SUITE_P(
    Errors, ParserErrorTest,
    testing::Values(
        TErrorCase{"loop:\nx = sin(z, )", ceExprExpected, 2, 11},
        TErrorCase{"loop:\nx = sin(z", ceCloseParExpected, 3, 0},
        TErrorCase{"loop:\nx = (a + b", ceCloseParExpected, 3, 0},
        TErrorCase{"loop:\nx = |a + b", cePipeExpected, 3, 0},
        TErrorCase{"loop:\nx = |a + b) + 1", cePipeExpected, 2, 10},
        TErrorCase{"loop:\nx = |(a + b|", ceCloseParExpected, 3, 0},
        TErrorCase{"loop:\nx = a[1", ceCloseBracketExpected, 3, 0},
        TErrorCase{"loop:\nx = a[]", ceExprExpected, 2, 6},
        TErrorCase{"loop:\nx = ()", ceExprExpected, 2, 5},
        TErrorCase{"loop:\nx = a b c", ceOperatorExpected, 2, 8},
        TErrorCase{"loop:\nx = a f(1)", ceVariableExpected, 2, 6},
        TErrorCase{"loop:\nx = a 3", ceOperatorExpected, 2, 6},
        TErrorCase{"loop:\nx = a ~ b", ceOperatorExpected, 2, 6},
        TErrorCase{"loop:\nx = *a", ceOperatorExpected, 2, 4},
        TErrorCase{"loop:\nx =", ceExprExpected, 3, 0},
        TErrorCase{"loop:\nx = while", ceKeywordMisplaced, 2, 4},
        TErrorCase{"loop:\nendparam", ceKeywordMisplaced, 2, 0},
        TErrorCase{"loop:\nint 3", ceVariableExpected, 2, 4},
        TErrorCase{"loop:\nendif x", ceCommaExpected, 2, 6},
        TErrorCase{"loop:\nelse x", ceCommaExpected, 2, 5},
        TErrorCase{"loop:\nendwhile 1", ceCommaExpected, 2, 9},
        TErrorCase{"loop:\nrepeat 1", ceCommaExpected, 2, 7},
        TErrorCase{"loop:\nif\nx = 1", ceExprExpected, 3, 0},
        TErrorCase{"loop:\nuntil", ceExprExpected, 3, 0},
        TErrorCase{"loop:\nendfunc", ceEndFuncMisplaced, 2, 0},
        // Outside a function RETURN is an ordinary name.
        TErrorCase{"loop:\nreturn 1", ceOperatorExpected, 2, 7},
        TErrorCase{"global:\nfunc f()\nfunc g()\nendfunc", ceFuncNested, 3, 0},
        TErrorCase{"global:\nfunc f()\nendfunc\nfunc f()\nendfunc", ceFunctionAlreadyDeclared, 4, 5},
        TErrorCase{"global:\nfunc f\n", ceIdentifierExpected, 2, 5},
        TErrorCase{"global:\nfunc f(int a float b)\nendfunc", ceCloseParExpected, 2, 13},
        TErrorCase{"global:\nfunc f(while a)\nendfunc", ceKeywordMisplaced, 2, 7},
        TErrorCase{"global:\nfunc f(3)\nendfunc", ceArgTypeExpected, 2, 7},
        TErrorCase{"global:\nfunc f(int 3)\nendfunc", ceIdentifierExpected, 2, 11},
        TErrorCase{"global:\nfunc f() x\nendfunc", ceCommaExpected, 2, 9},
        TErrorCase{"global:\nstatic func f()\nendfunc", ceKeywordMisplaced, 2, 0},
        TErrorCase{"global:\nfunc f()\nloop:\nx = 1", ceEndFuncExpected, 3, 0},
        TErrorCase{"global:\nfunc f()\n", ceEndFuncExpected, 4, 0}),
    test::ErrorCaseNames());

// ---- deep trees: the parser bounds their depth, so every later pass may recurse once per level

// Through the front end and the checker, as a formula is compiled for use.
struct TChecked {
  // The configuration is declared before the front end that points to it. Members are destroyed in
  // reverse order, so the front end releases its hold first.
  std::unique_ptr<TCompilerConfiguration> Configuration;
  std::unique_ptr<TEntryReader> Reader;
  std::shared_ptr<ICompilerFrontEnd> FrontEnd;
  TErrorAt Error;
};

// Catches the compile error and stores it, so the caller gets the error and the front end
// together. With parseOnly the same body can be compiled without the checker, which lets a test
// compare the trees before and after checking.
std::unique_ptr<TChecked> CompileChecked(const std::string& body, bool parseOnly = false) {
  auto result = std::make_unique<TChecked>();
  result->Configuration = CreateFormulaConfiguration();
  result->Reader = TEntryReader::CreateFromText("Test {\n" + body + "\n}\n", true);
  result->FrontEnd = CreateFrontEnd(result->Configuration.get(), nullptr);
  result->FrontEnd->SetParseOnly(parseOnly);
  try {
    result->FrontEnd->Compile(*result->Reader, 0, nullptr);
  } catch (const ECompileError& error) {
    result->Error = {error.Code(), error.Position()};
  }
  return result;
}

// Gives one operator fewer than operands: Chain("+", 3) is "1 + 1 + 1". A count of one or less
// gives just "1".
std::string Chain(const std::string& op, int32_t operands) {
  std::string text = "1";
  for (int32_t i = 1; i < operands; ++i) text += " " + op + " 1";
  return text;
}

struct TChainOperator {
  const char* Name;
  const char* Symbol;
};

// Where an expression stands: the text around it, the levels the place adds above it and its line.
struct TExpressionPlace {
  const char* Name;
  const char* Before;
  const char* After;
  // An assignment takes one level and a call inside it another, hence 1 for Statement and 2 for
  // Argument. An if condition and a parameter default start at 0 and may use the whole bound.
  int32_t Levels;
  int32_t Line;
};

// GoogleTest finds PrintTo by argument type and uses it to show the parameter; without it a struct
// is printed as raw bytes.
void PrintTo(const TChainOperator& op, std::ostream* out) { *out << op.Name; }
void PrintTo(const TExpressionPlace& place, std::ostream* out) { *out << place.Name; }

class DeepChainTest : public testing::TestWithParam<std::tuple<TChainOperator, TExpressionPlace>> {};

TEST_P(DeepChainTest, CompilesAtTheBoundAndFailsPastIt) {
  // Named references, not a structured binding: clang 14 cannot capture a binding in a lambda.
  const TChainOperator& op = std::get<0>(GetParam());
  const TExpressionPlace& place = std::get<1>(GetParam());
  const auto body = [&](int32_t operands) {
    return std::string(place.Before) + Chain(op.Symbol, operands) + place.After;
  };
  // A chain of n operands is a tree n deep.
  const int32_t atBound = MaxExpressionDepth - place.Levels;
  // The small stack makes recursion that is too deep fail at once, in the parser as well as in the
  // checker, instead of depending on the size of the main thread's stack.
  test::RunWithStack(test::SmallStack, [&] {
    const TErrorAt inside = CompileChecked(body(atBound))->Error;
    EXPECT_EQ(CompileErrorName(inside.Code), CompileErrorName(ceNone));
    // 4,000 operands overflowed the checker's stack under AddressSanitizer before the bound.
    for (const int32_t operands : {atBound + 1, 4000}) {
      // One operand past the bound shows that the limit is exact, and 4000 that a far longer chain
      // ends in the same error on the same line.
      const TErrorAt past = CompileChecked(body(operands))->Error;
      EXPECT_EQ(CompileErrorName(past.Code), CompileErrorName(ceExprExpected)) << operands << " operands";
      EXPECT_EQ(past.Position.Line, place.Line) << operands << " operands";
    }
  });
}

// Nine operators in four places make 36 tests. Operators of different precedence are included
// because the bound must hold at each of those levels.
INSTANTIATE_TEST_SUITE_P(
    Chains, DeepChainTest,
    testing::Combine(testing::Values(TChainOperator{"Add", "+"}, TChainOperator{"Subtract", "-"},
                                     TChainOperator{"Multiply", "*"}, TChainOperator{"Divide", "/"},
                                     TChainOperator{"Power", "^"}, TChainOperator{"And", "&&"},
                                     TChainOperator{"Or", "||"}, TChainOperator{"Less", "<"},
                                     TChainOperator{"Equal", "=="}),
                     testing::Values(
                         TExpressionPlace{"Statement", "init:\n  z = ", "\nloop:\n  z = z * z\n", 1, 2},
                         TExpressionPlace{"Argument", "init:\n  z = sin(", ")\nloop:\n  z = z * z\n", 2, 2},
                         TExpressionPlace{"IfCondition", "init:\n  z = 0\nloop:\n  if ", "\n    z = z * z\n  endif\n",
                                          0, 4},
                         TExpressionPlace{"ParameterDefault",
                                          "init:\n  z = 0\nloop:\n  z = z * @a\ndefault:\n  float param a\n    default = ",
                                          "\n  endparam\n", 0, 7})),
    [](const testing::TestParamInfo<std::tuple<TChainOperator, TExpressionPlace>>& info) {
      // The symbols cannot be part of a test name, so the Name fields are joined, for example
      // "AddInStatement".
      return std::string(std::get<0>(info.param).Name) + "In" + std::get<1>(info.param).Name;
    });

// The text is Open repeated, a "1", then Close repeated as often. Unary operators have an empty
// Close.
struct TNestingShape {
  const char* Name;
  const char* Open;
  const char* Close;
  int32_t Inside;  // levels that still compile
};

void PrintTo(const TNestingShape& shape, std::ostream* out) { *out << shape.Name; }

class DeepNestingTest : public testing::TestWithParam<TNestingShape> {};

TEST(ParserTest, AThirtyThousandOperandLineIsAnError) {
  test::RunWithStack(test::SmallStack, [] {
    const TErrorAt error = CompileChecked("init:\n  z = " + Chain("+", 30000) + "\n")->Error;
    EXPECT_EQ(CompileErrorName(error.Code), CompileErrorName(ceExprExpected));
    // At the operator that would make the tree one level too deep: the bound's own "+", four columns apart.
    EXPECT_EQ(error.Position, (TSourcePosition{2, 8 + 4 * (MaxExpressionDepth - 1)}));
  });
}

// Brackets nest the parser's own calls without deepening the tree; unary operators and calls do both.
TEST_P(DeepNestingTest, FitsASmallStackAndFailsCleanlyFarPast) {
  const TNestingShape& shape = GetParam();
  const auto body = [&](int32_t levels) {
    std::string text = "init:\n  int a[2]\n  z = ";
    for (int32_t i = 0; i < levels; ++i) text += shape.Open;
    text += "1";
    for (int32_t i = 0; i < levels; ++i) text += shape.Close;
    return text + "\nloop:\n  z = z * z\n";
  };
  test::RunWithStack(test::SmallStack, [&] {
    const TErrorAt inside = CompileChecked(body(shape.Inside))->Error;
    // Only the depth error is ruled out here; any other result, such as a type error from the
    // checker, still passes.
    EXPECT_NE(CompileErrorName(inside.Code), CompileErrorName(ceExprExpected));
    const TErrorAt far = CompileChecked(body(4000))->Error;
    EXPECT_EQ(CompileErrorName(far.Code), CompileErrorName(ceExprExpected));
    EXPECT_EQ(far.Position.Line, 3);
  });
}

// One repeat of the Modulus shape opens a bar and a bracket, so it nests twice: 125 repeats reach
// the same 250 levels as the other shapes.
INSTANTIATE_TEST_SUITE_P(Shapes, DeepNestingTest,
                         testing::Values(TNestingShape{"Parentheses", "(", ")", 250},
                                         TNestingShape{"Negation", "-", "", 250}, TNestingShape{"Not", "!", "", 250},
                                         TNestingShape{"Calls", "sin(", ")", 250},
                                         TNestingShape{"Modulus", "|(", ")|", 125},
                                         TNestingShape{"Indices", "a[", "]", 250}),
                         [](const testing::TestParamInfo<TNestingShape>& info) { return std::string(info.param.Name); });

// Declared ahead because Depth and Deepest call each other.
int32_t Deepest(const std::vector<TExpressionPtr>& items);

// Recursion is safe here: the trees are bounded, which is what the test is about.
int32_t Depth(const TExpression* e) {
  // A missing child adds no level, so a keyword without an expression has depth 1, like any leaf.
  if (e == nullptr) return 0;
  int32_t below = 0;
  // A node type without a branch here counts as a leaf. A new type with children needs its own
  // branch, or the depths below come out too small and the bounds are checked against the wrong
  // number. The const_cast is only there to reach Items(); nothing is changed.
  if (const auto* compound = dynamic_cast<const TCompoundExpression*>(e))
    below = Deepest(const_cast<TCompoundExpression*>(compound)->Items());
  else if (const auto* unary = dynamic_cast<const TUnaryOperatorExpression*>(e))
    below = Depth(unary->Operand.get());
  else if (const auto* binary = dynamic_cast<const TBinaryOperatorExpression*>(e))
    below = std::max(Depth(binary->Left.get()), Depth(binary->Right.get()));
  else if (const auto* keyword = dynamic_cast<const TKeywordExpression*>(e))
    below = Depth(keyword->Expression.get());
  else if (const auto* setting = dynamic_cast<const TSettingExpression*>(e))
    below = Depth(setting->Value.get());
  else if (const auto* declaration = dynamic_cast<const TDeclarationExpression*>(e))
    below = Depth(declaration->Declared.get());
  else if (const auto* cast = dynamic_cast<const TCastExpression*>(e))
    below = Depth(cast->Operand.get());
  else if (const auto* created = dynamic_cast<const TNewExpression*>(e))
    below = Depth(created->Constructor.get());
  // The node itself is one level above its deepest child: in "z = 1 + 1" the ones have depth 1,
  // the "+" 2 and the assignment 3.
  return below + 1;
}

int32_t Deepest(const std::vector<TExpressionPtr>& items) {
  int32_t deepest = 0;
  for (const TExpressionPtr& item : items) deepest = std::max(deepest, Depth(item.get()));
  return deepest;
}

// Takes the deepest single statement, since the bound applies to one tree and not to the length of
// the list. The const_cast is needed to call GetExpressions, and the trees are only read.
int32_t DeepestStatement(const ICompilerFrontEnd& frontEnd) {
  int32_t deepest = 0;
  for (auto* node = const_cast<ICompilerFrontEnd&>(frontEnd).GetExpressions()->Head(); node; node = node->Next.get())
    deepest = std::max(deepest, Depth(node->Expression.get()));
  return deepest;
}

// The conversions the checker adds are what later passes walk besides the parsed levels.
TEST(ParserTest, CheckedTreesStayWithinTheCheckedBound) {
  std::string notPlus = "z";
  // A round adds two levels, a "+" and a "!", so 120 rounds around "z" make 241, and the
  // assignment makes 242. Arithmetic and logical operators alternate, which calls for conversions
  // between numbers and truth values on the way down.
  for (int i = 0; i < 120; ++i) notPlus = "!(z + " + notPlus + ")";
  // The chains are one operand short of the bound because the assignment takes the remaining
  // level.
  const std::string statements[] = {
      "init:\n  z = " + Chain("<", MaxExpressionDepth - 1) + "\n",
      "init:\n  z = " + Chain("&&", MaxExpressionDepth - 1) + "\n",
      "init:\n  bool b = " + notPlus + "\n",
      "init:\n  int i = " + Chain("==", MaxExpressionDepth - 1) + "\n",
  };
  for (const std::string& body : statements) {
    // Compiled twice from the same text: the first tree stays as parsed, the second has the
    // checker's conversions in it.
    const auto parsed = CompileChecked(body, true);
    const auto checked = CompileChecked(body);
    ASSERT_EQ(checked->Error.Code, ceNone) << body.substr(0, 40);
    const int32_t before = DeepestStatement(*parsed->FrontEnd);
    const int32_t after = DeepestStatement(*checked->FrontEnd);
    EXPECT_LE(before, MaxExpressionDepth);
    // One parsed level may grow to four checked ones at the most: a tree 10 deep may come out of
    // the checker up to 40 deep.
    EXPECT_LE(after, 4 * before) << body.substr(0, 40);
    // The limit for checked trees is tested on its own as well, since the factor above only
    // relates a tree to its parsed form.
    EXPECT_LE(after, MaxCheckedExpressionDepth);
  }
}

}  // namespace
}  // namespace zv
