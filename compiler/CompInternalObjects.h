#pragma once
// Built-in classes: classes the program implements itself. Their methods are native C++ routines that
// compiled code reaches through generated stubs; each link context gets one instance of a class with its
// stubs, its constructor and destructor entries and its method table.
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "compiler/CompCodeClasses.h"
#include "compiler/CompExecutable.h"
#include "compiler/CompObjects.h"
#include "compiler/CompParameters.h"
#include "compiler/CompStorage.h"

namespace zv {

class TSystemLinkContext;

// The argument types of a native method: up to three, tyUnknown for none.
using TNativeArguments = std::array<TVariableType, 3>;
constexpr TNativeArguments NoArguments{tyUnknown, tyUnknown, tyUnknown};

// A built-in class. Native routines follow System V: the object first, then the arguments (int, bool and
// object by value; complex, float and colour as a pointer to the value), then, for a constructor, the
// class's TSystemLinkContext, or, for a colour result, the address the colour goes to. A method named "~"
// and the class name is the destructor: a plain void (void* object) called when an object is freed. Native
// routines never throw; a failure is reported with AbortRunningCode.
class TSystemClass : public TClassDeclaration {
public:
  TSystemClass(const std::string& name, TSystemClass* parent);
  ~TSystemClass() override;

  TParamInfoList* GetParams() override { return &FParams; }
  TClassDeclaration* GetParentClass() const override { return FParent; }
  TClassDeclarationList* GetUsedClasses() override { return &FUsedClasses; }
  TVariableList* GetVariables() override { return &FVariables; }
  TFunctionList* GetFunctions() override { return &FFunctions; }
  // Built-in classes have nothing to resolve.
  void ResolveVariableClass(TVariableStorage&, TClassResolver&) override {}
  void ResolveFunctionClasses(TFunctionDeclaration&, TClassResolver&) override {}
  std::unique_ptr<TCodeContextProvider> CreateCodeContext(TLinkContext& linkContext, TParamList* params,
                                                          TClassInstanceList* instances) override;
  // The class's instance for a link context; a derived built-in class may give one of its own.
  virtual std::unique_ptr<TSystemLinkContext> CreateLinkContext(TLinkContext& linkContext);

  // A method with routines for double, extended and arbitrary precision. tyObject as an argument type is an
  // object of this class. A method named like the class is its constructor.
  TFunctionDeclaration* AddMethodEx(const std::string& name, const void* routineDouble, const void* routineExtended,
                                    const void* routineArbitrary, const TNativeArguments& argumentTypes,
                                    TVariableType resultType);
  // One routine for all float types.
  TFunctionDeclaration* AddMethod(const std::string& name, const void* routine, const TNativeArguments& argumentTypes,
                                  TVariableType resultType);
  // A field of every object of the class (and of its descendants).
  TVariableStorage* AddField(const std::string& name, TVariableType type);

  TSystemClass* Parent() const { return FParent; }
  // The routine of one of the class's own functions (global index) for a float type; null when none.
  const void* MethodRoutine(int32_t index, uint8_t floatType) const;
  // The class's native destructor; null when it has none.
  const void* DestructorRoutine() const;

private:
  TSystemClass* FParent;
  TClassDeclarationList FUsedClasses;
  TVariableList FVariables;
  TFunctionList FFunctions;
  std::vector<std::array<const void*, 3>> FMethodRefs;  // per own function
  TParamInfoList FParams;
};

// "Object": the root of every class, without fields or methods.
class TSystemObjectClass final : public TSystemClass {
public:
  TSystemObjectClass() : TSystemClass("Object", nullptr) {}
};

// The class every class without a declared parent derives from; the first built-in class.
TSystemClass* GetObjectClass();

// What the destructor entry of a class needs to free an object: the layout of its fields and the native
// destructor (or none).
struct TObjectLayout {
  TStorageAllocator* Fields = nullptr;
  const void* Destructor = nullptr;
};

// The code of a class in one link context: native stubs, constructor and destructor entries, the method
// table. Generators reach it as the class's code context; the parts of a generator context that only an
// entry being compiled has answer nothing here.
class TSystemLinkContext : public ICodeGeneratorContext {
public:
  TSystemLinkContext(TSystemClass& declaration, TLinkContext& linkContext);
  virtual ~TSystemLinkContext();
  TSystemLinkContext(const TSystemLinkContext&) = delete;
  TSystemLinkContext& operator=(const TSystemLinkContext&) = delete;

  // ICodeLinkContext
  void ResolveExternalRef(TCodeAssembler& code, const TExternalRef& reference) override;
  ICodeLinkContext* GetParentContext() override { return FParentContext; }
  TStorageAllocator* GetFieldStorage() override { return &FStorage; }
  TClassDeclaration* GetClassDeclaration() override { return &FClass; }
  void* GetMethodTable() override { return FMethodTable.data() + 2; }
  // ICodeGeneratorContext
  ICodeGeneratorContext* FindClassContext(TClassDeclaration* declaration) override;
  ICodeGeneratorContext* GetClassParamContext(const std::string&) override { return nullptr; }
  TConstantAllocator* GetConstantAllocator() override { return nullptr; }
  TFormulaConstants* GetFormulaConstants() override { return &FLinkContext.Constants(); }
  ISettingExpressionContext* GetSettingContext() override { return nullptr; }
  const TFloatConfiguration& GetFloatConfiguration() override { return FLinkContext.FloatConfiguration(); }
  ICompilerFrontEnd* GetFrontEnd() override { return nullptr; }
  TParamList* GetParams() override { return nullptr; }
  void CompileFunction(int32_t, TByteCodeList&, TStorageAllocator&) override;
  void CompileSection(const std::string&, TByteCodeList&) override;

  TSystemClass& Class() const { return FClass; }
  TLinkContext& LinkContext() const { return FLinkContext; }
  // The code address of one of the class's own functions (global index); null when it has none.
  const void* FunctionAddress(int32_t index);

private:
  TSystemClass& FClass;
  TLinkContext& FLinkContext;
  ICodeGeneratorContext* FParentContext = nullptr;
  std::unique_ptr<TExecutableCodeAssembler> FCode;
  std::vector<int32_t> FFunctionCode;  // per own function, -1 without code
  TStorageAllocator FStorage;
  TObjectLayout FLayout;
  std::vector<void*> FMethodTable;
};

// Holds a built-in class's instance in a link context.
class TSystemContextProvider final : public TCodeContextProvider {
public:
  explicit TSystemContextProvider(std::unique_ptr<TSystemLinkContext> context) : FContext(std::move(context)) {}
  ICodeGeneratorContext* GetCodeContext() override { return FContext.get(); }

private:
  std::unique_ptr<TSystemLinkContext> FContext;
};

// ---- code shared by built-in and compiled classes

// Lays out the fields of a class, the parent chain's first, as objects of the class hold them.
void LayOutClassFields(TVariableList& variables, TStorageAllocator& storage);

// Pads to 16 bytes and returns where the stub starts: converts a call of compiled code (arguments in
// 16-byte stack slots, the object in R14) into a System V call of the native routine.
int32_t EmitNativeStub(TExecutableCodeAssembler& code, const void* routine, const TFunctionDeclaration& function,
                       const void* linkContext);
// Pads to 16 bytes and returns where the entry starts: allocates an object of the fields' size, stores the
// method table, copies the running block's first word and readies the fields; the object is in RAX.
int32_t EmitConstructorEntry(TExecutableCodeAssembler& code, TStorageAllocator& fields, const void* methodTable);
// Pads to 16 bytes and returns where the entry starts: called from C++ with the object and the run-time
// context, which may be null (the teardown of all objects); runs the native destructor of the layout, if
// any, and releases the fields.
int32_t EmitDestructorEntry(TExecutableCodeAssembler& code, const TObjectLayout& layout);

}  // namespace zv
