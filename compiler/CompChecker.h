#pragma once
// The type checker: resolves the names of the parsed expression trees, gives every node its type,
// inserts the implicit conversions, checks control statements, calls and assignments, and reports the
// warnings of an entry. It runs once per compile, after the whole entry has been parsed.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "compiler/CompClasses.h"
#include "compiler/CompErrors.h"
#include "compiler/CompExpressions.h"
#include "compiler/CompGeneral.h"
#include "compiler/CompParser.h"

namespace zv {

class TClassParamInfo;
class TParamInfo;
class TParamInfoList;

// Flags passed down an expression check.
constexpr uint32_t ckConstant = 1;      // a constant expression is required
constexpr uint32_t ckNoParameters = 2;  // parameters are not allowed
constexpr uint32_t ckClassNames = 4;    // class names are allowed (the left side of ".")
constexpr uint32_t ckStatement = 8;     // a call standing as a statement (never a cast)

// Object over complex over float over int over bool.
TVariableType CommonType(TVariableType a, TVariableType b);
// The name of a type in type-error details; a known class's name follows class and object types.
std::string CheckerTypeName(TVariableType type, const std::string& className = "");
// "expected 'int', found 'float'".
std::string TypeErrorDetail(const std::string& expected, const std::string& found);

// A variable as the checker sees it. The front end's variable lists implement it; definite assignment
// (IsAssigned) follows the blocks the checker opens through ICheckerHost.
class ICheckedVariable {
public:
  virtual const std::string& Name() const = 0;
  virtual TVariableType Type() const = 0;
  virtual const TClassDeclaration* Class() const = 0;
  virtual int32_t DimensionCount() const = 0;
  virtual bool IsDynamicArray() const = 0;
  virtual TSourcePosition Position() const = 0;
  virtual TVariableStorage* Storage() = 0;
  // A variable of the "GLOBAL" section.
  virtual bool IsGlobal() const = 0;
  // An argument or local of a function.
  virtual bool IsLocal() const = 0;
  virtual bool IsConstArgument() const = 0;
  virtual bool IsAssigned() const = 0;
  virtual void SetAssigned() = 0;
  // Written anywhere so far, whatever the paths.
  virtual bool IsWritten() const = 0;
  virtual bool IsRead() const = 0;
  virtual void MarkRead() = 0;
  // Class fields: the access level of their section (0 public, 1 protected, 2 private) and the class
  // that declares them; null for variables of formula entries and locals.
  virtual uint8_t AccessLevel() const = 0;
  virtual const TClassDeclaration* DeclaringClass() const = 0;

protected:
  ~ICheckedVariable() = default;
};

// A declared function of the entry as the checker sees it.
class ICheckedFunction {
public:
  virtual const std::string& Name() const = 0;
  // tyUnknown for a function without result.
  virtual TVariableType ResultType() const = 0;
  virtual const TClassDeclaration* ResultClass() const = 0;
  virtual int32_t ArgumentCount() const = 0;
  virtual ICheckedVariable& Argument(int32_t index) = 0;
  virtual bool IsByReference(int32_t index) const = 0;
  virtual bool IsGlobal() const = 0;
  virtual void SetGlobal() = 0;
  virtual bool IsConst() const = 0;
  // Every function outside classes is static; a method that is not sees its class's fields.
  virtual bool IsStatic() const = 0;
  virtual TFunctionDeclaration* Declaration() = 0;
  // The hidden int variable after the arguments: assigned once RETURN gave a value on every path.
  virtual ICheckedVariable& ResultFlag() = 0;
  virtual uint8_t AccessLevel() const = 0;
  // The class that declares the method; null for functions of formula entries.
  virtual const TClassDeclaration* DeclaringClass() const = 0;
  virtual bool IsConstructor() const = 0;
  // Where the function's name stands in its declaration.
  virtual TSourcePosition Position() const = 0;
  // Flags other than those of a constructor (static, const).
  virtual bool HasOtherFlags() const = 0;
  // The argument's flags as declared (by reference, CONST).
  virtual uint8_t ArgumentFlags(int32_t index) const = 0;

protected:
  ~ICheckedFunction() = default;
};

// What the checker needs of the compiler front end: the lists it fills and the names it resolves.
class ICheckerHost {
public:
  virtual const TCompilerConfiguration& GetConfiguration() = 0;
  virtual TExpressionList& GetExpressions() = 0;
  virtual TParamInfoList& GetParams() = 0;
  virtual bool IsClassEntry() = 0;
  // The class a class entry compiles into; null for formula entries.
  virtual const TClassDeclaration* OwnerClass() = 0;
  virtual void ReportWarning(TCompileWarning code, TSourcePosition position) = 0;
  virtual bool IsSymbolUsed(int32_t code) = 0;
  virtual void MarkSymbolUsed(int32_t code) = 0;

  // The current function's variables first (while one is entered), then the entry's; null when none.
  virtual ICheckedVariable* FindVariable(const std::string& name) = 0;
  // Only the current list: the function's while one is entered, else the entry's.
  virtual ICheckedVariable* FindOwnVariable(const std::string& name) = 0;
  // Into the current list; a dimension count above 0 with dynamic set is a dynamic array. The access level
  // is that of the section a class field is declared in.
  virtual ICheckedVariable& DeclareVariable(const std::string& name, TVariableType type,
                                            const TClassDeclaration* declaredClass, int32_t dimensionCount,
                                            bool dynamic, TSourcePosition position, bool global,
                                            uint8_t accessLevel) = 0;
  // The variables of the current list that may warn when unused, in declaration order.
  virtual std::vector<ICheckedVariable*> UnusedCandidates() = 0;
  // Definite assignment: blocks at IF and WHILE, branches at ELSEIF, ELSE and ENDIF.
  virtual void OpenBlock() = 0;
  virtual void NextBranch() = 0;
  virtual void CloseBlock() = 0;

  virtual ICheckedFunction* FindFunction(const std::string& name) = 0;
  virtual ICheckedFunction& FunctionOf(TFunctionDeclaration& declaration) = 0;
  // Makes the function's variables the current list; null returns to the entry's.
  virtual void EnterFunction(ICheckedFunction* function) = 0;
  // A class of the entry or an imported one; null when the name is no class.
  virtual const TClassDeclaration* FindClass(const std::string& name) = 0;
  virtual std::string ClassName(const TClassDeclaration& declaration) = 0;
  // Members of a class, its own or inherited; null when none has the name.
  virtual ICheckedVariable* FindField(const TClassDeclaration& declaration, const std::string& name) = 0;
  virtual ICheckedFunction* FindMethod(const TClassDeclaration& declaration, const std::string& name) = 0;
  // The class's own constructor, else the nearest ancestor's; null when none has one.
  virtual ICheckedFunction* FindConstructor(const TClassDeclaration& declaration) = 0;
  // The inherited virtual function the function overrides; null when it overrides none.
  virtual ICheckedFunction* FindOverridden(ICheckedFunction& function) = 0;
  // The classes of the results and arguments of the entry's own functions; ceClassNotDeclared when one
  // does not resolve.
  virtual void ResolveFunctionClasses() = 0;
  // The index of the entry's first own parameter declaration; those before it are inherited.
  virtual int32_t FirstOwnParam() = 0;
  // Another class's parameter declarations; null when it has none.
  virtual TParamInfoList* ClassParams(const TClassDeclaration& declaration) = 0;
  // Gives a class parameter its resolved base class and its default class (checked to descend from it).
  virtual void SetParamClasses(TClassParamInfo& info, const TClassDeclaration& base,
                               const TClassDeclaration& defaultClass) = 0;
  // The default class a class parameter declaration holds; null when it holds none.
  virtual const TClassDeclaration* DefaultClassOf(const TClassParamInfo& info) = 0;
  // The class's index in the entry's class declarations; -1 when it is not among them.
  virtual int32_t ClassIndex(const TClassDeclaration& declaration) = 0;
  // True when derived is base or descends from it.
  virtual bool Descends(const TClassDeclaration& derived, const TClassDeclaration& base) = 0;

protected:
  ~ICheckerHost() = default;
};

class TChecker {
public:
  explicit TChecker(ICheckerHost& host);
  ~TChecker();
  TChecker(const TChecker&) = delete;
  TChecker& operator=(const TChecker&) = delete;

  // Checks the whole entry; end is the position of its end.
  void Check(TSourcePosition end);
  // Returns the checked expression, possibly a replacement of the one given.
  TExpressionPtr CheckExpression(TExpressionPtr expression, TVariableType expected, uint32_t flags);
  TExpressionPtr CheckAndConvert(TExpressionPtr expression, uint32_t flags, const TClassDeclaration* targetClass,
                                 TVariableType type);
  // The implicit conversion of a checked expression to the type; ceTypeError when refused.
  TExpressionPtr Convert(TExpressionPtr expression, TVariableType type, const TClassDeclaration* targetClass = nullptr);
  // The real part of a checked expression for comparisons.
  TExpressionPtr RealPart(TExpressionPtr expression);

  // The section whose statements are being checked; settings without a section before them are checked
  // in the dialect's global section.
  void SetCurrentSection(TFormulaSection* section) { FCurrentSection = section; }
  TFormulaSection* CurrentSection() const { return FCurrentSection; }

private:
  enum : uint8_t { wkAll, wkClassMembers, wkFunctionBodies };
  void WalkStatements(uint8_t walk);
  void CheckClassEntryItem(TExpression& expression);
  void CheckStatement(TExpressionPtr& statement);
  void CheckKeywordStatement(TKeywordExpression& keyword);
  void CheckDeclarationStatement(TDeclarationExpression& declaration);
  void ResolveClasses();
  void ResolveClassParams();
  bool ReachesThroughParams(const TClassDeclaration& from, const TClassDeclaration& owner,
                            std::vector<const TClassDeclaration*>& visited);
  void CheckOverride(ICheckedFunction& function);
  void BeginFunction(TFunctionDeclExpression& declaration);
  void EndFunction(TSourcePosition position);
  void CheckNoOpenConstruct(TSourcePosition position);
  void WarnUnused();
  void InsertAtCodeStart(TExpressionPtr expression, bool skipGlobal);
  void FlushInserts();
  TFormulaSection* GlobalSection() const;
  ICheckedVariable& DeclareFromDeclaration(TDeclarationExpression& declaration, TVariableExpression& declared);
  void CheckAccess(ICheckedVariable& variable, TSourcePosition position);
  void CheckMemberAccess(uint8_t accessLevel, const TClassDeclaration* declaringClass, const std::string& name,
                         TSourcePosition position);
  uint8_t CurrentAccessLevel() const;

  TExpressionPtr CheckVariable(std::unique_ptr<TVariableExpression> variable, uint32_t flags);
  TExpressionPtr MakeStorage(ICheckedVariable& variable, TVariableExpression& node, uint32_t flags,
                             int32_t classIndex = -1);
  TExpressionPtr CheckParameter(std::unique_ptr<TParameterExpression> parameter, uint32_t flags);
  TExpressionPtr CheckPredefinedRead(std::unique_ptr<TPredefinedExpression> predefined, uint32_t flags);
  TExpressionPtr CheckUnary(std::unique_ptr<TUnaryOperatorExpression> node, TVariableType expected, uint32_t flags);
  TExpressionPtr CheckBinary(std::unique_ptr<TBinaryOperatorExpression> node, TVariableType expected, uint32_t flags);
  TExpressionPtr CheckArithmetic(std::unique_ptr<TBinaryOperatorExpression> node, TVariableType expected,
                                 uint32_t flags);
  TExpressionPtr CheckEquality(std::unique_ptr<TBinaryOperatorExpression> node, uint32_t flags);
  TExpressionPtr CheckAssignment(std::unique_ptr<TBinaryOperatorExpression> node, uint32_t flags);
  TExpressionPtr CheckTarget(TExpressionPtr target, uint32_t flags, bool byReference);
  TExpressionPtr CheckFunctionCall(std::unique_ptr<TFunctionExpression> call, TVariableType expected, uint32_t flags);
  TExpressionPtr CheckUserCall(std::unique_ptr<TFunctionExpression> call, ICheckedFunction& function, uint32_t flags,
                               int32_t classIndex = -1);
  void CheckArguments(std::vector<TExpressionPtr>& arguments, ICheckedFunction& function, uint32_t flags);
  TExpressionPtr CheckMember(std::unique_ptr<TBinaryOperatorExpression> node, uint32_t flags);
  TExpressionPtr CheckNew(std::unique_ptr<TNewExpression> node, uint32_t flags);
  TExpressionPtr CheckFunctionParameterCall(std::unique_ptr<TUserFunctionExpression> call, uint32_t flags);
  TExpressionPtr CheckBuiltIn(std::unique_ptr<TBuiltInFunctionExpression> call, TVariableType expected,
                              uint32_t flags);
  TExpressionPtr CheckKeywordExpression(std::unique_ptr<TKeywordExpression> keyword, uint32_t flags);

  void ZeroInitialise(ICheckedVariable& variable, TSourcePosition position);
  void CheckIndices(TCompoundExpression& node, int32_t dimensionCount, uint32_t flags);
  bool InGlobalSection() const;
  TParamInfo* FindParameter(const std::string& name, uint8_t nameSpaces);
  [[noreturn]] void TypeError(TVariableType expected, const TExpression& found,
                              const TClassDeclaration* expectedClass = nullptr);
  std::string ClassNameOf(const TClassDeclaration* declaration);

  ICheckerHost& FHost;
  TConstructList FConstructs;
  ICheckedFunction* FCurrentFunction = nullptr;
  // Where the current function's local arrays are made: after its declaration, in declaration order.
  TExpressionList::TNode* FFunctionStart = nullptr;
  TFormulaSection* FCurrentSection = nullptr;
  int32_t FSectionStatements = 0;
  // Initialisations the checker placed itself; the walk passes over them.
  std::vector<const TExpression*> FInserted;
  struct TPendingInsert {
    TExpressionPtr Expression;
    bool SkipGlobal;
  };
  std::vector<TPendingInsert> FPendingInserts;
};

}  // namespace zv
