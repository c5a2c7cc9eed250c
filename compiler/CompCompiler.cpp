#include "compiler/CompCompiler.h"

#include <algorithm>
#include <mutex>
#include <utility>

#include "compiler/CompErrors.h"
#include "compiler/CompObjects.h"

namespace zv {

namespace {

// Runs its work on every way out of a scope.
template <class F>
class TAtExit {
public:
  explicit TAtExit(F work) : FWork(std::move(work)) {}
  ~TAtExit() { FWork(); }
  TAtExit(const TAtExit&) = delete;
  TAtExit& operator=(const TAtExit&) = delete;

private:
  F FWork;
};

// The compilers whose front end compiled without error and may be shared. Compilers live on the main
// thread; the list is locked all the same, as everything process-wide.
class TLiveCompilerList {
public:
  void Add(TCompiler* compiler) {
    std::lock_guard<std::mutex> guard(FLock);
    if (std::find(FItems.begin(), FItems.end(), compiler) == FItems.end()) FItems.push_back(compiler);
  }
  void Remove(TCompiler* compiler) {
    std::lock_guard<std::mutex> guard(FLock);
    FItems.erase(std::remove(FItems.begin(), FItems.end(), compiler), FItems.end());
  }
  // The first front end that share gives for another compiler of the list; empty when none does.
  template <class F>
  std::shared_ptr<ICompilerFrontEnd> FindShared(const TCompiler* asking, F share) {
    std::lock_guard<std::mutex> guard(FLock);
    for (TCompiler* compiler : FItems)
      if (compiler != asking)
        if (std::shared_ptr<ICompilerFrontEnd> frontEnd = share(*compiler)) return frontEnd;
    return nullptr;
  }

private:
  std::mutex FLock;
  std::vector<TCompiler*> FItems;
};

TLiveCompilerList& LiveCompilerList() {
  static TLiveCompilerList list;
  return list;
}

// Calls visit for every class parameter of the list and, below it, of the lists of selected classes.
// The walk keeps its own stack: class parameters nest as deep as a library makes them.
template <class F>
void ForEachClassParam(TParamList& list, bool nested, F visit) {
  std::vector<TParamList*> pending{&list};
  while (!pending.empty()) {
    TParamList* current = pending.back();
    pending.pop_back();
    for (int32_t i = 0; i < current->Count(); ++i) {
      auto* param = dynamic_cast<TClassParam*>(current->GetParam(i));
      if (param == nullptr) continue;
      visit(*param);
      if (nested) pending.push_back(&param->Params());
    }
  }
}

// The class a class parameter selects, when it is one the class cache compiled or holds.
TClassDeclaration* SelectedClass(const TClassParam& param) {
  const auto* reference = dynamic_cast<const TConcreteClassParamReference*>(param.ClassReference());
  return reference != nullptr ? reference->Declaration() : nullptr;
}

}  // namespace

// ---- the listener of compiles

void TCompiler::TListener::ResolveFileName(std::string& fileName) {
  if (FOwner.FSelectListener != nullptr) FOwner.FSelectListener->ResolveFileName(fileName);
}

void TCompiler::TListener::ReportWarning(int32_t warningCode, int32_t line, int32_t column,
                                         const std::string& fileName) {
  ErrorManager().AddWarning(&FOwner, static_cast<TCompileWarning>(warningCode),
                            FirstNonEmpty(fileName, FOwner.FFileName), TSourcePosition{line, column});
}

// ---- life

TCompiler::TCompiler(TAnimationContainer* owner, const TCompilerConfiguration* configuration,
                     uint8_t configurationFlags)
    : TAnimationPersistentContainer(owner != nullptr ? owner->GetController() : DummyAnimationController()),
      FConfiguration(configuration),
      FFloatConfiguration(std::make_unique<TFloatConfiguration>()),
      FConstants(std::make_unique<TFormulaConstants>()) {
  SetParent(owner);
  FFloatConfiguration->OnChange = [this](TObject* sender) { ConfigurationChanged(sender); };
  FConstants->OnChange = [this](TObject* sender) { ConfigurationChanged(sender); };
  FFrontEnd = CreateFrontEnd(FConfiguration, nullptr);
  FLinkContext = std::make_unique<TLinkContext>(FFloatConfiguration.get(), configurationFlags, FConstants.get());
  FBackEnd = std::make_unique<TCompilerBackEnd>(*FLinkContext, static_cast<ISettingExpressionContext*>(this));
  FParams = NewParamList();
}

TCompiler::~TCompiler() {
  LiveCompilerList().Remove(this);
  ErrorManager().ReleaseSource(this);
  ParamsChanged.Notify(*this, pcDestroying);
  // The values report to the compiler while they go, and their declarations live in the front end.
  FParams.reset();
}

std::unique_ptr<TParamList> TCompiler::NewParamList() {
  auto list = std::make_unique<TParamList>(this);
  list->OnChange = [this](TParamList& sender, const std::string& caption) { ParamChanged(sender, caption); };
  list->OnReplacing = [this] { ParamsChanged.Notify(*this, pcReplacing); };
  return list;
}

// ---- selection

void TCompiler::SelectFormula(const std::string& fileName, const std::string& entryName, TParReader* listener) {
  const TFileAge age = TFileAge::Of(fileName);
  if (fileName == FFileName && entryName == FEntryName && !FHasError && age.Exists && age == FFileAge &&
      !AnyClassStale())
    return;
  // Only to learn that the entry is there: the compile finds it again.
  { const TFoundEntry found = FileManager().FindEntry(fileName, entryName, false); }
  FFileName = fileName;
  FEntryName = entryName;
  FFileAge = age;
  FSelectListener = listener;
  const TAtExit clearListener([this] { FSelectListener = nullptr; });
  RequestSelect("Select Formula");
  // Inside a batch too: the caller reads the new entry's parameter values next.
  ProcessPending();
}

void TCompiler::OpenFormula(const std::string& fileName, const std::string& entryName) {
  ErrorManager().SetSource(this, FormatEntryReference(fileName, entryName, false));
  SelectFormula(fileName, entryName, nullptr);
}

void TCompiler::ClearFormula() {
  if (FNoFormula) return;
  FClearRequested = true;
  FPendingKind = pkCompile;
  if (FUpdateCount == 0) ProcessPending();
}

void TCompiler::Reload() {
  std::vector<TClassDeclaration*> classes;
  if (TClassDeclarationList* list = FFrontEnd->GetClassDeclarations())
    for (int32_t i = 0; i < list->Count(); ++i) classes.push_back(list->Item(i));
  ForEachClassParam(*FParams, true, [&](TClassParam& param) {
    if (TClassDeclaration* selected = SelectedClass(param)) classes.push_back(selected);
  });
  // Held through the compile, so that no other compile takes a stale class meanwhile.
  TClassCompilerCache& cache = ClassCompilerCache();
  cache.Lock();
  const TAtExit unlock([&cache] { cache.Unlock(); });
  for (TClassDeclaration* declaration : classes) declaration->MarkStale();
  ErrorManager().SetSource(this, FormatEntryReference(FFileName, FEntryName, false));
  ForceReselect();
}

void TCompiler::ForceReselect() {
  if (FNoFormula) return;
  FFileAge = TFileAge{};
  FKeepParameters = true;
  // A select that fails before compiling must not carry the values over to a later entry.
  const TAtExit dropKeep([this] { FKeepParameters = false; });
  SelectFormula(FFileName, FEntryName, nullptr);
}

bool TCompiler::AnyClassStale() const {
  const TClassDeclarationList* classes = FFrontEnd->GetClassDeclarations();
  return classes != nullptr && classes->AnyStale();
}

// ---- change batches

void TCompiler::BeginUpdate() { ++FUpdateCount; }

void TCompiler::EndUpdateAction(const TCaption& caption) {
  --FUpdateCount;
  if (caption) FPendingCaption = *caption;
  if (FUpdateCount > 0) return;
  FUpdateCount = 0;
  ProcessPending();
}

void TCompiler::NotifyValueChange() {
  if (FPendingKind == pkNone) FPendingKind = pkValueChange;
  if (FUpdateCount == 0) ProcessPending();
}

void TCompiler::NotifyUndoableChange(const std::string& caption) {
  if (FPendingKind < pkUndoableChange) {
    FPendingKind = pkUndoableChange;
    FPendingCaption = caption;
  }
  if (FUpdateCount == 0) ProcessPending();
}

void TCompiler::NotifyRelink(const TCaption& caption) {
  if (FPendingKind < pkRelink) {
    FPendingKind = pkRelink;
    FPendingCaption = caption.value_or("");
  }
  if (FUpdateCount == 0) ProcessPending();
}

void TCompiler::RequestSelect(const std::string& caption) {
  FClearRequested = false;
  FPendingKind = pkCompile;
  FPendingCaption = caption;
  if (FUpdateCount == 0) ProcessPending();
}

void TCompiler::ConfigurationChanged(TObject*) { NotifyRelink(std::nullopt); }

void TCompiler::ParamChanged(TParamList&, const std::string& caption) {
  // While code is made, only the generator's settings (visible, enabled, default) change parameters.
  ParamsChanged.Notify(*this, FCompileDepth > 0 ? pcState : pcValue);
  if (FCompileDepth > 0) return;
  NotifyRelink(caption);
}

void TCompiler::ProcessPending() {
  const uint8_t kind = std::exchange(FPendingKind, pkNone);
  const std::string caption = std::exchange(FPendingCaption, std::string());
  switch (kind) {
    case pkValueChange:
      if (OnValueChange) OnValueChange(this);
      break;
    case pkUndoableChange:
      if (OnChange) OnChange(this, caption);
      break;
    case pkRelink:
    case pkCompile:
      if (OnBeforeCompile) OnBeforeCompile(this);
      if (kind == pkCompile) {
        Compile();
      } else {
        try {
          Relink();
        } catch (ECompileError& error) {
          RecordError(error);
        }
      }
      // A handler that opened a batch gets the relink at the batch's end.
      if (FUpdateCount > 0)
        NotifyRelink(caption);
      else if (OnChange)
        OnChange(this, caption);
      if (OnAfterCompile) OnAfterCompile(this);
      break;
    default: break;
  }
}

void TCompiler::ResetParameters(TParamList* list) {
  TParamList& params = list != nullptr ? *list : *FParams;
  TUpdateBatch batch(*this);
  for (int32_t i = 0; i < params.Count(); ++i) params.GetParam(i)->UpdateValue();
  batch.Commit(TCaption("Reset Parameters"));
}

// ---- compiling

void TCompiler::Compile() {
  LiveCompilerList().Remove(this);
  FHasError = false;
  FErrorPosition = TSourcePosition{};
  FErrorFile.clear();
  FUsedFiles.reset();

  TIntfRef<IAnimationController> controller = GetController();
  if (controller) {
    controller->SuspendAnimation();
    controller->BeginHoldKeys();
  }
  const TAtExit resume([&controller] {
    if (!controller) return;
    controller->EndHoldKeys();
    controller->ResumeAnimation();
  });

  // The old values go last, after their declarations' front end (kept alive here) was replaced.
  std::shared_ptr<ICompilerFrontEnd> oldFrontEnd = FFrontEnd;
  ParamsChanged.Notify(*this, pcReplacing);
  std::unique_ptr<TParamList> oldParams = std::exchange(FParams, NewParamList());
  ++FCompileDepth;
  const TAtExit restore([&] {
    FKeepParameters = false;
    --FCompileDepth;
    oldParams.reset();
  });

  if (FClearRequested) {
    FNoFormula = true;
    FFileName.clear();
    FEntryName.clear();
    ResetToEmpty();
    FClearRequested = false;
    return;
  }
  FNoFormula = false;
  bool compiled = false;
  try {
    CompileEntry();
    compiled = true;
    FParams->CreateParams(ParamDeclarations());
    if (FKeepParameters) FParams->AssignMatching(*oldParams, 0, this);
    ErrorManager().NotifyFor(this);
    if (FUpdateCount == 0) Relink();
  } catch (ECompileError& error) {
    if (compiled) {
      // A failed compile leaves neither values nor code behind.
      LiveCompilerList().Remove(this);
      ParamsChanged.Notify(*this, pcReplacing);
      FParams = NewParamList();
      ResetToEmpty();
    }
    RecordError(error);
  } catch (...) {
    // The compiler may be left empty: the next select of the same entry must compile it.
    FFileAge = TFileAge{};
    throw;
  }
}

// Finds or compiles the front end of the selected entry; a failure leaves the compiler empty.
void TCompiler::CompileEntry() {
  FFrontEnd.reset();
  // The messages' source compiles for itself, so that its warnings are produced.
  if (ErrorManager().CurrentSource() != this) {
    FFrontEnd = LiveCompilerList().FindShared(this, [this](TCompiler& other) -> std::shared_ptr<ICompilerFrontEnd> {
      if (other.FFileName == FFileName && other.FEntryName == FEntryName && other.FFileAge == FFileAge &&
          !other.AnyClassStale())
        return other.FFrontEnd;
      return nullptr;
    });
  }
  ErrorManager().ClearFor(this);
  if (FFrontEnd) {
    ReadDefaults();
    return;
  }
  try {
    FFrontEnd = CreateFrontEnd(FConfiguration, nullptr);
    {
      // Imports compile classes while the entry's file is held; the class compiler cache is taken
      // before entry files (see TCacheHold).
      TClassCompilerCache& cache = ClassCompilerCache();
      cache.Lock();
      const TAtExit unlock([&cache] { cache.Unlock(); });
      const TFoundEntry found = FileManager().FindEntry(FFileName, FEntryName, false);
      FFrontEnd->Compile(found.File(), found.Index(), &FListener);
    }
    ReadDefaults();
  } catch (...) {
    ResetToEmpty();
    throw;
  }
  LiveCompilerList().Add(this);
}

void TCompiler::Relink() {
  if (FHasError) return;
  ++FCompileDepth;
  const TAtExit lower([this] { --FCompileDepth; });
  try {
    if (FNoFormula)
      FBackEnd->Generate(nullptr, nullptr);
    else
      FBackEnd->Generate(FFrontEnd.get(), FParams.get());
  } catch (...) {
    // Nothing of a failed generation stays callable.
    FBackEnd->Generate(nullptr, nullptr);
    LinkSections();
    throw;
  }
  LinkSections();
}

void TCompiler::ResetToEmpty() {
  FFrontEnd = CreateFrontEnd(FConfiguration, nullptr);
  // The code goes first: nothing stays callable even when reading the defaults fails.
  FBackEnd->Generate(nullptr, nullptr);
  LinkSections();
  ReadDefaults();
}

void TCompiler::RecordError(ECompileError& error) {
  error.SetFileNameIfEmpty(FFileName);
  FHasError = true;
  FErrorFile = error.FileName();
  FErrorPosition = error.Position();
  ErrorManager().AddMessage(this, error.Code(), error.Position(), error.Message() + ".", error.FileName());
}

// ---- what the compiled entry uses

const std::vector<std::string>& TCompiler::GetUsedFiles() {
  if (FUsedFiles) return *FUsedFiles;
  auto files = std::make_unique<std::vector<std::string>>();
  if (!FFileName.empty()) files->push_back(FFileName);
  if (TClassDeclarationList* classes = FFrontEnd->GetClassDeclarations())
    for (int32_t i = 0; i < classes->Count(); ++i) files->push_back(classes->Item(i)->GetFileName());
  ForEachClassParam(*FParams, false, [&](TClassParam& param) {
    if (const TClassParamReference* reference = param.ClassReference()) files->push_back(reference->FileName());
  });
  // Built-in classes have no file.
  files->erase(std::remove(files->begin(), files->end(), std::string()), files->end());
  std::sort(files->begin(), files->end());
  files->erase(std::unique(files->begin(), files->end()), files->end());
  FUsedFiles = std::move(files);
  return *FUsedFiles;
}

bool TCompiler::SameEntry(const TCompiler& other) const {
  return SameName(FFileName, other.FFileName) && SameName(FEntryName, other.FEntryName);
}

void TCompiler::WriteEmbedded(TEmbeddedEntryWriter& writer) {
  // Without a compiled entry there is no text to write.
  if (FNoFormula || FHasError || FFileName.empty()) return;
  writer.WriteEntry(FFileName, FEntryName, false, FFrontEnd->GetHeaderText(), FFrontEnd->GetSourceText());
  if (TClassDeclarationList* classes = FFrontEnd->GetClassDeclarations()) WriteClassEntries(*classes, writer);
  ForEachClassParam(*FParams, true, [&](TClassParam& param) {
    if (const auto* reference = dynamic_cast<const TConcreteClassParamReference*>(param.ClassReference()))
      reference->WriteEmbedded(writer);
  });
}

}  // namespace zv
