/*
 * Compiles a class entry into a front end, then generates code from that front end for the link
 * contexts that use the class. InitializeFromEntry has to come first, since both ways of getting
 * code read what it compiled. CreateCodeContext gives the caller a new back end with the caller's
 * parameters, while GetCodeContext keeps one back end with default parameters in the link context
 * and returns it on later calls.
 */
#include "compiler/CompClassCompiler.h"

#include "compiler/CompLanguage.h"
#include "compiler/CompParameters.h"

namespace zv {

const TCompilerConfiguration& ClassEntryConfiguration() {
  // Made at the first call and kept until the program ends, so the address that each
  // TClassCompiler hands to its front end stays valid.
  static const std::unique_ptr<TCompilerConfiguration> configuration = CreateClassCompilerConfiguration();
  return *configuration;
}

// ---- TClassCompiler

TClassCompiler::TClassCompiler() : FFrontEnd(CreateFrontEnd(&ClassEntryConfiguration(), this)) {}

TClassCompiler::~TClassCompiler() = default;

void TClassCompiler::InitializeFromEntry(TEntryCollection& collection, int32_t index, IParserListener* listener) {
  // Stands outside the try block, so an error raised here passes on without a file name being
  // added.
  TClassDeclaration::InitializeFromEntry(collection, index, listener);
  try {
    FFrontEnd->Compile(collection, index, listener);
    ReadDefaults();
  } catch (ECompileError& error) {
    error.SetFileNameIfEmpty(GetFileName());
    throw;
  }
}

void TClassCompiler::ReadDefaults() {
  // The defaults are set before the section is looked up: an entry without "DEFAULT" is titled
  // with its class name, and no help text of an earlier compile remains.
  FTitle = GetClassName();
  FHelpFile.clear();
  FHelpTopic.clear();
  TFormulaSettingList* settings = FFrontEnd->GetSectionSettings("DEFAULT");
  if (settings == nullptr) return;
  TFormulaSettingReader reader(settings);
  FTitle = reader.ReadString("TITLE", GetClassName());
  // The value is dropped. The call marks the setting as read, without which CheckAllUsed would
  // refuse an entry that has a rating.
  reader.ReadIdentifier("RATING", "");
  FHelpFile = reader.ReadString("HELPFILE", "");
  FHelpTopic = reader.ReadString("HELPTOPIC", "");
  reader.CheckAllUsed();
}

std::unique_ptr<TCodeContextProvider> TClassCompiler::CreateCodeContext(TLinkContext& linkContext, TParamList* params,
                                                                        TClassInstanceList* instances) {
  auto backEnd = std::make_unique<TClassBackEnd>(linkContext, 0, params);
  backEnd->Generate(*FFrontEnd, instances);
  return backEnd;
}

ICodeGeneratorContext* TClassCompiler::GetCodeContext(TLinkContext& linkContext) {
  const int32_t index = linkContext.IndexOfClass(this);
  if (TCodeContextProvider* provider = linkContext.GetProvider(index)) return provider->GetCodeContext();
  // Kept before it is generated: classes that use each other find it while it is being generated.
  auto created = std::make_unique<TClassBackEnd>(linkContext, goNoInstances, nullptr);
  TClassBackEnd* backEnd = created.get();
  linkContext.SetProvider(index, std::move(created));
  try {
    backEnd->Generate(*FFrontEnd, nullptr);
  } catch (...) {
    // Empties the slot, so that a later call does not return a provider whose generation failed.
    linkContext.SetProvider(linkContext.IndexOfClass(this), nullptr);
    throw;
  }
  return backEnd->GetCodeContext();
}

std::unique_ptr<TClassDeclaration> CreateClassCompiler() { return std::make_unique<TClassCompiler>(); }

// ---- TClassBackEnd

TClassBackEnd::TClassBackEnd(TLinkContext& linkContext, uint8_t options, TParamList* params)
    : FOptions(options), FParams(params) {
  if (FParams == nullptr) {
    FContainer = std::make_unique<TAnimationContainer>(DummyAnimationController());
    FOwnParams = std::make_unique<TParamList>(FContainer.get());
    FParams = FOwnParams.get();
  }
  FBackEnd = std::make_unique<TCompilerBackEnd>(linkContext, this);
}

TClassBackEnd::~TClassBackEnd() {
  // The code goes before the parameter values it was generated from.
  FBackEnd.reset();
}

void TClassBackEnd::Generate(ICompilerFrontEnd& frontEnd, TClassInstanceList* instances) {
  // Parameters given by the caller are used as they stand. Own ones are rebuilt from the
  // declarations, and cleared first so that a second call does not add them twice.
  if (FOwnParams != nullptr) {
    FOwnParams->Clear();
    FOwnParams->CreateParams(frontEnd.GetParams());
  }
  FBackEnd->Generate(&frontEnd, FParams, FOptions, instances);
}

}  // namespace zv
