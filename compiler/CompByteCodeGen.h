#pragma once
// The byte-code generator: turns the checked expression trees of one compiled entry into byte code, one
// list per section and per function, and hands each list to the back end. Constant subexpressions fold
// through the constant evaluator, so an expression either yields a constant (nothing emitted) or code that
// pushes its value. Parameter values and function-parameter choices compile in as constants.
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "compiler/CompCodeClasses.h"
#include "compiler/CompConstants.h"
#include "compiler/CompEvaluator.h"
#include "compiler/CompExpressions.h"
#include "compiler/CompStorage.h"

namespace zv {

class TFunctionDeclaration;
class TVariableList;
class TVariableStorage;

class TByteCodeGenerator {
public:
  explicit TByteCodeGenerator(ICodeGeneratorContext& context);
  ~TByteCodeGenerator();
  TByteCodeGenerator(const TByteCodeGenerator&) = delete;
  TByteCodeGenerator& operator=(const TByteCodeGenerator&) = delete;

  // Generates every section and function of the context's front end.
  void GenerateAll();

private:
  using TConstantPtr = std::unique_ptr<TConstant>;
  struct TArrayShape {
    std::vector<int32_t> Dimensions;  // empty for a dynamic array
    bool Dynamic = false;
  };

  // ---- layout
  void CollectShapes();
  void LayOut(const std::vector<TVariableStorage*>& variables, TStorageAllocator& storage, int32_t frameIndex,
              std::map<const TVariableStorage*, int32_t>& items);
  // The fields of a class entry: those of its ancestors first, root first, as each ancestor lays them out.
  std::vector<TVariableStorage*> EntryVariables();
  void CollectAncestorShapes(const std::vector<TVariableStorage*>& variables);
  const TArrayShape* ShapeOf(const TVariableStorage* storage) const;

  // ---- sections and statements
  using TNode = TExpressionList::TNode;
  TNode* GenerateSection(TNode* node, const std::string& name, uint8_t kind);
  TNode* GenerateFunction(TNode* node);
  // Generates statements from node until a terminating keyword or a section; returns that node.
  TNode* GenerateStatements(TNode* node);
  TNode* GenerateStatement(TNode* node);
  TNode* GenerateIf(TNode* node);
  // One more open block for the generation of its statements; past MaxBlockNesting the error the parser
  // gives, for lists that did not come through it.
  class TBlockLevel {
  public:
    TBlockLevel(TByteCodeGenerator& generator, const TExpression& keyword);
    ~TBlockLevel() { --FGenerator.FBlockNesting; }
    TBlockLevel(const TBlockLevel&) = delete;
    TBlockLevel& operator=(const TBlockLevel&) = delete;

  private:
    TByteCodeGenerator& FGenerator;
  };
  TNode* SkipBlock(TNode* node);
  void ApplySetting(TSettingExpression& setting);
  void ReportStorageExceeded(const EStorageExceeded& error);

  // ---- expressions
  // The expression's constant, or null when code was emitted that pushes its value.
  TConstantPtr Generate(TExpression& expression);
  void GenerateExpression(TExpression& expression, bool used);
  TConstantPtr GenerateCondition(TExpression& expression, int64_t whenTrue, int64_t whenFalse);
  TConstantPtr GeneratePlain(TExpression& expression);
  void EmitConstant(TConstantPtr constant);
  TConstantPtr GenerateBinary(TBinaryOperatorExpression& binary);
  TConstantPtr GenerateArithmetic(TBinaryOperatorExpression& binary);
  TConstantPtr GenerateLogical(TBinaryOperatorExpression& binary);
  TConstantPtr GenerateAssignment(TBinaryOperatorExpression& binary, bool used);
  TConstantPtr GenerateUnary(TUnaryOperatorExpression& unary);
  TConstantPtr GenerateBuiltIn(TBuiltInFunctionExpression& call);
  TConstantPtr GenerateBuiltInCall(TBuiltInCode code, TCompoundExpression& call, TVariableType type);
  TConstantPtr GenerateConditional(TBuiltInFunctionExpression& call);
  void GeneratePrint(TBuiltInFunctionExpression& call);
  // A call of a formula function or method; flags and context as bcCall takes them.
  void GenerateUserCall(TFunctionDeclaration& function, TCompoundExpression& call, int64_t flags,
                        ICodeGeneratorContext* context);
  void GenerateOwnCall(TFunctionCallExpression& call);

  // ---- objects
  TConstantPtr GenerateMember(TBinaryOperatorExpression& member);
  void GenerateNew(TNewExpression& expression);
  void GenerateCast(TCastExpression& cast);
  TConstantPtr GenerateClassTest(TIsClassExpression& test);
  // The code context of a class of the entry's class list, asked of the back end once.
  ICodeGeneratorContext* ClassContext(int32_t classIndex);
  // The class a class parameter currently selects: the parameter's value, else its declared default.
  const TClassDeclaration* SelectedClass(const std::string& parameterName);
  TConstantPtr GeneratePredefined(TPredefinedExpression& predefined);
  TConstantPtr GenerateParameter(TParameterExpression& parameter);
  TConstantPtr GenerateFunctionParameterCall(TUserFunctionExpression& call);
  void GenerateArrayCopy(TStorageExpression& target, TExpression* targetObject, TStorageExpression& source,
                         TExpression* sourceObject);

  // ---- variables
  enum TVariableMode : uint8_t { vmLoad = 0, vmStore = 1, vmStoreKeep = 2, vmAddress = 3 };
  // object: the expression of the object whose field the variable is; null for the entry's own storage.
  void EmitVariable(TStorageExpression& variable, TVariableMode mode, TExpression* object = nullptr);
  // The variable's operand with its indexes applied; a run-time index leaves the element's address on the
  // stack and the operand is indirect.
  TByteCodeOperand VariableOperand(TStorageExpression& variable, TExpression* object);
  TByteCodeOperand BaseOperand(const TVariableStorage* storage, bool& isLocal);
  // The field's offset in the objects of the variable's class.
  int32_t FieldOffset(TStorageExpression& variable);
  // A field's array shape as the storage of its class's code context holds it.
  const TArrayShape* FieldShape(const TVariableStorage* storage, ICodeLinkContext* context);
  const TArrayShape* ShapeFor(TStorageExpression& variable, TExpression* object);
  int32_t PredefinedOffset(int32_t code) const;

  TConstantPtr FoldBinary(uint8_t op, const TConstant& left, TVariableType type, const TConstant& right);

  ICodeGeneratorContext& FContext;
  int64_t FTrue = -1;
  int64_t FFalse = -1;
  TByteCodeList* FList = nullptr;
  bool FChecks = false;
  int32_t FBlockNesting = 0;  // blocks open in the statements being generated
  std::unique_ptr<TConstantEvaluator> FEvaluator;
  TStorageAllocator* FLocalStorage = nullptr;
  TFunctionDeclaration* FFunction = nullptr;
  ICompilerFrontEnd* FFrontEnd = nullptr;
  std::map<const TVariableStorage*, TArrayShape> FShapes;
  std::map<const TVariableStorage*, int32_t> FGlobalItems;
  std::map<const TVariableStorage*, int32_t> FLocalItems;
  bool FStorageExceeded = false;
  std::vector<ICodeGeneratorContext*> FClassContexts;
};

// One instruction per line, for reading and for tests: "load complex global 16", "branch -1 3", ...
std::string ByteCodeListing(const TByteCodeList& list);

}  // namespace zv
