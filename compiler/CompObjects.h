#pragma once
// What a compiled entry declares and the class model of the formula language: variables, functions,
// classes with single inheritance and method tables, the resolution of class names through imported
// class libraries, and the process-wide cache of compiled classes.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "compiler/CompErrors.h"
#include "compiler/CompGeneral.h"
#include "compiler/CompParameters.h"
#include "foundation/entries/CompEntries.h"
#include "foundation/entries/CompPersistent.h"

namespace zv {

class ICodeGeneratorContext;
class TClassDeclaration;
class TClassDeclarationList;
class TCodeContextProvider;
class TLinkContext;
class TParamInfoList;
class TParamList;

// One compiled instance per parameter of an entry: a class parameter's instance, none for the others.
using TClassInstanceList = std::vector<std::unique_ptr<TCodeContextProvider>>;

// ---- variables

// Flags of a variable.
constexpr uint8_t vfByReference = 1;     // passed by reference
constexpr uint8_t vfMayByReference = 2;  // a CONST argument: read-only, so it may be passed by reference
constexpr uint8_t vfPointer = 4;         // stored as a pointer

class TVariableStorage {
public:
  TVariableStorage(const std::string& name, TVariableType type, TSourcePosition position);
  // An object of a built-in class.
  TVariableStorage(const std::string& name, TClassDeclaration* builtInClass, TSourcePosition position);
  // An object of a class named in the text, resolved later.
  TVariableStorage(const std::string& name, const std::string& className, TSourcePosition position);
  // An implicit variable: assigned and fixed from the start.
  TVariableStorage(const std::string& name, TVariableType type);

  TVariableType StorageType() const;
  // Definite assignment: the current block level.
  void SetAssigned();
  bool IsAssigned() const { return FLevels.back().Assigned; }
  // Back to one level that counts as assigned (arguments).
  void ResetAssigned();

  int32_t AllocatorData = 0;  // kept for the storage allocator
  uint8_t Flags = 0;
  uint8_t AccessLevel = 0;  // of the section a class field is declared in: 0 public, 1 protected, 2 private
  std::string Name;
  int32_t Index = 0;
  TSourcePosition Position;
  bool ArgumentFixed = false;
  TClassDeclaration* Class = nullptr;
  std::string ClassName;
  TVariableType Type;
  int32_t DimensionCount = 0;  // of an array as declared
  bool DynamicArray = false;

private:
  friend class TVariableList;
  struct TLevel {
    int32_t Depth;
    int32_t BranchCount;
    bool Assigned;
  };
  std::vector<TLevel> FLevels;
};

// Own variables keyed by upper-case name, after those of the parent chain.
class TVariableList {
public:
  explicit TVariableList(TVariableList* parent = nullptr) : FParent(parent) {}
  TVariableList(const TVariableList&) = delete;
  TVariableList& operator=(const TVariableList&) = delete;

  TVariableList* Parent() const { return FParent; }
  int32_t Count() const { return static_cast<int32_t>(FItems.size()); }
  TVariableStorage* Item(int32_t index) const { return FItems.at(static_cast<size_t>(index)).get(); }
  TVariableStorage* Add(std::unique_ptr<TVariableStorage> variable);
  TVariableStorage* FindOwn(const std::string& name) const;
  // The own list first, then up the parent chain.
  TVariableStorage* Find(const std::string& name) const;
  int32_t TotalCount() const;
  // A global index, into the parent chain first; null outside.
  TVariableStorage* GetGlobal(int32_t index) const;
  // Links the parent once it is known; the own variables move behind the parent chain's.
  void Inherit(TVariableList* parent);

  void BeginBlock();
  void NextBranch();
  void EndBlock();
  int32_t BlockDepth() const { return FBlockDepth; }

private:
  TVariableList* FParent;
  int32_t FBlockDepth = 0;
  std::vector<std::unique_ptr<TVariableStorage>> FItems;
  std::map<std::string, int32_t> FIndex;  // upper-case name
  std::vector<int32_t> FBlockBranches;
};

// ---- functions

constexpr uint8_t ffConst = 1;
constexpr uint8_t ffStatic = 4;
constexpr uint8_t ffConstructor = 8;        // named like its class
constexpr uint8_t ffConstructorEntry = 16;  // implicit, index 0
constexpr uint8_t ffDestructorEntry = 32;   // implicit, index 1

class TFunctionDeclaration {
public:
  TFunctionDeclaration(const std::string& name, TVariableType returnType, TSourcePosition position);
  TFunctionDeclaration(const TFunctionDeclaration&) = delete;
  TFunctionDeclaration& operator=(const TFunctionDeclaration&) = delete;

  bool IsVirtual() const { return (Flags & (ffStatic | ffConstructorEntry)) == 0; }
  // Fixes the arguments: counted, assigned, and read-only numbers passed by reference.
  void Finish();
  TVariableStorage* AddArgument(std::unique_ptr<TVariableStorage> argument) { return Locals.Add(std::move(argument)); }

  int32_t ArgumentCount = 0;
  uint8_t Flags = 0;
  uint8_t AccessLevel = 0;  // of the section it is declared in
  std::string Name;
  int32_t Index = 0;
  TSourcePosition Position;
  TClassDeclaration* ReturnClass = nullptr;
  std::string ReturnClassName;
  TVariableType ReturnType;
  TVariableList Locals;  // arguments first
  int32_t Slot = -1;     // method-table slot of a virtual function
};

class TFunctionList {
public:
  explicit TFunctionList(TFunctionList* parent = nullptr) : FParent(parent) {}
  TFunctionList(const TFunctionList&) = delete;
  TFunctionList& operator=(const TFunctionList&) = delete;

  TFunctionList* Parent() const { return FParent; }
  int32_t Count() const { return static_cast<int32_t>(FItems.size()); }
  TFunctionDeclaration* Item(int32_t index) const { return FItems.at(static_cast<size_t>(index)).get(); }
  TFunctionDeclaration* Add(std::unique_ptr<TFunctionDeclaration> function);
  TFunctionDeclaration* FindOwn(const std::string& name) const;
  TFunctionDeclaration* Find(const std::string& name) const;
  // Every level numbers its two implicit functions 0 and 1; the others follow the parent chain's.
  int32_t TotalCount() const;
  // Own index of a global one; -1 when it lies in the parent chain.
  int32_t LocalIndex(int32_t global) const;
  TFunctionDeclaration* GetGlobal(int32_t global) const;
  // Links the parent once it is known: renumbers the own functions behind the parent chain's and gives
  // overrides the slot of what they override.
  void Inherit(TFunctionList* parent);
  TFunctionDeclaration* FindOverridden(const TFunctionDeclaration& function) const;
  // Method-table entries: the parent's table, the class id, then one per slot.
  int32_t MethodTableSize() const { return NextSlot + 2; }

  TFunctionDeclaration* Constructor = nullptr;
  int32_t NextSlot = 0;

private:
  TFunctionList* FParent;
  std::vector<std::unique_ptr<TFunctionDeclaration>> FItems;
  std::map<std::string, int32_t> FIndex;
};

// ---- classes

// A class's identity as compiled code sees it.
class IClassId {
public:
  virtual ~IClassId() = default;
  virtual const std::string& GetClassName() const = 0;
};

class TClassId : public IClassId {
public:
  explicit TClassId(std::string name) : FName(std::move(name)) {}
  const std::string& GetClassName() const override { return FName; }

private:
  std::string FName;
};

// Flags of a class declaration's freshness: a check is under way, the file changed.
enum TClassFileFlag : uint8_t { cfChecking = 1, cfStale = 2 };

class TClassDeclaration {
public:
  TClassDeclaration();
  virtual ~TClassDeclaration();
  TClassDeclaration(const TClassDeclaration&) = delete;
  TClassDeclaration& operator=(const TClassDeclaration&) = delete;

  virtual std::string GetTitle() const { return FClassName; }
  virtual std::string GetFileName() const { return FFileName; }
  virtual std::string GetHelpFile() const { return ""; }
  virtual std::string GetHelpTopic() const { return ""; }
  virtual std::string GetClassName() const { return FClassName; }
  virtual TParamInfoList* GetParams() = 0;
  bool IsDescendantOf(const TClassDeclaration* ancestor) const;
  virtual TClassDeclaration* GetParentClass() const = 0;
  virtual TClassDeclarationList* GetUsedClasses() = 0;
  virtual TVariableList* GetVariables() = 0;
  virtual TFunctionList* GetFunctions() = 0;
  virtual TFunctionDeclaration* GetConstructor() { return GetFunctions()->Constructor; }
  // Names the class after its entry (the cache that calls it holds it already); the kinds that compile go
  // on from here.
  virtual void InitializeFromEntry(TEntryCollection& collection, int32_t index, IParserListener* listener);
  virtual void Release();
  virtual void ResolveVariableClass(TVariableStorage& variable, class TClassResolver& resolver);
  virtual void ResolveFunctionClasses(TFunctionDeclaration& function, class TClassResolver& resolver);
  // A new compiled instance of the class for the link context, with the parameter values and the
  // instances of class parameters given (either may be null: the declarations' defaults).
  virtual std::unique_ptr<TCodeContextProvider> CreateCodeContext(TLinkContext& linkContext, TParamList* params,
                                                                  TClassInstanceList* instances);
  // The class's instance in the link context, made on first request and kept there: a class used several
  // times by one compile is compiled once for it.
  virtual ICodeGeneratorContext* GetCodeContext(TLinkContext& linkContext);

  const IClassId& Id() const { return *FId; }
  const TFileAge& FileAge() const { return FFileAge; }
  void SetName(const std::string& name);
  bool IsStale() const;
  bool IsCurrent();
  void MarkStale() {
    if (!FFileName.empty()) Flags |= cfStale;
  }
  // Same file (exact path), same class name, the entry still a class entry of that name, and current.
  bool Matches(TEntryCollection& collection, const std::string& fileName, int32_t index);

  int32_t UseCount = 0;
  uint8_t Flags = 0;

protected:
  std::unique_ptr<TClassId> FId;
  TFileAge FFileAge;
  std::string FFileName;
  std::string FClassName;
};

// Classes keyed by upper-case name; not owned.
class TClassDeclarationList {
public:
  TClassDeclarationList() = default;
  virtual ~TClassDeclarationList() = default;
  TClassDeclarationList(const TClassDeclarationList&) = delete;
  TClassDeclarationList& operator=(const TClassDeclarationList&) = delete;

  virtual void Add(TClassDeclaration* declaration);
  int32_t Count() const { return static_cast<int32_t>(FItems.size()); }
  TClassDeclaration* Item(int32_t index) const { return FItems.at(static_cast<size_t>(index)); }
  int32_t IndexOf(const std::string& name) const;
  int32_t IndexOfClass(const TClassDeclaration* declaration) const;
  bool AnyStale() const;

protected:
  std::vector<TClassDeclaration*> FItems;
  std::map<std::string, int32_t> FIndex;
};

// The classes a formula or class parameter uses: each counted once, with everything it uses, and
// released with the list.
class TFormulaClassDeclarationList : public TClassDeclarationList {
public:
  ~TFormulaClassDeclarationList() override;
  void Add(TClassDeclaration* declaration) override;
};

// Process-wide list of built-in classes in registration order; they are never freed.
void RegisterSystemClass(TClassDeclaration* declaration);
const std::vector<TClassDeclaration*>& SystemClasses();

// Resolves class names for one compile: built-in classes, classes of the own file and of imported files.
class TClassResolver {
public:
  TClassResolver(TClassDeclarationList& resolved, IParserListener* listener, TEntryCollection* ownCollection);
  ~TClassResolver();
  TClassResolver(const TClassResolver&) = delete;
  TClassResolver& operator=(const TClassResolver&) = delete;

  void Import(const std::string& fileName, TSourcePosition position);
  // Index in the resolved list; -1 when no class has that name.
  int32_t FindClass(const std::string& name);
  TClassDeclaration* RequireClass(const std::string& name, TSourcePosition position);
  void ResolveVariableClass(TVariableStorage& variable);
  void ResolveFunctionClasses(TFunctionDeclaration& function);
  TClassDeclarationList& Resolved() { return FResolved; }

private:
  // The file a relative import name stands for in the search folders; empty when none holds it.
  static std::string FindImportFile(const std::string& name);

  TClassDeclarationList& FResolved;
  // The own collection, then the imported files: a class of a later one hides one of the same name
  // in an earlier one. Their entries are looked up by name only when a class is asked for.
  std::vector<TEntryCollection*> FCollections;
  std::vector<TEntryFileHandle> FReferences;  // the imported files, held for the compile
  IParserListener* FListener;
};

// A parser listener owned by its user (on the stack or as a member): it counts no references.
class TOwnedParserListener : public IParserListener {
public:
  int32_t QueryInterface(const TGuid& iid, void** object) override;
  int32_t _AddRef() override { return -1; }
  int32_t _Release() override { return -1; }

protected:
  ~TOwnedParserListener() = default;
};

// Forwards to a listener, naming the file a warning without file name stands for.
class TParserForwarder final : public TOwnedParserListener {
public:
  TParserForwarder(IParserListener* listener, std::string fileName)
      : FListener(listener), FFileName(std::move(fileName)) {}
  void ResolveFileName(std::string& fileName) override;
  void ReportWarning(int32_t warningCode, int32_t line, int32_t column, const std::string& fileName) override;

private:
  IParserListener* FListener;
  std::string FFileName;
};

// Hands warnings to the error manager as the source's, naming the file a warning without file name
// stands for: the listener of a check whose messages the compiler messages window shows.
class TErrorManagerWarnings final : public TOwnedParserListener {
public:
  TErrorManagerWarnings(const void* source, std::string fileName) : FSource(source), FFileName(std::move(fileName)) {}
  void ResolveFileName(std::string&) override {}
  void ReportWarning(int32_t warningCode, int32_t line, int32_t column, const std::string& fileName) override;

private:
  const void* FSource;
  std::string FFileName;
};

// The compiled classes of the process. The lock is recursive: compiling a class compiles its base
// classes through the cache while the lock is held.
class TClassCompilerCache {
public:
  TClassCompilerCache() = default;
  ~TClassCompilerCache();

  void Lock() { FLock.lock(); }
  void Unlock() { FLock.unlock(); }
  // The cached class of that entry, or the class compiled from it now.
  TClassDeclaration* GetClass(TEntryCollection& collection, int32_t index, IParserListener* listener);
  // One use less; at none the class is removed and freed.
  void Release(TClassDeclaration* declaration);
  // Marks the classes stale; the lock stays taken until Unlock.
  void InvalidateClasses(const TClassDeclarationList& classes);
  int32_t Count();
  bool Contains(const TClassDeclaration* declaration);

private:
  using TItems = std::vector<std::unique_ptr<TClassDeclaration>>;
  TItems::iterator Find(const TClassDeclaration* declaration);
  // Out of the list, to the caller; null when the list does not hold it.
  std::unique_ptr<TClassDeclaration> Remove(TClassDeclaration* declaration);
  std::recursive_mutex FLock;
  TItems FItems;
};

// Every class of the list that comes from a file writes its entry (built-in classes have none).
void WriteClassEntries(const TClassDeclarationList& classes, TEmbeddedEntryWriter& writer);

// ---- class parameters

// The class a class parameter selects, holding it and everything it uses for as long as it lives.
class TConcreteClassParamReference : public TClassParamReference {
public:
  // plainList: hold the classes without counting their uses.
  explicit TConcreteClassParamReference(TClassDeclaration* declaration, bool plainList = false);
  ~TConcreteClassParamReference() override;

  TClassDeclaration* Declaration() const { return FDeclaration; }
  // That class of that file, and nothing it uses has changed since it was compiled.
  bool Matches(const std::string& fileName, const std::string& className) const;
  // Every compiled class of its list writes its entry.
  void WriteEmbedded(TEmbeddedEntryWriter& writer) const;
  // A compiled class is loaded again through the cache (and so compiled again when it changed).
  std::unique_ptr<TConcreteClassParamReference> Copy(IParserListener* listener) const;

  std::unique_ptr<TClassParamReference> Clone(TAnimationContainer* container) const override;
  std::string ClassName() const override;
  std::string FileName() const override { return FDeclaration->GetFileName(); }
  std::string Title() const override { return FDeclaration->GetTitle(); }
  std::string HelpFile() const override { return FDeclaration->GetHelpFile(); }
  std::string HelpTopic() const override { return FDeclaration->GetHelpTopic(); }
  const TParamInfoList* ParamInfos() const override;
  bool DescendsFrom(const TClassParamInfo& declaration) const override;
  bool SameClass(const TClassParamReference& other) const override;

private:
  TClassDeclaration* FDeclaration;
  std::unique_ptr<TClassDeclarationList> FClasses;
};

// The class entry of a file through the entry-file cache, compiled through the class cache.
std::unique_ptr<TConcreteClassParamReference> LoadClassParamReference(const std::string& fileName,
                                                                       const std::string& className,
                                                                       IParserListener* listener);
// As LoadClassParamReference, with the compile's messages shown in the error manager under the
// class's caption; null when it does not compile.
std::unique_ptr<TConcreteClassParamReference> TryLoadClassParamReference(const std::string& fileName,
                                                                          const std::string& className);

// The listener of class compiles: warnings go to the error manager for the source object, file names
// to the resolver the caller gives (a parameter reader making embedded entries available).
class TClassParserListener final : public TOwnedParserListener {
public:
  using TResolver = std::function<void(std::string& fileName)>;
  explicit TClassParserListener(const void* source, TResolver resolver = nullptr)
      : FSource(source), FResolver(std::move(resolver)) {}
  void ResolveFileName(std::string& fileName) override;
  void ReportWarning(int32_t warningCode, int32_t line, int32_t column, const std::string& fileName) override;

private:
  const void* FSource;
  TResolver FResolver;
};

TClassCompilerCache& ClassCompilerCache();

}  // namespace zv
