/*
 * Carries out visitors that a walk over the layer tree calls back: Accept for a group, VisitLayer
 * for a layer. Accept's result steers the walk, true leading into the group's children and false
 * passing them by. Begin and end actions must run as pairs over the same tree.
 */
#include "document/FracLayerActions.h"

#include "foundation/entries/CompPersistent.h"

namespace zv {

bool TLayerBeginUpdateAction::Accept(TLayerItem& item) {
  item.BeginUpdate();
  return true;
}

void TLayerBeginUpdateAction::VisitLayer(TLayerEngine& layer) { layer.BeginUpdate(); }

bool TLayerEndUpdateAction::Accept(TLayerItem& item) {
  item.EndUpdate();
  return true;
}

void TLayerEndUpdateAction::VisitLayer(TLayerEngine& layer) { layer.EndUpdate(); }

void TLayerControllerBeginUpdateAction::VisitLayer(TLayerEngine& layer) {
  if (auto* colored = dynamic_cast<TLayer*>(&layer)) colored->GetGradient().BeginUpdate();
}

// Closes the update before merging, so the merge sees the gradient's finished changes; layers that
// are not a TLayer are skipped.
void TLayerControllerEndUpdateAction::VisitLayer(TLayerEngine& layer) {
  if (auto* colored = dynamic_cast<TLayer*>(&layer)) {
    colored->GetGradient().EndUpdate();
    colored->GetGradient().MergeIntoCurrentStep();
  }
}

bool TLayerNotifyControllerChangeAction::Accept(TLayerItem& item) {
  item.ResolveState(FNewStep ? 1 : 0);
  return true;
}

void TLayerNotifyControllerChangeAction::VisitLayer(TLayerEngine& layer) { layer.ResolveState(FNewStep ? 1 : 0); }

// Returns true even for an unselected group, so a selected layer inside it still counts.
bool TLayerQuerySelected::Accept(TLayerItem& item) {
  Combine(item.IsSelected());
  return true;
}

void TLayerLoadBackgroundAction::VisitLayer(TLayerEngine& layer) {
  if (auto* colored = dynamic_cast<TLayer*>(&layer)) colored->UpdateUncomputedColor();
}

void TLayerResetLocationAction::VisitLayer(TLayerEngine& layer) {
  if (auto* colored = dynamic_cast<TLayer*>(&layer)) colored->ResetLocation();
}

// A selected group with two selected layers adds one entry, not three.
bool TLayerEnumSelectedAction::Accept(TLayerItem& item) {
  if (!item.IsSelected()) return true;
  FList.push_back(&item);
  return false;
}

void TLayerEnumSelectedAction::VisitLayer(TLayerEngine& layer) {
  if (layer.IsSelected()) FList.push_back(&layer);
}

// An unselected group writes nothing itself but is still entered.
bool TLayerSaveSelectedAction::Accept(TLayerItem& item) {
  if (!item.IsSelected()) return true;
  item.WriteItem(FWriter, FFlags);
  return false;
}

void TLayerSaveSelectedAction::VisitLayer(TLayerEngine& layer) {
  if (layer.IsSelected()) layer.WriteItem(FWriter, FFlags);
}

}  // namespace zv
