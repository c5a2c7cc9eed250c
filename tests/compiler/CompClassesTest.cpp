/*
 * Checks rules that compiling a formula's source relies on: nested conditional regions, the order
 * of section labels, typed reading of settings and the table of built-in functions. The first
 * three keep state from call to call, so the steps within a test depend on their order, while the
 * table is only looked up. A misplaced directive or bad setting arrives as an ECompileError, which
 * ErrorOf turns into a comparable code; a label that doesn't fit gives 0 instead. Settings are
 * built by hand with distinct line numbers, so an error's position tells which one caused it.
 */
#include "compiler/CompClasses.h"

#include <gtest/gtest.h>

#include <map>

#include "compiler/CompLanguage.h"
#include "foundation/anim/GenValues.h"

namespace zv {
namespace {

// Gives ceNone when the action completes. Other exception types pass through and fail the test,
// and the error's position is dropped, so checks of a position need their own try block.
TCompileError ErrorOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const ECompileError& error) {
    return error.Code();
  }
  return ceNone;
}

TEST(CompClassesTest, ConditionalRegions) {
  TConditionalDefineList list;
  EXPECT_TRUE(list.IsClosed());
  EXPECT_TRUE(list.IsActive());
  EXPECT_EQ(ErrorOf([&] { list.DoElse({1, 0}); }), ceDirectiveElseMisplaced);
  EXPECT_EQ(ErrorOf([&] { list.EndIf({1, 0}); }), ceDirectiveEndIfMisplaced);
  list.IfDef(false);
  EXPECT_FALSE(list.IsActive());
  list.IfDef(true);
  // IsActive answers for the innermost region alone: the outer condition is false, yet the nested
  // true one reads as active.
  EXPECT_TRUE(list.IsActive());
  list.DoElse({2, 0});
  EXPECT_FALSE(list.IsActive());
  EXPECT_EQ(ErrorOf([&] { list.DoElse({3, 0}); }), ceDirectiveElseAfterElse);
  list.EndIf({4, 0});
  // With the inner region closed, this else belongs to the outer one. Each region tracks its own
  // else, so the one used inside doesn't count here, and the false condition turns active.
  list.DoElse({5, 0});
  EXPECT_TRUE(list.IsActive());
  list.EndIf({6, 0});
  EXPECT_TRUE(list.IsClosed());
  list.IfDef(true);
  list.EnterSkipped();
  // Reset must drop both the region still open and the skip depth.
  list.Reset();
  EXPECT_TRUE(list.IsClosed());
  EXPECT_EQ(list.SkipDepth(), 0);
}

TEST(CompClassesTest, SectionsAreFoundThroughTheTreeOnceEach) {
  const auto configuration = CreateFormulaConfiguration();
  struct Case {
    std::vector<const char*> labels;
    std::vector<uint8_t> kinds;  // 0: not found
  };
  const Case cases[] = {
      {{"global", "init", "loop", "bailout", "default", "switch"}, {1, 2, 2, 3, 5, 4}},
      {{"INIT", "LOOP", "BAILOUT"}, {2, 2, 3}},  // GLOBAL may be left out
      {{"init", "bailout"}, {2, 3}},             // optional sections may be skipped
      {{"INIT", "LOOP", "INIT"}, {2, 2, 0}},     // the implicit first label already used INIT
      {{"builtin", "switch", "default"}, {4, 4, 5}},
      {{"default", "switch", "default"}, {5, 4, 0}},
      {{"nothing"}, {0}},  // the DEFAULT and SWITCH cycle is searched once
      {{"loop", "init"}, {2, 0}},
  };
  for (const Case& c : cases) {
    // The analyzer remembers how far the labels have come, so each case needs a fresh one: "init"
    // gives 2 as the first label but 0 after "loop".
    auto analyzer = configuration->CreateAnalyzer();
    for (size_t i = 0; i < c.labels.size(); ++i)
      EXPECT_EQ(analyzer->FindSection(c.labels[i]), c.kinds[i]) << c.labels[i] << " at " << i;
  }
}

std::unique_ptr<TFormulaSetting> Setting(const char* name, std::unique_ptr<TLiteral> literal, int32_t line) {
  auto setting = std::make_unique<TFormulaSetting>();
  setting->Name = name;
  setting->Kind = TFormulaSetting::skLiteral;
  setting->Literal = std::move(literal);
  setting->Position = {line, 2};
  return setting;
}

// Identifiers and strings both keep their value in Text, so the kind alone tells them apart.
std::unique_ptr<TFormulaSetting> TextSetting(const char* name, uint8_t kind, const char* text, int32_t line) {
  auto setting = std::make_unique<TFormulaSetting>();
  setting->Name = name;
  setting->Kind = kind;
  setting->Text = text;
  setting->Position = {line, 2};
  return setting;
}

TEST(CompClassesTest, SettingReaderChecksKindTypeAndRange) {
  TFormulaSettingList list;
  list.Add(Setting("PERIODICITY", std::make_unique<TIntLiteral>(5), 1));
  list.Add(Setting("CENTER", std::make_unique<TFloatLiteral>("0.5"), 2));
  list.Add(Setting("MAGN", std::make_unique<TIntLiteral>(3), 3));
  list.Add(TextSetting("METHOD", TFormulaSetting::skIdentifier, "multiPass", 4));
  list.Add(TextSetting("TITLE", TFormulaSetting::skString, "Hello", 5));
  list.Add(Setting("RENDER", std::make_unique<TBoolLiteral>(false), 6));
  list.Add(Setting("ANGLE", std::make_unique<TComplexLiteral>("1", "2"), 7));
  list.Add(TextSetting("UNUSED", TFormulaSetting::skString, "x", 8));
  TFormulaSettingReader reader(&list);
  try {
    // The value 5 lies outside 0 to 3 and must raise an error; neither clamping nor the default 2
    // may hide it.
    reader.ReadInt("periodicity", 2, 0, 3);
    ADD_FAILURE();
  } catch (const ECompileError& error) {
    EXPECT_EQ(error.Code(), ceLiteralOutOfRange);
    // The extra parentheses keep the macro from splitting its arguments at the comma inside the
    // braces.
    EXPECT_EQ(error.Position(), (TSourcePosition{1, 2}));
  }
  TComplexValue center;
  TFloatValue magn, stretch;
  stretch.SetText("1");
  // A float literal isn't widened to complex, whereas the int 3 of MAGN is accepted as a float
  // below.
  EXPECT_EQ(ErrorOf([&] { reader.ReadComplex("CENTER", center); }), ceTypeError);
  EXPECT_EQ(ErrorOf([&] { reader.ReadBool("MAGN", true); }), ceTypeError);
  EXPECT_EQ(ErrorOf([&] { reader.ReadString("MAGN", ""); }), ceInvalidSetting);
  EXPECT_EQ(ErrorOf([&] { reader.ReadFloat("ANGLE", magn); }), ceTypeError);
  reader.ReadFloat("magn", magn);
  EXPECT_EQ(magn.GetText(), "3");
  // STRETCH isn't in the list, so the value set before the call stays as the default.
  reader.ReadFloat("STRETCH", stretch);
  EXPECT_EQ(stretch.GetText(), "1");
  reader.ReadComplex("ANGLE", center);
  EXPECT_EQ(center.GetRealText(), "1");
  EXPECT_EQ(center.GetImagText(), "2");
  // The result is the zero-based place in the comma-separated names, matched without regard to
  // case: multiPass is second, giving 1.
  EXPECT_EQ(reader.ReadEnum("METHOD", "GUESSING,MULTIPASS,ONEPASS", 0), 1);
  EXPECT_EQ(ErrorOf([&] { reader.ReadEnum("METHOD", "A,B", 0); }), ceInvalidSetting);
  EXPECT_EQ(reader.ReadString("title", ""), "Hello");
  EXPECT_FALSE(reader.ReadBool("render", true));
  EXPECT_EQ(reader.ReadInt("MAXITER", 100, 1, 2147483647), 100);
  try {
    reader.CheckAllUsed();
    ADD_FAILURE();
  } catch (const ECompileError& error) {
    EXPECT_EQ(error.Code(), ceInvalidSetting);
    EXPECT_EQ(error.Position().Line, 8);
  }
  // A null list acts as an empty one: reads give their defaults and nothing is left unused.
  TFormulaSettingReader empty(nullptr);
  EXPECT_EQ(empty.ReadInt("X", 7, 0, 10), 7);
  EXPECT_NO_THROW(empty.CheckAllUsed());
}

TEST(CompClassesTest, BuiltInFunctionTable) {
  // The position in this array is the numeric code, so SIN is 0 and GRADIENT 71. An insertion
  // shifts every later code, and the null entry holds the place of code 19.
  const char* const names[] = {
      "SIN", "SINH", "ASIN", "ASINH", "COS", "COSH", "ACOS", "ACOSH", "TAN", "TANH", "ATAN", "ATANH", "COTAN",
      "COTANH", "SQR", "SQRT", "LOG", "EXP", "ABS", nullptr, "CONJ", "FLIP", "IDENT", "ZERO", "RECIP", "CEIL",
      "FLOOR", "TRUNC", "ROUND", "MERGENORMAL", "MERGEMULTIPLY", "MERGESCREEN", "MERGEOVERLAY", "MERGESOFTLIGHT",
      "MERGEHARDLIGHT", "MERGEDARKEN", "MERGELIGHTEN", "MERGEDIFFERENCE", "MERGEHUE", "MERGESATURATION",
      "MERGECOLOR", "MERGELUMINANCE", "MERGEADDITION", "MERGESUBTRACTION", "MERGEHSLADDITION", "MERGERED",
      "MERGEGREEN", "MERGEBLUE", "CABS", "REAL", "IMAG", "ATAN2", "RANDOM", "PRINT", "LENGTH", "SETLENGTH",
      "ISINF", "ISNAN", "RGB", "RGBA", "HSL", "HSLA", "RED", "GREEN", "BLUE", "ALPHA", "HUE", "SAT", "LUM",
      "BLEND", "COMPOSE", "GRADIENT"};
  for (int32_t code = 0; code < 72; ++code) {
    if (names[code] == nullptr) continue;
    EXPECT_EQ(LookupBuiltInFunction(names[code]), static_cast<TBuiltInCode>(code)) << names[code];
    EXPECT_EQ(BuiltInFunctionName(static_cast<TBuiltInCode>(code)), names[code]);
  }
  // Two names may share one code; the reverse lookup gives IDENT for it, as the loop has checked.
  EXPECT_EQ(LookupBuiltInFunction("srand"), LookupBuiltInFunction("Ident"));
  EXPECT_EQ(BuiltInFunctionName(TBuiltInCode::CabsParameter), "");
  EXPECT_EQ(LookupBuiltInFunction("fn1"), std::nullopt);
  EXPECT_EQ(LookupBuiltInFunction("OLDZ"), std::nullopt);
}

TEST(CompClassesTest, EveryBuiltInCodeHasOneRowWithItsTyping) {
  std::map<int32_t, int> rows;
  for (const TBuiltInFunction& function : BuiltInFunctions()) ++rows[CodeOf(function.Code)];
  // Indexing the map adds a zero for a missing code, so a lost row shows up as a count of 0.
  for (int32_t code = 0; code <= 71; ++code) EXPECT_EQ(rows[code], code == CodeOf(TBuiltInCode::Ident) ? 2 : 1) << code;
  for (TBuiltInCode code : {TBuiltInCode::ToInt, TBuiltInCode::ToFloat, TBuiltInCode::ToComplex, TBuiltInCode::Choose})
    EXPECT_EQ(rows[CodeOf(code)], 1) << CodeOf(code);
  // This row exists but its name is null, which BuiltInFunctionName turns into an empty string.
  EXPECT_EQ(FindBuiltInFunction(TBuiltInCode::CabsParameter)->Name, nullptr);
  EXPECT_EQ(FindBuiltInFunction(TBuiltInCode::Print)->ArgumentCount, -1) << "PRINT takes any number";
  EXPECT_EQ(FindBuiltInFunction(TBuiltInCode::Choose)->Rule, brChoose);
  EXPECT_EQ(FindBuiltInFunction(static_cast<TBuiltInCode>(99)), nullptr);
}

}  // namespace
}  // namespace zv
