#pragma once
// The statement and expression parser: one statement of tokens at a time into expression trees, by
// precedence climbing over the binary operators.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "compiler/CompErrors.h"
#include "compiler/CompExpressions.h"
#include "compiler/CompTokenizer.h"

namespace zv {

class ICompilerContext;
class TFunctionDeclaration;

// Binary operator codes of expression trees.
enum TBinaryOperatorCode : uint8_t {
  boAdd = 2,
  boSubtract = 3,
  boMultiply = 4,
  boDivide = 5,
  boPower = 6,
  boAssign = 7,
  boModulo = 8,
  boEqual = 9,
  boNotEqual = 10,
  boLess = 11,
  boLessEqual = 12,
  boGreater = 13,
  boGreaterEqual = 14,
  boAnd = 15,
  boOr = 16,
  boMember = 17,
  boSequence = 18
};

enum TUnaryOperatorCode : uint8_t { uoPlus = 0, uoNegate = 1, uoModulus = 2, uoNot = 3 };

// Higher binds tighter; -1 for a code that is no binary operator.
int32_t OperatorPrecedence(int32_t code);
// The binary operator of a symbol code; -1 when the symbol is none.
int32_t BinaryOperatorOfSymbol(int32_t symbol);

class TParser {
public:
  // className: the class of a class entry, empty for formula entries.
  TParser(ICompilerContext& context, bool classEntry, std::string className);
  ~TParser();
  TParser(const TParser&) = delete;
  TParser& operator=(const TParser&) = delete;

  // Appends the statement's tree, if any, to the expression list.
  void ParseStatement(TToken& first);
  // One expression over the whole statement, or over the tokens before stop.
  TExpressionPtr Parse(TToken& first);
  TExpressionPtr ParseRange(TToken& first, TToken* stop);
  // At a label and at the end of the entry.
  void EndSection(TSourcePosition position);
  TFunctionDeclaration* CurrentFunction() const { return FInFunction; }

private:
  TToken& Current();
  bool AtEnd();
  void Advance();
  // Parses [first, stop) whole.
  TExpressionPtr ParseSub(TToken* first, TToken* stop);
  TExpressionPtr ParseExpression(int32_t outerOperator);
  TExpressionPtr ParseOperand();
  TExpressionPtr ParseUnaryOperand();
  TExpressionPtr ParseParenthesis();
  TExpressionPtr ParseModulus();
  TExpressionPtr ParseName();
  TExpressionPtr ParseDeclaration(TToken& typeToken, TVariableType type, const std::string& className);
  // After a name: "(" arguments ")" into the node.
  void ParseArguments(TCompoundExpression& node);
  // "[" indices "]" into the node; in a declaration "[]" gives one empty dimension.
  void ParseIndices(TCompoundExpression& node, bool declaration);
  // Where a range ends at token: the statement's end token or the range's stop.
  TSourcePosition EndPosition(const TToken* token) const;
  bool IsSymbol(TToken* token, int32_t code) const;
  bool IsContextWord(TToken* token, int32_t word) const;
  bool TryFunctionDeclaration(TToken& first);
  void ParseFunctionDeclaration(TToken& first, TToken* staticToken, TToken* typeToken, TToken& funcToken);
  void ExpectAlone(TToken& keyword);
  [[noreturn]] void Fail(TCompileError code, TSourcePosition position, const std::string& detail = "");

  class TNestingGuard;
  int32_t FNesting = 0;
  ICompilerContext& FContext;
  bool FClassEntry;
  std::string FClassName;
  TFunctionDeclaration* FInFunction = nullptr;
  TToken* FCursor = nullptr;
  TToken* FStop = nullptr;
  std::unique_ptr<TEndToken> FEndToken;
};

}  // namespace zv
