/*
 * Turns tokenized setting statements into stored settings, parameter declarations and expressions.
 * StartSection must come first, because it supplies the settings list that plain lines are added
 * to, and EndSection refuses a block still open. ParseStatement sends a statement to one of three
 * places: keywords open or close a block, assignments inside an open block fill the F fields, and
 * assignments outside one go to the settings list or the host's expressions. Nothing is declared
 * until the closing keyword, when DeclareParameter builds the parameter from those fields and
 * ResetBlock clears them. Errors are thrown; misplaced keywords, unusable statements and
 * duplicates are reported as warnings.
 */
#include "compiler/CompSettings.h"

#include <cmath>
#include <optional>
#include <vector>

#include "compiler/CompClasses.h"
#include "compiler/CompConstants.h"
#include "compiler/CompLiterals.h"
#include "compiler/CompParameters.h"
#include "compiler/CompTokenizer.h"

namespace zv {
namespace {


// Throws with an empty message, so the code and position carry the information. Being noreturn, it
// lets callers use a token or an optional right after the check that would have failed.
[[noreturn]] void Fail(TCompileError code, TSourcePosition position) { throw ECompileError(code, "", position); }

bool IsSymbol(const TToken* token, int32_t code) {
  return token && token->Kind() == tkSymbol && static_cast<const TSymbolToken*>(token)->Code() == code;
}

bool IsKeyword(const TToken* token, int32_t code) {
  return token && token->Kind() == tkKeyword && static_cast<const TKeywordToken*>(token)->Code() == code;
}

// A statement may stop at a null link or at an explicit end token, and both count. Tests that
// start with this one may therefore read the token's kind afterwards without a null check of their
// own.
bool IsEnd(const TToken* token) { return token == nullptr || token->Kind() == tkEnd; }

// A value that is a literal alone: the literal, a sign and the literal, TRUE or FALSE.
bool IsLiteralValue(const TToken& value) {
  const TToken* token = &value;
  if (IsKeyword(token, kwTrue) || IsKeyword(token, kwFalse)) return IsEnd(token->Next.get());
  if (IsSymbol(token, syPlus) || IsSymbol(token, syMinus)) token = token->Next.get();
  // The end test is what separates a lone literal from an expression that starts with one: "-5"
  // passes, while "5 + a" fails here because a token follows the 5, and "-a" fails because no
  // literal follows the sign.
  return !IsEnd(token) && token->Kind() == tkLiteral && IsEnd(token->Next.get());
}

// The cast is unchecked, so the caller must have tested the kind first. In this code it is used on
// variable, parameter and function tokens.
const std::string& Identifier(const TToken& token) { return static_cast<const TIdentifierToken&>(token).Identifier(); }

TSourcePosition PositionOf(const TToken* token, TSourcePosition fallback) {
  return token ? token->Position() : fallback;
}

// A literal's number parts; false when it is no number.
bool LiteralNumber(const TLiteral& literal, long double& real, long double& imag) {
  // Set before the type is looked at, so an int or float literal yields a zero imaginary part,
  // which lets a real bound serve a complex parameter.
  imag = 0;
  if (literal.Type() == tyComplex) {
    const auto& complex = static_cast<const TComplexLiteral&>(literal);
    return TextToExtended(complex.Real().GetText(), real) && TextToExtended(complex.Imag().GetText(), imag);
  }
  if (literal.Type() != tyFloat && literal.Type() != tyInt) return false;
  return TextToExtended(literal.GetText(), real);
}

}  // namespace

TSettingsParser::TSettingsParser(ISettingsParserHost& host) : FHost(host) {}

TSettingsParser::~TSettingsParser() = default;

// Keeps a plain pointer to the caller's list, which must stay alive until EndSection. The heading
// counter restarts here, so generated heading names are numbered from 0 in each section.
void TSettingsParser::StartSection(TFormulaSettingList* settings) {
  FSettings = settings;
  FHeadingCounter = 0;
  FState = bsNone;
  ResetBlock();
}

void TSettingsParser::EndSection(TSourcePosition position) {
  // The state is copied and cleared before the checks because Fail throws. Even when a block was
  // left open, the parser is then out of it and no longer points at the settings list.
  const TBlockState state = FState;
  FState = bsNone;
  FSettings = nullptr;
  if (state == bsParam) Fail(ceEndParamExpected, position);
  if (state == bsFunc) Fail(ceEndFuncExpected, position);
  if (state == bsHeading) Fail(ceEndHeadingExpected, position);
}

// Runs when a block opens and again after it closes, so no setting leaks into the next one. A new
// field filled by ParseBlockSetting has to be reset here too. The value -1 in FExponential and
// FDefaultFunction means "not given", which keeps an explicit FALSE or a function code of 0 apart
// from an absent setting.
void TSettingsParser::ResetBlock() {
  FDefaultPosition = FEnumPosition = FExponentialPosition = FMinPosition = FMaxPosition = TSourcePosition{};
  FHasMin = FHasMax = false;
  FCaption.clear();
  FHasCaption = false;
  FClassName.clear();
  FDefault.reset();
  FDefaultValuePosition = TSourcePosition{};
  FDefaultClassName.clear();
  FHasEnum = false;
  FEnum.clear();
  FExpanded = true;
  FExponential = -1;
  FPending.clear();
  FDefaultFunction = -1;
  FHint.clear();
  FHasHint = false;
  FName.clear();
  FMax.reset();
  FMin.reset();
  FBlockPosition = TSourcePosition{};
  FSelectable = true;
  FType = tyUnknown;
  FText.clear();
}

void TSettingsParser::ExpectEnd(const TToken* token) {
  if (!IsEnd(token)) Fail(ceCommaExpected, token->Position());
}

// Names are upper-cased here, once, which is why the later comparisons with "CAPTION" or "MIN" can
// be plain. A parameter token gets an "@" in front, so "@min" becomes "@MIN" and is not taken for
// the MIN setting.
void TSettingsParser::ParseStatement(TToken& first) {
  std::string name;
  switch (first.Kind()) {
    case tkEnd:
      return;
    case tkKeyword:
      ParseBlockStatement(first);
      return;
    case tkVariable:
      // A variable followed by the param keyword is a class name used as a type, so this test has
      // to precede the search for an assignment sign.
      if (IsKeyword(first.Next.get(), kwParam)) {
        ParseParam(first, *first.Next, tyClass, Identifier(first));
        return;
      }
      name = UpperCaseName(Identifier(first));
      break;
    case tkParameter:
      name = "@" + UpperCaseName(Identifier(first));
      break;
    default:
      FHost.ReportWarning(cwInvalidSetting, first.Position());
      return;
  }
  TToken* assign = first.Next.get();
  if (!IsSymbol(assign, syAssign)) Fail(ceAssignExpected, PositionOf(assign, first.Position()));
  if (assign->Next == nullptr) Fail(ceExprExpected, assign->Position());
  if (FState != bsNone)
    ParseBlockSetting(name, first, *assign->Next);
  else
    ParseSettingLine(name, first, *assign->Next);
}

void TSettingsParser::ParseBlockStatement(TToken& first) {
  const int32_t code = static_cast<TKeywordToken&>(first).Code();
  TToken* next = first.Next.get();
  switch (code) {
    case kwComplex:
    case kwFloat:
    case kwInt:
    case kwBool:
    case kwColor: {
      const TVariableType type = KeywordType(code);
      if (IsKeyword(next, kwParam))
        ParseParam(first, *next, type, "");
      else if ((type == tyComplex || type == tyColor) && IsKeyword(next, kwFunc))
        ParseFunc(first, *next, type);
      else
        Fail(ceParamKeywordExpected, PositionOf(next, first.Position()));
      return;
    }
    case kwParam:
      ParseParam(first, first, tyUnknown, "");
      return;
    case kwFunc:
      ParseFunc(first, first, tyUnknown);
      return;
    case kwHeading:
      // Checks come before ResetBlock, so a refused heading leaves the fields of the block that is
      // still open untouched.
      CheckOpen(first, bsHeading);
      ExpectEnd(next);
      ResetBlock();
      FState = bsHeading;
      FBlockPosition = first.Position();
      return;
    case kwEndParam:
      CloseBlock(first, bsParam);
      return;
    case kwEndFunc:
      CloseBlock(first, bsFunc);
      return;
    case kwEndHeading:
      CloseBlock(first, bsHeading);
      return;
    default:
      FHost.ReportWarning(cwKeywordMisplaced, first.Position());
      return;
  }
}

void TSettingsParser::CheckOpen(TToken& keyword, TBlockState state) {
  const TFormulaSection* section = FHost.GetCurrentSection();
  if (section == nullptr || section->Kind() != TFormulaSection::skDefault) Fail(ceKeywordMisplaced, keyword.Position());
  // The row is the open block and the column the one being opened, so the table relies on the
  // numeric order of TBlockState. Opening a function inside a parameter reads
  // nested[bsParam][bsFunc], which asks for the missing endparam; a parameter inside a parameter
  // reads the diagonal and is reported as nested. The first row is not reached, since bsNone skips
  // the lookup.
  static const TCompileError nested[4][4] = {
      {},
      {ceNone, ceParamNested, ceEndParamExpected, ceEndParamExpected},
      {ceNone, ceEndFuncExpected, ceFuncNested, ceEndFuncExpected},
      {ceNone, ceEndHeadingExpected, ceEndHeadingExpected, ceHeadingNested}};
  if (FState != bsNone) Fail(nested[FState][state], keyword.Position());
}

void TSettingsParser::ParseParam(TToken& first, TToken& keyword, TVariableType type, const std::string& className) {
  CheckOpen(keyword, bsParam);
  TToken* nameToken = keyword.Next.get();
  if (IsEnd(nameToken) || (nameToken->Kind() != tkVariable && nameToken->Kind() != tkParameter))
    Fail(ceIdentifierExpected, PositionOf(nameToken, keyword.Position()));
  const std::string name = Identifier(*nameToken);
  TToken* after = nameToken->Next.get();
  // Only the untyped form can be an alias; with a type in front, the assignment sign fails in
  // ExpectEnd below. An alias is complete in one statement: "param a = b.c" stores the path "b.c"
  // under a and returns with no block open, so no endparam follows it.
  if (type == tyUnknown && IsSymbol(after, syAssign)) {
    // An alias: a dotted path of class parameters ending in a parameter.
    std::string path;
    TToken* part = after->Next.get();
    // Names and dots must alternate, and the path has to end in a name. In "b." the dot is
    // consumed, the next pass finds no token, and the identifier error is placed at the assignment
    // sign.
    for (;;) {
      if (IsEnd(part) || (part->Kind() != tkVariable && part->Kind() != tkParameter))
        Fail(ceIdentifierExpected, PositionOf(part, after->Position()));
      path += Identifier(*part);
      part = part->Next.get();
      if (IsEnd(part)) break;
      if (!IsSymbol(part, syDot)) Fail(ceCommaExpected, part->Position());
      path += '.';
      part = part->Next.get();
    }
    TParamInfoList& params = FHost.GetParams();
    if (params.IndexOf(name, nsParameters) >= 0) FHost.ReportWarning(cwDuplicateParameter, nameToken->Position());
    params.SetKeyPath(name, path);
    return;
  }
  ExpectEnd(after);
  ResetBlock();
  FState = bsParam;
  FName = name;
  FType = type;
  FClassName = className;
  FBlockPosition = first.Position();
}

void TSettingsParser::ParseFunc(TToken& first, TToken& keyword, TVariableType type) {
  CheckOpen(keyword, bsFunc);
  TToken* nameToken = keyword.Next.get();
  if (IsEnd(nameToken) || (nameToken->Kind() != tkVariable && nameToken->Kind() != tkParameter &&
                           nameToken->Kind() != tkUserFunction))
    Fail(ceIdentifierExpected, PositionOf(nameToken, keyword.Position()));
  ExpectEnd(nameToken->Next.get());
  ResetBlock();
  FState = bsFunc;
  FName = Identifier(*nameToken);
  // An untyped function and a complex one both become tyFunction; color alone selects the other
  // list of permitted defaults in ParseDefaultFunction.
  FType = type == tyColor ? tyColorFunction : tyFunction;
  FBlockPosition = first.Position();
}

void TSettingsParser::CloseBlock(TToken& keyword, TBlockState state) {
  if (FState != state) {
    static const TCompileError misplaced[4] = {ceNone, ceEndParamMisplaced, ceEndFuncMisplaced, ceEndHeadingMisplaced};
    Fail(misplaced[state], keyword.Position());
  }
  ExpectEnd(keyword.Next.get());
  // DeclareParameter decides what to build from FState and the block's fields, so both must
  // survive until it returns.
  DeclareParameter();
  FState = bsNone;
  ResetBlock();
}

// Returns the literal and moves the token past it, or returns null and leaves the token where it
// was. The literal is taken out of its token, so the same tokens should not be read as an
// expression afterwards. A sign with no literal behind it is an error, not a null result, which is
// why ParseBlockSetting asks IsLiteralValue before calling this for a typed DEFAULT.
std::unique_ptr<TLiteral> TSettingsParser::ReadLiteral(TToken*& token) {
  TToken* current = token;
  bool negate = false;
  if (IsSymbol(current, syPlus) || IsSymbol(current, syMinus)) {
    negate = IsSymbol(current, syMinus);
    current = current->Next.get();
    if (IsEnd(current) || current->Kind() != tkLiteral) Fail(ceLiteralExpected, PositionOf(current, token->Position()));
  }
  std::unique_ptr<TLiteral> literal;
  if (!IsEnd(current) && current->Kind() == tkLiteral) {
    literal = static_cast<TLiteralToken*>(current)->TakeLiteral();
    if (negate) literal->Invert();
  } else if (IsKeyword(current, kwTrue) || IsKeyword(current, kwFalse)) {
    literal = std::make_unique<TBoolLiteral>(IsKeyword(current, kwTrue));
  } else {
    return nullptr;
  }
  token = current->Next.get();
  return literal;
}

// Leaves the token after the keyword in after without testing it; callers follow up with ExpectEnd
// to refuse trailing tokens.
bool TSettingsParser::ReadBool(TToken& value, TToken*& after) {
  if (!IsKeyword(&value, kwTrue) && !IsKeyword(&value, kwFalse)) Fail(ceTypeError, value.Position());
  after = value.Next.get();
  return IsKeyword(&value, kwTrue);
}

std::vector<std::string> TSettingsParser::ReadStrings(TToken& value) {
  std::vector<std::string> strings;
  if (IsEnd(&value)) Fail(ceStringExpected, value.Position());
  // Strings simply follow one another with no symbol between them, and at least one is needed. A
  // token of another kind fails the entire list.
  for (TToken* token = &value; !IsEnd(token); token = token->Next.get()) {
    if (token->Kind() != tkString) Fail(ceStringExpected, token->Position());
    strings.push_back(static_cast<TStringToken*>(token)->Value());
  }
  return strings;
}

void TSettingsParser::ParseBlockSetting(const std::string& name, TToken& nameToken, TToken& value) {
  const TSourcePosition position = nameToken.Position();
  const bool inParam = FState == bsParam;
  const bool classParam = inParam && FType == tyClass;
  TToken* after = nullptr;
  // The test order matters in this method. CAPTION and HINT work in all three block kinds, while
  // TEXT outside a heading drops through to the final error.
  if (name == "CAPTION" || name == "HINT" || (name == "TEXT" && FState == bsHeading)) {
    if (value.Kind() != tkString) Fail(ceInvalidSetting, value.Position());
    ExpectEnd(value.Next.get());
    const std::string& text = static_cast<TStringToken&>(value).Value();
    if (name == "CAPTION") {
      FCaption = text;
      FHasCaption = true;
    } else if (name == "HINT") {
      FHint = text;
      FHasHint = true;
    } else {
      FText = text;
    }
    return;
  }
  if (name == "ENABLED" || name == "VISIBLE") {
    // The expression is parsed now but held back, because it has to refer to a declaration that
    // does not exist until the block closes. InsertPending attaches it then.
    FPending.push_back(TPendingSetting{name, FHost.ParseExpression(value), position});
    return;
  }
  if (name == "DEFAULT") {
    if (FState == bsHeading) Fail(ceInvalidSetting, position);
    FDefaultPosition = position;
    if (FState == bsFunc) {
      ParseDefaultFunction(value);
    } else if (FType == tyClass) {
      if (value.Kind() != tkVariable) Fail(ceInvalidSetting, value.Position());
      ExpectEnd(value.Next.get());
      FDefaultClassName = Identifier(value);
    } else {
      // The later DEFAULT of a block holds, whichever form each has.
      DropPendingDefault();
      FDefault.reset();
      // With a declared type, a DEFAULT that is more than a lone literal is kept as an expression.
      // An untyped parameter takes its type from the literal, so it goes on to ReadLiteral and an
      // expression is refused there or by ExpectEnd.
      if (FType != tyUnknown && !IsLiteralValue(value)) {
        FPending.push_back(TPendingSetting{name, FHost.ParseExpression(value), position});
        return;
      }
      FDefaultValuePosition = value.Position();
      after = &value;
      FDefault = ReadLiteral(after);
      if (!FDefault) Fail(ceInvalidSetting, value.Position());
      ExpectEnd(after);
    }
    return;
  }
  // Bounds are stored as literals and checked when the block closes, because an untyped
  // parameter's type may depend on a DEFAULT further down. A bound on a kind that has none, such
  // as bool, is accepted here and refused later by ApplyBounds.
  if ((name == "MIN" || name == "MAX") && inParam) {
    after = &value;
    std::unique_ptr<TLiteral> literal = ReadLiteral(after);
    if (!literal) Fail(ceInvalidSetting, value.Position());
    ExpectEnd(after);
    if (name == "MIN") {
      FMin = std::move(literal);
      FHasMin = true;
      FMinPosition = position;
    } else {
      FMax = std::move(literal);
      FHasMax = true;
      FMaxPosition = position;
    }
    return;
  }
  if (name == "ENUM" && inParam) {
    FEnum = ReadStrings(value);
    FHasEnum = true;
    FEnumPosition = position;
    return;
  }
  if (name == "EXPONENTIAL" && inParam) {
    FExponential = ReadBool(value, after) ? 1 : 0;
    ExpectEnd(after);
    FExponentialPosition = position;
    return;
  }
  if (name == "SELECTABLE" && classParam) {
    FSelectable = ReadBool(value, after);
    ExpectEnd(after);
    return;
  }
  // Inside a heading the name hardly matters: one not handled above sets the expanded flag when
  // its value is TRUE or FALSE. In a parameter, EXPANDED is accepted for classes alone.
  if ((name == "EXPANDED" && classParam) ||
      (FState == bsHeading && (name == "EXPANDED" || IsKeyword(&value, kwTrue) || IsKeyword(&value, kwFalse)))) {
    FExpanded = ReadBool(value, after);
    ExpectEnd(after);
    return;
  }
  Fail(ceInvalidSetting, position);
}

void TSettingsParser::ParseDefaultFunction(TToken& value) {
  std::optional<TBuiltInCode> code;
  if (value.Kind() == tkFunction || value.Kind() == tkUserFunction) {
    // The lookup is skipped for a user function, so the code stays empty and the next check
    // refuses it: a default has to be a built-in function.
    if (value.Kind() == tkFunction) code = LookupBuiltInFunction(Identifier(value));
    if (!code) Fail(ceInvalidFunction, value.Position());
    TToken* open = value.Next.get();
    if (!IsSymbol(open, syOpenPar)) Fail(ceCloseParExpected, PositionOf(open, value.Position()));
    TToken* close = open->Next.get();
    if (!IsSymbol(close, syClosePar)) Fail(ceCloseParExpected, PositionOf(close, open->Position()));
    ExpectEnd(close->Next.get());
  } else if (value.Kind() == tkVariable) {
    // A name the tokenizer gave as a variable is an error either way; the lookup just chooses
    // between an unknown function and one written without its parentheses.
    if (!LookupBuiltInFunction(Identifier(value))) Fail(ceInvalidFunction, value.Position());
    Fail(ceCloseParExpected, PositionOf(value.Next.get(), value.Position()));
  } else {
    Fail(ceInvalidSetting, value.Position());
  }
  // Function parameters know cabs by the code of their own list.
  TBuiltInCode function = *code;
  if (function == TBuiltInCode::Cabs) function = TBuiltInCode::CabsParameter;
  // The range tests rely on the order of the TBuiltInCode enumerators and see the code after the
  // cabs replacement. A function added to the enumeration becomes a permitted default, or not, by
  // its place in it.
  const bool valid = FType == tyColorFunction ? function >= FirstMergeFunction && function <= LastMergeFunction
                                              : function <= LastComplexFunction;
  if (!valid) Fail(ceInvalidSetting, value.Position());
  FDefaultFunction = CodeOf(function);
}

void TSettingsParser::ParseSettingLine(const std::string& name, TToken& nameToken, TToken& value) {
  const TFormulaSection* section = FHost.GetCurrentSection();
  const TFormulaSettingInfo* info = section ? section->SettingInfo(name) : nullptr;
  // A setting the section describes as siLiteral takes a full expression and goes into the host's
  // expressions with its expected type. It does not enter the settings list, so the duplicate
  // handling in AddSetting does not apply to it.
  if (info && info->Kind == TFormulaSettingInfo::siLiteral) {
    auto expression =
        std::make_unique<TSettingExpression>(nameToken.Position(), FHost.ParseExpression(value), info->Type, name);
    FHost.GetExpressions().InsertAtSectionStart(std::move(expression), true);
    return;
  }
  auto setting = std::make_unique<TFormulaSetting>();
  setting->Name = name;
  setting->Position = nameToken.Position();
  if (info && info->Kind == TFormulaSettingInfo::siList) {
    setting->Strings = ReadStrings(value);
    setting->Kind = TFormulaSetting::skList;
    AddSetting(std::move(setting));
    return;
  }
  TToken* after = &value;
  // Literals are tried first, and a null result leaves the value's tokens untouched for the switch
  // below. Here after still points at the value, so the switch has to move it on before ExpectEnd.
  if (auto literal = ReadLiteral(after)) {
    setting->Kind = TFormulaSetting::skLiteral;
    setting->Literal = std::move(literal);
  } else {
    switch (value.Kind()) {
      case tkVariable: {
        // A name known to the compatibility lookup is stored as a predefined code, others as plain
        // text. Both the configuration and the name are passed in, and a negative result means no
        // match.
        const int32_t code = LookupCompatibilityName(FHost.GetConfiguration(), Identifier(value));
        if (code >= 0) {
          setting->Kind = TFormulaSetting::skPredefined;
          setting->PredefinedCode = static_cast<uint8_t>(code);
        } else {
          setting->Kind = TFormulaSetting::skIdentifier;
          setting->Text = Identifier(value);
        }
        break;
      }
      case tkPredefined:
        setting->Kind = TFormulaSetting::skPredefined;
        setting->PredefinedCode = static_cast<uint8_t>(static_cast<TPredefinedToken&>(value).Code());
        break;
      case tkParameter:
        setting->Kind = TFormulaSetting::skParameter;
        setting->Text = Identifier(value);
        break;
      case tkString:
        setting->Kind = TFormulaSetting::skString;
        setting->Text = static_cast<TStringToken&>(value).Value();
        break;
      default:
        Fail(ceInvalidSetting, value.Position());
    }
    after = value.Next.get();
  }
  ExpectEnd(after);
  AddSetting(std::move(setting));
}

void TSettingsParser::AddSetting(std::unique_ptr<TFormulaSetting> setting) {
  const TFormulaSection* section = FHost.GetCurrentSection();
  const TFormulaSettingInfo* info = section ? section->SettingInfo(setting->Name) : nullptr;
  const bool text = info && info->Kind == TFormulaSettingInfo::siText;
  const bool isString = setting->Kind == TFormulaSetting::skString;
  // At most one entry has to go, because the same replacement was made for earlier additions. For
  // a text setting holding "abc" and the literal 3, adding "def" removes "abc", steps over the 3
  // and leaves "def" and 3 side by side. For other settings the first entry of that name is
  // replaced, whatever its kind.
  for (int32_t i = FSettings->SettingIndex(setting->Name); i >= 0; i = FSettings->SettingIndex(setting->Name, i + 1)) {
    // A text setting keeps one string and one other value side by side.
    if (text && (FSettings->Item(i).Kind == TFormulaSetting::skString) != isString) continue;
    FSettings->Delete(i);
    FHost.ReportWarning(cwDuplicateSetting, setting->Position);
    break;
  }
  FSettings->Add(std::move(setting));
}

// Clears an earlier expression default when a new DEFAULT arrives, while pending ENABLED and
// VISIBLE entries stay.
void TSettingsParser::DropPendingDefault() {
  std::erase_if(FPending, [](const TPendingSetting& pending) { return pending.Name == "DEFAULT"; });
}

void TSettingsParser::RemoveSettingsOf(const TParamInfo* declaration) {
  TExpressionList& list = FHost.GetExpressions();
  TExpressionList::TNode* previous = nullptr;
  TExpressionList::TNode* node = list.Head();
  while (node) {
    // The link is read before the node may be removed. After a removal, previous stays put,
    // because it is then the node in front of next; advancing it would leave it on a node no
    // longer in the list.
    TExpressionList::TNode* next = node->Next.get();
    const auto* setting = dynamic_cast<const TParameterSettingExpression*>(node->Expression.get());
    if (setting && setting->Declaration == declaration) {
      list.RemoveNode(previous, node);
    } else {
      previous = node;
    }
    node = next;
  }
}

// Must run after the declaration has been created, as the new expressions keep its address. The
// type matters to DEFAULT entries alone, and those come from parameters: headings refuse DEFAULT
// and functions store a code instead.
void TSettingsParser::InsertPending(const TParamInfo* declaration, TVariableType type) {
  for (TPendingSetting& pending : FPending) {
    TExpressionPtr expression;
    if (pending.Name == "ENABLED")
      expression = std::make_unique<TEnabledSettingExpression>(pending.Position, std::move(pending.Expression),
                                                               declaration);
    else if (pending.Name == "VISIBLE")
      expression = std::make_unique<TVisibleSettingExpression>(pending.Position, std::move(pending.Expression),
                                                               declaration);
    else
      expression = std::make_unique<TDefaultSettingExpression>(pending.Position, std::move(pending.Expression), type,
                                                               declaration);
    FHost.GetExpressions().InsertAtSectionStart(std::move(expression), true);
  }
  FPending.clear();
}

void TSettingsParser::DeclareParameter() {
  TParamInfoList& params = FHost.GetParams();
  if (FState == bsParam || FState == bsFunc) {
    // Functions and parameters are looked up in separate name spaces, so one of each may share a
    // name. A later declaration replaces an earlier one in the same space.
    const int32_t old = params.IndexOf(FName, FState == bsFunc ? nsFunctions : nsParameters);
    if (old >= 0) {
      FHost.ReportWarning(cwDuplicateParameter, FBlockPosition);
      // Has to precede the Delete, since these expressions are found by the old declaration's
      // address and would otherwise go on referring to a removed entry.
      RemoveSettingsOf(params.GetItem(old));
      params.Delete(old);
    }
  }
  if (FState == bsParam) {
    DeclareParam(params);
    return;
  }
  std::unique_ptr<TParamInfo> info;
  TVariableType type = FType;
  if (FState == bsFunc) {
    std::unique_ptr<TAbstractFuncParamInfo> function;
    if (FType == tyColorFunction)
      function = std::make_unique<TColorFuncParamInfo>(FName);
    else
      function = std::make_unique<TComplexFuncParamInfo>(FName);
    if (FDefaultFunction >= 0) function->Default = static_cast<uint8_t>(FDefaultFunction);
    info = std::move(function);
  } else {
    // Headings have no name of their own, so one is generated: the first in a section is "~~0", or
    // "~~0~Base" when the class entry is called Base. The counter keeps headings of one section
    // apart, and headings skip the duplicate lookup above.
    std::string name = "~~" + std::to_string(FHeadingCounter++);
    const std::string className = FHost.GetClassEntryName();
    if (!className.empty()) name += "~" + className;
    auto heading = std::make_unique<THeadingParamInfo>(name);
    heading->Text = FText;
    heading->Expanded = FExpanded;
    info = std::move(heading);
    type = tyHeading;
  }
  info->Position = FBlockPosition;
  if (FHasCaption) info->Caption = FCaption;
  if (FHasHint) info->Hint = FHint;
  // The address is taken before ownership moves into the list, because info is empty after the
  // move while InsertPending still needs the object.
  const TParamInfo* declaration = info.get();
  params.Add(std::move(info));
  InsertPending(declaration, type);
}

void TSettingsParser::DeclareParam(TParamInfoList& params) {
  TVariableType type = FType;
  // Without a declared type, the DEFAULT literal decides, then ENUM makes it int, and complex is
  // the fallback. No expression default can be overlooked here, as ParseBlockSetting does not
  // store one for an untyped parameter.
  if (type == tyUnknown) type = FDefault ? FDefault->Type() : FHasEnum ? tyInt : tyComplex;
  std::unique_ptr<TParamInfo> info;
  switch (type) {
    case tyComplex: info = std::make_unique<TComplexParamInfo>(FName); break;
    case tyFloat: info = std::make_unique<TFloatParamInfo>(FName); break;
    case tyInt: info = std::make_unique<TIntParamInfo>(FName); break;
    case tyBool: info = std::make_unique<TBoolParamInfo>(FName); break;
    case tyColor: info = std::make_unique<TColorParamInfo>(FName); break;
    case tyClass: {
      auto classInfo = std::make_unique<TClassParamInfo>(FName, FClassName);
      classInfo->Selectable = FSelectable;
      classInfo->Expanded = FExpanded;
      info = std::move(classInfo);
      break;
    }
    default:
      Fail(ceTypeError, FDefaultPosition);
  }
  info->Position = FBlockPosition;
  const bool takesLiteral = type == tyComplex || type == tyFloat || type == tyInt || type == tyBool;
  // AssignDefault does its work inside this condition: it runs for declared types that take
  // literals, and a refusal turns the literal into a pending expression. A color literal goes
  // straight to pending, since takesLiteral is false for it.
  if (FDefault && FType != tyUnknown && !(takesLiteral && info->AssignDefault(*FDefault))) {
    // A literal the declared type does not take is converted or refused by the checker, as any other
    // expression default.
    FPending.push_back(TPendingSetting{
        "DEFAULT", std::make_unique<TLiteralExpression>(FDefaultValuePosition, std::move(FDefault)), FDefaultPosition});
  } else if (FDefault) {
    if (!takesLiteral) Fail(ceInvalidSetting, FDefaultPosition);
    // For an untyped parameter a refusal is final. Its type came from this very literal, so there
    // is no conversion to leave to a later stage.
    if (!info->AssignDefault(*FDefault)) Fail(ceTypeError, FDefaultPosition);
  }
  if (FHasCaption) info->Caption = FCaption;
  if (FHasHint) info->Hint = FHint;
  // ENUM and bounds exclude each other: MIN and MAX are applied when there is no ENUM. The cast
  // below depends on the type check before it, because tyInt is what made the switch create a
  // TIntParamInfo.
  if (FHasEnum) {
    if (type != tyInt) Fail(ceTypeError, FEnumPosition);
    static_cast<TIntParamInfo&>(*info).EnumNames = FEnum;
  } else {
    ApplyBounds(*info);
  }
  // When EXPONENTIAL was not given, the value is still -1 and the parameter keeps the setting it
  // was constructed with.
  if (FExponential >= 0) {
    if (type != tyFloat) Fail(ceInvalidSetting, FExponentialPosition);
    static_cast<TFloatParamInfo&>(*info).Exponential = FExponential == 1;
  }
  if (type == tyClass && !FDefaultClassName.empty())
    static_cast<TClassParamInfo&>(*info).SetDefaultClassName(FDefaultClassName, FDefaultPosition);
  const TParamInfo* declaration = info.get();
  params.Add(std::move(info));
  InsertPending(declaration, type);
}

// Reads both bounds into numbers, compares them, and stores them last, so a bad MAX is found
// before MIN has been set. The casts at the end rely on info.Type matching the object's class.
void TSettingsParser::ApplyBounds(TParamInfo& info) {
  if (!FHasMin && !FHasMax) return;
  const TVariableType type = info.Type;
  if (type != tyComplex && type != tyFloat && type != tyInt) Fail(ceInvalidSetting, FHasMin ? FMinPosition : FMaxPosition);
  // A bound that is no number of the parameter's kind is reported at MAX (at MIN when there is no MAX).
  const TSourcePosition failure = FHasMax ? FMaxPosition : FMinPosition;
  struct TBound {
    long double Real = 0, Imag = 0;
  };
  const auto read = [&](const TLiteral& literal) {
    TBound bound;
    if (!LiteralNumber(literal, bound.Real, bound.Imag)) Fail(ceInvalidSetting, failure);
    if (type != tyComplex && literal.Type() == tyComplex) Fail(ceInvalidSetting, failure);
    if (type == tyInt) {
      // Int bounds are rounded, not truncated, so 2.6 becomes 3. The range test is written as a
      // negated "inside" condition, which also refuses a value that is not a number, and it runs
      // before the conversion to int32_t.
      bound.Real = std::nearbyint(bound.Real);
      if (!(bound.Real >= MinIntParam - 1.0L && bound.Real <= MaxIntParam)) Fail(ceInvalidSetting, failure);
    }
    return bound;
  };
  TBound minimum, maximum;
  if (FHasMin) minimum = read(*FMin);
  if (FHasMax) maximum = read(*FMax);
  // Compares the rounded values, so an int parameter with MIN 3.4 and MAX 2.6 passes as 3 and 3.
  // Complex bounds are compared part by part: a minimum of (0, 5) with a maximum of (1, 2) fails
  // because 5 exceeds 2, although the real parts are in order. Equal bounds are allowed.
  if (FHasMin && FHasMax && (minimum.Real > maximum.Real || (type == tyComplex && minimum.Imag > maximum.Imag)))
    Fail(ceMinExceedsMax, FMinPosition);
  switch (type) {
    case tyInt: {
      auto& intInfo = static_cast<TIntParamInfo&>(info);
      if (FHasMin) intInfo.SetMin(static_cast<int32_t>(minimum.Real));
      if (FHasMax) intInfo.SetMax(static_cast<int32_t>(maximum.Real));
      break;
    }
    case tyFloat: {
      auto& floatInfo = static_cast<TFloatParamInfo&>(info);
      if (FHasMin) floatInfo.SetMin(minimum.Real);
      if (FHasMax) floatInfo.SetMax(maximum.Real);
      break;
    }
    // Just tyComplex can arrive here, as the type check at the top has refused the rest.
    default: {
      auto& complexInfo = static_cast<TComplexParamInfo&>(info);
      if (FHasMin) complexInfo.SetMin(minimum.Real, minimum.Imag);
      if (FHasMax) complexInfo.SetMax(maximum.Real, maximum.Imag);
      break;
    }
  }
}

}  // namespace zv
