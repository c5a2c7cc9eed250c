/*
 * Implements the node methods that need the full types of literals, constants and parameters, and
 * the linked list that holds the statements of an entry. A node asked for a type it cannot give
 * throws EExpressionError instead of returning a default. Applying a setting passes its value to
 * the context by name; a parameter setting first looks up its TParam and hands it to the
 * subclass's ApplyTo. Insertions into the list all end in InsertAfter, which together with
 * RemoveNode and Clear keeps FTail on the last node.
 */
#include "compiler/CompExpressions.h"

#include "compiler/CompClasses.h"
#include "compiler/CompConstants.h"
#include "compiler/CompLiterals.h"
#include "compiler/CompParameters.h"
#include "compiler/CompTokenizer.h"

namespace zv {

TVariableType TAbstractExpression::GetReturnType() const {
  throw EExpressionError("TAbstractExpression.GetReturnType: Cannot return value");
}

void TAbstractExpression::SetReturnType(TVariableType) {
  throw EExpressionError("TAbstractExpression.SetReturnType: Cannot set value");
}

void TSimpleExpression::SetReturnType(TVariableType) {
  throw EExpressionError("Cannot change the type of a simple expression");
}

// The base is initialised before FLiteral, so the type is read while the parameter still holds the
// literal. The literal must not be null.
TLiteralExpression::TLiteralExpression(TSourcePosition position, std::unique_ptr<TLiteral> literal)
    : TSimpleExpression(position, exLiteral, literal->Type()), FLiteral(std::move(literal)) {}

// Defined here because the header only declares TLiteral, and unique_ptr needs the complete type
// to delete it.
TLiteralExpression::~TLiteralExpression() = default;

TVariableType TKeywordExpression::GetReturnType() const {
  switch (Code) {
    case kwIf:
    case kwElseIf:
    case kwWhile:
    case kwUntil:
      return tyBool;
    case cwThis:
      return tyObject;
    default:
      throw EExpressionError("TKeywordExpression.GetReturnType: Cannot return value");
  }
}

void TKeywordExpression::SetReturnType(TVariableType) {
  throw EExpressionError("TKeywordExpression.SetReturnType: Cannot set value");
}

TVariableType TCommonExpression::GetReturnType() const {
  if (!FTypeSet) throw EExpressionError("TCommonExpression.GetReturnType: Value not initialized");
  return FType;
}

void TCommonExpression::SetReturnType(TVariableType type) {
  FType = type;
  FTypeSet = true;
}

// The type set through SetReturnType is not consulted here; the answer follows from the storage
// and the indices present.
TVariableType TStorageExpression::GetReturnType() const { return IsWholeArray() ? tyArray : FStorageType; }

const TClassDeclaration* TStorageExpression::GetClass() const { return IsWholeArray() ? nullptr : FStorageClass; }

// The position is taken in the base initialiser, before the body moves the argument away.
TBuiltInFunctionExpression::TBuiltInFunctionExpression(TBuiltInCode code, TExpressionPtr argument)
    : TAbstractFunctionExpression(argument->Position(), exBuiltInFunction), Code(code) {
  Add(std::move(argument));
}

TBuiltInFunctionExpression::TBuiltInFunctionExpression(TBuiltInCode code, TFunctionExpression& call)
    : TAbstractFunctionExpression(call.Position(), exBuiltInFunction), Code(code) {
  for (auto& argument : call.Items()) Add(std::move(argument));
  // The moved-from entries are null pointers; clearing them leaves the call with a count of 0
  // instead of empty slots.
  call.Items().clear();
}

void TNewExpression::SetReturnType(TVariableType) {
  throw EExpressionError("TNewExpression.SetReturnType: Cannot set value");
}

void TSettingExpression::Apply(ISettingExpressionContext& context, const TConstant& value) {
  context.ApplySetting(Name, value);
}

void TParameterSettingExpression::Apply(ISettingExpressionContext& context, const TConstant& value) {
  TParamList* list = context.GetParamList();
  // A context without parameters, or a setting without a declaration, is skipped without an error.
  if (list == nullptr || Declaration == nullptr) return;
  TParam* param = list->Find(Declaration->Name, nsBoth);
  // A redeclared parameter of the same name is not ours.
  if (param == nullptr || &param->Info() != Declaration) {
    // The first lookup may find a namesake, so a second one searches nsFunctions alone. Identity
    // is the address of the TParamInfo, not the name; when neither lookup matches, the value is
    // dropped.
    param = list->Find(Declaration->Name, nsFunctions);
    if (param == nullptr || &param->Info() != Declaration) return;
  }
  ApplyTo(*param, value);
}

namespace {

// Numbers are not converted: a constant of another class throws.
bool BoolValue(const TConstant& value) {
  if (const auto* b = dynamic_cast<const TBoolConstant*>(&value)) return b->Value() != 0;
  throw EExpressionError("Setting value is not a bool");
}

}  // namespace

void TEnabledSettingExpression::ApplyTo(TParam& param, const TConstant& value) { param.SetEnabled(BoolValue(value)); }

void TVisibleSettingExpression::ApplyTo(TParam& param, const TConstant& value) { param.SetVisible(BoolValue(value)); }

void TDefaultSettingExpression::ApplyTo(TParam& param, const TConstant& value) { param.ApplyDefault(value); }

// ---- expression list

TExpressionList::~TExpressionList() { Clear(); }

void TExpressionList::Clear() {
  // Node by node, so that a long list does not recurse once per node.
  while (FHead) FHead = std::move(FHead->Next);
  // FTail still points at a deleted node here; left so, the next Append would link through it.
  FTail = nullptr;
}

TExpressionList::TNode* TExpressionList::Append(TExpressionPtr expression) {
  // In an empty list FTail is null, which InsertAfter takes as the head.
  return InsertAfter(FTail, std::move(expression));
}

TExpressionList::TNode* TExpressionList::InsertAfter(TNode* node, TExpressionPtr expression) {
  auto created = std::make_unique<TNode>();
  created->Expression = std::move(expression);
  TNode* result = created.get();
  // Refers to the owning pointer that must change, so head and middle share one path. Inserting X
  // after B in A, B, C: X takes C from B's link, then the link takes X, and FTail stays on C.
  std::unique_ptr<TNode>& link = node ? node->Next : FHead;
  created->Next = std::move(link);
  link = std::move(created);
  if (result->Next == nullptr) FTail = result;
  return result;
}

void TExpressionList::RemoveNode(TNode* previous, TNode* node) {
  std::unique_ptr<TNode>& link = previous ? previous->Next : FHead;
  if (link.get() != node) throw EInternalCompilerError("Expression node is not where it was said to be");
  // Done before the node is deleted by the next assignment. Removing the sole node leaves both
  // FHead and FTail null.
  if (FTail == node) FTail = previous;
  link = std::move(node->Next);
}

int32_t TExpressionList::Count() const {
  int32_t count = 0;
  for (TNode* node = FHead.get(); node; node = node->Next.get()) ++count;
  return count;
}

namespace {

TFormulaSection* MarkedSection(const TExpressionList::TNode* node) {
  if (node == nullptr || node->Expression->Kind() != exSection) return nullptr;
  return static_cast<const TSectionExpression&>(*node->Expression).Section;
}

}  // namespace

// Stops at whichever marker comes first. With markers A and C, asking for B with C following gives
// A, B, C, and B lands behind A's statements.
TExpressionList::TNode* TExpressionList::EnsureSection(TFormulaSection* section, TFormulaSection* following) {
  TNode* previous = nullptr;
  for (TNode* node = FHead.get(); node; previous = node, node = node->Next.get()) {
    TFormulaSection* marked = MarkedSection(node);
    if (marked == nullptr) continue;
    if (marked == section) return node;
    if (marked == following && following != nullptr)
      return InsertAfter(previous, std::make_unique<TSectionExpression>(TSourcePosition{}, section));
  }
  return Append(std::make_unique<TSectionExpression>(TSourcePosition{}, section));
}

TExpressionList::TNode* TExpressionList::InsertAtSectionStart(TExpressionPtr expression, bool skipGlobal) {
  TNode* marker = FHead.get();
  while (marker && marker->Expression->Kind() == exDirective) marker = marker->Next.get();
  if (MarkedSection(marker) == nullptr) return InsertAfter(nullptr, std::move(expression));
  // Without a later marker the insertion stays in the global section.
  if (skipGlobal && MarkedSection(marker)->Kind() == TFormulaSection::skGlobal) {
    for (TNode* node = marker->Next.get(); node; node = node->Next.get())
      if (MarkedSection(node)) {
        marker = node;
        break;
      }
  }
  // With settings of orders 1 and 0 placed, a new one of order 0 passes the first and stops at the
  // second, giving 1, new, 0. The next section's marker is no setting, so the scan cannot leave
  // the section.
  const auto* setting = dynamic_cast<const TSettingExpression*>(expression.get());
  TNode* after = marker;
  for (TNode* node = marker->Next.get(); node; node = node->Next.get()) {
    const auto* placed = dynamic_cast<const TSettingExpression*>(node->Expression.get());
    // Settings of a higher order come first; among equals the later one stands first. Everything else
    // comes after the array initialisations and settings already placed.
    const bool passes = setting ? placed != nullptr && placed->Order() > setting->Order()
                                : placed != nullptr || node->Expression->Kind() == exArrayInit;
    if (!passes) break;
    after = node;
  }
  return InsertAfter(after, std::move(expression));
}

}  // namespace zv
