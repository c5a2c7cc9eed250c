/*
 * Feeds short colouring entries, written as strings, to the compiler and checks what becomes of
 * their calls to oldz. CompileColoring runs the front end and the checker and hands back what a
 * test may look at: the expression list, the collected warnings and the error that ended the
 * compilation, as text. Text, Items and OperatorText print a checked tree in a compact form, so
 * that whole statements can be compared as strings. A test has to look at Error before it trusts
 * the tree, because a compile error is recorded and not passed on.
 */
#include "compiler/CompOldZ.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "compiler/CompChecker.h"
#include "compiler/CompFrontEnd.h"
#include "compiler/CompLanguage.h"
#include "compiler/CompLiterals.h"
#include "compiler/CompObjects.h"
#include "compiler/CompTokenizer.h"
#include "foundation/entries/CompEntries.h"
#include "foundation/entries/CompPersistent.h"

namespace zv {
namespace {

// Gathers the warnings of one compilation in a single string, so that a test can ask for none by
// comparing with "". An entry reads NAME@LINE:COLUMN and a space parts it from the one before; the
// message text is dropped.
class TWarningCollector final : public TOwnedParserListener {
public:
  void ResolveFileName(std::string&) override {}
  void ReportWarning(int32_t code, int32_t line, int32_t column, const std::string&) override {
    Warnings += (Warnings.empty() ? "" : " ") + CompileWarningName(static_cast<TCompileWarning>(code)) + "@" +
                std::to_string(line) + ":" + std::to_string(column);
  }
  std::string Warnings;
};

// Keeps the parts of one compilation alive while a test reads the tree. Members are destroyed in
// reverse order, so the reference to the front end is given up before the configuration, which the
// front end was handed as a bare pointer.
struct TCompiled {
  std::unique_ptr<TCompilerConfiguration> Configuration;
  std::unique_ptr<TEntryReader> Reader;
  std::shared_ptr<ICompilerFrontEnd> FrontEnd;
  TWarningCollector Listener;
  std::string Error = "none";  // "CODE@LINE:COL"
};

// A colouring entry through the front end and the checker. Lines count from the header line (0).
std::unique_ptr<TCompiled> CompileColoring(const std::string& body) {
  // Made on the heap because Compile is given the address of Listener, which must not change when
  // the result is returned.
  auto result = std::make_unique<TCompiled>();
  result->Configuration = CreateColoringConfiguration();
  result->Reader = TEntryReader::CreateFromText("Test {\n" + body + "\n}\n", true);
  result->FrontEnd = CreateFrontEnd(result->Configuration.get(), nullptr);
  try {
    result->FrontEnd->Compile(*result->Reader, 0, &result->Listener);
  } catch (const ECompileError& error) {
    // Only compile errors become text; another exception leaves this function and fails the test.
    result->Error = CompileErrorName(error.Code()) + "@" + std::to_string(error.Position().Line) + ":" +
                    std::to_string(error.Position().Column);
  }
  return result;
}

std::string OperatorText(uint8_t op) {
  switch (op) {
    case boAdd: return "+";
    case boSubtract: return "-";
    case boMultiply: return "*";
    case boAssign: return "=";
    case boLessEqual: return "<=";
    case boGreaterEqual: return ">=";
    case boAnd: return "&&";
    case boSequence: return ";";
    // An operator without a symbol prints as its number, so an unexpected one still shows up in a
    // failed comparison. The uint8_t is promoted to int here and gives digits, not a character.
    default: return "op" + std::to_string(op);
  }
}

// Items and Text call each other, so Text has to be declared before Items.
std::string Text(const TExpression* expression);

// Joins the children of a node with ", ". Without children, square brackets vanish but round ones
// stay: a plain variable prints as /oldz.i, an array element as /oldz.z[0], and a call without
// arguments still ends in ().
std::string Items(const TCompoundExpression& node, const char* open, const char* close) {
  std::string text;
  for (int32_t i = 0; i < node.Count(); ++i) text += (i ? ", " : "") + Text(node.Item(i));
  return node.Count() == 0 && *open == '[' ? "" : open + text + close;
}

// A checked tree as compact text: names of storage, "#" and the symbol, operators in parentheses.
std::string Text(const TExpression* e) {
  // An absent child prints as a word, so the recursion needs no checks at its callers.
  if (e == nullptr) return "null";
  switch (e->Kind()) {
    case exSection: return "[" + static_cast<const TSectionExpression*>(e)->Section->Name() + "]";
    case exLiteral: return static_cast<const TLiteralExpression*>(e)->Literal().GetText();
    case exPredefined: return "#" + PredefinedText(static_cast<const TPredefinedExpression*>(e)->Code);
    case exVariable: {
      auto* v = static_cast<const TVariableExpression*>(e);
      return v->Name + Items(*v, "[", "]");
    }
    case exStorage: {
      auto* s = static_cast<const TStorageExpression*>(e);
      return s->Storage->Name + Items(*s, "[", "]");
    }
    // For an array the items are the declared sizes, as in "complex /oldz.z[(1 + #MAXITER)]".
    case exDeclaration: {
      auto* d = static_cast<const TDeclarationExpression*>(e);
      return CheckerTypeName(d->DeclaredType) + " " + Text(d->Declared.get());
    }
    case exArrayInit: return "new " + Text(static_cast<const TArrayInitExpression*>(e)->Variable.get());
    case exBinaryOperator: {
      auto* b = static_cast<const TBinaryOperatorExpression*>(e);
      // The parentheses are always printed, so the text shows how the tree is grouped without any
      // knowledge of operator precedence.
      return "(" + Text(b->Left.get()) + " " + OperatorText(b->Operator) + " " + Text(b->Right.get()) + ")";
    }
    case exBuiltInFunction: {
      auto* f = static_cast<const TBuiltInFunctionExpression*>(e);
      // Choose gets its name here and the other functions from BuiltInFunctionName; where that
      // gives an empty name, "fn" and the code are printed.
      const std::string name = f->Code == TBuiltInCode::Choose ? "choose" : BuiltInFunctionName(f->Code);
      return (name.empty() ? "fn" + std::to_string(CodeOf(f->Code)) : name) + Items(*f, "(", ")");
    }
    // The word "call" tells a function written in the entry from a built-in one: "call oldz(2)"
    // against "CABS(...)".
    case exFunctionCall: {
      auto* c = static_cast<const TFunctionCallExpression*>(e);
      return "call " + c->Function->Name + Items(*c, "(", ")");
    }
    default: return "kind" + std::to_string(e->Kind());
  }
}

// Every node of the expression list, one per line.
std::string ListText(const TCompiled& compiled) {
  std::string text;
  for (auto* node = compiled.FrontEnd->GetExpressions()->Head(); node; node = node->Next.get())
    text += Text(node->Expression.get()) + "\n";
  return text;
}

// The statement of the entry that assigns #index, as checked.
std::string IndexStatement(const TCompiled& compiled) {
  for (auto* node = compiled.FrontEnd->GetExpressions()->Head(); node; node = node->Next.get()) {
    const std::string text = Text(node->Expression.get());
    // With start position 0, rfind can match only at the beginning, so this is a prefix test. It
    // relies on the opening parenthesis that Text puts before an assignment. If nothing matches,
    // the function returns "", which equals no expected statement.
    if (text.rfind("(#INDEX =", 0) == 0) return text;
  }
  return "";
}

// What INIT and LOOP record, as the checker leaves it.
const std::string InitRecording = "int ./oldz.temp\n"
                                  "complex /oldz.z[(1 + #MAXITER)]\n"
                                  "(/oldz.i = 0)\n"
                                  "(/oldz.z[0] = #Z)\n";
// INIT stores the starting #Z at index 0; each pass through LOOP raises the index first and stores
// afterwards. Three passes therefore fill indices 0 to 3, which is why the array has one element
// more than #MAXITER.
const std::string LoopRecording = "(/oldz.i = (/oldz.i + 1))\n"
                                  "(/oldz.z[/oldz.i] = #Z)\n";

// The argument goes into ./oldz.temp first, because it is needed three times, for two bounds and
// one read, but should be computed once. Choose then reads the array only for an index from 0 to
// #NUMITER and gives (0,0) otherwise. Here a #NUMITER of 0 makes the index -1 and so gives (0,0).
TEST(OldZHandler, CallInFinalBecomesAGuardedReadOfTheRecordedIterates) {
  const auto compiled = CompileColoring("final:\n  #index = cabs(oldz(#numiter - 1))");
  ASSERT_EQ(compiled->Error, "none");
  EXPECT_EQ(compiled->Listener.Warnings, "") << "the handler's own variables must not warn";
  EXPECT_EQ(IndexStatement(*compiled),
            "(#INDEX = CABS(((./oldz.temp = (#NUMITER - 1)) ; "
            "choose(((./oldz.temp >= 0) && (./oldz.temp <= #NUMITER)), /oldz.z[./oldz.temp], (0,0)))))");
}

TEST(OldZHandler, RefusesCallsOutsideFinalAndWrongArgumentCounts) {
  struct TCase {
    const char* Body;
    const char* Error;
  };
  // The expected positions are those of the name oldz, not of the statement around it: in "  w =
  // oldz(0)" it begins at column 6.
  const TCase cases[] = {
      {"init:\n  w = oldz(0)\nfinal:\n  #index = 0", "ceInvalidFunction@2:6"},
      {"loop:\n  w = oldz(0)\nfinal:\n  #index = cabs(w)", "ceInvalidFunction@2:6"},
      {"final:\n  #index = cabs(oldz(1, 2))", "ceInvalidArguments@2:16"},
      // A function declared in FINAL is no FINAL code: it cannot see the recorded iterates.
      {"final:\n  float func f()\n    return cabs(oldz(1))\n  endfunc\n  #index = f()", "ceInvalidFunction@3:16"},
  };
  for (const TCase& c : cases) EXPECT_EQ(CompileColoring(c.Body)->Error, c.Error) << c.Body;
}

TEST(OldZHandler, AnEntryWithItsOwnOldzFunctionGetsNoHandlerCode) {
  const auto compiled = CompileColoring(
      "final:\n"
      "  complex func oldz(int n)\n"
      "    return n\n"
      "  endfunc\n"
      "  #index = cabs(oldz(2))");
  ASSERT_EQ(compiled->Error, "none");
  const std::string list = ListText(*compiled);
  // The dot matters: it is part of the handler's storage names, such as /oldz.z, while the entry's
  // own function prints as "oldz(" and is not found.
  EXPECT_EQ(list.find("oldz."), std::string::npos) << list;
  // The entry has no LOOP label, so a LOOP marker could only come from the recording.
  EXPECT_EQ(list.find("[LOOP]"), std::string::npos) << list;
  EXPECT_EQ(IndexStatement(*compiled), "(#INDEX = CABS(call oldz(2)))");
}

// The recording goes to the ends of INIT and LOOP. A section the entry left out is made where it would
// stand, at the position of the label that follows it (an entry whose first label is not GLOBAL always
// has INIT: the tokenizer starts it there).
TEST(OldZHandler, RecordsAtTheEndsOfInitAndLoopAndMakesMissingSections) {
  struct TCase {
    const char* Name;
    const char* Body;
    std::string Expected;
    TSourcePosition InitMarker;
    TSourcePosition LoopMarker;
  };
  // Serves the cases whose FINAL holds this one statement. "no LOOP" has an assignment in front of
  // it and so cuts off the first line, the section label, with substr.
  const std::string final = "[FINAL]\n(#INDEX = CABS(((./oldz.temp = n) ; "
                            "choose(((./oldz.temp >= 0) && (./oldz.temp <= #NUMITER)), /oldz.z[./oldz.temp], (0,0)))))\n";
  const TCase cases[] = {
      {"all sections", "init:\n  int n = 0\nloop:\n  n = n + 1\nfinal:\n  #index = cabs(oldz(n))",
       "[INIT]\nnew /oldz.z\n(n = 0)\n" + InitRecording + "[LOOP]\n(n = (n + 1))\n" + LoopRecording + final,
       {1, 0},
       {3, 0}},
      {"no LOOP", "final:\n  int n = 2\n  #index = cabs(oldz(n))",
       "[INIT]\nnew /oldz.z\n" + InitRecording + "[LOOP]\n" + LoopRecording + "[FINAL]\n(n = 2)\n" +
           final.substr(final.find('\n') + 1),
       {1, 0},
       {1, 0}},
      {"no INIT", "global:\n  int n = 2\nloop:\n  w = #z\nfinal:\n  #index = cabs(oldz(n) - w)",
       "[GLOBAL]\n(n = 2)\n[INIT]\nnew /oldz.z\n" + InitRecording + "[LOOP]\n(w = #Z)\n" + LoopRecording +
           "[FINAL]\n(#INDEX = CABS((((./oldz.temp = n) ; choose(((./oldz.temp >= 0) && (./oldz.temp <= #NUMITER)), "
           "/oldz.z[./oldz.temp], (0,0))) - w)))\n",
       {3, 0},
       {3, 0}},
      {"neither", "global:\n  int n = 2\nfinal:\n  #index = cabs(oldz(n))",
       "[GLOBAL]\n(n = 2)\n[INIT]\nnew /oldz.z\n" + InitRecording + "[LOOP]\n" + LoopRecording + final,
       {3, 0},
       {3, 0}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const auto compiled = CompileColoring(c.Body);
    ASSERT_EQ(compiled->Error, "none");
    EXPECT_EQ(compiled->Listener.Warnings, "");
    EXPECT_EQ(ListText(*compiled), c.Expected);
    for (auto* node = compiled->FrontEnd->GetExpressions()->Head(); node; node = node->Next.get()) {
      // The list mixes markers with ordinary statements; the cast gives null for the latter and
      // the loop passes over them. That both markers exist is already settled by the comparison of
      // the whole list.
      auto* marker = dynamic_cast<const TSectionExpression*>(node->Expression.get());
      if (marker == nullptr || (marker->Section->Name() != "INIT" && marker->Section->Name() != "LOOP")) continue;
      const TSourcePosition expected = marker->Section->Name() == "INIT" ? c.InitMarker : c.LoopMarker;
      EXPECT_TRUE(marker->Position() == expected) << marker->Section->Name() << " at " << marker->Position().Line
                                                  << ":" << marker->Position().Column;
    }
  }
}

}  // namespace
}  // namespace zv
