#pragma once
// The compiler object: one formula entry compiled into parameters and executable section routines.
// It drives the front end and the back end, batches change notices, skips a compile when neither the
// entry, its file nor its classes changed, and shares one front end among the compilers of an entry.
// The formula slots of the engine derive from it.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "compiler/CompBackEnd.h"
#include "compiler/CompCodeClasses.h"
#include "compiler/CompFrontEnd.h"
#include "compiler/CompParameters.h"
#include "foundation/ListenerList.h"
#include "foundation/entries/CompEntries.h"
#include "foundation/entries/CompPersistent.h"

namespace zv {

// What a compiler's ParamsChanged notice says. Declared beside the class, so that a listener's header
// can name it without the compiler ("enum class TParamsChange : uint8_t;").
enum class TParamsChange : uint8_t {
  // A value changed; the parameters, and whether they show, stay.
  pcValue = 0,
  // A parameter was shown, hidden, enabled or disabled, or took its default, while the code was
  // made: the parameters stay, the rows that show them may need new places.
  pcState = 1,
  // The list, or the list of a class parameter in it, is about to be replaced or freed by a compile
  // or a class selection, while it still exists: whoever keeps its parameters lets go of them now.
  pcReplacing = 2,
  // The compiler is being freed: its listeners hear it for the last time.
  pcDestroying = 3
};

class TCompiler : public TAnimationPersistentContainer, private ISettingExpressionContext {
public:
  using TCaptionEvent = std::function<void(TObject* sender, const std::string& caption)>;

  // Kinds of the pending change; a lower kind never replaces a higher one.
  enum TPendingKind : uint8_t { pkNone = 0, pkValueChange = 1, pkUndoableChange = 2, pkRelink = 3, pkCompile = 4 };

  // owner: the container whose animation the parameter values join; none gives values of their own
  // timing. configurationFlags: handed to the code generator (2 marks the inside colouring).
  TCompiler(TAnimationContainer* owner, const TCompilerConfiguration* configuration, uint8_t configurationFlags = 0);
  ~TCompiler() override;
  TCompiler(const TCompiler&) = delete;
  TCompiler& operator=(const TCompiler&) = delete;

  // Compiles the entry unless it is the one compiled from an unchanged file. EEntryError "Could not
  // open ..." when the file has no such entry; the compiler is then left as it was. Compile errors are
  // kept in the error state, not raised.
  void SelectFormula(const std::string& fileName, const std::string& entryName, TParReader* listener = nullptr);
  // As SelectFormula, with this compiler made the error manager's source so that its messages show.
  void OpenFormula(const std::string& fileName, const std::string& entryName);
  void ClearFormula();
  // Compiles again even from an unchanged file, its classes too, keeping parameter values by name.
  void Reload();
  void ForceReselect();

  void BeginUpdate();
  void EndUpdate() { EndUpdateAction(std::nullopt); }
  void EndUpdate(const TCaption& caption) { EndUpdateAction(caption); }
  // A given caption names the batch's change, whatever was pending.
  void EndUpdateAction(const TCaption& caption);
  // On a way out by exception: the pending change waits for the next end.
  void AbandonUpdate() noexcept {
    if (FUpdateCount > 0) --FUpdateCount;
  }
  int32_t UpdateCount() const { return FUpdateCount; }

  void NotifyValueChange();
  void NotifyUndoableChange(const std::string& caption);
  void NotifyRelink(const TCaption& caption);

  // Every parameter of the list (the own one when none) back to its declared default, as one change.
  void ResetParameters(TParamList* list = nullptr);
  // The formula file, the files of its classes and of the classes its class parameters select:
  // sorted, each once.
  const std::vector<std::string>& GetUsedFiles();
  // Same file and entry, compared without case.
  bool SameEntry(const TCompiler& other) const;
  // The entry, the classes it uses and those its class parameters select, into the writer.
  void WriteEmbedded(TEmbeddedEntryWriter& writer);

  const std::string& FileName() const { return FFileName; }
  const std::string& EntryName() const { return FEntryName; }
  bool NoFormula() const { return FNoFormula; }
  bool HasError() const { return FHasError; }
  const std::string& ErrorFile() const { return FErrorFile; }
  TSourcePosition ErrorPosition() const { return FErrorPosition; }
  TParamList& Params() const { return *FParams; }
  TCompilerBackEnd& BackEnd() const { return *FBackEnd; }
  ICompilerFrontEnd& FrontEnd() const { return *FFrontEnd; }
  const TCompilerConfiguration* Configuration() const { return FConfiguration; }
  // Changes of either relink the code.
  TFloatConfiguration& FloatConfiguration() const { return *FFloatConfiguration; }
  TFormulaConstants& Constants() const { return *FConstants; }

  // The kinds of TParamsChange, as TCompiler::pcValue and so on.
  using enum TParamsChange;
  // Heard with the compiler and the kind of the change, after a change of kind pcValue or pcState and
  // before one of kind pcReplacing or pcDestroying. A listener may change values in turn.
  TListenerList<TCompiler&, TParamsChange> ParamsChanged;

  std::function<void(TObject* sender)> OnValueChange;
  std::function<void(TObject* sender)> OnBeforeCompile;
  std::function<void(TObject* sender)> OnAfterCompile;
  TCaptionEvent OnChange;

protected:
  // Finds the routines of the sections the slot runs; after every relink.
  virtual void LinkSections() {}
  // Reads the entry's default settings; after every compile.
  virtual void ReadDefaults() {}
  // One setting whose value the code generator evaluated.
  void ApplySetting(const std::string&, const TConstant&) override {}
  // During a compile that keeps the parameter values (a reload): the entry's defaults must not replace
  // what the user set.
  bool KeepsParameters() const { return FKeepParameters; }
  // The declarations the parameter values are made from after a compile: the entry's own unless a kind
  // supplies others (read from the entry's settings, which are known by then).
  virtual const TParamInfoList* ParamDeclarations() const { return FFrontEnd->GetParams(); }

private:
  // How the front end reaches this compiler while it compiles.
  class TListener final : public TOwnedParserListener {
  public:
    explicit TListener(TCompiler& owner) : FOwner(owner) {}
    void ResolveFileName(std::string& fileName) override;
    void ReportWarning(int32_t warningCode, int32_t line, int32_t column, const std::string& fileName) override;

  private:
    TCompiler& FOwner;
  };

  // ISettingExpressionContext
  TParamList* GetParamList() override { return FParams.get(); }

  void RequestSelect(const std::string& caption);
  void ProcessPending();
  void Compile();
  void CompileEntry();
  void Relink();
  void ResetToEmpty();
  void RecordError(ECompileError& error);
  std::unique_ptr<TParamList> NewParamList();
  void ConfigurationChanged(TObject*);
  void ParamChanged(TParamList& sender, const std::string& caption);
  // The classes of the front end and those selected in class parameters.
  void CollectClasses(TClassDeclarationList& classes) const;
  bool AnyClassStale() const;

  TListener FListener{*this};
  const TCompilerConfiguration* FConfiguration;
  std::unique_ptr<TFloatConfiguration> FFloatConfiguration;
  std::unique_ptr<TFormulaConstants> FConstants;
  std::unique_ptr<TLinkContext> FLinkContext;
  std::unique_ptr<TCompilerBackEnd> FBackEnd;
  // The front end goes after the parameters, whose declarations it holds.
  std::shared_ptr<ICompilerFrontEnd> FFrontEnd;
  std::unique_ptr<TParamList> FParams;
  std::unique_ptr<std::vector<std::string>> FUsedFiles;
  int32_t FCompileDepth = 0;
  bool FHasError = false;
  // Of the file at the last selection; a missing one, or a forced reselect, never matches.
  TFileAge FFileAge;
  std::string FFileName;
  std::string FEntryName;
  std::string FErrorFile;
  TSourcePosition FErrorPosition;
  bool FKeepParameters = false;
  bool FClearRequested = false;
  TParReader* FSelectListener = nullptr;
  std::string FPendingCaption;
  uint8_t FPendingKind = pkNone;
  int32_t FUpdateCount = 0;
  bool FNoFormula = false;
};

}  // namespace zv
