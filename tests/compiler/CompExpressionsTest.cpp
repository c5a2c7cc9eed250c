/*
 * Builds expression nodes by hand, without parsing any source, and checks the types they report,
 * the order a TExpressionList keeps them in and the effect of applying setting nodes. Names
 * flattens a list into one string, so a whole order is compared at once. The setting nodes work
 * through TContext, which hands them a real TParamList and records the settings that are passed on
 * by name. Most nodes get an empty TSourcePosition because their place in a text plays no part
 * here.
 */
#include "compiler/CompExpressions.h"

#include <gtest/gtest.h>

#include "compiler/CompClasses.h"
#include "compiler/CompConstants.h"
#include "compiler/CompLiterals.h"
#include "compiler/CompParameters.h"
#include "compiler/CompTokenizer.h"
#include "tests/support/TestSupport.h"

namespace zv {
namespace {

TEST(Expressions, TypeRequestsThatANodeCannotAnswer) {
  TDirectiveExpression directive({}, 0, "X");
  EXPECT_THROW(directive.GetReturnType(), EExpressionError);
  EXPECT_THROW(directive.SetReturnType(tyInt), EExpressionError);
  TStringExpression text({}, "a");
  EXPECT_EQ(text.GetReturnType(), tyString);
  EXPECT_THROW(text.SetReturnType(tyInt), EExpressionError);
  // A variable has no type until SetReturnType gives it one. Reading it earlier throws with this
  // exact text, whereas the string node above has a fixed type and refuses a new one.
  TVariableExpression variable({1, 2}, "x");
  try {
    variable.GetReturnType();
    FAIL();
  } catch (const EExpressionError& error) {
    EXPECT_STREQ(error.what(), "TCommonExpression.GetReturnType: Value not initialized");
  }
  variable.SetReturnType(tyFloat);
  EXPECT_EQ(variable.GetReturnType(), tyFloat);
  // The type of a keyword node follows from its keyword: while yields a bool, this an object, and
  // endif has no value, so asking for its type throws.
  EXPECT_EQ(TKeywordExpression({}, kwWhile, nullptr).GetReturnType(), tyBool);
  EXPECT_EQ(TKeywordExpression({}, cwThis, nullptr).GetReturnType(), tyObject);
  EXPECT_THROW(TKeywordExpression({}, kwEndIf, nullptr).GetReturnType(), EExpressionError);
  EXPECT_EQ(TLiteralExpression({}, std::make_unique<TIntLiteral>(3)).GetReturnType(), tyInt);
  EXPECT_EQ(TPredefinedExpression({}, 20).GetReturnType(), tyComplex);
}

TEST(Expressions, StorageIsAnArrayOnlyWithoutIndices) {
  // An invented address that must never be read through. The test only compares it with what
  // GetClass returns.
  const auto* someClass = reinterpret_cast<const TClassDeclaration*>(0x10);
  TStorageExpression whole({}, -1, nullptr, tyObject, 1, someClass);
  EXPECT_EQ(whole.GetReturnType(), tyArray);
  EXPECT_EQ(whole.GetClass(), nullptr);
  TStorageExpression element({}, -1, nullptr, tyObject, 1, someClass);
  // One index child turns the same storage from the array into its element: the type changes from
  // tyArray to tyObject, and the class, withheld before, is now returned.
  element.Add(std::make_unique<TLiteralExpression>(TSourcePosition{}, std::make_unique<TIntLiteral>(0)));
  EXPECT_EQ(element.GetReturnType(), tyObject);
  EXPECT_EQ(element.GetClass(), someClass);
}

TEST(Expressions, BuiltInFunctionTakesOverTheCallsArguments) {
  TFunctionExpression call({3, 4}, "sin");
  call.Add(std::make_unique<TStringExpression>(TSourcePosition{}, "a"));
  call.Add(std::make_unique<TStringExpression>(TSourcePosition{}, "b"));
  // The constructor moves the children out of the call instead of sharing them, so call ends up
  // with none. The position is kept, so the new node still points at the place of the original
  // call.
  TBuiltInFunctionExpression builtIn(TBuiltInCode::Sin, call);
  EXPECT_EQ(builtIn.Count(), 2);
  EXPECT_EQ(call.Count(), 0);
  EXPECT_EQ(builtIn.Position(), (TSourcePosition{3, 4}));
}

// Handles sections, directives, settings and strings only. Any other kind would be cast to
// TStringExpression unchecked, so a test must not pass a list that holds one.
std::string Names(const TExpressionList& list) {
  std::string result;
  for (auto* node = list.Head(); node; node = node->Next.get()) {
    const TExpression& e = *node->Expression;
    if (e.Kind() == exSection)
      result += static_cast<const TSectionExpression&>(e).Section->Name();
    else if (e.Kind() == exDirective)
      result += "$" + static_cast<const TDirectiveExpression&>(e).Name;
    else if (e.Kind() == exSetting)
      result += static_cast<const TSettingExpression&>(e).Name;
    else
      result += static_cast<const TStringExpression&>(e).Text;
    result += node->Next ? " " : "";
  }
  return result;
}

TEST(ExpressionList, InsertAtSectionStart) {
  TFormulaSection global("GLOBAL", TFormulaSection::skGlobal), init("INIT", TFormulaSection::skCode);
  TExpressionList list;
  // The list has no section yet, so the node simply goes in; it is taken out again below.
  list.InsertAtSectionStart(std::make_unique<TStringExpression>(TSourcePosition{}, "head"), true);
  list.Append(std::make_unique<TSectionExpression>(TSourcePosition{}, &global));
  list.Append(std::make_unique<TStringExpression>(TSourcePosition{}, "g"));
  list.Append(std::make_unique<TSectionExpression>(TSourcePosition{}, &init));
  list.Append(std::make_unique<TStringExpression>(TSourcePosition{}, "i"));
  list.InsertAfter(nullptr, std::make_unique<TDirectiveExpression>(TSourcePosition{}, 0, "D"));
  // The first argument is the predecessor of the node to remove. InsertAfter with a null node has
  // just put $D at the front, so the head is $D and its successor is "head".
  list.RemoveNode(list.Head(), list.Head()->Next.get());  // "head"
  EXPECT_EQ(Names(list), "$D GLOBAL g INIT i");
  // The flag picks the section: true means INIT, false GLOBAL. Settings go directly behind the
  // section node, so later ones precede earlier ones: S1, then S2 S1, then DEFAULT S2 S1. A plain
  // expression such as "zero" goes behind those settings but before the existing "i".
  list.InsertAtSectionStart(std::make_unique<TSettingExpression>(TSourcePosition{}, nullptr, tyInt, "S1"), true);
  list.InsertAtSectionStart(std::make_unique<TSettingExpression>(TSourcePosition{}, nullptr, tyInt, "S2"), true);
  list.InsertAtSectionStart(std::make_unique<TDefaultSettingExpression>(TSourcePosition{}, nullptr, tyInt, nullptr),
                            true);
  list.InsertAtSectionStart(std::make_unique<TStringExpression>(TSourcePosition{}, "zero"), true);
  list.InsertAtSectionStart(std::make_unique<TStringExpression>(TSourcePosition{}, "shadow"), false);
  EXPECT_EQ(Names(list), "$D GLOBAL shadow g INIT DEFAULT S2 S1 zero i");
  EXPECT_EQ(list.Tail()->Expression->Kind(), exString);
}

TEST(ExpressionList, EnsureSectionInsertsBeforeTheFollowingSection) {
  TFormulaSection init("INIT", TFormulaSection::skCode), loop("LOOP", TFormulaSection::skCode),
      final_("FINAL", TFormulaSection::skCode);
  TExpressionList list;
  list.Append(std::make_unique<TSectionExpression>(TSourcePosition{}, &init));
  list.Append(std::make_unique<TSectionExpression>(TSourcePosition{}, &final_));
  auto* node = list.EnsureSection(&loop, &final_);
  EXPECT_EQ(Names(list), "INIT LOOP FINAL");
  // Asking again for a section that is present returns the same node and adds nothing. The count
  // of 3 below shows the same for INIT, even with no following section given.
  EXPECT_EQ(list.EnsureSection(&loop, &final_), node);
  list.EnsureSection(&init, nullptr);
  EXPECT_EQ(list.Count(), 3);
}

TEST(ExpressionList, LongListsAreFreedWithoutDeepRecursion) {
  // Each node owns the next one, so letting the head go would nest one destructor call per node,
  // 100000 deep here. The small stack makes such a recursion fail.
  test::RunWithStack(test::SmallStack, [] {
    TExpressionList list;
    for (int i = 0; i < 100000; ++i) list.Append(std::make_unique<TStringExpression>(TSourcePosition{}, ""));
    EXPECT_EQ(list.Count(), 100000);
    list.Clear();
    EXPECT_EQ(list.Head(), nullptr);
    EXPECT_EQ(list.Tail(), nullptr);
  });
}

// Receives what a setting node applies. The parameter list is borrowed and must outlive the
// context; of a named setting only the name is recorded, not its value.
class TContext : public ISettingExpressionContext {
public:
  explicit TContext(TParamList* list) : FList(list) {}
  TParamList* GetParamList() override { return FList; }
  void ApplySetting(const std::string& name, const TConstant&) override { Applied.push_back(name); }
  std::vector<std::string> Applied;

private:
  TParamList* FList;
};

TEST(SettingExpressions, ApplyReachesOnlyTheirOwnDeclaration) {
  TAnimationContainer container(DummyAnimationController());
  TParamInfoList infos;
  auto owned = std::make_unique<TIntParamInfo>("n");
  // Taken before the move: the object itself stays where it is, so the pointer remains usable
  // while infos holds the declaration.
  const TParamInfo* declaration = owned.get();
  infos.Add(std::move(owned));
  // Has the same name as the real declaration but is another object, which shows that settings
  // find their parameter by the identity of the declaration and not by its name.
  TIntParamInfo stranger("n");
  TParamList list(&container);
  list.CreateParams(&infos);
  TContext context(&list);
  // This setting belongs to no parameter declaration, so it arrives at ApplySetting under its
  // name.
  TSettingExpression(TSourcePosition{}, nullptr, tyInt, "PRECISION").Apply(context, TIntConstant(3));
  EXPECT_EQ(context.Applied, std::vector<std::string>{"PRECISION"});
  TEnabledSettingExpression({}, nullptr, &stranger).Apply(context, TBoolConstant(false));
  EXPECT_TRUE(list.GetParam(0)->Enabled());
  TEnabledSettingExpression({}, nullptr, declaration).Apply(context, TBoolConstant(false));
  EXPECT_FALSE(list.GetParam(0)->Enabled());
  TVisibleSettingExpression({}, nullptr, declaration).Apply(context, TBoolConstant(false));
  EXPECT_FALSE(list.GetParam(0)->Visible());
  TDefaultSettingExpression({}, nullptr, tyInt, declaration).Apply(context, TIntConstant(12));
  EXPECT_EQ(QueryIntf<IOrdinalValue>(list.GetParam(0)->Value())->GetValue(), 12);
}

}  // namespace
}  // namespace zv
