/*
 * Turns the checked expression list of a formula or class into byte code and hands the result to
 * the ICodeGeneratorContext. GenerateAll settles array shapes and the field layout first, because
 * operands are offsets into that layout, and then walks sections and functions through
 * GenerateStatement down to Generate. Generate and the methods under it return a constant when an
 * expression folds, and null when emitted code has left the value on the stack; EmitConstant turns
 * the first case into the second. FTrue and FFalse carry the jump targets of the condition being
 * generated, while FList, FLocalStorage and FChecks describe the code being written.
 */
#include "compiler/CompByteCodeGen.h"

#include <cmath>
#include <numbers>
#include <optional>
#include <sstream>

#include "compiler/CompClasses.h"
#include "compiler/CompFrontEnd.h"
#include "compiler/CompLiterals.h"
#include "compiler/CompObjects.h"
#include "compiler/CompParameters.h"
#include "compiler/CompParser.h"
#include "compiler/CompRunTimeContext.h"
#include "compiler/CompTokenizer.h"

namespace zv {

namespace {

bool IsKeyword(const TExpression& expression, int32_t code) {
  // The cast is valid only for keyword expressions, so the kind has to be tested first.
  return expression.Kind() == exKeyword && static_cast<const TKeywordExpression&>(expression).Code == code;
}

// The keywords that end a block of statements.
bool EndsBlock(const TExpression& expression) {
  // A section counts as an end too, so a block left open stops at the next section instead of
  // running into it.
  if (expression.Kind() == exSection) return true;
  if (expression.Kind() != exKeyword) return false;
  switch (static_cast<const TKeywordExpression&>(expression).Code) {
    case kwElseIf: case kwElse: case kwEndIf: case kwEndWhile: case kwUntil: case kwEndFunc: return true;
    default: return false;
  }
}

// The constant's real and imaginary parts when it is a number of the double or extended kind.
bool NumberParts(const TConstant& constant, long double& re, long double& im) {
  // Integers count as numbers here as well. A bool, a colour, null or any other constant class
  // gives false and leaves re unset, so a caller may read re only after a true result.
  im = 0;
  if (const auto* c = dynamic_cast<const TIntConstant*>(&constant)) re = c->Value();
  else if (const auto* d = dynamic_cast<const TDoubleFloatConstant*>(&constant)) re = d->Value();
  else if (const auto* e = dynamic_cast<const TExtendedFloatConstant*>(&constant)) re = e->Value();
  else if (const auto* dc = dynamic_cast<const TDoubleComplexConstant*>(&constant)) {
    re = dc->Real();
    im = dc->Imag();
  } else if (const auto* ec = dynamic_cast<const TExtendedComplexConstant*>(&constant)) {
    re = ec->Real();
    im = ec->Imag();
  } else {
    return false;
  }
  return true;
}

bool ConstantIs(const TConstant* constant, long double re, long double im = 0) {
  // The comparison is exact and a null constant matches nothing. The shortcuts in
  // GenerateArithmetic rest on this: the integer 2 and the float 2.0 both match a test for 2, but
  // 2 + 1i does not, because im defaults to 0.
  long double a = 0, b = 0;
  return constant != nullptr && NumberParts(*constant, a, b) && a == re && b == im;
}

std::unique_ptr<TConstant> Clone(const TConstant& constant) {
  // Each constant class is tried in turn. One that is not listed gives null, which
  // GenerateBuiltInCall takes as an argument it cannot fold with, so the call is then emitted as
  // code.
  if (const auto* c = dynamic_cast<const TIntConstant*>(&constant)) return std::make_unique<TIntConstant>(c->Value());
  if (const auto* c = dynamic_cast<const TBoolConstant*>(&constant)) return std::make_unique<TBoolConstant>(c->Value() != 0);
  if (const auto* c = dynamic_cast<const TColorConstant*>(&constant)) return std::make_unique<TColorConstant>(c->Value());
  if (const auto* c = dynamic_cast<const TDoubleFloatConstant*>(&constant))
    return std::make_unique<TDoubleFloatConstant>(c->Value());
  if (const auto* c = dynamic_cast<const TExtendedFloatConstant*>(&constant))
    return std::make_unique<TExtendedFloatConstant>(c->Value());
  if (const auto* c = dynamic_cast<const TDoubleComplexConstant*>(&constant))
    return std::make_unique<TDoubleComplexConstant>(c->Real(), c->Imag());
  if (const auto* c = dynamic_cast<const TExtendedComplexConstant*>(&constant))
    return std::make_unique<TExtendedComplexConstant>(c->Real(), c->Imag());
  if (dynamic_cast<const TNullConstant*>(&constant)) return std::make_unique<TNullConstant>();
  return nullptr;
}

// The variable an expression names, with the expression of its object when it is a field of one.
TStorageExpression* StorageOf(TExpression& expression, TExpression*& object) {
  // Reset first, so object is null for a plain variable and also when the expression names no
  // variable. For a.b the result is the storage expression of b and object is the expression a;
  // callers pass both on to EmitVariable.
  object = nullptr;
  if (expression.Kind() == exStorage) return &static_cast<TStorageExpression&>(expression);
  if (expression.Kind() != exBinaryOperator) return nullptr;
  auto& member = static_cast<TBinaryOperatorExpression&>(expression);
  if (member.Operator != boMember || member.Right->Kind() != exStorage) return nullptr;
  object = member.Left.get();
  return &static_cast<TStorageExpression&>(*member.Right);
}

bool IsTrue(const TConstant& constant) {
  // A constant that is no bool counts as false.
  const auto* b = dynamic_cast<const TBoolConstant*>(&constant);
  return b != nullptr && b->Value() != 0;
}

}  // namespace

TByteCodeGenerator::TByteCodeGenerator(ICodeGeneratorContext& context) : FContext(context) {}

TByteCodeGenerator::~TByteCodeGenerator() = default;

// ---- layout

const TByteCodeGenerator::TArrayShape* TByteCodeGenerator::ShapeOf(const TVariableStorage* storage) const {
  // Null stands for a plain variable; callers test the result to tell arrays from the rest.
  const auto found = FShapes.find(storage);
  return found == FShapes.end() ? nullptr : &found->second;
}

void TByteCodeGenerator::CollectShapes() {
  // Array declarations name their dimensions; the checker placed an initialisation with the variable's
  // storage at the same position. Dimensions are constants, so they are known before any layout.
  std::map<std::pair<int32_t, int32_t>, TDeclarationExpression*> declarations;
  // The first pass indexes the variable declarations by line and column, the second looks each
  // initialisation up there. The position is the one link between the two, so a change to either
  // position would lose the array's shape.
  for (TNode* node = FFrontEnd->GetExpressions()->Head(); node; node = node->Next.get())
    if (node->Expression->Kind() == exDeclaration) {
      auto& declaration = static_cast<TDeclarationExpression&>(*node->Expression);
      if (declaration.Declared && declaration.Declared->Kind() == exVariable)
        declarations[{declaration.Declared->Position().Line, declaration.Declared->Position().Column}] = &declaration;
    }
  for (TNode* node = FFrontEnd->GetExpressions()->Head(); node; node = node->Next.get()) {
    if (node->Expression->Kind() != exArrayInit) continue;
    auto& init = static_cast<TArrayInitExpression&>(*node->Expression);
    const auto found = declarations.find({init.Position().Line, init.Position().Column});
    // An initialisation with no declaration at its position records no shape.
    if (found == declarations.end()) continue;
    auto& declared = static_cast<TVariableExpression&>(*found->second->Declared);
    TArrayShape shape;
    for (int32_t i = 0; i < declared.Count(); ++i) {
      TExpression* dimension = declared.Item(i);
      // A null dimension expression is an open one, and it makes the array dynamic.
      if (dimension == nullptr) {
        shape.Dynamic = true;
        continue;
      }
      TConstantPtr value = GeneratePlain(*dimension);
      const auto* number = dynamic_cast<const TIntConstant*>(value.get());
      if (number == nullptr) throw EInternalCompilerError("An array dimension that is no constant");
      // Sizes of zero or less become 1, so a declared 0 is stored as 1. VariableOperand divides by
      // these numbers, and a zero among them would make it divide by zero.
      shape.Dimensions.push_back(std::max(1, number->Value()));
    }
    // One open dimension makes the whole array dynamic, and the sizes already collected are
    // dropped. LayOut then sees a dimension count of 0 together with the dynamic flag.
    if (shape.Dynamic) shape.Dimensions.clear();
    FShapes[init.Storage] = shape;
  }
}

void TByteCodeGenerator::LayOut(const std::vector<TVariableStorage*>& variables, TStorageAllocator& storage,
                                int32_t frameIndex, std::map<const TVariableStorage*, int32_t>& items) {
  // An item's number is the variable's position in the given list, so the order of the list fixes
  // the order in storage. The items map leads back from the variable to that number, from which
  // BaseOperand and FieldOffset later get the offset.
  std::vector<TStorageVariableInfo> infos;
  items.clear();
  for (const TVariableStorage* variable : variables) {
    TStorageVariableInfo info;
    const TArrayShape* shape = ShapeOf(variable);
    info.StorageType = variable->StorageType();
    info.ByReference = (variable->Flags & vfByReference) != 0;
    info.ObjectVariable = variable->Type == tyObject;
    info.Position = variable->Position;
    // For an array the item carries the element's type; the number of elements comes from the
    // dimensions set further down.
    if (shape != nullptr) {
      info.StorageType = variable->Type == tyObject ? tyObject : variable->Type;
      info.DynamicArray = shape->Dynamic;
      info.DimensionCount = static_cast<int32_t>(shape->Dimensions.size());
    }
    items[variable] = static_cast<int32_t>(infos.size());
    infos.push_back(info);
  }
  // Dimensions are set by item number, so Reset has to define the items before the loop that
  // follows. GenerateAll passes -1 as the frame index for fields, GenerateFunction passes the
  // argument count for locals.
  storage.Reset(&infos, frameIndex);
  for (const auto& [variable, item] : items)
    if (const TArrayShape* shape = ShapeOf(variable))
      for (size_t d = 0; d < shape->Dimensions.size(); ++d)
        storage.SetDimension(item, static_cast<int32_t>(d), shape->Dimensions[d]);
}

namespace {

std::vector<TVariableStorage*> OwnVariables(const TVariableList& list) {
  std::vector<TVariableStorage*> variables;
  for (int32_t i = 0; i < list.Count(); ++i) variables.push_back(list.Item(i));
  return variables;
}

}  // namespace

std::vector<TVariableStorage*> TByteCodeGenerator::EntryVariables() {
  // A class's fields follow those of its parent chain, so every ancestor finds its fields at the offsets
  // its own code uses; the item of a field is its global index.
  std::vector<const TVariableList*> chain;
  // The walk climbs from the entry's own list to the root and inserts at the front, so the root's
  // fields come first. With a root of 3 fields and a class adding 2, the root keeps items 0 to 2
  // and the class's own fields become 3 and 4.
  for (const TVariableList* list = FFrontEnd->GetVariables(); list != nullptr; list = list->Parent())
    chain.insert(chain.begin(), list);
  std::vector<TVariableStorage*> variables;
  for (const TVariableList* list : chain)
    for (TVariableStorage* variable : OwnVariables(*list)) variables.push_back(variable);
  return variables;
}

void TByteCodeGenerator::CollectAncestorShapes(const std::vector<TVariableStorage*>& variables) {
  // Inherited fields stand at the front of the list, so the total less the own count tells where
  // they end. With 5 variables of which 2 are own ones, items 0 to 2 are asked from the parent.
  const int32_t own = FFrontEnd->GetVariables()->Count();
  const int32_t inherited = static_cast<int32_t>(variables.size()) - own;
  TClassDeclaration* parent = FFrontEnd->GetBaseClassCompiler();
  if (inherited <= 0 || parent == nullptr) return;
  // The parent's storage holds the whole chain's fields with their dimensions.
  ICodeGeneratorContext* context = FContext.FindClassContext(parent);
  // The result is not needed here: FieldShape records what it finds in FShapes, where LayOut looks
  // for it afterwards.
  for (int32_t i = 0; i < inherited; ++i) FieldShape(variables[static_cast<size_t>(i)], context);
}

const TByteCodeGenerator::TArrayShape* TByteCodeGenerator::FieldShape(const TVariableStorage* storage,
                                                                      ICodeLinkContext* context) {
  // A known shape is returned at once. Otherwise the variable's Index serves as the item number in
  // the class's field storage, which is the same numbering that EntryVariables gives when that
  // class is laid out.
  if (const TArrayShape* known = ShapeOf(storage)) return known;
  TStorageAllocator* fields = context != nullptr ? context->GetFieldStorage() : nullptr;
  const int32_t item = storage->Index;
  // Without a context, without storage or with an index outside it the field has no shape, which
  // callers treat as a plain variable.
  if (fields == nullptr || item < 0 || item >= fields->Count()) return nullptr;
  TArrayShape shape;
  if (fields->Kind(item) == TStorageAllocator::ikDynamicArray) {
    shape.Dynamic = true;
  } else {
    const int32_t count = fields->DimensionCount(item);
    // An item that is not dynamic and has no dimensions is a plain field, so nothing is recorded
    // for it.
    if (count == 0) return nullptr;
    for (int32_t d = 0; d < count; ++d) shape.Dimensions.push_back(fields->GetDimension(item, d));
  }
  return &(FShapes[storage] = shape);
}

// ---- whole entries

void TByteCodeGenerator::GenerateAll() {
  FFrontEnd = FContext.GetFrontEnd();
  if (FFrontEnd == nullptr) return;
  // What an earlier run left behind has to go first: the shapes are keyed by variable pointers and
  // the class contexts by class index, and both belong to one front end.
  FChecks = false;
  FStorageExceeded = false;
  // The evaluator has to exist before CollectShapes, because dimensions go through GeneratePlain
  // and folding uses it.
  FEvaluator = std::make_unique<TConstantEvaluator>(FContext.GetFloatConfiguration());
  FShapes.clear();
  FClassContexts.clear();
  CollectShapes();
  // The order is fixed from here on. Own and inherited shapes must both be in FShapes before
  // LayOut reads them, and the layout must stand before a statement takes an offset from it.
  const std::vector<TVariableStorage*> variables = EntryVariables();
  CollectAncestorShapes(variables);
  LayOut(variables, *FContext.GetFieldStorage(), -1, FGlobalItems);
  TByteCodeList list;
  // FList points at a local list, which is why it goes back to null before the return. Sections
  // use this list one after another, while GenerateFunction puts its own in place for the time it
  // runs.
  FList = &list;
  TNode* node = FFrontEnd->GetExpressions()->Head();
  // Statements ahead of the first section: settings, directives, functions.
  while (node != nullptr) {
    TExpression& expression = *node->Expression;
    if (expression.Kind() == exSection) {
      auto& section = static_cast<TSectionExpression&>(expression);
      // The call returns the node of the next section, or null at the end, so the loop must not
      // step on by itself.
      node = GenerateSection(node->Next.get(), section.Section->Name(), section.Section->Kind());
      continue;
    }
    if (expression.Kind() == exDirective) {
      const auto& directive = static_cast<TDirectiveExpression&>(expression);
      // The latest DEBUG directive decides: operation 0 turns the checks on, any other turns them
      // off. The flag is not reset between functions or sections, so it holds for the code that
      // follows until the next such directive is handled.
      if (SameName(directive.Name, "DEBUG")) FChecks = directive.Operation == 0;
    } else if (expression.Kind() == exSetting) {
      ApplySetting(static_cast<TSettingExpression&>(expression));
    } else if (expression.Kind() == exFunctionDecl) {
      // The returned node already lies behind the function's end.
      node = GenerateFunction(node);
      continue;
    }
    // Other expressions ahead of the first section produce no code.
    node = node->Next.get();
  }
  FList = nullptr;
  FEvaluator.reset();
}

void TByteCodeGenerator::ApplySetting(TSettingExpression& setting) {
  // A setting must be known at compile time, so a value that becomes code instead of a constant is
  // an internal error. Without a setting context the value is still worked out, but it goes
  // nowhere.
  TConstantPtr value = GeneratePlain(*setting.Value);
  if (value == nullptr) throw EInternalCompilerError("A setting that does not fold");
  if (ISettingExpressionContext* context = FContext.GetSettingContext()) setting.Apply(*context, *value);
}

void TByteCodeGenerator::ReportStorageExceeded(const EStorageExceeded& error) {
  // GenerateSection reads this flag and from then on neither generates code nor applies settings.
  // The error is placed at the position the exception carries.
  FStorageExceeded = true;
  ErrorManager().AddRunTimeError(ErrorManager().CurrentSource(), reStorageExceeded, error.Position(),
                                 FFrontEnd->GetFileName());
}

TByteCodeGenerator::TNode* TByteCodeGenerator::GenerateSection(TNode* node, const std::string& name, uint8_t kind) {
  // The list still holds the code of the section before, which must not end up in this one. The
  // node passed in is the first one after the section's heading; the one returned is the next
  // heading or null.
  FList->Clear();
  const auto skipToSection = [](TNode* n) {
    while (n != nullptr && n->Expression->Kind() != exSection) n = n->Next.get();
    return n;
  };
  // This path returns without calling CompileSection, so no code is handed over for such a
  // section. After a storage overflow the loop merely moves on to the next heading.
  if (kind == TFormulaSection::skSettings || kind == TFormulaSection::skDefault || FStorageExceeded) {
    // Settings sections hold no code; their setting expressions still apply.
    for (; node != nullptr && node->Expression->Kind() != exSection; node = node->Next.get())
      if (node->Expression->Kind() == exSetting && !FStorageExceeded)
        ApplySetting(static_cast<TSettingExpression&>(*node->Expression));
    return node;
  }
  try {
    if (kind == TFormulaSection::skCondition) {
      for (; node != nullptr && node->Expression->Kind() != exSection; node = node->Next.get()) {
        TExpression& expression = *node->Expression;
        if (expression.Kind() == exSetting) {
          ApplySetting(static_cast<TSettingExpression&>(expression));
          continue;
        }
        if (expression.Kind() == exDirective || expression.Kind() == exArrayInit) continue;
        FList->EmitPosition(expression.Position());
        // Unlike in GenerateIf, a condition that folds is still pushed and tested, so each
        // condition of the section has its own branch for the slot to patch.
        EmitConstant(Generate(expression));
        // A false bailout leaves the iteration loop: the formula slot patches this branch's target.
        const int64_t leave = FList->NewLabel();
        // True falls through to the next condition. False goes to a label right behind the branch,
        // so until its target is patched the branch has no effect either way.
        FList->EmitBranch(blFallThrough, leave);
        FList->EmitLabel(leave);
      }
    } else {
      // GenerateStatements stops at any keyword that ends a block. Where no block is open, the
      // loop below steps over that keyword and carries on until the next heading.
      node = GenerateStatements(node);
      while (node != nullptr && node->Expression->Kind() != exSection) node = GenerateStatements(node->Next.get());
    }
    // The size itself is dropped. Calls may have added temporaries to the field storage while the
    // statements were generated, and an EStorageExceeded thrown at this point is still caught
    // below.
    FContext.GetFieldStorage()->StorageSize();
  } catch (const EStorageExceeded& error) {
    ReportStorageExceeded(error);
    // Half-finished code must not be compiled, so the section goes on as an empty one. The node
    // still points into this section, and moving it to the next heading lets GenerateAll continue
    // from there.
    FList->Clear();
    node = skipToSection(node);
  }
  FContext.CompileSection(name, *FList);
  return node;
}

TByteCodeGenerator::TNode* TByteCodeGenerator::GenerateFunction(TNode* node) {
  // The node holds the declaration and the body is the run of nodes after it, up to the keyword
  // that ends the function. The result is the node behind that keyword, or null.
  auto& declaration = static_cast<TFunctionDeclExpression&>(*node->Expression);
  TFunctionDeclaration* function = declaration.Function;
  TByteCodeList list;
  TStorageAllocator locals(&FContext.GetFloatConfiguration());
  // A function can stand among other statements, so the list, storage, function and local items of
  // the surrounding code are saved here and put back after the body.
  TByteCodeList* const savedList = FList;
  TStorageAllocator* const savedStorage = FLocalStorage;
  TFunctionDeclaration* const savedFunction = FFunction;
  const auto savedItems = FLocalItems;
  FList = &list;
  FLocalStorage = &locals;
  FFunction = function;
  // Kept outside the try block so that it has a valid value when LayOut throws: it is then still
  // the first node of the body, from which the search for the function's end can start.
  TNode* next = node->Next.get();
  bool exceeded = false;
  try {
    // Locals are laid out before the body is generated, since BaseOperand looks variables up in
    // FLocalItems and asks FLocalStorage for their offsets.
    LayOut(OwnVariables(function->Locals), locals, function->ArgumentCount, FLocalItems);
    locals.StorageSize();
    next = GenerateStatements(next);
  } catch (const EStorageExceeded& error) {
    ReportStorageExceeded(error);
    exceeded = true;
  }
  while (next != nullptr && !IsKeyword(*next->Expression, kwEndFunc)) next = next->Next.get();
  // After an overflow the function is not compiled. Its nodes are still skipped, so the caller
  // continues at the right place.
  if (!exceeded) FContext.CompileFunction(function->Index, list, locals);
  FList = savedList;
  FLocalStorage = savedStorage;
  FFunction = savedFunction;
  FLocalItems = savedItems;
  return next != nullptr ? next->Next.get() : nullptr;
}

TByteCodeGenerator::TNode* TByteCodeGenerator::GenerateStatements(TNode* node) {
  while (node != nullptr && !EndsBlock(*node->Expression)) node = GenerateStatement(node);
  // The node that ended the block is returned without being consumed. The caller has to look at
  // it, as ELSE, ENDIF and UNTIL ask for different treatment.
  return node;
}

TByteCodeGenerator::TNode* TByteCodeGenerator::SkipBlock(TNode* node) {
  // To the ELSEIF, ELSE or ENDIF of this level, nested constructs counted.
  int32_t depth = 0;
  // Nothing is generated for the nodes passed over. For an inner IF the depth rises to 1, so its
  // ELSE is ignored; its ENDIF brings the depth back to 0, and the next ELSE or ENDIF belongs to
  // the block being skipped.
  for (; node != nullptr; node = node->Next.get()) {
    const TExpression& expression = *node->Expression;
    if (expression.Kind() == exSection) return node;
    if (expression.Kind() != exKeyword) continue;
    const int32_t code = static_cast<const TKeywordExpression&>(expression).Code;
    if (code == kwIf || code == kwWhile || code == kwRepeat) ++depth;
    else if (code == kwEndWhile || code == kwUntil) --depth;
    else if (code == kwEndIf) {
      // At depth 0 this ENDIF closes the level being skipped, so it is returned and not counted.
      if (depth == 0) return node;
      --depth;
    } else if ((code == kwElse || code == kwElseIf) && depth == 0) {
      return node;
    }
  }
  return node;
}

TByteCodeGenerator::TBlockLevel::TBlockLevel(TByteCodeGenerator& generator, const TExpression& keyword)
    : FGenerator(generator) {
  // Nested blocks recurse through GenerateStatements and GenerateStatement, so block nesting is
  // also call depth of the generator. The limit is tested before the count goes up.
  if (FGenerator.FBlockNesting >= MaxBlockNesting) BlocksNestedTooDeeply(keyword.Position());
  ++FGenerator.FBlockNesting;
}

TByteCodeGenerator::TNode* TByteCodeGenerator::GenerateIf(TNode* node) {
  // node holds IF; returns the node after the matching ENDIF. Each ELSEIF is another IF in the ELSE part
  // of the one before, so the chain's end labels all fall where its ENDIF is; the chain is walked in a
  // loop, however long it is.
  const TBlockLevel level(*this, *node->Expression);
  std::vector<int64_t> ends;
  TNode* after = nullptr;
  // Used once a condition is known to be true: the ELSEIF and ELSE parts that remain can then not
  // run, so they are skipped without code, and the result is the node after ENDIF.
  const auto skipToEndIf = [&](TNode* at) -> TNode* {
    while (at != nullptr && at->Expression->Kind() == exKeyword &&
           static_cast<const TKeywordExpression&>(*at->Expression).Code != kwEndIf) {
      at = SkipBlock(at->Next.get());
    }
    return at != nullptr ? at->Next.get() : nullptr;
  };
  while (true) {
    // node: IF or ELSEIF.
    auto& keyword = static_cast<TKeywordExpression&>(*node->Expression);
    FList->EmitPosition(keyword.Position());
    const int64_t whenTrue = FList->NewLabel();
    const int64_t whenFalse = FList->NewLabel();
    // A null result means that the bool is on the stack and still needs a branch. Parts joined by
    // AND or OR may already have jumped to the two labels, so these have to be placed around the
    // block as below.
    TConstantPtr condition = GenerateCondition(*keyword.Expression, whenTrue, whenFalse);
    TNode* next = node->Next.get();
    TNode* at = nullptr;  // ELSEIF, ELSE or ENDIF after the THEN block
    if (condition != nullptr) {
      // A true condition needs neither test nor jump: the block's code stands alone and the rest
      // of the chain is dropped.
      if (IsTrue(*condition)) {
        after = skipToEndIf(GenerateStatements(next));
        break;
      }
      // A false condition leaves no code for its block. The search goes on with the ELSEIF or
      // ELSE, as if the chain began there.
      at = SkipBlock(next);
    } else {
      // A plain IF becomes: condition, branch to L2 when false, L1, block, jump to L3, L2, L3. L1
      // is for short cuts that find the condition true early, and the jump keeps a finished block
      // out of the ELSE part.
      FList->EmitBranch(blFallThrough, whenFalse);
      FList->EmitLabel(whenTrue);
      at = GenerateStatements(next);
      ends.push_back(FList->NewLabel());
      FList->EmitJump(ends.back());
      FList->EmitLabel(whenFalse);
    }
    if (at == nullptr || at->Expression->Kind() != exKeyword) {
      after = at;
      break;
    }
    const int32_t code = static_cast<const TKeywordExpression&>(*at->Expression).Code;
    if (code == kwElseIf) {
      // The loop starts over with this ELSEIF as the IF. Its test comes right after the whenFalse
      // label just placed, so it runs when the conditions before it were false.
      node = at;
      continue;
    }
    if (code == kwElse) {
      // The ELSE block needs no jump at its end, because the end labels are placed directly behind
      // it.
      TNode* end = GenerateStatements(at->Next.get());
      after = end != nullptr ? end->Next.get() : nullptr;
    } else {
      after = at->Next.get();
    }
    break;
  }
  // The last IF in the chain is the innermost, so its end label is placed first. No code comes
  // between the labels, and every jump in ends arrives at the same instruction.
  for (auto end = ends.rbegin(); end != ends.rend(); ++end) FList->EmitLabel(*end);
  return after;
}

TByteCodeGenerator::TNode* TByteCodeGenerator::GenerateStatement(TNode* node) {
  // Generates one statement, which for IF, WHILE, REPEAT and functions takes in the whole
  // construct, and returns the node that follows it.
  TExpression& expression = *node->Expression;
  switch (expression.Kind()) {
    case exDirective: {
      const auto& directive = static_cast<TDirectiveExpression&>(expression);
      if (SameName(directive.Name, "DEBUG")) FChecks = directive.Operation == 0;
      return node->Next.get();
    }
    // Settings are applied while code is being generated, so one inside a block takes effect when
    // the generator reaches it, whether or not the block runs.
    case exSetting: ApplySetting(static_cast<TSettingExpression&>(expression)); return node->Next.get();
    case exFunctionDecl: return GenerateFunction(node);
    case exDeclaration: return node->Next.get();
    case exArrayInit: {
      // Static arrays are sized at layout; dynamic ones start empty with their storage.
      return node->Next.get();
    }
    case exKeyword: {
      auto& keyword = static_cast<TKeywordExpression&>(expression);
      switch (keyword.Code) {
        case kwIf: return GenerateIf(node);
        case kwWhile: {
          const TBlockLevel level(*this, keyword);
          FList->EmitPosition(keyword.Position());
          // The test stands behind the body, so a pass costs one conditional branch. The layout
          // is: jump to test, body, statements, stop check, test, condition, branch back to body,
          // exit. The first jump makes sure the condition is tested before the first pass.
          const int64_t test = FList->NewLabel();
          const int64_t body = FList->NewLabel();
          const int64_t exit = FList->NewLabel();
          FList->EmitJump(test);
          FList->EmitLabel(body);
          TNode* end = GenerateStatements(node->Next.get());
          // Every pass checks the stop flag, so a stopped calculation leaves any loop.
          FList->EmitLoad(tyBool, {ctx::Stop, opContext, 0});
          // A set flag leaves the loop, and otherwise control falls into the test. The check comes
          // before the test, so a stopped calculation does not work out the condition again.
          FList->EmitBranch(exit, blFallThrough);
          FList->EmitLabel(test);
          TConstantPtr condition = GenerateCondition(*keyword.Expression, body, exit);
          if (condition != nullptr) {
            // A constant true condition becomes a plain jump back, which leaves the stop flag, a
            // return or the like to end the loop. A constant false one emits nothing, so the first
            // jump lands at the test label and falls through to the exit.
            if (IsTrue(*condition)) FList->EmitJump(body);
          } else {
            FList->EmitBranch(body, blFallThrough);
          }
          FList->EmitLabel(exit);
          return end != nullptr ? end->Next.get() : nullptr;
        }
        case kwRepeat: {
          const TBlockLevel level(*this, keyword);
          FList->EmitPosition(keyword.Position());
          const int64_t body = FList->NewLabel();
          const int64_t exit = FList->NewLabel();
          // The body comes first and so runs at least once; no jump to a test is needed as it is
          // in WHILE.
          FList->EmitLabel(body);
          TNode* until = GenerateStatements(node->Next.get());
          FList->EmitLoad(tyBool, {ctx::Stop, opContext, 0});
          FList->EmitBranch(exit, blFallThrough);
          if (until != nullptr && IsKeyword(*until->Expression, kwUntil)) {
            auto& test = static_cast<TKeywordExpression&>(*until->Expression);
            FList->EmitPosition(test.Position());
            // UNTIL leaves when its condition is true, so the targets are the reverse of those in
            // WHILE: true goes to the exit and false back to the body.
            TConstantPtr condition = GenerateCondition(*test.Expression, exit, body);
            if (condition != nullptr) {
              // Only a constant false condition needs the jump back. A constant true one falls out
              // of the loop after a single pass.
              if (!IsTrue(*condition)) FList->EmitJump(body);
            } else {
              FList->EmitBranch(blFallThrough, body);
            }
          }
          FList->EmitLabel(exit);
          return until != nullptr ? until->Next.get() : nullptr;
        }
        case cwReturn:
          FList->EmitPosition(keyword.Position());
          // The result stays on the stack while the jump goes to blExit, a reserved target that is
          // not made by NewLabel.
          if (keyword.Expression) EmitConstant(Generate(*keyword.Expression));
          FList->EmitJump(blExit);
          return node->Next.get();
        default: break;
      }
      break;
    }
    default: break;
  }
  // What is left is an expression run for its effect, so its value is not kept. The position goes
  // ahead of the code it belongs to.
  FList->EmitPosition(expression.Position());
  GenerateExpression(expression, false);
  return node->Next.get();
}

// ---- expressions

void TByteCodeGenerator::EmitConstant(TConstantPtr constant) {
  // Null means that the value is on the stack already. This lets callers wrap a Generate call in
  // EmitConstant and have the value on the stack in either case.
  if (constant == nullptr) return;
  // Ints, bools and null have push instructions of their own; the remaining types are loaded from
  // the constant pool.
  switch (constant->Type()) {
    case tyInt: FList->EmitPushInt(static_cast<const TIntConstant&>(*constant).Value()); return;
    case tyBool: FList->EmitPushBool(static_cast<const TBoolConstant&>(*constant).Value() != 0); return;
    case tyObject: FList->EmitPushNull(); return;
    default: {
      // Pool constants stay where they are while code refers to them; the operand holds the address.
      const void* address = FContext.GetConstantAllocator()->Allocate(*constant);
      TByteCodeInstruction& load = FList->Append(bcLoad);
      load.Small = constant->Type();
      // The address takes the whole 64-bit First field, and opConstant in Second marks it as an
      // address and not an offset.
      load.First = static_cast<int64_t>(reinterpret_cast<intptr_t>(address));
      load.Second = opConstant;
      return;
    }
  }
}

TByteCodeGenerator::TConstantPtr TByteCodeGenerator::FoldBinary(uint8_t op, const TConstant& left, TVariableType type,
                                                               const TConstant& right) {
  return FEvaluator->FoldBinary(op, left, type, right);
}

TByteCodeGenerator::TConstantPtr TByteCodeGenerator::GenerateCondition(TExpression& expression, int64_t whenTrue,
                                                                      int64_t whenFalse) {
  // The targets are set for this one expression and restored afterwards, so conditions can nest. A
  // returned constant has pushed nothing. After a null result the bool is on the stack, and the
  // caller must emit the branch for it.
  const int64_t savedTrue = FTrue, savedFalse = FFalse;
  FTrue = whenTrue;
  FFalse = whenFalse;
  TConstantPtr result = Generate(expression);
  FTrue = savedTrue;
  FFalse = savedFalse;
  return result;
}

TByteCodeGenerator::TConstantPtr TByteCodeGenerator::GeneratePlain(TExpression& expression) {
  // The value -1 says there is no jump target, so the result has to arrive on the stack.
  // GenerateLogical then makes a label of its own for the short cut.
  return GenerateCondition(expression, -1, -1);
}

void TByteCodeGenerator::GenerateExpression(TExpression& expression, bool used) {
  if (expression.Kind() == exBinaryOperator &&
      static_cast<TBinaryOperatorExpression&>(expression).Operator == boAssign) {
    // Assignments are handled apart so that an unused one can store without keeping a copy;
    // otherwise it would need a drop after it.
    TConstantPtr value = GenerateAssignment(static_cast<TBinaryOperatorExpression&>(expression), used);
    if (used) EmitConstant(std::move(value));
    return;
  }
  TConstantPtr value = GeneratePlain(expression);
  if (value != nullptr) {
    if (used) EmitConstant(std::move(value));
    return;
  }
  // An unused value has to leave the stack, or each run of the statement would let it grow.
  // Expressions of type tyUnknown are taken to leave nothing there.
  if (!used && expression.GetReturnType() != tyUnknown) FList->EmitDrop();
}

TByteCodeGenerator::TConstantPtr TByteCodeGenerator::Generate(TExpression& expression) {
  // The contract for each kind below: return a constant and push nothing for it, or return null
  // with the value pushed. FTrue and FFalse are passed on only where an operand decides the whole
  // result.
  const TFloatConfiguration& configuration = FContext.GetFloatConfiguration();
  switch (expression.Kind()) {
    case exLiteral: {
      const auto& literal = static_cast<TLiteralExpression&>(expression);
      TConstantPtr constant = literal.Literal().CreateConstant(configuration);
      const TVariableType type = expression.GetReturnType();
      long double re = 0, im = 0;
      // A literal can have been given a wider type than its text suggests. The integer 2 in a
      // complex expression becomes 2 + 0i here, so that the code after it finds a value of the
      // type it expects.
      if (constant->Type() != type && NumberParts(*constant, re, im) && im == 0 &&
          (type == tyFloat || type == tyComplex))
        constant = NewConstant(type, configuration, static_cast<double>(re));
      return constant;
    }
    case exStorage: {
      auto& storage = static_cast<TStorageExpression&>(expression);
      EmitVariable(storage, vmLoad);
      return nullptr;
    }
    case exPredefined: return GeneratePredefined(static_cast<TPredefinedExpression&>(expression));
    case exParameter: return GenerateParameter(static_cast<TParameterExpression&>(expression));
    case exUnaryOperator: return GenerateUnary(static_cast<TUnaryOperatorExpression&>(expression));
    case exBinaryOperator: return GenerateBinary(static_cast<TBinaryOperatorExpression&>(expression));
    case exBuiltInFunction: return GenerateBuiltIn(static_cast<TBuiltInFunctionExpression&>(expression));
    case exFunctionCall: GenerateOwnCall(static_cast<TFunctionCallExpression&>(expression)); return nullptr;
    case exNew: GenerateNew(static_cast<TNewExpression&>(expression)); return nullptr;
    case exCast: {
      auto& cast = static_cast<TCastExpression&>(expression);
      const int32_t start = FList->InsertPoint();
      TConstantPtr operand = GeneratePlain(*cast.Operand);
      // Only null is a constant object, and every cast of null is null.
      if (operand != nullptr) return operand;
      // The cast expects the class pointer below the object, but whether there is an object to
      // test is known only once the operand has been generated. The pointer is therefore inserted
      // at the position noted before the operand's code.
      FList->SetInsertPoint(start);
      FList->EmitPushPointer(static_cast<const IClassId*>(&cast.Declaration->Id()));
      FList->ResetInsertPoint();
      FList->EmitCallBuiltIn(TBuiltInCode::CheckedCast);
      return nullptr;
    }
    case exIsClass: return GenerateClassTest(static_cast<TIsClassExpression&>(expression));
    case exUserFunction: return GenerateFunctionParameterCall(static_cast<TUserFunctionExpression&>(expression));
    case exString: {
      // Texts live in the constant pool, within reach of the code and as long as it.
      FList->EmitPushString(FContext.GetConstantAllocator()->AllocateText(static_cast<TStringExpression&>(expression).Text));
      return nullptr;
    }
    case exKeyword:
      if (static_cast<TKeywordExpression&>(expression).Code == cwThis) {
        // A keyword that yields a value: it pushes the current object. Other keywords break out of
        // the switch and end in the exception below.
        FList->EmitPushThis();
        return nullptr;
      }
      break;
    default: break;
  }
  throw EInternalCompilerError("The byte-code generator does not generate this expression kind yet: " +
                               std::to_string(expression.Kind()));
}

TByteCodeGenerator::TConstantPtr TByteCodeGenerator::GenerateBinary(TBinaryOperatorExpression& binary) {
  switch (binary.Operator) {
    // An assignment inside an expression keeps its value on the stack for the code around it.
    case boAssign: return GenerateAssignment(binary, true);
    case boAnd:
    case boOr: return GenerateLogical(binary);
    case boSequence: {
      // The left side runs for its effect and its value is dropped. The right side alone gives the
      // result, which may still be a constant for the caller to fold with.
      GenerateExpression(*binary.Left, false);
      return GeneratePlain(*binary.Right);
    }
    case boMember: return GenerateMember(binary);
    default: return GenerateArithmetic(binary);
  }
}

TByteCodeGenerator::TConstantPtr TByteCodeGenerator::GenerateArithmetic(TBinaryOperatorExpression& binary) {
  const TFloatConfiguration& configuration = FContext.GetFloatConfiguration();
  const uint8_t op = binary.Operator;
  const TVariableType type = binary.GetReturnType();
  // Remembers where the operands' code begins, since shortcuts below insert in front of it or cut
  // it off again.
  const int32_t start = FList->InsertPoint();
  // The right operand is generated first, so at run time it lies below the left one on the stack.
  // Its side effects therefore also come first.
  TConstantPtr right = GeneratePlain(*binary.Right);
  TConstantPtr left = GeneratePlain(*binary.Left);
  if (left != nullptr && right != nullptr) {
    // A literal exponent reduces to its function before folding, as it does for a variable base, so
    // (-2)^3 is the cube -8 either way.
    if (op == boPower) {
      std::optional<TBuiltInCode> function;
      if (ConstantIs(right.get(), -1)) function = TBuiltInCode::Recip;
      else if (ConstantIs(right.get(), 2)) function = TBuiltInCode::Sqr;
      else if (ConstantIs(right.get(), 3)) function = TBuiltInCode::Cube;
      else if (ConstantIs(right.get(), 4)) function = TBuiltInCode::FourthPower;
      else if (ConstantIs(right.get(), 1) && left->Type() == type) return left;
      if (function)
        if (TConstantPtr folded = FEvaluator->FoldCall(*function, {left.get()}, type)) return folded;
    }
    // When the evaluator gives null the two constants are pushed further down and the operator
    // runs at run time.
    if (TConstantPtr folded = FoldBinary(op, *left, type, *right)) return folded;
  }
  // A constant right operand is known only after the left one's code has been written, yet it must
  // lie below it. It is inserted at the start of that code. Branches name labels by number and
  // labels are instructions themselves, so the shift does not upset them.
  const auto insertRight = [&](TConstantPtr constant) {
    FList->SetInsertPoint(start);
    EmitConstant(std::move(constant));
    FList->ResetInsertPoint();
  };
  if ((left == nullptr) != (right == nullptr) && type != tyColor) {
    const TConstant* k = left != nullptr ? left.get() : right.get();
    const TExpression& variable = left != nullptr ? *binary.Right : *binary.Left;
    // The operator would have widened a float operand to complex. Where a shortcut replaces the
    // operator, as in x * (1 + 0i) with a float x, that widening has to be emitted by convert.
    const bool toComplex = variable.GetReturnType() == tyFloat && type == tyComplex;
    const auto zero = [&] {
      // The other operand's code goes, calls with side effects in it included.
      FList->Truncate(start);
      FList->ResetInsertPoint();
      return NewConstant(type, configuration, 0);
    };
    const auto convert = [&] {
      if (toComplex) FList->EmitCallBuiltIn(TBuiltInCode::ToComplex);
    };
    if (op == boMultiply) {
      if (ConstantIs(k, 0)) return zero();
      // The operand's code is already on the stack and is the result, apart from the widening.
      if (ConstantIs(k, 1)) { convert(); return nullptr; }
      if (ConstantIs(k, -1)) { convert(); FList->EmitUnaryOp(uoNegate); return nullptr; }
      if (ConstantIs(k, 0, 1)) { FList->EmitCallBuiltIn(TBuiltInCode::TimesI); return nullptr; }
      if (ConstantIs(k, 0, -1)) { FList->EmitCallBuiltIn(TBuiltInCode::TimesMinusI); return nullptr; }
      if (ConstantIs(k, 2)) { convert(); FList->EmitCallBuiltIn(TBuiltInCode::Times2); return nullptr; }
    } else if (op == boDivide && left != nullptr) {
      // As with 0 * x, the result is the constant 0 whatever x turns out to be at run time,
      // because the code for x has been removed.
      if (ConstantIs(k, 0)) return zero();
      // A quotient 1 / x becomes a reciprocal, and -1 / x a reciprocal with its sign changed, so
      // no constant has to be loaded.
      if (ConstantIs(k, 1)) { convert(); FList->EmitCallBuiltIn(TBuiltInCode::Recip); return nullptr; }
      if (ConstantIs(k, -1)) {
        convert();
        FList->EmitCallBuiltIn(TBuiltInCode::Recip);
        FList->EmitUnaryOp(uoNegate);
        return nullptr;
      }
    } else if (op == boDivide && right != nullptr) {
      // Division by a constant becomes multiplication by its inverse: x / 4 turns into x * 0.25.
      // An inverse such as 1/3 is rounded first, so the last digit can differ from a true
      // division. If the inverse does not fold, the plain division at the end is used.
      const TConstantPtr one = NewConstant(right->Type(), configuration, 1);
      if (TConstantPtr inverse = FoldBinary(boDivide, *one, right->Type(), *right)) {
        insertRight(std::move(inverse));
        FList->EmitBinaryOp(boMultiply);
        return nullptr;
      }
    } else if (op == boPower && right != nullptr) {
      // A power of 0 is the constant 1 for every base, and the base's code is removed together
      // with its effects.
      if (ConstantIs(k, 0)) {
        FList->Truncate(start);
        FList->ResetInsertPoint();
        return NewConstant(type, configuration, 1);
      }
      if (ConstantIs(k, 1)) return nullptr;
      if (ConstantIs(k, -1)) { FList->EmitCallBuiltIn(TBuiltInCode::Recip); return nullptr; }
      // Small exponents use their own functions, the same ones as the constant case above, so x^3
      // is a cube whether or not x is known at compile time.
      if (ConstantIs(k, 2)) { FList->EmitCallBuiltIn(TBuiltInCode::Sqr); return nullptr; }
      if (ConstantIs(k, 3)) { FList->EmitCallBuiltIn(TBuiltInCode::Cube); return nullptr; }
      if (ConstantIs(k, 4)) { FList->EmitCallBuiltIn(TBuiltInCode::FourthPower); return nullptr; }
    }
  }
  // No shortcut applied. A constant right operand goes in front of the left one's code and a
  // constant left operand on top, which restores the order that the operator expects.
  if (right != nullptr) insertRight(std::move(right));
  if (left != nullptr) EmitConstant(std::move(left));
  FList->EmitBinaryOp(op);
  return nullptr;
}

TByteCodeGenerator::TConstantPtr TByteCodeGenerator::GenerateLogical(TBinaryOperatorExpression& binary) {
  const bool isAnd = binary.Operator == boAnd;
  const int64_t savedTrue = FTrue, savedFalse = FFalse;
  int64_t whenTrue = FTrue, whenFalse = FFalse;
  // Stays -1 when the surrounding condition supplies the target of the short cut. Otherwise it
  // holds the label made here, whose constant has to be pushed at the end.
  int64_t made = -1;
  // The value is needed on the stack: a label of our own takes the short cut's constant.
  if (isAnd && whenFalse == -1) made = whenFalse = FList->NewLabel();
  if (!isAnd && whenTrue == -1) made = whenTrue = FList->NewLabel();
  // The left operand continues at L when it does not decide the result.
  const int64_t next = FList->NewLabel();
  // Nested operands jump straight to where the result is decided. In (a || b) && c a true a goes
  // to next, where c is tested, and a false b goes to whenFalse.
  FTrue = isAnd ? next : whenTrue;
  FFalse = isAnd ? whenFalse : next;
  TConstantPtr left = Generate(*binary.Left);
  FTrue = savedTrue;
  FFalse = savedFalse;
  if (left != nullptr) {
    // A constant left side that decides the result is the result: false for AND, true for OR. If
    // it does not decide, as in true && b, the right side takes over with the caller's own
    // targets.
    if (IsTrue(*left) != isAnd) return left;
    return Generate(*binary.Right);
  }
  // The left value is on the stack now. For AND a false one leaves through whenFalse, for OR a
  // true one through whenTrue, and otherwise the right side follows.
  if (isAnd) FList->EmitBranch(blFallThrough, whenFalse);
  else FList->EmitBranch(whenTrue, blFallThrough);
  FList->EmitLabel(next);
  FTrue = whenTrue;
  FFalse = whenFalse;
  // The result of the right side is the result of the whole, and it stays on the stack for the
  // caller's branch. A constant is pushed for the same reason.
  EmitConstant(Generate(*binary.Right));
  FTrue = savedTrue;
  FFalse = savedFalse;
  if (made != -1) {
    // For a && b used as a value the code is: a, branch to L1 when false, L2, b, jump to L3, L1,
    // push false, L3. Both paths reach L3 with exactly one bool on the stack.
    const int64_t done = FList->NewLabel();
    FList->EmitJump(done);
    FList->EmitLabel(made);
    FList->EmitPushBool(!isAnd);
    FList->EmitLabel(done);
  }
  return nullptr;
}

TByteCodeGenerator::TConstantPtr TByteCodeGenerator::GenerateUnary(TUnaryOperatorExpression& unary) {
  // A plus sign changes nothing, so the operand keeps the current jump targets.
  if (unary.Operator == uoPlus) return Generate(*unary.Operand);
  TConstantPtr operand;
  if (unary.Operator == uoNot) {
    // The targets change places: an operand that jumps out as true makes the negation false. A
    // value that does not jump stays on the stack and is inverted by the operator below.
    operand = GenerateCondition(*unary.Operand, FFalse, FTrue);
  } else {
    operand = GeneratePlain(*unary.Operand);
  }
  if (operand != nullptr) {
    if (TConstantPtr folded = FEvaluator->FoldUnary(unary.Operator, *operand, unary.GetReturnType())) return folded;
    EmitConstant(std::move(operand));
  }
  FList->EmitUnaryOp(unary.Operator);
  return nullptr;
}

TByteCodeGenerator::TConstantPtr TByteCodeGenerator::GenerateAssignment(TBinaryOperatorExpression& binary, bool used) {
  TExpression& target = *binary.Left;
  if (target.GetReturnType() == tyArray) {
    // A chain a = b = c copies from the innermost source.
    TExpression* source = binary.Right.get();
    // For a = b = c the inner assignment is generated first, and then the copy into a reads from
    // c. An array assignment leaves no value on the stack that a could be stored from.
    while (source->Kind() == exBinaryOperator &&
           static_cast<TBinaryOperatorExpression*>(source)->Operator == boAssign) {
      GenerateExpression(*source, false);
      source = static_cast<TBinaryOperatorExpression*>(source)->Right.get();
    }
    TExpression* targetObject = nullptr;
    TExpression* sourceObject = nullptr;
    TStorageExpression* to = StorageOf(target, targetObject);
    TStorageExpression* from = StorageOf(*source, sourceObject);
    if (to == nullptr || from == nullptr) throw EInternalCompilerError("An array copied from no array");
    GenerateArrayCopy(*to, targetObject, *from, sourceObject);
    return nullptr;
  }
  // The value is pushed before the target's index or object is worked out, so the address ends up
  // above the value when the store runs. The right side's effects thus come before those of the
  // target.
  EmitConstant(GeneratePlain(*binary.Right));
  const TVariableMode mode = used ? vmStoreKeep : vmStore;
  TExpression* object = nullptr;
  if (TStorageExpression* variable = StorageOf(target, object)) {
    EmitVariable(*variable, mode, object);
    return nullptr;
  }
  if (target.Kind() == exPredefined) {
    const auto& predefined = static_cast<TPredefinedExpression&>(target);
    // Symbols such as Z live in the context record, so storing to one is a store at its offset.
    const TByteCodeOperand operand{PredefinedOffset(predefined.Code), opContext, 0};
    if (used) FList->EmitStoreKeep(target.GetReturnType(), operand);
    else FList->EmitStore(target.GetReturnType(), operand);
    return nullptr;
  }
  throw EInternalCompilerError("The byte-code generator does not assign to this target yet");
}

void TByteCodeGenerator::GenerateArrayCopy(TStorageExpression& target, TExpression* targetObject,
                                           TStorageExpression& source, TExpression* sourceObject) {
  const TArrayShape* a = ShapeFor(target, targetObject);
  const TArrayShape* b = ShapeFor(source, sourceObject);
  // The shapes must agree dimension by dimension: a 2 by 3 array does not match a 3 by 2 one,
  // though both have 6 elements. Dynamic arrays do not take this path at all.
  const bool same = a != nullptr && b != nullptr && !a->Dynamic && !b->Dynamic &&
                    a->Dimensions == b->Dimensions && target.Storage->Type == source.Storage->Type;
  if (!same) {
    // A mismatch copies nothing. It becomes a run-time error only under DEBUG.
    if (FChecks) FList->EmitRaiseError(reIncompatibleArrays, target.Position());
    return;
  }
  // For a 2 by 3 array the count is 6, which means 6 floats, or 12 when the elements are complex.
  // Other types are copied by size in bytes.
  int64_t count = 1;
  for (int32_t d : a->Dimensions) count *= d;
  // The source address goes first, so the target address lies on top of it.
  EmitVariable(source, vmAddress, sourceObject);
  EmitVariable(target, vmAddress, targetObject);
  const TVariableType type = target.Storage->Type;
  if (type == tyFloat) FList->EmitCopyFloats(static_cast<int32_t>(count));
  else if (type == tyComplex) FList->EmitCopyFloats(static_cast<int32_t>(2 * count));
  else FList->EmitCopyBytes(static_cast<int32_t>(count * ElementSize(FContext.GetFloatConfiguration(), type)));
}

// ---- calls

TByteCodeGenerator::TConstantPtr TByteCodeGenerator::GenerateBuiltIn(TBuiltInFunctionExpression& call) {
  const TVariableType type = call.GetReturnType();
  switch (call.Code) {
    case TBuiltInCode::Print: GeneratePrint(call); return nullptr;
    case TBuiltInCode::Choose: return GenerateConditional(call);
    case TBuiltInCode::Real:
    case TBuiltInCode::Imag: {
      // A part of a plain variable or of a context symbol loads as a float.
      TExpression* argument = call.Item(0);
      // The imaginary part follows the real one, so it lies one float further on.
      const int32_t part = call.Code == TBuiltInCode::Imag ? FContext.GetFloatConfiguration().FloatSize() : 0;
      if (argument->Kind() == exStorage) {
        auto& storage = static_cast<TStorageExpression&>(*argument);
        // Array elements and by-reference variables need an address worked out first, so they are
        // left to the general call at the end. The same goes for any other expression.
        if (storage.Count() == 0 && (storage.Storage->Flags & vfByReference) == 0 && ShapeOf(storage.Storage) == nullptr) {
          bool local = false;
          TByteCodeOperand operand = BaseOperand(storage.Storage, local);
          operand.Offset += part;
          FList->EmitLoad(tyFloat, operand);
          return nullptr;
        }
      } else if (argument->Kind() == exPredefined) {
        const int32_t code = static_cast<TPredefinedExpression&>(*argument).Code;
        if (!FFrontEnd->GetConfiguration()->IsConstantSymbol(code) && PredefinedType(code) == tyComplex) {
          FList->EmitLoad(tyFloat, {PredefinedOffset(code) + part, opContext, 0});
          return nullptr;
        }
      }
      break;
    }
    case TBuiltInCode::Length: {
      auto& array = static_cast<TStorageExpression&>(*call.Item(0));
      bool local = false;
      // The variable holds a pointer to the elements, and the int 4 bytes ahead of them is the
      // current length.
      FList->EmitLoad(tyPointer, BaseOperand(array.Storage, local));
      FList->EmitLoad(tyInt, {-4, opIndirect, 0});
      return nullptr;
    }
    case TBuiltInCode::SetLength: {
      auto& array = static_cast<TStorageExpression&>(*call.Item(0));
      EmitConstant(GeneratePlain(*call.Item(1)));
      // The element descriptor: its size, and at arbitrary precision the digits of the numbers it makes.
      FList->EmitPushInt(static_cast<int32_t>(ElementDescriptor(FContext.GetFloatConfiguration(), array.Storage->Type)));
      bool local = false;
      // The address of the variable itself is passed, not the data pointer that Length loads from
      // the same place. Below it lie the element descriptor and, under that, the new length.
      FList->EmitLoadAddress(BaseOperand(array.Storage, local));
      FList->EmitCallBuiltIn(TBuiltInCode::SetLength);
      return nullptr;
    }
    default: break;
  }
  return GenerateBuiltInCall(call.Code, call, type);
}

TByteCodeGenerator::TConstantPtr TByteCodeGenerator::GenerateBuiltInCall(TBuiltInCode code, TCompoundExpression& call,
                                                                         TVariableType type) {
  // Arguments from the last to the first; constants wait until an argument needs code, and go in front of it.
  std::vector<TConstantPtr> pending;
  // A folded argument is kept twice: pending is consumed when the constants are pushed, while all
  // keeps a copy at the argument's index for FoldCall.
  std::vector<TConstantPtr> all(static_cast<size_t>(call.Count()));
  bool anyCode = false;
  for (int32_t i = call.Count() - 1; i >= 0; --i) {
    const int32_t start = FList->InsertPoint();
    TConstantPtr value = GeneratePlain(*call.Item(i));
    // For f(x, 2, 3) with a variable x, 3 and 2 are held back in that order. When x needs code
    // they are inserted ahead of it, so the stack gets 3, 2, x, with the first argument on top.
    if (value != nullptr) {
      // Once some argument has become code, a later constant can be pushed directly, because it
      // belongs above what is already there.
      if (anyCode) EmitConstant(std::move(value));
      else {
        all[static_cast<size_t>(i)] = Clone(*value);
        pending.push_back(std::move(value));
      }
      continue;
    }
    if (!anyCode) {
      FList->SetInsertPoint(start);
      for (TConstantPtr& constant : pending) EmitConstant(std::move(constant));
      FList->ResetInsertPoint();
      pending.clear();
      anyCode = true;
    }
  }
  if (!anyCode) {
    // GRADIENT reads the colouring's gradient at run time, so its constant arguments never fold; they still go on
    // the stack.
    if (code != TBuiltInCode::Gradient) {
      std::vector<const TConstant*> arguments;
      bool complete = true;
      for (const TConstantPtr& argument : all) {
        // A null entry is a constant that Clone could not copy, and the call is then left to run
        // time.
        if (argument == nullptr) complete = false;
        arguments.push_back(argument.get());
      }
      if (complete)
        if (TConstantPtr folded = FEvaluator->FoldCall(code, arguments, type)) return folded;
    }
    // All arguments were constants but the call did not fold. They were collected from last to
    // first, which is also the order of pushing.
    for (TConstantPtr& constant : pending) EmitConstant(std::move(constant));
  }
  FList->EmitCallBuiltIn(code);
  return nullptr;
}

TByteCodeGenerator::TConstantPtr TByteCodeGenerator::GenerateConditional(TBuiltInFunctionExpression& call) {
  const int64_t whenTrue = FList->NewLabel();
  const int64_t whenFalse = FList->NewLabel();
  TConstantPtr condition = GenerateCondition(*call.Item(0), whenTrue, whenFalse);
  // With the condition known, one choice is generated and the other leaves no code, so the whole
  // expression can still fold.
  if (condition != nullptr) return GeneratePlain(*call.Item(IsTrue(*condition) ? 1 : 2));
  FList->EmitBranch(blFallThrough, whenFalse);
  FList->EmitLabel(whenTrue);
  // Each choice leaves exactly one value on the stack, so the code after the end label finds the
  // same depth on both paths.
  EmitConstant(GeneratePlain(*call.Item(1)));
  const int64_t end = FList->NewLabel();
  FList->EmitJump(end);
  FList->EmitLabel(whenFalse);
  EmitConstant(GeneratePlain(*call.Item(2)));
  FList->EmitLabel(end);
  return nullptr;
}

void TByteCodeGenerator::GeneratePrint(TBuiltInFunctionExpression& call) {
  // Print statements are code only under DEBUG.
  if (!FChecks) return;
  for (int32_t i = 0; i < call.Count(); ++i) {
    // Arguments go from the first to the last here, each followed by its own call, and the end
    // instruction closes the line with the statement's position.
    EmitConstant(GeneratePlain(*call.Item(i)));
    FList->EmitCallBuiltIn(TBuiltInCode::Print);
  }
  FList->EmitEndPrint(call.Position());
}

void TByteCodeGenerator::GenerateOwnCall(TFunctionCallExpression& call) {
  // Formula functions are plain calls; a method of the class being compiled runs on the current object,
  // through the method table when it is virtual.
  const bool plain = (call.Function->Flags & ffStatic) != 0 || FFrontEnd->GetOwnerClassCompiler() == nullptr;
  // No object is pushed for these calls. The calls that bring their object on the stack are marked
  // with cfDispatch, as in GenerateMember and GenerateNew.
  GenerateUserCall(*call.Function, call, plain ? int64_t{cfStaticCall} : 0, &FContext);
}

void TByteCodeGenerator::GenerateUserCall(TFunctionDeclaration& function, TCompoundExpression& call, int64_t flags,
                                          ICodeGeneratorContext* context) {
  // Arguments go from first to last between the begin and the call instruction, each closed by an
  // end marker, so calls inside arguments can nest.
  FList->EmitBeginCall(&function, flags);
  // Temporaries come from the frame of the calling code: a function's locals when there is one,
  // otherwise the entry's field storage.
  TStorageAllocator& storage = FLocalStorage != nullptr ? *FLocalStorage : *FContext.GetFieldStorage();
  std::vector<int32_t> temporaries;
  for (int32_t i = 0; i < call.Count(); ++i) {
    TExpression& argument = *call.Item(i);
    // A function's arguments are the first of its locals, in the order they were declared, so the
    // same index serves both.
    const TVariableStorage* declared = function.Locals.Item(i);
    const bool byReference = (declared->Flags & vfByReference) != 0;
    TExpression* object = nullptr;
    TStorageExpression* variable = byReference ? StorageOf(argument, object) : nullptr;
    if (!byReference) {
      EmitConstant(GeneratePlain(argument));
    } else if (variable != nullptr) {
      EmitVariable(*variable, vmAddress, object);
    } else if (argument.Kind() == exPredefined &&
               !FFrontEnd->GetConfiguration()->IsConstantSymbol(static_cast<TPredefinedExpression&>(argument).Code)) {
      // A context symbol that can change is passed by the address of its context field, so the
      // callee works on the symbol itself.
      FList->EmitLoadAddress({PredefinedOffset(static_cast<TPredefinedExpression&>(argument).Code), opContext, 0});
    } else {
      TConstantPtr value = GeneratePlain(argument);
      // The callee expects an address. A constant from the pool already has one, while ints and
      // bools are pushed as plain values and need a temporary, as do results computed by code.
      if (value != nullptr && value->Type() != tyInt && value->Type() != tyBool) {
        FList->EmitPushPointer(FContext.GetConstantAllocator()->Allocate(*value));
      } else {
        // For a computed argument value is null and this emits nothing, since the result is on the
        // stack already. It is then stored in the temporary, whose address is pushed in its place.
        EmitConstant(std::move(value));
        const int32_t item = storage.Temporary(declared->Type);
        temporaries.push_back(item);
        const TByteCodeOperand operand{storage.Offset(item), FLocalStorage != nullptr ? opLocal : opGlobal, 0};
        FList->EmitStore(declared->Type, operand);
        FList->EmitLoadAddress(operand);
      }
    }
    FList->EmitEndArgument();
  }
  FList->EmitCall(&function, context, flags);
  // The temporaries stay reserved until the call is emitted. Releasing one earlier would let a
  // later argument of the same call reuse its slot and overwrite it.
  for (int32_t item : temporaries) storage.ReleaseTemporary(item);
}

// ---- objects

ICodeGeneratorContext* TByteCodeGenerator::ClassContext(int32_t classIndex) {
  TClassDeclarationList* classes = FFrontEnd->GetClassDeclarations();
  if (classes == nullptr || classIndex < 0 || classIndex >= classes->Count())
    throw EInternalCompilerError("A class outside the entry's class list");
  // Contexts are looked up on first use and kept by class index. The table is sized to the class
  // list, and GenerateAll empties it for each run.
  if (FClassContexts.size() < static_cast<size_t>(classes->Count()))
    FClassContexts.resize(static_cast<size_t>(classes->Count()), nullptr);
  ICodeGeneratorContext*& context = FClassContexts[static_cast<size_t>(classIndex)];
  if (context == nullptr) context = FContext.FindClassContext(classes->Item(classIndex));
  if (context == nullptr) throw EInternalCompilerError("A class without code context");
  return context;
}

TByteCodeGenerator::TConstantPtr TByteCodeGenerator::GenerateMember(TBinaryOperatorExpression& member) {
  TExpression& right = *member.Right;
  if (right.Kind() == exStorage) {
    EmitVariable(static_cast<TStorageExpression&>(right), vmLoad, member.Left.get());
    return nullptr;
  }
  if (right.Kind() != exFunctionCall) throw EInternalCompilerError("A member that is neither field nor method");
  auto& call = static_cast<TFunctionCallExpression&>(right);
  TFunctionDeclaration& function = *call.Function;
  ICodeGeneratorContext* context = ClassContext(call.ClassIndex);
  const bool isStatic = (function.Flags & ffStatic) != 0;
  if (member.Left->Kind() == exClass) {
    // On a class name: a static function, or the inherited method itself on the current object.
    if (isStatic) {
      GenerateUserCall(function, call, cfStaticCall, context);
    } else {
      // The current object is pushed although the name on the left is a class. cfStaticCall
      // together with cfDispatch runs the named method itself and not one found through the method
      // table.
      FList->EmitPushThis();
      GenerateUserCall(function, call, cfDispatch | cfStaticCall, context);
    }
    return nullptr;
  }
  if (isStatic) {
    // The object does not take part in the call; its expression still runs.
    GenerateExpression(*member.Left, false);
    GenerateUserCall(function, call, cfStaticCall, context);
    return nullptr;
  }
  // The object goes on the stack ahead of the call, and cfDispatch alone lets the object's own
  // class choose the method.
  EmitConstant(GeneratePlain(*member.Left));
  GenerateUserCall(function, call, cfDispatch, context);
  return nullptr;
}

void TByteCodeGenerator::GenerateNew(TNewExpression& expression) {
  ICodeGeneratorContext* context = nullptr;
  TClassDeclaration* declaration = nullptr;
  if (!expression.ParameterName.empty()) {
    // The class the parameter selects now; its code context belongs to the parameter's instance.
    context = FContext.GetClassParamContext(expression.ParameterName);
    declaration = context != nullptr ? context->GetClassDeclaration() : nullptr;
  } else {
    TClassDeclarationList* classes = FFrontEnd->GetClassDeclarations();
    const int32_t index = classes != nullptr ? classes->IndexOfClass(expression.GetClass()) : -1;
    // A class that is not in the list gives index -1, for which ClassContext throws, so the line
    // after it is reached only with a valid index.
    context = ClassContext(index);
    declaration = classes->Item(index);
  }
  TFunctionList* functions = declaration != nullptr ? declaration->GetFunctions() : nullptr;
  // The entry has to be the first function of the class and carry ffConstructorEntry. Without it
  // there would be nothing to allocate the object.
  if (context == nullptr || functions == nullptr || functions->Count() == 0 ||
      (functions->Item(0)->Flags & ffConstructorEntry) == 0)
    throw EInternalCompilerError("A class without its constructor entry");
  // The entry allocates the object and readies its fields.
  TFunctionDeclaration& entry = *functions->Item(0);
  FList->EmitBeginCall(&entry, 0);
  FList->EmitCall(&entry, context, 0);
  // Then the nearest constructor of the class chain runs on it.
  TFunctionDeclaration* constructor = nullptr;
  // The search starts at the class itself and stops at the first constructor found, so an own
  // constructor hides an inherited one.
  for (TClassDeclaration* c = declaration; c != nullptr && constructor == nullptr; c = c->GetParentClass())
    if (TFunctionList* list = c->GetFunctions()) constructor = list->Constructor;
  const int32_t arguments = expression.Constructor != nullptr ? expression.Constructor->Count() : 0;
  // The constructor runs only if the argument counts agree; otherwise the object stays as the
  // entry made it.
  if (constructor == nullptr || constructor->ArgumentCount != arguments) return;
  // A class a parameter selects is not known to the checker, which types no arguments for it.
  if (!expression.ParameterName.empty() && arguments != 0) return;
  // Stands in as an empty argument list where the expression has none, so GenerateUserCall needs
  // no special case.
  TCompoundExpression none(expression.Position(), exFunction);
  TCompoundExpression& call = expression.Constructor != nullptr ? *expression.Constructor : none;
  // The object left by the entry serves as the object of this call, hence cfDispatch. The
  // constructor was chosen above, so the method table is bypassed.
  GenerateUserCall(*constructor, call, cfDispatch | cfConstructor | cfStaticCall, context);
}

const TClassDeclaration* TByteCodeGenerator::SelectedClass(const std::string& parameterName) {
  // The choice in the parameter list comes first. If there is no list, no such parameter or no
  // concrete class in it, the declared default applies, and null means that neither names a class.
  if (TParamList* params = FContext.GetParams())
    if (auto* param = dynamic_cast<TClassParam*>(params->Find(parameterName, nsParameters)))
      if (auto* reference = dynamic_cast<const TConcreteClassParamReference*>(param->ClassReference()))
        return reference->Declaration();
  TParamInfoList* infos = FFrontEnd->GetParams();
  const int32_t index = infos->IndexOf(parameterName, nsParameters);
  const auto* info = index >= 0 ? dynamic_cast<const TClassParamInfo*>(infos->GetItem(index)) : nullptr;
  const auto* reference =
      info != nullptr ? dynamic_cast<const TConcreteClassParamReference*>(info->DefaultClass.get()) : nullptr;
  return reference != nullptr ? reference->Declaration() : nullptr;
}

TByteCodeGenerator::TConstantPtr TByteCodeGenerator::GenerateClassTest(TIsClassExpression& test) {
  // The class a parameter selects is known at compile time, so the test folds.
  if (test.Parameter->Kind() != exParameter) throw EInternalCompilerError("A class test of no parameter");
  const TClassDeclaration* selected = SelectedClass(static_cast<TParameterExpression&>(*test.Parameter).Name);
  // No selected class counts as not descending, so the test gives false for boEqual and true for
  // the opposite operator. The answer is fixed in the code, and another choice of class takes
  // effect only when the code is generated again.
  const bool descends = selected != nullptr && selected->IsDescendantOf(test.Declaration);
  return std::make_unique<TBoolConstant>(descends == (test.Operator == boEqual));
}

TByteCodeGenerator::TConstantPtr TByteCodeGenerator::GenerateFunctionParameterCall(TUserFunctionExpression& call) {
  // A negative code means that the parameter list makes no choice, and the declared default is
  // used instead.
  int32_t code = -1;
  if (TParamList* params = FContext.GetParams())
    if (auto* param = dynamic_cast<TFuncParam*>(params->Find(call.Name, nsFunctions))) code = param->GetFunctionCode();
  if (code < 0) {
    TParamInfoList* infos = FFrontEnd->GetParams();
    const int32_t index = infos->IndexOf(call.Name, nsFunctions);
    const auto* info = index >= 0 ? dynamic_cast<const TAbstractFuncParamInfo*>(infos->GetItem(index)) : nullptr;
    if (info == nullptr) throw EInternalCompilerError("A function parameter without declaration");
    code = info->Default;
  }
  // From here the call is like one of the chosen built-in function written directly, so it folds
  // when its arguments are constants.
  return GenerateBuiltInCall(static_cast<TBuiltInCode>(code), call, call.GetReturnType());
}

// ---- symbols and parameters

int32_t TByteCodeGenerator::PredefinedOffset(int32_t code) const {
  const uint8_t kind = FContext.GetFloatConfiguration().FloatType();
  // The context has a separate field for each number format. The third offset serves every format
  // that is neither double nor extended; symbols without such a choice have a single field.
  const auto pick = [kind](int32_t d, int32_t e, int32_t h) { return kind == ftDouble ? d : kind == ftExtended ? e : h; };
  using enum TPredefinedSymbol;
  switch (static_cast<TPredefinedSymbol>(code)) {
    case NumIter: return ctx::NumIter;
    case X: return ctx::PixelX;
    case Y: return ctx::PixelY;
    case Solid: return ctx::Solid;
    case Color: return ctx::Color;
    case WhiteSq: return ctx::WhiteSqParity;
    case Pixel: return pick(ctx::DoublePixel, ctx::ExtendedPixel, ctx::HugePixel);
    case Random: return pick(ctx::DoubleRandom, ctx::ExtendedRandom, ctx::HugeRandom);
    case ScreenPixel: return pick(ctx::DoubleScreenPixel, ctx::ExtendedScreenPixel, ctx::HugeScreenPixel);
    case Index: return pick(ctx::DoubleIndex, ctx::ExtendedIndex, ctx::HugeIndex);
    case Z: return pick(ctx::DoubleZ, ctx::ExtendedZ, ctx::HugeZ);
    default: throw EInternalCompilerError("A predefined symbol without a context field: " + std::to_string(code));
  }
}

TByteCodeGenerator::TConstantPtr TByteCodeGenerator::GeneratePredefined(TPredefinedExpression& predefined) {
  const int32_t code = predefined.Code;
  const TFloatConfiguration& configuration = FContext.GetFloatConfiguration();
  using enum TPredefinedSymbol;
  const auto symbol = static_cast<TPredefinedSymbol>(code);
  // Symbols that stay fixed for a calculation become constants. The image size and location are
  // therefore part of the generated code, and that code holds only for those values.
  if (FFrontEnd->GetConfiguration()->IsConstantSymbol(code) || symbol == Pi || symbol == E || symbol == RandomRange) {
    TFormulaConstants* constants = FContext.GetFormulaConstants();
    const auto floatOf = [&](long double value) -> TConstantPtr {
      // NewConstant takes a double, so the extended constant is made straight from the long double
      // to keep its extra digits.
      if (configuration.FloatType() == ftExtended) return std::make_unique<TExtendedFloatConstant>(value);
      return NewConstant(tyFloat, configuration, static_cast<double>(value));
    };
    switch (symbol) {
      case Pi: return floatOf(std::numbers::pi_v<long double>);
      case E: return floatOf(std::numbers::e_v<long double>);
      case RandomRange: return std::make_unique<TIntConstant>(0);
      default: break;
    }
    if (constants != nullptr) {
      switch (symbol) {
        case MaxIter: return std::make_unique<TIntConstant>(constants->MaxIter());
        case Width: return std::make_unique<TIntConstant>(constants->Width());
        case Height: return std::make_unique<TIntConstant>(constants->Height());
        case CalculationPurpose: return std::make_unique<TIntConstant>(constants->CalculationPurpose());
        case ScreenMax:
          // Width and height become the two parts of one complex number, so a 640 by 480 image
          // gives 640 + 480i.
          return ComplexConstantFromText(configuration, std::to_string(constants->Width()),
                                         std::to_string(constants->Height()));
        case Center: return ComplexConstantFromValue(configuration, constants->Center);
        // The value passes as text, so it is converted in the configured number format without
        // going through a double.
        case Magn: return FloatConstantFromText(configuration, constants->Magn.GetText());
        case Angle: return FloatConstantFromText(configuration, constants->Angle.GetText());
        case Stretch: return FloatConstantFromText(configuration, constants->Stretch.GetText());
        case Skew: return FloatConstantFromText(configuration, constants->Skew.GetText());
        default: break;
      }
    }
  }
  // Symbols that change during the calculation are read from the context. A constant symbol that
  // found no formula constants also ends up here, and PredefinedOffset throws when it has no
  // field.
  FList->EmitLoad(predefined.GetReturnType(), {PredefinedOffset(code), opContext, 0});
  return nullptr;
}

TByteCodeGenerator::TConstantPtr TByteCodeGenerator::GenerateParameter(TParameterExpression& parameter) {
  const TFloatConfiguration& configuration = FContext.GetFloatConfiguration();
  TParamInfoList* infos = FFrontEnd->GetParams();
  // A parameter becomes a constant, so its value takes part in folding and conditions on it can
  // drop whole blocks. A changed value needs the code to be generated again.
  const int32_t index = infos->IndexOf(parameter.Name, nsParameters);
  const TParamInfo* info = index >= 0 ? infos->GetItem(index) : nullptr;
  if (info == nullptr) throw EInternalCompilerError("A parameter without declaration");
  // The value in the parameter list when there is one, else the declared default.
  if (TParamList* params = FContext.GetParams())
    if (const TParam* param = params->Find(parameter.Name, nsParameters); param != nullptr && param->Value() != nullptr)
      if (TConstantPtr value = ParamValueConstant(*param, configuration)) return value;
  const std::string text = info->DefaultText();
  switch (info->Type) {
    case tyColor:
      return std::make_unique<TColorConstant>(PackedToFloatColor(static_cast<const TColorParamInfo*>(info)->Default));
    case tyInt: return std::make_unique<TIntConstant>(static_cast<const TIntParamInfo*>(info)->Default);
    case tyBool: return std::make_unique<TBoolConstant>(text == "yes");
    case tyFloat: return FloatConstantFromText(configuration, text);
    case tyComplex: {
      // The two parts are separated by a slash: "1.5/-2" gives 1.5 - 2i. Without a slash the whole
      // text is the real part and the imaginary part is 0.
      const size_t slash = text.find('/');
      return ComplexConstantFromText(configuration, text.substr(0, slash),
                                     slash == std::string::npos ? "0" : text.substr(slash + 1));
    }
    default: throw EInternalCompilerError("The byte-code generator does not compile this parameter kind yet");
  }
}

// ---- variables

TByteCodeOperand TByteCodeGenerator::BaseOperand(const TVariableStorage* storage, bool& isLocal) {
  // Locals are searched before globals, and only while a function is being generated. The operand
  // names the variable's own slot; for a dynamic array or a by-reference variable that slot holds
  // a pointer.
  if (FLocalStorage != nullptr) {
    const auto found = FLocalItems.find(storage);
    if (found != FLocalItems.end()) {
      isLocal = true;
      return {FLocalStorage->CodeOffset(found->second), opLocal, 0};
    }
  }
  const auto found = FGlobalItems.find(storage);
  if (found == FGlobalItems.end()) throw EInternalCompilerError("The byte-code generator does not address fields yet");
  isLocal = false;
  return {FContext.GetFieldStorage()->CodeOffset(found->second), opGlobal, 0};
}

int32_t TByteCodeGenerator::FieldOffset(TStorageExpression& variable) {
  // Fields of the entry's own class and its ancestors lie where this entry laid them out; others where
  // their class's storage has them.
  const auto found = FGlobalItems.find(variable.Storage);
  if (found != FGlobalItems.end()) return FContext.GetFieldStorage()->CodeOffset(found->second);
  TStorageAllocator* fields = ClassContext(variable.ClassIndex)->GetFieldStorage();
  // The variable's Index is its item number in the storage of the class that declares it,
  // inherited fields counted, as EntryVariables numbers them.
  const int32_t item = variable.Storage->Index;
  if (fields == nullptr || item < 0 || item >= fields->Count())
    throw EInternalCompilerError("A field outside its class's storage: " + variable.Storage->Name);
  return fields->CodeOffset(item);
}

const TByteCodeGenerator::TArrayShape* TByteCodeGenerator::ShapeFor(TStorageExpression& variable, TExpression* object) {
  // The shapes of the entry's own and inherited fields are already in FShapes. For a field of
  // another class the shape comes from that class's storage.
  if (object == nullptr || FGlobalItems.count(variable.Storage) != 0) return ShapeOf(variable.Storage);
  return FieldShape(variable.Storage, ClassContext(variable.ClassIndex));
}

TByteCodeOperand TByteCodeGenerator::VariableOperand(TStorageExpression& variable, TExpression* object) {
  // Returns an operand and emits whatever it depends on. A direct operand needs nothing on the
  // stack, while an opIndirect one expects an address there, so the load or store must follow
  // immediately.
  const TFloatConfiguration& configuration = FContext.GetFloatConfiguration();
  bool local = false;
  TByteCodeOperand base;
  if (object != nullptr) {
    // A field: the object first, then the field at its offset in the object.
    EmitConstant(GeneratePlain(*object));
    base = {FieldOffset(variable), opIndirect, 0};
  } else {
    base = BaseOperand(variable.Storage, local);
  }
  const TArrayShape* shape = ShapeFor(variable, object);
  // The size is in bytes, and indexes are multiplied by it only after they have been checked.
  const int32_t elementSize = ElementSize(configuration, variable.Storage->Type);
  if (shape != nullptr && shape->Dynamic) {
    // The data pointer, then the index, checked against the current length.
    FList->EmitLoad(tyPointer, base);
    // Without an index the data pointer is the address wanted, and it is on the stack.
    if (variable.Count() == 0) return {0, opIndirect, 0};
    EmitConstant(GeneratePlain(*variable.Item(0)));
    // The limit -1 stands for a length known only at run time. The check comes before the scaling,
    // while the value still counts elements.
    FList->EmitCheckIndex(-1, variable.Position(), FChecks);
    if (elementSize > 1) {
      FList->EmitPushInt(elementSize);
      FList->EmitBinaryOp(boMultiply);
    }
    // The data pointer plus the offset addresses the element.
    FList->EmitBinaryOp(boAdd);
    return {0, opIndirect, 0};
  }
  if (shape == nullptr) {
    if ((variable.Storage->Flags & vfByReference) != 0) {
      // The slot of a by-reference variable holds the address of the caller's variable, which is
      // loaded and then used as the operand's base.
      FList->EmitLoad(tyPointer, base);
      return {0, opIndirect, 0};
    }
    return base;
  }
  if (variable.Count() == 0) return base;
  // A field array's address comes first, taken from its object, and its index goes on top of it.
  if (object != nullptr) FList->EmitLoadAddress(base);
  int64_t total = 1;
  for (int32_t d : shape->Dimensions) total *= d;
  int64_t constant = 0;
  bool runTime = false;
  // Elements are numbered with the last index running fastest. For dimensions 3 and 4 the total is
  // 12 and the strides are 4 and 1, so a[2][1] is element 2 * 4 + 1 = 9.
  int64_t stride = total;
  for (int32_t i = 0; i < variable.Count(); ++i) {
    stride /= shape->Dimensions[static_cast<size_t>(i)];
    TConstantPtr index = GeneratePlain(*variable.Item(i));
    if (index != nullptr) {
      // Constant indexes are summed at compile time and cost no instructions; only the others are
      // computed at run time.
      constant += static_cast<int64_t>(static_cast<const TIntConstant&>(*index).Value()) * stride;
      continue;
    }
    if (stride > 1) {
      FList->EmitPushInt(static_cast<int32_t>(stride));
      FList->EmitBinaryOp(boMultiply);
    }
    // Each run-time index is scaled first and then added to the sum below it. The first one has
    // nothing to be added to, so a single number remains on the stack.
    if (runTime) FList->EmitBinaryOp(boAdd);
    runTime = true;
  }
  // The constant part is checked on its own. Out of range, it is reported only under DEBUG and
  // replaced by 0, so the address formed from it stays inside the array.
  if (constant < 0 || constant >= total) {
    if (FChecks) FList->EmitRaiseError(reArrayIndexOutOfBounds, variable.Position());
    constant = 0;
  }
  const int32_t constantOffset = static_cast<int32_t>(constant * elementSize);
  if (!runTime) {
    // The field array's address is on the stack already, so the constant part becomes the
    // displacement from it.
    if (object != nullptr) return {constantOffset, opIndirect, 0};
    // With all indexes constant the element has a fixed place, and it is addressed like a plain
    // variable.
    base.Offset += constantOffset;
    return base;
  }
  // The run-time part may reach only what the constant part leaves. For a[2][i] with dimensions 3
  // and 4 the constant part is 8, so the limit for i is 12 - 8 = 4. The check applies to the sum
  // and not to each index.
  FList->EmitCheckIndex(static_cast<int32_t>(total - constant), variable.Position(), FChecks);
  if (elementSize > 1) {
    FList->EmitPushInt(elementSize);
    FList->EmitBinaryOp(boMultiply);
  }
  // The array's address plus the run-time offset; the constant part is the operand's displacement.
  if (object == nullptr) FList->EmitLoadAddress(base);
  // The address lies below the index for a field and above it otherwise, which makes no difference
  // to the addition.
  FList->EmitBinaryOp(boAdd);
  return {constantOffset, opIndirect, 0};
}

void TByteCodeGenerator::EmitVariable(TStorageExpression& variable, TVariableMode mode, TExpression* object) {
  // May emit code for the object and the index. For the two store modes the value must therefore
  // be on the stack before this method is called.
  const TByteCodeOperand operand = VariableOperand(variable, object);
  // An expression that names a whole array has type tyArray, for which the element type is used
  // instead.
  const TVariableType type = variable.GetReturnType() == tyArray ? variable.Storage->Type : variable.GetReturnType();
  switch (mode) {
    case vmLoad: FList->EmitLoad(type, operand); break;
    case vmStore: FList->EmitStore(type, operand); break;
    case vmStoreKeep: FList->EmitStoreKeep(type, operand); break;
    case vmAddress: FList->EmitLoadAddress(operand); break;
  }
}

// ---- listing

namespace {

const char* TypeText(int64_t type) {
  // The names are indexed by type number, so their order has to follow the type constants. A
  // number outside the table gives a question mark.
  static const char* const names[] = {"complex", "float", "int", "bool", "array", "string", "color",
                                      "class", "object", "pointer", "function", "colorfunction", "heading", "none"};
  return type >= 0 && type < 14 ? names[type] : "?";
}

std::string OperandText(const TByteCodeInstruction& instruction) {
  // Indexed by operand kind, so the order has to follow the operand constants in the same way.
  static const char* const kinds[] = {"global", "context", "local", "constant", "indirect"};
  const TByteCodeOperand operand = TByteCodeList::OperandOf(instruction);
  std::string text = operand.Kind < 5 ? kinds[operand.Kind] : "?";
  // Pool addresses differ from run to run; the listing names the kind only.
  if (operand.Kind != opConstant) text += " " + std::to_string(operand.Offset);
  if (operand.Flag != 0) text += " indexed";
  return text;
}

std::string LabelText(int64_t label) {
  // The two reserved targets are tested before the number is printed, since they are no labels
  // that appear in the code.
  if (label == blExit) return "exit";
  if (label == blFallThrough) return "-";
  return "L" + std::to_string(label);
}

}  // namespace

std::string ByteCodeListing(const TByteCodeList& list) {
  std::ostringstream out;
  for (int32_t i = 0; i < list.Count(); ++i) {
    // Writes one line for each instruction, in order, so the line number follows the index. A
    // branch shows its target for true and then the one for false: "branch - L3" goes on when true
    // and jumps to L3 when false.
    const TByteCodeInstruction in = list.GetInstruction(i);
    switch (in.Opcode) {
      case bcLoad: out << "load " << TypeText(in.Small) << " " << OperandText(in); break;
      case bcStore: out << "store " << TypeText(in.Small) << " " << OperandText(in); break;
      case bcStoreKeep: out << "storekeep " << TypeText(in.Small) << " " << OperandText(in); break;
      case bcLoadAddress: out << "address " << OperandText(in); break;
      case bcPushInt: out << "int " << in.First; break;
      case bcPushBool: out << "bool " << (in.Small != 0 ? "true" : "false"); break;
      case bcPushPointer: out << "pointer"; break;
      // The text is read through the address in the instruction, so the constant pool that holds
      // it must still exist when the listing is made.
      case bcPushString: out << "string \"" << reinterpret_cast<const char*>(in.First) << "\""; break;
      case bcPushNull: out << "null"; break;
      case bcPushThis: out << "this"; break;
      case bcDrop: out << "drop"; break;
      case bcBinaryOp: out << "binary " << int(in.Small); break;
      case bcUnaryOp: out << "unary " << int(in.Small); break;
      case bcCallBuiltIn: out << "builtin " << int(in.Small); break;
      case bcJump: out << "jump " << LabelText(in.First); break;
      case bcBranch: out << "branch " << LabelText(in.First) << " " << LabelText(in.Second); break;
      case bcCopyBytes: out << "copybytes " << in.First; break;
      case bcCopyFloats: out << "copyfloats " << in.First; break;
      case bcCheckIndex: out << "checkindex " << in.First << (in.Fourth != 0 ? " report" : ""); break;
      case bcRaiseError: out << "error " << RunTimeErrorName(in.Small) << " " << in.First << ":" << in.Second; break;
      case bcEndPrint: out << "endprint " << in.First << ":" << in.Second; break;
      case bcLabel: out << LabelText(in.First) << ":"; break;
      case bcBeginCall: out << "begincall " << in.Third; break;
      case bcEndArgument: out << "endargument"; break;
      case bcCall: out << "call " << in.Third; break;
      case bcPosition: out << "@" << in.First << ":" << in.Second; break;
    }
    out << "\n";
  }
  return out.str();
}

}  // namespace zv
