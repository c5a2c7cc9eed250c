#include "compiler/CompOldZ.h"

#include "compiler/CompExpressions.h"
#include "compiler/CompLiterals.h"
#include "compiler/CompParser.h"

namespace zv {

namespace {

using TNode = TExpressionList::TNode;

// The trees below are those the parser makes for the same text, so the checker treats them like any
// statement of the entry.

TExpressionPtr Name(TSourcePosition position, const char* name) {
  return std::make_unique<TVariableExpression>(position, name);
}

TExpressionPtr Element(TSourcePosition position, const char* name, TExpressionPtr index) {
  auto element = std::make_unique<TVariableExpression>(position, name);
  element->Add(std::move(index));
  return element;
}

TExpressionPtr Int(TSourcePosition position, int32_t value) {
  return std::make_unique<TLiteralExpression>(position, std::make_unique<TIntLiteral>(value));
}

TExpressionPtr Symbol(TSourcePosition position, TPredefinedSymbol symbol) {
  return std::make_unique<TPredefinedExpression>(position, CodeOf(symbol));
}

TExpressionPtr Binary(TSourcePosition position, TExpressionPtr left, uint8_t op, TExpressionPtr right) {
  return std::make_unique<TBinaryOperatorExpression>(position, std::move(left), op, std::move(right));
}

TExpressionPtr Declare(TSourcePosition position, TVariableType type, TExpressionPtr declared) {
  return std::make_unique<TDeclarationExpression>(position, "", type, std::move(declared));
}

TFormulaSection* MarkedSection(const TNode* node) {
  if (node == nullptr || node->Expression->Kind() != exSection) return nullptr;
  return static_cast<const TSectionExpression&>(*node->Expression).Section;
}

struct TMarker {
  TNode* Node = nullptr;
  TNode* Previous = nullptr;  // null when the marker is the head
};

TMarker FindMarker(const TExpressionList& list, const TFormulaSection* section) {
  TNode* previous = nullptr;
  for (TNode* node = list.Head(); node; previous = node, node = node->Next.get())
    if (MarkedSection(node) == section) return {node, previous};
  return {};
}

// A marker for the section right before another one, at its position, so that what is reported at the
// new section's start points at text the entry has.
TNode* InsertMarkerBefore(TExpressionList& list, const TMarker& before, TFormulaSection* section) {
  return list.InsertAfter(before.Previous,
                          std::make_unique<TSectionExpression>(before.Node->Expression->Position(), section));
}

// The last node of the marker's section: the one before the next marker, or the list's tail.
TNode* SectionEnd(TNode* marker) {
  TNode* last = marker;
  while (last->Next != nullptr && MarkedSection(last->Next.get()) == nullptr) last = last->Next.get();
  return last;
}

}  // namespace

TOldZHandler::TOldZHandler(TFormulaSection* init, TFormulaSection* loop, TFormulaSection* final)
    : FInit(init), FLoop(loop), FFinal(final) {}

void TOldZHandler::ProcessSection(TExpressionList* list) {
  if (list == nullptr) return;
  // Sections follow the configuration's order INIT, LOOP, FINAL; one the entry left out is made where it
  // would have stood. Without LOOP no iterate after INIT would be recorded; without INIT the counter would
  // never start.
  TMarker loop = FindMarker(*list, FLoop);
  if (loop.Node == nullptr) {
    const TMarker final = FindMarker(*list, FFinal);
    loop.Node = final.Node != nullptr
                    ? InsertMarkerBefore(*list, final, FLoop)
                    : list->Append(std::make_unique<TSectionExpression>(TSourcePosition{}, FLoop));
  }
  TMarker init = FindMarker(*list, FInit);
  if (init.Node == nullptr) init.Node = InsertMarkerBefore(*list, FindMarker(*list, FLoop), FInit);

  // INIT: int ./oldz.temp; complex /oldz.z[1 + #maxiter]; int /oldz.i = 0; /oldz.z[0] = #z
  const TSourcePosition initAt = init.Node->Expression->Position();
  TNode* at = SectionEnd(init.Node);
  at = list->InsertAfter(at, Declare(initAt, tyInt, Name(initAt, OldZTempName)));
  at = list->InsertAfter(
      at, Declare(initAt, tyComplex,
                  Element(initAt, OldZArrayName, Binary(initAt, Int(initAt, 1), boAdd, Symbol(initAt, TPredefinedSymbol::MaxIter)))));
  at = list->InsertAfter(
      at, Binary(initAt, Declare(initAt, tyInt, Name(initAt, OldZCounterName)), boAssign, Int(initAt, 0)));
  list->InsertAfter(at, Binary(initAt, Element(initAt, OldZArrayName, Int(initAt, 0)), boAssign, Symbol(initAt, TPredefinedSymbol::Z)));

  // LOOP: /oldz.i = /oldz.i + 1; /oldz.z[/oldz.i] = #z
  const TSourcePosition loopAt = loop.Node->Expression->Position();
  at = SectionEnd(loop.Node);
  at = list->InsertAfter(at, Binary(loopAt, Name(loopAt, OldZCounterName), boAssign,
                                    Binary(loopAt, Name(loopAt, OldZCounterName), boAdd, Int(loopAt, 1))));
  list->InsertAfter(at, Binary(loopAt, Element(loopAt, OldZArrayName, Name(loopAt, OldZCounterName)), boAssign,
                               Symbol(loopAt, TPredefinedSymbol::Z)));
}

std::unique_ptr<TExpression> TOldZHandler::ProcessExpression(std::unique_ptr<TExpression> expression,
                                                             TFormulaSection* section) {
  auto* call = dynamic_cast<TFunctionExpression*>(expression.get());
  if (call == nullptr) throw EInternalCompilerError("The OLDZ handler was given no function call");
  const TSourcePosition position = call->Position();
  // The iterates are complete only once the loop has ended.
  if (section != FFinal) throw ECompileError(ceInvalidFunction, call->Name, position);
  if (call->Count() != 1 || call->Item(0) == nullptr) throw ECompileError(ceInvalidArguments, "", position);

  TExpressionPtr index = std::move(call->Items().front());
  TExpressionPtr store = Binary(position, Name(position, OldZTempName), boAssign, std::move(index));
  TExpressionPtr inRange =
      Binary(position, Binary(position, Name(position, OldZTempName), boGreaterEqual, Int(position, 0)), boAnd,
             Binary(position, Name(position, OldZTempName), boLessEqual, Symbol(position, TPredefinedSymbol::NumIter)));
  auto choose = std::make_unique<TBuiltInFunctionExpression>(position, TBuiltInCode::Choose);
  choose->Add(std::move(inRange));
  choose->Add(Element(position, OldZArrayName, Name(position, OldZTempName)));
  choose->Add(std::make_unique<TLiteralExpression>(position, std::make_unique<TComplexLiteral>()));
  return Binary(position, std::move(store), boSequence, std::move(choose));
}

}  // namespace zv
