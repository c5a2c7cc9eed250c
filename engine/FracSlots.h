#pragma once
// What the formula slots of a layer share (transformations, inside and outside colourings, and the
// fractal formula). Each slot is a compiler object of its own: it selects and compiles an entry, holds
// the entry's parameter values, and links the sections it runs into executable code after every compile
// and relink. On top of that a slot keeps the caption the user sees, the code of the GLOBAL section, the
// size of the per-calculation data block, what the entry's DEFAULT section asks for (title, help,
// digits, renderability), and the section of parameter text in which it stores itself with its
// parameter values.
#include <cstdint>
#include <memory>
#include <string>

#include "compiler/CompCompiler.h"
#include "compiler/CompRunTimeContext.h"
#include "foundation/entries/CompPersistent.h"
#include "foundation/GenUtils.h"
#include "framework/GenFileTypes.h"

namespace zv {

// Write options of WriteSection.
constexpr uint32_t woAlwaysCaption = 1;
constexpr uint32_t woFileNamesWithoutFolder = 2;
constexpr uint32_t woExpandedStates = 4;

constexpr TPackedColor OpaqueBlackColor = 0xFF000000u;

class TClassParam;
class TCompilerConfiguration;
class TExecutableCodeAssembler;
class TFormulaSettingReader;
class TParamList;

// The configurations the slot kinds compile with, built once at start-up: fractal formulas,
// transformations (TRANSFORM under GLOBAL), inside and outside colourings (INIT, LOOP and FINAL, with
// the OLDZ handler).
void StartSlotConfigurations();
const TCompilerConfiguration& FormulaConfiguration();
const TCompilerConfiguration& TransformConfiguration();
const TCompilerConfiguration& InsideColoringConfiguration();
const TCompilerConfiguration& OutsideColoringConfiguration();

// A formula file or entry that cannot be found, also with the reader's help: "Could not find %s". An
// abort: the user has been asked already, so handlers drop it silently; the text is for the caller.
class ECouldNotFindError final : public EAbortException {
public:
  explicit ECouldNotFindError(const std::string& what) : FMessage("Could not find " + what) {}
  const char* what() const noexcept override { return FMessage.c_str(); }

private:
  std::string FMessage;
};

// Derives from the compiler object: a slot is one compiled entry with a caption and a place in a layer.
// The compiler's container base is the slot's own, so nothing clashes; every compile and relink ends in
// the slot's LinkSections, every compile in its ReadDefaults.
class TAbstractFormula : public TCompiler {
public:
  // The compiler configuration and its code-generator flags follow from the file type; the float
  // configuration is copied from the creator (the mapping or the layer).
  TAbstractFormula(TAnimationContainer* owner, TFileTypeIndex fileType, const TFloatConfiguration& floatConfiguration);
  ~TAbstractFormula() override;

  TFileTypeIndex FileType() const { return FFileType; }
  // The section label: "transform", "formula", "inside" or "outside".
  const char* SectionLabel() const;

  // ---- the selection (SelectFormula, OpenFormula, ClearFormula of the compiler)
  bool HasEntry() const { return !NoFormula() && !EntryName().empty(); }
  // The entry's TITLE, the entry name without one, "(None)" with no entry.
  const std::string& Title() const { return FTitle; }
  // Sets title and caption when the text differs from either.
  void SetTitle(const std::string& title);
  const std::string& Caption() const { return FCaption; }
  void SetCaption(const std::string& caption);
  const std::string& HelpFile() const { return FHelpFile; }
  const std::string& HelpTopic() const { return FHelpTopic; }
  bool HasHelp() const { return !FHelpFile.empty(); }
  // Through the formula help hook the GUI installs; nothing without help.
  void ShowHelp() const;

  // ---- what linking sets
  int32_t ComputeDataSize() const { return FComputeDataSize; }
  // What the arbitrary-precision numbers the block refers to cost the storage count, which charges them
  // with the block.
  int64_t ComputeNumberBytes() const { return FComputeNumberBytes; }
  void SetComputeDataSize(int32_t bytes, int64_t numberBytes = 0) {
    FComputeDataSize = bytes < 0 ? 0 : bytes;
    FComputeNumberBytes = numberBytes < 0 ? 0 : numberBytes;
  }
  // Digits the entry asks for through PRECISION: 0 for none, else 2..16384.
  int32_t Precision() const { return FPrecision; }
  void SetPrecision(int32_t digits) { FPrecision = digits < 0 ? 0 : digits; }
  bool IsRenderable() const { return FRenderable; }
  void SetRenderable(bool on) { FRenderable = on; }
  // Some parameter, at any depth of class parameters, is an Image parameter.
  bool UsesImages() const { return FUsesImages; }
  static bool HasImageParams(const TParamList& list);
  TExecutableCodeAssembler& GlobalCode() { return *FGlobalCode; }
  // Runs GLOBAL, when there is any, once per calculation after the data blocks exist.
  void RunGlobal(TRunTimeContext& context);

  // Offset in the run-time context of the pointer to the slot's data block.
  virtual int32_t ComputeDataOffset() const = 0;

  // ---- per-calculation data: the block the context's pointer at ComputeDataOffset designates
  // Allocates the block (never null, zeroed, counted against the context's storage cap; std::bad_alloc
  // past it) and lays the entry's variables out in it.
  void AllocateSlotData(TRunTimeContext& context);
  // Releases what the variables hold and frees the block; nothing without one.
  void FreeSlotData(TRunTimeContext& context);
  // For blocks the caller allocated (the mapping's transformation data): lay out and release only.
  void InitializeSlotData(TRunTimeContext& context);
  void FinalizeSlotData(TRunTimeContext& context);

  // ---- text
  void LoadFromPar(TParReader& reader) override { ReadSection(reader, false); }
  // The section; labelTaken when the caller has read its label already (the next empty token then ends
  // the section, even when it opens another section of the same label).
  void ReadSection(TParReader& reader, bool labelTaken);
  // The default of a missing "solid" key (transformations and colourings), temporarily the given colour.
  void LoadFromParWithSolid(TParReader& reader, TPackedColor solidColor, bool labelTaken = false);
  TPackedColor DefaultSolidColor() const { return FDefaultSolidColor; }
  void SaveToPar(TParWriter& writer) override { WriteSection(writer, 0); }
  void WriteSection(TParWriter& writer, uint32_t options);

  // Finds and compiles an entry: the slot's own (param null) or the class of a class parameter. A
  // missing file or entry asks the reader; when it gives up: ECouldNotFindError. Compile errors go to
  // the reader and loading goes on; in strict mode a class that does not descend from the declared base
  // is raised.
  void LoadEntry(TParReader& reader, std::string fileName, std::string entryName, TClassParam* param, bool strict);
  // One class parameter on its own, as a "classparam" section (copy and paste of a class parameter).
  void ReadClassParam(TParReader& reader, TClassParam& param);
  void WriteClassParam(TParWriter& writer, TClassParam& param);

protected:
  // The slot's own keys: defaults before a read, one key (unknown ones ignored), the stored texts into
  // values after a read (may raise; the reader's error then), and writing.
  virtual void ResetSettings() = 0;
  virtual void ReadSettingKey(TParReader& reader, const std::string& key) = 0;
  virtual void ApplySettings(TParReader& reader) = 0;
  virtual void WriteSettings(TParWriter& writer) = 0;
  // TITLE, HELPFILE, HELPTOPIC, RENDER and RATING of the DEFAULT section; kinds with more settings
  // override it and call it. Every setting nobody read is a compile error afterwards.
  virtual void ReadFormulaSettings(TFormulaSettingReader& reader);

  // GLOBAL into its code, the data size, the image flag. Kinds call it first, then link their sections.
  void LinkSections() override;
  void ReadDefaults() override;
  // "PRECISION" from the code generator; other names are ignored.
  void ApplySetting(const std::string& name, const TConstant& value) override;

  // The routine into the code: a whole routine (entry and exit, for C++ to run) or a callable part (a
  // plain return, for generated code to call), framed over the slot's data pointer. Empties the code
  // first; returns the finished code, null without a routine.
  const void* AssembleRoutine(TExecutableCodeAssembler& code, const TRoutineAssembler* routine, bool asPart);

  TPackedColor FDefaultSolidColor = OpaqueBlackColor;

private:
  bool AcceptsLabel(const std::string& label) const;
  // A "p_" or "f_" key into the list (the slot's own when null); false for any other key.
  bool TryReadParamKey(TParReader& reader, const std::string& key, TParamList* list = nullptr);
  void ReadParamValue(TParReader& reader, TParamList& list, uint8_t nameSpace, const std::string& name);
  void LoadImageParam(TParReader& reader, std::string fileName, TClassParam& param);
  void WriteParams(TParWriter& writer, TParamList& list, const std::string& prefix, uint32_t options);
  void** DataPointer(TRunTimeContext& context) const;

  TFileTypeIndex FFileType;
  std::unique_ptr<TExecutableCodeAssembler> FGlobalCode;
  std::string FTitle = "(None)";
  std::string FCaption = "(None)";
  std::string FHelpFile;
  std::string FHelpTopic;
  int32_t FComputeDataSize = 0;
  int64_t FComputeNumberBytes = 0;
  int32_t FPrecision = 0;
  bool FRenderable = true;
  bool FUsesImages = false;
};

}  // namespace zv
