#pragma once
// The lexical form of the formula language: the tokenizer turns the body of one formula entry into
// statements of tokens and hands each statement, and each section label, to a listener.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "compiler/CompClasses.h"
#include "compiler/CompErrors.h"
#include "compiler/CompGeneral.h"
#include "compiler/CompLiterals.h"

namespace zv {

class TEntryStream;

enum TTokenKind : uint8_t {
  tkEnd = 0,
  tkLabel = 1,
  tkLiteral = 2,
  tkSymbol = 3,
  tkKeyword = 4,
  tkFunction = 5,
  tkVariable = 6,
  tkPredefined = 7,
  tkParameter = 8,
  tkUserFunction = 9,
  tkString = 10,
  tkDirective = 11
};

// Operator and punctuation codes of symbol tokens.
enum TSymbolCode : uint8_t {
  syPlus, syMinus, syTimes, syDivide, syPower, syAssign, syEqual, syLess, syLessEqual, syGreater,
  syGreaterEqual, syNot, syNotEqual, syAmpersand, syAnd, syPipe, syOr, syOpenPar, syClosePar,
  syOpenBracket, syCloseBracket, syModulo, syTilde, syComma, syDot
};

enum TKeywordCode : uint8_t {
  kwIf, kwElseIf, kwElse, kwEndIf, kwComplex, kwFloat, kwInt, kwBool, kwColor, kwTrue, kwFalse, kwWhile,
  kwEndWhile, kwRepeat, kwUntil, kwParam, kwEndParam, kwFunc, kwEndFunc, kwHeading, kwEndHeading
};

// Identifiers that act as keywords only where the parser asks for them.
enum TContextWord : uint8_t { cwReturn = 21, cwConst, cwNew, cwStatic, cwThis, cwImport };

enum TDirectiveCode : uint8_t { dcDefine, dcUndef, dcIfDef, dcElse, dcEndIf };

std::string SymbolText(int32_t code);
std::string KeywordText(int32_t code);
std::string DirectiveText(int32_t code);
// The first name of a predefined-symbol code ("RANDOM" for 2).
std::string PredefinedText(int32_t code);
// The token kind's class name ("TSymbolToken").
std::string TokenKindName(TTokenKind kind);

// -1 when the name is none of them; all compare without regard to case.
int32_t LookupKeyword(const std::string& name);
int32_t ContextWord(const std::string& name);
int32_t LookupDirective(const std::string& name);
// Full names of predefined symbols.
int32_t LookupPredefinedSymbol(const std::string& name);
// The short names written without "#", then the configuration's own names.
int32_t LookupCompatibilityName(const TCompilerConfiguration* configuration, const std::string& name);
// The variable type of a type keyword; tyUnknown for other keywords.
TVariableType KeywordType(int32_t code);

class TToken {
public:
  TToken(TTokenKind kind, TSourcePosition position) : FPosition(position), FKind(kind) {}
  virtual ~TToken();
  TToken(const TToken&) = delete;
  TToken& operator=(const TToken&) = delete;

  TTokenKind Kind() const { return FKind; }
  TSourcePosition Position() const { return FPosition; }
  // The rest of the statement; owned, so freeing a token frees the rest of its list.
  std::unique_ptr<TToken> Next;
  // The token as the test driver and messages show it.
  virtual std::string Text() const { return ""; }

private:
  TSourcePosition FPosition;
  TTokenKind FKind;
};

class TEndToken : public TToken {
public:
  explicit TEndToken(TSourcePosition position) : TToken(tkEnd, position) {}
};

class TIdentifierToken : public TToken {
public:
  TIdentifierToken(TTokenKind kind, TSourcePosition position, const std::string& text)
      : TToken(kind, position), FText(text) {}
  const std::string& Identifier() const { return FText; }
  std::string Text() const override { return FText; }

private:
  std::string FText;  // as written, case kept
};

class TLabelToken : public TIdentifierToken {
public:
  TLabelToken(TSourcePosition position, const std::string& text) : TIdentifierToken(tkLabel, position, text) {}
};

class TFunctionToken : public TIdentifierToken {
public:
  TFunctionToken(TSourcePosition position, const std::string& text) : TIdentifierToken(tkFunction, position, text) {}
};

class TVariableToken : public TIdentifierToken {
public:
  TVariableToken(TSourcePosition position, const std::string& text) : TIdentifierToken(tkVariable, position, text) {}
};

class TParameterToken : public TIdentifierToken {
public:
  TParameterToken(TSourcePosition position, const std::string& text)
      : TIdentifierToken(tkParameter, position, text) {}
};

class TUserFunctionToken : public TIdentifierToken {
public:
  TUserFunctionToken(TSourcePosition position, const std::string& text)
      : TIdentifierToken(tkUserFunction, position, text) {}
};

class TLiteralToken : public TToken {
public:
  TLiteralToken(TSourcePosition position, std::unique_ptr<TLiteral> literal)
      : TToken(tkLiteral, position), FOwnsLiteral(true), FLiteral(literal.release()) {}
  ~TLiteralToken() override;
  TLiteral* Literal() const { return FLiteral; }
  // Hands the literal over, so that it survives the token.
  std::unique_ptr<TLiteral> TakeLiteral();
  std::string Text() const override { return FLiteral ? FLiteral->GetText() : ""; }

private:
  bool FOwnsLiteral;
  TLiteral* FLiteral;
};

class TCodeToken : public TToken {
public:
  TCodeToken(TTokenKind kind, TSourcePosition position, int32_t code) : TToken(kind, position), FCode(code) {}
  int32_t Code() const { return FCode; }

private:
  int32_t FCode;
};

class TSymbolToken : public TCodeToken {
public:
  TSymbolToken(TSourcePosition position, int32_t code) : TCodeToken(tkSymbol, position, code) {}
  std::string Text() const override { return SymbolText(Code()); }
};

class TKeywordToken : public TCodeToken {
public:
  TKeywordToken(TSourcePosition position, int32_t code) : TCodeToken(tkKeyword, position, code) {}
  std::string Text() const override { return KeywordText(Code()); }
};

class TPredefinedToken : public TCodeToken {
public:
  TPredefinedToken(TSourcePosition position, int32_t code) : TCodeToken(tkPredefined, position, code) {}
  std::string Text() const override { return PredefinedText(Code()); }
};

class TDirectiveToken : public TCodeToken {
public:
  TDirectiveToken(TSourcePosition position, int32_t code) : TCodeToken(tkDirective, position, code) {}
  std::string Text() const override { return DirectiveText(Code()); }
};

class TStringToken : public TToken {
public:
  TStringToken(TSourcePosition position, const std::string& text) : TToken(tkString, position), FText(text) {}
  const std::string& Value() const { return FText; }
  std::string Text() const override { return FText; }

private:
  std::string FText;  // without the quotes
};

class TTokenizer {
public:
  // Called with each label token and with the first token of each complete statement (the list ends
  // with an end token). The tokens are freed after the call; a raised ECompileError ends tokenization.
  using TStatementListener = std::function<void(TTokenizer& tokenizer, TToken& first)>;

  TTokenizer(const TCompilerConfiguration* configuration, TConditionalDefineList* defines);
  ~TTokenizer();

  void SetStatementListener(TStatementListener listener) { FListener = std::move(listener); }
  void Tokenize(TEntryStream& stream);

private:
  void ReadStatement();
  void ReadSkippedChar(char c);
  void ReadChar(char c, int32_t& depth);
  void FinishStatement();
  void BeginSection(const std::string& label, TSourcePosition position, int kind);
  void GiveLabel(const std::string& label, TSourcePosition position);
  bool OnlyBlanksUntilLabelOrEnd();

  // Moves past the current character; ends the statement when it was the last of its line.
  void Step();
  bool LastOfLine() const;
  bool IsBlank(char c) const { return c == ' ' || c == '\t'; }
  // Passes over blanks on the current line; raises the error when the line ends there.
  void SkipBlanksOrFail(TCompileError error);
  bool NextNonBlankOnLineIs(char wanted);
  std::string ReadName();
  std::unique_ptr<TLiteral> ReadNumber();
  void ReadParenthesis(int32_t& depth);
  void ReadDirective(bool skipped);
  [[noreturn]] void Fail(TCompileError code, const std::string& detail = "");
  void Append(std::unique_ptr<TToken> token);
  TSourcePosition StreamPosition() const;

  TEntryStream* FStream = nullptr;
  TConditionalDefineList* FDefines;
  const TCompilerConfiguration* FConfiguration;
  TSourcePosition FTokenPosition;
  bool FStatementDone = false;
  std::unique_ptr<TToken> FFirstToken;
  bool FInColonSection = false;
  TToken* FLastToken = nullptr;
  TStatementListener FListener;
  bool FFirstLabelPending = false;
  TSourcePosition FStatementStart;
};

}  // namespace zv
