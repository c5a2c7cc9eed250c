#pragma once
// What the formula slots of a layer share (transformations, inside and outside colourings, and the
// fractal formula): the selected entry, the caption the user sees, the code of the GLOBAL section, the
// size of the per-calculation data block, the digits and renderability the entry asks for, and the
// section of parameter text in which the slot stores itself.
//
// Finding and compiling the entry is the compiler object's work. Until a slot joins it, a slot keeps the
// entry named in its section as its selection, and the values that linking sets (code, data size,
// precision, renderable, title) come in through the setters below.
#include <cstdint>
#include <memory>
#include <string>

#include "compiler/CompExecutable.h"
#include "compiler/CompRunTimeContext.h"
#include "foundation/entries/CompPersistent.h"

namespace zv {

// File types of the slot kinds.
constexpr uint8_t ftTransformation = 3;
constexpr uint8_t ftFormula = 4;
constexpr uint8_t ftInsideColoring = 6;
constexpr uint8_t ftOutsideColoring = 7;

// Write options of WriteSection.
constexpr uint32_t woAlwaysCaption = 1;
constexpr uint32_t woFileNamesWithoutFolder = 2;
constexpr uint32_t woExpandedStates = 4;

constexpr TPackedColor OpaqueBlackColor = 0xFF000000u;

class TCompilerConfiguration;

// The configurations the slot kinds compile with, built once at start-up: transformations (TRANSFORM
// under GLOBAL), inside and outside colourings (INIT, LOOP and FINAL, with the OLDZ handler).
void StartSlotConfigurations();
const TCompilerConfiguration& TransformConfiguration();
const TCompilerConfiguration& InsideColoringConfiguration();
const TCompilerConfiguration& OutsideColoringConfiguration();

class TAbstractFormula : public TAnimationPersistentContainer {
public:
  using TCaptionEvent = TMethod<TObject*, const std::string&>;

  TAbstractFormula(TAnimationContainer* owner, uint8_t fileType, const TFloatConfiguration& floatConfiguration);
  ~TAbstractFormula() override;

  uint8_t FileType() const { return FFileType; }
  // The section label: "transform", "formula", "inside" or "outside".
  const char* SectionLabel() const;

  // ---- the selection
  const std::string& FileName() const { return FFileName; }
  const std::string& EntryName() const { return FEntryName; }
  bool HasEntry() const { return !FEntryName.empty(); }
  // Takes the file and entry as the selection; the compiler object compiles it here once slots join it.
  void SelectEntry(const std::string& fileName, const std::string& entryName);
  void ClearSelection();
  // The entry's TITLE, the entry name without one, "(None)" with no entry.
  const std::string& Title() const { return FTitle; }
  void SetTitle(const std::string& title);
  const std::string& Caption() const { return FCaption; }
  void SetCaption(const std::string& caption);

  // ---- what linking sets
  int32_t ComputeDataSize() const { return FComputeDataSize; }
  void SetComputeDataSize(int32_t bytes) { FComputeDataSize = bytes < 0 ? 0 : bytes; }
  int32_t Precision() const { return FPrecision; }
  void SetPrecision(int32_t digits) { FPrecision = digits < 0 ? 0 : digits; }
  bool IsRenderable() const { return FRenderable; }
  void SetRenderable(bool on) { FRenderable = on; }
  TFloatConfiguration& FloatConfiguration() { return FFloatConfiguration; }
  TExecutableCodeAssembler& GlobalCode() { return *FGlobalCode; }
  // Runs GLOBAL, when there is any, once per calculation after the data blocks exist.
  void RunGlobal(TRunTimeContext& context) { RunAssembledCode(*FGlobalCode, &context); }

  // Offset in the run-time context of the pointer to the slot's data block.
  virtual int32_t ComputeDataOffset() const = 0;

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

  TNotifyEvent OnValueChange;
  TCaptionEvent OnUndoableChange;
  TNotifyEvent OnBeforeCompile;
  TNotifyEvent OnAfterCompile;

protected:
  // The slot's own keys: defaults before a read, one key, the stored texts into values after a read (may
  // raise; the reader's error then), and writing.
  virtual void ResetSettings() = 0;
  virtual void ReadSettingKey(TParReader& reader, const std::string& key) = 0;
  virtual void ApplySettings(TParReader& reader) = 0;
  virtual void WriteSettings(TParWriter& writer) = 0;

  void NotifyValueChange();
  void NotifyUndoableChange(const std::string& caption);

  TPackedColor FDefaultSolidColor = OpaqueBlackColor;

private:
  bool AcceptsLabel(const std::string& label) const;

  uint8_t FFileType;
  TFloatConfiguration FFloatConfiguration;
  std::unique_ptr<TExecutableCodeAssembler> FGlobalCode;
  std::string FFileName;
  std::string FEntryName;
  std::string FTitle = "(None)";
  std::string FCaption = "(None)";
  int32_t FComputeDataSize = 0;
  int32_t FPrecision = 0;
  bool FRenderable = true;
};

}  // namespace zv
