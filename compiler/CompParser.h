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

// IF, WHILE and REPEAT blocks nest at most this deep, so every pass over the statements may recurse once
// per level. ELSEIF and ELSE continue their IF's level.
constexpr int32_t MaxBlockNesting = 256;
// The error at the block keyword that passes MaxBlockNesting.
[[noreturn]] void BlocksNestedTooDeeply(TSourcePosition position);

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
  // A tree with its depth: 1 for a leaf, one more than its deepest operand for any other node.
  struct TParsed {
    TExpressionPtr Tree;
    int32_t Depth = 1;
  };

  TToken& Current();
  bool AtEnd();
  void Advance();
  // The depth of a node above operands of the given depth (0: none); past MaxExpressionDepth an error at
  // the node's token.
  int32_t Above(int32_t operandDepth, const TToken& token) const;
  // Raises "nested too deeply" when a scan for the closing bracket finds more levels than the nesting
  // left allows.
  void CheckBracketDepth(int32_t depth, const TToken& token) const;
  // Parses [first, stop) whole.
  TParsed ParseSub(TToken* first, TToken* stop);
  TParsed ParseExpression(int32_t outerOperator);
  TParsed ParseOperand();
  TParsed ParseUnaryOperand();
  TParsed ParseParenthesis();
  TParsed ParseModulus();
  TParsed ParseName();
  TParsed ParseDeclaration(TToken& typeToken, TVariableType type, const std::string& className);
  // After a name: "(" arguments ")" into the node; the depth of the deepest argument, 0 for none.
  int32_t ParseArguments(TCompoundExpression& node);
  // "[" indices "]" into the node; in a declaration "[]" gives one empty dimension. The depth of the
  // deepest index.
  int32_t ParseIndices(TCompoundExpression& node, bool declaration);
  // Where a range ends at token: the statement's end token or the range's stop.
  TSourcePosition EndPosition(const TToken* token) const;
  bool IsSymbol(TToken* token, int32_t code) const;
  bool IsContextWord(TToken* token, int32_t word) const;
  bool TryFunctionDeclaration(TToken& first);
  void ParseFunctionDeclaration(TToken& first, TToken* staticToken, TToken* typeToken, TToken& funcToken);
  void ExpectAlone(TToken& keyword);
  // Keeps the count of open blocks; an opening past MaxBlockNesting is an error at its keyword.
  void CountBlock(const TToken& keywordToken, int32_t keyword);
  [[noreturn]] void Fail(TCompileError code, TSourcePosition position, const std::string& detail = "");

  class TNestingGuard;
  int32_t FNesting = 0;
  int32_t FBlockNesting = 0;  // open IF, WHILE and REPEAT blocks of the section
  ICompilerContext& FContext;
  bool FClassEntry;
  std::string FClassName;
  TFunctionDeclaration* FInFunction = nullptr;
  TToken* FCursor = nullptr;
  TToken* FStop = nullptr;
  std::unique_ptr<TEndToken> FEndToken;
};

}  // namespace zv
