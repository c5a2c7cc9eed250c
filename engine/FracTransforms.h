#pragma once
// The transformations of a layer's location: formula slots whose TRANSFORM code runs on every pixel after
// it has been mapped to its location, in list order, and may replace the location or make the pixel
// solid. The list holds at most 1024 of them, performs insertion, deletion and moves with their undo
// captions, and gathers its transformations' notifications into five events of its own.
//
// A transformation compiles its entry as every formula slot does; its linking adds the TRANSFORM section
// as a whole routine that C++ runs per pixel.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "compiler/CompExecutable.h"
#include "compiler/CompRunTimeContext.h"
#include "engine/FracSlots.h"
#include "foundation/entries/CompPersistent.h"
#include "platform/Exception.h"

namespace zv {

class TTransformList;

constexpr int32_t MaxTransformCount = 1024;

class ETransformListError : public Exception {
public:
  using Exception::Exception;
};

class TTransform : public TAbstractFormula {
public:
  // The float configuration is copied from the mapping that creates the transformation.
  TTransform(TAnimationContainer* owner, const TFloatConfiguration& floatConfiguration);
  ~TTransform() override;

  // The transformation data pointer of the run-time context.
  int32_t ComputeDataOffset() const override { return ctx::TransformData; }
  TExecutableCodeAssembler& TransformCode() { return *FTransformCode; }

  // ---- its own settings
  bool IsEnabled() const { return FEnabled; }
  // Undo caption "Enable Transformation" or "Disable Transformation".
  void SetEnabled(bool on);
  bool IsSelected() const { return FSelected; }
  void SetSelected(bool on);
  IColorValue& SolidColor() { return *FSolidColorValue; }
  IAnimatedObject* SolidColorObject() { return FSolidColor.Get(); }

  // ---- running; on calculation threads, each with its own context
  // The TRANSFORM code on the context; nothing without code.
  void Run(TRunTimeContext& context) { RunAssembledCode(*FTransformCode, &context); }
  // The data block the context's transformation pointer designates (the mapping allocates it): the
  // entry's variables laid out and released by its storage allocator.
  void InitComputeData(TRunTimeContext& context) { InitializeSlotData(context); }
  void FinalizeComputeData(TRunTimeContext& context) { FinalizeSlotData(context); }

  void ValueChanged(IInterface* sender) override;

  std::function<void(TObject* sender)> OnSolidColorChange;

  static constexpr TPackedColor OpaqueBlack = OpaqueBlackColor;

protected:
  // GLOBAL, then TRANSFORM.
  void LinkSections() override;
  void ResetSettings() override;
  // "enabled" (yes/no, else the reader's error) and "solid"; other keys are ignored.
  void ReadSettingKey(TParReader& reader, const std::string& key) override;
  void ApplySettings(TParReader& reader) override;
  void WriteSettings(TParWriter& writer) override;

private:
  std::unique_ptr<TExecutableCodeAssembler> FTransformCode;
  bool FEnabled = true;
  bool FSelected = false;
  bool FStoredEnabled = true;
  std::string FStoredSolid;
  TIntfRef<IAnimatedObject> FSolidColor;
  IColorValue* FSolidColorValue = nullptr;
};

// The undo caption of a deletion or move of count transformations.
std::string DeleteTransformsCaption(int32_t count);
std::string MoveTransformsCaption(int32_t count);

class TTransformList : public TAnimationContainer {
public:
  using TCaptionEvent = std::function<void(TObject* sender, const std::string& caption)>;

  explicit TTransformList(TAnimationContainer* owner);
  ~TTransformList() override;

  int32_t Count() const { return static_cast<int32_t>(FItems.size()); }
  TTransform* Items(int32_t index) const { return FItems.at(static_cast<size_t>(index)).get(); }
  int32_t IndexOf(const TTransform* transform) const;

  // Takes the transformation; the 1025th raises ETransformListError "Cannot add more than 1024
  // transformations", changes nothing, fires nothing and leaves the transformation with the caller.
  void Insert(int32_t index, std::unique_ptr<TTransform>&& transform);
  void Delete(int32_t index);
  void DeleteSelected();
  // The selected transformations from `to` onwards (moving up) gather in their order starting at `to`;
  // those up to `to` (moving down) gather ending at `to`.
  void MoveSelected(int32_t from, int32_t to);

  std::function<void(TObject* sender)> OnValueChange;
  std::function<void(TObject* sender)> OnAfterChange;
  TCaptionEvent OnUndoableChange;
  std::function<void(TObject* sender)> OnSolidColorChange;
  std::function<void(TObject* sender)> OnBeforeChange;

private:
  void Bind(TTransform& transform);
  void FireAfterChange();
  void ItemValueChange(TObject*) { if (OnValueChange) OnValueChange(this); }
  void ItemUndoableChange(TObject*, const std::string& caption) {
    if (OnUndoableChange) OnUndoableChange(this, caption);
  }
  void ItemSolidColorChange(TObject*) { if (OnSolidColorChange) OnSolidColorChange(this); }
  void ItemBeforeCompile(TObject*) { if (OnBeforeChange) OnBeforeChange(this); }
  void ItemAfterCompile(TObject*) { FireAfterChange(); }

  std::vector<std::unique_ptr<TTransform>> FItems;
};

}  // namespace zv
