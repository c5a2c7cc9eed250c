/*
 * Builds expression trees from the token chain of one statement and appends them to the context's
 * expression list. ParseStatement sorts out imports, function headers, block keywords and return;
 * the rest goes through ParseSub, which limits the parser to the tokens from FCursor up to FStop
 * and climbs operator precedence there. Brackets are handled by first scanning for the closing
 * token and then parsing what lies between as a range of its own. FInFunction and FBlockNesting
 * carry over from one statement to the next, so statements must come in source order and
 * EndSection must follow the last one of a section.
 */
#include "compiler/CompParser.h"

#include <algorithm>

#include "compiler/CompClasses.h"
#include "compiler/CompObjects.h"
#include "foundation/CommonClasses.h"

namespace zv {

// A higher number binds tighter, and a code that is no binary operator gives -1. Level 7 is left
// free here: unary operators act as if they had it, because ParseUnaryOperand takes member
// accesses (8) but leaves a power (6) to the caller, so -a^b is (-a)^b.
int32_t OperatorPrecedence(int32_t code) {
  switch (code) {
    case boMember: return 8;
    case boPower: return 6;
    case boMultiply:
    case boDivide:
    case boModulo: return 5;
    case boAdd:
    case boSubtract: return 4;
    case boEqual:
    case boNotEqual:
    case boLess:
    case boLessEqual:
    case boGreater:
    case boGreaterEqual: return 3;
    case boAnd:
    case boOr: return 2;
    case boAssign: return 1;
    case boSequence: return 0;
    default: return -1;
  }
}

// Gives -1 for a symbol that joins no operands, such as a comma, and for the -1 that SymbolOf
// returns for other tokens. ParseExpression reports both as a missing operator.
int32_t BinaryOperatorOfSymbol(int32_t symbol) {
  switch (symbol) {
    case syPlus: return boAdd;
    case syMinus: return boSubtract;
    case syTimes: return boMultiply;
    case syDivide: return boDivide;
    case syPower: return boPower;
    case syAssign: return boAssign;
    case syModulo: return boModulo;
    case syEqual: return boEqual;
    case syNotEqual: return boNotEqual;
    case syLess: return boLess;
    case syLessEqual: return boLessEqual;
    case syGreater: return boGreater;
    case syGreaterEqual: return boGreaterEqual;
    case syAnd: return boAnd;
    case syOr: return boOr;
    case syDot: return boMember;
    default: return -1;
  }
}

namespace {

// A null token or one of another kind gives -1, so callers can test the next link of the chain
// without checking first that it exists.
int32_t SymbolOf(const TToken* token) {
  return token && token->Kind() == tkSymbol ? static_cast<const TSymbolToken*>(token)->Code() : -1;
}

int32_t KeywordOf(const TToken* token) {
  return token && token->Kind() == tkKeyword ? static_cast<const TKeywordToken*>(token)->Code() : -1;
}

// The cast is unchecked: the caller must know that the token is a variable, function, parameter or
// user function.
std::string NameOf(const TToken& token) {
  return static_cast<const TIdentifierToken&>(token).Identifier();
}

// The first test keeps the -1 of KeywordOf away from KeywordType.
bool IsTypeKeyword(int32_t keyword) { return keyword >= 0 && KeywordType(keyword) != tyUnknown; }

// The statement ends at its end token; a range ends at its stop token as well.
bool IsEnd(const TToken* token, const TToken* stop) { return token == nullptr || token == stop || token->Kind() == tkEnd; }

// Hostile text can nest without end: the parser's own recursion (brackets and parentheses add to it
// without making the tree deeper) stays within the stack; the trees are bounded by MaxExpressionDepth.
constexpr int32_t MaxNesting = 512;

[[noreturn]] void NestedTooDeeply(const TToken& token) {
  throw ECompileError(ceExprExpected, "nested too deeply", token.Position());
}

}  // namespace

// Counts one level of recursion for as long as the guard lives, so the count also drops when an
// error unwinds the stack.
class TParser::TNestingGuard {
public:
  TNestingGuard(TParser& parser, const TToken& token) : FParser(parser) {
    if (++FParser.FNesting > MaxNesting) {
      // The destructor does not run for an object whose constructor throws, so the increment is
      // taken back here.
      --FParser.FNesting;
      NestedTooDeeply(token);
    }
  }
  ~TNestingGuard() { --FParser.FNesting; }
  TNestingGuard(const TNestingGuard&) = delete;
  TNestingGuard& operator=(const TNestingGuard&) = delete;

private:
  TParser& FParser;
};

// The context is kept by reference and must outlive the parser. The class name serves to recognise
// the constructor among the functions of a class entry.
TParser::TParser(ICompilerContext& context, bool classEntry, std::string className)
    : FContext(context), FClassEntry(classEntry), FClassName(std::move(className)) {}

TParser::~TParser() = default;

// Does not return. Callers rely on this and use a token right after the check that would have
// failed for it.
void TParser::Fail(TCompileError code, TSourcePosition position, const std::string& detail) {
  throw ECompileError(code, detail, position);
}

// At the end of the range this returns a made-up end token placed at the stop, so callers need no
// null check and see a closing bracket that bounds the range as the end. The token is replaced
// when the end position changes, so a reference to it should not be kept across ranges.
TToken& TParser::Current() {
  if (FCursor != nullptr && FCursor != FStop) return *FCursor;
  const TSourcePosition position = FStop ? FStop->Position() : TSourcePosition{};
  if (!FEndToken || !(FEndToken->Position() == position)) FEndToken = std::make_unique<TEndToken>(position);
  return *FEndToken;
}

bool TParser::AtEnd() { return Current().Kind() == tkEnd; }

// Stays put at the stop or at an end token, so a surplus call cannot run into the tokens after the
// range.
void TParser::Advance() {
  if (FCursor != nullptr && FCursor != FStop && FCursor->Kind() != tkEnd) FCursor = FCursor->Next.get();
}

bool TParser::IsSymbol(TToken* token, int32_t code) const { return SymbolOf(token) == code; }

// Context words arrive as ordinary variable tokens and have a special meaning only where a caller
// asks for it; elsewhere they remain usable as names.
bool TParser::IsContextWord(TToken* token, int32_t word) const {
  return token && token->Kind() == tkVariable && ContextWord(NameOf(*token)) == word;
}

// With 500 levels in use, 12 are left, so the scan fails at the bracket that opens a 13th level.
void TParser::CheckBracketDepth(int32_t depth, const TToken& token) const {
  // Each bracket level costs the parse at least one level of nesting: a scan that finds more than are
  // left fails here, before every level would scan the rest of the statement again.
  if (depth > MaxNesting - FNesting) NestedTooDeeply(token);
}

// Gives the depth of a node from that of its deepest operand: operands of depth 3 and 5 below a
// plus give 6. An operand already at MaxExpressionDepth is refused, so the result does not exceed
// the limit.
int32_t TParser::Above(int32_t operandDepth, const TToken& token) const {
  if (operandDepth >= MaxExpressionDepth) throw ECompileError(ceExprExpected, "expression too deep", token.Position());
  return operandDepth + 1;
}

TExpressionPtr TParser::Parse(TToken& first) { return ParseRange(first, nullptr); }

// The stop token is not part of the range; null means up to the end of the statement. The caller
// owns the returned tree.
TExpressionPtr TParser::ParseRange(TToken& first, TToken* stop) { return ParseSub(&first, stop).Tree; }

// The cursor and stop of the caller are put back on return, so a caller that parsed the inside of
// a bracket must itself move FCursor past the closing token. An empty range fails in ParseOperand,
// which finds the end token where it needs an operand.
TParser::TParsed TParser::ParseSub(TToken* first, TToken* stop) {
  const TRestoreValue cursor(FCursor, first);
  const TRestoreValue end(FStop, stop);
  TParsed result = ParseExpression(0);
  if (!AtEnd()) Fail(ceOperatorExpected, Current().Position());
  return result;
}

// Precedence climbing: an operator joins the right operand of the outer one when it binds tighter, or
// when both are assignments (which group from the right).
TParser::TParsed TParser::ParseExpression(int32_t outerOperator) {
  TNestingGuard guard(*this, Current());
  TParsed left = ParseOperand();
  while (!AtEnd()) {
    TToken& token = Current();
    const int32_t op = BinaryOperatorOfSymbol(SymbolOf(&token));
    // Two operands in a row also end here, since a token that is no symbol has no operator code.
    if (op < 0) Fail(ceOperatorExpected, token.Position());
    // In a - b - c the inner call for b stops at the second minus, because 4 is not below 4, and
    // the result is (a - b) - c. In a + b * c it goes on, as 4 is below 5, giving a + (b * c).
    // Powers group from the left like the minus; the second condition makes a = b = c into a = (b
    // = c).
    const bool yields = OperatorPrecedence(outerOperator) < OperatorPrecedence(op) ||
                        (outerOperator == boAssign && op == boAssign);
    if (!yields) break;
    Advance();
    TParsed right = ParseExpression(op);
    left.Depth = Above(std::max(left.Depth, right.Depth), token);
    left.Tree = std::make_unique<TBinaryOperatorExpression>(token.Position(), std::move(left.Tree),
                                                            static_cast<uint8_t>(op), std::move(right.Tree));
  }
  return left;
}

// A unary operator takes one operand and the member accesses after it, nothing more.
TParser::TParsed TParser::ParseUnaryOperand() {
  // For -a.b the loop takes in ".b" before the caller adds the minus, giving -(a.b). For -a * b it
  // stops at the times sign, which then applies to (-a).
  TParsed operand = ParseOperand();
  while (IsSymbol(&Current(), syDot)) {
    TToken& dot = Current();
    Advance();
    TParsed member = ParseOperand();
    operand.Depth = Above(std::max(operand.Depth, member.Depth), dot);
    operand.Tree = std::make_unique<TBinaryOperatorExpression>(dot.Position(), std::move(operand.Tree), boMember,
                                                               std::move(member.Tree));
  }
  return operand;
}

// Places the error of a scan that ran out: at the end token it met, else at the stop of the range.
// With neither, as when the chain simply ends, it is the default position.
TSourcePosition TParser::EndPosition(const TToken* token) const {
  if (token != nullptr && token != FStop) return token->Position();
  return FStop ? FStop->Position() : TSourcePosition{};
}

// The scan starts on the opening parenthesis itself, so for (a * (b + c)) the depth runs 1, 2, 1,
// 0 and the last parenthesis is the match. The inner tree is returned as it is: parentheses add no
// node and no depth.
TParser::TParsed TParser::ParseParenthesis() {
  TToken& open = Current();
  int32_t depth = 0;
  TToken* token = &open;
  for (; !IsEnd(token, FStop); token = token->Next.get()) {
    if (IsSymbol(token, syOpenPar)) CheckBracketDepth(++depth, *token);
    if (IsSymbol(token, syClosePar) && --depth == 0) break;
  }
  // The loop leaves either on the matching parenthesis or at an end; this test tells the two
  // apart.
  if (IsEnd(token, FStop)) Fail(ceCloseParExpected, EndPosition(token));
  TParsed inner = ParseSub(open.Next.get(), token);
  FCursor = token->Next.get();
  return inner;
}

// The first pipe outside parentheses closes the modulus, since opening and closing pipes look
// alike. A modulus inside another therefore needs parentheses: |a + (|b|)| parses, while |a + |b||
// ends at its second pipe and fails for want of an operand after the plus.
TParser::TParsed TParser::ParseModulus() {
  TToken& open = Current();
  int32_t depth = 0;
  TToken* token = open.Next.get();
  for (; !IsEnd(token, FStop); token = token->Next.get()) {
    if (IsSymbol(token, syOpenPar)) CheckBracketDepth(++depth, *token);
    if (IsSymbol(token, syClosePar)) {
      // This parenthesis was opened before the modulus began, so the pipe is what is missing.
      if (depth == 0) Fail(cePipeExpected, token->Position());
      --depth;
    }
    if (depth == 0 && IsSymbol(token, syPipe)) break;
  }
  if (IsEnd(token, FStop)) {
    Fail(depth > 0 ? ceCloseParExpected : cePipeExpected, EndPosition(token));
  }
  TParsed inner = ParseSub(open.Next.get(), token);
  FCursor = token->Next.get();
  return {std::make_unique<TUnaryOperatorExpression>(open.Position(), std::move(inner.Tree), uoModulus),
          Above(inner.Depth, open)};
}

// Expects the cursor on the opening parenthesis and leaves it after the closing one. Adds the
// arguments to the node in order and returns the greatest depth among them, 0 for an empty list.
int32_t TParser::ParseArguments(TCompoundExpression& node) {
  TToken& open = Current();
  if (!IsSymbol(&open, syOpenPar)) Fail(ceCloseParExpected, open.Position());
  TToken* start = open.Next.get();
  // A closing parenthesis that is the stop of the range belongs to the enclosing construct. It is
  // not taken here, and the scan below then reports the missing one.
  if (IsSymbol(start, syClosePar) && start != FStop) {
    FCursor = start->Next.get();
    return 0;
  }
  // The opening parenthesis has already been read, hence the count of 1.
  int32_t parens = 1, brackets = 0, depth = 0;
  for (TToken* token = start;; token = token->Next.get()) {
    if (IsEnd(token, FStop)) Fail(ceCloseParExpected, EndPosition(token));
    const int32_t symbol = SymbolOf(token);
    if (symbol == syOpenPar) CheckBracketDepth(++parens + brackets, *token);
    if (symbol == syOpenBracket) CheckBracketDepth(parens + ++brackets, *token);
    if (symbol == syCloseBracket) --brackets;
    const bool closes = symbol == syClosePar && --parens == 0;
    // Only a comma at the list's own level separates: f(a, g(b, c), d[1, 2]) has three arguments,
    // because the comma in g is met with parens at 2 and the one in d with brackets at 1.
    if (closes || (symbol == syComma && parens == 1 && brackets == 0)) {
      // Catches an empty argument at any place, as in f(, a) and f(a, ).
      if (token == start) Fail(ceExprExpected, token->Position());
      TParsed argument = ParseSub(start, token);
      depth = std::max(depth, argument.Depth);
      node.Add(std::move(argument.Tree));
      start = token->Next.get();
      if (closes) {
        FCursor = start;
        return depth;
      }
    }
  }
}

// Reads one pair of brackets and returns the greatest depth of its indices. Callers repeat it for
// a[i][j], which collects the indices of both pairs in the same node.
int32_t TParser::ParseIndices(TCompoundExpression& node, bool declaration) {
  TToken& open = Current();
  TToken* start = open.Next.get();
  if (declaration && IsSymbol(start, syCloseBracket) && start != FStop) {
    // A declaration may leave the brackets empty. The null entry records that, so code that walks
    // the indices of a declared variable has to expect it.
    node.Add(nullptr);
    FCursor = start->Next.get();
    return 0;
  }
  // Mirrors ParseArguments with the roles swapped: the count of brackets starts at 1, and a comma
  // inside parentheses does not separate.
  int32_t parens = 0, brackets = 1, depth = 0;
  for (TToken* token = start;; token = token->Next.get()) {
    if (IsEnd(token, FStop))
      Fail(ceCloseBracketExpected, EndPosition(token));
    const int32_t symbol = SymbolOf(token);
    if (symbol == syOpenPar) CheckBracketDepth(++parens + brackets, *token);
    if (symbol == syClosePar) --parens;
    if (symbol == syOpenBracket) CheckBracketDepth(parens + ++brackets, *token);
    const bool closes = symbol == syCloseBracket && --brackets == 0;
    if (closes || (symbol == syComma && brackets == 1 && parens == 0)) {
      if (token == start) Fail(ceExprExpected, token->Position());
      TParsed index = ParseSub(start, token);
      depth = std::max(depth, index.Depth);
      node.Add(std::move(index.Tree));
      start = token->Next.get();
      if (closes) {
        FCursor = start;
        return depth;
      }
    }
  }
}

// Starts with the cursor on the declared name, after the type. A class name that is not empty
// takes precedence: the node then gets tyClass and the type argument is ignored.
TParser::TParsed TParser::ParseDeclaration(TToken& typeToken, TVariableType type, const std::string& className) {
  TToken& name = Current();
  TParsed declared;
  if (name.Kind() == tkVariable) {
    auto variable = std::make_unique<TVariableExpression>(name.Position(), NameOf(name));
    Advance();
    int32_t dimensions = 0;
    while (IsSymbol(&Current(), syOpenBracket)) dimensions = std::max(dimensions, ParseIndices(*variable, true));
    declared = {std::move(variable), Above(dimensions, name)};
  } else if (name.Kind() == tkPredefined && className.empty()) {
    // Only a type keyword can stand before a predefined symbol; with a class name the branch is
    // not taken.
    const int32_t code = static_cast<TPredefinedToken&>(name).Code();
    FContext.MarkSymbolUsed(code);
    declared.Tree = std::make_unique<TPredefinedExpression>(name.Position(), code);
    Advance();
  } else {
    Fail(ceVariableExpected, name.Position());
  }
  return {std::make_unique<TDeclarationExpression>(typeToken.Position(), className,
                                                   className.empty() ? type : tyClass, std::move(declared.Tree)),
          Above(declared.Depth, typeToken)};
}

// Decides by the token after the name. Two names in a row cannot form an expression, so they mean
// either a construction with new or the declaration of an object; a name without a second one is
// this or a variable.
TParser::TParsed TParser::ParseName() {
  TToken& token = Current();
  const std::string name = NameOf(token);
  TToken* next = token.Next.get();
  const bool nextIsName = !IsEnd(next, FStop) &&
                          (next->Kind() == tkVariable || next->Kind() == tkFunction || next->Kind() == tkParameter ||
                           next->Kind() == tkUserFunction);
  if (nextIsName) {
    // Without a name after it, new is read as a plain variable.
    if (ContextWord(name) == cwNew) {
      Advance();
      TToken& target = Current();
      if (target.Kind() == tkVariable || target.Kind() == tkFunction) {
        auto constructor = std::make_unique<TFunctionExpression>(target.Position(), NameOf(target));
        Advance();
        // The argument list is optional, so "new A" and "new A(1)" are both accepted.
        const int32_t arguments = target.Kind() == tkFunction ? ParseArguments(*constructor) : 0;
        // Two levels are added, one for the constructor call and one for the new expression around
        // it.
        const int32_t depth = Above(Above(arguments, target), token);
        return {std::make_unique<TNewExpression>(token.Position(), std::move(constructor), ""), depth};
      }
      // A class parameter: the class is the one the user selected.
      auto constructor = std::make_unique<TFunctionExpression>(target.Position(), "");
      Advance();
      // A parameter name followed by arguments comes as a user function token, without them as a
      // parameter token. The constructor's own name stays empty and the parameter's name goes to
      // the new expression.
      const int32_t arguments = target.Kind() == tkUserFunction ? ParseArguments(*constructor) : 0;
      const int32_t depth = Above(Above(arguments, target), token);
      return {std::make_unique<TNewExpression>(token.Position(), std::move(constructor), NameOf(target)), depth};
    }
    Advance();
    if (Current().Kind() != tkVariable) Fail(ceVariableExpected, Current().Position());
    return ParseDeclaration(token, tyObject, name);
  }
  // Outside a function, this falls through and becomes an ordinary variable.
  if (FInFunction != nullptr && ContextWord(name) == cwThis) {
    Advance();
    return {std::make_unique<TKeywordExpression>(token.Position(), cwThis, nullptr)};
  }
  auto variable = std::make_unique<TVariableExpression>(token.Position(), name);
  Advance();
  int32_t indices = 0;
  while (IsSymbol(&Current(), syOpenBracket)) indices = std::max(indices, ParseIndices(*variable, false));
  return {std::move(variable), Above(indices, token)};
}

// Reads one operand without the binary operators after it and leaves the cursor on the token that
// follows. It holds a nesting level of its own, because a chain of unary signs recurses through
// here without passing ParseExpression.
TParser::TParsed TParser::ParseOperand() {
  TToken& token = Current();
  TNestingGuard guard(*this, token);
  switch (token.Kind()) {
    case tkLiteral: {
      Advance();
      return {std::make_unique<TLiteralExpression>(token.Position(), static_cast<TLiteralToken&>(token).TakeLiteral())};
    }
    case tkString:
      Advance();
      return {std::make_unique<TStringExpression>(token.Position(), static_cast<TStringToken&>(token).Value())};
    case tkSymbol: {
      const int32_t symbol = SymbolOf(&token);
      if (symbol == syOpenPar) return ParseParenthesis();
      if (symbol == syPipe) return ParseModulus();
      // A unary plus is dropped: its operand is returned with no node around it.
      if (symbol == syPlus) {
        Advance();
        return ParseUnaryOperand();
      }
      if (symbol == syMinus || symbol == syNot) {
        Advance();
        TParsed operand = ParseUnaryOperand();
        return {std::make_unique<TUnaryOperatorExpression>(token.Position(), std::move(operand.Tree),
                                                           symbol == syMinus ? uoNegate : uoNot),
                Above(operand.Depth, token)};
      }
      Fail(ceOperatorExpected, token.Position());
    }
    case tkKeyword: {
      const int32_t keyword = KeywordOf(&token);
      if (keyword == kwTrue || keyword == kwFalse) {
        Advance();
        return {std::make_unique<TLiteralExpression>(token.Position(),
                                                     std::make_unique<TBoolLiteral>(keyword == kwTrue))};
      }
      if (IsTypeKeyword(keyword)) {
        Advance();
        return ParseDeclaration(token, KeywordType(keyword), "");
      }
      Fail(ceKeywordMisplaced, token.Position());
    }
    case tkPredefined: {
      const int32_t code = static_cast<TPredefinedToken&>(token).Code();
      FContext.MarkSymbolUsed(code);
      Advance();
      return {std::make_unique<TPredefinedExpression>(token.Position(), code)};
    }
    case tkParameter:
      Advance();
      return {std::make_unique<TParameterExpression>(token.Position(), NameOf(token))};
    case tkUserFunction: {
      auto call = std::make_unique<TUserFunctionExpression>(token.Position(), NameOf(token));
      Advance();
      const int32_t depth = Above(ParseArguments(*call), token);
      return {std::move(call), depth};
    }
    case tkFunction: {
      const std::string name = NameOf(token);
      // The context may have no configuration. Only a name for which the configuration has a
      // handler is registered; the call itself is built in either case.
      if (const TCompilerConfiguration* configuration = FContext.GetConfiguration())
        if (configuration->FindHandler(name)) FContext.RegisterHandlerName(name);
      auto call = std::make_unique<TFunctionExpression>(token.Position(), name);
      Advance();
      const int32_t depth = Above(ParseArguments(*call), token);
      return {std::move(call), depth};
    }
    case tkVariable:
      return ParseName();
    default:
      Fail(ceExprExpected, token.Position());
  }
}

// Passing null as the stop is right here, as these statements run to the end of the token chain.
void TParser::ExpectAlone(TToken& keyword) {
  TToken* next = keyword.Next.get();
  if (!IsEnd(next, nullptr)) Fail(ceCommaExpected, next->Position());
}

// Looks ahead with a local pointer and leaves the cursor alone, so after a false result the
// statement can still be parsed in another way. Accepts static, then a type or class name, both
// optional, before the func keyword.
bool TParser::TryFunctionDeclaration(TToken& first) {
  TToken* token = &first;
  TToken* staticToken = nullptr;
  TToken* typeToken = nullptr;
  if (IsContextWord(token, cwStatic) && token->Next) {
    staticToken = token;
    token = token->Next.get();
  }
  // A type counts only directly before func; "int x" is left for ParseDeclaration.
  if ((token->Kind() == tkVariable || IsTypeKeyword(KeywordOf(token))) && KeywordOf(token->Next.get()) == kwFunc) {
    typeToken = token;
    token = token->Next.get();
  }
  if (KeywordOf(token) != kwFunc) return false;
  ParseFunctionDeclaration(first, staticToken, typeToken, *token);
  return true;
}

// Handles the header only. The body arrives as further statements, which belong to this function
// until endfunc clears FInFunction.
void TParser::ParseFunctionDeclaration(TToken& first, TToken* staticToken, TToken* typeToken, TToken& funcToken) {
  if (staticToken && !FClassEntry) Fail(ceKeywordMisplaced, staticToken->Position());
  if (FInFunction != nullptr) Fail(ceFuncNested, funcToken.Position());
  TToken* name = funcToken.Next.get();
  if (name == nullptr || name->Kind() != tkFunction) Fail(ceIdentifierExpected, name ? name->Position() : funcToken.Position());
  TFunctionList* functions = FContext.GetFunctions();
  const std::string functionName = NameOf(*name);
  if (functions->FindOwn(functionName)) Fail(ceFunctionAlreadyDeclared, name->Position());

  TVariableType returnType = tyUnknown;
  std::string returnClass;
  if (typeToken) {
    if (typeToken->Kind() == tkKeyword) {
      returnType = KeywordType(KeywordOf(typeToken));
    } else {
      returnType = tyObject;
      returnClass = NameOf(*typeToken);
    }
  }
  auto function = std::make_unique<TFunctionDeclaration>(functionName, returnType, name->Position());
  function->ReturnClassName = returnClass;

  // Arguments: [CONST] type ["&"] name, separated by ",".
  TToken* token = name->Next.get();
  if (!IsSymbol(token, syOpenPar)) Fail(ceCloseParExpected, token ? token->Position() : name->Position());
  token = token->Next.get();
  if (IsSymbol(token, syClosePar)) {
    token = token->Next.get();
  } else {
    for (;;) {
      if (IsEnd(token, nullptr)) Fail(ceArgTypeExpected, token ? token->Position() : name->Position());
      bool readOnly = false;
      TToken* after = token->Next.get();
      // As a modifier, const needs a keyword or a name after it. Otherwise it is itself taken as
      // the class name of the argument.
      if (IsContextWord(token, cwConst) && after && (after->Kind() == tkKeyword || after->Kind() == tkVariable)) {
        readOnly = true;
        token = token->Next.get();
      }
      TVariableType type = tyUnknown;
      std::string className;
      if (token->Kind() == tkKeyword) {
        type = KeywordType(KeywordOf(token));
        if (type == tyUnknown) Fail(ceKeywordMisplaced, token->Position());
      } else if (token->Kind() == tkVariable) {
        type = tyObject;
        className = NameOf(*token);
      } else {
        Fail(ceArgTypeExpected, token->Position());
      }
      token = token->Next.get();
      bool byReference = false;
      if (IsSymbol(token, syAmpersand)) {
        byReference = true;
        token = token->Next.get();
      }
      if (token == nullptr || token->Kind() != tkVariable)
        Fail(ceIdentifierExpected, token ? token->Position() : name->Position());
      auto argument = className.empty() ? std::make_unique<TVariableStorage>(NameOf(*token), type, token->Position())
                                        : std::make_unique<TVariableStorage>(NameOf(*token), className, token->Position());
      // The flags are independent: "const int &x" sets both, "const int x" only the second.
      if (byReference) argument->Flags |= vfByReference;
      if (readOnly) argument->Flags |= vfMayByReference;
      function->AddArgument(std::move(argument));
      token = token->Next.get();
      if (IsSymbol(token, syClosePar)) {
        token = token->Next.get();
        break;
      }
      if (!IsSymbol(token, syComma)) Fail(ceCloseParExpected, token ? token->Position() : name->Position());
      token = token->Next.get();
    }
  }
  // A const after the closing parenthesis applies to the function, unlike the one before an
  // argument.
  if (IsContextWord(token, cwConst)) {
    function->Flags |= ffConst;
    token = token->Next.get();
  }
  if (!IsEnd(token, nullptr)) Fail(ceCommaExpected, token->Position());

  // Functions outside a class entry have no object to work on and are marked static without the
  // word. In a class entry the function that bears the class's name becomes the constructor.
  if (!FClassEntry || staticToken) function->Flags |= ffStatic;
  if (FClassEntry && SameName(functionName, FClassName)) function->Flags |= ffConstructor;
  if (TFormulaSection* section = FContext.GetCurrentSection()) function->AccessLevel = section->AccessLevel();
  function->Finish();
  // The list takes over the declaration. The pointer it returns is shared by FInFunction and the
  // expression, neither of which owns it.
  TFunctionDeclaration* declared = functions->Add(std::move(function));
  FInFunction = declared;
  FContext.GetExpressions()->Append(std::make_unique<TFunctionDeclExpression>(first.Position(), declared));
}

// Takes one statement and appends at most one expression. The order of the tests matters: a
// function header can begin with a type keyword or a plain name, so it must be recognised before
// keywords and expressions are.
void TParser::ParseStatement(TToken& first) {
  FCursor = &first;
  FStop = nullptr;
  if (first.Kind() == tkEnd) return;

  // Without a string after it, import is an ordinary name. An import goes to the class resolver
  // and leaves no expression.
  if (IsContextWord(&first, cwImport) && first.Next && first.Next->Kind() == tkString) {
    ExpectAlone(*first.Next);
    TClassResolver* resolver = FContext.GetClassResolver();
    if (resolver == nullptr) Fail(ceImportFileNotFound, first.Position());
    resolver->Import(static_cast<TStringToken&>(*first.Next).Value(), first.Position());
    return;
  }
  if (TryFunctionDeclaration(first)) return;

  if (first.Kind() == tkKeyword) {
    const int32_t keyword = KeywordOf(&first);
    switch (keyword) {
      case kwIf:
      case kwElseIf:
      case kwWhile:
      case kwUntil: {
        // Counted before the condition is parsed, so a block beyond the limit is refused first.
        // CountBlock ignores elseif, which opens no new block.
        CountBlock(first, keyword);
        TExpressionPtr condition = ParseSub(first.Next.get(), nullptr).Tree;
        FContext.GetExpressions()->Append(
            std::make_unique<TKeywordExpression>(first.Position(), keyword, std::move(condition)));
        return;
      }
      case kwElse:
      case kwEndIf:
      case kwEndWhile:
      case kwRepeat:
      case kwEndFunc:
        ExpectAlone(first);
        CountBlock(first, keyword);
        if (keyword == kwEndFunc) {
          if (FInFunction == nullptr) Fail(ceEndFuncMisplaced, first.Position());
          // From here on a new function may be declared, and this and return are plain names
          // again.
          FInFunction = nullptr;
        }
        FContext.GetExpressions()->Append(std::make_unique<TKeywordExpression>(first.Position(), keyword, nullptr));
        return;
      default:
        // The remaining keywords may begin an expression, such as a type or true; ParseOperand
        // refuses those that cannot.
        break;
    }
  }
  if (FInFunction != nullptr && IsContextWord(&first, cwReturn)) {
    TExpressionPtr value;
    // A bare return keeps a null value in its expression.
    if (!IsEnd(first.Next.get(), nullptr)) value = ParseSub(first.Next.get(), nullptr).Tree;
    FContext.GetExpressions()->Append(std::make_unique<TKeywordExpression>(first.Position(), cwReturn, std::move(value)));
    return;
  }
  FContext.GetExpressions()->Append(ParseSub(&first, nullptr).Tree);
}

void BlocksNestedTooDeeply(TSourcePosition position) {
  throw ECompileError(ceKeywordMisplaced, "blocks nested too deeply", position);
}

// Tracks only how deep the blocks are. For if, while, endwhile, endif the count runs 1, 2, 1, 0.
// An end keyword met at 0 changes nothing, so the count does not become negative.
void TParser::CountBlock(const TToken& keywordToken, int32_t keyword) {
  if (keyword == kwIf || keyword == kwWhile || keyword == kwRepeat) {
    if (FBlockNesting >= MaxBlockNesting) BlocksNestedTooDeeply(keywordToken.Position());
    ++FBlockNesting;
  } else if ((keyword == kwEndIf || keyword == kwEndWhile || keyword == kwUntil) && FBlockNesting > 0) {
    --FBlockNesting;
  }
}

// Call this after the last statement of a section. Both pieces of state are reset before the error
// for an open function is raised, so the parser can go on with the next section even if the caller
// catches it.
void TParser::EndSection(TSourcePosition position) {
  FBlockNesting = 0;
  if (FInFunction != nullptr) {
    FInFunction = nullptr;
    Fail(ceEndFuncExpected, position);
  }
}

}  // namespace zv
