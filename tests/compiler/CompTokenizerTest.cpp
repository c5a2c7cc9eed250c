/*
 * Feeds short formula bodies to the tokenizer and compares the tokens, written out as text, with
 * expected strings. Tokens drives a run: the tokenizer calls the listener with the first token of
 * a statement, the listener walks the Next chain, and for a directive it updates the conditional
 * defines before reading goes on. Join and Brief turn the result into one string with or without
 * positions, which the case table compares for three line-end forms. Separate tests cover long
 * names, error messages, dialect labels, literal ownership, very long statements and the name
 * lookup tables.
 */
#include "compiler/CompTokenizer.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "compiler/CompLanguage.h"
#include "foundation/entries/CompEntries.h"
#include "tests/support/TestSupport.h"

namespace zv {
namespace {

// Indexes by the value of the kind, so the names must stay in the order of TTokenKind. A kind
// added there without an entry here shifts the names or reads past the array.
std::string ShortKind(TTokenKind kind) {
  static const char* const names[] = {"End", "Label", "Lit", "Sym", "Kw",  "Fn",
                                      "Var", "Pre",   "Par", "UFn", "Str", "Dir"};
  return names[kind];
}

// Tokenizes a body and returns its tokens as "line:column Kind text", or the error as
// "error line:column name"; directives are applied as the compiler applies them.
std::vector<std::string> Tokens(const std::string& body, const TCompilerConfiguration& configuration) {
  TEntryStream stream;
  stream.SetEntry("test", "", 0, 0, static_cast<int64_t>(body.size()), body.data());
  TConditionalDefineList defines;
  // Names that count as defined before the body starts; $define adds to them during the run.
  std::set<std::string, TNameLess> defined{"ZARVEXORBITA", "VER50", "A_DEFINED"};
  std::vector<std::string> result;
  TTokenizer tokenizer(&configuration, &defines);
  // Runs while Tokenize is still reading, which the conditional cases depend on: the state set
  // here for $ifdef decides whether the next lines are skipped. Applying directives after the run
  // would be too late.
  tokenizer.SetStatementListener([&](TTokenizer&, TToken& first) {
    for (const TToken* t = &first; t; t = t->Next.get()) {
      std::string line = std::to_string(t->Position().Line) + ":" + std::to_string(t->Position().Column) + " " +
                         ShortKind(t->Kind());
      if (t->Kind() != tkEnd) line += " " + t->Text();
      result.push_back(line);
    }
    if (first.Kind() == tkDirective) {
      const int32_t code = static_cast<TDirectiveToken&>(first).Code();
      // $else and $endif carry no name, so the second token is checked before its text is used;
      // without one the name stays empty.
      const std::string name = first.Next && first.Next->Kind() == tkVariable ? first.Next->Text() : "";
      if (code == dcIfDef) defines.IfDef(defined.count(name) > 0);
      if (code == dcElse) defines.DoElse(first.Position());
      if (code == dcEndIf) defines.EndIf(first.Position());
      if (code == dcDefine) defined.insert(name);
    }
  });
  try {
    tokenizer.Tokenize(stream);
  } catch (const ECompileError& error) {
    // Statements delivered earlier stay in the result, but the one with the error never reaches
    // the listener. "x = 1e" therefore gives just the error, without Label INIT or Var x.
    result.push_back("error " + std::to_string(error.Position().Line) + ":" +
                     std::to_string(error.Position().Column) + " " + CompileErrorName(error.Code()));
  }
  return result;
}

std::string Join(const std::vector<std::string>& lines) {
  std::string text;
  // The separator also follows the last entry, so expected strings end in " | ".
  for (const std::string& line : lines) text += line + " | ";
  return text;
}

// Only the tokens of the kinds the case is about, without positions ("Lit 1E5").
std::string Brief(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) {
    // Cuts off the position up to the first blank: "0:4 Lit 1E5" becomes "Lit 1E5". Error lines
    // keep their position, because where an error is reported is part of what the cases check.
    const std::string rest = line.substr(line.find(' ') + 1);
    text += (line.rfind("error", 0) == 0 ? line : rest) + " | ";
  }
  return text;
}

std::string WithLineEnds(const std::string& text, const std::string& lineEnd) {
  std::string result;
  // Replaces each "\n", so a row is written once and run with LF, CR LF and CR. Positions must
  // come out the same, which means CR LF counts as one line end.
  for (char c : text) result += c == '\n' ? lineEnd : std::string(1, c);
  return result;
}

struct Case {
  const char* name;
  const char* body;        // "\n" stands for the line end under test
  const char* expected;    // Brief form, or the full form when positions matter
  // Defaults to false, so only rows about positions need to name it.
  bool withPositions = false;
};

class TokenizerCases : public ::testing::TestWithParam<Case> {};

TEST_P(TokenizerCases, GiveTheStatedTokensInEveryLineEndForm) {
  const Case& c = GetParam();
  const auto configuration = CreateFormulaConfiguration();
  // The expected text is shared by the three forms; the form that fails is named in the message.
  for (const char* lineEnd : {"\n", "\r\n", "\r"}) {
    const auto tokens = Tokens(WithLineEnds(c.body, lineEnd), *configuration);
    const std::string got = c.withPositions ? Join(tokens) : Brief(tokens);
    EXPECT_EQ(got, c.expected) << c.name << " with line end " << (lineEnd[0] == '\r' ? (lineEnd[1] ? "CR LF" : "CR") : "LF");
  }
}

// A malformed number or complex literal is reported where it starts: "x = 1.2.3" gives 0:4, not
// the second dot. "(1, 2i)" becomes one literal, with the i optional on the second part and
// refused on the first, while behind a function name, as in "sin(1, 2)", the parenthesis and comma
// stay symbols. A plain name is Fn only if its parenthesis follows on the same line. In
// NestedConditionalInSkippedText the inner $else and $endif belong to the inner $ifdef, so the
// listener sees nothing before the outer $endif.
const Case Cases[] = {
    {"CommaSeparatesStatements", "z = z^2 + c, z = z - 1",
     "Label INIT | Var z | Sym = | Var z | Sym ^ | Lit 2 | Sym + | Var c | End | Var z | Sym = | Var z | Sym - | Lit 1 | End | "},
    {"CommaInsideBracketsIsASymbol", "a[1,2]", "Label INIT | Var a | Sym [ | Lit 1 | Sym , | Lit 2 | Sym ] | End | "},
    {"CommaAfterClosedParenthesisEndsTheStatement", "f(x) , y",
     "Label INIT | Fn f | Sym ( | Var x | Sym ) | End | Var y | End | "},
    {"ExponentIsStoredUpperCase", "x = 1e5", "Label INIT | Var x | Sym = | Lit 1E5 | End | "},
    {"ExponentWithoutDigits", "x = 1e", "error 0:4 ceInvalidLiteral | "},
    {"ExponentSignWithoutDigits", "x = 1e+", "error 0:4 ceInvalidLiteral | "},
    {"ExponentSignWithoutDigitsMidLine", "x = 1e+ 2", "error 0:4 ceInvalidLiteral | "},
    {"ImaginaryNumber", "x = 2i", "Label INIT | Var x | Sym = | Lit (0,2) | End | "},
    {"LetterAfterImaginary", "x = 2ix", "error 0:4 ceInvalidLiteral | "},
    {"SecondDot", "x = 1.2.3", "error 0:4 ceInvalidLiteral | "},
    {"LetterInNumber", "x = 0x10", "error 0:4 ceInvalidLiteral | "},
    {"DotWithoutMantissa", "x = .e5", "error 0:4 ceInvalidLiteral | "},
    {"LeadingDotNumberAtLineEnd", "x = .5", "Label INIT | Var x | Sym = | Lit .5 | End | "},
    {"DotBetweenNames", "a.b", "Label INIT | Var a | Sym . | Var b | End | "},
    {"ComplexLiteral", "x = (1, 2i)", "Label INIT | Var x | Sym = | Lit (1,2) | End | "},
    {"ComplexLiteralNegated", "x = (-1,-2)", "Label INIT | Var x | Sym = | Lit (-1,-2) | End | "},
    {"ComplexLiteralFloats", "x = ( 1.5 , -.25 )", "Label INIT | Var x | Sym = | Lit (1.5,-.25) | End | "},
    {"ImaginaryFirstPart", "x = (1i, 2)", "error 0:4 ceFirstImagLiteral | "},
    {"SecondPartNotALiteral", "x = (1, y)", "error 0:4 ceLiteralExpected | "},
    {"ComplexLiteralUnclosed", "x = (1, 2", "error 0:4 ceCloseParExpected | "},
    {"ComplexLiteralUnclosedBeforeOther", "x = (1, 2 + 3)", "error 0:4 ceCloseParExpected | "},
    {"LineEndAfterComma", "x = (1,\n2)", "error 0:4 ceExprExpected | "},
    {"NumberEndingLineInParenthesis", "x = (1\n)", "error 0:4 ceCloseParExpected | "},
    {"ParenthesisedNumber", "x = (-1 + y)", "Label INIT | Var x | Sym = | Sym ( | Lit -1 | Sym + | Var y | Sym ) | End | "},
    {"ParenthesisedExpression", "x = (y, 1)", "Label INIT | Var x | Sym = | Sym ( | Var y | Sym , | Lit 1 | Sym ) | End | "},
    {"CallArgumentsAreNoComplexLiteral", "x = sin(1, 2)",
     "Label INIT | Var x | Sym = | Fn sin | Sym ( | Lit 1 | Sym , | Lit 2 | Sym ) | End | "},
    {"SignAfterCallParenthesis", "x = sin(-y)", "Label INIT | Var x | Sym = | Fn sin | Sym ( | Sym - | Var y | Sym ) | End | "},
    {"BlankBeforeCallParenthesis", "x = sin (y)", "Label INIT | Var x | Sym = | Fn sin | Sym ( | Var y | Sym ) | End | "},
    {"NameEndingItsLineIsAVariable", "x = sin\n(y)",
     "Label INIT | Var x | Sym = | Var sin | End | Sym ( | Var y | Sym ) | End | "},
    {"OpenParenthesisEndingItsLine", "x = (\ny)", "Label INIT | Var x | Sym = | Sym ( | End | Var y | Sym ) | End | "},
    {"FunctionParameterCalls", "x = fn2(z) + FN1 (z) + @f(z) + @p",
     "Label INIT | Var x | Sym = | UFn fn2 | Sym ( | Var z | Sym ) | Sym + | UFn FN1 | Sym ( | Var z | Sym ) | Sym + | "
     "UFn f | Sym ( | Var z | Sym ) | Sym + | Par p | End | "},
    {"PredefinedNames", "x = #maxit + #MaxIter + #MAXITER + #z + #rand",
     "Label INIT | Var x | Sym = | Pre MAXITER | Sym + | Pre MAXITER | Sym + | Pre MAXITER | Sym + | Pre Z | Sym + | Pre RANDOM | End | "},
    {"UnknownPredefined", "x = #foo", "error 0:4 ceInvalidPredefined | "},
    {"PredefinedWithoutName", "x = # pi", "error 0:4 ceInvalidPredefined | "},
    {"ParameterWithoutName", "x = @1", "error 0:4 ceInvalidParameter | "},
    {"UnknownDirective", "$foo", "error 0:0 ceInvalidDirective | "},
    {"InvalidCharacter", "x = 1 ? 2", "error 0:6 ceInvalidChar | "},
    {"CommentEndsTheStatement", "x = 1 ; y = 2\nz", "Label INIT | Var x | Sym = | Lit 1 | End | Var z | End | "},
    {"StringReachingTheLineEnd", "s = \"abc\nx\"", "error 0:4 ceUnterminatedString | "},
    {"StringKeepsItsText", "s = \"a;b,$c\"", "Label INIT | Var s | Sym = | Str a;b,$c | End | "},
    {"LargestInteger", "x = 2147483647", "Label INIT | Var x | Sym = | Lit 2147483647 | End | "},
    {"IntegerOutOfRange", "x = 2147483648", "error 0:4 ceLiteralOutOfRange | "},
    {"TwoCharacterSymbols", "x == 1 && y != 2 || !z <= 3 >= 4 < 5 > 6 & 7 | 8",
     "Label INIT | Var x | Sym == | Lit 1 | Sym && | Var y | Sym != | Lit 2 | Sym || | Sym ! | Var z | Sym <= | Lit 3 | "
     "Sym >= | Lit 4 | Sym < | Lit 5 | Sym > | Lit 6 | Sym & | Lit 7 | Sym | | Lit 8 | End | "},
    {"SymbolsBeforeTheLineEnd", "x = y <\n= 1", "Label INIT | Var x | Sym = | Var y | Sym < | End | Sym = | Lit 1 | End | "},
    {"Keywords", "if x\nELSEIF y\nendif", "Label INIT | Kw IF | Var x | End | Kw ELSEIF | Var y | End | Kw ENDIF | End | "},
    {"LabelsAndPositions", "init:\n  z = 0\nloop:\n  z = z\nbailout:\n  z",
     "0:0 Label init | 1:2 Var z | 1:4 Sym = | 1:6 Lit 0 | 2:0 End | 2:0 Label loop | 3:2 Var z | 3:4 Sym = | "
     "3:6 Var z | 4:0 End | 4:0 Label bailout | 5:2 Var z | 5:3 End | ", true},
    {"LoopFirstGetsInitBeforeIt", "loop:\nz = z", "Label INIT | Label loop | Var z | Sym = | Var z | End | "},
    {"ColonForm", "z = 0\n:\n  z = z*z\n  |z| < 4\n; the end\n",
     "0:0 Label INIT | 0:0 Var z | 0:2 Sym = | 0:4 Lit 0 | 1:0 End | 1:0 Label LOOP | 2:2 Var z | 2:4 Sym = | 2:6 Var z | "
     "2:7 Sym * | 2:8 Var z | 3:0 End | 3:0 Label BAILOUT | 3:2 Sym | | 3:3 Var z | 3:4 Sym | | 3:6 Sym < | 3:8 Lit 4 | "
     "4:0 End | ", true},
    {"ContinuedLineIsOneStatement", "x = 1 + \\\n  2", "0:0 Label INIT | 0:0 Var x | 0:2 Sym = | 0:4 Lit 1 | 0:6 Sym + | "
     "1:2 Lit 2 | 1:3 End | ", true},
    {"SkippedRegion", "$ifdef NOT_DEFINED\nx = 1\n$else\ny = 2\n$endif",
     "Dir IFDEF | Var NOT_DEFINED | End | Dir ELSE | End | Label INIT | Var y | Sym = | Lit 2 | End | Dir ENDIF | End | "},
    {"ActiveRegion", "$ifdef A_DEFINED\nx = 1\n$else\ny = 2\n$endif",
     "Dir IFDEF | Var A_DEFINED | End | Label INIT | Var x | Sym = | Lit 1 | End | Dir ELSE | End | Dir ENDIF | End | "},
    {"NestedConditionalInSkippedText", "$ifdef NOT_DEFINED\n$ifdef B\nx = 1\n$else\n$endif\n$define C\n$endif\ny = 2",
     "Dir IFDEF | Var NOT_DEFINED | End | Dir ENDIF | End | Label INIT | Var y | Sym = | Lit 2 | End | "},
    {"StringInSkippedText", "$ifdef NOT_DEFINED\ns = \"$x\"\nt = \"open\n$endif\ny",
     "Dir IFDEF | Var NOT_DEFINED | End | Dir ENDIF | End | Label INIT | Var y | End | "},
};

// The row name becomes part of the test name, so it has to be unique and made of characters
// GoogleTest accepts there, with no blanks or punctuation.
INSTANTIATE_TEST_SUITE_P(Lexical, TokenizerCases, ::testing::ValuesIn(Cases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(CompTokenizerTest, LongIdentifierIsCutAt256Characters) {
  const auto configuration = CreateFormulaConfiguration();
  const std::string name(300, 'a');
  const auto tokens = Tokens("x = " + name, *configuration);
  // The implicit label, x, =, the two pieces of the name and the end token.
  ASSERT_EQ(tokens.size(), 6u);
  EXPECT_EQ(tokens[3], "0:4 Var " + std::string(256, 'a'));
  // The remainder is not dropped: it becomes a second name of 300 - 256 = 44 characters, starting
  // at column 4 + 256 = 260.
  EXPECT_EQ(tokens[4], "0:260 Var " + std::string(44, 'a'));
}

TEST(CompTokenizerTest, InvalidCharacterNamesTheCharacter) {
  const auto configuration = CreateFormulaConfiguration();
  // A control character is named by its code, so the message stays text.
  const struct {
    std::string Character;
    const char* Message;
  } cases[] = {{"?", "Invalid character encountered: '?'"},
               {std::string(1, '\0'), "Invalid character encountered: #0"},
               {"\x1b", "Invalid character encountered: #27"},
               {"\x7f", "Invalid character encountered: #127"}};
  for (const auto& c : cases) {
    TEntryStream stream;
    const std::string body = "x = 1 " + c.Character;
    stream.SetEntry("t", "", 4, 2, static_cast<int64_t>(body.size()), body.data());
    TConditionalDefineList defines;
    TTokenizer tokenizer(configuration.get(), &defines);
    try {
      tokenizer.Tokenize(stream);
      // Records the failure without leaving the test, so the remaining characters are still tried.
      ADD_FAILURE() << "no error for " << c.Message;
    } catch (const ECompileError& error) {
      EXPECT_STREQ(error.what(), c.Message);
      EXPECT_EQ(error.Position(), (TSourcePosition{4, 8}));
    }
  }
}

TEST(CompTokenizerTest, ImplicitFirstLabelFollowsTheDialect) {
  struct DialectCase {
    // Makes the struct move-only, so the loop below takes the cases by reference.
    std::unique_ptr<TCompilerConfiguration> configuration;
    const char* expected;
  };
  // A colouring's implicit FINAL is not among its first-label names, so an empty INIT comes first.
  DialectCase cases[] = {{CreateColoringConfiguration(), "Label INIT | Label FINAL | Var x | End | "},
                         {CreateTransformConfiguration(), "Label TRANSFORM | Var x | End | "},
                         {CreateClassCompilerConfiguration(), "Label PUBLIC | Var x | End | "}};
  for (auto& c : cases) EXPECT_EQ(Brief(Tokens("x", *c.configuration)), c.expected);
  // Only fractal formulas know the colon form; a configuration with no default label needs one.
  EXPECT_EQ(Brief(Tokens(":\nx", *CreateColoringConfiguration())), "error 0:0 ceColonLabel | ");
  // A default configuration offers no label to put before the first statement, so a body that does
  // not open with one is an error at its start.
  TCompilerConfiguration bare;
  EXPECT_EQ(Brief(Tokens("x", bare)), "error 0:0 ceNoStartLabel | ");
}

TEST(CompTokenizerTest, LiteralTokenHandsItsLiteralOver) {
  auto token = std::make_unique<TLiteralToken>(TSourcePosition{}, std::make_unique<TIntLiteral>(7));
  std::unique_ptr<TLiteral> literal = token->TakeLiteral();
  // The token goes first on purpose: the literal must be owned by the caller by then, or the
  // checks below would read freed memory.
  token.reset();
  ASSERT_NE(literal, nullptr);
  EXPECT_EQ(literal->GetText(), "7");
}

TEST(CompTokenizerTest, AVeryLongStatementIsFreedWithoutDeepRecursion) {
  // The tokens form one chain through owning Next pointers. Freeing it the default way nests a
  // destructor call for each token, about 100,000 deep here, which a small stack cannot hold. The
  // tokenizer is created inside the lambda so that its cleanup runs on that stack too.
  test::RunWithStack(test::SmallStack, [] {
    const auto configuration = CreateFormulaConfiguration();
    std::string body = "x = 1";
    for (int i = 0; i < 50000; ++i) body += "+1";
    TEntryStream stream;
    stream.SetEntry("t", "", 0, 0, static_cast<int64_t>(body.size()), body.data());
    TConditionalDefineList defines;
    TTokenizer tokenizer(configuration.get(), &defines);
    int tokens = 0;
    tokenizer.SetStatementListener([&](TTokenizer&, TToken& first) {
      for (const TToken* t = &first; t; t = t->Next.get()) ++tokens;
    });
    tokenizer.Tokenize(stream);
    // One implicit label, then x, =, the first 1 and the end token, plus 50,000 times a + and a 1.
    // The count relies on "+1" behind a number being two tokens and not a signed literal.
    EXPECT_EQ(tokens, 1 + 100004);
  });
}

TEST(CompTokenizerTest, LookupTables) {
  // The mixed spelling shows that lookup ignores case.
  EXPECT_EQ(LookupKeyword("endHeading"), kwEndHeading);
  // An ordinary keyword lookup misses "return", which is found as a context word instead, so a
  // miss here does not mean the word is unknown everywhere.
  EXPECT_EQ(LookupKeyword("return"), -1);
  EXPECT_EQ(ContextWord("Return"), 21);
  EXPECT_EQ(ContextWord("import"), 26);
  EXPECT_EQ(KeywordType(kwColor), tyColor);
  // A keyword that names no type gives tyUnknown, so the result also tells whether a keyword can
  // start a declaration.
  EXPECT_EQ(KeywordType(kwIf), tyUnknown);
  EXPECT_EQ(LookupDirective("IfDef"), dcIfDef);
  // The numeric results are fixed by these checks: reordering a table changes them and fails here.
  EXPECT_EQ(LookupPredefinedSymbol("scrnpix"), 8);
  EXPECT_EQ(LookupPredefinedSymbol("CalculationPurpose"), 24);
  const auto formula = CreateFormulaConfiguration();
  const auto coloring = CreateColoringConfiguration();
  // The result depends on the dialect: the same "z" is found for a formula and gives -1 for a
  // coloring, so the configuration passed must be the one being compiled.
  EXPECT_EQ(LookupCompatibilityName(formula.get(), "z"), 20);
  EXPECT_EQ(LookupCompatibilityName(coloring.get(), "z"), -1);
  EXPECT_EQ(LookupCompatibilityName(coloring.get(), "whitesq"), 9);
  EXPECT_EQ(LookupCompatibilityName(coloring.get(), "maxiter"), -1);
}

}  // namespace
}  // namespace zv
