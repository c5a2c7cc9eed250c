/*
 * Holds a layer's transformations and edits their ordered list. Each one links a TRANSFORM routine
 * beside what TAbstractFormula links, and keeps an enabled flag, a selected flag and an animated
 * solid colour. TTransformList owns them, routes their events to its own, and brackets its edits
 * with OnBeforeChange and OnAfterChange; the undo caption comes between the two, once the items
 * have changed. Settings are read into the FStored fields first and take effect in ApplySettings.
 */
#include "engine/FracTransforms.h"

#include <algorithm>

#include "foundation/anim/AnimColors.h"
#include "foundation/GenUtils.h"

namespace zv {

// ---- TTransform

TTransform::TTransform(TAnimationContainer* owner, const TFloatConfiguration& floatConfiguration)
    : TAbstractFormula(owner, TFileTypeIndex::ftTransformation, floatConfiguration) {
  FTransformCode = std::make_unique<TExecutableCodeAssembler>(FloatConfiguration());
  FSolidColor = CreateAnimatedColor(TIntfRef<IAnimationOwner>(static_cast<IAnimationOwner*>(this)),
                                    FDefaultSolidColor, 0);
  // A plain pointer without a reference of its own: FSolidColor must keep the colour alive for as
  // long as this is used.
  FSolidColorValue = QueryIntf<IColorValue>(FSolidColor.Get()).Get();
  ResetSettings();
}

TTransform::~TTransform() = default;

void TTransform::SetEnabled(bool on) {
  if (on == FEnabled) return;
  FEnabled = on;
  NotifyUndoableChange(on ? "Enable Transformation" : "Disable Transformation");
}

void TTransform::SetSelected(bool on) {
  if (on == FSelected) return;
  FSelected = on;
  NotifyValueChange();
}

void TTransform::LinkSections() {
  TAbstractFormula::LinkSections();
  AssembleRoutine(*FTransformCode, BackEnd().FindRoutine("TRANSFORM"), false);
}

void TTransform::ValueChanged(IInterface* sender) {
  if (sender == static_cast<IInterface*>(FSolidColor.Get()) && OnSolidColorChange) OnSolidColorChange(this);
}

void TTransform::ResetSettings() {
  // Defaults for keys that the text leaves out; WriteSettings omits "enabled" when it is true and
  // relies on this.
  FStoredEnabled = true;
  FStoredSolid = PackedColorToText(FDefaultSolidColor);
}

void TTransform::ReadSettingKey(TParReader& reader, const std::string& key) {
  if (key == "enabled") {
    FStoredEnabled = reader.ValueAsBoolean();
  } else if (key == "solid") {
    FStoredSolid = reader.GetValue();
  }
}

void TTransform::ApplySettings(TParReader& reader) {
  SetEnabled(FStoredEnabled);
  if (!reader.TryReadAnimated(FSolidColor.Get(), FStoredSolid)) reader.Error();
}

void TTransform::WriteSettings(TParWriter& writer) {
  if (!FEnabled) writer.WriteBoolean("enabled", false);
  writer.WriteColorValueDefault("solid", FSolidColor.Get(), OpaqueBlack);
}

// ---- captions

std::string DeleteTransformsCaption(int32_t count) {
  return PluralText("Delete Transformation|Delete %d Transformations", count);
}

std::string MoveTransformsCaption(int32_t count) {
  return PluralText("Move Transformation|Move %d Transformations", count);
}

// ---- TTransformList

TTransformList::TTransformList(TAnimationContainer* owner) : TAnimationContainer(owner) {}

TTransformList::~TTransformList() = default;

int32_t TTransformList::IndexOf(const TTransform* transform) const {
  for (size_t i = 0; i < FItems.size(); ++i) {
    if (FItems[i].get() == transform) return static_cast<int32_t>(i);
  }
  return -1;
}

void TTransformList::FireAfterChange() {
  if (OnAfterChange) OnAfterChange(this);
}

// The lambdas hold this list's address, and the Item handlers pass the list as sender in place of
// the transformation. A compile is reported as a change of the list, before and after it.
void TTransformList::Bind(TTransform& transform) {
  transform.OnValueChange = [this](TObject* sender) { ItemValueChange(sender); };
  transform.OnAfterCompile = [this](TObject* sender) { ItemAfterCompile(sender); };
  transform.OnChange = [this](TObject* sender, const std::string& caption) { ItemUndoableChange(sender, caption); };
  transform.OnBeforeCompile = [this](TObject* sender) { ItemBeforeCompile(sender); };
  transform.OnSolidColorChange = [this](TObject* sender) { ItemSolidColorChange(sender); };
}

void TTransformList::Insert(int32_t index, std::unique_ptr<TTransform>&& transform) {
  if (Count() >= MaxTransformCount) {
    throw ETransformListError("Cannot add more than " + std::to_string(MaxTransformCount) + " transformations");
  }
  // Positions out of range are accepted: -1 inserts at the front, anything past the end appends.
  index = std::clamp(index, 0, Count());
  Bind(*transform);
  if (OnBeforeChange) OnBeforeChange(this);
  try {
    transform->SetParent(this);
    FItems.insert(FItems.begin() + index, std::move(transform));
    if (OnUndoableChange) OnUndoableChange(this, "Add Transformation");
  } catch (...) {
    // The before event has fired, so the after event must follow even when a handler throws; an
    // item inserted by then stays in the list.
    FireAfterChange();
    throw;
  }
  FireAfterChange();
}

void TTransformList::Delete(int32_t index) {
  if (index < 0 || index >= Count()) return;
  if (OnBeforeChange) OnBeforeChange(this);
  try {
    FItems.erase(FItems.begin() + index);
    if (OnUndoableChange) OnUndoableChange(this, DeleteTransformsCaption(1));
  } catch (...) {
    FireAfterChange();
    throw;
  }
  FireAfterChange();
}

void TTransformList::DeleteSelected() {
  std::vector<int32_t> selected;
  for (int32_t i = 0; i < Count(); ++i) {
    if (FItems[static_cast<size_t>(i)]->IsSelected()) selected.push_back(i);
  }
  if (selected.empty()) return;
  if (OnBeforeChange) OnBeforeChange(this);
  try {
    // From the back, so the indexes still to come stay valid: with 1 and 3 selected, erasing 1
    // first would shift 3 to 2.
    for (auto it = selected.rbegin(); it != selected.rend(); ++it) FItems.erase(FItems.begin() + *it);
    if (OnUndoableChange) OnUndoableChange(this, DeleteTransformsCaption(static_cast<int32_t>(selected.size())));
  } catch (...) {
    FireAfterChange();
    throw;
  }
  FireAfterChange();
}

// Only the direction is taken from `from`. In A B C D E with B and D selected, moving up to 0
// gives B D A C E and moving down to 4 gives A C E B D. The scan starts at the target's end, so
// the items still to be visited keep their indexes.
void TTransformList::MoveSelected(int32_t from, int32_t to) {
  int32_t moves = 0;
  auto move = [&](int32_t i, int32_t target) {
    if (i == target || target < 0 || target >= Count()) return;
    // Fires with the first real move only, so a selection already in place raises no events.
    if (moves == 0 && OnBeforeChange) OnBeforeChange(this);
    auto item = std::move(FItems[static_cast<size_t>(i)]);
    FItems.erase(FItems.begin() + i);
    FItems.insert(FItems.begin() + target, std::move(item));
    ++moves;
  };
  auto finish = [&]() {
    if (moves == 0) return;
    try {
      if (OnUndoableChange) OnUndoableChange(this, MoveTransformsCaption(moves));
    } catch (...) {
      FireAfterChange();
      throw;
    }
    FireAfterChange();
  };
  try {
    const int32_t count = Count();
    if (to < from) {
      for (int32_t i = 0; i < count; ++i) {
        if (i >= to && FItems[static_cast<size_t>(i)]->IsSelected()) {
          move(i, to);
          ++to;
        }
      }
    } else {
      for (int32_t i = count - 1; i >= 0; --i) {
        if (i <= to && FItems[static_cast<size_t>(i)]->IsSelected()) {
          move(i, to);
          --to;
        }
      }
    }
  } catch (...) {
    // Moves made before the exception stay in the list, so they are still reported with their
    // caption.
    finish();
    throw;
  }
  finish();
}

}  // namespace zv
