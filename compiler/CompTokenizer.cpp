/*
 * Turns the characters of an entry into statements, each a linked list of tokens closed by an end
 * token, and hands them to FListener one at a time. Tokenize repeats ReadStatement, which passes
 * the current character to ReadChar, or to ReadSkippedChar where FDefines marks the text as
 * inactive, until the statement is done; FinishStatement then delivers it. Section labels reach
 * the listener as tokens of their own, ahead of the statements they cover, some of them supplied
 * by the configuration. Helpers share the stream position and FStatementDone, which Step sets at
 * the last character of a line.
 */
#include "compiler/CompTokenizer.h"

#include <charconv>

#include "foundation/CommonUtils.h"
#include "foundation/entries/CompEntries.h"

namespace zv {

namespace {

// An entry's place is its code, here as in the keyword, directive and predefined tables, so
// entries must keep the order of the matching constants.
const char* const SymbolTexts[] = {"+", "-", "*", "/",  "^", "=", "==", "<", "<=", ">", ">=", "!", "!=",
                                   "&", "&&", "|", "||", "(", ")", "[",  "]", "%", "~",  ",", "."};
const char* const KeywordTexts[] = {"IF",     "ELSEIF", "ELSE",     "ENDIF",  "COMPLEX", "FLOAT",   "INT",
                                    "BOOL",   "COLOR",  "TRUE",     "FALSE",  "WHILE",   "ENDWHILE", "REPEAT",
                                    "UNTIL",  "PARAM",  "ENDPARAM", "FUNC",   "ENDFUNC", "HEADING", "ENDHEADING"};
const char* const ContextWords[] = {"RETURN", "CONST", "NEW", "STATIC", "THIS", "IMPORT"};
const char* const DirectiveTexts[] = {"DEFINE", "UNDEF", "IFDEF", "ELSE", "ENDIF"};
const char* const PredefinedTexts[] = {
    "PIXEL", "LASTSQR", "RANDOM", "PI",    "E",     "MAXITER", "NUMITER", "SCREENMAX", "SCREENPIXEL",
    "WHITESQ", "WIDTH", "HEIGHT", "X",     "Y",     "CENTER",  "MAGN",    "ANGLE",     "STRETCH",
    "SKEW",  "INDEX",   "Z",      "SOLID", "RANDOMRANGE", "COLOR", "CALCULATIONPURPOSE"};

struct TNamedCode {
  const char* Name;
  int32_t Code;
};
// Second names for entries of PredefinedTexts: RAND has code 2, the index of RANDOM, and SCRNMAX
// has 7, that of SCREENMAX.
const TNamedCode ExtraPredefinedNames[] = {{"RAND", 2}, {"MAXIT", 5}, {"SCRNMAX", 7}, {"SCRNPIX", 8}};
const TNamedCode CompatibilityNames[] = {{"PIXEL", 0}, {"LASTSQR", 1}, {"RAND", 2},    {"PI", 3},     {"E", 4},
                                         {"MAXIT", 5}, {"SCRNMAX", 7}, {"SCRNPIX", 8}, {"WHITESQ", 9}};

// Compile-time sized tables are looked up by name through this.
template <size_t N>
int32_t IndexOfName(const char* const (&names)[N], const std::string& name) {
  for (size_t i = 0; i < N; ++i)
    if (SameName(name, names[i])) return static_cast<int32_t>(i);
  return -1;
}

template <size_t N>
std::string NameAt(const char* const (&names)[N], int32_t code) {
  return code >= 0 && static_cast<size_t>(code) < N ? names[code] : "";
}

bool IsLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; }

constexpr size_t MaxIdentifierLength = 256;

enum TLabelKind { lkNamed, lkImplicit, lkColon };

}  // namespace

std::string SymbolText(int32_t code) { return NameAt(SymbolTexts, code); }
std::string KeywordText(int32_t code) { return NameAt(KeywordTexts, code); }
std::string DirectiveText(int32_t code) { return NameAt(DirectiveTexts, code); }
std::string PredefinedText(int32_t code) { return NameAt(PredefinedTexts, code); }

std::string TokenKindName(TTokenKind kind) {
  static const char* const names[] = {"TEndToken",      "TLabelToken",        "TLiteralToken",  "TSymbolToken",
                                      "TKeywordToken",  "TFunctionToken",     "TVariableToken", "TPredefinedToken",
                                      "TParameterToken", "TUserFunctionToken", "TStringToken",   "TDirectiveToken"};
  return NameAt(names, kind);
}

int32_t LookupKeyword(const std::string& name) { return IndexOfName(KeywordTexts, name); }

// CONST, at index 1, gives cwReturn + 1. ReadChar does not ask for these words: RETURN goes out as
// a variable token, or as a function token before "(".
int32_t ContextWord(const std::string& name) {
  const int32_t index = IndexOfName(ContextWords, name);
  return index < 0 ? -1 : cwReturn + index;
}

int32_t LookupDirective(const std::string& name) { return IndexOfName(DirectiveTexts, name); }

int32_t LookupPredefinedSymbol(const std::string& name) {
  const int32_t code = IndexOfName(PredefinedTexts, name);
  if (code >= 0) return code;
  for (const TNamedCode& extra : ExtraPredefinedNames)
    if (SameName(name, extra.Name)) return extra.Code;
  return -1;
}

int32_t LookupCompatibilityName(const TCompilerConfiguration* configuration, const std::string& name) {
  for (const TNamedCode& entry : CompatibilityNames)
    if (SameName(name, entry.Name)) return entry.Code;
  return configuration ? configuration->LookupPredefinedName(name) : -1;
}

TVariableType KeywordType(int32_t code) {
  switch (code) {
    case kwComplex: return tyComplex;
    case kwFloat: return tyFloat;
    case kwInt: return tyInt;
    case kwBool: return tyBool;
    case kwColor: return tyColor;
    default: return tyUnknown;
  }
}

// Tokens

TToken::~TToken() {
  // Iteratively, so that a statement of a million tokens cannot exhaust the stack.
  std::unique_ptr<TToken> rest = std::move(Next);
  while (rest) rest = std::move(rest->Next);
}

TLiteralToken::~TLiteralToken() {
  if (FOwnsLiteral) delete FLiteral;
}

// Ownership passes to the caller. The token keeps its pointer but no longer deletes the literal,
// and a second call, or one on a token that did not own it, gives null.
std::unique_ptr<TLiteral> TLiteralToken::TakeLiteral() {
  if (!FOwnsLiteral) return nullptr;
  FOwnsLiteral = false;
  return std::unique_ptr<TLiteral>(FLiteral);
}

// TTokenizer

TTokenizer::TTokenizer(const TCompilerConfiguration* configuration, TConditionalDefineList* defines)
    : FDefines(defines), FConfiguration(configuration) {}

TTokenizer::~TTokenizer() = default;

TSourcePosition TTokenizer::StreamPosition() const { return TSourcePosition{FStream->GetLine(), FStream->GetColumn()}; }

// The position is where the current token began, not where reading stopped, so an unterminated
// string is reported at its opening quote.
void TTokenizer::Fail(TCompileError code, const std::string& detail) {
  throw ECompileError(code, detail, FTokenPosition);
}

bool TTokenizer::LastOfLine() const { return FStream->AtLineEnd(); }

// Moves on by one character and ends the statement when that was the last of its line. Code that
// calls FStream->Next() directly has first made sure that the line goes on, or means to cross it.
void TTokenizer::Step() {
  if (FStream->AtLineEnd()) FStatementDone = true;
  FStream->Next();
}

void TTokenizer::SkipBlanksOrFail(TCompileError error) {
  while (IsBlank(FStream->CurrentChar())) {
    if (LastOfLine()) Fail(error);
    FStream->Next();
  }
}

// Looks ahead from the current character and puts the position back, so nothing is consumed.
// Callers must not ask after a name that ended its line: the current character would already
// belong to the next one.
bool TTokenizer::NextNonBlankOnLineIs(char wanted) {
  FStream->PushPosition();
  bool found = false;
  while (!FStream->AtEnd()) {
    const char c = FStream->CurrentChar();
    if (c == wanted) {
      found = true;
      break;
    }
    if (!IsBlank(c) || LastOfLine()) break;
    FStream->Next();
  }
  FStream->PopPosition();
  return found;
}

void TTokenizer::Append(std::unique_ptr<TToken> token) {
  TToken* added = token.get();
  if (FLastToken)
    FLastToken->Next = std::move(token);
  else
    FFirstToken = std::move(token);
  FLastToken = added;
}

void TTokenizer::Tokenize(TEntryStream& stream) {
  FStream = &stream;
  FDefines->Reset();
  FFirstLabelPending = true;
  FInColonSection = false;
  try {
    while (!FStream->AtEnd()) ReadStatement();
  } catch (...) {
    // An error, whether raised here or by the listener, drops the half-read statement, so the next
    // Tokenize starts with an empty list.
    FFirstToken.reset();
    FLastToken = nullptr;
    FStream = nullptr;
    throw;
  }
  FStream = nullptr;
}

// Reads an identifier from the current letter on; at most 256 characters, a longer run starting a new
// token.
std::string TTokenizer::ReadName() {
  std::string name;
  while (name.size() < MaxIdentifierLength) {
    const char c = FStream->CurrentChar();
    if (!IsLetter(c) && !IsDigit(c)) break;
    name += c;
    // Asked before Step, since afterwards the position is on the next line; without it "ab" at a
    // line's end and "cd" on the next would become one name.
    const bool last = LastOfLine();
    Step();
    if (last) break;
  }
  return name;
}

void TTokenizer::ReadStatement() {
  FStatementStart = StreamPosition();
  FStatementDone = false;
  int32_t depth = 0;
  while (!FStatementDone && !FStream->AtEnd()) {
    FTokenPosition = StreamPosition();
    const char c = FStream->CurrentChar();
    if (!FDefines->IsActive() || FDefines->SkipDepth() > 0)
      ReadSkippedChar(c);
    else
      ReadChar(c, depth);
  }
  FinishStatement();
}

// Inside a skipped conditional region only directives count; strings are passed over whole, so that a
// "$" inside one is no directive.
void TTokenizer::ReadSkippedChar(char c) {
  switch (c) {
    case '$':
      ReadDirective(true);
      break;
    case ',':
      Step();
      FStatementDone = true;
      break;
    case ';':
      FStream->NextLine();
      FStatementDone = true;
      break;
    case '"':
      // The first round steps over the opening quote. A string still open at the line's end stops
      // there without an error, unlike in active text.
      do {
        const bool last = LastOfLine();
        Step();
        if (last) return;
      } while (FStream->CurrentChar() != '"');
      Step();
      break;
    default:
      Step();
      break;
  }
}

void TTokenizer::ReadDirective(bool skipped) {
  // A "$" with no known name after it is an error in skipped text too, since these checks come
  // before the test for skipping.
  if (LastOfLine()) Fail(ceInvalidDirective);
  FStream->Next();
  if (!IsLetter(FStream->CurrentChar())) Fail(ceInvalidDirective);
  const int32_t code = LookupDirective(ReadName());
  if (code < 0) Fail(ceInvalidDirective);
  if (skipped) {
    // Regions nested in skipped text only count; their directives cannot change what is skipped.
    switch (code) {
      case dcIfDef:
        FDefines->EnterSkipped();
        return;
      case dcEndIf:
        // Inside a skipped region, a nested IFDEF is counted and its ELSE and ENDIF stop here. The
        // next ELSE or ENDIF finds the count at 0, belongs to the region itself and goes out as a
        // token.
        if (FDefines->SkipDepth() > 0) {
          FDefines->LeaveSkipped();
          return;
        }
        break;
      case dcElse:
        if (FDefines->SkipDepth() > 0) return;
        break;
      default:
        return;  // a DEFINE or UNDEF in skipped text is skipped with it
    }
  }
  Append(std::make_unique<TDirectiveToken>(FTokenPosition, code));
}

// Reads one token, blank or comment starting at c. Each branch has to move the stream on or throw,
// or ReadStatement would meet the same character for ever.
void TTokenizer::ReadChar(char c, int32_t& depth) {
  switch (c) {
    case ' ':
    case '\t':
      Step();
      return;
    case ';':
      FStream->NextLine();
      FStatementDone = true;
      return;
    case ',':
      // "a = 1, b = f(2, 3)" makes two statements: the first comma stands at depth 0, the second
      // inside the call becomes a symbol.
      if (depth > 0) {
        Append(std::make_unique<TSymbolToken>(FTokenPosition, syComma));
        Step();
      } else {
        Step();
        FStatementDone = true;
      }
      return;
    case '(':
      ReadParenthesis(depth);
      return;
    case ')':
    case ']':
      Append(std::make_unique<TSymbolToken>(FTokenPosition, c == ')' ? syClosePar : syCloseBracket));
      // A stray closing bracket leaves the depth at 0, so later commas still separate statements;
      // the two kinds of bracket are not told apart here.
      if (depth > 0) --depth;
      Step();
      return;
    case '[':
      Append(std::make_unique<TSymbolToken>(FTokenPosition, syOpenBracket));
      ++depth;
      Step();
      return;
    case '!':
    case '=':
    case '<':
    case '>':
    case '&':
    case '|': {
      int32_t code = 0, doubled = 0;
      char second = '=';
      switch (c) {
        case '!': code = syNot; doubled = syNotEqual; break;
        case '=': code = syAssign; doubled = syEqual; break;
        case '<': code = syLess; doubled = syLessEqual; break;
        case '>': code = syGreater; doubled = syGreaterEqual; break;
        case '&': code = syAmpersand; doubled = syAnd; second = '&'; break;
        default: code = syPipe; doubled = syOr; second = '|'; break;
      }
      // Read before stepping, so that "<" at the end of one line is not joined with "=" at the
      // start of the next.
      const bool last = LastOfLine();
      Step();
      if (!last && FStream->CurrentChar() == second) {
        code = doubled;
        Step();
      }
      Append(std::make_unique<TSymbolToken>(FTokenPosition, code));
      return;
    }
    case '+': case '-': case '*': case '/': case '^': case '%': case '~': {
      static const std::string singles = "+-*/^%~";
      static const int32_t codes[] = {syPlus, syMinus, syTimes, syDivide, syPower, syModulo, syTilde};
      Append(std::make_unique<TSymbolToken>(FTokenPosition, codes[singles.find(c)]));
      Step();
      return;
    }
    case '.': {
      // A point starts a number when a digit follows, as in ".5". An "e" and a digit count too, so
      // ".e5" goes to ReadNumber and is refused there as a literal.
      bool number = false;
      if (!LastOfLine()) {
        FStream->PushPosition();
        FStream->Next();
        const char next = FStream->CurrentChar();
        if (IsDigit(next)) {
          number = true;
        } else if ((next == 'e' || next == 'E') && !LastOfLine()) {
          FStream->Next();
          number = IsDigit(FStream->CurrentChar());
        }
        FStream->PopPosition();
      }
      if (number) {
        Append(std::make_unique<TLiteralToken>(FTokenPosition, ReadNumber()));
      } else {
        Append(std::make_unique<TSymbolToken>(FTokenPosition, syDot));
        Step();
      }
      return;
    }
    case '"': {
      if (LastOfLine()) Fail(ceUnterminatedString);
      FStream->Next();
      // There are no escapes: the text runs to the next quote, which has to come on the same line.
      // Two quotes in a row give an empty string.
      std::string text;
      while (FStream->CurrentChar() != '"') {
        if (FStream->AtEnd()) Fail(ceUnterminatedString);
        text += FStream->CurrentChar();
        if (LastOfLine()) Fail(ceUnterminatedString);
        FStream->Next();
      }
      Step();
      Append(std::make_unique<TStringToken>(FTokenPosition, text));
      return;
    }
    case '#': {
      if (LastOfLine()) Fail(ceInvalidPredefined);
      FStream->Next();
      if (!IsLetter(FStream->CurrentChar())) Fail(ceInvalidPredefined);
      const std::string name = ReadName();
      // Compatibility names come first, so a name the configuration defines takes precedence over
      // the same one in PredefinedTexts.
      int32_t code = LookupCompatibilityName(FConfiguration, name);
      if (code < 0) code = LookupPredefinedSymbol(name);
      if (code < 0) Fail(ceInvalidPredefined);
      Append(std::make_unique<TPredefinedToken>(FTokenPosition, code));
      return;
    }
    case '@': {
      if (LastOfLine()) Fail(ceInvalidParameter);
      FStream->Next();
      if (!IsLetter(FStream->CurrentChar())) Fail(ceInvalidParameter);
      const std::string name = ReadName();
      const bool call = !FStatementDone && NextNonBlankOnLineIs('(');
      if (call)
        Append(std::make_unique<TUserFunctionToken>(FTokenPosition, name));
      else
        Append(std::make_unique<TParameterToken>(FTokenPosition, name));
      return;
    }
    case '$':
      ReadDirective(false);
      return;
    case ':':
      // A colon alone: what was read so far is one statement, then the colon label follows.
      Step();
      FinishStatement();
      BeginSection("", FTokenPosition, lkColon);
      FStatementDone = true;
      return;
    default:
      break;
  }
  if (IsDigit(c)) {
    Append(std::make_unique<TLiteralToken>(FTokenPosition, ReadNumber()));
    return;
  }
  if (IsLetter(c)) {
    const std::string name = ReadName();
    const bool endsLine = FStatementDone;
    // A label is a name at the start of a statement with the colon right behind it. In "a = b:"
    // the list is no longer empty, so b becomes a variable and the colon is read by itself.
    if (!endsLine && FStream->CurrentChar() == ':' && FFirstToken == nullptr) {
      Step();
      BeginSection(name, FTokenPosition, lkNamed);
      FStatementDone = true;
      return;
    }
    // Tested before the look for "(", so that "IF (x)" does not become a function call.
    const int32_t keyword = LookupKeyword(name);
    if (keyword >= 0) {
      Append(std::make_unique<TKeywordToken>(FTokenPosition, keyword));
    } else if (!endsLine && NextNonBlankOnLineIs('(')) {
      const std::string upper = UpperCaseName(name);
      if (upper == "FN1" || upper == "FN2" || upper == "FN3" || upper == "FN4")
        Append(std::make_unique<TUserFunctionToken>(FTokenPosition, name));
      else
        Append(std::make_unique<TFunctionToken>(FTokenPosition, name));
    } else {
      Append(std::make_unique<TVariableToken>(FTokenPosition, name));
    }
    return;
  }
  // A control character (a NUL) is named by its code: the message must stay readable text.
  const auto code = static_cast<unsigned char>(c);
  Fail(ceInvalidChar, code < ' ' || code == 0x7F ? "#" + std::to_string(code) : std::string("'") + c + "'");
}

// Collects digits, one ".", one exponent with an optional sign and a final "i"; the number ends at the
// first other character or at the end of its line.
std::unique_ptr<TLiteral> TTokenizer::ReadNumber() {
  // For "1.5e-3i" the text becomes "1.5E-3" and the "i" only sets the flag, giving a complex
  // literal with real part 0. Another letter right after the digits is an error rather than the
  // start of a new token, so "2x" is refused.
  std::string text;
  bool isFloat = false, hasDot = false, hasExponent = false, imaginary = false;
  size_t mantissaDigits = 0;
  for (;;) {
    const char c = FStream->CurrentChar();
    if (IsDigit(c)) {
      if (imaginary) Fail(ceInvalidLiteral);
      text += c;
      if (!hasExponent) ++mantissaDigits;
    } else if (c == '.') {
      if (imaginary || hasDot || hasExponent) Fail(ceInvalidLiteral);
      hasDot = isFloat = true;
      text += c;
    } else if (c == 'e' || c == 'E') {
      if (imaginary || hasExponent) Fail(ceInvalidLiteral);
      hasExponent = isFloat = true;
      text += 'E';
      if (LastOfLine()) Fail(ceInvalidLiteral);
      FStream->Next();
      const char sign = FStream->CurrentChar();
      if (sign == '+' || sign == '-') {
        text += sign;
        if (LastOfLine()) Fail(ceInvalidLiteral);
        FStream->Next();
      }
      if (!IsDigit(FStream->CurrentChar())) Fail(ceInvalidLiteral);
      // The exponent's first digit is already current, so the step at the end of the loop must not
      // run.
      continue;
    } else if (c == 'i' || c == 'I') {
      if (imaginary) Fail(ceInvalidLiteral);
      imaginary = true;
    } else if (IsLetter(c)) {
      Fail(ceInvalidLiteral);
    } else {
      break;
    }
    const bool last = LastOfLine();
    Step();
    if (last) break;
  }
  // A number needs a digit before its exponent (".e5" is none); the literal would refuse the text.
  if (mantissaDigits == 0) Fail(ceInvalidLiteral);
  if (imaginary) return std::make_unique<TComplexLiteral>("0", text);
  if (isFloat) return std::make_unique<TFloatLiteral>(text);
  int32_t value = 0;
  // The text is digits only at this point, so failure means a value above 2147483647.
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, 10);
  if (error != std::errc() || end != text.data() + text.size()) Fail(ceLiteralOutOfRange);
  return std::make_unique<TIntLiteral>(value);
}

namespace {

// The text of a number read inside a complex literal, negated when a minus preceded it.
std::string PartText(const TLiteral& literal, bool negate, bool imaginaryPart) {
  std::string text;
  if (auto* complex = dynamic_cast<const TComplexLiteral*>(&literal))
    text = imaginaryPart ? complex->Imag().GetText() : complex->Real().GetText();
  else
    text = literal.GetText();
  if (negate) text = text[0] == '-' ? text.substr(1) : "-" + text;
  return text;
}

}  // namespace

// At "(": a complex literal such as (1, -2.5) becomes one literal token; otherwise the parenthesis
// opens an expression.
void TTokenizer::ReadParenthesis(int32_t& depth) {
  // Reads ahead without a way back, so each exit has to append whatever was consumed: the
  // parenthesis, the sign, the number. Where "(" goes out as a symbol, depth rises with it; a
  // complex literal leaves depth alone, since its ")" is consumed too.
  const TSourcePosition open = FTokenPosition;
  if (LastOfLine()) {
    Append(std::make_unique<TSymbolToken>(open, syOpenPar));
    ++depth;
    Step();
    return;
  }
  FStream->Next();
  SkipBlanksOrFail(ceExprExpected);
  char sign = 0;
  TSourcePosition signPosition{};
  if (FStream->CurrentChar() == '+' || FStream->CurrentChar() == '-') {
    sign = FStream->CurrentChar();
    signPosition = StreamPosition();
    if (LastOfLine()) Fail(ceExprExpected);
    FStream->Next();
    SkipBlanksOrFail(ceExprExpected);
  }
  // After a function name the parenthesis holds arguments: "f(1, 2)" has two of them, while "(1,
  // 2)" elsewhere is one complex value.
  const bool afterCall = FLastToken && (FLastToken->Kind() == tkFunction || FLastToken->Kind() == tkUserFunction);
  const char next = FStream->CurrentChar();
  if (afterCall || !(IsDigit(next) || next == '.')) {
    Append(std::make_unique<TSymbolToken>(open, syOpenPar));
    ++depth;
    if (sign) Append(std::make_unique<TSymbolToken>(signPosition, sign == '+' ? syPlus : syMinus));
    return;
  }
  const TSourcePosition numberPosition = StreamPosition();
  std::unique_ptr<TLiteral> first = ReadNumber();
  if (FStatementDone) Fail(ceCloseParExpected);
  SkipBlanksOrFail(ceCloseParExpected);
  if (FStream->CurrentChar() != ',') {
    Append(std::make_unique<TSymbolToken>(open, syOpenPar));
    ++depth;
    // The sign has been consumed and goes into the literal, so "(-3 * x)" starts with the tokens
    // "(" and -3. A plus is dropped.
    if (sign == '-') first->Invert();
    Append(std::make_unique<TLiteralToken>(numberPosition, std::move(first)));
    return;
  }
  // "(2i, 1)" is refused, as the first place is the real part.
  if (first->Type() == tyComplex) Fail(ceFirstImagLiteral);
  if (LastOfLine()) Fail(ceExprExpected);
  FStream->Next();
  SkipBlanksOrFail(ceExprExpected);
  char secondSign = 0;
  if (FStream->CurrentChar() == '+' || FStream->CurrentChar() == '-') {
    secondSign = FStream->CurrentChar();
    if (LastOfLine()) Fail(ceExprExpected);
    FStream->Next();
    SkipBlanksOrFail(ceExprExpected);
  }
  if (!IsDigit(FStream->CurrentChar()) && FStream->CurrentChar() != '.') Fail(ceLiteralExpected);
  std::unique_ptr<TLiteral> second = ReadNumber();
  if (FStatementDone) Fail(ceCloseParExpected);
  SkipBlanksOrFail(ceCloseParExpected);
  if (FStream->CurrentChar() != ')') Fail(ceCloseParExpected);
  // "(1, -2.5)" becomes real "1" and imaginary "-2.5". The second number may carry its own "i":
  // "(1, 2i)" means the same as "(1, 2)".
  auto literal = std::make_unique<TComplexLiteral>(PartText(*first, sign == '-', false),
                                                   PartText(*second, secondSign == '-', true));
  Step();
  Append(std::make_unique<TLiteralToken>(open, std::move(literal)));
}

// Tells whether the statement just read is the last of its section. Blanks and comments are passed
// over across lines; then the end of the entry or a name directly followed by a colon gives true,
// and the position is put back.
bool TTokenizer::OnlyBlanksUntilLabelOrEnd() {
  FStream->PushPosition();
  bool result = false;
  for (;;) {
    if (FStream->AtEnd()) {
      result = true;
      break;
    }
    const char c = FStream->CurrentChar();
    if (IsBlank(c)) {
      FStream->Next();
    } else if (c == ';') {
      FStream->NextLine();
    } else if (IsLetter(c)) {
      bool last = false;
      while (!FStream->AtEnd() && (IsLetter(FStream->CurrentChar()) || IsDigit(FStream->CurrentChar()))) {
        last = LastOfLine();
        FStream->Next();
        if (last) break;
      }
      result = !last && FStream->CurrentChar() == ':';
      break;
    } else {
      break;
    }
  }
  FStream->PopPosition();
  return result;
}

void TTokenizer::FinishStatement() {
  if (FFirstToken) {
    // Directives may stand before the first label without opening the default section.
    if (FFirstLabelPending && FFirstToken->Kind() != tkDirective) BeginSection("", FStatementStart, lkImplicit);
    // The last statement of a section opened by a bare colon gets a section of its own under the
    // bailout label. This comes before the delivery below, so that the label arrives first.
    if (FInColonSection && OnlyBlanksUntilLabelOrEnd())
      BeginSection(FConfiguration->BailoutLabel, FStatementStart, lkNamed);
    Append(std::make_unique<TEndToken>(StreamPosition()));
    // Taken out of the members before the call, so they are ready for the next statement even if
    // the listener throws. The tokens die at the end of this block, so the listener must not keep
    // references to them.
    std::unique_ptr<TToken> first = std::move(FFirstToken);
    FLastToken = nullptr;
    if (FListener) FListener(*this, *first);
  }
}

void TTokenizer::BeginSection(const std::string& label, TSourcePosition position, int kind) {
  std::string name = label;
  if (kind == lkImplicit) {
    name = FConfiguration->DefaultLabel;
    if (name.empty()) Fail(ceNoStartLabel);
  } else if (kind == lkColon) {
    name = FConfiguration->ColonLabel;
    if (name.empty()) Fail(ceColonLabel);
  }
  if (FFirstLabelPending) {
    // The configuration may ask for another section ahead of the first one; its label goes out
    // first, at the same position.
    const std::string first = FConfiguration->FirstSectionName(name);
    if (!first.empty()) {
      FFirstLabelPending = false;
      GiveLabel(first, position);
    }
    if (kind != lkColon) FFirstLabelPending = false;
  }
  FInColonSection = kind == lkColon && !FConfiguration->BailoutLabel.empty();
  GiveLabel(name, position);
}

// The token lives on the stack for the length of the call and does not join the statement list.
void TTokenizer::GiveLabel(const std::string& label, TSourcePosition position) {
  TLabelToken token(position, label);
  if (FListener) FListener(*this, token);
}

}  // namespace zv
