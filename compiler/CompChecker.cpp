/*
 * Types and rewrites the parsed statements of one compiled entry: a node is taken out of its slot,
 * checked, and put back as itself or as a node that carries storage, a type or an explicit
 * conversion. Check walks the host's expression list, CheckStatement sorts the statements,
 * CheckExpression dispatches on the node kind, and Convert adds conversions or raises the type
 * error. Names, classes and blocks are kept by the host; the checker holds the open constructs,
 * the current section and the current function, which together decide what a name may mean and
 * what may be written. Code the checker adds itself is recorded in FInserted so that the walk
 * passes over it. Errors leave as exceptions, so the first one ends the check, while warnings go
 * to the host and checking goes on.
 */
#include "compiler/CompChecker.h"

#include <algorithm>
#include <optional>
#include <utility>

#include "compiler/CompLiterals.h"
#include "compiler/CompParameters.h"
#include "compiler/CompTokenizer.h"

namespace zv {

// ---- rule tables

TVariableType CommonType(TVariableType a, TVariableType b) {
  // The list is a ranking, widest first, and the first type that either operand has wins: int with
  // float gives float, bool with complex gives complex. Types outside the list are ignored, so
  // color with int gives int, and the caller's Convert then raises the error for the color
  // operand.
  for (TVariableType type : {tyObject, tyComplex, tyFloat, tyInt})
    if (a == type || b == type) return type;
  // Reached when neither operand has a ranked type. Besides two bools that covers pairs such as
  // two colors or two strings, so a caller that gets tyBool must still convert or test the
  // operands.
  return tyBool;
}

// Builds the type name shown in error texts. Class and object alone leave the switch with break
// and reach the suffix, giving for instance "object Shape"; with an empty class name they stay
// "class" or "object".
std::string CheckerTypeName(TVariableType type, const std::string& className) {
  std::string name;
  switch (type) {
    case tyComplex: return "complex";
    case tyFloat: return "float";
    case tyInt: return "int";
    case tyBool: return "bool";
    case tyArray: return "array";
    case tyString: return "string";
    case tyColor: return "color";
    case tyClass: name = "class"; break;
    case tyObject: name = "object"; break;
    default: return "no type";
  }
  if (!className.empty()) name += " " + className;
  return name;
}

std::string TypeErrorDetail(const std::string& expected, const std::string& found) {
  return "expected '" + expected + "', found '" + found + "'";
}

namespace {

// Says whether a type can widen to complex. Complex itself is not included, so CheckArithmetic
// asks for it separately.
bool IsReal(TVariableType type) { return type == tyFloat || type == tyInt || type == tyBool; }

// The type of a checked node; statements and untyped nodes have none.
TVariableType TypeOf(const TExpression& expression) {
  // Storage nodes are answered before the TypeSet test below, because they are given their type
  // when they are built.
  if (expression.Kind() == exStorage) return expression.GetReturnType();
  // A node whose type has not been set reads as tyUnknown here instead of handing out a type
  // nobody assigned.
  if (const auto* common = dynamic_cast<const TCommonExpression*>(&expression))
    return common->TypeSet() ? common->GetReturnType() : tyUnknown;
  switch (expression.Kind()) {
    case exDeclaration:
    case exFunctionDecl:
    case exArrayInit:
    case exDirective:
    case exSection:
    case exSetting:
      return tyUnknown;
    // The keyword for the current object is the one keyword that has a value; the others count as
    // statements without a type.
    case exKeyword: {
      const int32_t code = static_cast<const TKeywordExpression&>(expression).Code;
      return code == cwThis ? tyObject : tyUnknown;
    }
    default:
      return expression.GetReturnType();
  }
}

// Gives null for types without a numeric zero, such as strings, colors and objects. ZeroInitialise
// takes the null to mean that no assignment is to be added.
std::unique_ptr<TLiteral> ZeroLiteral(TVariableType type) {
  switch (type) {
    case tyComplex: return std::make_unique<TComplexLiteral>();
    case tyFloat: return std::make_unique<TFloatLiteral>();
    case tyInt: return std::make_unique<TIntLiteral>(0);
    case tyBool: return std::make_unique<TBoolLiteral>(false);
    default: return nullptr;
  }
}

// Puts a built-in call around an already checked expression. Setting the type at once marks the
// node as finished, so CheckExpression hands it back unchanged if it comes by again instead of
// sending it to CheckBuiltIn.
TExpressionPtr Wrap(TBuiltInCode code, TExpressionPtr expression, TVariableType type) {
  auto node = std::make_unique<TBuiltInFunctionExpression>(code, std::move(expression));
  node->SetReturnType(type);
  return node;
}

// Builds "expression != zero" as a finished bool node. It does not go through CheckEquality, so
// nothing here aligns the operand types: the caller has to pass a zero of the expression's own
// type, or the null literal for an object.
TExpressionPtr CompareWithZero(TExpressionPtr expression, std::unique_ptr<TLiteral> zero) {
  // Read before the expression is moved into the new node; the literal and the comparison both
  // report errors at the operand's place.
  const TSourcePosition position = expression->Position();
  auto literal = std::make_unique<TLiteralExpression>(position, std::move(zero));
  auto node = std::make_unique<TBinaryOperatorExpression>(position, std::move(expression), boNotEqual,
                                                          std::move(literal));
  node->SetReturnType(tyBool);
  return node;
}

// Transfers ownership and changes the static type without any test at run time. Callers must have
// established the node's Kind first; a wrong T would be undefined behaviour.
template <class T>
std::unique_ptr<T> Downcast(TExpressionPtr expression) {
  return std::unique_ptr<T>(static_cast<T*>(expression.release()));
}

// Accepts P1 to P6 in either case and nothing else: "P0", "P7" and "P10" fail. Callers pass the
// name through UpperCaseName afterwards, so that "p1" and "P1" mean the same parameter.
bool IsParameterName(const std::string& name) {
  return name.size() == 2 && (name[0] == 'P' || name[0] == 'p') && name[1] >= '1' && name[1] <= '6';
}

// Node kinds that may do something besides yielding a value. CheckStatement uses this to keep the
// ignored-result warning away from statements that are calls.
bool IsCall(const TExpression& expression) {
  switch (expression.Kind()) {
    case exFunction:
    case exUserFunction:
    case exBuiltInFunction:
    case exFunctionCall:
    case exNew:
      return true;
    default:
      return false;
  }
}

}  // namespace

// ---- checker

TChecker::TChecker(ICheckerHost& host) : FHost(host) {}

TChecker::~TChecker() = default;

// Throws on every path, which is why Convert and RealPart can end in a call of it without
// returning a value. The found class is asked for only when the found type is an object or a
// class, and a null class simply leaves the name out of the message.
void TChecker::TypeError(TVariableType expected, const TExpression& found, const TClassDeclaration* expectedClass) {
  const TVariableType foundType = TypeOf(found);
  const TClassDeclaration* foundClass =
      (foundType == tyObject || foundType == tyClass) ? found.GetClass() : nullptr;
  throw ECompileError(ceTypeError,
                      TypeErrorDetail(CheckerTypeName(expected, ClassNameOf(expectedClass)),
                                      CheckerTypeName(foundType, ClassNameOf(foundClass))),
                      found.Position());
}

// Null gives an empty name, which CheckerTypeName reads as "no suffix".
std::string TChecker::ClassNameOf(const TClassDeclaration* declaration) {
  return declaration ? FHost.ClassName(*declaration) : std::string();
}

// False as long as no section has begun. CheckStatement puts GlobalSection in place for settings
// that stand that early, so the answer can differ while a setting is being checked.
bool TChecker::InGlobalSection() const {
  return FCurrentSection != nullptr && FCurrentSection->Kind() == TFormulaSection::skGlobal;
}

// Looks a name up in the given name spaces of the host's parameter list. The result still belongs
// to that list; null means there is no such parameter.
TParamInfo* TChecker::FindParameter(const std::string& name, uint8_t nameSpaces) {
  TParamInfoList& params = FHost.GetParams();
  const int32_t index = params.IndexOf(name, nameSpaces);
  return index >= 0 ? params.GetItem(index) : nullptr;
}

// Brings a checked expression to the wanted type. An equal type passes through, a numeric widening
// is wrapped in a built-in conversion, bool is made by comparing with zero, and an object can be
// made from a literal 0. Whatever matches none of these leaves the switch and ends in the type
// error.
TExpressionPtr TChecker::Convert(TExpressionPtr expression, TVariableType type, const TClassDeclaration* targetClass) {
  const TVariableType from = TypeOf(*expression);
  const TSourcePosition position = expression->Position();
  if (from == type) {
    // Objects are converted upwards only: the expression's class must descend from the target
    // class. If either class is unknown there is nothing to compare and the expression passes.
    if (type == tyObject && targetClass != nullptr && expression->GetClass() != nullptr &&
        !FHost.Descends(*expression->GetClass(), *targetClass))
      TypeError(type, *expression, targetClass);
    return expression;
  }
  switch (type) {
    case tyComplex:
    case tyFloat:
    case tyInt: {
      // Complex takes float, int and bool; float takes int and bool; int takes bool alone.
      // Narrowing is therefore an error, not a conversion: a float given where an int is wanted
      // fails here.
      const bool accepted = type == tyComplex ? IsReal(from) : type == tyFloat ? (from == tyInt || from == tyBool)
                                                                               : from == tyBool;
      if (!accepted) break;
      // A bool used as a number is accepted but reported, so true given for a float warns first
      // and is then wrapped in ToFloat.
      if (from == tyBool) FHost.ReportWarning(cwBoolConversion, position);
      return Wrap(type == tyComplex ? TBuiltInCode::ToComplex : type == tyFloat ? TBuiltInCode::ToFloat : TBuiltInCode::ToInt, std::move(expression), type);
    }
    case tyBool:
      switch (from) {
        // Only the real part decides the truth of a complex value: 0+3i becomes 0 != 0 and is
        // false, 2+0i becomes 2 != 0 and is true. The zero has to be a float because Real yields a
        // float.
        case tyComplex:
          FHost.ReportWarning(cwConvertToBool, position);
          return CompareWithZero(Wrap(TBuiltInCode::Real, std::move(expression), tyFloat), std::make_unique<TFloatLiteral>());
        case tyFloat:
        case tyInt:
          FHost.ReportWarning(cwConvertToBool, position);
          return CompareWithZero(std::move(expression), ZeroLiteral(from));
        // An object converts without a warning; the comparison is a plain test for null.
        case tyObject:
          return CompareWithZero(std::move(expression), std::make_unique<TNullLiteral>());
        default:
          break;
      }
      break;
    case tyObject:
      // A literal int 0 stands for the null object. The test is on the literal node itself, so an
      // int variable that holds 0, or a literal 1, goes on to the type error.
      if (expression->Kind() == exLiteral) {
        const TLiteral& literal = static_cast<const TLiteralExpression&>(*expression).Literal();
        if (literal.Type() == tyInt && static_cast<const TIntLiteral&>(literal).Value() == 0)
          return std::make_unique<TLiteralExpression>(position, std::make_unique<TNullLiteral>());
      }
      break;
    default:
      break;
  }
  // All the break paths above arrive here. The expression has not been moved on any of them, so it
  // can still be read for the message.
  TypeError(type, *expression, targetClass);
}

// Yields a float for the ordered comparisons in CheckBinary, dropping the imaginary part of a
// complex value. In "3 < 2+5i" the left side becomes 3.0 and the right side 2.0, so the result is
// false. A bool gets its warning and then takes the int path.
TExpressionPtr TChecker::RealPart(TExpressionPtr expression) {
  switch (TypeOf(*expression)) {
    case tyFloat:
      return expression;
    case tyComplex:
      return Wrap(TBuiltInCode::Real, std::move(expression), tyFloat);
    case tyBool:
      FHost.ReportWarning(cwBoolConversion, expression->Position());
      [[fallthrough]];
    case tyInt:
      return Wrap(TBuiltInCode::ToFloat, std::move(expression), tyFloat);
    default:
      TypeError(tyFloat, *expression);
  }
}

// The type serves twice: as a hint while the expression is checked and as a demand afterwards.
// Both steps are needed because CheckExpression may return a node of another type than the one
// hinted.
TExpressionPtr TChecker::CheckAndConvert(TExpressionPtr expression, uint32_t flags,
                                         const TClassDeclaration* targetClass, TVariableType type) {
  return Convert(CheckExpression(std::move(expression), type, flags), type, targetClass);
}

// ---- whole entry

void TChecker::Check(TSourcePosition end) {
  // Runs the whole check. A class entry is walked twice, first for its fields and settings and
  // then for its functions; any other entry resolves its classes and is walked once in text order.
  FConstructs.Clear();
  FCurrentFunction = nullptr;
  FCurrentSection = nullptr;
  FSectionStatements = 0;
  if (FHost.IsClassEntry()) {
    // Fields first, so that every method sees all of them whatever the order of the text.
    WalkStatements(wkClassMembers);
    ResolveClasses();
    // The first walk leaves the last section of the text here. The second starts at the head of
    // the list again, so statements before the first section must once more see no section.
    FCurrentSection = nullptr;
    WalkStatements(wkFunctionBodies);
  } else {
    ResolveClasses();
    WalkStatements(wkAll);
  }
  // An open construct is reported before a missing end of function, so an entry that stops inside
  // an "if" within a function asks for the end of the "if" first.
  CheckNoOpenConstruct(end);
  if (FCurrentFunction != nullptr) throw ECompileError(ceEndFuncExpected, "", end);
  WarnUnused();
}

// Visits the list once in the given mode: wkClassMembers takes what lies outside functions,
// wkFunctionBodies what lies inside them, wkAll everything. Sections are followed in all modes,
// since access levels and the global rules depend on the current one.
void TChecker::WalkStatements(uint8_t walk) {
  bool inFunction = false;
  for (TExpressionList::TNode* node = FHost.GetExpressions().Head(); node; node = node->Next.get()) {
    TExpression& expression = *node->Expression;
    // Nodes made by the checker are finished, and checking them again would fail: CheckTarget
    // refuses a storage node as the left side of an assignment, and CheckExpression refuses an
    // array initialisation. They are recognised by address.
    if (std::find(FInserted.begin(), FInserted.end(), &expression) != FInserted.end()) continue;
    const bool endsFunction = expression.Kind() == exKeyword &&
                              static_cast<const TKeywordExpression&>(expression).Code == kwEndFunc;
    if (expression.Kind() == exFunctionDecl) inFunction = true;
    // Taken after a declaration has switched the flag on and before an end keyword switches it
    // off, so both of these statements count as part of the function.
    const bool ofFunction = inFunction;
    if (endsFunction) inFunction = false;
    if (expression.Kind() == exSection) {
      // Constructs may not reach across a section boundary. The statement count starts again
      // because a condition section is allowed a single expression.
      CheckNoOpenConstruct(expression.Position());
      FCurrentSection = static_cast<TSectionExpression&>(expression).Section;
      FSectionStatements = 0;
      continue;
    }
    if (expression.Kind() == exDirective) continue;
    if (walk == wkClassMembers) {
      // Functions are left for the second walk, when all fields are known. What remains must be a
      // kind CheckClassEntryItem accepts before it is checked like any other statement.
      if (ofFunction) continue;
      CheckClassEntryItem(expression);
    } else if (walk == wkFunctionBodies && !ofFunction) {
      continue;
    }
    // Remembers where the function begins; CheckDeclarationStatement puts array initialisations
    // behind this node.
    if (expression.Kind() == exFunctionDecl) FFunctionStart = node;
    CheckStatement(node->Expression);
    FlushInserts();
  }
}

// Outside its functions a class entry can hold declarations and settings but no code to run, so an
// assignment or a call standing there is an error.
void TChecker::CheckClassEntryItem(TExpression& expression) {
  switch (expression.Kind()) {
    case exDeclaration:
    case exFunctionDecl:
    case exSetting:
    case exSection:
    case exDirective:
      return;
    default:
      throw ECompileError(ceMemberDeclExpected, "", expression.Position());
  }
}

// Reports the innermost open construct, since that is the one to be closed first: a "while" left
// open inside an "if" asks for the end of the while. The default branch serves both kwIf and
// kwElse, the code an "if" has once its else branch began.
void TChecker::CheckNoOpenConstruct(TSourcePosition position) {
  if (FConstructs.IsEmpty()) return;
  switch (FConstructs.Top().Code) {
    case kwWhile: throw ECompileError(ceEndWhileExpected, "", position);
    case kwRepeat: throw ECompileError(ceUntilExpected, "", position);
    default: throw ECompileError(ceEndIfExpected, "", position);
  }
}

// A variable that was read gives no warning; one that was only written is reported as never read,
// and one that was neither as never used.
void TChecker::WarnUnused() {
  for (ICheckedVariable* variable : FHost.UnusedCandidates()) {
    // Names no source text can spell belong to the checker and to function handlers, not to the author.
    const std::string& name = variable->Name();
    // An empty name gives a null character, which counts as not spelled. A copy such as "@P1",
    // which CheckTarget makes for a parameter that is written to, is passed over because of its
    // first character.
    const char first = name.empty() ? '\0' : name[0];
    const bool spelled = (first >= 'A' && first <= 'Z') || (first >= 'a' && first <= 'z') || first == '_';
    if (variable->IsRead() || !spelled) continue;
    FHost.ReportWarning(variable->IsWritten() ? cwVariableNeverRead : cwVariableNeverUsed, variable->Position());
  }
}

// Queues a finished node for the start of the section code. The address is noted before the move;
// it remains the node's address afterwards, because moving a unique_ptr does not move the object
// it owns.
void TChecker::InsertAtCodeStart(TExpressionPtr expression, bool skipGlobal) {
  FInserted.push_back(expression.get());
  // The statement being checked is out of its node meanwhile; the list is walked only once it is back.
  FPendingInserts.push_back({std::move(expression), skipGlobal});
}

void TChecker::FlushInserts() {
  // Insertion goes in the order of queueing. The emptied entries are dropped afterwards, or the
  // next flush would insert null expressions.
  for (auto& pending : FPendingInserts)
    FHost.GetExpressions().InsertAtSectionStart(std::move(pending.Expression), pending.SkipGlobal);
  FPendingInserts.clear();
}

// ---- statements

void TChecker::CheckStatement(TExpressionPtr& statement) {
  // A condition section holds one expression, which is converted to bool. Settings do not count
  // towards the limit; a second other statement raises the count to 2 and gives the error that a
  // new label was expected.
  if (FCurrentSection != nullptr && FCurrentSection->Kind() == TFormulaSection::skCondition &&
      statement->Kind() != exSetting) {
    if (++FSectionStatements > 1) throw ECompileError(ceLabelExpected, "", statement->Position());
    statement = CheckAndConvert(std::move(statement), 0, nullptr, tyBool);
    return;
  }
  switch (statement->Kind()) {
    // A call standing alone is checked with ckStatement, which keeps CheckFunctionCall from
    // reading a class name as a cast. It returns before the ignored-result test below.
    case exFunction:
      statement = CheckExpression(std::move(statement), tyComplex, ckStatement);
      return;
    case exDeclaration:
      CheckDeclarationStatement(static_cast<TDeclarationExpression&>(*statement));
      return;
    case exFunctionDecl:
      BeginFunction(static_cast<TFunctionDeclExpression&>(*statement));
      return;
    case exSetting: {
      auto& setting = static_cast<TSettingExpression&>(*statement);
      // Settings ahead of every code section are checked as if they stood in the global section.
      TFormulaSection* const saved = FCurrentSection;
      if (FCurrentSection == nullptr) FCurrentSection = GlobalSection();
      // Setting values have to be known at compile time. Parameters are refused as well unless the
      // setting allows them.
      const uint32_t flags = ckConstant | (setting.AllowsParameters() ? 0 : ckNoParameters);
      setting.Value = CheckAndConvert(std::move(setting.Value), flags, nullptr, setting.Type);
      FCurrentSection = saved;
      return;
    }
    case exKeyword: {
      auto& keyword = static_cast<TKeywordExpression&>(*statement);
      // The keyword for the current object is an expression, so it goes on to CheckExpression; the
      // other keywords are statements of their own.
      if (keyword.Code != cwThis) {
        CheckKeywordStatement(keyword);
        return;
      }
      break;
    }
    default:
      break;
  }
  statement = CheckExpression(std::move(statement), tyComplex, 0);
  const TExpression& checked = *statement;
  // Calls and nodes without a type have no result that could be lost unnoticed. A plain value
  // standing alone, such as a variable name, gets the warning.
  bool used = IsCall(checked) || TypeOf(checked) == tyUnknown;
  if (checked.Kind() == exBinaryOperator) {
    const auto& binary = static_cast<const TBinaryOperatorExpression&>(checked);
    // For a member expression the right side decides: a method call counts as used, while reading
    // a field and dropping the value does not.
    used = used || binary.Operator == boAssign || (binary.Operator == boMember && IsCall(*binary.Right));
  }
  if (!used) FHost.ReportWarning(cwResultIgnored, checked.Position());
}

// Prefers the section of the global kind, then the first child of the root section, then the root
// itself. The result may thus be a section of another kind, and InGlobalSection can stay false
// even with it in place.
TFormulaSection* TChecker::GlobalSection() const {
  const TCompilerConfiguration& configuration = FHost.GetConfiguration();
  for (const auto& section : configuration.Sections())
    if (section->Kind() == TFormulaSection::skGlobal) return section.get();
  const auto& children = configuration.RootSection()->Children();
  return children.empty() ? configuration.RootSection() : children.front();
}

// Keeps FConstructs in step with the text. The stack holds one entry per open construct with the
// code of its opening keyword, and a closing keyword must match the top entry; if it does not, the
// error names what the top entry still needs. The host's OpenBlock and CloseBlock calls have to
// pair up along every accepted nesting.
void TChecker::CheckKeywordStatement(TKeywordExpression& keyword) {
  const TSourcePosition position = keyword.Position();
  const bool open = !FConstructs.IsEmpty();
  const int32_t top = open ? FConstructs.Top().Code : -1;
  // Checks the keyword's expression as a bool. When it is called matters, because the host then
  // sees the condition inside or outside a block.
  auto condition = [&] { keyword.Expression = CheckAndConvert(std::move(keyword.Expression), 0, nullptr, tyBool); };
  switch (keyword.Code) {
    case kwIf:
      FConstructs.Push(kwIf);
      // Checked before OpenBlock, so the host sees the condition as part of the surrounding code:
      // it is evaluated whichever branch is taken.
      condition();
      FHost.OpenBlock();
      return;
    case kwElseIf:
    case kwElse:
      if (!open) throw ECompileError(keyword.Code == kwElse ? ceElseMisplaced : ceElseIfMisplaced, "", position);
      // After an else neither a second else nor an else-if may follow; both come here with kwElse
      // on top.
      if (top == kwElse) throw ECompileError(ceElseAfterElse, "", position);
      if (top == kwWhile) throw ECompileError(ceEndWhileExpected, "", position);
      if (top == kwRepeat) throw ECompileError(ceUntilExpected, "", position);
      if (keyword.Code == kwElseIf) {
        condition();
      } else {
        // Changes the entry in place instead of pushing one, because the construct is still the
        // same. The new code lets later keywords see that the else branch has begun.
        FConstructs.Top().Code = kwElse;
      }
      FHost.NextBranch();
      return;
    case kwEndIf:
      if (!open) throw ECompileError(ceEndIfMisplaced, "", position);
      if (top == kwWhile) throw ECompileError(ceEndWhileExpected, "", position);
      if (top == kwRepeat) throw ECompileError(ceUntilExpected, "", position);
      FConstructs.Pop();
      // Without an else there is one more way through the construct, the one that runs no branch,
      // and the host is told of it. "if, else-if, end" makes two NextBranch calls, "if, else, end"
      // just the one made at the else. The value in top was copied before the Pop and is still the
      // old one.
      if (top == kwIf) FHost.NextBranch();
      FHost.CloseBlock();
      return;
    case kwWhile:
      FConstructs.Push(kwWhile);
      // As with "if", the condition comes before the block: it is evaluated at least once, while
      // the body may not run at all.
      condition();
      FHost.OpenBlock();
      return;
    case kwEndWhile:
      if (!open) throw ECompileError(ceEndWhileMisplaced, "", position);
      if (top == kwRepeat) throw ECompileError(ceUntilExpected, "", position);
      if (top != kwWhile) throw ECompileError(ceEndIfExpected, "", position);
      FConstructs.Pop();
      FHost.CloseBlock();
      return;
    // The body of a repeat runs at least once, so no block is opened in the host, and kwUntil
    // accordingly closes none. What the body does counts as done for the code that follows.
    case kwRepeat:
      FConstructs.Push(kwRepeat);
      return;
    case kwUntil:
      if (!open) throw ECompileError(ceUntilMisplaced, "", position);
      if (top == kwWhile) throw ECompileError(ceEndWhileExpected, "", position);
      if (top != kwRepeat) throw ECompileError(ceEndIfExpected, "", position);
      FConstructs.Pop();
      condition();
      return;
    case cwReturn: {
      if (FCurrentFunction == nullptr) throw ECompileError(ceReturnMisplaced, "", position);
      const TVariableType result = FCurrentFunction->ResultType();
      // A function without a result accepts a bare return only. With a result type the expression
      // is required and is converted to that type and class.
      if (result == tyUnknown) {
        if (keyword.Expression) throw ECompileError(ceReturnExprMisplaced, "", keyword.Expression->Position());
        return;
      }
      if (!keyword.Expression) throw ECompileError(ceReturnExprExpected, "", position);
      keyword.Expression =
          CheckAndConvert(std::move(keyword.Expression), 0, FCurrentFunction->ResultClass(), result);
      // EndFunction looks at this flag and rejects a function with a result type when the flag is
      // not assigned at the function's end.
      FCurrentFunction->ResultFlag().SetAssigned();
      return;
    }
    case kwEndFunc:
      EndFunction(position);
      return;
    default:
      throw ECompileError(ceKeywordMisplaced, "", position);
  }
}

// Handles a declaration without an initialiser; one with an initialiser arrives as an assignment
// and is declared by CheckTarget. Here a name that already exists is an error even if the type is
// the same.
void TChecker::CheckDeclarationStatement(TDeclarationExpression& declaration) {
  if (declaration.Declared == nullptr || declaration.Declared->Kind() != exVariable)
    throw ECompileError(ceVariableExpected, "",
                        declaration.Declared ? declaration.Declared->Position() : declaration.Position());
  auto& declared = static_cast<TVariableExpression&>(*declaration.Declared);
  if (FHost.FindOwnVariable(declared.Name) != nullptr)
    throw ECompileError(ceVariableAlreadyDeclared, declared.Name, declared.Position());
  ICheckedVariable& variable = DeclareFromDeclaration(declaration, declared);
  // Scalars need no code. An array gets an initialisation node that refers to the whole array,
  // that is, storage without indexes.
  if (variable.DimensionCount() == 0) return;
  // Class index -1 is what the checker passes for storage that is not reached through a member
  // operator.
  auto whole = std::make_unique<TStorageExpression>(declared.Position(), -1, variable.Storage(), variable.Type(),
                                                    variable.DimensionCount(), variable.Class());
  auto init = std::make_unique<TArrayInitExpression>(declared.Position(), std::move(whole), variable.Storage());
  if (FCurrentFunction != nullptr) {
    // Made once each time the function runs, however the declaration is nested.
    FInserted.push_back(init.get());
    // The returned node becomes the next insertion point, so the initialisations of several arrays
    // keep the order of their declarations. This goes straight into the list because the insertion
    // point lies at the function's start and not in the statement being checked.
    FFunctionStart = FHost.GetExpressions().InsertAfter(FFunctionStart, std::move(init));
  } else {
    InsertAtCodeStart(std::move(init), !variable.IsGlobal());
  }
}

// Declares the variable for both plain declarations and declarations with an initialiser. A class
// name is turned into type tyObject plus the class, and an unknown class is reported before
// anything is declared.
ICheckedVariable& TChecker::DeclareFromDeclaration(TDeclarationExpression& declaration, TVariableExpression& declared) {
  const TClassDeclaration* declaredClass = nullptr;
  TVariableType type = declaration.DeclaredType;
  if (type == tyClass) {
    declaredClass = FHost.FindClass(declaration.ClassName);
    if (declaredClass == nullptr)
      throw ECompileError(ceClassNotDeclared, declaration.ClassName, declaration.Position());
    type = tyObject;
  }
  bool dynamic = false;
  // A null entry stands for a dimension without a size and makes the array dynamic; the others
  // must be int constants. Sizes 3 and 4 give a count of 2 and a fixed array, one empty dimension
  // gives a count of 1 and a dynamic one.
  for (auto& dimension : declared.Items()) {
    if (dimension == nullptr) {
      dynamic = true;
      continue;
    }
    dimension = CheckAndConvert(std::move(dimension), ckConstant, nullptr, tyInt);
  }
  return FHost.DeclareVariable(declared.Name, type, declaredClass, declared.Count(), dynamic, declared.Position(),
                               FCurrentFunction == nullptr && InGlobalSection(), CurrentAccessLevel());
}

// ---- classes

void TChecker::ResolveClasses() {
  FHost.ResolveFunctionClasses();
  ResolveClassParams();
}

// Finds the base and default class of each class parameter from FirstOwnParam onwards and records
// them. Both names must resolve and both must pass the circle test before SetParamClasses stores
// anything for that parameter.
void TChecker::ResolveClassParams() {
  TParamInfoList& params = FHost.GetParams();
  const TClassDeclaration* owner = FHost.OwnerClass();
  for (int32_t i = FHost.FirstOwnParam(); i < params.Count(); ++i) {
    TParamInfo* info = params.GetItem(i);
    if (info == nullptr || info->Type != tyClass) continue;
    auto& classParam = static_cast<TClassParamInfo&>(*info);
    const TClassDeclaration* base = FHost.FindClass(classParam.BaseClassName);
    if (base == nullptr) throw ECompileError(ceClassNotDeclared, classParam.BaseClassName, classParam.Position);
    const TClassDeclaration* defaultClass = FHost.FindClass(classParam.DefaultClassName);
    if (defaultClass == nullptr)
      throw ECompileError(ceClassNotDeclared, classParam.DefaultClassName, classParam.DefaultPosition);
    // A class whose instance holds an instance of itself, however indirectly, could never be made.
    if (owner != nullptr) {
      std::vector<const TClassDeclaration*> visited;
      // The base and the default are both followed, since either can lead back to the owner. An
      // entry that is not a class has no owner and cannot be part of a circle.
      if (ReachesThroughParams(*base, *owner, visited) || ReachesThroughParams(*defaultClass, *owner, visited))
        throw ECompileError(ceCircularParams, classParam.Name, classParam.Position);
    }
    FHost.SetParamClasses(classParam, *base, *defaultClass);
    if (classParam.Selectable && FHost.FindConstructor(*base) == nullptr)
      FHost.ReportWarning(cwClassParamNeedsConstructor, classParam.Position);
  }
}

// Searches depth first through the class parameters of a class for a way back to the owner. With
// owner A, a parameter of class B, a parameter of class C inside B and one of class A inside C,
// the search goes B, C, A and returns true.
bool TChecker::ReachesThroughParams(const TClassDeclaration& from, const TClassDeclaration& owner,
                                    std::vector<const TClassDeclaration*>& visited) {
  if (&from == &owner) return true;
  // Classes already seen are not followed again; a circle that does not contain the owner would
  // otherwise recurse without end.
  if (std::find(visited.begin(), visited.end(), &from) != visited.end()) return false;
  visited.push_back(&from);
  const TParamInfoList* params = FHost.ClassParams(from);
  if (params == nullptr) return false;
  for (int32_t i = 0; i < params->Count(); ++i) {
    const TParamInfo* info = params->GetItem(i);
    if (info == nullptr || info->Type != tyClass) continue;
    const auto& classParam = static_cast<const TClassParamInfo&>(*info);
    // A class still being compiled has not resolved its parameters yet; the compile that started it
    // meets the circle when it resolves its own.
    for (const TClassDeclaration* next :
         {static_cast<const TClassDeclaration*>(classParam.BaseClass), FHost.DefaultClassOf(classParam)})
      if (next != nullptr && ReachesThroughParams(*next, owner, visited)) return true;
  }
  return false;
}

// ---- functions

void TChecker::CheckOverride(ICheckedFunction& function) {
  // Compares a method with the one it overrides, if there is any. Argument count, argument names,
  // types, classes and flags must agree; the class of an object result is the one thing allowed to
  // differ, and only downwards.
  ICheckedFunction* overridden = FHost.FindOverridden(function);
  if (overridden == nullptr) return;
  bool same = function.ArgumentCount() == overridden->ArgumentCount() &&
              function.ResultType() == overridden->ResultType();
  if (same && function.ResultType() == tyObject) {
    const TClassDeclaration* mine = function.ResultClass();
    const TClassDeclaration* theirs = overridden->ResultClass();
    // The overriding method may return a more special class: Circle is accepted where the
    // overridden one returns Shape if Circle descends from Shape, but not the reverse. When only
    // one side has a class, the pair is rejected.
    same = mine == theirs || (mine != nullptr && theirs != nullptr && FHost.Descends(*mine, *theirs));
  }
  // Running on same ends the loop at the first difference. It also keeps it from starting when the
  // argument counts differ, so overridden->Argument is not asked for an index it does not have.
  for (int32_t i = 0; same && i < function.ArgumentCount(); ++i) {
    ICheckedVariable& mine = function.Argument(i);
    ICheckedVariable& theirs = overridden->Argument(i);
    same = SameName(mine.Name(), theirs.Name()) && mine.Type() == theirs.Type() && mine.Class() == theirs.Class() &&
           function.ArgumentFlags(i) == overridden->ArgumentFlags(i);
  }
  if (!same) throw ECompileError(ceInvalidOverride, function.Name(), function.Position());
}

// Opens a function once all constructs before it are closed. The host is told last, after the
// constructor and override rules have passed, so a rejected function is not entered.
void TChecker::BeginFunction(TFunctionDeclExpression& declaration) {
  CheckNoOpenConstruct(declaration.Position());
  if (declaration.Function == nullptr) throw EInternalCompilerError("Function declaration without function");
  FCurrentFunction = &FHost.FunctionOf(*declaration.Function);
  if (FHost.IsClassEntry()) {
    // A constructor may have neither a result type nor flags besides that of being a constructor.
    if (FCurrentFunction->IsConstructor() &&
        (FCurrentFunction->ResultType() != tyUnknown || FCurrentFunction->HasOtherFlags()))
      throw ECompileError(ceInvalidConstructor, FCurrentFunction->Name(), FCurrentFunction->Position());
    CheckOverride(*FCurrentFunction);
  }
  // The mark is read by CheckUserCall, which restricts calls of such a function from other
  // sections.
  if (InGlobalSection()) FCurrentFunction->SetGlobal();
  FHost.EnterFunction(FCurrentFunction);
}

// Closes the function. A missing result is reported ahead of an open construct, because
// CheckNoOpenConstruct comes last.
void TChecker::EndFunction(TSourcePosition position) {
  if (FCurrentFunction == nullptr) throw ECompileError(ceEndFuncMisplaced, "", position);
  if (FCurrentFunction->ResultType() != tyUnknown && !FCurrentFunction->ResultFlag().IsAssigned())
    throw ECompileError(ceReturnExprExpected, "", position);
  // Has to run before EnterFunction(nullptr), while the host is still inside the function whose
  // variables are to be looked at.
  WarnUnused();
  FCurrentFunction = nullptr;
  FHost.EnterFunction(nullptr);
  CheckNoOpenConstruct(position);
}

// ---- expressions

TExpressionPtr TChecker::CheckExpression(TExpressionPtr expression, TVariableType expected, uint32_t flags) {
  // Takes ownership of a node and returns the node that replaces it, which can be of another kind.
  // The expected type is a hint for rules that depend on context; the result may have a different
  // type, and a caller that needs a certain one uses CheckAndConvert. The first group of kinds
  // needs no work and comes back unchanged.
  switch (expression->Kind()) {
    case exLiteral:
    case exString:
    case exStorage:
    case exCast:
    case exIsClass:
    case exClass:
      return expression;
    case exPredefined:
      return CheckPredefinedRead(Downcast<TPredefinedExpression>(std::move(expression)), flags);
    case exVariable:
      return CheckVariable(Downcast<TVariableExpression>(std::move(expression)), flags);
    case exParameter:
      return CheckParameter(Downcast<TParameterExpression>(std::move(expression)), flags);
    case exUnaryOperator:
      return CheckUnary(Downcast<TUnaryOperatorExpression>(std::move(expression)), expected, flags);
    case exBinaryOperator:
      return CheckBinary(Downcast<TBinaryOperatorExpression>(std::move(expression)), expected, flags);
    case exFunction:
      return CheckFunctionCall(Downcast<TFunctionExpression>(std::move(expression)), expected, flags);
    case exUserFunction:
      return CheckFunctionParameterCall(Downcast<TUserFunctionExpression>(std::move(expression)), flags);
    case exBuiltInFunction: {
      auto call = Downcast<TBuiltInFunctionExpression>(std::move(expression));
      // Conversions the checker made are already typed.
      if (call->TypeSet()) return call;
      return CheckBuiltIn(std::move(call), expected, flags);
    }
    case exKeyword:
      return CheckKeywordExpression(Downcast<TKeywordExpression>(std::move(expression)), flags);
    case exDeclaration:
      // In an expression a declaration can stand only as the target of an assignment. CheckTarget
      // deals with it there, so one that arrives here is misplaced.
      throw ECompileError(ceDeclarationMisplaced, "", expression->Position());
    case exNew:
      return CheckNew(Downcast<TNewExpression>(std::move(expression)), flags);
    default:
      throw ECompileError(ceExprExpected, "", expression->Position());
  }
}

TExpressionPtr TChecker::CheckKeywordExpression(std::unique_ptr<TKeywordExpression> keyword, uint32_t flags) {
  if (flags & ckConstant) throw ECompileError(ceConstantExpected, "", keyword->Position());
  // The current object exists only inside a method that is not static, in an entry that has an
  // owner class.
  const bool method = FCurrentFunction != nullptr && !FCurrentFunction->IsStatic() && FHost.OwnerClass() != nullptr;
  if (keyword->Code != cwThis || !method) throw ECompileError(ceKeywordMisplaced, "", keyword->Position());
  keyword->SetClass(FHost.OwnerClass());
  return keyword;
}

// Marks the variable assigned first, even if no assignment can be made for its type, so the same
// use is not reported again. Arrays and types without a numeric zero stop after that.
void TChecker::ZeroInitialise(ICheckedVariable& variable, TSourcePosition position) {
  variable.SetAssigned();
  std::unique_ptr<TLiteral> zero = ZeroLiteral(variable.Type());
  if (zero == nullptr || variable.DimensionCount() > 0) return;
  auto target = std::make_unique<TStorageExpression>(position, -1, variable.Storage(), variable.Type(), 0,
                                                     variable.Class());
  auto value = std::make_unique<TLiteralExpression>(position, std::move(zero));
  // Built complete with its types, because the walk passes over inserted nodes and nothing would
  // set them later.
  auto assignment = std::make_unique<TBinaryOperatorExpression>(position, std::move(target), boAssign, std::move(value));
  assignment->SetReturnType(variable.Type());
  InsertAtCodeStart(std::move(assignment), !variable.IsGlobal());
}

// No indexes at all means the variable as a whole and is accepted for arrays too. Otherwise the
// count must match the dimensions: one index on a two-dimensional array fails, and so does one
// index on a scalar, as 1 is not 0.
void TChecker::CheckIndices(TCompoundExpression& node, int32_t dimensionCount, uint32_t flags) {
  if (node.Count() == 0) return;
  if (node.Count() != dimensionCount) throw ECompileError(ceInvalidArrayReference, "", node.Position());
  for (auto& index : node.Items()) {
    if (index == nullptr) throw ECompileError(ceExprExpected, "", node.Position());
    // Other flags are passed on, so in a constant expression the indexes must be constant as well;
    // ckStatement applies to the outermost node only.
    index = CheckAndConvert(std::move(index), flags & ~ckStatement, nullptr, tyInt);
  }
}

// Replaces a name by its storage. The indexes are moved out of the name node, and its list, then
// full of nulls, is cleared.
TExpressionPtr TChecker::MakeStorage(ICheckedVariable& variable, TVariableExpression& node, uint32_t flags,
                                     int32_t classIndex) {
  CheckIndices(node, variable.DimensionCount(), flags);
  auto storage = std::make_unique<TStorageExpression>(node.Position(), classIndex, variable.Storage(), variable.Type(),
                                                      variable.DimensionCount(), variable.Class());
  for (auto& index : node.Items()) storage->Add(std::move(index));
  node.Items().clear();
  return storage;
}

void TChecker::CheckAccess(ICheckedVariable& variable, TSourcePosition position) {
  // Outside classes every function is static: it sees its own variables and those of "GLOBAL".
  if (FCurrentFunction != nullptr && FCurrentFunction->IsStatic() && !variable.IsLocal() && !variable.IsGlobal())
    throw ECompileError(ceMemberNotAccessible, variable.Name(), position);
  // Locals have no access level. Variables of a class go on to the level test with the class that
  // declared them.
  if (!variable.IsLocal()) CheckMemberAccess(variable.AccessLevel(), variable.DeclaringClass(), variable.Name(), position);
}

void TChecker::CheckMemberAccess(uint8_t accessLevel, const TClassDeclaration* declaringClass, const std::string& name,
                                 TSourcePosition position) {
  // Level 0 is open to all code, and so is a variable or function without a declaring class.
  if (accessLevel == 0 || declaringClass == nullptr) return;
  // Protected members are for the declaring class and its descendants, private ones for it alone.
  const TClassDeclaration* owner = FHost.OwnerClass();
  // Level 1 admits descendants, a higher level only the class itself. If C descends from B, code
  // in C reaches a level 1 member of B but not a level 2 one. Code without an owner class reaches
  // neither.
  const bool allowed =
      owner != nullptr && (accessLevel == 1 ? FHost.Descends(*owner, *declaringClass) : owner == declaringClass);
  if (!allowed) throw ECompileError(ceMemberNotAccessible, name, position);
}

// Variables declared inside a function get level 0, as do those ahead of the first section; the
// rest take the level of the section they stand in.
uint8_t TChecker::CurrentAccessLevel() const {
  return FCurrentFunction == nullptr && FCurrentSection != nullptr ? FCurrentSection->AccessLevel() : 0;
}

// Resolves a name that is read. A variable wins over a class name, a class name over a predefined
// symbol, and that over P1 to P6. A name that fits none is an error inside a function; elsewhere
// it becomes a complex variable with a warning.
TExpressionPtr TChecker::CheckVariable(std::unique_ptr<TVariableExpression> node, uint32_t flags) {
  ICheckedVariable* variable = FHost.FindVariable(node->Name);
  if (variable != nullptr) {
    CheckAccess(*variable, node->Position());
    // Arrays are left out, since CheckDeclarationStatement has them initialised. Inside a function
    // the warning is given for locals only, because other variables may have been assigned by code
    // outside the function.
    if (variable->DimensionCount() == 0 && !variable->IsAssigned() &&
        (variable->IsLocal() || FCurrentFunction == nullptr)) {
      FHost.ReportWarning(cwUninitializedVariable, node->Position());
      // A local gets the warning but no assignment: InsertAtCodeStart adds to the code of a
      // section, not to that of a function.
      if (!variable->IsLocal()) ZeroInitialise(*variable, node->Position());
    }
  } else {
    // The flag is set by CheckMember for the left side of a member operator; elsewhere a class
    // name is not accepted as a value here.
    if ((flags & ckClassNames) != 0) {
      if (const TClassDeclaration* declaration = FHost.FindClass(node->Name))
        return std::make_unique<TClassExpression>(node->Position(), declaration);
    }
    const int32_t code = LookupCompatibilityName(&FHost.GetConfiguration(), node->Name);
    if (code >= 0)
      return CheckPredefinedRead(std::make_unique<TPredefinedExpression>(node->Position(), code), flags);
    // Indexes rule the short parameter names out, so P1 with an index is treated as an ordinary
    // variable name. Inside functions these names have no special meaning.
    if (FCurrentFunction == nullptr && IsParameterName(node->Name) && node->Count() == 0)
      return CheckParameter(std::make_unique<TParameterExpression>(node->Position(), UpperCaseName(node->Name)), flags);
    if (FCurrentFunction != nullptr) throw ECompileError(ceVariableNotDeclared, node->Name, node->Position());
    FHost.ReportWarning(cwUndeclaredVariable, node->Position());
    variable = &FHost.DeclareVariable(node->Name, tyComplex, nullptr, 0, false, node->Position(), InGlobalSection(),
                                      CurrentAccessLevel());
    ZeroInitialise(*variable, node->Position());
  }
  // Tested this late because a predefined symbol, which has already returned above, may be a
  // constant. A variable is not.
  if (flags & ckConstant) throw ECompileError(ceConstantExpected, "", node->Position());
  variable->MarkRead();
  return MakeStorage(*variable, *node, flags);
}

// Resolves a parameter that is read. An unknown one is added to the list as a complex parameter,
// except in a class entry, where it is an error.
TExpressionPtr TChecker::CheckParameter(std::unique_ptr<TParameterExpression> node, uint32_t flags) {
  if (flags & ckNoParameters) throw ECompileError(ceParameterNotAllowed, "", node->Position());
  TParamInfo* info = FindParameter(node->Name, nsParameters);
  if (info == nullptr) {
    if (FHost.IsClassEntry()) throw ECompileError(ceInvalidParameter, node->Name, node->Position());
    auto declared = std::make_unique<TComplexParamInfo>(node->Name);
    declared->Position = node->Position();
    info = declared.get();
    FHost.GetParams().Add(std::move(declared));
  }
  // Once CheckTarget has seen a write to the parameter, a copy named "@" plus its name exists, and
  // reads checked from then on use the copy. As a variable it cannot appear in a constant
  // expression, although the parameter itself can.
  if (ICheckedVariable* copy = FHost.FindVariable("@" + node->Name)) {
    if (flags & ckConstant) throw ECompileError(ceConstantExpected, "", node->Position());
    copy->MarkRead();
    return std::make_unique<TStorageExpression>(node->Position(), -1, copy->Storage(), copy->Type(), 0, copy->Class());
  }
  node->SetReturnType(info->Type);
  return node;
}

// The current section decides which symbols may be read; ahead of all sections GlobalSection
// answers instead.
TExpressionPtr TChecker::CheckPredefinedRead(std::unique_ptr<TPredefinedExpression> node, uint32_t flags) {
  TFormulaSection* section = FCurrentSection ? FCurrentSection : GlobalSection();
  if (!section->CanRead(node->Code)) throw ECompileError(ceReadPredefined, "", node->Position());
  if ((flags & ckConstant) && !FHost.GetConfiguration().IsConstantSymbol(node->Code))
    throw ECompileError(ceConstantExpected, "", node->Position());
  // CheckTarget refuses to write a symbol whose alias has been marked here.
  FHost.MarkSymbolUsed(node->Code);
  return node;
}

// ---- operators

TExpressionPtr TChecker::CheckUnary(std::unique_ptr<TUnaryOperatorExpression> node, TVariableType expected,
                                    uint32_t flags) {
  // Negation keeps the type of its operand, the modulus turns complex into float, and "not" works
  // on bool.
  switch (node->Operator) {
    case uoNegate: {
      node->Operand = CheckExpression(std::move(node->Operand), expected, flags);
      const TVariableType type = TypeOf(*node->Operand);
      // Bool is not accepted for negation, in contrast to the binary operators, where it is
      // converted to int.
      if (type != tyComplex && type != tyFloat && type != tyInt) TypeError(tyFloat, *node->Operand);
      node->SetReturnType(type);
      return node;
    }
    case uoModulus:
      node->Operand = CheckAndConvert(std::move(node->Operand), flags, nullptr, tyComplex);
      node->SetReturnType(tyFloat);
      return node;
    case uoNot:
      node->Operand = CheckAndConvert(std::move(node->Operand), flags, nullptr, tyBool);
      node->SetReturnType(tyBool);
      return node;
    default:
      // Other unary operators have no effect of their own: the node is dropped and its checked
      // operand takes its place.
      return CheckExpression(std::move(node->Operand), expected, flags);
  }
}

TExpressionPtr TChecker::CheckBinary(std::unique_ptr<TBinaryOperatorExpression> node, TVariableType expected,
                                     uint32_t flags) {
  switch (node->Operator) {
    case boAdd:
    case boSubtract:
    case boMultiply:
    case boDivide:
      return CheckArithmetic(std::move(node), expected, flags);
    case boPower: {
      // Powers are computed in float or complex, not in int. With two int operands 2 and 3 and a
      // float expected, both are wrapped in ToFloat; with complex expected, or with one complex
      // operand, both become complex.
      const bool complexContext = expected == tyComplex;
      node->Left = CheckExpression(std::move(node->Left), complexContext ? tyComplex : tyFloat, flags);
      node->Right = CheckExpression(std::move(node->Right), complexContext ? tyComplex : tyFloat, flags);
      const TVariableType type =
          complexContext || TypeOf(*node->Left) == tyComplex || TypeOf(*node->Right) == tyComplex ? tyComplex
                                                                                                  : tyFloat;
      node->Left = Convert(std::move(node->Left), type);
      node->Right = Convert(std::move(node->Right), type);
      node->SetReturnType(type);
      return node;
    }
    case boModulo: {
      node->Left = CheckExpression(std::move(node->Left), tyFloat, flags);
      node->Right = CheckExpression(std::move(node->Right), tyFloat, flags);
      const TVariableType common = CommonType(TypeOf(*node->Left), TypeOf(*node->Right));
      // Int and bool operands stay in int arithmetic, everything else goes to float. A complex
      // operand fails in Convert, which does not narrow to float.
      const TVariableType type = common == tyInt || common == tyBool ? tyInt : tyFloat;
      node->Left = Convert(std::move(node->Left), type);
      node->Right = Convert(std::move(node->Right), type);
      node->SetReturnType(type);
      return node;
    }
    case boEqual:
    case boNotEqual:
      return CheckEquality(std::move(node), flags);
    case boLess:
    case boLessEqual:
    case boGreater:
    case boGreaterEqual: {
      node->Left = CheckExpression(std::move(node->Left), tyFloat, flags);
      node->Right = CheckExpression(std::move(node->Right), tyFloat, flags);
      const TVariableType common = CommonType(TypeOf(*node->Left), TypeOf(*node->Right));
      // Bools and objects have no order. Pairs such as two colors get tyBool from CommonType and
      // are stopped here too.
      if (common == tyBool || common == tyObject) {
        // Picks the operand to name in the error. For "3 < object" the common type is object, the
        // left side differs from it, and the right one is reported; for "object < 3" it is the
        // left.
        const bool leftFits = TypeOf(*node->Left) != common;
        TypeError(tyFloat, leftFits ? *node->Right : *node->Left);
      }
      // Complex numbers are compared by their real parts, with a warning, since they have no
      // natural order.
      if (common == tyComplex) {
        FHost.ReportWarning(cwComplexCompare, node->Position());
        node->Left = RealPart(std::move(node->Left));
        node->Right = RealPart(std::move(node->Right));
      } else {
        node->Left = Convert(std::move(node->Left), common);
        node->Right = Convert(std::move(node->Right), common);
      }
      node->SetReturnType(tyBool);
      return node;
    }
    case boAnd:
    case boOr:
      node->Left = CheckAndConvert(std::move(node->Left), flags, nullptr, tyBool);
      node->Right = CheckAndConvert(std::move(node->Right), flags, nullptr, tyBool);
      node->SetReturnType(tyBool);
      return node;
    case boAssign:
      return CheckAssignment(std::move(node), flags);
    case boSequence:
      // The value on the left is dropped, so no type is expected of it. The expectation goes to
      // the right side, which also gives the node its type and class.
      node->Left = CheckExpression(std::move(node->Left), tyUnknown, flags);
      node->Right = CheckExpression(std::move(node->Right), expected, flags);
      node->SetReturnType(TypeOf(*node->Right));
      node->SetClass(node->Right->GetClass());
      return node;
    case boMember:
      return CheckMember(std::move(node), flags);
    default:
      throw EInternalCompilerError("Unknown binary operator " + std::to_string(node->Operator));
  }
}

TExpressionPtr TChecker::CheckArithmetic(std::unique_ptr<TBinaryOperatorExpression> node, TVariableType expected,
                                         uint32_t flags) {
  const uint8_t op = node->Operator;
  // Division asks for float operands unless a complex or color result is wanted, since a quotient
  // of ints is not an int in general.
  const TVariableType operandExpected =
      op == boDivide && expected != tyComplex && expected != tyColor ? tyFloat : expected;
  node->Left = CheckExpression(std::move(node->Left), operandExpected, flags);
  node->Right = CheckExpression(std::move(node->Right), operandExpected, flags);
  const TVariableType left = TypeOf(*node->Left);
  const TVariableType right = TypeOf(*node->Right);
  // A color on the left combines with a color for sum and difference and with a float for product
  // and quotient. The order matters: color * 0.5 is accepted, while 0.5 * color goes on below with
  // the common type float and fails when the color is converted.
  if (left == tyColor) {
    const TVariableType rightTarget = op == boAdd || op == boSubtract ? tyColor : tyFloat;
    node->Right = Convert(std::move(node->Right), rightTarget);
    node->SetReturnType(tyColor);
    return node;
  }
  TVariableType common = CommonType(left, right);
  // Makes 7 / 2 a float division with the value 3.5 instead of an int one; bools are treated the
  // same way.
  if (op == boDivide && (common == tyInt || common == tyBool)) common = tyFloat;
  switch (common) {
    case tyFloat:
    case tyInt:
      node->Left = Convert(std::move(node->Left), common);
      node->Right = Convert(std::move(node->Right), common);
      node->SetReturnType(common);
      return node;
    case tyBool:
      // Bool values are 0 or 1, so their sum, difference and product are ints.
      node->Left = Convert(std::move(node->Left), tyInt);
      node->Right = Convert(std::move(node->Right), tyInt);
      node->SetReturnType(tyInt);
      return node;
    case tyComplex:
      // A real partner of a complex operand is brought to float only, which leaves mixed
      // operations such as complex times float. The exception is a real dividend: in 2 / z the 2
      // becomes complex, while in z / 2, 2 * z and z * 2 it becomes a float.
      if (left != tyComplex) node->Left = Convert(std::move(node->Left), op == boDivide ? tyComplex : tyFloat);
      if (right != tyComplex) node->Right = Convert(std::move(node->Right), tyFloat);
      node->SetReturnType(tyComplex);
      return node;
    default: {
      // Reached when one of the operands is an object. If the left one is numeric the right one is
      // to blame, otherwise the left.
      const bool leftFits = left == tyComplex || IsReal(left);
      TypeError(tyComplex, leftFits ? *node->Right : *node->Left);
    }
  }
}

TExpressionPtr TChecker::CheckEquality(std::unique_ptr<TBinaryOperatorExpression> node, uint32_t flags) {
  // Two forms with a parameter on the left are recognised before the operands are checked: a class
  // parameter against a class name, and an enumerated parameter against a string. Checked the
  // usual way, the class name would be looked up as a variable.
  if (node->Left->Kind() == exParameter && (flags & ckNoParameters) == 0) {
    const std::string name = static_cast<TParameterExpression&>(*node->Left).Name;
    TParamInfo* info = FindParameter(name, nsParameters);
    if (info != nullptr && info->Type == tyClass && node->Right->Kind() != exString) {
      if (node->Right->Kind() != exVariable)
        throw ECompileError(ceIdentifierExpected, "", node->Right->Position());
      const std::string& className = static_cast<TVariableExpression&>(*node->Right).Name;
      const TClassDeclaration* declaration = FHost.FindClass(className);
      if (declaration == nullptr) throw ECompileError(ceClassNotDeclared, className, node->Right->Position());
      auto parameter = CheckExpression(std::move(node->Left), tyUnknown, flags);
      // The class name is no value, so the comparison becomes a node of its own that keeps the
      // declaration and whether equality or inequality was asked.
      return std::make_unique<TIsClassExpression>(node->Position(), std::move(parameter), declaration, node->Operator);
    }
    if (node->Right->Kind() == exString) {
      // A dynamic_cast of a null pointer gives null, so an undeclared parameter gets the same
      // error as one that is not enumerated.
      const auto* enumInfo = dynamic_cast<const TIntParamInfo*>(info);
      if (enumInfo == nullptr || enumInfo->EnumNames.empty())
        throw ECompileError(ceEnumParamExpected, "", node->Right->Position());
      const std::string& text = static_cast<TStringExpression&>(*node->Right).Text;
      const auto found = std::find_if(enumInfo->EnumNames.begin(), enumInfo->EnumNames.end(),
                                      [&](const std::string& entry) { return SameName(entry, text); });
      if (found == enumInfo->EnumNames.end())
        throw ECompileError(ceInvalidEnumValue, text, node->Right->Position());
      // The string is replaced by its position in the list of names. With the names "Low", "Mid"
      // and "High", a comparison with "Mid" becomes one with the int 1, and the common code below
      // finishes it.
      const auto index = static_cast<int32_t>(found - enumInfo->EnumNames.begin());
      node->Right = std::make_unique<TLiteralExpression>(node->Right->Position(), std::make_unique<TIntLiteral>(index));
    }
  } else if (node->Right->Kind() == exString && node->Left->Kind() == exParameter) {
    // With a parameter on the left the first branch can only have been skipped because parameters
    // are not allowed here, so that is the error to report.
    throw ECompileError(ceParameterNotAllowed, "", node->Left->Position());
  }
  node->Left = CheckExpression(std::move(node->Left), tyUnknown, flags);
  node->Right = CheckExpression(std::move(node->Right), tyUnknown, flags);
  // The sides are checked without a hint and then brought to the wider type. An object compared
  // with a literal 0 gives the common type object, and Convert turns the 0 into the null object.
  const TVariableType common = CommonType(TypeOf(*node->Left), TypeOf(*node->Right));
  node->Left = Convert(std::move(node->Left), common);
  node->Right = Convert(std::move(node->Right), common);
  node->SetReturnType(tyBool);
  return node;
}

// ---- assignment

TExpressionPtr TChecker::CheckAssignment(std::unique_ptr<TBinaryOperatorExpression> node, uint32_t flags) {
  // An assignment is not a constant expression. The node takes the type and class of its target,
  // so an assignment can itself be the value of another one.
  if (flags & ckConstant) throw ECompileError(ceConstantExpected, "", node->Position());
  // The target comes first: it supplies the type the value is converted to and declares the
  // variable if need be. In "x = x + 1" with an unknown x, the variable is thus declared and
  // marked assigned before the right side reads it.
  node->Left = CheckTarget(std::move(node->Left), flags, false);
  const TVariableType type = TypeOf(*node->Left);
  const TClassDeclaration* targetClass = node->Left->GetClass();
  node->Right = CheckAndConvert(std::move(node->Right), flags, targetClass, type);
  node->SetReturnType(type);
  node->SetClass(targetClass);
  return node;
}

// Checks what stands on the left of an assignment or is passed by reference. Variables are marked
// as assigned here, not as read. With byReference set the variable must already exist:
// declarations, parameters and unknown names are refused.
TExpressionPtr TChecker::CheckTarget(TExpressionPtr target, uint32_t flags, bool byReference) {
  if (flags & ckConstant) throw ECompileError(ceConstantExpected, "", target->Position());
  const TSourcePosition position = target->Position();
  switch (target->Kind()) {
    case exDeclaration: {
      auto& declaration = static_cast<TDeclarationExpression&>(*target);
      if (byReference || declaration.Declared == nullptr) throw ECompileError(ceVariableExpected, "", position);
      // A declaration may name a predefined symbol if the type given is exactly the symbol's own.
      // It is then treated as a plain write to the symbol.
      if (declaration.Declared->Kind() == exPredefined) {
        auto predefined = Downcast<TPredefinedExpression>(std::move(declaration.Declared));
        if (predefined->GetReturnType() != declaration.DeclaredType)
          TypeError(declaration.DeclaredType, *predefined);
        return CheckTarget(std::move(predefined), flags, false);
      }
      if (declaration.Declared->Kind() != exVariable)
        throw ECompileError(ceVariableExpected, "", declaration.Declared->Position());
      auto& declared = static_cast<TVariableExpression&>(*declaration.Declared);
      ICheckedVariable* variable = FHost.FindOwnVariable(declared.Name);
      if (variable != nullptr) {
        const TVariableType declaredType = declaration.DeclaredType == tyClass ? tyObject : declaration.DeclaredType;
        // Declaring a variable again together with an initialiser is accepted as a plain
        // assignment when the type agrees and no dimensions are given. For this comparison a class
        // type counts as object, which is how variables store it.
        if (variable->Type() != declaredType || declared.Count() != 0)
          throw ECompileError(ceVariableAlreadyDeclared, declared.Name, declared.Position());
      } else {
        variable = &DeclareFromDeclaration(declaration, declared);
      }
      variable->SetAssigned();
      // A declared array with an initialiser is assigned whole.
      return std::make_unique<TStorageExpression>(declared.Position(), -1, variable->Storage(), variable->Type(),
                                                  variable->DimensionCount(), variable->Class());
    }
    case exVariable: {
      auto node = Downcast<TVariableExpression>(std::move(target));
      ICheckedVariable* variable = FHost.FindVariable(node->Name);
      if (variable != nullptr) {
        CheckAccess(*variable, position);
      } else {
        // Predefined names and P1 to P6 are recognised only outside functions; inside one, such a
        // name becomes a local variable on its first assignment.
        if (FCurrentFunction == nullptr) {
          const int32_t code = LookupCompatibilityName(&FHost.GetConfiguration(), node->Name);
          if (code >= 0)
            return CheckTarget(std::make_unique<TPredefinedExpression>(position, code), flags, byReference);
          if (IsParameterName(node->Name) && node->Count() == 0)
            return CheckTarget(std::make_unique<TParameterExpression>(position, UpperCaseName(node->Name)), flags,
                               byReference);
        }
        if (byReference) throw ECompileError(ceVariableNotDeclared, node->Name, position);
        // An assignment to an unknown name declares it as complex without a warning, inside
        // functions too. Reading an unknown name, by contrast, warns or fails in CheckVariable.
        variable = &FHost.DeclareVariable(node->Name, tyComplex, nullptr, 0, false, position,
                                          FCurrentFunction == nullptr && InGlobalSection(), CurrentAccessLevel());
      }
      variable->SetAssigned();
      // Variables of the global section are read-only for all other sections, and a const function
      // may write to nothing but its locals.
      if (variable->IsGlobal() && !InGlobalSection()) throw ECompileError(ceLocalWriteToGlobal, "", position);
      if (FCurrentFunction != nullptr && FCurrentFunction->IsConst() && !variable->IsLocal())
        throw ECompileError(ceConstWriteToInstance, "", position);
      if (variable->IsConstArgument()) throw ECompileError(ceCannotAssign, "", position);
      return MakeStorage(*variable, *node, flags);
    }
    // A parameter itself is not changed. The write goes to a variable named "@" plus the
    // parameter's name, which is created on the first write and filled from the parameter at the
    // start of the section code. From then on CheckParameter reads the copy.
    case exParameter: {
      auto node = Downcast<TParameterExpression>(std::move(target));
      if (byReference) throw ECompileError(ceVariableExpected, "", position);
      // The copy belongs to the code outside the global section and outside functions, so neither
      // of these may write to a parameter.
      if (InGlobalSection()) throw ECompileError(ceGlobalWriteToParameter, "", position);
      if (FCurrentFunction != nullptr) throw ECompileError(ceFuncWriteToParameter, "", position);
      TParamInfo* info = FindParameter(node->Name, nsParameters);
      if (info == nullptr) {
        if (FHost.IsClassEntry()) throw ECompileError(ceInvalidParameter, node->Name, position);
        auto declared = std::make_unique<TComplexParamInfo>(node->Name);
        declared->Position = position;
        info = declared.get();
        FHost.GetParams().Add(std::move(declared));
      }
      FHost.ReportWarning(cwWriteToParameter, position);
      const std::string copyName = "@" + node->Name;
      ICheckedVariable* copy = FHost.FindVariable(copyName);
      if (copy == nullptr) {
        copy = &FHost.DeclareVariable(copyName, info->Type, nullptr, 0, false, position, false, 0);
        auto initTarget = std::make_unique<TStorageExpression>(position, -1, copy->Storage(), copy->Type(), 0, nullptr);
        auto source = std::make_unique<TParameterExpression>(position, node->Name);
        // Set by hand, because the inserted assignment is not checked again and CheckParameter
        // would by now return the copy instead of the parameter.
        source->SetReturnType(info->Type);
        auto init = std::make_unique<TBinaryOperatorExpression>(position, std::move(initTarget), boAssign,
                                                                std::move(source));
        init->SetReturnType(info->Type);
        InsertAtCodeStart(std::move(init), true);
      }
      copy->SetAssigned();
      copy->MarkRead();
      return std::make_unique<TStorageExpression>(position, -1, copy->Storage(), copy->Type(), 0, nullptr);
    }
    case exPredefined: {
      const int32_t code = static_cast<TPredefinedExpression&>(*target).Code;
      TFormulaSection* section = FCurrentSection ? FCurrentSection : GlobalSection();
      if (!section->CanWrite(code)) throw ECompileError(ceWritePredefined, "", position);
      // A negative alias means that there is none. If the alias has already been used, writing
      // this symbol is refused.
      const int32_t alias = FHost.GetConfiguration().FindAlias(code);
      if (alias >= 0 && FHost.IsSymbolUsed(alias)) throw ECompileError(ceInvalidPredefined, "", position);
      FHost.MarkSymbolUsed(code);
      return target;
    }
    case exBinaryOperator: {
      if (static_cast<TBinaryOperatorExpression&>(*target).Operator != boMember)
        throw ECompileError(ceCannotAssign, "", position);
      // CheckMember resolves the field and also accepts method calls. Only a field leaves storage
      // on the right side, so the result of a method call cannot be assigned to.
      auto member = CheckMember(Downcast<TBinaryOperatorExpression>(std::move(target)), flags);
      if (static_cast<TBinaryOperatorExpression&>(*member).Right->Kind() != exStorage)
        throw ECompileError(ceCannotAssign, "", position);
      return member;
    }
    default:
      throw ECompileError(ceCannotAssign, "", position);
  }
}

// ---- calls

TExpressionPtr TChecker::CheckFunctionCall(std::unique_ptr<TFunctionExpression> call, TVariableType expected,
                                           uint32_t flags) {
  // The name is tried as a class, then as a function of the entry, then as a built-in, then with
  // the configuration's handlers. A function of the entry therefore hides a built-in of the same
  // name. The position is read first because the call is moved away on several paths.
  const TSourcePosition position = call->Position();
  // A class name used like a function is a cast and takes exactly one operand, which must be an
  // object. In a statement the class meaning is skipped.
  if ((flags & ckStatement) == 0) {
    if (const TClassDeclaration* declaration = FHost.FindClass(call->Name)) {
      if (call->Count() != 1) throw ECompileError(ceInvalidCastArgument, "", position);
      TExpressionPtr operand = CheckExpression(std::move(call->Items()[0]), tyObject, flags & ~ckStatement);
      if (TypeOf(*operand) != tyObject) TypeError(tyObject, *operand);
      return std::make_unique<TCastExpression>(position, -1, declaration, std::move(operand));
    }
  }
  if (ICheckedFunction* function = FHost.FindFunction(call->Name)) return CheckUserCall(std::move(call), *function, flags);
  if (const std::optional<TBuiltInCode> code = LookupBuiltInFunction(call->Name))
    return CheckBuiltIn(std::make_unique<TBuiltInFunctionExpression>(*code, *call), expected, flags);
  if (TCustomFunctionHandler* handler = FHost.GetConfiguration().FindHandler(call->Name)) {
    // Handlers rewrite section code; inside a function no section is theirs.
    TExpressionPtr replacement =
        handler->ProcessExpression(std::move(call), FCurrentFunction == nullptr ? FCurrentSection : nullptr);
    if (replacement == nullptr) throw EInternalCompilerError("A function handler returned nothing");
    // The handler receives the call with its arguments unchecked, and what it returns is checked
    // like text from the author.
    return CheckExpression(std::move(replacement), expected, flags & ~ckStatement);
  }
  throw ECompileError(ceInvalidFunction, call->Name, position);
}

// Turns a call into a typed call node. A negative classIndex means a call without an object or
// class name in front; CheckMember passes the index of the class.
TExpressionPtr TChecker::CheckUserCall(std::unique_ptr<TFunctionExpression> call, ICheckedFunction& function,
                                       uint32_t flags, int32_t classIndex) {
  const TSourcePosition position = call->Position();
  if (flags & ckConstant) throw ECompileError(ceConstantExpected, "", position);
  // A function of the global section that is not const may change global variables, so only the
  // global section may call it.
  if (function.IsGlobal() && !function.IsConst() && !InGlobalSection())
    throw ECompileError(ceLocalCallToGlobal, "", position);
  // Must come before CheckArguments, which asks the function for one argument per value given.
  if (call->Count() != function.ArgumentCount()) throw ECompileError(ceInvalidArguments, "", position);
  // A static function has no current object to hand on, so it can reach a non-static function only
  // through a member operator.
  if (FCurrentFunction != nullptr && FCurrentFunction->IsStatic() && !function.IsStatic() && classIndex < 0)
    throw ECompileError(ceMemberNotAccessible, "", position);
  CheckMemberAccess(function.AccessLevel(), function.DeclaringClass(), function.Name(), position);
  CheckArguments(call->Items(), function, flags & ~ckStatement);
  auto result = std::make_unique<TFunctionCallExpression>(position, classIndex, function.Declaration(),
                                                          function.ResultType(), function.ResultClass());
  for (auto& argument : call->Items()) result->Add(std::move(argument));
  return result;
}

// Checks the values in place against the declared arguments. The caller must have compared the
// counts already.
void TChecker::CheckArguments(std::vector<TExpressionPtr>& arguments, ICheckedFunction& function, uint32_t flags) {
  for (int32_t i = 0; i < static_cast<int32_t>(arguments.size()); ++i) {
    ICheckedVariable& argument = function.Argument(i);
    TExpressionPtr& value = arguments[static_cast<size_t>(i)];
    if (function.IsByReference(i)) {
      value = CheckTarget(std::move(value), flags, true);
      // By reference the type and class must match exactly, since a converted value would be a new
      // one and not the caller's variable. An int variable is refused for a float reference, and a
      // descendant's object for a reference to its ancestor; an argument without a class accepts
      // all classes.
      const bool sameClass = argument.Class() == nullptr || value->GetClass() == argument.Class();
      if (TypeOf(*value) != argument.Type() || !sameClass) TypeError(argument.Type(), *value, argument.Class());
    } else {
      value = CheckAndConvert(std::move(value), flags, argument.Class(), argument.Type());
    }
  }
}

// Resolves the right side of a member operator in the class of the left side instead of the
// current scope. The left side is an object or, for functions, a class name.
TExpressionPtr TChecker::CheckMember(std::unique_ptr<TBinaryOperatorExpression> node, uint32_t flags) {
  node->Left = CheckExpression(std::move(node->Left), tyObject, (flags & ~ckStatement) | ckClassNames);
  const TVariableType leftType = TypeOf(*node->Left);
  const TClassDeclaration* declaration = node->Left->GetClass();
  if ((leftType != tyObject && leftType != tyClass) || declaration == nullptr) TypeError(tyObject, *node->Left);
  const bool throughClassName = leftType == tyClass;
  const int32_t classIndex = FHost.ClassIndex(*declaration);
  const TSourcePosition position = node->Right->Position();
  switch (node->Right->Kind()) {
    case exVariable: {
      auto field = Downcast<TVariableExpression>(std::move(node->Right));
      // A field needs an object to live in, so it cannot be reached through a class name.
      if (throughClassName) throw ECompileError(ceStaticFuncExpected, "", position);
      ICheckedVariable* variable = FHost.FindField(*declaration, field->Name);
      if (variable == nullptr) throw ECompileError(ceVariableNotDeclared, field->Name, position);
      CheckMemberAccess(variable->AccessLevel(), variable->DeclaringClass(), field->Name, position);
      if (flags & ckConstant) throw ECompileError(ceConstantExpected, "", position);
      variable->MarkRead();
      node->Right = MakeStorage(*variable, *field, flags & ~ckStatement, classIndex);
      break;
    }
    case exFunction: {
      auto call = Downcast<TFunctionExpression>(std::move(node->Right));
      ICheckedFunction* method = FHost.FindMethod(*declaration, call->Name);
      if (method == nullptr) throw ECompileError(ceMemberExpected, call->Name, position);
      // Through a class name a method normally has to be static. Code in a function of the same
      // class or of a descendant may name a non-static one too, which lets an overriding method
      // call the version of its ancestor.
      if (throughClassName && !method->IsStatic()) {
        const TClassDeclaration* owner = FHost.OwnerClass();
        if (FCurrentFunction == nullptr || owner == nullptr || !FHost.Descends(*owner, *declaration))
          throw ECompileError(ceStaticFuncExpected, "", position);
      }
      node->Right = CheckUserCall(std::move(call), *method, flags & ~ckStatement, classIndex);
      break;
    }
    default:
      throw ECompileError(ceMemberExpected, "", position);
  }
  // Keeps the class in which the member was looked up. The type and class of the node itself come
  // from the member, so a chain such as a.b.c finds c in the class of b.
  node->OperatorClass = declaration;
  node->SetReturnType(TypeOf(*node->Right));
  node->SetClass(node->Right->GetClass());
  return node;
}

// Covers both forms of object creation: through a class parameter, or with a class name and
// constructor arguments.
TExpressionPtr TChecker::CheckNew(std::unique_ptr<TNewExpression> node, uint32_t flags) {
  const TSourcePosition position = node->Position();
  if (flags & ckConstant) throw ECompileError(ceConstantExpected, "", position);
  if (!node->ParameterName.empty()) {
    TParamInfo* info = FindParameter(node->ParameterName, nsParameters);
    if (info == nullptr || info->Type != tyClass)
      throw ECompileError(ceInvalidParameter, node->ParameterName, position);
    const TClassDeclaration* base = FHost.FindClass(static_cast<TClassParamInfo&>(*info).BaseClassName);
    if (base == nullptr) throw ECompileError(ceClassNotDeclared, static_cast<TClassParamInfo&>(*info).BaseClassName, position);
    // Which class will be made depends on the parameter's value, so the expression is typed as the
    // base class. Fields and methods used on it are looked up there.
    node->SetClass(base);
    return node;
  }
  if (node->Constructor == nullptr) throw ECompileError(ceClassNotDeclared, "", position);
  const TClassDeclaration* declaration = FHost.FindClass(node->Constructor->Name);
  if (declaration == nullptr) throw ECompileError(ceClassNotDeclared, node->Constructor->Name, position);
  ICheckedFunction* constructor = FHost.FindConstructor(*declaration);
  // A class without a constructor can still be created, but then no arguments may be given.
  if (constructor == nullptr) {
    if (node->Constructor->Count() != 0) throw ECompileError(ceInvalidArguments, "", position);
  } else {
    if (node->Constructor->Count() != constructor->ArgumentCount()) throw ECompileError(ceInvalidArguments, "", position);
    CheckArguments(node->Constructor->Items(), *constructor, flags & ~ckStatement);
  }
  node->SetClass(declaration);
  return node;
}

// A call of a function parameter that is not declared adds it to the list as a complex function.
// Only the function name space is searched.
TExpressionPtr TChecker::CheckFunctionParameterCall(std::unique_ptr<TUserFunctionExpression> call, uint32_t flags) {
  const TSourcePosition position = call->Position();
  if (flags & ckNoParameters) throw ECompileError(ceParameterNotAllowed, "", position);
  TParamInfo* info = FindParameter(call->Name, nsFunctions);
  if (info == nullptr) {
    auto declared = std::make_unique<TComplexFuncParamInfo>(call->Name);
    declared->Position = position;
    info = declared.get();
    FHost.GetParams().Add(std::move(declared));
  }
  const bool colorFunction = info->Type == tyColorFunction;
  // A color function combines two colors into one; the others map one complex value to another.
  const int32_t count = colorFunction ? 2 : 1;
  if (call->Count() != count) throw ECompileError(ceInvalidArguments, "", position);
  const TVariableType type = colorFunction ? tyColor : tyComplex;
  for (auto& argument : call->Items()) argument = CheckAndConvert(std::move(argument), flags & ~ckStatement, nullptr, type);
  call->SetReturnType(type);
  return call;
}

// The signature's rule fixes how the arguments are converted and what the result type is. Where
// the rule depends on context, the expected type decides.
TExpressionPtr TChecker::CheckBuiltIn(std::unique_ptr<TBuiltInFunctionExpression> call, TVariableType expected,
                                      uint32_t flags) {
  const TSourcePosition position = call->Position();
  const TBuiltInFunction* signature = FindBuiltInFunction(call->Code);
  // Conversions are made by Wrap and return early from CheckExpression, so one that gets here is
  // an internal error, not a mistake in the text.
  if (signature == nullptr || signature->Rule == brConversion)
    throw EInternalCompilerError("Unknown built-in function " + std::to_string(CodeOf(call->Code)));
  // A negative count in the signature stands for any number of arguments.
  if (signature->ArgumentCount >= 0 && call->Count() != signature->ArgumentCount)
    throw ECompileError(ceInvalidArguments, "", position);
  flags &= ~ckStatement;
  // Reduces the context to two cases: complex if complex is wanted, float for everything else, int
  // and color included.
  const TVariableType hint = expected == tyComplex ? tyComplex : tyFloat;
  auto& arguments = call->Items();
  auto to = [&](int32_t index, TVariableType type) {
    arguments[index] = CheckAndConvert(std::move(arguments[index]), flags, nullptr, type);
  };
  // Leaves a complex argument as it is and brings all others to float; the type returned says
  // which of the two happened.
  auto realToFloat = [&](int32_t index) -> TVariableType {
    const TVariableType type = TypeOf(*arguments[index]);
    if (type == tyComplex) return tyComplex;
    arguments[index] = Convert(std::move(arguments[index]), tyFloat);
    return tyFloat;
  };
  // Accepts nothing but the bare name of a dynamic array. The variable is looked up before
  // CheckExpression, because afterwards the name node has been replaced by storage. A dynamic
  // length is known at run time only, hence the refusal in constant expressions.
  auto dynamicArray = [&](int32_t index) {
    if (flags & ckConstant) throw ECompileError(ceConstantExpected, "", position);
    const TExpression& argument = *arguments[index];
    ICheckedVariable* variable = argument.Kind() == exVariable
                                     ? FHost.FindVariable(static_cast<const TVariableExpression&>(argument).Name)
                                     : nullptr;
    if (variable == nullptr || !variable->IsDynamicArray() ||
        static_cast<const TVariableExpression&>(argument).Count() != 0)
      throw ECompileError(ceDynArrayExpected, "", argument.Position());
    arguments[index] = CheckExpression(std::move(arguments[index]), tyArray, flags);
  };
  TVariableType result = tyUnknown;
  switch (signature->Rule) {
    case brHintReal:
    case brRound:
      arguments[0] = CheckExpression(std::move(arguments[0]), hint, flags);
      result = realToFloat(0);
      // Rounding a real value gives an int, while a complex argument keeps the complex type.
      if (signature->Rule == brRound && result == tyFloat) result = tyInt;
      break;
    case brHintComplex:
      arguments[0] = CheckExpression(std::move(arguments[0]), hint, flags);
      // In a complex context a real argument is converted before the call, so the function works
      // on a complex value and returns one. Otherwise the argument's own type decides.
      if (expected == tyComplex) {
        arguments[0] = Convert(std::move(arguments[0]), tyComplex);
        result = tyComplex;
      } else {
        result = realToFloat(0);
      }
      break;
    case brSquare: {
      arguments[0] = CheckExpression(std::move(arguments[0]), expected, flags);
      result = TypeOf(*arguments[0]);
      // Complex and float are squared in their own type. Int stays int and bool becomes int, so
      // the square of an int is not widened to float.
      if (result != tyComplex && result != tyFloat) {
        arguments[0] = Convert(std::move(arguments[0]), tyInt);
        result = tyInt;
      }
      break;
    }
    case brComplex:
      to(0, tyComplex);
      result = tyComplex;
      break;
    case brIdent:
      arguments[0] = CheckExpression(std::move(arguments[0]), expected, flags);
      result = TypeOf(*arguments[0]);
      // The value passes through unchanged, so an object keeps its class as well as its type.
      call->SetClass(arguments[0]->GetClass());
      break;
    case brComplexToReal:
      to(0, tyComplex);
      result = tyFloat;
      break;
    case brRandom:
      to(0, tyInt);
      result = tyInt;
      break;
    // Values of these types can be printed, in any mixture; whole arrays and calls without a
    // result cannot. The result type stays tyUnknown, as the call has no value.
    case brPrint:
      for (auto& argument : arguments) {
        argument = CheckExpression(std::move(argument), tyUnknown, flags);
        switch (TypeOf(*argument)) {
          case tyComplex: case tyFloat: case tyInt: case tyBool: case tyString: case tyColor: case tyObject:
            break;
          default:
            TypeError(tyComplex, *argument);
        }
      }
      break;
    case brLength:
      dynamicArray(0);
      result = tyInt;
      break;
    case brSetLength:
      dynamicArray(0);
      to(1, tyInt);
      break;
    case brFloatToBool:
      to(0, tyFloat);
      result = tyBool;
      break;
    case brFloatsToColor:
      // Runs over the arguments actually given, so the rule serves signatures of any length.
      for (int32_t i = 0; i < call->Count(); ++i) to(i, tyFloat);
      result = tyColor;
      break;
    case brColorToFloat:
      to(0, tyColor);
      result = tyFloat;
      break;
    case brMerge:
      to(0, tyColor);
      to(1, tyColor);
      result = tyColor;
      break;
    case brBlend:
      to(0, tyColor);
      to(1, tyColor);
      to(2, tyFloat);
      result = tyColor;
      break;
    case brGradient:
      if (flags & ckConstant) throw ECompileError(ceConstantExpected, "", position);
      to(0, tyFloat);
      result = tyColor;
      break;
    case brChoose:
      to(0, tyBool);
      arguments[1] = CheckExpression(std::move(arguments[1]), expected, flags);
      result = TypeOf(*arguments[1]);
      // The second argument sets the type and the third has to follow it; no common type is
      // formed. Choosing between 2.5 and 1 works, the 1 becoming a float, but choosing between 1
      // and 2.5 is an error because a float does not convert to int. For objects the third must be
      // of the second's class or a descendant.
      arguments[2] = CheckAndConvert(std::move(arguments[2]), flags, arguments[1]->GetClass(), result);
      call->SetClass(arguments[1]->GetClass());
      break;
    case brConversion:
      break;
  }
  // Set even when the result is tyUnknown: a node with a set type is taken as finished by
  // CheckExpression.
  call->SetReturnType(result);
  return call;
}

}  // namespace zv
