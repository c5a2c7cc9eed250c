#include "compiler/CompSettings.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <string>
#include <vector>

#include "compiler/CompClasses.h"
#include "compiler/CompFrontEnd.h"
#include "compiler/CompLanguage.h"
#include "compiler/CompLiterals.h"
#include "compiler/CompParameters.h"
#include "compiler/CompTokenizer.h"
#include "foundation/entries/CompEntries.h"
#include "tests/compiler/SettingsHost.h"

namespace zv {
namespace {

// One faulty section body with the error it must raise. A body holds a single expected error,
// because the first one thrown ends the compilation.
struct ErrorCase {
  const char* Body;  // after the "default:" label line
  TCompileError Code;
  int32_t Line, Column;
};

TEST(SettingsParser, ErrorsAreRaisedAtTheirPosition) {
  const ErrorCase cases[] = {
      {"  param x\n  param y\n", ceParamNested, 2, 2},
      {"  param x\n  endfunc\n", ceEndFuncMisplaced, 2, 2},
      {"  endparam\n", ceEndParamMisplaced, 1, 2},
      {"  heading\n  endparam\n", ceEndParamMisplaced, 2, 2},
      {"  func f\n  endheading\n", ceEndHeadingMisplaced, 2, 2},
      {"  param x\n  heading\n", ceEndParamExpected, 2, 2},
      {"  param x\n  func f\n", ceEndParamExpected, 2, 2},
      {"  func f\n  param x\n", ceEndFuncExpected, 2, 2},
      {"  func f\n  func g\n", ceFuncNested, 2, 2},
      {"  func f\n  heading\n", ceEndFuncExpected, 2, 2},
      {"  heading\n  param x\n", ceEndHeadingExpected, 2, 2},
      {"  heading\n  func f\n", ceEndHeadingExpected, 2, 2},
      {"  heading\n  heading\n", ceHeadingNested, 2, 2},
      {"  int param count\n    min = 5\n    max = 1\n  endparam\n", ceMinExceedsMax, 2, 4},
      {"  float param x\n    max = -1\n    min = 2.5\n  endparam\n", ceMinExceedsMax, 3, 4},
      {"  complex param z\n    min = (0, 2)\n    max = (1, 1)\n  endparam\n", ceMinExceedsMax, 2, 4},
      {"  color func blend\n    default = sin()\n  endfunc\n", ceInvalidSetting, 2, 14},
      {"  func fn1\n    default = mergescreen()\n  endfunc\n", ceInvalidSetting, 2, 14},
      {"  func fn1\n    default = foo()\n", ceInvalidFunction, 2, 14},
      {"  func fn1\n    default = sin\n", ceCloseParExpected, 3, 0},
      {"  func fn1\n    default = sin(\n", ceCloseParExpected, 3, 0},
      {"  func fn1\n    default = sin() x\n", ceCommaExpected, 2, 20},
      {"  func fn1\n    default = 3\n", ceInvalidSetting, 2, 14},
      {"  int param\n", ceIdentifierExpected, 2, 0},
      {"  int param 3\n", ceIdentifierExpected, 1, 12},
      {"  float x\n", ceParamKeywordExpected, 1, 8},
      {"  float func f\n", ceParamKeywordExpected, 1, 8},
      {"  bool\n", ceParamKeywordExpected, 2, 0},
      {"  float param x y\n", ceCommaExpected, 1, 16},
      {"  Shape param s t\n", ceCommaExpected, 1, 16},
      {"  param x y\n", ceCommaExpected, 1, 10},
      {"  func f g\n", ceCommaExpected, 1, 9},
      {"  func 3\n", ceIdentifierExpected, 1, 7},
      {"  param a = b c\n", ceCommaExpected, 1, 14},
      {"  param a = 3\n", ceIdentifierExpected, 1, 12},
      {"  param a = b.\n", ceIdentifierExpected, 2, 0},
      {"  heading x\n", ceCommaExpected, 1, 10},
      {"  heading\n  endheading x\n", ceCommaExpected, 2, 13},
      {"  title \"x\"\n", ceAssignExpected, 1, 8},
      {"  title\n", ceAssignExpected, 2, 0},
      {"  param x\n    caption = 3\n", ceInvalidSetting, 2, 14},
      {"  param x\n    caption = \"a\" \"b\"\n", ceCommaExpected, 2, 18},
      {"  param x\n    text = \"a\"\n", ceInvalidSetting, 2, 4},
      {"  param x\n    foo = 3\n", ceInvalidSetting, 2, 4},
      {"  param x\n    expanded = true\n", ceInvalidSetting, 2, 4},
      {"  param x\n    selectable = true\n", ceInvalidSetting, 2, 4},
      {"  func f\n    min = 1\n", ceInvalidSetting, 2, 4},
      {"  heading\n    enum = \"a\"\n", ceInvalidSetting, 2, 4},
      {"  heading\n    default = 1\n", ceInvalidSetting, 2, 4},
      {"  heading\n    foo = 3\n", ceInvalidSetting, 2, 4},
      {"  param x\n    enum = \"a\" 3\n", ceStringExpected, 2, 15},
      {"  param x\n    enum = 3\n", ceStringExpected, 2, 11},
      {"  param x\n    exponential = 1\n", ceTypeError, 2, 18},
      {"  Shape param s\n    selectable = \"no\"\n", ceTypeError, 2, 17},
      {"  heading\n    expanded = 2\n", ceTypeError, 2, 15},
      {"  float param x\n    enum = \"a\"\n  endparam\n", ceTypeError, 2, 4},
      {"  param x\n    default = 1.5\n    enum = \"a\"\n  endparam\n", ceTypeError, 3, 4},
      {"  color param c\n    min = 1\n  endparam\n", ceInvalidSetting, 2, 4},
      {"  bool param b\n    max = 1\n  endparam\n", ceInvalidSetting, 2, 4},
      {"  int param c\n    exponential = true\n  endparam\n", ceInvalidSetting, 2, 4},
      {"  float param x\n    min = 1\n    max = (1, 2)\n  endparam\n", ceInvalidSetting, 3, 4},
      {"  int param x\n    min = 1e20\n  endparam\n", ceInvalidSetting, 2, 4},
      {"  float param x\n    min = \"a\"\n", ceInvalidSetting, 2, 10},
      {"  param x\n    default = - true\n", ceLiteralExpected, 2, 16},
      {"  param x\n    default = a\n", ceInvalidSetting, 2, 14},
      {"  param x\n    default = 1 2\n", ceCommaExpected, 2, 16},
      {"  Shape param s\n    default = 3\n", ceInvalidSetting, 2, 14},
      {"  title = - x\n", ceLiteralExpected, 1, 12},
      {"  title = \"a\" \"b\"\n", ceCommaExpected, 1, 14},
      {"  title = (1 + 2)\n", ceInvalidSetting, 1, 10},
      {"  center = #pixel 1\n", ceCommaExpected, 1, 18},
      {"  param x\n", ceEndParamExpected, 2, 0},
      {"  func f\n", ceEndFuncExpected, 2, 0},
      {"  heading\n    caption = \"A\"\n", ceEndHeadingExpected, 3, 0},
      {"  param x\nswitch:\n", ceEndParamExpected, 2, 0},
      {"  precision =\n", ceExprExpected, 2, 0},
  };
  for (const ErrorCase& c : cases) {
    // A new host for each case, since a thrown error leaves the previous one in the middle of a
    // block, with declarations already made.
    TSettingsHost host(CreateFormulaConfiguration());
    try {
      host.Compile(std::string("default:\n") + c.Body);
      // Reached only if Compile returned. ADD_FAILURE records the failure without leaving the
      // test, so the remaining cases still run.
      ADD_FAILURE() << "no error for:\n" << c.Body;
    } catch (const ECompileError& error) {
      // Comparing the names instead of the codes makes a mismatch readable in the test output.
      EXPECT_EQ(CompileErrorName(error.Code()), CompileErrorName(c.Code)) << c.Body;
      // The extra parentheses are needed: the preprocessor would otherwise split the macro's
      // arguments at the comma inside the braces.
      EXPECT_EQ(error.Position(), (TSourcePosition{c.Line, c.Column}))
          << c.Body << " at " << error.Position().Line << ":" << error.Position().Column;
    }
  }
}

TEST(SettingsParser, BlocksOnlyInTheDefaultSection) {
  TSettingsHost host(CreateFormulaConfiguration());
  try {
    host.Compile("switch:\n  type = \"x\"\n  param x\n");
    FAIL() << "no error";
  } catch (const ECompileError& error) {
    EXPECT_EQ(error.Code(), ceKeywordMisplaced);
    EXPECT_EQ(error.Position(), (TSourcePosition{2, 2}));
  }
}

// Looks a declaration up by name and gives nullptr if there is none, which lets callers combine it
// with dynamic_cast and a single null check. The host keeps ownership, so the pointer is good only
// while the host lives. Parameters and functions have separate name spaces; pass nsParameters or
// nsFunctions when the same name may exist in both.
TParamInfo* Param(TSettingsHost& host, const std::string& name, uint8_t spaces = nsBoth) {
  const int32_t index = host.Params.IndexOf(name, spaces);
  return index < 0 ? nullptr : host.Params.GetItem(index);
}

// Covers both ways a declaration gets its type: from the word before PARAM or, without one, from
// its settings. A default of 2.5 makes bail a float, ENUM makes names an int, and a false default
// makes flag a bool.
TEST(SettingsParser, DeclarationsTakeTheirTypeAndSettings) {
  TSettingsHost host(CreateFormulaConfiguration());
  host.Compile(
      "default:\n"
      "  float param power\n    caption = \"Power\"\n    hint = \"How strong\"\n    default = 2 * #pi\n"
      "    exponential = true\n  endparam\n"
      "  param bail\n    default = 2.5\n    min = 1\n    max = 10\n  endparam\n"
      "  param names\n    enum = \"one\" \"two\"\n  endparam\n"
      "  param plain\n  endparam\n"
      "  param flag\n    default = false\n  endparam\n"
      "  int param count\n    min = 5\n    max = 2.5e1\n  endparam\n"
      "  complex param z\n    min = -1\n    max = (2, 3)\n  endparam\n"
      "  Shape param shape\n    default = Circle\n    selectable = false\n    expanded = false\n  endparam\n"
      "  color param tint\n  endparam\n"
      "  color func blend\n    default = mergemultiply()\n  endfunc\n"
      "  complex func fn2\n    default = cabs()\n  endfunc\n"
      "  func @f\n  endfunc\n"
      "  heading\n    text = \"Notes\"\n    open = false\n  endheading\n"
      "  heading\n    caption = \"More\"\n  endheading\n");
  // Nine parameters, three functions and two headings: headings are entries of the same list and
  // count too.
  ASSERT_EQ(host.Params.Count(), 14);
  auto* power = dynamic_cast<TFloatParamInfo*>(Param(host, "power"));
  ASSERT_NE(power, nullptr);
  EXPECT_EQ(power->Caption, "Power");
  EXPECT_EQ(power->Hint, "How strong");
  EXPECT_TRUE(power->Exponential);
  // The position is that of the first word of the declaration, here the type word "float", not of
  // the name or of PARAM.
  EXPECT_EQ(power->Position, (TSourcePosition{1, 2}));
  // Declared as "bail"; finding it as "BAIL" shows that the lookup ignores case.
  auto* bail = dynamic_cast<TFloatParamInfo*>(Param(host, "BAIL"));
  ASSERT_NE(bail, nullptr);
  EXPECT_EQ(bail->DefaultText(), "2.5");
  EXPECT_TRUE(bail->HasMin && bail->HasMax);
  EXPECT_EQ(bail->Max, 10);
  auto* names = dynamic_cast<TIntParamInfo*>(Param(host, "names"));
  ASSERT_NE(names, nullptr);
  EXPECT_EQ(names->EnumNames, (std::vector<std::string>{"one", "two"}));
  // With neither a type word nor a setting to infer from, the type falls back to complex.
  EXPECT_NE(dynamic_cast<TComplexParamInfo*>(Param(host, "plain")), nullptr);
  EXPECT_NE(dynamic_cast<TBoolParamInfo*>(Param(host, "flag")), nullptr);
  auto* count = dynamic_cast<TIntParamInfo*>(Param(host, "count"));
  ASSERT_NE(count, nullptr);
  EXPECT_EQ(count->Default, 5);  // MIN alone moves the default
  // 2.5e1 is written as a float but is accepted as an int bound with the value 25. The error table
  // above has the opposite case, 1e20, which is refused for an int parameter.
  EXPECT_EQ(count->Max(), 25);
  auto* z = dynamic_cast<TComplexParamInfo*>(Param(host, "z"));
  ASSERT_NE(z, nullptr);
  EXPECT_EQ(z->MinReal, -1);
  // MIN was the plain number -1, which fills the real part and leaves the imaginary part 0.
  EXPECT_EQ(z->MinImag, 0);
  EXPECT_EQ(z->MaxImag, 3);
  auto* shape = dynamic_cast<TClassParamInfo*>(Param(host, "shape"));
  ASSERT_NE(shape, nullptr);
  EXPECT_EQ(shape->BaseClassName, "Shape");
  EXPECT_EQ(shape->DefaultClassName, "Circle");
  EXPECT_EQ(shape->DefaultPosition, (TSourcePosition{29, 4}));
  EXPECT_FALSE(shape->Selectable);
  EXPECT_FALSE(shape->Expanded);
  EXPECT_NE(dynamic_cast<TColorParamInfo*>(Param(host, "tint")), nullptr);
  auto* blend = dynamic_cast<TColorFuncParamInfo*>(Param(host, "blend", nsFunctions));
  ASSERT_NE(blend, nullptr);
  EXPECT_EQ(blend->Default, 30);
  auto* fn2 = dynamic_cast<TComplexFuncParamInfo*>(Param(host, "fn2", nsFunctions));
  ASSERT_NE(fn2, nullptr);
  EXPECT_EQ(fn2->Default, 19);  // CABS is stored with the code of the function-parameter list
  // No caption was given, so this one is derived from the name fn2.
  EXPECT_EQ(fn2->Caption, "Function 2");
  // Declared as "func @f"; the leading @ is not part of the stored name.
  EXPECT_NE(Param(host, "f", nsFunctions), nullptr);
  // Headings have no name in the text, so they are stored under generated ones, numbered from 0 in
  // the order they appear.
  auto* notes = dynamic_cast<THeadingParamInfo*>(Param(host, "~~0"));
  ASSERT_NE(notes, nullptr);
  EXPECT_EQ(notes->Text, "Notes");
  EXPECT_FALSE(notes->Expanded);  // any name with a bool literal
  // This heading has a text but no caption and shows no header; the next one has a caption and
  // does.
  EXPECT_FALSE(notes->ShowsHeader());
  auto* more = dynamic_cast<THeadingParamInfo*>(Param(host, "~~1"));
  ASSERT_NE(more, nullptr);
  EXPECT_TRUE(more->ShowsHeader());
  EXPECT_TRUE(host.Warnings.empty());
}

// Setting values that must be computed become expressions among the code sections. The texts are
// mixed on purpose: PRECISION comes before the parameters, ENABLED before the DEFAULT of the same
// block, and a refers to b before b is declared.
TEST(SettingsParser, ExpressionSettingsLandAtTheSectionStartDefaultsFirst) {
  TSettingsHost host(CreateFormulaConfiguration());
  host.Compile(
      "global:\ninit:\nloop:\nbailout:\ndefault:\n"
      "  precision = 40\n"
      "  float param a\n    enabled = @b\n    default = 2 * #pi\n  endparam\n"
      "  bool param b\n    visible = true\n  endparam\n");
  std::vector<std::string> order;
  // Flattens the list into names: a section marker gives its section name, a parameter's setting
  // gives NAME@parameter, and a setting of the section itself gives the bare name.
  for (auto* node = host.Expressions.Head(); node; node = node->Next.get()) {
    const TExpression& expression = *node->Expression;
    if (expression.Kind() == exSection) {
      order.push_back(static_cast<const TSectionExpression&>(expression).Section->Name());
    } else {
      // The cast holds because the code sections in the text are empty, which leaves only section
      // markers and settings in the list.
      const auto& setting = static_cast<const TSettingExpression&>(expression);
      const auto* parameter = dynamic_cast<const TParameterSettingExpression*>(&setting);
      order.push_back(setting.Name + (parameter ? "@" + parameter->Declaration->Name : ""));
    }
  }
  // After the first code section's marker: defaults first, then the others, the later one first.
  const std::vector<std::string> expected{"GLOBAL", "INIT", "DEFAULT@a", "VISIBLE@b", "ENABLED@a", "PRECISION",
                                          "LOOP",   "BAILOUT"};
  EXPECT_EQ(order, expected);
  // Five steps from the head is the sixth entry, PRECISION in the order checked above.
  const auto* precision = dynamic_cast<const TSettingExpression*>(host.Expressions.Head()->Next->Next->Next->Next->Next->Expression.get());
  ASSERT_NE(precision, nullptr);
  EXPECT_EQ(precision->Type, tyInt);
  // PRECISION went into the expression list, so it must not be stored a second time among the
  // section's settings.
  EXPECT_TRUE(host.Settings.at(0)->Count() == 0);
}

TEST(SettingsParser, RedeclaredParameterReplacesTheOldOneAndItsSettings) {
  TSettingsHost host(CreateFormulaConfiguration());
  host.Compile(
      "default:\n"
      "  float param a\n    enabled = true\n  endparam\n"
      "  int param A\n    caption = \"Again\"\n  endparam\n"
      "  func a\n  endfunc\n");
  // The int parameter and the function remain. "A" replaced "a" because names ignore case, while
  // "func a" lives in the function name space and replaces nothing.
  ASSERT_EQ(host.Params.Count(), 2);
  // The name space has to be given here, since both a parameter and a function are called "a".
  EXPECT_EQ(Param(host, "a", nsParameters)->Caption, "Again");
  // The old declaration's ENABLED went with it; only the implicit INIT section's marker is left.
  ASSERT_EQ(host.Expressions.Count(), 1);
  EXPECT_EQ(host.Expressions.Head()->Expression->Kind(), exSection);
  ASSERT_EQ(host.Warnings.size(), 1u);
  EXPECT_EQ(host.Warnings[0].Code, cwDuplicateParameter);
  // The warning is placed at the second declaration, the one that stays, and not at the one it
  // replaced.
  EXPECT_EQ(host.Warnings[0].Position, (TSourcePosition{4, 2}));
}

// Outside a block, doubtful lines only warn and parsing goes on, whereas the same kind of mistake
// inside a block throws. The one-line form "param p = shape.@size" needs no ENDPARAM; it declares
// a link to another parameter, whose path is read back with GetKeyPath.
TEST(SettingsParser, SettingLinesOutsideBlocks) {
  TSettingsHost host(CreateFormulaConfiguration());
  host.Compile(
      "default:\n"
      "  title = \"First\"\n"
      "  title = \"Second\"\n"
      "  magn = -2.5\n"
      "  render = false\n"
      "  method = guessing\n"
      "  center = pixel\n"
      "  angle = #pi\n"
      "  link = @power\n"
      "  @power = 3\n"
      "  3 = x\n"
      "  else\n"
      "  param p = shape.@size\n"
      "  param size\n  endparam\n"
      "  param size = other\n");
  const TFormulaSettingList& settings = *host.Settings.at(0);
  // Title, magn, render, method, center, angle, link and @power. The second title overwrites the
  // first instead of adding an entry, and the lines "3 = x" and "else" store nothing.
  ASSERT_EQ(settings.Count(), 8);
  EXPECT_EQ(settings.Item(settings.SettingIndex("TITLE")).Text, "Second");
  const TFormulaSetting& magn = settings.Item(settings.SettingIndex("MAGN"));
  EXPECT_EQ(magn.Kind, TFormulaSetting::skLiteral);
  // The minus sign is folded into the literal, so the setting stays a literal and does not turn
  // into an expression.
  EXPECT_EQ(magn.Literal->GetText(), "-2.5");
  EXPECT_EQ(settings.Item(settings.SettingIndex("RENDER")).Literal->Type(), tyBool);
  EXPECT_EQ(settings.Item(settings.SettingIndex("METHOD")).Kind, TFormulaSetting::skIdentifier);
  EXPECT_EQ(settings.Item(settings.SettingIndex("METHOD")).Text, "guessing");
  // "pixel" is recognized as predefined without the # that "#pi" has, while an unknown word such
  // as "guessing" stays an identifier.
  EXPECT_EQ(settings.Item(settings.SettingIndex("CENTER")).Kind, TFormulaSetting::skPredefined);
  EXPECT_EQ(settings.Item(settings.SettingIndex("ANGLE")).Kind, TFormulaSetting::skPredefined);
  EXPECT_EQ(settings.Item(settings.SettingIndex("LINK")).Kind, TFormulaSetting::skParameter);
  EXPECT_EQ(settings.Item(settings.SettingIndex("LINK")).Text, "power");
  // The @ is part of the key when it stands on the left side, but is dropped from the value of
  // link above.
  EXPECT_GE(settings.SettingIndex("@POWER"), 0);
  // The @ before "size" is dropped from the path as well.
  EXPECT_EQ(host.Params.GetKeyPath("p"), "shape.size");
  EXPECT_EQ(host.Params.GetKeyPath("size"), "other");
  std::vector<TCompileWarning> codes;
  for (const TWarning& warning : host.Warnings) codes.push_back(warning.Code);
  const std::vector<TCompileWarning> expected{cwDuplicateSetting, cwInvalidSetting, cwKeywordMisplaced,
                                              cwDuplicateParameter};
  EXPECT_EQ(codes, expected);
  EXPECT_EQ(host.Warnings[0].Position, (TSourcePosition{2, 2}));
  EXPECT_EQ(host.Warnings[1].Position, (TSourcePosition{10, 2}));
}

TEST(SettingsParser, TextSettingKeepsOneStringAndOneOtherValue) {
  TSettingsHost host(CreateFormulaConfiguration());
  host.Compile("switch:\n  type = \"Julia\"\n  type = julia\n  type = mandel\n  list = \"a\"\n");
  const TFormulaSettingList& settings = *host.Settings.at(0);
  ASSERT_EQ(settings.Count(), 3);
  EXPECT_EQ(settings.Item(0).Kind, TFormulaSetting::skString);
  EXPECT_EQ(settings.Item(1).Text, "mandel");
  ASSERT_EQ(host.Warnings.size(), 1u);
  EXPECT_EQ(host.Warnings[0].Position, (TSourcePosition{3, 2}));
}

// ---- one declaration, every order of its settings, through the whole front end

struct TDeclarationCase {
  // Becomes the last part of the test's name, so it must be unique within its suite and consist of
  // letters and digits, as GoogleTest requires.
  const char* Name;
  const char* Declaration;  // the words before the parameter's name
  // Complete setting lines without indentation. The test tries each order of them, so n lines cost
  // n! compilations; keep the lists short.
  std::vector<const char*> Settings;
  const char* Expected;  // DescribeDeclaration of the result
};

// Formats one bound; a complex one is written as real/imaginary, so (2, 2) gives "2/2".
std::string BoundText(long double real, long double imag, bool complex) {
  std::string text = FormatFloatGeneral(real, 19);
  return complex ? text + "/" + FormatFloatGeneral(imag, 19) : text;
}

// Type and default, then whatever else the block set: caption, hint, bounds, names, exponential, and the
// setting expressions that run with the code.
std::string DescribeDeclaration(const TParamInfo& info, const TExpressionList& expressions) {
  // Indexed by the type code, so the order must follow the type enumeration. The empty entries
  // only keep "color" at its index; codes above tyColor print "?".
  static const char* const typeNames[] = {"complex", "float", "int", "bool", "", "", "color"};
  std::string text = std::string(info.Type <= tyColor ? typeNames[info.Type] : "?") + " " + info.DefaultText();
  if (info.Caption != info.Name) text += " caption=" + info.Caption;
  if (!info.Hint.empty()) text += " hint=" + info.Hint;
  if (const auto* i = dynamic_cast<const TIntParamInfo*>(&info)) {
    // Int bounds are compared with the full range instead of a flag, and are printed as a pair as
    // soon as one differs. MAX = 10 alone gives [-2147483647,10].
    if (i->Min() != MinIntParam || i->Max() != MaxIntParam)
      text += " [" + std::to_string(i->Min()) + "," + std::to_string(i->Max()) + "]";
    for (const std::string& name : i->EnumNames) text += " enum=" + name;
  }
  if (const auto* f = dynamic_cast<const TFloatParamInfo*>(&info)) {
    if (f->HasMin) text += " min=" + BoundText(f->Min, 0, false);
    if (f->HasMax) text += " max=" + BoundText(f->Max, 0, false);
    if (f->Exponential) text += " exponential";
  }
  if (const auto* c = dynamic_cast<const TComplexParamInfo*>(&info)) {
    if (c->HasMin) text += " min=" + BoundText(c->MinReal, c->MinImag, true);
    if (c->HasMax) text += " max=" + BoundText(c->MaxReal, c->MaxImag, true);
  }
  // The setting expressions' order in the list follows the text; their names are sorted here.
  std::vector<std::string> settings;
  for (auto* node = expressions.Head(); node; node = node->Next.get()) {
    const auto* setting = dynamic_cast<const TParameterSettingExpression*>(node->Expression.get());
    // Compares addresses, not names, so settings that belong to another declaration are left out.
    if (setting && setting->Declaration == &info) settings.push_back(setting->Name);
  }
  std::sort(settings.begin(), settings.end());
  for (const std::string& name : settings) text += " +" + name;
  return text;
}

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// TDeclarationCase. Failures then print the case's name instead of its raw bytes.
void PrintTo(const TDeclarationCase& c, std::ostream* out) { *out << c.Name; }

class DeclarationSettingsTest : public testing::TestWithParam<TDeclarationCase> {};

// Whatever the order of the settings, the block must give the same declaration. A bound may thus
// be read before the default it clamps, and a type may have to be inferred from a setting that
// comes last.
TEST_P(DeclarationSettingsTest, GiveTheSameDeclarationInEveryOrder) {
  const TDeclarationCase& c = GetParam();
  std::vector<size_t> order(c.Settings.size());
  // Starting from ascending order is what makes the loop complete: next_permutation returns false
  // only when it wraps round to that order. Three settings give 6 runs, five give 120.
  std::iota(order.begin(), order.end(), 0);
  do {
    std::string block = std::string("  ") + c.Declaration + " x\n";
    for (size_t index : order) block += std::string("    ") + c.Settings[index] + "\n";
    block += "  endparam\n";
    const std::string text = "Test {\ninit:\n  z = 0\nloop:\n  z = z * z\nbailout:\n  |z| < 4\ndefault:\n" + block + "}\n";
    // The front end gets a raw pointer to the configuration; declared first, the configuration is
    // destroyed last.
    const auto configuration = CreateFormulaConfiguration();
    const auto collection = TEntryReader::CreateFromText(text, true);
    const auto frontEnd = CreateFrontEnd(configuration.get(), nullptr);
    try {
      frontEnd->Compile(*collection, 0, nullptr);
    } catch (const ECompileError& error) {
      ADD_FAILURE() << CompileErrorName(error.Code()) << " at " << error.Position().Line << ":"
                    << error.Position().Column << " in\n" << block;
      // Stops at the first order that fails to compile, so one fault is not reported again for
      // each remaining order.
      return;
    }
    const TParamInfoList& params = *frontEnd->GetParams();
    // Must be a fatal check, because the next line reads item 0.
    ASSERT_EQ(params.Count(), 1) << block;
    EXPECT_EQ(DescribeDeclaration(*params.GetItem(0), *frontEnd->GetExpressions()), c.Expected) << block;
  } while (std::next_permutation(order.begin(), order.end()));
}

// Literal defaults reach the declaration typed or not, and a bound clamps them only when they lie outside
// it; computed defaults, ENABLED and VISIBLE run with the code.
INSTANTIATE_TEST_SUITE_P(
    Literals, DeclarationSettingsTest,
    testing::Values(
        TDeclarationCase{"IntTyped", "int param", {"default = 7"}, "int 7"},
        TDeclarationCase{"IntUntyped", "param", {"default = 7"}, "int 7"},
        TDeclarationCase{"IntNegative", "int param", {"default = -3", "max = 10"}, "int -3 [-2147483647,10]"},
        TDeclarationCase{"FloatTyped", "float param", {"default = 0.25"}, "float 0.25"},
        TDeclarationCase{"FloatUntyped", "param", {"default = 0.25"}, "float 0.25"},
        TDeclarationCase{"FloatFromInt", "float param", {"default = 3"}, "float 3"},
        TDeclarationCase{"FloatSigned", "float param", {"default = +1.5"}, "float 1.5"},
        TDeclarationCase{"BoolTyped", "bool param", {"default = true"}, "bool yes"},
        TDeclarationCase{"BoolUntyped", "param", {"default = true"}, "bool yes"},
        TDeclarationCase{"BoolFalse", "bool param", {"default = false", "caption = \"Off\""}, "bool no caption=Off"},
        TDeclarationCase{"ComplexTyped", "complex param", {"default = (1, -0.5)"}, "complex 1/-0.5"},
        TDeclarationCase{"ComplexUntyped", "param", {"default = (1, -0.5)"}, "complex 1/-0.5"},
        TDeclarationCase{"ComplexFromFloat", "complex param", {"default = -2.5"}, "complex -2.5/0"}),
    [](const testing::TestParamInfo<TDeclarationCase>& info) { return std::string(info.param.Name); });

// A default inside its bounds keeps its written form, so 4.0 stays "4.0", while a clamped one
// takes the bound: 0.5 with min 1 becomes 1, and 12 with max 10 becomes 10. An int bound is
// rounded first, so max = 2.6 becomes 3 and a default of 3 is left alone. Complex values are
// clamped part by part: (5, -5) between (0, 0) and (2, 2) gives 2/0.
INSTANTIATE_TEST_SUITE_P(
    Bounds, DeclarationSettingsTest,
    testing::Values(
        TDeclarationCase{"FloatInsideTyped", "float param", {"default = 4.0", "min = 1"}, "float 4.0 min=1"},
        TDeclarationCase{"FloatInsideUntyped", "param", {"default = 4.0", "min = 1"}, "float 4.0 min=1"},
        TDeclarationCase{"FloatBelowTyped", "float param", {"default = 0.5", "min = 1"}, "float 1 min=1"},
        TDeclarationCase{"FloatBelowUntyped", "param", {"default = 0.5", "min = 1"}, "float 1 min=1"},
        TDeclarationCase{"FloatAboveTyped", "float param", {"default = 12", "min = 1", "max = 10"},
                         "float 10 min=1 max=10"},
        TDeclarationCase{"IntAboveTyped", "int param", {"default = 7", "min = 1", "max = 5"}, "int 5 [1,5]"},
        TDeclarationCase{"IntAboveUntyped", "param", {"default = 7", "min = 1", "max = 5"}, "int 5 [1,5]"},
        TDeclarationCase{"IntInsideTyped", "int param", {"default = 3", "min = 1", "max = 5"}, "int 3 [1,5]"},
        TDeclarationCase{"IntRoundedBound", "int param", {"default = 3", "max = 2.6"}, "int 3 [-2147483647,3]"},
        TDeclarationCase{"ComplexClampsEachPart", "complex param", {"default = (5, -5)", "min = (0, 0)", "max = (2, 2)"},
                         "complex 2/0 min=0/0 max=2/2"},
        TDeclarationCase{"ComplexInsideUntyped", "param", {"default = (1, 1)", "min = (0, 0)", "max = (2, 2)"},
                         "complex 1/1 min=0/0 max=2/2"}),
    [](const testing::TestParamInfo<TDeclarationCase>& info) { return std::string(info.param.Name); });

// Here the settings that only describe a parameter are mixed with those that fix its type or
// value. ENABLED and VISIBLE show up as expressions even where the value is a plain literal such
// as false, while a literal DEFAULT of the right type goes into the declaration and leaves no
// +DEFAULT.
INSTANTIATE_TEST_SUITE_P(
    OtherSettings, DeclarationSettingsTest,
    testing::Values(
        TDeclarationCase{"IntAllTyped",
                         "int param",
                         {"default = 7", "caption = \"Steps\"", "hint = \"How many\"", "min = 0", "max = 10"},
                         "int 7 caption=Steps hint=How many [0,10]"},
        TDeclarationCase{"IntAllUntyped",
                         "param",
                         {"default = 7", "caption = \"Steps\"", "hint = \"How many\"", "min = 0", "max = 10"},
                         "int 7 caption=Steps hint=How many [0,10]"},
        TDeclarationCase{"EnumTyped", "int param", {"default = 2", "enum = \"a\" \"b\" \"c\"", "caption = \"Kind\""},
                         "int 2 caption=Kind enum=a enum=b enum=c"},
        TDeclarationCase{"EnumUntyped", "param", {"default = 2", "enum = \"a\" \"b\" \"c\"", "hint = \"Pick\""},
                         "int 2 hint=Pick enum=a enum=b enum=c"},
        TDeclarationCase{"ExponentialTyped", "float param", {"default = 2.5", "exponential = true", "max = 100"},
                         "float 2.5 max=100 exponential"},
        TDeclarationCase{"ExponentialUntyped", "param", {"default = 2.5", "exponential = true", "min = 0.5"},
                         "float 2.5 min=0.5 exponential"},
        TDeclarationCase{"EnabledAndVisible", "bool param",
                         {"default = true", "enabled = #maxiter > 10", "visible = false"},
                         "bool yes +ENABLED +VISIBLE"},
        TDeclarationCase{"ComputedFloat", "float param", {"default = 2 * #pi", "caption = \"Power\""},
                         "float 0 caption=Power +DEFAULT"},
        // A computed default runs with the code; until then the declared default is the bound.
        TDeclarationCase{"ComputedFloatBelowBound", "float param", {"default = 2 * #pi", "min = 1"},
                         "float 1 min=1 +DEFAULT"},
        TDeclarationCase{"ComputedColor", "color param", {"default = rgb(1, 0, 0)", "hint = \"Tint\""},
                         "color 4278190080 hint=Tint +DEFAULT"}),
    [](const testing::TestParamInfo<TDeclarationCase>& info) { return std::string(info.param.Name); });

TEST(SettingsParser, TheLaterDefaultOfABlockHolds) {
  // A later default must undo all of an earlier one, whichever kind each is. A literal after a
  // computed default removes the waiting expression, hence "float 3" without +DEFAULT. A computed
  // default after a literal resets the stored value, hence "float 0" and not "float 3".
  const struct {
    const char* Block;
    const char* Expected;
  } cases[] = {
      {"  float param a\n    default = 2 * #pi\n    default = 3\n  endparam\n", "float 3"},
      {"  float param a\n    default = 3\n    default = 2 * #pi\n  endparam\n", "float 0 +DEFAULT"},
      {"  int param a\n    default = 3\n    default = 4\n  endparam\n", "int 4"},
  };
  for (const auto& c : cases) {
    TSettingsHost host(CreateFormulaConfiguration());
    host.Compile(std::string("default:\n") + c.Block);
    ASSERT_EQ(host.Params.Count(), 1);
    EXPECT_EQ(DescribeDeclaration(*host.Params.GetItem(0), host.Expressions), c.Expected) << c.Block;
  }
}

TEST(SettingsParser, ALiteralTheDeclaredTypeRefusesIsLeftToTheChecker) {
  // As for any expression default: the checker converts it with a warning, or refuses it.
  TSettingsHost host(CreateFormulaConfiguration());
  host.Compile("default:\n  bool param b\n    default = 1\n  endparam\n  color param c\n    default = 2\n  endparam\n");
  ASSERT_EQ(host.Params.Count(), 2);
  // The declaration keeps the value it has without a default, and the refused literal stays behind
  // as a DEFAULT expression.
  EXPECT_EQ(DescribeDeclaration(*host.Params.GetItem(0), host.Expressions), "bool no +DEFAULT");
  EXPECT_EQ(DescribeDeclaration(*host.Params.GetItem(1), host.Expressions), "color 4278190080 +DEFAULT");
  for (auto* node = host.Expressions.Head(); node; node = node->Next.get()) {
    // Skips the section marker that is in the list along with the settings.
    if (node->Expression->Kind() != exSetting) continue;
    const auto& setting = static_cast<const TSettingExpression&>(*node->Expression);
    // The value is still the literal as written, at the column after "    default = "; the parser
    // has not wrapped it in a conversion.
    ASSERT_EQ(setting.Value->Kind(), exLiteral);
    EXPECT_EQ(setting.Value->Position().Column, 14);
  }
}

TEST(SettingsParser, HeadingsOfAClassEntryCarryTheClassName) {
  // The second argument is the class name that the generated heading names end with.
  TSettingsHost host(CreateClassCompilerConfiguration(), "Brush");
  host.Compile("public:\ndefault:\n  heading\n  endheading\n  heading\n  endheading\n");
  ASSERT_EQ(host.Params.Count(), 2);
  // Numbering still starts at 0, so the second heading is number 1, followed by the class name.
  EXPECT_EQ(host.Params.GetItem(1)->Name, "~~1~Brush");
}

}  // namespace
}  // namespace zv
