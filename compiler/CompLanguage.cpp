/*
 * Builds the section graphs that tell the compiler which sections a source of each dialect can
 * have and which predefined symbols their code may read or write. Formulas, colourings and
 * transformations start from the same slot base and then add their code sections, each hung under
 * the one before it; class libraries build their own graph. The configuration owns its sections,
 * so the raw pointers passed around here are good for as long as it lives. DEFAULT comes unlinked
 * from the slot base, so each of those three creators must add it as a child.
 */
#include "compiler/CompLanguage.h"

#include "compiler/CompOldZ.h"

namespace zv {

namespace {

using enum TPredefinedSymbol;

constexpr uint32_t NumIterBit = SymbolBit(NumIter);
// FINAL is the one colouring section that gets a write mask other than 0.
constexpr uint32_t ColoringFinalWrites = SymbolBit(Index) | SymbolBit(Solid) | SymbolBit(Color);
// Masking clears just these two bits, so a symbol added to CommonSymbols later becomes readable in
// transformations as well.
constexpr uint32_t TransformSymbols = CommonSymbols & ~SymbolBit(MaxIter) & ~SymbolBit(Z);
constexpr uint32_t TransformWrites = SymbolBit(Pixel) | SymbolBit(Solid);

// Creates a section, links it under parent and sets both symbol masks; a mask of 0 grants nothing,
// as the settings sections use it. The returned pointer is borrowed from the configuration.
TFormulaSection* CodeSection(TCompilerConfiguration& configuration, const char* name, uint8_t kind,
                             TFormulaSection* parent, uint32_t reads, uint32_t writes, uint8_t access = 0) {
  TFormulaSection* section =
      configuration.AddSection(std::make_unique<TFormulaSection>(name, kind, access), parent);
  section->AllowRead(reads);
  section->AllowWrite(writes);
  return section;
}

}  // namespace

std::unique_ptr<TCompilerConfiguration> CreateSlotConfiguration(TFormulaSection*& defaultSection) {
  auto configuration = std::make_unique<TCompilerConfiguration>();
  TFormulaSection* global = configuration->AddSection(
      std::make_unique<TFormulaSection>("GLOBAL", TFormulaSection::skGlobal), configuration->RootSection());
  // GLOBAL gets a read mask and no write mask.
  global->AllowRead(GlobalSymbols);
  configuration->AddFlags(ConstantSymbolFlags);
  // The dialects place the DEFAULT section in their trees themselves.
  defaultSection =
      configuration->AdoptSection(std::make_unique<TFormulaSection>("DEFAULT", TFormulaSection::skDefault));
  defaultSection->AddSetting("PRECISION", tyInt);
  return configuration;
}

std::unique_ptr<TCompilerConfiguration> CreateFormulaConfiguration() {
  TFormulaSection* defaults = nullptr;
  auto configuration = CreateSlotConfiguration(defaults);
  TCompilerConfiguration& c = *configuration;
  TFormulaSection* root = c.RootSection();
  TFormulaSection* global = c.FindSectionByName("GLOBAL");
  // LOOP and BAILOUT are not among these names; they are set as ColonLabel and BailoutLabel below.
  c.AddSectionName("INIT");
  c.AddSectionName("GLOBAL");
  c.AddSectionName("BUILTIN");
  c.AddPredefinedName("Z", CodeOf(Z));
  c.ColonLabel = "LOOP";
  c.BailoutLabel = "BAILOUT";
  c.DefaultLabel = "INIT";
  TFormulaSection* init = CodeSection(c, "INIT", TFormulaSection::skCode, global, CommonSymbols, SymbolBit(Z));
  TFormulaSection* loop = CodeSection(c, "LOOP", TFormulaSection::skCode, init, CommonSymbols, SymbolBit(Z));
  TFormulaSection* bailout =
      CodeSection(c, "BAILOUT", TFormulaSection::skCondition, loop, CommonSymbols, SymbolBit(Z));
  bailout->AddChild(defaults);
  TFormulaSection* sw = CodeSection(c, "SWITCH", TFormulaSection::skSettings, bailout, 0, 0);
  sw->AddTextSetting("TYPE");
  TFormulaSection* builtIn = CodeSection(c, "BUILTIN", TFormulaSection::skSettings, root, 0, 0);
  // DEFAULT and SWITCH become children of each other, and both also hang under BAILOUT and
  // BUILTIN. The sections therefore form a graph with a cycle, and code that walks children must
  // expect to meet a section again.
  defaults->AddChild(sw);
  sw->AddChild(defaults);
  builtIn->AddChild(defaults);
  builtIn->AddChild(sw);
  return configuration;
}

std::unique_ptr<TCompilerConfiguration> CreateColoringConfiguration() {
  TFormulaSection* defaults = nullptr;
  auto configuration = CreateSlotConfiguration(defaults);
  TCompilerConfiguration& c = *configuration;
  TFormulaSection* global = c.FindSectionByName("GLOBAL");
  c.AddSectionName("INIT");
  c.AddSectionName("GLOBAL");
  c.DefaultLabel = "FINAL";
  TFormulaSection* init = CodeSection(c, "INIT", TFormulaSection::skCode, global, CommonSymbols, 0);
  TFormulaSection* loop = CodeSection(c, "LOOP", TFormulaSection::skCode, init, CommonSymbols, 0);
  TFormulaSection* final =
      CodeSection(c, "FINAL", TFormulaSection::skCode, loop, CommonSymbols | NumIterBit, ColoringFinalWrites);
  final->AddChild(defaults);
  c.AddPredefinedAlias(CodeOf(Index), CodeOf(Color));
  // The handler takes all three code sections, so it can be registered only once they exist.
  c.AddFunctionHandler("OLDZ", std::make_unique<TOldZHandler>(init, loop, final));
  return configuration;
}

std::unique_ptr<TCompilerConfiguration> CreateTransformConfiguration() {
  TFormulaSection* defaults = nullptr;
  auto configuration = CreateSlotConfiguration(defaults);
  TCompilerConfiguration& c = *configuration;
  TFormulaSection* global = c.FindSectionByName("GLOBAL");
  c.DefaultLabel = "TRANSFORM";
  TFormulaSection* transform =
      CodeSection(c, "TRANSFORM", TFormulaSection::skCode, global, TransformSymbols, TransformWrites);
  transform->AddChild(defaults);
  return configuration;
}

// Does without the slot base, so there is no GLOBAL section and DEFAULT has no PRECISION setting.
// The last argument of CodeSection is the access level: 0 for PUBLIC, 1 for PROTECTED, 2 for
// PRIVATE.
std::unique_ptr<TCompilerConfiguration> CreateClassCompilerConfiguration() {
  auto configuration = std::make_unique<TCompilerConfiguration>();
  TCompilerConfiguration& c = *configuration;
  c.AddSectionName("PUBLIC");
  c.DefaultLabel = "PUBLIC";
  c.AddFlags(ConstantSymbolFlags);
  TFormulaSection* pub = CodeSection(c, "PUBLIC", TFormulaSection::skCode, c.RootSection(), CommonSymbols, 0, 0);
  TFormulaSection* prot = CodeSection(c, "PROTECTED", TFormulaSection::skCode, pub, CommonSymbols, 0, 1);
  TFormulaSection* priv = CodeSection(c, "PRIVATE", TFormulaSection::skCode, prot, CommonSymbols, 0, 2);
  c.AddSection(std::make_unique<TFormulaSection>("DEFAULT", TFormulaSection::skDefault), priv);
  return configuration;
}

}  // namespace zv
