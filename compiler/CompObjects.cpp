/*
 * Keeps the compiler's declarations of variables, functions and classes, and finds, compiles,
 * caches and frees the classes that formulas use. A TClassResolver looks a name up among the
 * classes already resolved, then in its imported files, and asks the process-wide
 * TClassCompilerCache for the compiled class. The cache owns compiled classes, while lists and
 * class parameter references hold raw pointers, with use counts where they are
 * TFormulaClassDeclarationList. Variable and function lists chain to a parent class's lists and
 * number their items across the whole chain. The cache lock is to be taken before the lock of an
 * entry file.
 */
#include "compiler/CompObjects.h"

#include <sys/stat.h>

#include <algorithm>
#include <climits>
#include <cstdlib>

#include "compiler/CompClassCompiler.h"
#include "compiler/CompClasses.h"
#include "compiler/CompCodeClasses.h"
#include "compiler/CompInternalObjects.h"
#include "compiler/CompFrontEnd.h"
#include "compiler/CompParameters.h"
#include "foundation/CommonUtils.h"
#include "foundation/GenUtils.h"
#include "foundation/entries/EntryFileHooks.h"

namespace zv {

namespace {

// Names are matched through UpperCaseName, so case does not count; the map gives the position in
// items, and an unknown name gives null.
TVariableStorage* FindIn(const std::map<std::string, int32_t>& index,
                         const std::vector<std::unique_ptr<TVariableStorage>>& items, const std::string& name) {
  const auto it = index.find(UpperCaseName(name));
  return it == index.end() ? nullptr : items[static_cast<size_t>(it->second)].get();
}

// A collection that is not a file has an empty name, which the rest of the code reads as "no file
// behind this class".
std::string CollectionFileName(TEntryCollection& collection) {
  auto* file = dynamic_cast<TEntryFile*>(&collection);
  return file ? file->GetFileName() : std::string();
}

}  // namespace

// TVariableStorage

TVariableStorage::TVariableStorage(const std::string& name, TVariableType type, TSourcePosition position)
    : Name(name), Position(position), Type(type) {
  // Level 0 is the state outside all blocks, and it is there from construction on, so
  // FLevels.back() is valid. A variable starts out unassigned.
  FLevels.push_back(TLevel{0, 0, false});
}

TVariableStorage::TVariableStorage(const std::string& name, TClassDeclaration* builtInClass, TSourcePosition position)
    : Name(name), Position(position), Class(builtInClass), Type(tyObject) {
  // Copied here so that later code can use the name without asking whether the class was given
  // directly or is still to be resolved.
  if (builtInClass) ClassName = builtInClass->GetClassName();
  FLevels.push_back(TLevel{0, 0, false});
}

TVariableStorage::TVariableStorage(const std::string& name, const std::string& className, TSourcePosition position)
    : Name(name), Position(position), ClassName(className), Type(tyObject) {
  FLevels.push_back(TLevel{0, 0, false});
}

// A variable made this way is a fixed argument: the caller supplies its value, so it counts as
// assigned from the start.
TVariableStorage::TVariableStorage(const std::string& name, TVariableType type)
    : Name(name), ArgumentFixed(true), Type(type) {
  FLevels.push_back(TLevel{0, 0, true});
}

// Objects, by-reference arguments and pointers are all stored as an address, whatever their
// declared type; other variables are stored as the type itself.
TVariableType TVariableStorage::StorageType() const {
  if (Type == tyObject || (Flags & (vfByReference | vfPointer)) != 0) return tyPointer;
  return Type;
}

void TVariableStorage::SetAssigned() { FLevels.back().Assigned = true; }

// Drops every block level and leaves one assigned level at depth 0, the state of an argument on
// entry to a function.
void TVariableStorage::ResetAssigned() {
  FLevels.clear();
  FLevels.push_back(TLevel{0, 0, true});
}

// TVariableList

TVariableStorage* TVariableList::Add(std::unique_ptr<TVariableStorage> variable) {
  // Taken before the item is stored, so it is the number of variables ahead of it, inherited ones
  // included.
  variable->Index = TotalCount();
  // A variable declared inside open blocks needs a level for each of them, or EndBlock would have
  // nothing to pop for it.
  for (int32_t depth = 1; depth <= FBlockDepth; ++depth) variable->FLevels.push_back({depth, 0, false});
  // A repeated name takes over the index entry; the earlier variable stays in FItems and can still
  // be reached by number.
  FIndex[UpperCaseName(variable->Name)] = Count();
  FItems.push_back(std::move(variable));
  return FItems.back().get();
}

TVariableStorage* TVariableList::FindOwn(const std::string& name) const { return FindIn(FIndex, FItems, name); }

// The nearest list wins, so a variable hides one of the same name further up the chain.
TVariableStorage* TVariableList::Find(const std::string& name) const {
  for (const TVariableList* list = this; list != nullptr; list = list->FParent)
    if (TVariableStorage* found = list->FindOwn(name)) return found;
  return nullptr;
}

int32_t TVariableList::TotalCount() const { return Count() + (FParent ? FParent->TotalCount() : 0); }

// Inherited variables come first. With 3 inherited and 2 own variables, index 2 goes to the
// parent, 3 and 4 are the own items 0 and 1, and 5 gives null.
TVariableStorage* TVariableList::GetGlobal(int32_t index) const {
  const int32_t inherited = FParent ? FParent->TotalCount() : 0;
  if (index < 0) return nullptr;
  if (index < inherited) return FParent->GetGlobal(index);
  index -= inherited;
  return index < Count() ? Item(index) : nullptr;
}

// Moves the own variables behind the parent's, so the parent's list should be complete by now:
// variables it gains later would collide with these numbers.
void TVariableList::Inherit(TVariableList* parent) {
  FParent = parent;
  const int32_t inherited = parent ? parent->TotalCount() : 0;
  for (int32_t i = 0; i < Count(); ++i) Item(i)->Index = inherited + i;
}

// Opens a block for the check of definite assignment. A variable already assigned gets no new
// level, because nothing inside the block can undo that.
void TVariableList::BeginBlock() {
  ++FBlockDepth;
  FBlockBranches.push_back(0);
  for (auto& variable : FItems)
    if (!variable->FLevels.back().Assigned) variable->FLevels.push_back({FBlockDepth, 0, false});
}

// Closes one branch and starts the next. Each variable assigned in the closed branch has that
// counted and must be assigned afresh in the new one.
void TVariableList::NextBranch() {
  if (FBlockBranches.empty()) return;
  ++FBlockBranches.back();
  for (auto& variable : FItems) {
    auto& level = variable->FLevels.back();
    if (level.Depth == FBlockDepth && level.Assigned) {
      ++level.BranchCount;
      level.Assigned = false;
    }
  }
}

// Closes the block and decides which variables are assigned after it. The last branch must have
// assigned the variable and BranchCount must equal the number of branch changes. For if/else with
// an assignment in both, that is 1 and 1, so it counts as assigned. Without an else there were 0
// changes, the block may not have run, and the variable stays as it was.
void TVariableList::EndBlock() {
  if (FBlockBranches.empty()) return;
  const int32_t branches = FBlockBranches.back();
  FBlockBranches.pop_back();
  for (auto& variable : FItems) {
    // A top level of another depth belongs to a variable assigned before this block began; its
    // level must not be popped.
    if (variable->FLevels.back().Depth != FBlockDepth || variable->FLevels.size() < 2) continue;
    const auto level = variable->FLevels.back();
    variable->FLevels.pop_back();
    if (level.Assigned && branches > 0 && level.BranchCount == branches) variable->FLevels.back().Assigned = true;
  }
  --FBlockDepth;
}

// TFunctionDeclaration

TFunctionDeclaration::TFunctionDeclaration(const std::string& name, TVariableType returnType, TSourcePosition position)
    : Name(name), Position(position), ReturnType(returnType) {}

// Fixes the arguments once they have been read. It must run before other locals are added, as
// everything in Locals at this point is counted as an argument.
void TFunctionDeclaration::Finish() {
  ArgumentCount = Locals.Count();
  for (int32_t i = 0; i < ArgumentCount; ++i) {
    TVariableStorage* argument = Locals.Item(i);
    argument->ResetAssigned();
    argument->ArgumentFixed = true;
    // The by-reference flag is set only for complex, float and color arguments that permit it;
    // StorageType then reports them as pointers.
    if ((argument->Flags & vfMayByReference) != 0 &&
        (argument->Type == tyComplex || argument->Type == tyFloat || argument->Type == tyColor))
      argument->Flags |= vfByReference;
  }
}

// TFunctionList

TFunctionDeclaration* TFunctionList::Add(std::unique_ptr<TFunctionDeclaration> function) {
  function->Index = TotalCount();
  // Virtual functions draw consecutive slots in order of declaration; Inherit assigns them again
  // once the parent is known.
  if (function->IsVirtual()) function->Slot = NextSlot++;
  if ((function->Flags & ffConstructor) != 0) Constructor = function.get();
  FIndex[UpperCaseName(function->Name)] = Count();
  FItems.push_back(std::move(function));
  return FItems.back().get();
}

TFunctionDeclaration* TFunctionList::FindOwn(const std::string& name) const {
  const auto it = FIndex.find(UpperCaseName(name));
  return it == FIndex.end() ? nullptr : Item(it->second);
}

TFunctionDeclaration* TFunctionList::Find(const std::string& name) const {
  for (const TFunctionList* list = this; list != nullptr; list = list->FParent)
    if (TFunctionDeclaration* found = list->FindOwn(name)) return found;
  return nullptr;
}

// The first two places are common to every list in the chain, hence the 2 taken off. A parent
// total of 5 and 4 own functions give 7, not 9.
int32_t TFunctionList::TotalCount() const { return Count() + (FParent ? FParent->TotalCount() - 2 : 0); }

// Maps a number in the chain to a place in this list. With a parent total of 5, global 5 gives 0 +
// 2 = 2, and global 3 gives -1, meaning that the parent has it. Numbers 0 and 1 stay with the list
// itself.
int32_t TFunctionList::LocalIndex(int32_t global) const {
  if (global < 2 || FParent == nullptr) return global;
  const int32_t local = global - FParent->TotalCount();
  return local < 0 ? -1 : local + 2;
}

TFunctionDeclaration* TFunctionList::GetGlobal(int32_t global) const {
  if (global < 0) return nullptr;
  const int32_t local = LocalIndex(global);
  // LocalIndex returns -1 only when there is a parent, so FParent needs no check here.
  if (local < 0) return FParent->GetGlobal(global);
  return local < Count() ? Item(local) : nullptr;
}

// Searches the ancestors, not the own list. A constructor overrides the nearest ancestor
// constructor whatever its name, as constructors of different classes need not share one; other
// functions go by name.
TFunctionDeclaration* TFunctionList::FindOverridden(const TFunctionDeclaration& function) const {
  if (FParent == nullptr) return nullptr;
  if ((function.Flags & ffConstructor) != 0) {
    for (const TFunctionList* list = FParent; list != nullptr; list = list->FParent)
      if (list->Constructor) return list->Constructor;
    return nullptr;
  }
  return FParent->Find(function.Name);
}

// Links the list to its parent and renumbers functions and slots. The parent must have gone
// through its own Inherit first, since its NextSlot and total are the starting points. With
// NextSlot 3 there, an override of slot 1 keeps slot 1 and a new virtual function gets slot 3.
void TFunctionList::Inherit(TFunctionList* parent) {
  FParent = parent;
  if (parent == nullptr) return;
  NextSlot = parent->NextSlot;
  const int32_t shift = parent->TotalCount() - 2;
  // The first two functions are shared places, so they keep their numbers.
  for (int32_t i = 2; i < Count(); ++i) {
    TFunctionDeclaration* function = Item(i);
    function->Index = i + shift;
    function->Slot = -1;
    TFunctionDeclaration* overridden = FindOverridden(*function);
    if (overridden && overridden->IsVirtual()) {
      // A plain function may not hide an inherited virtual one; without the check, calls through
      // the slot and calls by name would reach different functions.
      if (!function->IsVirtual()) throw ECompileError(ceInvalidOverride, "", function->Position);
      function->Slot = overridden->Slot;
    } else if (function->IsVirtual()) {
      function->Slot = NextSlot++;
    }
  }
}

// TClassDeclaration

TClassDeclaration::TClassDeclaration() : FId(std::make_unique<TClassId>("")) {}

TClassDeclaration::~TClassDeclaration() = default;

// The id is rebuilt with the name, so a pointer to the earlier TClassId is no longer good after
// this call.
void TClassDeclaration::SetName(const std::string& name) {
  FClassName = name;
  FId = std::make_unique<TClassId>(name);
}

// A class counts as its own descendant, and a null ancestor gives false. The step limit ends the
// walk should the parent chain loop.
bool TClassDeclaration::IsDescendantOf(const TClassDeclaration* ancestor) const {
  int32_t guard = 0;
  for (const TClassDeclaration* c = this; c != nullptr && guard < 4096; c = c->GetParentClass(), ++guard)
    if (c == ancestor) return true;
  return false;
}

// Records which file the class comes from and how old it is, for the later staleness checks, then
// reads the name under the collection's lock. A missing entry leaves the name empty.
void TClassDeclaration::InitializeFromEntry(TEntryCollection& collection, int32_t index, IParserListener*) {
  FFileName = CollectionFileName(collection);
  FFileAge = FFileName.empty() ? TFileAge() : TFileAge::Of(FFileName);
  std::string name;
  {
    const TLocker<TLockedObject> locked(collection);
    TEntryData* entry = collection.GetEntry(index);
    name = entry ? entry->GetName() : std::string();
  }
  SetName(name);
}

void TClassDeclaration::Release() { ClassCompilerCache().Release(this); }

// The base class has no code to offer, so reaching this is an internal error and not an empty
// context.
std::unique_ptr<TCodeContextProvider> TClassDeclaration::CreateCodeContext(TLinkContext&, TParamList*,
                                                                           TClassInstanceList*) {
  throw EInternalCompilerError("A class without code: " + FClassName);
}

// The context is made at the first request and stored in the link context, so later requests for
// the class during the same link get the same one.
ICodeGeneratorContext* TClassDeclaration::GetCodeContext(TLinkContext& linkContext) {
  const int32_t index = linkContext.IndexOfClass(this);
  if (TCodeContextProvider* provider = linkContext.GetProvider(index)) return provider->GetCodeContext();
  linkContext.SetProvider(index, CreateCodeContext(linkContext, nullptr, nullptr));
  return linkContext.GetProvider(index)->GetCodeContext();
}

void TClassDeclaration::ResolveVariableClass(TVariableStorage& variable, TClassResolver& resolver) {
  resolver.ResolveVariableClass(variable);
}

void TClassDeclaration::ResolveFunctionClasses(TFunctionDeclaration& function, TClassResolver& resolver) {
  resolver.ResolveFunctionClasses(function);
}

bool TClassDeclaration::IsStale() const {
  // A class without a file has nothing that could change on disk.
  if (FFileName.empty()) return false;
  return (Flags & cfStale) != 0 || !(TFileAge::Of(FFileName) == FFileAge);
}

// Goes further than IsStale: a class is also out of date when a class it uses is, at any depth.
// The result is recorded with MarkStale before it is returned.
bool TClassDeclaration::IsCurrent() {
  // Classes may use each other in a circle. One that is met again while its own check is running
  // answers from its flag alone, which ends the recursion.
  if ((Flags & cfChecking) != 0 || FFileName.empty()) return (Flags & cfStale) == 0;
  Flags |= cfChecking;
  bool current = !IsStale();
  if (current)
    if (TClassDeclarationList* used = GetUsedClasses())
      for (int32_t i = 0; i < used->Count() && current; ++i)
        if (used->Item(i) != this && !used->Item(i)->IsCurrent()) current = false;
  Flags &= static_cast<uint8_t>(~cfChecking);
  if (!current) MarkStale();
  return current;
}

// Compares file and names before it asks IsCurrent, which looks at file ages. A stale class does
// not match, so GetClass compiles a new one beside it while present users keep the old.
bool TClassDeclaration::Matches(TEntryCollection& collection, const std::string& fileName, int32_t index) {
  if (fileName != FFileName) return false;
  TEntryData* entry = collection.GetEntry(index);
  if (entry == nullptr || !entry->IsClass() || !SameName(entry->GetName(), FClassName)) return false;
  return IsCurrent();
}

// TClassDeclarationList

void TClassDeclarationList::Add(TClassDeclaration* declaration) {
  FIndex[UpperCaseName(declaration->GetClassName())] = Count();
  FItems.push_back(declaration);
}

int32_t TClassDeclarationList::IndexOf(const std::string& name) const {
  const auto it = FIndex.find(UpperCaseName(name));
  return it == FIndex.end() ? -1 : it->second;
}

// Compares pointers, so two compilations of the same class are told apart where IndexOf would see
// one name.
int32_t TClassDeclarationList::IndexOfClass(const TClassDeclaration* declaration) const {
  const auto it = std::find(FItems.begin(), FItems.end(), declaration);
  return it == FItems.end() ? -1 : static_cast<int32_t>(it - FItems.begin());
}

bool TClassDeclarationList::AnyStale() const {
  return std::any_of(FItems.begin(), FItems.end(), [](TClassDeclaration* c) { return c->IsStale(); });
}

// Gives back the use that Add counted. Classes later in the list still have theirs, so releasing
// an earlier one does not free them.
TFormulaClassDeclarationList::~TFormulaClassDeclarationList() {
  for (TClassDeclaration* declaration : FItems) declaration->Release();
}

// Holds a class together with everything it uses. The class is entered before its used classes are
// visited, so a circle of uses ends at the first check.
void TFormulaClassDeclarationList::Add(TClassDeclaration* declaration) {
  if (IndexOfClass(declaration) >= 0) return;
  ++declaration->UseCount;
  FItems.push_back(declaration);
  // emplace keeps the first class of a name, whereas the plain list lets the last one win. A used
  // class therefore cannot displace one that was added before it under the same name.
  FIndex.emplace(UpperCaseName(declaration->GetClassName()), Count() - 1);
  if (TClassDeclarationList* used = declaration->GetUsedClasses())
    for (int32_t i = 0; i < used->Count(); ++i) Add(used->Item(i));
}

// Built-in classes and the class compiler

namespace {

std::vector<TClassDeclaration*>& SystemClassList() {
  // "Object" is the first built-in class, the root every other class derives from.
  static std::vector<TClassDeclaration*> list{GetObjectClass()};
  return list;
}

std::vector<std::string> CurrentSearchList() { return EntryFileHooks().GetFormulaSearchFolders(); }

// Splits at both kinds of slash and looks for a component that is exactly "..". "a/../b" yields
// "a" and then "..", so the answer is true; "a..b" is one component and gives false.
bool HasParentComponent(const std::string& name) {
  size_t start = 0;
  while (start <= name.size()) {
    size_t end = name.find_first_of("/\\", start);
    if (end == std::string::npos) end = name.size();
    if (name.compare(start, end - start, "..") == 0 && end - start == 2) return true;
    start = end + 1;
  }
  return false;
}

std::string RealPath(const std::string& path) {
  char* resolved = ::realpath(path.c_str(), nullptr);
  // An empty result stands for a path that cannot be resolved; IsInside answers false for such a
  // folder.
  if (resolved == nullptr) return {};
  std::string result(resolved);
  std::free(resolved);
  return result;
}

// The slash at the end of the prefix matters: without it "/forms2/x" would count as inside
// "/forms". Both paths should be resolved beforehand, because the comparison is purely textual.
bool IsInside(const std::string& path, const std::string& folder) {
  if (folder.empty()) return false;
  const std::string prefix = folder.back() == '/' ? folder : folder + "/";
  return path.compare(0, prefix.size(), prefix) == 0;
}

}  // namespace

// Resolvers copy this list when they are made, so a class registered later is unknown to those
// that already exist.
void RegisterSystemClass(TClassDeclaration* declaration) { SystemClassList().push_back(declaration); }

const std::vector<TClassDeclaration*>& SystemClasses() { return SystemClassList(); }

// TClassResolver

TClassResolver::TClassResolver(TClassDeclarationList& resolved, IParserListener* listener,
                               TEntryCollection* ownCollection)
    : FResolved(resolved), FListener(listener) {
  // Built-in classes go in first, so FindClass gives them precedence over classes of the same name
  // in files.
  for (TClassDeclaration* declaration : SystemClasses())
    if (FResolved.IndexOfClass(declaration) < 0) FResolved.Add(declaration);
  if (ownCollection) FCollections.push_back(ownCollection);
}

TClassResolver::~TClassResolver() = default;

std::string TClassResolver::FindImportFile(const std::string& name) {
  // Only names inside the formula folders: no absolute names, no way up and out.
  if (name.empty() || name[0] == '/' || name[0] == '\\' || !IsRelativePath(name) || HasParentComponent(name))
    return {};
  // The folders are tried in order, and a candidate that is no regular file or resolves to a place
  // outside every search folder is passed over, not treated as an error. Links are followed before
  // the check, yet the name as found is returned.
  for (const std::string& folder : CurrentSearchList()) {
    if (folder.empty()) continue;
    const std::string found = FindFileInFolderTree(folder, name);
    if (found.empty()) continue;
    const std::string real = RealPath(found);
    struct stat info;
    if (real.empty() || ::stat(real.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) continue;
    for (const std::string& allowed : CurrentSearchList())
      if (IsInside(real, RealPath(allowed))) return found;
  }
  return {};
}

// Adds a file to those FindClass searches. The listener may rewrite the name first, and a failure
// to open is reported as a missing import at the position of the statement.
void TClassResolver::Import(const std::string& fileName, TSourcePosition position) {
  std::string name = fileName;
  if (FListener) FListener->ResolveFileName(name);
  TEntryFileHandle file;
  // A virtual name only counts when the caller mapped the import to it: a formula cannot name
  // another account's files itself.
  try {
    if (TFileManager::IsVirtualName(name) && name != fileName) {
      file = FileManager().OpenVirtualFile(name);
    } else if (!TFileManager::IsVirtualName(name)) {
      const std::string found = FindImportFile(name);
      if (!found.empty()) file = FileManager().OpenFile(found, false);
    }
  } catch (const Exception&) {
    file.Reset();
  }
  if (!file) throw ECompileError(ceImportFileNotFound, "", position);
  // FReferences keeps the file open; FCollections borrows a pointer to it, so the handle has to be
  // stored first and live as long as the resolver.
  FReferences.push_back(std::move(file));
  FCollections.push_back(FReferences.back().Get());
}

namespace {

// Lock order: the class compiler cache, then entry files. Whatever holds an entry file while it may
// compile classes (a formula's imports, the class of a class parameter) takes the cache first.
class TCacheHold {
public:
  TCacheHold() { ClassCompilerCache().Lock(); }
  ~TCacheHold() { ClassCompilerCache().Unlock(); }
  TCacheHold(const TCacheHold&) = delete;
  TCacheHold& operator=(const TCacheHold&) = delete;
};

}  // namespace

// Returns the place in FResolved, or -1. Known names are answered without a lock; otherwise the
// collections are searched from the last import back to the own file, so a later import wins over
// an earlier one.
int32_t TClassResolver::FindClass(const std::string& name) {
  const int32_t index = FResolved.IndexOf(name);
  if (index >= 0) return index;
  const TCacheHold cache;
  TClassDeclaration* declaration = nullptr;
  for (auto it = FCollections.rbegin(); it != FCollections.rend() && declaration == nullptr; ++it) {
    TEntryCollection& collection = **it;
    TLocker<TLockedObject> locker(collection);
    const int entryIndex = collection.LastIndexOfClass(name);
    if (entryIndex >= 0) declaration = ClassCompilerCache().GetClass(collection, entryIndex, FListener);
  }
  if (declaration == nullptr) return -1;
  FResolved.Add(declaration);
  // Looked up by pointer and not taken as the last place, since a list that also enters the used
  // classes ends with one of those.
  return FResolved.IndexOfClass(declaration);
}

TClassDeclaration* TClassResolver::RequireClass(const std::string& name, TSourcePosition position) {
  const int32_t index = FindClass(name);
  if (index < 0) throw ECompileError(ceClassNotDeclared, "", position);
  return FResolved.Item(index);
}

// Does nothing when the class is already set, so it can be called again without harm.
void TClassResolver::ResolveVariableClass(TVariableStorage& variable) {
  if (variable.Type == tyObject && variable.Class == nullptr && !variable.ClassName.empty())
    variable.Class = RequireClass(variable.ClassName, variable.Position);
}

void TClassResolver::ResolveFunctionClasses(TFunctionDeclaration& function) {
  if (function.ReturnType == tyObject && function.ReturnClass == nullptr && !function.ReturnClassName.empty())
    function.ReturnClass = RequireClass(function.ReturnClassName, function.Position);
  // Covers the arguments alone; other locals that follow them in the list are left to their own
  // resolution.
  for (int32_t i = 0; i < function.ArgumentCount && i < function.Locals.Count(); ++i)
    ResolveVariableClass(*function.Locals.Item(i));
}

// TParserForwarder

void TParserForwarder::ResolveFileName(std::string& fileName) {
  if (FListener) FListener->ResolveFileName(fileName);
}

// Counts no reference, so the pointer handed out is good only as long as the listener itself.
int32_t TOwnedParserListener::QueryInterface(const TGuid& iid, void** object) {
  if (iid == IParserListener::IID) {
    *object = static_cast<IParserListener*>(this);
    return S_OK;
  }
  *object = nullptr;
  return E_NOINTERFACE;
}

// A warning without a file name belongs to the file being compiled, which the forwarder remembers.
void TParserForwarder::ReportWarning(int32_t warningCode, int32_t line, int32_t column, const std::string& fileName) {
  if (FListener) FListener->ReportWarning(warningCode, line, column, fileName.empty() ? FFileName : fileName);
}

void TErrorManagerWarnings::ReportWarning(int32_t warningCode, int32_t line, int32_t column,
                                          const std::string& fileName) {
  ErrorManager().AddWarning(FSource, static_cast<TCompileWarning>(warningCode), fileName.empty() ? FFileName : fileName,
                            TSourcePosition{line, column});
}

// TClassCompilerCache

TClassCompilerCache::~TClassCompilerCache() {
  // Out of the list first: a class that releases another as it goes finds the cache empty.
  const TItems items = std::move(FItems);
}

// Returns the cached class for an entry or compiles it. The cache keeps ownership and the use
// count is not raised, so a caller that keeps the pointer must add it to a counting list before it
// lets go of the cache lock. The mutex is recursive because compiling a class can ask for further
// classes.
TClassDeclaration* TClassCompilerCache::GetClass(TEntryCollection& collection, int32_t index,
                                                 IParserListener* listener) {
  std::lock_guard<std::recursive_mutex> guard(FLock);
  const std::string fileName = CollectionFileName(collection);
  for (const std::unique_ptr<TClassDeclaration>& declaration : FItems)
    if (declaration->Matches(collection, fileName, index)) return declaration.get();
  // Cached before it compiles, so that the classes it compiles on the way find it.
  FItems.push_back(CreateClassCompiler());
  // The plain pointer survives nested calls that grow FItems; an iterator or reference into the
  // list might not.
  TClassDeclaration* declaration = FItems.back().get();
  TParserForwarder forwarder(listener, fileName);
  try {
    declaration->InitializeFromEntry(collection, index, &forwarder);
  } catch (...) {
    // Everything this attempt cached goes with it; classes cached before cannot use any of it.
    const auto first = Find(declaration);
    // Takes the failed class and all that were appended after it, then erases the emptied places,
    // so no lookup can find them while they are destroyed.
    TItems added(std::make_move_iterator(first), std::make_move_iterator(FItems.end()));
    FItems.erase(first, FItems.end());
    // Declarations first: a class parameter's default class may be another class of the attempt, freed
    // in any order below.
    for (const std::unique_ptr<TClassDeclaration>& item : added)
      if (TParamInfoList* params = item->GetParams()) params->Clear();
    // Its own class goes last, after the classes it compiled on the way.
    if (!added.empty()) std::rotate(added.begin(), added.begin() + 1, added.end());
    throw;
  }
  return declaration;
}

// Hands ownership to the caller, or null if the class is not cached. It takes no lock itself;
// Release calls it with the lock held.
std::unique_ptr<TClassDeclaration> TClassCompilerCache::Remove(TClassDeclaration* declaration) {
  const auto found = Find(declaration);
  if (found == FItems.end()) return nullptr;
  std::unique_ptr<TClassDeclaration> removed = std::move(*found);
  FItems.erase(found);
  return removed;
}

// Ends one use of a class and frees it when none is left. The class may be gone when this returns.
void TClassCompilerCache::Release(TClassDeclaration* declaration) {
  std::lock_guard<std::recursive_mutex> guard(FLock);
  if (!Contains(declaration)) {
    // Built-in classes live as long as the process.
    if (declaration->UseCount > 0) --declaration->UseCount;
    return;
  }
  if (--declaration->UseCount > 0) return;
  // Unused cached classes that use the freed one would keep a dangling pointer: they go with it.
  std::vector<TClassDeclaration*> freed{declaration};
  // freed grows while it is walked, which makes the search transitive: if unused C uses unused B
  // and B uses A, freeing A finds B, and the round for B finds C.
  for (size_t i = 0; i < freed.size(); ++i)
    for (const std::unique_ptr<TClassDeclaration>& item : FItems) {
      // A class in use is left alone: the counting list that holds it has also counted the classes
      // it uses. The search in freed keeps a class from being entered twice.
      if (item->UseCount > 0 || std::find(freed.begin(), freed.end(), item.get()) != freed.end()) continue;
      TClassDeclarationList* used = item->GetUsedClasses();
      if (used && used->IndexOfClass(freed[i]) >= 0) freed.push_back(item.get());
    }
  // All out of the list before any goes, in the order found.
  TItems removed;
  // removed is declared after the guard, so the classes are destroyed while the lock is still
  // held.
  for (TClassDeclaration* item : freed) removed.push_back(Remove(item));
}

void TClassCompilerCache::InvalidateClasses(const TClassDeclarationList& classes) {
  FLock.lock();
  for (int32_t i = 0; i < classes.Count(); ++i) classes.Item(i)->MarkStale();
}

int32_t TClassCompilerCache::Count() {
  std::lock_guard<std::recursive_mutex> guard(FLock);
  return static_cast<int32_t>(FItems.size());
}

bool TClassCompilerCache::Contains(const TClassDeclaration* declaration) {
  std::lock_guard<std::recursive_mutex> guard(FLock);
  return Find(declaration) != FItems.end();
}

// Compares addresses and does not look into the declaration. The callers hold the lock, and must
// go on holding it while they use the iterator.
TClassCompilerCache::TItems::iterator TClassCompilerCache::Find(const TClassDeclaration* declaration) {
  return std::find_if(FItems.begin(), FItems.end(), [&](const auto& item) { return item.get() == declaration; });
}

// Built at the first call, which C++ makes happen once even when several threads arrive together.
TClassCompilerCache& ClassCompilerCache() {
  static TClassCompilerCache cache;
  return cache;
}

// TConcreteClassParamReference

TConcreteClassParamReference::TConcreteClassParamReference(TClassDeclaration* declaration, bool plainList)
    : FDeclaration(declaration) {
  // The plain list holds just this class and counts no use; the other one counts the class and
  // those it uses, which keeps them in the cache while the reference lives.
  if (plainList)
    FClasses = std::make_unique<TClassDeclarationList>();
  else
    FClasses = std::make_unique<TFormulaClassDeclarationList>();
  FClasses->Add(declaration);
}

TConcreteClassParamReference::~TConcreteClassParamReference() = default;

// False as soon as one class in the list is stale, so a changed file leads to a new load even if
// file and class names still agree.
bool TConcreteClassParamReference::Matches(const std::string& fileName, const std::string& className) const {
  return FDeclaration->GetFileName() == fileName && SameName(FDeclaration->GetClassName(), className) &&
         !FClasses->AnyStale();
}

void WriteClassEntries(const TClassDeclarationList& classes, TEmbeddedEntryWriter& writer) {
  for (int32_t i = 0; i < classes.Count(); ++i) {
    TClassDeclaration* declaration = classes.Item(i);
    const std::string fileName = declaration->GetFileName();
    // Built-in classes have no source entry to write.
    if (fileName.empty()) continue;
    const TFoundEntry found = FileManager().FindEntry(fileName, declaration->GetClassName(), true);
    TEntryData& entry = found.Entry();
    writer.WriteEntry(fileName, entry.GetName(), true, entry.GetParenthesizedText(),
                      std::string(entry.GetBody()));
  }
}

void TConcreteClassParamReference::WriteEmbedded(TEmbeddedEntryWriter& writer) const {
  WriteClassEntries(*FClasses, writer);
}

namespace {

class TSilentListener final : public TOwnedParserListener {
public:
  void ResolveFileName(std::string&) override {}
  void ReportWarning(int32_t, int32_t, int32_t, const std::string&) override {}
};

}  // namespace

// A built-in class is shared, with the same kind of list as here. A class from a file is looked up
// again, so the copy may refer to a newer compilation than this reference does, and the load can
// throw if the entry no longer compiles.
std::unique_ptr<TConcreteClassParamReference> TConcreteClassParamReference::Copy(IParserListener* listener) const {
  if (FDeclaration->GetFileName().empty())
    return std::make_unique<TConcreteClassParamReference>(FDeclaration, dynamic_cast<TFormulaClassDeclarationList*>(
                                                                            FClasses.get()) == nullptr);
  TSilentListener silent;
  return LoadClassParamReference(FDeclaration->GetFileName(), FDeclaration->GetClassName(),
                                 listener ? listener : &silent);
}

// Copies without a listener, so warnings from a compilation on the way are dropped.
std::unique_ptr<TClassParamReference> TConcreteClassParamReference::Clone(TAnimationContainer*) const {
  return Copy(nullptr);
}

std::string TConcreteClassParamReference::ClassName() const { return FDeclaration->GetClassName(); }

const TParamInfoList* TConcreteClassParamReference::ParamInfos() const { return FDeclaration->GetParams(); }

// With a resolved base class the declarations themselves are compared; otherwise the names along
// the parent chain decide, beginning with the class itself.
bool TConcreteClassParamReference::DescendsFrom(const TClassParamInfo& declaration) const {
  if (declaration.BaseClass != nullptr)
    return FDeclaration->IsDescendantOf(static_cast<const TClassDeclaration*>(declaration.BaseClass));
  int32_t guard = 0;
  for (const TClassDeclaration* c = FDeclaration; c != nullptr && guard < 4096; c = c->GetParentClass(), ++guard)
    if (SameName(c->GetClassName(), declaration.BaseClassName)) return true;
  return false;
}

// Two compilations of the same entry count as different classes here, since the declarations are
// compared by address.
bool TConcreteClassParamReference::SameClass(const TClassParamReference& other) const {
  auto* concrete = dynamic_cast<const TConcreteClassParamReference*>(&other);
  return concrete != nullptr && concrete->FDeclaration == FDeclaration;
}

std::unique_ptr<TConcreteClassParamReference> LoadClassParamReference(const std::string& fileName,
                                                                       const std::string& className,
                                                                       IParserListener* listener) {
  // Held until the new reference has counted its use. GetClass returns an uncounted class, which a
  // Release on another thread could otherwise free in between.
  const TCacheHold cache;
  const TFoundEntry found = FileManager().FindEntry(fileName, className, true);
  TClassDeclaration* declaration = ClassCompilerCache().GetClass(found.File(), found.Index(), listener);
  return std::make_unique<TConcreteClassParamReference>(declaration);
}

// Loads a class and reports compile errors to the error manager, returning null for them. Other
// exceptions pass through to the caller.
std::unique_ptr<TConcreteClassParamReference> TryLoadClassParamReference(const std::string& fileName,
                                                                          const std::string& className) {
  // One stable identity for these messages, so that nothing dangles in the error manager.
  static const char source = 0;
  ErrorManager().SetSource(&source, FormatEntryReference(fileName, className, true));
  // Messages of the previous load go first, because every call reports under the same source.
  ErrorManager().ClearFor(&source);
  TClassParserListener listener(&source);
  try {
    auto reference = LoadClassParamReference(fileName, className, &listener);
    ErrorManager().NotifyFor(&source);
    return reference;
  } catch (const ECompileError& error) {
    // An error inside an imported file carries that file's name; without one, the requested file
    // is named.
    ErrorManager().AddMessage(&source, error.Code(), error.Position(), error.Message(),
                              FirstNonEmpty(error.FileName(), fileName));
    return nullptr;
  }
}

// TClassParserListener

void TClassParserListener::ResolveFileName(std::string& fileName) {
  if (FResolver) FResolver(fileName);
}

void TClassParserListener::ReportWarning(int32_t warningCode, int32_t line, int32_t column,
                                         const std::string& fileName) {
  ErrorManager().AddWarning(FSource, static_cast<TCompileWarning>(warningCode), fileName, TSourcePosition{line, column});
}

}  // namespace zv
