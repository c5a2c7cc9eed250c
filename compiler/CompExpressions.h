/*
 * Builds trees in which a parent owns its children through unique_ptr, while classes, storages,
 * sections and functions are plain pointers that the nodes do not own. Nodes fall into three
 * groups by type: statements that throw when asked for one, nodes typed at construction or from
 * their own data, and nodes that must get a type through SetReturnType before GetReturnType is
 * called. Top-level nodes go into a TExpressionList, a flat chain in which section markers
 * separate the sections. Settings are nodes too: their Value is an expression, and Apply later
 * takes the constant computed from it.
 */
#pragma once
// The nodes of expression trees that the parsers build and the type checker rewrites, and the list of
// sections and statements of one entry.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "compiler/CompErrors.h"
#include "compiler/CompGeneral.h"

namespace zv {

// Declarations suffice because the nodes hold these types by pointer or reference. A class that
// owns one, such as TLiteralExpression, needs its destructor in the source file.
class TClassDeclaration;
class TConstant;
class TFormulaSection;
class TFunctionDeclaration;
class TLiteral;
class TParamInfo;
class TParamList;
class TVariableStorage;

// A type request that a node cannot answer: a fault of the compiler, not of the formula.
class EExpressionError : public EInternalCompilerError {
public:
  using EInternalCompilerError::EInternalCompilerError;
};

// The concrete node classes pass their kind to the TExpression constructor, and code such as
// MarkedSection casts statically on the strength of it, so a kind must match its class. The
// settings all share exSetting and differ through their virtual methods.
enum TExpressionKind : uint8_t {
  exLiteral = 0,
  exVariable = 1,
  exParameter = 2,
  exFunction = 3,
  exUserFunction = 5,
  exDeclaration = 6,
  exPredefined = 7,
  exUnaryOperator = 8,
  exBinaryOperator = 9,
  exBuiltInFunction = 10,
  exKeyword = 11,
  exSection = 12,
  exDirective = 13,
  exFunctionCall = 14,
  exFunctionDecl = 15,
  exNew = 16,
  exClass = 17,
  exCast = 18,
  exIsClass = 19,
  exArrayInit = 20,
  exSetting = 21,
  exString = 22,
  exStorage = 23
};

// Not copyable, since subclasses own their children. The kind has no setter, so turning a node
// into another kind means building a new node and moving the children over. Destroying a tree
// recurses once per level, which the depth limit below keeps small.
class TExpression {
public:
  TExpression(TSourcePosition position, uint8_t kind) : FPosition(position), FKind(kind) {}
  virtual ~TExpression() = default;
  TExpression(const TExpression&) = delete;
  TExpression& operator=(const TExpression&) = delete;

  TSourcePosition Position() const { return FPosition; }
  uint8_t Kind() const { return FKind; }

  // Null means that no class is known or that the value has none; unlike a missing type, it is not
  // an error.
  virtual const TClassDeclaration* GetClass() const { return nullptr; }
  virtual TVariableType GetReturnType() const = 0;
  // Ignored by default, so a class given to a node without an override is lost silently, whereas
  // SetReturnType has no default and throws in nodes whose type is fixed.
  virtual void SetClass(const TClassDeclaration*) {}
  virtual void SetReturnType(TVariableType type) = 0;

private:
  TSourcePosition FPosition;
  uint8_t FKind;
};

using TExpressionPtr = std::unique_ptr<TExpression>;

// The deepest expression tree the parser builds (a leaf has depth 1); deeper text is a compile error, so
// every pass over trees may recurse once per level and stay within a small stack. A long flat chain of
// operators ("1+1+...") builds a deep tree too and counts the same.
constexpr int32_t MaxExpressionDepth = 256;
// The checker puts at most three levels above each node it is given (an implicit conversion of two levels,
// one more where a handled call is replaced), so the trees it hands on are at most this deep.
constexpr int32_t MaxCheckedExpressionDepth = 4 * MaxExpressionDepth;

// Statements that have no value: declarations, settings, markers.
class TAbstractExpression : public TExpression {
public:
  using TExpression::TExpression;
  TVariableType GetReturnType() const override;
  void SetReturnType(TVariableType type) override;
};

// A node whose type is fixed when it is made.
class TSimpleExpression : public TExpression {
public:
  TSimpleExpression(TSourcePosition position, uint8_t kind, TVariableType type)
      : TExpression(position, kind), FType(type) {}
  TVariableType GetReturnType() const override { return FType; }
  // Throws even when the type given equals the present one.
  void SetReturnType(TVariableType type) override;

private:
  TVariableType FType;
};

class TLiteralExpression : public TSimpleExpression {
public:
  TLiteralExpression(TSourcePosition position, std::unique_ptr<TLiteral> literal);
  ~TLiteralExpression() override;
  const TLiteral& Literal() const { return *FLiteral; }

private:
  std::unique_ptr<TLiteral> FLiteral;
};

// The type is worked out from the code once, at construction; assigning Code later would leave the
// old type in place.
class TPredefinedExpression : public TSimpleExpression {
public:
  TPredefinedExpression(TSourcePosition position, int32_t code)
      : TSimpleExpression(position, exPredefined, PredefinedType(code)), Code(code) {}
  int32_t Code;
};

// The expression names a class and is not an object of it: its type is tyClass. SetClass is not
// overridden, so the class changes only through Declaration.
class TClassExpression : public TSimpleExpression {
public:
  TClassExpression(TSourcePosition position, const TClassDeclaration* declaration)
      : TSimpleExpression(position, exClass, tyClass), Declaration(declaration) {}
  const TClassDeclaration* GetClass() const override { return Declaration; }
  const TClassDeclaration* Declaration;
};

// Reports an object of the target class whatever the operand's class is; the operand keeps its own
// answer in Operand->GetClass().
class TCastExpression : public TSimpleExpression {
public:
  TCastExpression(TSourcePosition position, int32_t classIndex, const TClassDeclaration* declaration,
                  TExpressionPtr operand)
      : TSimpleExpression(position, exCast, tyObject),
        ClassIndex(classIndex),
        Declaration(declaration),
        Operand(std::move(operand)) {}
  const TClassDeclaration* GetClass() const override { return Declaration; }
  int32_t ClassIndex;
  const TClassDeclaration* Declaration;
  TExpressionPtr Operand;
};

// The result is bool for both operators, so the negation lies in Operator alone. GetClass stays
// null here, because Declaration is the class tested against and not the class of the result.
class TIsClassExpression : public TSimpleExpression {
public:
  TIsClassExpression(TSourcePosition position, TExpressionPtr parameter, const TClassDeclaration* declaration,
                     uint8_t op)
      : TSimpleExpression(position, exIsClass, tyBool),
        Parameter(std::move(parameter)),
        Declaration(declaration),
        Operator(op) {}
  TExpressionPtr Parameter;
  const TClassDeclaration* Declaration;
  uint8_t Operator;  // 9 equal or 10 not equal
};

class TStringExpression : public TSimpleExpression {
public:
  TStringExpression(TSourcePosition position, std::string text)
      : TSimpleExpression(position, exString, tyString), Text(std::move(text)) {}
  std::string Text;
};

// The type follows from Code and cannot be set, but the class can: cwThis reports tyObject, and
// which class that is must come through SetClass.
class TKeywordExpression : public TExpression {
public:
  TKeywordExpression(TSourcePosition position, int32_t code, TExpressionPtr expression)
      : TExpression(position, exKeyword), Expression(std::move(expression)), Code(code) {}
  const TClassDeclaration* GetClass() const override { return FClass; }
  void SetClass(const TClassDeclaration* declaration) override { FClass = declaration; }
  TVariableType GetReturnType() const override;
  void SetReturnType(TVariableType type) override;
  TExpressionPtr Expression;
  int32_t Code;

private:
  const TClassDeclaration* FClass = nullptr;
};

// A node typed by the checker.
class TCommonExpression : public TExpression {
public:
  using TExpression::TExpression;
  const TClassDeclaration* GetClass() const override { return FClass; }
  void SetClass(const TClassDeclaration* declaration) override { FClass = declaration; }
  TVariableType GetReturnType() const override;
  void SetReturnType(TVariableType type) override;
  // Lets a caller ask before GetReturnType, which throws until a type was set.
  bool TypeSet() const { return FTypeSet; }

private:
  TVariableType FType = tyUnknown;
  // Kept apart from FType so that tyUnknown can itself be a type that was set: after
  // SetReturnType(tyUnknown) the node counts as typed.
  bool FTypeSet = false;
  const TClassDeclaration* FClass = nullptr;
};

// Base of nodes with an ordered, variable number of children, such as indices or call arguments.
class TCompoundExpression : public TCommonExpression {
public:
  using TCommonExpression::TCommonExpression;
  void Add(TExpressionPtr expression) { FItems.push_back(std::move(expression)); }
  int32_t Count() const { return static_cast<int32_t>(FItems.size()); }
  // The node keeps ownership. An index out of range throws std::out_of_range, and so does a
  // negative one, which the cast turns into a huge value.
  TExpression* Item(int32_t index) const { return FItems.at(static_cast<size_t>(index)).get(); }
  // Open to change so that children can be replaced or moved out; whoever moves one out leaves a
  // null entry and must remove or refill it.
  std::vector<TExpressionPtr>& Items() { return FItems; }

private:
  std::vector<TExpressionPtr> FItems;
};

// Still just a name; TStorageExpression is the form that is tied to a storage.
class TVariableExpression : public TCompoundExpression {
public:
  TVariableExpression(TSourcePosition position, std::string name)
      : TCompoundExpression(position, exVariable), Name(std::move(name)) {}
  std::string Name;
};

// A resolved variable: the storage's type, or an array when it has dimensions and no index is given.
class TStorageExpression : public TCompoundExpression {
public:
  TStorageExpression(TSourcePosition position, int32_t classIndex, TVariableStorage* storage,
                     TVariableType storageType, int32_t dimensionCount, const TClassDeclaration* storageClass)
      : TCompoundExpression(position, exStorage),
        ClassIndex(classIndex),
        Storage(storage),
        FStorageType(storageType),
        FDimensionCount(dimensionCount),
        FStorageClass(storageClass) {}
  TVariableType GetReturnType() const override;
  // Null for a whole array even when its elements are objects of a class; the class shows once an
  // index is present.
  const TClassDeclaration* GetClass() const override;
  int32_t ClassIndex;  // -1: own variable
  TVariableStorage* Storage;

private:
  // Evaluated on each call, so adding the first index changes the node's type. With 2 dimensions
  // and no items the node is tyArray, with an item it has the storage's type; with 0 dimensions it
  // is not an array in either case.
  bool IsWholeArray() const { return FDimensionCount > 0 && Count() == 0; }
  TVariableType FStorageType;
  int32_t FDimensionCount;
  const TClassDeclaration* FStorageClass;
};

// Carries a name and no type: GetReturnType throws until the type is set.
class TParameterExpression : public TCommonExpression {
public:
  TParameterExpression(TSourcePosition position, std::string name)
      : TCommonExpression(position, exParameter), Name(std::move(name)) {}
  std::string Name;
};

class TUnaryOperatorExpression : public TCommonExpression {
public:
  TUnaryOperatorExpression(TSourcePosition position, TExpressionPtr operand, uint8_t op)
      : TCommonExpression(position, exUnaryOperator), Operand(std::move(operand)), Operator(op) {}
  TExpressionPtr Operand;
  uint8_t Operator;
};

// The node does not derive its type from Left and Right; it must be set like that of other common
// expressions.
class TBinaryOperatorExpression : public TCommonExpression {
public:
  TBinaryOperatorExpression(TSourcePosition position, TExpressionPtr left, uint8_t op, TExpressionPtr right)
      : TCommonExpression(position, exBinaryOperator), Left(std::move(left)), Operator(op), Right(std::move(right)) {}
  TExpressionPtr Left;
  uint8_t Operator;
  // No constructor argument: null until assigned, and separate from the class that GetClass
  // returns for the result.
  const TClassDeclaration* OperatorClass = nullptr;
  TExpressionPtr Right;
};

// Common base of the call forms; their arguments are the items, in order.
class TAbstractFunctionExpression : public TCompoundExpression {
public:
  using TCompoundExpression::TCompoundExpression;
};

// A call known by name. TNewExpression uses one for its constructor, and
// TBuiltInFunctionExpression can take its arguments, after which it is an empty shell.
class TFunctionExpression : public TAbstractFunctionExpression {
public:
  TFunctionExpression(TSourcePosition position, std::string name)
      : TAbstractFunctionExpression(position, exFunction), Name(std::move(name)) {}
  std::string Name;
};

// None of the three constructors sets a type, so SetReturnType must follow before the type is
// read, also for implicit conversions.
class TBuiltInFunctionExpression : public TAbstractFunctionExpression {
public:
  TBuiltInFunctionExpression(TSourcePosition position, TBuiltInCode code)
      : TAbstractFunctionExpression(position, exBuiltInFunction), Code(code) {}
  // An implicit conversion of one argument.
  TBuiltInFunctionExpression(TBuiltInCode code, TExpressionPtr argument);
  // Takes over the call's arguments.
  TBuiltInFunctionExpression(TBuiltInCode code, TFunctionExpression& call);
  TBuiltInCode Code;
};

class TUserFunctionExpression : public TAbstractFunctionExpression {
public:
  TUserFunctionExpression(TSourcePosition position, std::string name)
      : TAbstractFunctionExpression(position, exUserFunction), Name(std::move(name)) {}
  std::string Name;
};

// A call bound to its function declaration. It is typed from the start, but its arguments must
// still be added.
class TFunctionCallExpression : public TAbstractFunctionExpression {
public:
  TFunctionCallExpression(TSourcePosition position, int32_t classIndex, TFunctionDeclaration* function,
                          TVariableType returnType, const TClassDeclaration* returnClass)
      : TAbstractFunctionExpression(position, exFunctionCall), ClassIndex(classIndex), Function(function) {
    // Virtual calls in a constructor do not reach overrides of a subclass; these run the
    // TCommonExpression versions, which fill the type and class fields.
    SetReturnType(returnType);
    SetClass(returnClass);
  }
  int32_t ClassIndex;
  TFunctionDeclaration* Function;
};

class TFunctionDeclExpression : public TAbstractExpression {
public:
  TFunctionDeclExpression(TSourcePosition position, TFunctionDeclaration* function)
      : TAbstractExpression(position, exFunctionDecl), Function(function) {}
  TFunctionDeclaration* Function;
};

// The type is tyObject from the start, while the class is null until SetClass names it.
class TNewExpression : public TExpression {
public:
  TNewExpression(TSourcePosition position, std::unique_ptr<TFunctionExpression> constructor, std::string parameterName)
      : TExpression(position, exNew), Constructor(std::move(constructor)), ParameterName(std::move(parameterName)) {}
  const TClassDeclaration* GetClass() const override { return FClass; }
  void SetClass(const TClassDeclaration* declaration) override { FClass = declaration; }
  TVariableType GetReturnType() const override { return tyObject; }
  void SetReturnType(TVariableType type) override;
  std::unique_ptr<TFunctionExpression> Constructor;
  std::string ParameterName;

private:
  const TClassDeclaration* FClass = nullptr;
};

// For tyClass the type alone does not say which class is meant; ClassName carries that.
class TDeclarationExpression : public TAbstractExpression {
public:
  TDeclarationExpression(TSourcePosition position, std::string className, TVariableType declaredType,
                         TExpressionPtr declared)
      : TAbstractExpression(position, exDeclaration),
        ClassName(std::move(className)),
        DeclaredType(declaredType),
        Declared(std::move(declared)) {}
  std::string ClassName;
  TVariableType DeclaredType;  // tyClass for a class name: an object of that class
  TExpressionPtr Declared;
};

// InsertAtSectionStart counts these among the opening nodes of a section, so ordinary statements
// it inserts come after them, and settings before them.
class TArrayInitExpression : public TAbstractExpression {
public:
  TArrayInitExpression(TSourcePosition position, TExpressionPtr variable, TVariableStorage* storage)
      : TAbstractExpression(position, exArrayInit), Variable(std::move(variable)), Storage(storage) {}
  TExpressionPtr Variable;
  TVariableStorage* Storage;
};

// Directives at the head of the list may precede the first section marker; InsertAtSectionStart
// steps over them to find it.
class TDirectiveExpression : public TAbstractExpression {
public:
  TDirectiveExpression(TSourcePosition position, uint8_t operation, std::string name)
      : TAbstractExpression(position, exDirective), Operation(operation), Name(std::move(name)) {}
  uint8_t Operation;  // 0 define, 1 undefine
  std::string Name;
};

// Opens a section: the nodes up to the next marker belong to it. A marker with a null Section is
// not recognised by the list's searches.
class TSectionExpression : public TAbstractExpression {
public:
  TSectionExpression(TSourcePosition position, TFormulaSection* section)
      : TAbstractExpression(position, exSection), Section(section) {}
  TFormulaSection* Section;
};

// What a setting expression applies its value to: the compiler object or a class instance.
class ISettingExpressionContext {
public:
  // May return null, in which case parameter settings have no effect.
  virtual TParamList* GetParamList() = 0;
  virtual void ApplySetting(const std::string& name, const TConstant& value) = 0;

protected:
  // Protected and not virtual, so an implementation cannot be deleted through this interface.
  ~ISettingExpressionContext() = default;
};

// A setting whose value is computed with the code: a literal setting of the section, or a parameter's
// ENABLED, VISIBLE or DEFAULT.
class TSettingExpression : public TAbstractExpression {
public:
  TSettingExpression(TSourcePosition position, TExpressionPtr value, TVariableType type, std::string name)
      : TAbstractExpression(position, exSetting), Value(std::move(value)), Type(type), Name(std::move(name)) {}
  // DEFAULT is the one setting class here that answers false.
  virtual bool AllowsParameters() const { return true; }
  // Position among the settings at a section's start: higher orders stand first.
  virtual int32_t Order() const { return 0; }
  // Passes the value on under Name; parameter settings replace this with a lookup of their
  // parameter.
  virtual void Apply(ISettingExpressionContext& context, const TConstant& value);
  TExpressionPtr Value;
  TVariableType Type;
  std::string Name;
};

class TParam;

// Apply does the shared part, finding the parameter and checking that it is the declared one; a
// subclass supplies just the change in ApplyTo.
class TParameterSettingExpression : public TSettingExpression {
public:
  TParameterSettingExpression(TSourcePosition position, TExpressionPtr value, TVariableType type, std::string name,
                              const TParamInfo* declaration)
      : TSettingExpression(position, std::move(value), type, std::move(name)), Declaration(declaration) {}
  void Apply(ISettingExpressionContext& context, const TConstant& value) override;
  // Compared by address with the parameter's Info(), so it must be the very object the parameter
  // refers to; an equal copy would not match.
  const TParamInfo* Declaration;

protected:
  virtual void ApplyTo(TParam& param, const TConstant& value) = 0;
};

// The constant must be a TBoolConstant, as the type tyBool demands; ApplyTo throws on another
// class.
class TEnabledSettingExpression : public TParameterSettingExpression {
public:
  TEnabledSettingExpression(TSourcePosition position, TExpressionPtr value, const TParamInfo* declaration)
      : TParameterSettingExpression(position, std::move(value), tyBool, "ENABLED", declaration) {}

protected:
  void ApplyTo(TParam& param, const TConstant& value) override;
};

class TVisibleSettingExpression : public TParameterSettingExpression {
public:
  TVisibleSettingExpression(TSourcePosition position, TExpressionPtr value, const TParamInfo* declaration)
      : TParameterSettingExpression(position, std::move(value), tyBool, "VISIBLE", declaration) {}

protected:
  void ApplyTo(TParam& param, const TConstant& value) override;
};

// Unlike the other two, it takes its type from the caller and hands the constant to the parameter
// unconverted.
class TDefaultSettingExpression : public TParameterSettingExpression {
public:
  TDefaultSettingExpression(TSourcePosition position, TExpressionPtr value, TVariableType type,
                            const TParamInfo* declaration)
      : TParameterSettingExpression(position, std::move(value), type, "DEFAULT", declaration) {}
  bool AllowsParameters() const override { return false; }
  // Places defaults ahead of ENABLED, VISIBLE and plain settings, which keep order 0, when
  // InsertAtSectionStart inserts them.
  int32_t Order() const override { return 1; }

protected:
  void ApplyTo(TParam& param, const TConstant& value) override;
};

// The sections and statements of one entry, in order; the front end appends, the checker, the settings
// parser and function handlers insert elsewhere.
class TExpressionList {
public:
  // Nodes are allocated one by one, so a pointer to a node stays valid while others are inserted
  // or removed, until the node itself is removed or the list is cleared.
  struct TNode {
    TExpressionPtr Expression;
    std::unique_ptr<TNode> Next;
  };

  TExpressionList() = default;
  ~TExpressionList();
  TExpressionList(const TExpressionList&) = delete;
  TExpressionList& operator=(const TExpressionList&) = delete;

  // Null for an empty list, as is Tail.
  TNode* Head() const { return FHead.get(); }
  TNode* Tail() const { return FTail; }
  TNode* Append(TExpressionPtr expression);
  // After the node, or at the head for none.
  TNode* InsertAfter(TNode* node, TExpressionPtr expression);
  void Clear();
  // previous is the node before node, none when node is the head.
  void RemoveNode(TNode* previous, TNode* node);
  TNode* EnsureSection(TFormulaSection* section, TFormulaSection* following);
  TNode* InsertAtSectionStart(TExpressionPtr expression, bool skipGlobal);
  // Walks the whole chain, since no count is stored; compare Head with null to test for an empty
  // list.
  int32_t Count() const;

private:
  std::unique_ptr<TNode> FHead;
  // Does not own its node. It is null exactly when FHead is, and otherwise the node whose Next is
  // empty; code that changes links must keep this true.
  TNode* FTail = nullptr;
};

}  // namespace zv
